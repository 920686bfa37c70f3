// Loops over the cores: every index once whatever the thread count, the
// worker numbers within the count, and a failure raised again after the loop;
// the same of a pool of threads kept for a series of runs.
#include "platform/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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

// A loop and a pool use the threads they are handed, never more, whatever the cores: with
// one, everything runs on the calling thread; 0 asks for one per core.
TEST(Parallel, TheThreadsHandedDownAreTheMostUsed) {
    for (unsigned threads : {1u, 2u}) {
        EXPECT_EQ(WorkerCount(threads, 1000), threads);
        std::mutex guard;
        std::set<std::thread::id> ran;
        ParallelFor(1000, threads, [&](size_t, unsigned) {
            std::lock_guard<std::mutex> lock(guard);
            ran.insert(std::this_thread::get_id());
        });
        EXPECT_LE(ran.size(), threads);
        if (threads == 1) {
            EXPECT_EQ(*ran.begin(), std::this_thread::get_id());
        }
        EXPECT_EQ(TWorkerPool(threads).Threads(), threads);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(WorkerCount(0, 1000), cores);
    EXPECT_EQ(TWorkerPool(0).Threads(), cores);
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

// Runs one after another on one pool: every piece runs exactly once per run on a worker of the
// pool, whatever the number of threads (one runs them in Start, on the calling thread).
TEST(WorkerPool, EveryPieceRunsOncePerRun) {
    for (unsigned threads : {1u, 4u}) {
        TWorkerPool pool(threads);
        for (size_t count : {0u, 1u, 7u, 1000u}) {
            std::vector<std::atomic<int>> runs(count);
            std::atomic<bool> workerInRange{true};
            pool.Start(count, [&](size_t i, unsigned worker) {
                ++runs[i];
                if (worker >= pool.Threads()) workerInRange = false;
            });
            pool.Wait();
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, piece " << i;
            EXPECT_TRUE(workerInRange) << threads;
        }
    }
}

// A pool of one thread made to run beside its caller runs the pieces on that thread, while the
// caller goes on: a piece waits for what the caller does after Start (on the calling thread the
// wait would end only at its time limit, and the test fail).
TEST(WorkerPool, OneThreadBesideTheCallerOverlapsIt) {
    TWorkerPool pool(1, TWorkerPool::bsAlways);
    EXPECT_EQ(pool.Threads(), 1u);
    for (int run = 0; run < 2; ++run) {
        std::promise<void> callerWent;
        std::shared_future<void> went = callerWent.get_future().share();
        std::atomic<int> sawTheCaller{0};
        std::thread::id ranOn;
        pool.Start(3, [&](size_t, unsigned worker) {
            EXPECT_EQ(worker, 0u);
            ranOn = std::this_thread::get_id();
            if (went.wait_for(std::chrono::seconds(10)) == std::future_status::ready) ++sawTheCaller;
        });
        callerWent.set_value();
        pool.Wait();
        EXPECT_EQ(sawTheCaller.load(), 3) << "run " << run;
        EXPECT_NE(ranOn, std::this_thread::get_id());
    }
}

// Pieces that raise: every piece below the lowest of them has run, Wait raises that one's
// exception whatever the number of threads, and the pool serves the next run as before.
TEST(WorkerPool, WaitRaisesTheLowestFailureAndThePoolGoesOn) {
    for (unsigned threads : {1u, 3u, 8u}) {
        TWorkerPool pool(threads);
        std::vector<std::atomic<int>> runs(200);
        pool.Start(200, [&](size_t i, unsigned) {
            ++runs[i];
            if (i == 40 || i == 41 || i == 150) throw std::runtime_error("piece " + std::to_string(i));
        });
        try {
            pool.Wait();
            FAIL() << "no exception with " << threads << " threads";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "piece 40") << threads << " threads";
        }
        for (size_t i = 0; i <= 40; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, piece " << i;
        std::atomic<size_t> sum{0};
        pool.Start(100, [&](size_t i, unsigned) { sum += i; });
        pool.Wait();
        EXPECT_EQ(sum.load(), 4950u) << threads << " threads";
    }
}

}  // namespace
}  // namespace kestro
