// Loops over the cores: every index once whatever the thread count, the
// worker numbers within the count, and a failure raised again after the loop;
// the same of a pool of threads kept for a series of runs.
#include "platform/Parallel.h"

#include <pthread.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace kestro {
namespace {

// The sanitizers reserve address space of their own and start threads their own way: a
// limit on the address space tells nothing of the program there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AddressSpaceCanBeLimited = false;
#else
constexpr bool AddressSpaceCanBeLimited = true;
#endif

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

// A piece that finds no memory, on a thread of the pool or on the caller: Wait raises the
// std::bad_alloc once, every piece below it has run, and the pool serves the next run.
TEST(WorkerPool, AnAllocationThatFailsOnAnyThreadIsRaisedOnceAndThePoolGoesOn) {
    for (unsigned threads : {1u, 4u})
        for (TWorkerPool::TBeside beside : {TWorkerPool::bsCallerWhenAlone, TWorkerPool::bsAlways}) {
            TWorkerPool pool(threads, beside);
            std::vector<std::atomic<int>> runs(1000);
            pool.Start(1000, [&](size_t i, unsigned) {
                ++runs[i];
                if (i == 300) throw std::bad_alloc();
            });
            int raised = 0;
            for (int wait = 0; wait < 2; ++wait) try {
                    pool.Wait();
                } catch (const std::bad_alloc&) {
                    ++raised;
                }
            EXPECT_EQ(raised, 1) << threads << " threads";
            for (size_t i = 0; i <= 300; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, piece " << i;
            std::atomic<size_t> sum{0};
            pool.Start(100, [&](size_t i, unsigned) { sum += i; });
            pool.Wait();
            EXPECT_EQ(sum.load(), 4950u) << threads << " threads";
        }
}

// The threads of this process, as the system lists them.
size_t ThreadsOfProcess() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The address space a new thread's stack takes.
size_t ThreadStackBytes() {
    pthread_attr_t attributes;
    size_t bytes = 8u << 20;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &bytes);
        pthread_attr_destroy(&attributes);
    }
    return bytes;
}

// Real failures in a child process whose address space has room for the stacks of a few
// threads only (none, two, besides the stacks the C library keeps from threads that ended;
// a loop of ParallelFor starts its threads on the loop): a pool of 64 threads that cannot
// start them all raises std::system_error once, with every thread it started ended (a
// thread left running would end the child at once, or hang it on the pool's members), and
// an allocation that fails on a thread of the pool is raised by Wait. With the limit
// lifted, the next pool runs every piece.
TEST(WorkerPool, AThreadThatCannotStartOrAllocateEndsThePoolWithItsErrorAndNoThreadLeft) {
    if (!AddressSpaceCanBeLimited) GTEST_SKIP() << "no address space limit under the sanitizers";
    enum TKind { Pool, Loop, Allocation };
    enum TOutcome { Raised, NothingRaised, OtherError, ThreadsLeft, NextRunFailed };
    auto nextRunWorks = [] {
        rlimit bound{};
        getrlimit(RLIMIT_AS, &bound);
        bound.rlim_cur = bound.rlim_max;
        setrlimit(RLIMIT_AS, &bound);
        std::atomic<size_t> sum{0};
        TWorkerPool pool(4);
        pool.Start(100, [&](size_t i, unsigned) { sum += i; });
        pool.Wait();
        return sum.load() == 4950u;
    };
    auto run = [&](TKind kind) {
        const size_t before = ThreadsOfProcess();
        TOutcome outcome = NothingRaised;
        try {
            if (kind == Pool) {
                TWorkerPool pool(64, TWorkerPool::bsAlways);
            } else if (kind == Loop) {
                std::atomic<size_t> ran{0};
                ParallelFor(1000000, 64, [&](size_t, unsigned) { ++ran; });
            } else {
                std::atomic<char*> held{nullptr};
                TWorkerPool pool(2, TWorkerPool::bsAlways);
                pool.Start(4, [&](size_t, unsigned) {
                    std::vector<char> beyond(size_t{1} << 34);
                    held = beyond.data();
                });
                pool.Wait();
            }
        } catch (const std::system_error& e) {
            outcome = kind != Allocation && std::string(e.what()).starts_with("Unable to start a thread: ")
                          ? Raised
                          : OtherError;
        } catch (const std::bad_alloc&) {
            outcome = kind == Allocation ? Raised : OtherError;
        }
        if (outcome == Raised && ThreadsOfProcess() != before) return int{ThreadsLeft};
        if (outcome == Raised && !nextRunWorks()) return int{NextRunFailed};
        return int{outcome};
    };
    const size_t stack = ThreadStackBytes();
    struct TRoom {
        size_t Bytes;
        std::vector<TKind> Kinds;
        const char* What;
    };
    const TRoom rooms[] = {{stack / 2, {Pool, Loop}, "room for no thread's stack"},
                           {2 * stack + stack / 2, {Pool, Loop}, "room for two threads' stacks"},
                           {3 * stack + (64u << 20), {Allocation}, "room for the stacks, not the allocation"}};
    test::TempFolder folder;
    for (const TRoom& room : rooms) {
        auto output = [&](size_t i) { return folder.File("call" + std::to_string(i)); };
        const std::vector<test::BoundedOutcome> outcomes = test::RunBoundedEach(
            room.Kinds.size(), [&](size_t i) { return run(room.Kinds[i]); }, 20, static_cast<int64_t>(room.Bytes),
            output);
        for (size_t i = 0; i < room.Kinds.size(); ++i) {
            EXPECT_EQ(outcomes[i].Signal, 0) << room.What << ", call " << i << ": " << test::ReadWholeFile(output(i));
            EXPECT_EQ(outcomes[i].Status, Raised) << room.What << ", call " << i;
        }
    }
}

}  // namespace
}  // namespace kestro
