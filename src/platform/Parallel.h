#pragma once
// Work spread over the processor's cores: a loop whose iterations are
// independent runs on a few threads, each taking the next index in turn.
// Callers that keep state per thread size it by WorkerCount and index it by
// the worker number the loop passes; results written per index are the same
// whatever the number of threads.
#include <cstddef>
#include <functional>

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

}  // namespace kestro
