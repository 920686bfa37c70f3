#pragma once
// A grid whose cells list entries that point into another grid definition
// (crosswalk fractions, growth weights): the entries of all cells lie in one
// array of the grid, cell after cell in walk order (column 1..MaxColumn, row
// 1..MaxRow), each cell's in the order they were read.
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "core/Grid.h"

namespace kestro {

template <class TEntry>
class TEntryGrid;

template <class TEntry>
class TEntryGridCell : public TGridCell {
public:
    // The cell's entries, in read order.
    std::span<const TEntry> Entries() const {
        const auto& all = static_cast<const TEntryGrid<TEntry>*>(Grid)->FEntries;
        return {all.data() + FFirst, FCount};
    }

private:
    friend class TEntryGrid<TEntry>;
    size_t FFirst = 0;
    size_t FCount = 0;
};

template <class TEntry>
class TEntryGrid : public TGrid {
public:
    using TCell = TEntryGridCell<TEntry>;

    TEntryGrid(TbGridDefinition* definition, TbGridDefinition* otherDefinition)
        : TGrid(definition), FOtherDefinition(otherDefinition) {}

    TbGridDefinition* OtherDefinition() const { return FOtherDefinition; }
    TCell* GetEntryCell(int32_t column, int32_t row) const { return static_cast<TCell*>(GetCell(column, row)); }
    // The cells in walk order.
    const std::vector<TCell*>& Cells() const { return FOrder; }
    const std::vector<TEntry>& AllEntries() const { return FEntries; }

protected:
    // A cell per position of the entries, which stand as (column, row, entry);
    // entries of one position keep their order, positions go in walk order.
    template <class TPlaced>
    void Fill(std::vector<TPlaced>& placed) {
        auto before = [](const TPlaced& a, const TPlaced& b) {
            return a.Column != b.Column ? a.Column < b.Column : a.Row < b.Row;
        };
        if (!std::is_sorted(placed.begin(), placed.end(), before))
            std::stable_sort(placed.begin(), placed.end(), before);
        FEntries.reserve(FEntries.size() + placed.size());
        for (size_t k = 0; k < placed.size();) {
            const size_t first = k;
            for (; k < placed.size() && placed[k].Column == placed[first].Column && placed[k].Row == placed[first].Row;
                 ++k)
                FEntries.push_back(placed[k].Entry);
            auto cell = std::make_unique<TCell>();
            cell->FFirst = FEntries.size() - (k - first);
            cell->FCount = k - first;
            FOrder.push_back(cell.get());
            SetCell(placed[first].Column, placed[first].Row, std::move(cell));
        }
    }

private:
    friend class TEntryGridCell<TEntry>;
    TbGridDefinition* FOtherDefinition;  // not owned
    std::vector<TEntry> FEntries;
    std::vector<TCell*> FOrder;
};

// An entry at the position of its cell, before Fill groups them.
template <class TEntry>
struct TPlacedEntry {
    int32_t Column = 0, Row = 0;
    TEntry Entry;
};

}  // namespace kestro
