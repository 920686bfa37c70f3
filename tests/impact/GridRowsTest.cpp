// Rows read before a grid takes them: kept in order whatever their number,
// across the small first block and the huge-page blocks after it, and each
// block holds the rows it is sized for. The large blocks themselves, and a
// container on them that grows past several huge pages and gives its storage
// back whole.
#include "impact/datagrids/GridRows.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace kestro {
namespace {

struct TRow {
    int32_t Column, Row;
    double Value;
};

TEST(RowBlocks, EveryRowComesBackInOrderAcrossTheBlocks) {
    using TBlocks = TRowBlocks<TRow>;
    const size_t first = TBlocks::FirstBlockRows, block = TBlocks::BlockRows;
    for (size_t count : {size_t{0}, size_t{1}, first - 1, first, first + 1, first + block, first + 2 * block + 3}) {
        SCOPED_TRACE(count);
        TBlocks rows;
        for (size_t i = 0; i < count; ++i)
            rows.Add({static_cast<int32_t>(i), static_cast<int32_t>(i % 7), 0.5 * static_cast<double>(i)});
        ASSERT_EQ(rows.Count(), count);
        size_t seen = 0;
        bool inOrder = true;
        rows.ForEach([&](const TRow& r) {
            inOrder = inOrder && r.Column == static_cast<int32_t>(seen) && r.Row == static_cast<int32_t>(seen % 7) &&
                      r.Value == 0.5 * static_cast<double>(seen);
            ++seen;
        });
        EXPECT_EQ(seen, count);
        EXPECT_TRUE(inOrder);
    }
}

TEST(LargeBlock, ABlockOfAHugePageOrMoreLiesOnAHugePageAndIsWhollyWritable) {
    for (size_t bytes : {size_t{1}, HugePageBytes - 1, HugePageBytes, HugePageBytes + 1, 3 * HugePageBytes}) {
        SCOPED_TRACE(bytes);
        TLargeBlock block = NewLargeBlock(bytes);
        ASSERT_NE(block, nullptr);
        if (bytes >= HugePageBytes) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % HugePageBytes, 0u);
        }
        std::memset(block.get(), 0x5a, bytes);
        EXPECT_EQ(block[bytes - 1], std::byte{0x5a});
    }
}

TEST(LargeBlock, AContainerGrowingPastHugePagesKeepsItsValuesAndGivesItsStorageBackWhole) {
    std::vector<TRow, TLargeBlockAllocator<TRow>> rows;
    const size_t count = 3 * HugePageBytes / sizeof(TRow) + 5;
    for (size_t i = 0; i < count; ++i) {
        rows.push_back({static_cast<int32_t>(i), static_cast<int32_t>(i % 11), 0.25 * static_cast<double>(i)});
        // From a quarter of a huge page on, the storage is whole huge pages of its own.
        if (rows.capacity() * sizeof(TRow) >= HugePageBytes / 4) {
            ASSERT_EQ(reinterpret_cast<uintptr_t>(rows.data()) % HugePageBytes, 0u) << rows.capacity();
        }
    }
    bool intact = true;
    for (size_t i = 0; i < count; ++i)
        intact = intact && rows[i].Column == static_cast<int32_t>(i) && rows[i].Row == static_cast<int32_t>(i % 11) &&
                 rows[i].Value == 0.25 * static_cast<double>(i);
    EXPECT_TRUE(intact);
    // Moved to another container and freed on another thread, with the count it took.
    auto* storage = reinterpret_cast<std::byte*>(rows.data());
    const size_t bytes = rows.capacity() * sizeof(TRow);
    std::thread([moved = std::move(rows)]() mutable {
        // A thread's first call to the C library's heap maps an arena of its own, which
        // may land where the block was and look like a page kept: that call comes first.
        static void* volatile first;
        first = std::malloc(64);
        std::free(first);
        moved = {};
    }).join();
#if !defined(__SANITIZE_ADDRESS__)
    // Every huge page of it is back with the system (a size given back wrong leaves some mapped).
    for (size_t at = 0; at < bytes; at += HugePageBytes) {
        errno = 0;
        EXPECT_NE(::msync(storage + at, HugePageBytes, MS_ASYNC), 0) << at;
        EXPECT_EQ(errno, ENOMEM) << at;
    }
#else
    static_cast<void>(storage), static_cast<void>(bytes);
#endif
}

}  // namespace
}  // namespace kestro
