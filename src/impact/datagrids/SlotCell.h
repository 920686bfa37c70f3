#pragma once
// A cell whose values are not its own: they lie in arrays of its grid, at the
// cell's slot (population values, incidence rates, setup variables), so that
// a cell costs one small object and the values of a grid stay together.
// The grid (of class TOwner) that adds a cell hands itself to the cell, which
// reads its values through it.
#include <cstdint>
#include <memory>

#include "core/Grid.h"

namespace kestro {

template <class TOwner>
class TSlotCell : public TGridCell {
public:
    int32_t Slot() const { return FSlot; }

    // The TCell at the position of Grid; made when absent, with the slot
    // NextSlot() gives. nullptr for a position outside the grid's definition.
    template <class TCell, class TNextSlot>
    static TCell* Add(TOwner& grid, int32_t column, int32_t row, TNextSlot nextSlot) {
        if (auto* cell = static_cast<TCell*>(grid.GetCell(column, row))) return cell;
        if (!grid.IsValidCell(column, row)) return nullptr;
        auto cell = std::make_unique<TCell>();
        cell->FSlot = nextSlot();
        cell->FOwner = &grid;
        TCell* added = cell.get();
        grid.SetCell(column, row, std::move(cell));
        return added;
    }

protected:
    // The grid that added the cell; nullptr for a cell made alone.
    const TOwner* Owner() const { return FOwner; }
    TOwner* Owner() { return FOwner; }

private:
    int32_t FSlot = 0;
    TOwner* FOwner = nullptr;
};

}  // namespace kestro
