#pragma once
// Reading the library's rows into the data grids: columns found by name, and
// field values read without mistaking a bad value for a database failure
// (a bad value makes a row to skip and count; a failure of the database ends
// the load with its own error). A value the library leaves empty is such a bad
// value: the population, incidence and setup variable entries a run skips are
// counted in its warnings, as the README's table of empty values says.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/LargeBlock.h"

namespace kestro {

class TFbCursor;
class TFbField;

// The position of the column Name among Names, compared without regard to
// case after trimming blanks from both; -1 when there is none.
int FindColumn(const std::vector<std::string>& names, const std::string& name);

// The field as an Int32 (an integer, or a whole number held as a float or
// text); false for null or anything else.
bool ReadInteger(const TFbField& field, int32_t& value);
// The field as a finite number; false for null, text that is no number, NaN
// or an infinity.
bool ReadNumber(const TFbField& field, double& value);

// "C1, C2" of the required columns missing from Names, empty when none is.
std::string MissingColumns(const std::vector<std::string>& names, const std::vector<std::string>& required);

// Rows read from a cursor before a grid takes them, kept in blocks that never
// move. A national read holds a million rows: an array that doubled as it grew
// copied them again at every doubling into memory fresh from the system (on
// the reading threads, each with memory of its own), where a row here is
// written once. The first block is small, so that a read of a few rows stays
// small; the others are a huge page each (platform/LargeBlock.h).
template <class TRow>
class TRowBlocks {
    static_assert(std::is_trivially_copyable_v<TRow> && std::is_trivially_destructible_v<TRow>);

public:
    static constexpr size_t FirstBlockRows = (size_t{64} << 10) / sizeof(TRow);
    static constexpr size_t BlockRows = HugePageBytes / sizeof(TRow);

    void Add(const TRow& row) {
        if (FBlocks.empty() || FBlocks.back().Count == FBlocks.back().Capacity) {
            const size_t capacity = FBlocks.empty() ? FirstBlockRows : BlockRows;
            FBlocks.push_back({NewLargeBlock(capacity * sizeof(TRow)), capacity, 0});
        }
        TBlock& block = FBlocks.back();
        new (block.Memory.get() + block.Count * sizeof(TRow)) TRow(row);
        ++block.Count;
        ++FCount;
    }
    size_t Count() const { return FCount; }
    // Visit(row) for every row, in the order added.
    template <class TVisit>
    void ForEach(TVisit visit) const {
        for (const TBlock& block : FBlocks) {
            const auto* rows = std::launder(reinterpret_cast<const TRow*>(block.Memory.get()));
            for (size_t i = 0; i < block.Count; ++i) visit(rows[i]);
        }
    }

private:
    struct TBlock {
        TLargeBlock Memory;
        size_t Capacity, Count;
    };
    std::vector<TBlock> FBlocks;
    size_t FCount = 0;
};

}  // namespace kestro
