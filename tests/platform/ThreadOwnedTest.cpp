// Data a thread keeps for itself: one object per thread, made on its first use
// and ended with the thread, and a thread that first asks for its object when
// no memory is left gets std::bad_alloc where the C library's registration of
// a thread_local destructor ended the process.
#include "platform/ThreadOwned.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace kestro {
namespace {

std::atomic<int> Made{0}, Ended{0};

struct TCounted {
    explicit TCounted(int first) : Values{first} { ++Made; }
    ~TCounted() { ++Ended; }
    TCounted(const TCounted&) = delete;
    TCounted& operator=(const TCounted&) = delete;
    std::vector<int> Values;
};

thread_local TThreadOwned<TCounted> Counted;

TEST(ThreadOwned, EachThreadMakesItsObjectOnceAndEndsItWithTheThread) {
    static_assert(std::is_trivially_destructible_v<TThreadOwned<TCounted>>,
                  "the C library registers no destructor of its own for it");
    EXPECT_EQ(Counted.IfMade(), nullptr);
    TCounted& mine = Counted.Get(-1);
    const int madeBefore = Made, endedBefore = Ended;
    constexpr int threadCount = 6;
    std::set<const TCounted*> objects;
    std::mutex guard;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            TCounted& own = Counted.Get(t);
            // Later calls give the same object, whatever they pass.
            EXPECT_EQ(&Counted.Get(100), &own);
            EXPECT_EQ(Counted.IfMade(), &own);
            own.Values.push_back(t);
            std::lock_guard<std::mutex> lock(guard);
            objects.insert(&own);
            EXPECT_EQ(own.Values, (std::vector<int>{t, t}));
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(objects.size(), size_t{threadCount});
    EXPECT_EQ(Made - madeBefore, threadCount);
    EXPECT_EQ(Ended - endedBefore, threadCount);
    // This thread's object is untouched.
    EXPECT_EQ(&Counted.Get(5), &mine);
    EXPECT_EQ(mine.Values, std::vector<int>{-1});
}

// Blocks of the C library's heap, linked through their first bytes.
struct THeld {
    THeld* Next;
};

// Takes every block the heap still has, largest first, so that the next
// allocation of any size fails; gives them back when it ends.
class TExhaustedHeap {
public:
    TExhaustedHeap() {
        for (size_t bytes = size_t{1} << 20; bytes >= sizeof(THeld); bytes /= 2)
            while (void* block = std::malloc(bytes)) FHeld = new (block) THeld{FHeld};
        for (size_t bytes = 8 * sizeof(THeld); bytes >= sizeof(THeld); bytes -= sizeof(THeld))
            while (void* block = std::malloc(bytes)) FHeld = new (block) THeld{FHeld};
    }
    ~TExhaustedHeap() {
        while (THeld* held = FHeld) {
            FHeld = held->Next;
            std::free(held);
        }
    }
    TExhaustedHeap(const TExhaustedHeap&) = delete;
    TExhaustedHeap& operator=(const TExhaustedHeap&) = delete;

private:
    THeld* FHeld = nullptr;
};

// In a child process whose address space has room for one more thread's stack:
// the thread starts, the heap is emptied, and the thread then asks for its
// buffer and grows it. It gets the buffer or std::bad_alloc, and the child ends
// as the call returns, never with SIGABRT.
TEST(ThreadOwned, AThreadThatFirstAsksForItsObjectWithNoMemoryLeftGetsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators end the process when they find no memory";
#endif
    enum TOutcome { Grown = 1, Refused = 2 };
    test::TempFolder folder;
    const std::string output = folder.File("call");
    const std::vector<test::BoundedOutcome> outcomes = test::RunBoundedEach(
        1,
        [](size_t) {
            std::mutex guard;
            std::condition_variable wake;
            bool go = false;
            int outcome = 0;
            std::thread worker([&] {
                {
                    std::unique_lock<std::mutex> lock(guard);
                    wake.wait(lock, [&] { return go; });
                }
                thread_local TThreadOwned<std::vector<int>> buffer;
                try {
                    buffer.Get().resize(1000);
                    outcome = Grown;
                } catch (const std::bad_alloc&) {
                    outcome = Refused;
                }
            });
            {
                TExhaustedHeap heap;
                {
                    std::lock_guard<std::mutex> lock(guard);
                    go = true;
                }
                wake.notify_all();
                worker.join();
            }
            return outcome;
        },
        20, int64_t{16} << 20, [&](size_t) { return output; });
    EXPECT_EQ(outcomes[0].Signal, 0) << test::ReadWholeFile(output);
    EXPECT_TRUE(outcomes[0].Status == Grown || outcomes[0].Status == Refused) << outcomes[0].Status;
}

}  // namespace
}  // namespace kestro
