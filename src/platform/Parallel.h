#pragma once
// Work spread over the processor's cores: independent pieces of a loop run on
// a few threads, each thread taking the next run of indices in turn. Callers
// that keep state per thread size it by the thread count and index it by the
// worker number each call gets; results written per index are the same
// whatever the number of threads.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro {

// The threads a loop of count iterations uses when asked for threads
// (0: one per core): never more than there are iterations, at least 1. The
// number asked for is the caller's, handed down from the run context
// (TRunContext::Threads); nothing in the process limits it.
unsigned WorkerCount(unsigned threads, size_t count);

// work(index, worker): worker is the number 0..Threads()-1 of the thread that runs it.
using TParallelWork = std::function<void(size_t index, unsigned worker)>;

// Threads kept for a series of loops, each of which may overlap the caller's
// own work: Start hands out work(index, worker) for every index in [0, count)
// and returns, Wait waits for them (Wait before the next Start). When calls
// raise, no index above the lowest failed one is begun any more, every index
// below it still runs, and Wait raises the exception of the lowest failed index
// once the threads ended: the same exception whatever the number of threads.
// With one thread (threads 1, or 0 on a single core) the calls run in Start on
// the calling thread, as worker 0, unless the pool is made to run beside its
// caller: then its one thread is a thread of its own, so that what the caller
// does between Start and Wait overlaps the calls. A pool that cannot start
// its threads raises std::system_error ("Unable to start a thread: ...") from
// its constructor, the threads it started ended.
class TWorkerPool {
public:
    enum TBeside { bsCallerWhenAlone, bsAlways };
    explicit TWorkerPool(unsigned threads, TBeside beside = bsCallerWhenAlone);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    unsigned Threads() const { return FThreads; }
    void Start(size_t count, TParallelWork work);
    void Wait();

private:
    friend void ParallelFor(size_t count, unsigned threads, const TParallelWork& work);
    // A pool started on its loop: threads - 1 threads of its own, and the
    // caller of Wait takes part as the last worker.
    TWorkerPool(unsigned threads, size_t count, TParallelWork work);

    // Starts count threads, or none: see the .cpp.
    void StartThreads(unsigned count);
    void StopThreads();
    // The loop the threads take next.
    void Arm(size_t count, TParallelWork work);
    void Serve(unsigned worker);
    void RunPieces(unsigned worker);

    unsigned FThreads;
    std::vector<std::thread> FWorkers;
    std::mutex FGuard;
    std::condition_variable FWake, FDone;
    // The current loop: set by Start under FGuard before the threads wake.
    TParallelWork FWork;
    size_t FCount = 0, FRun = 1;
    std::atomic<size_t> FNext{0}, FFailedAt{0};
    std::exception_ptr FError;  // of FFailedAt, under FGuard
    size_t FGeneration = 0, FBusy = 0;
    bool FStopping = false;
    bool FCallerTakesPart = false;
};

// One loop on WorkerCount(threads, count) workers, the calling thread one of
// them, waited for: a failure ends it as in the pool and is raised again here,
// as is a thread that cannot be started (once the threads started ended).
// With one worker everything runs on the calling thread.
void ParallelFor(size_t count, unsigned threads, const TParallelWork& work);

}  // namespace kestro
