#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro {

unsigned WorkerCount(unsigned threads, size_t count) {
    const unsigned wanted = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(wanted, count)));
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t index, unsigned worker)>& work) {
    const unsigned workers = WorkerCount(threads, count);
    if (workers == 1) {
        for (size_t i = 0; i < count; ++i) work(i, 0);
        return;
    }
    // Indices are taken a run at a time: one shared counter bumped per index
    // would bounce between the cores, and neighbouring results written by
    // different threads would share cache lines. At least 32 runs per worker
    // keep the load balanced.
    const size_t run = std::clamp<size_t>(count / (static_cast<size_t>(workers) * 32), 1, 64);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto serve = [&](unsigned worker) {
        try {
            for (size_t first = next.fetch_add(run); first < count && !failed; first = next.fetch_add(run)) {
                const size_t end = std::min(count, first + run);
                for (size_t i = first; i < end && !failed; ++i) work(i, worker);
            }
        } catch (...) {
            std::lock_guard<std::mutex> guard(errorLock);
            if (!error) error = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) pool.emplace_back(serve, w);
    serve(0);
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

TWorkerPool::TWorkerPool(unsigned threads) : FThreads(WorkerCount(threads, std::numeric_limits<size_t>::max())) {
    if (FThreads > 1)
        for (unsigned t = 0; t < FThreads; ++t) FWorkers.emplace_back([this] { Serve(); });
}

TWorkerPool::~TWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(FGuard);
        FStopping = true;
    }
    FWake.notify_all();
    for (std::thread& t : FWorkers) t.join();
}

void TWorkerPool::Start(size_t count, std::function<void(size_t)> work) {
    {
        std::lock_guard<std::mutex> lock(FGuard);
        FWork = std::move(work);
        FCount = count;
        FNext = 0;
        FFailedAt = count;
        FError = nullptr;
        FActive = true;
    }
    if (FWorkers.empty()) {
        RunPieces();
        return;
    }
    FWake.notify_all();
}

// Takes pieces until none is left (or one failed).
void TWorkerPool::RunPieces() {
    std::unique_lock<std::mutex> lock(FGuard);
    while (FActive && FNext < FCount && !FError) {
        const size_t i = FNext++;
        ++FBusy;
        lock.unlock();
        std::exception_ptr error;
        try {
            FWork(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        --FBusy;
        if (error && i < FFailedAt) {
            FFailedAt = i;
            FError = error;
        }
    }
    if (FBusy == 0) FDone.notify_all();
}

void TWorkerPool::Serve() {
    std::unique_lock<std::mutex> lock(FGuard);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || (FActive && FNext < FCount && !FError); });
        if (FStopping) return;
        lock.unlock();
        RunPieces();
        lock.lock();
    }
}

void TWorkerPool::Wait() {
    std::unique_lock<std::mutex> lock(FGuard);
    FDone.wait(lock, [this] { return !FActive || ((FNext >= FCount || FError) && FBusy == 0); });
    FActive = false;
    if (FError) {
        std::exception_ptr error = FError;
        FError = nullptr;
        std::rethrow_exception(error);
    }
}

}  // namespace kestro
