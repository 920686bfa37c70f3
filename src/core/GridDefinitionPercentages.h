#pragma once
// The crosswalk between two grid definitions: for each source cell, the
// target cells that overlap it and the fraction of the source cell's area in
// each. Data given on one grid (population, incidence, variables, results)
// moves to another with these fractions.
//
// Overlaying two grids is costly, so the crosswalk of a pair of library grid
// definitions is computed once and stored in the library
// (GridDefinitionPercentages and GridDefinitionPercentageEntries); later
// requests, by any process, read it back. The object keeps nothing between
// calls but what the library stores, so each use makes its own in the run
// context it works in (LibraryCrosswalk).
//
// Normalization states of an entry:
//   0  the source cell is covered (its overlaps add up to its area within
//      0.01 %), or the two definitions are the same grid: serves both others;
//   1  normalised: the fractions of the source cell scaled to add up to 1;
//   2  raw: the plain fraction of the source cell's area.
// A partly covered source cell has each entry twice, in states 1 and 2; a
// source cell that no target cell covers has no entries.
#include <cstdint>
#include <vector>

#include "objects/base/dDefTypes.h"
#include "objects/db/ConnectedObject.h"
#include "objects/entities/dGridDefinitionPercentages.h"
#include "objects/library/RunContext.h"
#include "platform/Exception.h"

namespace kestro {

class TbGridDefinition;
class TGrid;

// A crosswalk that cannot be computed or stored; the message names both grid
// definitions and the reason.
class EGridCrosswalkError : public Exception {
public:
    explicit EGridCrosswalkError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EGridCrosswalkError"; }
};

// An entry with the normalization state it is stored in.
struct TPercentageEntry : TColRowPct {
    uint8_t NormalizationState = 0;
    bool operator==(const TPercentageEntry&) const = default;
};
using TPercentageEntryArray = std::vector<TPercentageEntry>;

class TGridDefinitionPercentages : public TConnectedObject {
public:
    // On the caller's connection, overlaying on Threads threads (LibraryCrosswalk
    // hands it the run context's; 0: one per core). Results do not depend on it.
    explicit TGridDefinitionPercentages(TFbConnection* connection, unsigned threads);

    // The entries of the crosswalk from Source to Target in the state asked
    // for (1 or 2) and in state 0, ordered by source cell, then target cell.
    // A pair of library definitions takes its stored set, computed and stored
    // first when there is none; a definition that is not in the library (ID
    // -1) has its crosswalk computed here every time and never stored, and so
    // has a library definition and itself (the identity, made without a read). Raises
    // EGridCrosswalkError when it cannot be computed or stored; nothing is
    // stored then.
    TColRowPctArray GetPercentages(const TbGridDefinition& source, const TbGridDefinition& target,
                                   uint8_t normalizationState);
    // The stored entries of a pair of library definitions, as GetPercentages gives them, when
    // the library holds a set with entries for the pair: for a reader on an attachment of its
    // own, which reads the set before GetPercentages is asked. A library definition and itself
    // give the identity, read from nowhere. Otherwise false, with nothing
    // written: the pair is GetPercentages' to compute and store, or to refuse. Raises what a
    // read of the library raises.
    bool ReadStoredPercentages(const TbGridDefinition& source, const TbGridDefinition& target,
                               uint8_t normalizationState, TColRowPctArray& entries);

    // Computes and stores the set of the pair (Set takes its key and IDs): the
    // header row and every entry in one transaction. Another process storing
    // the same pair meanwhile makes this one wait and then take its set.
    void Generate(const TbGridDefinition& source, const TbGridDefinition& target, TGridDefinitionPercentageRecord& set);

    // The entries of the crosswalk in every state, in source-cell order and,
    // within a source cell, in target-cell order. Raises kestro::Exception
    // when a definition's shapefile cannot be read or the overlay fails, and
    // EMemoryNeed (platform/MemoryShortage.h), before it makes anything, when
    // the cells it would overlay need more memory than the process can get.
    // Only the cells of a grid that can meet the other grid's extent are
    // overlaid: a grid definition's claimed columns and rows beyond it cost
    // nothing.
    TPercentageEntryArray Compute(const TbGridDefinition& source, const TbGridDefinition& target) const;

private:
    // The set's entries in the state asked for and in state 0, in source-cell order; the rows
    // read show on a terminal as the reading of the crosswalk from Source to Target.
    TColRowPctArray ReadEntries(int32_t percentageId, uint8_t normalizationState, const TbGridDefinition& source,
                                const TbGridDefinition& target);
    [[noreturn]] static void Failed(const TbGridDefinition& source, const TbGridDefinition& target,
                                    const std::string& reason);
    const unsigned FThreads;
    TdGridDefinitionPercentages FData;
};

// A crosswalk on the library of the run context it is made in (its
// connection), overlaid on the context's threads. Outside any library (no
// connection) the crosswalk of a grid that is not the library's is still
// computed; that of two library grids raises EGridCrosswalkError.
TGridDefinitionPercentages LibraryCrosswalk(const TRunContext& context);

}  // namespace kestro
