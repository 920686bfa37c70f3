#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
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
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto run = [&](unsigned worker) {
        try {
            for (size_t i = next++; i < count && !failed; i = next++) work(i, worker);
        } catch (...) {
            std::lock_guard<std::mutex> guard(errorLock);
            if (!error) error = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) pool.emplace_back(run, w);
    run(0);
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace kestro
