#pragma once
// Work spread over the processor's cores: a loop whose iterations are
// independent runs on a few threads, each taking the next run of indices in turn.
// Callers that keep state per thread size it by WorkerCount and index it by
// the worker number the loop passes; results written per index are the same
// whatever the number of threads.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro {

// The threads a loop of count iterations uses when asked for threads
// (0: one per core): never more than there are iterations, at least 1.
unsigned WorkerCount(unsigned threads, size_t count);

// Runs work(index, worker) once for every index 0..count-1 on WorkerCount
// threads, worker being the number 0..WorkerCount-1 of the thread that runs
// it. The first exception a call raises stops the loop: no further index is
// started, and the exception is raised again here once every thread has
// ended. With one worker everything runs on the calling thread.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t index, unsigned worker)>& work);

// Threads kept for a series of runs, each of independent pieces, which may overlap the
// caller's own work: Start hands out work(i) for every i in [0, count) and returns, Wait
// waits for them. When pieces raise, those not yet begun are left undone and Wait raises the
// exception of the lowest i once the others ended. With one thread (threads 1, or 0 on a
// single core) the pieces run in Start on the calling thread.
class TWorkerPool {
public:
    explicit TWorkerPool(unsigned threads = 0);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    unsigned Threads() const { return FThreads; }
    void Start(size_t count, std::function<void(size_t)> work);
    void Wait();

private:
    void Serve();
    void RunPieces();

    unsigned FThreads;
    std::vector<std::thread> FWorkers;
    std::mutex FGuard;
    std::condition_variable FWake, FDone;
    std::function<void(size_t)> FWork;
    size_t FCount = 0, FNext = 0, FBusy = 0, FFailedAt = 0;
    bool FStopping = false, FActive = false;
    std::exception_ptr FError;
};

}  // namespace kestro
