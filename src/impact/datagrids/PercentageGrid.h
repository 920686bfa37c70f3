#pragma once
// The crosswalk between two grid definitions in cell form: each cell of this
// grid lists the cells of the other definition it maps to, with the fraction
// for each. Every regridding of a run's data walks one: population is pushed
// from the cells of its own definition, incidence rates and setup variables
// are pulled into the cells of the run's grid.
#include <cstdint>
#include <memory>

#include "impact/datagrids/EntryGrid.h"
#include "objects/base/dDefTypes.h"

namespace kestro {

struct TPercentage {
    int32_t TargetColumn = 0;
    int32_t TargetRow = 0;
    float Percentage = 0.0f;
    bool operator==(const TPercentage&) const = default;
};

using TPercentageGridCell = TEntryGridCell<TPercentage>;

class TPercentageGrid : public TEntryGrid<TPercentage> {
public:
    // Entries given: one cell per source cell that is valid on Definition,
    // holding that cell's entries in read order; entries of other source
    // cells are dropped (DroppedEntries). No entries (nullptr): the identity,
    // every valid cell of Definition pointing to itself with 1.
    TPercentageGrid(TbGridDefinition* definition, TbGridDefinition* otherDefinition, const TColRowPctArray* entries);

    // The normalised crosswalk from Definition to Other (the library's of
    // the run context, LibraryCrosswalk), on Definition.
    static std::unique_ptr<TPercentageGrid> FromCrosswalk(TbGridDefinition& definition, TbGridDefinition& other,
                                                          const TRunContext& context);

    TPercentageGridCell* GetPercentageCell(int32_t column, int32_t row) const { return GetEntryCell(column, row); }
    size_t DroppedEntries() const { return FDropped; }

private:
    size_t FDropped = 0;
};

}  // namespace kestro
