/*
 * Holds the layouts of setup variable datasets and of setup variables, and the statements on a
 * variable's values. A global variable keeps one nullable float in SetupGlobalVariables, read and
 * written through GetGlobalValue, InsertGlobalValue and UpdateGlobalValue; a geographic variable
 * keeps a value per grid cell in SetupGeographicVariables, read as a query and loaded by bulk
 * import. Variable rows are read through SelectSQL, which adds the grid definition's name by left
 * join.
 */
#include "objects/entities/dSetupVariable.h"

#include "objects/db/BulkImport.h"

namespace kestro {

const TRecordLayout<TSetupVariableDataSetRecord>& TSetupVariableDataSetRecord::Layout() {
    using R = TSetupVariableDataSetRecord;
    static const TRecordLayout<R> layout{
        "SetupVariableDataSets",
        {{"SetupVariableDataSetID", &R::SetupVariableDataSetID, TFieldRole::Key},
         {"SetupID", &R::SetupID, TFieldRole::Owner},
         {"SetupVariableDataSetName", &R::SetupVariableDataSetName, TFieldRole::Name}}};
    return layout;
}

const TRecordLayout<TSetupVariableRecord>& TSetupVariableRecord::Layout() {
    using R = TSetupVariableRecord;
    // GridDefinition is a name that SelectSQL supplies through its alias.
    static const TRecordLayout<R> layout{"SetupVariables",
                                         {{"SetupVariableID", &R::SetupVariableID, TFieldRole::Key},
                                          {"SetupVariableDataSetID", &R::SetupVariableDataSetID, TFieldRole::Owner},
                                          {"SetupVariableName", &R::SetupVariableName, TFieldRole::Name},
                                          {"GridDefinition", &R::GridDefinition}}};
    return layout;
}

// A global variable has no grid definition: the left join finds it with an
// empty name.
const std::string& TSetupVariableRecord::SelectSQL() {
    static const std::string sql =
        "SELECT sv.SetupVariableID, sv.SetupVariableDataSetID, sv.SetupVariableName, "
        "g.GridDefinitionName AS \"GridDefinition\" "
        "FROM SetupVariables sv LEFT JOIN GridDefinitions g ON (sv.GridDefinitionID = g.GridDefinitionID)";
    return sql;
}

bool SameSetupVariableDataSetRecord(const TSetupVariableDataSetRecord& a, const TSetupVariableDataSetRecord& b) {
    return SameRecord(a, b);
}

bool SameSetupVariableRecord(const TSetupVariableRecord& a, const TSetupVariableRecord& b) { return SameRecord(a, b); }

bool TdSetupVariable::GetGlobalValue(int32_t setupVariableId, std::optional<float>& value) {
    auto q = OpenQuery("SELECT * FROM SetupGlobalVariables WHERE SetupVariableID = :SetupVariableID",
                       {{"SetupVariableID", int64_t(setupVariableId)}});
    // Zero rows or duplicates both give False, and value is then left as it was.
    if (q.RecordCount() != 1) return false;
    const TFbField& stored = q.FieldByName("VValue");
    // A NULL VValue reads as an empty optional, not as 0.
    value = stored.IsNull() ? std::nullopt : std::optional<float>(stored.AsFloat());
    return true;
}

bool TdSetupVariable::InsertGlobalValue(int32_t setupVariableId, float value) {
    // No column list: the table's columns must be SetupVariableID then VValue in that order. The
    // float is bound widened to double.
    return ExecSQL("INSERT INTO SetupGlobalVariables VALUES (:SetupVariableID, :Value)",
                   {{"SetupVariableID", int64_t(setupVariableId)}, {"Value", double(value)}}) == 1;
}

bool TdSetupVariable::UpdateGlobalValue(int32_t setupVariableId, float value) {
    // False when the variable has no row yet, so the row must first be made by InsertGlobalValue.
    return ExecSQL("UPDATE SetupGlobalVariables SET VValue = :Value WHERE SetupVariableID = :SetupVariableID",
                   {{"SetupVariableID", int64_t(setupVariableId)}, {"Value", double(value)}}) == 1;
}

TFbQuery TdSetupVariable::GetGeographicValues(int32_t setupVariableId) {
    return OpenQuery(
        "SELECT CColumn, \"ROW\", VValue FROM SetupGeographicVariables WHERE SetupVariableID = :SetupVariableID",
        {{"SetupVariableID", int64_t(setupVariableId)}});
}

bool TdSetupVariable::DeleteGeographicValues(int32_t setupVariableId) {
    return ExecSQL("DELETE FROM SetupGeographicVariables WHERE SetupVariableID = :SetupVariableID",
                   {{"SetupVariableID", int64_t(setupVariableId)}}) > 0;
}

// Runs the copy statement of the bulk import of BulkSetupGeographicVariables; True when it
// affected at least one row.
bool TdSetupVariable::InsertGeographicValues() {
    return ExecSQL(TBulkImport(Connection(), BulkSetupGeographicVariables).CopySQL()) > 0;
}

}  // namespace kestro
