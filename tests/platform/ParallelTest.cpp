// Loops over the cores: every index once whatever the thread count, the
// worker numbers within the count, and a failure raised again after the loop.
#include "platform/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace kestro {
namespace {

TEST(Parallel, EveryIndexRunsOnceOnAWorkerOfTheCount) {
    for (unsigned threads : {0u, 1u, 3u, 64u}) {
        const size_t count = 1000;
        const unsigned workers = WorkerCount(threads, count);
        EXPECT_GE(workers, 1u);
        if (threads) {
            EXPECT_EQ(workers, threads);
        }
        std::vector<std::atomic<int>> runs(count);
        std::atomic<bool> workerInRange{true};
        ParallelFor(count, threads, [&](size_t index, unsigned worker) {
            ++runs[index];
            if (worker >= workers) workerInRange = false;
        });
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << threads << " threads, index " << i;
        EXPECT_TRUE(workerInRange) << threads;
    }
    EXPECT_EQ(WorkerCount(8, 3), 3u);
    EXPECT_EQ(WorkerCount(8, 0), 1u);
    ParallelFor(0, 4, [](size_t, unsigned) { FAIL() << "no index to run"; });
}

TEST(Parallel, AFailureStopsTheLoopAndIsRaisedAgain) {
    for (unsigned threads : {1u, 4u}) {
        std::atomic<size_t> started{0};
        EXPECT_THROW(ParallelFor(100000, threads,
                                 [&](size_t index, unsigned) {
                                     ++started;
                                     if (index == 10) throw std::runtime_error("index 10");
                                 }),
                     std::runtime_error);
        EXPECT_LT(started.load(), 100000u) << threads;
    }
}

}  // namespace
}  // namespace kestro
