// The pool of small pieces: every size served apart and aligned, a freed
// piece taken again by its size alone (an object freed through its base by
// its own size), threads making and freeing pieces at once, each freeing
// pieces that others made, and, in the address sanitizer's build, a free
// piece and the bytes past those asked for poisoned and a piece given back
// twice reported.
#include "platform/SmallBlockPool.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <random>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestro {
namespace {

// Pieces of any number of bytes, made and given back as a container does.
TSmallBlockAllocator<unsigned char> Bytes;

struct TPiece {
    unsigned char* Memory;
    size_t Bytes;
    unsigned char Mark;
};

void Fill(const TPiece& piece) { std::memset(piece.Memory, piece.Mark, piece.Bytes); }

bool Intact(const TPiece& piece) {
    return std::all_of(piece.Memory, piece.Memory + piece.Bytes, [&](unsigned char c) { return c == piece.Mark; });
}

TPiece NewPiece(size_t bytes, unsigned char mark) {
    TPiece piece{Bytes.allocate(bytes), bytes, mark};
    Fill(piece);
    return piece;
}

void FreePiece(const TPiece& piece) { Bytes.deallocate(piece.Memory, piece.Bytes); }

TEST(SmallBlockPool, PiecesOfEverySizeAreAlignedAndApart) {
    // Sizes of each kind (multiples of 16, four to a doubling past 256, the
    // daily values of a year) and a few past the pool, several pieces each,
    // enough of the smallest and of a year's values to take more than one run.
    std::vector<TPiece> pieces;
    unsigned char mark = 0;
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{100}, size_t{255},
                         size_t{256}, size_t{257}, size_t{320}, size_t{321}, size_t{1460}, SmallBlockLimit - 1,
                         SmallBlockLimit, SmallBlockLimit + 1, size_t{100000}})
        for (int i = 0; i < 50; ++i) pieces.push_back(NewPiece(bytes, ++mark));
    for (int i = 0; i < 10000; ++i) pieces.push_back(NewPiece(16, static_cast<unsigned char>(i)));
    for (int i = 0; i < 200; ++i) pieces.push_back(NewPiece(1460, static_cast<unsigned char>(i)));
    std::set<const unsigned char*> places;  // pieces of 0 bytes too have places of their own
    for (const TPiece& piece : pieces) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(piece.Memory) % 16, 0u) << piece.Bytes;
        EXPECT_TRUE(Intact(piece)) << piece.Bytes;
        EXPECT_TRUE(places.insert(piece.Memory).second) << piece.Bytes;
    }
    for (const TPiece& piece : pieces) FreePiece(piece);
}

TEST(SmallBlockPool, AFreedPieceServesTheNextRequestOfItsSizeAlone) {
    struct TCase {
        size_t Freed, Other, Same;  // Same falls in Freed's size, Other in another
    };
    for (const TCase& c : {TCase{0, 17, 16}, TCase{40, 64, 33}, TCase{1460, 1200, 1536}, TCase{257, 321, 320}}) {
        unsigned char* piece = Bytes.allocate(c.Freed);
        Bytes.deallocate(piece, c.Freed);
        unsigned char* other = Bytes.allocate(c.Other);
        EXPECT_NE(other, piece) << c.Freed;
        unsigned char* same = Bytes.allocate(c.Same);
        EXPECT_EQ(same, piece) << c.Freed;
        Bytes.deallocate(same, c.Same);
        Bytes.deallocate(other, c.Other);
    }
}

// Objects of the pool of two sizes, the larger freed through the base.
struct TSmallObject : TSmallBlockObject {
    char Bytes[24];
};
struct TLargeObject : TSmallObject {
    char More[200];
};

TEST(SmallBlockPool, AnObjectFreedThroughItsBaseGoesBackByItsOwnSize) {
    static_assert(std::has_virtual_destructor_v<TSmallObject>, "the pool's base gives every heir a virtual destructor");
    std::unique_ptr<TSmallObject> large = std::make_unique<TLargeObject>();
    const void* place = large.get();
    large.reset();
    auto small = std::make_unique<TSmallObject>();
    EXPECT_NE(static_cast<const void*>(small.get()), place);
    auto again = std::make_unique<TLargeObject>();
    EXPECT_EQ(static_cast<const void*>(again.get()), place);
}

TEST(SmallBlockPool, TheMemoryResourceTakesAndGivesPiecesOfThePool) {
    // The percentiles of a result: a freed vector's piece serves the next request of its size.
    std::pmr::memory_resource* pool = SmallBlockResource();
    const void* place = nullptr;
    {
        std::pmr::vector<float> values(100, 1.5f, pool);
        place = values.data();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(place) % 16, 0u);
    }
    unsigned char* same = Bytes.allocate(100 * sizeof(float));
    EXPECT_EQ(static_cast<const void*>(same), place);
    Bytes.deallocate(same, 100 * sizeof(float));
    // A piece aligned past the pool's 16 bytes, and one past its largest size.
    for (size_t alignment : {size_t{4}, size_t{64}, size_t{4096}})
        for (size_t bytes : {size_t{24}, SmallBlockLimit + 1}) {
            void* piece = pool->allocate(bytes, alignment);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % alignment, 0u) << bytes << " " << alignment;
            std::memset(piece, 7, bytes);
            pool->deallocate(piece, bytes, alignment);
        }
    EXPECT_TRUE(pool->is_equal(*SmallBlockResource()));
    EXPECT_FALSE(pool->is_equal(*std::pmr::new_delete_resource()));
}

