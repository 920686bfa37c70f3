#include "platform/Interrupt.h"

#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/System.h"

namespace kestro {

namespace {

// How long a run may take to unwind after the signal before it is stopped.
constexpr auto UnwindGrace = std::chrono::milliseconds(1000);
// How often the cancellers are called again while the run unwinds: a
// statement that started just after a call is cancelled by the next.
constexpr auto CancelRepeat = std::chrono::milliseconds(100);

std::atomic<int> CaughtSignal{0};
std::atomic<bool> Reported{false};
std::atomic<bool> Installed{false};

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

// Held while files are put in place; a thread's sections nest.
std::recursive_mutex CommitLock;
thread_local int CommitDepth = 0;

// The files put in place since the command in progress began.
std::mutex WrittenLock;
std::vector<std::string> WrittenFiles;

// Takes a lock that the run may hold forever once it is stuck: false after a brief wait.
template <class TLock>
bool TryLockBriefly(TLock& lock) {
    for (int i = 0; i < 100; ++i) {
        if (lock.try_lock()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string InterruptMessage(int signal, const std::vector<std::string>& written) {
    std::string files;
    for (size_t i = 0; i < written.size(); ++i)
        files += (i == 0 ? "" : i + 1 == written.size() ? " and " : ", ") + written[i];
    return std::string("Interrupted by ") + SignalName(signal) + (files.empty() ? "" : " after writing " + files) +
           "; the run was stopped.";
}

std::string InterruptMessage(int signal) {
    std::lock_guard<std::mutex> guard(WrittenLock);
    return InterruptMessage(signal, WrittenFiles);
}

// Calls every registered canceller; none when the run holds the registry
// (the next round calls them).
void CallCancellers() {
    TRegistry& r = Registry();
    if (!TryLockBriefly(r.Lock)) return;
    std::lock_guard<std::mutex> guard(r.Lock, std::adopt_lock);
    for (auto& [id, cancel] : r.Cancellers) cancel();
}

// The guarded call being watched (TStallGuard): its sign of a stall (nullptr: none
// watched), message and the number of looks in a row that must find the sign. The
// guard sets them, then moves the generation on, and moves it on again as it ends,
// so that the watcher counts the looks of one guard alone.
std::atomic<TStallGuard::TSign> StallSign{nullptr};
std::atomic<const char*> StallMessage{nullptr};
std::atomic<int64_t> StallLooks{0};
std::atomic<uint64_t> StallGeneration{0};
// Held by the guard being watched.
std::atomic<bool> StallClaimed{false};

// The text of a guard's message as the watcher reads it: kept until the process ends,
// once per text. The watcher reads no lock and asks for no memory, and may write the
// message of a guard that has ended meanwhile, which a text freed or changed with its
// guard (or by the next guard) would have made a read of freed or changing memory.
const char* KeptStallMessage(const std::string& message) {
    // Never freed: the watcher may still run while the static destructors do.
    static auto* lock = new std::mutex;
    static auto* kept = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    return kept->insert(message).first->c_str();
}
// How often the watcher looks at the guarded call.
constexpr auto StallPoll = std::chrono::milliseconds(500);
// The status of a run that a stalled call ended: a failure not of its input.
constexpr int StallExitStatus = 2;

// Writes text to standard output as it is, with no memory asked for.
void WriteRaw(const char* text) {
    ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Removes the registered temporaries and ends the process with the run's
// status: that of the signal, or of a stalled call when stalled names it.
[[noreturn]] void StopNow(int signal, const char* stalled = nullptr) {
    TRegistry& r = Registry();
    // Files being put in place go there first.
    TryLockBriefly(CommitLock);
    // The temporaries are removed only under their lock: a thread of the run that still
    // holds it after the brief wait may be changing the list, which is left to it then (a
    // temporary that stays is removed by the next run that writes the same file).
    if (TryLockBriefly(r.Lock))
        for (const std::string& path : r.Temporaries) ::unlink(path.c_str());
    const bool written = TryLockBriefly(WrittenLock);
    // The lines the run wrote go out first, unless the run is stuck in a write.
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    if (stalled) {
        // No memory is asked for: the call may have stalled for want of it.
        Reported = true;
        WriteRaw("ERROR: ");
        WriteRaw(stalled);
        WriteRaw("\n");
        ::_exit(StallExitStatus);
    }
    if (!Reported.exchange(true)) {
        std::string line =
            AsErrorLines(InterruptMessage(signal, written ? WrittenFiles : std::vector<std::string>{})) + "\n";
        ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
        (void)ignored;
    }
    ::_exit(InterruptExitStatus(signal));
}

// Posted by the handler, which may run on any thread; the watcher waits on it.
sem_t SignalPosted;

void OnSignal(int signal) {
    int expected = 0;
    CaughtSignal.compare_exchange_strong(expected, signal);
    sem_post(&SignalPosted);  // async-signal-safe
}

void InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Also when whoever started us ignored them (a shell script's background
    // job ignores SIGINT): a run is stopped by an interrupt sent to it.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// True when a signal is posted within the time given.
bool SignalPostedWithin(std::chrono::milliseconds wait) {
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    const auto nanoseconds = std::chrono::nanoseconds(wait).count() + until.tv_nsec;
    until.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
    until.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    while (::sem_clockwait(&SignalPosted, CLOCK_MONOTONIC, &until) != 0)
        if (errno != EINTR) return false;
    return true;
}

// The watcher's count of the looks in a row that found the sign of the guard of
// a generation.
struct TStallCount {
    uint64_t Generation = 0;
    int64_t Looks = 0;
};

// Ends the process when the guarded call has stalled.
void StopIfStalled(TStallCount& count) {
    const uint64_t generation = StallGeneration.load();
    const TStallGuard::TSign stalled = StallSign.load();
    if (generation != count.Generation) count = {generation, 0};
    if (!stalled || !stalled()) {
        count.Looks = 0;
        return;
    }
    const char* message = StallMessage.load();
    if (++count.Looks >= StallLooks.load() && StallGeneration.load() == generation) StopNow(0, message);
}

// The watcher is the one thread of the handling, started with it: none is
// started once a signal came (when memory or threads may have run out).
void Watch() {
    TStallCount count;
    while (!SignalPostedWithin(StallPoll)) StopIfStalled(count);
    const int signal = CaughtSignal.load();
    // The cancellers are called again and again while the run unwinds; a
    // second signal stops the process at once.
    const auto deadline = std::chrono::steady_clock::now() + UnwindGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        CallCancellers();
        if (SignalPostedWithin(CancelRepeat)) break;
    }
    StopNow(signal);
}

}  // namespace

TCommitSection::TCommitSection() {
    CommitLock.lock();
    if (CommitDepth++ == 0) FSignal = CaughtSignal.load();
}

TCommitSection::~TCommitSection() {
    --CommitDepth;
    CommitLock.unlock();
}

void NoteFileWritten(const std::string& path) {
    std::lock_guard<std::mutex> guard(WrittenLock);
    WrittenFiles.push_back(path);
}

void ForgetWrittenFiles() {
    std::lock_guard<std::mutex> guard(WrittenLock);
    WrittenFiles.clear();
}

EInterrupted::EInterrupted(int signal) : std::runtime_error(InterruptMessage(signal)), FSignal(signal) {}

bool TakeInterruptReport() { return !Reported.exchange(true); }

void InstallInterruptHandling() {
    static std::once_flag once;
    std::call_once(once, [] {
        sem_init(&SignalPosted, 0, 0);
        // The watcher first: a signal taken with no watcher to act on it would
        // be lost. A watcher that cannot be started raises, and nothing is installed.
        try {
            std::thread(Watch).detach();
        } catch (const std::system_error& e) {
            throw std::system_error(e.code(), "Unable to start a thread");
        }
        InstallHandlers();
        Installed = true;
    });
}

void ReinstallInterruptHandlers() {
    if (Installed.load()) InstallHandlers();
}

bool InterruptRequested() { return CaughtSignal.load(std::memory_order_relaxed) != 0; }

int InterruptSignal() { return CaughtSignal.load(); }

void CheckInterrupt() {
    if (int signal = CaughtSignal.load(std::memory_order_relaxed)) throw EInterrupted(signal);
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

TStallGuard::TStallGuard(std::chrono::milliseconds limit, TSign stalled, const std::string& message) {
    if (!Installed.load() || StallClaimed.exchange(true)) return;
    FWatched = true;
    // Everything first: the watcher reads it once it sees the generation move on.
    StallMessage = KeptStallMessage(message);
    // The first look may come at once: one more than the limit holds spans it whole.
    StallLooks = (limit + StallPoll - std::chrono::milliseconds(1)) / StallPoll + 1;
    StallSign = stalled;
    ++StallGeneration;
}

TStallGuard::~TStallGuard() {
    if (!FWatched) return;
    StallSign = nullptr;
    ++StallGeneration;
    StallClaimed = false;
}

}  // namespace kestro
