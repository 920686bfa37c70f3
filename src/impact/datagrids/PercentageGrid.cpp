/*
 * Builds the cell form of a crosswalk by collecting (source cell, target cell, fraction) triples
 * and handing them to Fill in one batch. The triples come from the given entries, or they form the
 * identity when no entries are given. FromCrosswalk feeds the constructor the run library's
 * percentages.
 */
#include "impact/datagrids/PercentageGrid.h"

#include "core/GridDefinitionPercentages.h"
#include "objects/entities/bGridDefinition.h"

namespace kestro {

TPercentageGrid::TPercentageGrid(TbGridDefinition* definition, TbGridDefinition* otherDefinition,
                                 const TColRowPctArray* entries)
    : TEntryGrid(definition, otherDefinition) {
    std::vector<TPlacedEntry<TPercentage>> placed;
    if (!entries) {
        // Columns and rows count from 1, so the identity covers 1..Columns by 1..Rows; for
        // example, a 2x3 definition gives six entries, each pointing to itself with 1.0.
        for (int32_t c = 1; c <= definition->Rec.Columns; ++c)
            for (int32_t r = 1; r <= definition->Rec.Rows; ++r)
                if (IsValidCell(c, r)) placed.push_back({c, r, {c, r, 1.0f}});
    } else {
        placed.reserve(entries->size());
        for (const TColRowPct& e : *entries)
            if (IsValidCell(e.SourceCol, e.SourceRow))
                placed.push_back({e.SourceCol, e.SourceRow, {e.TargetCol, e.TargetRow, e.Percentage}});
            else
                ++FDropped;
    }
    Fill(placed);
}

std::unique_ptr<TPercentageGrid> TPercentageGrid::FromCrosswalk(TbGridDefinition& definition, TbGridDefinition& other,
                                                                const TRunContext& context) {
    const TColRowPctArray entries = LibraryCrosswalk(context).GetPercentages(definition, other, 1);
    return std::make_unique<TPercentageGrid>(&definition, &other, &entries);
}

}  // namespace kestro
