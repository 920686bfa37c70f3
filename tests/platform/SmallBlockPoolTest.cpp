// The pool of small pieces: every size served apart and aligned, a freed
// piece taken again by its size, and threads making and freeing pieces at
// once, each freeing pieces that others made.
#include "platform/SmallBlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace kestro {
namespace {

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
    TPiece piece{static_cast<unsigned char*>(NewSmallBlock(bytes)), bytes, mark};
    Fill(piece);
    return piece;
}

TEST(SmallBlockPool, PiecesOfEverySizeAreAlignedAndApart) {
    // Every size of the pool and a few past it, several pieces each, enough
    // of the smallest to take more than one run.
    std::vector<TPiece> pieces;
    unsigned char mark = 0;
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{100}, size_t{255},
                         SmallBlockLimit, SmallBlockLimit + 1, size_t{4096}})
        for (int i = 0; i < 50; ++i) pieces.push_back(NewPiece(bytes, ++mark));
    for (int i = 0; i < 10000; ++i) pieces.push_back(NewPiece(16, static_cast<unsigned char>(i)));
    for (const TPiece& piece : pieces) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(piece.Memory) % 16, 0u) << piece.Bytes;
        EXPECT_TRUE(Intact(piece)) << piece.Bytes;
    }
    for (const TPiece& piece : pieces) FreeSmallBlock(piece.Memory, piece.Bytes);
}

TEST(SmallBlockPool, AFreedPieceServesTheNextRequestOfItsSizeAlone) {
    if (!SmallBlocksPooled) GTEST_SKIP() << "the address sanitizer's build takes every piece from operator new";
    void* piece = NewSmallBlock(40);
    FreeSmallBlock(piece, 40);
    void* other = NewSmallBlock(64);  // another size: not the freed piece
    EXPECT_NE(other, piece);
    void* same = NewSmallBlock(33);  // the freed piece's size, 48
    EXPECT_EQ(same, piece);
    FreeSmallBlock(same, 33);
    FreeSmallBlock(other, 64);
}

// A thread keeps pieces of a size for itself; when it ends they go back to the
// shared lists, where the next thread that asks for the size finds them.
TEST(SmallBlockPool, PiecesOfAThreadThatEndedServeTheNextThread) {
    if (!SmallBlocksPooled) GTEST_SKIP() << "the address sanitizer's build takes every piece from operator new";
    void* freed = nullptr;
    std::thread([&] {
        freed = NewSmallBlock(200);
        FreeSmallBlock(freed, 200);
    }).join();
    void* taken = nullptr;
    std::thread([&] { taken = NewSmallBlock(200); }).join();
    EXPECT_EQ(taken, freed);
    FreeSmallBlock(taken, 200);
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
    run([&](int t) {
        std::mt19937 random(static_cast<unsigned>(t));
        std::uniform_int_distribution<size_t> size(1, SmallBlockLimit + 32);
        for (int i = 0; i < perThread; ++i)
            made[t].push_back(NewPiece(size(random), static_cast<unsigned char>(t * 31 + i)));
    });
    run([&](int t) {
        std::vector<TPiece>& theirs = made[(t + 1) % threadCount];
        for (size_t i = 0; i < theirs.size(); i += 2) {
            EXPECT_TRUE(Intact(theirs[i]));
            FreeSmallBlock(theirs[i].Memory, theirs[i].Bytes);
        }
    });
    run([&](int t) {
        // Pieces made again now take the freed ones; none may land on a piece still held.
        std::mt19937 random(static_cast<unsigned>(t + 100));
        std::uniform_int_distribution<size_t> size(1, SmallBlockLimit);
        std::vector<TPiece>& mine = made[t];
        for (size_t i = 0; i < mine.size(); i += 2) mine[i] = NewPiece(size(random), static_cast<unsigned char>(t));
    });
    for (const std::vector<TPiece>& pieces : made)
        for (const TPiece& piece : pieces) {
            EXPECT_TRUE(Intact(piece));
            FreeSmallBlock(piece.Memory, piece.Bytes);
        }
}

}  // namespace
}  // namespace kestro
