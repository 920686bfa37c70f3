#include "platform/Parallel.h"
#include "platform/Interrupt.h"

#include <algorithm>
#include <limits>
#include <system_error>

namespace kestro {

unsigned WorkerCount(unsigned threads, size_t count) {
    const unsigned wanted = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(wanted, count)));
}

TWorkerPool::TWorkerPool(unsigned threads, TBeside beside)
    : FThreads(WorkerCount(threads, std::numeric_limits<size_t>::max())) {
    if (FThreads > 1 || beside == bsAlways) StartThreads(FThreads);
}

TWorkerPool::TWorkerPool(unsigned threads, size_t count, TParallelWork work)
    : FThreads(std::max(1u, threads)), FCallerTakesPart(true) {
    Arm(count, std::move(work));
    StartThreads(FThreads - 1);
}

TWorkerPool::~TWorkerPool() { StopThreads(); }

// A pool whose constructor raises is never destroyed: a thread it leaves
// running would outlive the members it waits on. So when a thread cannot be
// started (the system has no room for its stack, or no thread to spare), the
// threads already started are stopped and joined here, and the failure raised
// as one error of the run.
void TWorkerPool::StartThreads(unsigned count) {
    try {
        FWorkers.reserve(count);
        for (unsigned t = 0; t < count; ++t) FWorkers.emplace_back([this, t] { Serve(t); });
    } catch (const std::system_error& e) {
        StopThreads();
        throw std::system_error(e.code(), "Unable to start a thread");
    } catch (...) {
        StopThreads();
        throw;
    }
}

// No index of the loop in progress is begun any more (a pool of ParallelFor
// starts its threads on their loop); each thread ends its piece and leaves.
void TWorkerPool::StopThreads() {
    {
        std::lock_guard<std::mutex> lock(FGuard);
        FStopping = true;
        FFailedAt = 0;
    }
    FWake.notify_all();
    for (std::thread& t : FWorkers) t.join();
    FWorkers.clear();
}

void TWorkerPool::Arm(size_t count, TParallelWork work) {
    std::lock_guard<std::mutex> lock(FGuard);
    FWork = std::move(work);
    FCount = count;
    // Indices are taken a run at a time: one shared counter bumped per index
    // would bounce between the cores, and neighbouring results written by
    // different threads would share cache lines. At least 32 runs per thread
    // keep the load balanced.
    FRun = std::clamp<size_t>(count / (static_cast<size_t>(FThreads) * 32), 1, 64);
    FNext = 0;
    FFailedAt = count;
    FError = nullptr;
    FBusy = FCallerTakesPart ? FThreads - 1 : FWorkers.size();
    ++FGeneration;
}

void TWorkerPool::Start(size_t count, TParallelWork work) {
    Arm(count, std::move(work));
    if (FWorkers.empty()) {
        RunPieces(0);
        return;
    }
    FWake.notify_all();
}

// Takes runs of indices until none is left below the lowest failed index.
void TWorkerPool::RunPieces(unsigned worker) {
    for (size_t first = FNext.fetch_add(FRun); first < FFailedAt.load(std::memory_order_relaxed);
         first = FNext.fetch_add(FRun)) {
        const size_t end = std::min(FCount, first + FRun);
        for (size_t i = first; i < end && i < FFailedAt.load(std::memory_order_relaxed); ++i) {
            try {
                // An interrupt stops the loop like a failure of the index it came before.
                if (i == first) CheckInterrupt();
                FWork(i, worker);
            } catch (...) {
                std::lock_guard<std::mutex> lock(FGuard);
                if (i < FFailedAt) {
                    FFailedAt = i;
                    FError = std::current_exception();
                }
            }
        }
    }
}

void TWorkerPool::Serve(unsigned worker) {
    std::unique_lock<std::mutex> lock(FGuard);
    size_t served = 0;  // the threads start with the pool, before any loop
    for (;;) {
        FWake.wait(lock, [&] { return FStopping || FGeneration != served; });
        if (FStopping) return;
        served = FGeneration;
        lock.unlock();
        RunPieces(worker);
        lock.lock();
        if (--FBusy == 0) FDone.notify_all();
    }
}

void TWorkerPool::Wait() {
    if (FCallerTakesPart) RunPieces(FThreads - 1);
    std::unique_lock<std::mutex> lock(FGuard);
    FDone.wait(lock, [this] { return FBusy == 0; });
    if (FError) {
        std::exception_ptr error = FError;
        FError = nullptr;
        std::rethrow_exception(error);
    }
}

void ParallelFor(size_t count, unsigned threads, const TParallelWork& work) {
    const unsigned workers = WorkerCount(threads, count);
    if (workers == 1) {
        for (size_t i = 0; i < count; ++i) work(i, 0);
        return;
    }
    TWorkerPool pool(workers, count, work);
    pool.Wait();
}

}  // namespace kestro
