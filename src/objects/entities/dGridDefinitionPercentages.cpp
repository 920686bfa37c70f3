/*
 * Reads, creates and bulk-fills stored crosswalk sets between two grid definitions, each found by
 * its (source, target) pair. GetPercentageSet also discards a set that has no entries, so that it
 * gets computed again. There are two ways to store a set. One is InsertPercentageSet then
 * InsertPercentageEntries on this object's connection. The other is NewPercentageID followed by
 * the static inserts, all inside one transaction the caller owns.
 */
#include "objects/entities/dGridDefinitionPercentages.h"

#include "objects/db/BulkImport.h"

namespace kestro {

bool TdGridDefinitionPercentages::GetPercentageSet(int32_t sourceGridDefinitionId, int32_t targetGridDefinitionId,
                                                   TGridDefinitionPercentageRecord& rec) {
    if (!FindPercentageSet(sourceGridDefinitionId, targetGridDefinitionId, rec)) return false;
    TParamArray key{{"PercentageID", int64_t(rec.PercentageID)}};
    // One entry is enough to know the set is not empty.
    auto entries = OpenQuery(
        "SELECT FIRST 1 PercentageID FROM GridDefinitionPercentageEntries WHERE PercentageID = :PercentageID", key);
    if (!entries.Eof()) return true;
    // The empty set's header is deleted and False is returned whatever the delete reports, so the
    // caller rebuilds the set.
    ExecSQL("DELETE FROM GridDefinitionPercentages WHERE PercentageID = :PercentageID", key);
    return false;
}

bool TdGridDefinitionPercentages::FindPercentageSet(int32_t sourceGridDefinitionId, int32_t targetGridDefinitionId,
                                                    TGridDefinitionPercentageRecord& rec) {
    auto set = OpenQuery(
        "SELECT * FROM GridDefinitionPercentages WHERE SourceGridDefinitionID = :SourceGridDefinitionID AND "
        "TargetGridDefinitionID = :TargetGridDefinitionID",
        {{"SourceGridDefinitionID", int64_t(sourceGridDefinitionId)},
         {"TargetGridDefinitionID", int64_t(targetGridDefinitionId)}});
    // Both zero rows and duplicate rows for the pair count as not found.
    if (set.RecordCount() != 1) return false;
    rec.PercentageID = set.FieldByName("PercentageID").AsInteger();
    rec.SourceGridDefinitionID = set.FieldByName("SourceGridDefinitionID").AsInteger();
    rec.TargetGridDefinitionID = set.FieldByName("TargetGridDefinitionID").AsInteger();
    return true;
}

bool TdGridDefinitionPercentages::InsertPercentageSet(TGridDefinitionPercentageRecord& rec) {
    int32_t key = InsertRow("GridDefinitionPercentages", "Seq_GridDefinitionPercentages", "PercentageID",
                            "INSERT INTO GridDefinitionPercentages VALUES (:SourceGridDefinitionID, "
                            ":TargetGridDefinitionID)",
                            {{"SourceGridDefinitionID", int64_t(rec.SourceGridDefinitionID)},
                             {"TargetGridDefinitionID", int64_t(rec.TargetGridDefinitionID)}});
    // A key below 1 from InsertRow means no row was stored, and Rec keeps its old key.
    if (key < 1) return false;
    rec.PercentageID = key;
    return true;
}

TFbCursor TdGridDefinitionPercentages::GetPercentageEntries(int32_t percentageId, uint8_t normalizationState) {
    // Rows of state 0 come back alongside the requested state. Asking for state 2, for example,
    // returns rows of states 0 and 2, and the ordering places both rows of one cell pair next to
    // each other, state 0 first.
    return OpenCursor(
        "SELECT * FROM GridDefinitionPercentageEntries WHERE ( PercentageID = :PercentageID AND "
        "( (NormalizationState = :NormalizationState) OR (NormalizationState = 0) ) ) "
        "ORDER BY SourceColumn, SourceRow, TargetColumn, TargetRow, NormalizationState",
        {{"PercentageID", int64_t(percentageId)}, {"NormalizationState", int64_t(normalizationState)}});
}

bool TdGridDefinitionPercentages::InsertPercentageEntries() {
    // Runs the copy statement that TBulkImport builds for the entries' external table; copying
    // zero rows counts as failure.
    return ExecSQL(TBulkImport(Connection(), BulkGridDefPercentageEntries).CopySQL()) > 0;
}

int32_t TdGridDefinitionPercentages::NewPercentageID() {
    if (!Connection()) throw EFbError("No database connection");
    // The key is drawn from the sequence, which is not rolled back with a transaction, so a set
    // whose transaction fails leaves its key unused.
    return Connection()
        ->Query("SELECT NEXT VALUE FOR Seq_GridDefinitionPercentages AS ID FROM RDB$DATABASE")
        .FieldByName("ID")
        .AsInteger();
}

void TdGridDefinitionPercentages::InsertPercentageSet(TFbTransaction& transaction,
                                                      const TGridDefinitionPercentageRecord& rec) {
    // The key is written explicitly here, unlike in the other insert, so it must first be drawn
    // with NewPercentageID.
    transaction.Execute(
        "INSERT INTO GridDefinitionPercentages (PercentageID, SourceGridDefinitionID, TargetGridDefinitionID) "
        "VALUES (:PercentageID, :SourceGridDefinitionID, :TargetGridDefinitionID)",
        {{"PercentageID", int64_t(rec.PercentageID)},
         {"SourceGridDefinitionID", int64_t(rec.SourceGridDefinitionID)},
         {"TargetGridDefinitionID", int64_t(rec.TargetGridDefinitionID)}});
}

int64_t TdGridDefinitionPercentages::InsertPercentageEntries(TFbTransaction& transaction,
                                                             const TBulkImport& bulkImport) {
    return transaction.Execute(bulkImport.CopySQL());
}

}  // namespace kestro
