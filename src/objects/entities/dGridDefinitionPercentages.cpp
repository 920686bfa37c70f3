#include "objects/entities/dGridDefinitionPercentages.h"

#include "objects/db/BulkImport.h"

namespace kestro {

bool TdGridDefinitionPercentages::GetPercentageSet(int32_t SourceGridDefinitionID, int32_t TargetGridDefinitionID,
                                                   TGridDefinitionPercentageRecord& Rec) {
    auto set = OpenQuery(
        "SELECT * FROM GridDefinitionPercentages WHERE SourceGridDefinitionID = :SourceGridDefinitionID AND "
        "TargetGridDefinitionID = :TargetGridDefinitionID",
        {{"SourceGridDefinitionID", int64_t(SourceGridDefinitionID)},
         {"TargetGridDefinitionID", int64_t(TargetGridDefinitionID)}});
    if (set.RecordCount() != 1) return false;
    Rec.PercentageID = set.FieldByName("PercentageID").AsInteger();
    Rec.SourceGridDefinitionID = set.FieldByName("SourceGridDefinitionID").AsInteger();
    Rec.TargetGridDefinitionID = set.FieldByName("TargetGridDefinitionID").AsInteger();
    TParamArray key{{"PercentageID", int64_t(Rec.PercentageID)}};
    // One entry is enough to know the set is not empty.
    auto entries = OpenQuery(
        "SELECT FIRST 1 PercentageID FROM GridDefinitionPercentageEntries WHERE PercentageID = :PercentageID", key);
    if (!entries.Eof()) return true;
    ExecSQL("DELETE FROM GridDefinitionPercentages WHERE PercentageID = :PercentageID", key);
    return false;
}

bool TdGridDefinitionPercentages::InsertPercentageSet(TGridDefinitionPercentageRecord& Rec) {
    int32_t key = InsertRow("GridDefinitionPercentages", "Seq_GridDefinitionPercentages", "PercentageID",
                            "INSERT INTO GridDefinitionPercentages VALUES (:SourceGridDefinitionID, "
                            ":TargetGridDefinitionID)",
                            {{"SourceGridDefinitionID", int64_t(Rec.SourceGridDefinitionID)},
                             {"TargetGridDefinitionID", int64_t(Rec.TargetGridDefinitionID)}});
    if (key < 1) return false;
    Rec.PercentageID = key;
    return true;
}

TFbCursor TdGridDefinitionPercentages::GetPercentageEntries(int32_t PercentageID, uint8_t NormalizationState) {
    return OpenCursor(
        "SELECT * FROM GridDefinitionPercentageEntries WHERE ( PercentageID = :PercentageID AND "
        "( (NormalizationState = :NormalizationState) OR (NormalizationState = 0) ) ) "
        "ORDER BY SourceColumn, SourceRow, TargetColumn, TargetRow, NormalizationState",
        {{"PercentageID", int64_t(PercentageID)}, {"NormalizationState", int64_t(NormalizationState)}});
}

bool TdGridDefinitionPercentages::InsertPercentageEntries() {
    return ExecSQL(TBulkImport(Connection(), BulkGridDefPercentageEntries).CopySQL()) > 0;
}

int32_t TdGridDefinitionPercentages::NewPercentageID() {
    if (!Connection()) throw EFbError("No database connection");
    return Connection()
        ->Query("SELECT NEXT VALUE FOR Seq_GridDefinitionPercentages AS ID FROM RDB$DATABASE")
        .FieldByName("ID")
        .AsInteger();
}

void TdGridDefinitionPercentages::InsertPercentageSet(TFbTransaction& Transaction,
                                                      const TGridDefinitionPercentageRecord& Rec) {
    Transaction.Execute(
        "INSERT INTO GridDefinitionPercentages (PercentageID, SourceGridDefinitionID, TargetGridDefinitionID) "
        "VALUES (:PercentageID, :SourceGridDefinitionID, :TargetGridDefinitionID)",
        {{"PercentageID", int64_t(Rec.PercentageID)},
         {"SourceGridDefinitionID", int64_t(Rec.SourceGridDefinitionID)},
         {"TargetGridDefinitionID", int64_t(Rec.TargetGridDefinitionID)}});
}

int64_t TdGridDefinitionPercentages::InsertPercentageEntries(TFbTransaction& Transaction, const TBulkImport& Import) {
    return Transaction.Execute(Import.CopySQL());
}

}  // namespace kestro
