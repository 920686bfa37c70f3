// Rows read before a grid takes them: kept in order whatever their number,
// across the small first block and the huge-page blocks after it, and each
// block holds the rows it is sized for.
#include "impact/datagrids/GridRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

}  // namespace
}  // namespace kestro