TEST(SmallBlockPool, FreePiecesAndTheBytesPastARequestArePoisoned) {
#if defined(__SANITIZE_ADDRESS__)
    struct TCase {
        size_t Asked, Piece;
    };
    for (const TCase& c : {TCase{0, 16}, TCase{33, 48}, TCase{100, 112}, TCase{1460, 1536}}) {
        unsigned char* piece = Bytes.allocate(c.Asked);
        EXPECT_EQ(__asan_region_is_poisoned(piece, c.Asked), nullptr) << c.Asked;
        for (size_t past = c.Asked; past < c.Piece; ++past) EXPECT_TRUE(__asan_address_is_poisoned(piece + past));
        Bytes.deallocate(piece, c.Asked);
        for (size_t at = 0; at < c.Piece; ++at) EXPECT_TRUE(__asan_address_is_poisoned(piece + at)) << c.Asked;
    }
    EXPECT_DEATH(
        {
            unsigned char* piece = Bytes.allocate(40);
            Bytes.deallocate(piece, 40);
            std::memset(piece, 1, 40);
        },
        "use-after-poison");
#else
    GTEST_SKIP() << "only the address sanitizer's build poisons memory";
#endif
}

// A piece given back twice is reported by the address sanitizer from the call that gave it
// back the second time, before the pool could hand it out twice.
TEST(SmallBlockPool, APieceGivenBackTwiceIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{40}, size_t{1460}, SmallBlockLimit})
        EXPECT_DEATH(
            {
                unsigned char* piece = Bytes.allocate(bytes);
                Bytes.deallocate(piece, bytes);
                Bytes.deallocate(piece, bytes);
            },
            "given back a piece of [0-9]+ bytes at .* that it does not hold.*use-after-poison.*TSmallBlocks::Free")
            << bytes;
#else
    GTEST_SKIP() << "only the address sanitizer's build checks the pieces given back";
#endif
}

// A thread keeps pieces of a size for itself; when it ends they go back to the
// shared lists, where the next thread that asks for the size finds them.
TEST(SmallBlockPool, PiecesOfAThreadThatEndedServeTheNextThread) {
    unsigned char* freed = nullptr;
    std::thread([&] {
        freed = Bytes.allocate(200);
        Bytes.deallocate(freed, 200);
    }).join();
    unsigned char* taken = nullptr;
    std::thread([&] { taken = Bytes.allocate(200); }).join();
    EXPECT_EQ(taken, freed);
    Bytes.deallocate(taken, 200);
}

TEST(SmallBlockPool, ThreadsMakeAndFreePiecesOfOneAnother) {
    // Each thread makes pieces of sizes at random and frees every other one
    // of its neighbour's, then its own are checked and freed.
    constexpr int threadCount = 8, perThread = 20000;
    std::vector<std::vector<TPiece>> made(threadCount);
    auto run = [&](const auto& work) {
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) threads.emplace_back(work, t);
        for (std::thread& thread : threads) thread.join();
    };
    // Most pieces small, as a grid's cells, some up to the largest size and past it.
    auto size = [](std::mt19937& random) {
        return random() % 4 == 0 ? 1 + random() % (SmallBlockLimit + 64) : 1 + random() % 256;
    };
    run([&](int t) {
        std::mt19937 random(static_cast<unsigned>(t));
        for (int i = 0; i < perThread; ++i)
            made[t].push_back(NewPiece(size(random), static_cast<unsigned char>(t * 31 + i)));
    });
    run([&](int t) {
        std::vector<TPiece>& theirs = made[(t + 1) % threadCount];
        for (size_t i = 0; i < theirs.size(); i += 2) {
            EXPECT_TRUE(Intact(theirs[i]));
            FreePiece(theirs[i]);
        }
    });
    run([&](int t) {
        // Pieces made again now take the freed ones; none may land on a piece still held.
        std::mt19937 random(static_cast<unsigned>(t + 100));
        std::vector<TPiece>& mine = made[t];
        for (size_t i = 0; i < mine.size(); i += 2) mine[i] = NewPiece(size(random), static_cast<unsigned char>(t));
    });
    for (const std::vector<TPiece>& pieces : made)
        for (const TPiece& piece : pieces) {
            EXPECT_TRUE(Intact(piece));
            FreePiece(piece);
        }
}

}  // namespace
}  // namespace kestro
