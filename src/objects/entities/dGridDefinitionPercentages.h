#pragma once
// Stored crosswalks between grid definitions: one GridDefinitionPercentages
// row per (source, target) pair and its GridDefinitionPercentageEntries, the
// fraction of each source cell's area that lies in each target cell. The
// crosswalk computes a missing set, stores its header row here, bulk-loads
// the entries through an external-file table and reads them back.
#include "objects/db/DbObject.h"

#include <cstdint>
#include <memory>

namespace kestro {

class TBulkImport;
class TFbTransaction;

struct TGridDefinitionPercentageRecord {
    int32_t PercentageID = -1;
    int32_t SourceGridDefinitionID = -1;
    int32_t TargetGridDefinitionID = -1;
};

class TdGridDefinitionPercentages : public TDbObject {
public:
    using TDbObject::TDbObject;

    // True when exactly one set is stored for the pair and it has entries
    // (Rec filled). A set without entries is deleted (False), so that the
    // crosswalk computes it again; two sets for one pair give False.
    bool GetPercentageSet(int32_t sourceGridDefinitionId, int32_t targetGridDefinitionId,
                          TGridDefinitionPercentageRecord& rec);
    // The same reading only: true when exactly one set is stored for the pair (Rec filled),
    // whether it has entries or not.
    bool FindPercentageSet(int32_t sourceGridDefinitionId, int32_t targetGridDefinitionId,
                           TGridDefinitionPercentageRecord& rec);
    // Stores the pair under a new key (Rec.PercentageID); False without one.
    bool InsertPercentageSet(TGridDefinitionPercentageRecord& rec);
    // The set's entries of NormalizationState and of state 0 (columns
    // PercentageID, SourceColumn, SourceRow, TargetColumn, TargetRow,
    // Percentage, NormalizationState), read row by row in the order of the
    // source cell, then of the target cell.
    TFbCursor GetPercentageEntries(int32_t percentageId, uint8_t normalizationState);
    // Copies every line of the external table extGridDefPercentageEntries
    // into the entries; True when at least one row arrived.
    bool InsertPercentageEntries();

    // The crosswalk's way of storing a set whole or not at all: a key drawn
    // first, then the header row and the entries in one transaction. The
    // pair is unique, so a second transaction storing the same pair waits
    // for the first and fails once it commits. These raise EFbError.
    int32_t NewPercentageID();
    static void InsertPercentageSet(TFbTransaction& transaction, const TGridDefinitionPercentageRecord& rec);
    // Copies the lines of Import's external table; the number of rows copied.
    static int64_t InsertPercentageEntries(TFbTransaction& transaction, const TBulkImport& bulkImport);
};

}  // namespace kestro
