#include "platform/Interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kestro {

namespace {

// How long a run may take to unwind after the signal before it is stopped.
constexpr auto UnwindGrace = std::chrono::milliseconds(1000);
// How often the cancellers are called again while the run unwinds: a
// statement that started just after a call is cancelled by the next.
constexpr auto CancelRepeat = std::chrono::milliseconds(100);

std::atomic<int> GSignal{0};
std::atomic<bool> GReported{false};

struct TRegistry {
    std::mutex Lock;
    std::map<int, std::function<void()>> Cancellers;
    int NextId = 0;
    std::set<std::string> Temporaries;
};

TRegistry& Registry() {
    static TRegistry* registry = new TRegistry;  // outlives every static destructor
    return *registry;
}

const char* SignalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

std::string InterruptMessage(int signal) {
    return std::string("ERROR: Interrupted by ") + SignalName(signal) + "; the run was stopped.";
}

void CallCancellers() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (auto& [id, cancel] : r.Cancellers) cancel();
}

// Removes the registered temporaries and ends the process with the run's status.
[[noreturn]] void StopNow(int signal) {
    TRegistry& r = Registry();
    // The run may hold the lock forever once it is stuck; wait only briefly.
    for (int i = 0; i < 50 && !r.Lock.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const std::string& path : r.Temporaries) ::unlink(path.c_str());
    // The lines the run wrote go out first, unless the run is stuck in a write.
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    if (!GReported.exchange(true)) {
        std::string line = InterruptMessage(signal) + "\n";
        ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
        (void)ignored;
    }
    ::_exit(InterruptExitStatus(signal));
}

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void Watch() {
    sigset_t set = InterruptSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {}
    GSignal.store(signal);
    // A second signal stops the process at once.
    std::thread([set] {
        int again = 0;
        while (sigwait(&set, &again) != 0) {}
        StopNow(GSignal.load());
    }).detach();
    auto deadline = std::chrono::steady_clock::now() + UnwindGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        CallCancellers();
        std::this_thread::sleep_for(CancelRepeat);
    }
    StopNow(signal);
}

}  // namespace

EInterrupted::EInterrupted(int signal) : std::runtime_error(InterruptMessage(signal)), FSignal(signal) {}

bool TakeInterruptReport() { return !GReported.exchange(true); }

void InstallInterruptHandling() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set = InterruptSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(Watch).detach();
    });
}

bool InterruptRequested() { return GSignal.load(std::memory_order_relaxed) != 0; }

int InterruptSignal() { return GSignal.load(); }

void CheckInterrupt() {
    if (int signal = GSignal.load(std::memory_order_relaxed)) throw EInterrupted(signal);
}

int AddInterruptCanceller(std::function<void()> cancel) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    int id = ++r.NextId;
    r.Cancellers.emplace(id, std::move(cancel));
    return id;
}

void RemoveInterruptCanceller(int id) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Cancellers.erase(id);
}

void RegisterTemporaryPath(const std::string& path) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Temporaries.insert(path);
}

void UnregisterTemporaryPath(const std::string& path) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Temporaries.erase(path);
}

int InterruptExitStatus(int signal) { return 128 + signal; }

}  // namespace kestro
