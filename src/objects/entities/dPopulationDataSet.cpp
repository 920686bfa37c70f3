/*
 * Reads and writes population datasets and their entries and growth weights. Dataset records come
 * only through ReadDataSets, which inner-joins PopulationConfigurations and GridDefinitions so a
 * record holds their names instead of keys; inserts and updates hand those names to stored
 * procedures. Entries and growth weights go out either as open queries or as cursors, and both
 * entry cursors share one column list so a column-range read returns the same columns as the
 * whole-year read. Deletes judge success by affected rows: exactly one for a dataset, at least one
 * for entries or weights.
 */
#include "objects/entities/dPopulationDataSet.h"

#include "objects/db/dUtils.h"

namespace kestro {

namespace {

// The one parameter of every by-dataset statement; its name must match :PopulationDataSetID in the
// SQL.
TParamArray IDParam(int32_t dataSetId) { return {{"PopulationDataSetID", int64_t(dataSetId)}}; }

// Shared by both entry cursors; ReadPopulationEntriesForYearOn appends an AND clause, so this text
// must end inside its WHERE condition.
const char* const PopulationEntriesSelect =
    "SELECT CColumn, \"ROW\", RaceID, EthnicityID, GenderID, AgeRangeID, VValue FROM PopulationEntries "
    "WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year";

// The parameter is named Year although the column is YYear, matching :Year in the statements.
TParamArray IDYearParams(int32_t dataSetId, int32_t year) {
    return {{"PopulationDataSetID", int64_t(dataSetId)}, {"Year", int64_t(year)}};
}

}  // namespace

// The two name fields have no role; ReadDataSets fills them through the aliases
// PopulationConfiguration and GridDefinition.
const TRecordLayout<TPopulationDataSetRecord>& TPopulationDataSetRecord::Layout() {
    using R = TPopulationDataSetRecord;
    static const TRecordLayout<R> layout{"PopulationDataSets",
                                         {{"PopulationDataSetID", &R::PopulationDataSetID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"PopulationDataSetName", &R::PopulationDataSetName, TFieldRole::Name},
                                          {"PopulationConfiguration", &R::PopulationConfiguration},
                                          {"GridDefinition", &R::GridDefinition}}};
    return layout;
}

// The caller's clause, WHERE and any ORDER BY, is appended after the joins; a dataset whose
// configuration or grid definition row is missing is not returned at all. Recs is cleared first,
// and True means at least one row.
bool TdPopulation::ReadDataSets(const std::string& where, const TParamArray& params,
                                TPopulationDataSetRecordArray& recs) {
    auto q = OpenQuery(
        "SELECT pd.PopulationDataSetID, pd.SetupID, pd.PopulationDataSetName, "
        "pc.PopulationConfigurationName AS PopulationConfiguration, "
        "g.GridDefinitionName AS GridDefinition FROM PopulationDataSets pd "
        "INNER JOIN PopulationConfigurations pc ON pd.PopulationConfigurationID = pc.PopulationConfigurationID "
        "INNER JOIN GridDefinitions g ON pd.GridDefinitionID = g.GridDefinitionID " +
            where,
        params);
    recs.clear();
    for (; !q.Eof(); q.Next()) ReadRow(q, recs.emplace_back());
    return !recs.empty();
}

bool TdPopulation::GetPopulationDataSetByID(int32_t id, Record& rec) {
    TPopulationDataSetRecordArray recs;
    if (!ReadDataSets("WHERE pd.PopulationDataSetID = :PopulationDataSetID", IDParam(id), recs)) return false;
    rec = recs.front();
    return true;
}

// With duplicate names in a setup the lowest key wins: datasets named the same with IDs 7 and 12
// give 7.
bool TdPopulation::GetByName(int32_t setupId, const std::string& name, Record& rec) {
    TPopulationDataSetRecordArray recs;
    if (!ReadDataSets(
            "WHERE pd.SetupID = :SetupID AND pd.PopulationDataSetName = :Name ORDER BY pd.PopulationDataSetID",
            {{"SetupID", int64_t(setupId)}, {"Name", name}}, recs))
        return false;
    rec = recs.front();
    return true;
}

bool TdPopulation::GetPopulationDataSetByName(const std::string& gridDefinition, const std::string& name, Record& rec,
                                              int32_t setupId) {
    // The loop skips rows of other setups unless setupId is -1, so the result is the procedure's
    // first row for that setup.
    auto q = OpenProc("usp_GetPopulationDataSetByName",
                      {{"GridDefinition", gridDefinition}, {"PopulationDataSetName", TranslateLegacyGridName(name)}});
    while (!q.Eof() && setupId != -1 && q.FieldByName("SetupID").AsInteger() != setupId) q.Next();
    // Eof here means the procedure returned nothing, or nothing of setupId; rec is then left
    // unchanged.
    if (q.Eof()) return false;
    rec.PopulationDataSetID = q.FieldByName("PopulationDataSetID").AsInteger();
    rec.SetupID = q.FieldByName("SetupID").AsInteger();
    rec.PopulationDataSetName = q.FieldByName("PopulationDataSetName").AsString();
    rec.PopulationConfiguration = q.FieldByName("PopulationConfiguration").AsString();
    // The procedure names this column GridDefinitionName, not GridDefinition as the joined reads
    // do.
    rec.GridDefinition = q.FieldByName("GridDefinitionName").AsString();
    return true;
}

bool TdPopulation::GetPopulationDataSets(int32_t setupId, TPopulationDataSetRecordArray& recs) {
    return ReadDataSets("WHERE pd.SetupID = :SetupID", {{"SetupID", int64_t(setupId)}}, recs);
}

bool TdPopulation::InsertPopulationDataSet(Record& record) {
    Record rec = record;
    // The key is sent as -1 from a copy, so the caller's record keeps its old ID if the procedure
    // fails.
    rec.PopulationDataSetID = -1;
    int32_t id = -1;
    if (!ExecProc("usp_AddPopulationDataSet", RecordParams(rec, true), id)) return false;
    record.PopulationDataSetID = id;
    return true;
}

// The procedure's returned id is discarded; only success counts.
bool TdPopulation::UpdatePopulationDataSet(const Record& rec) {
    int32_t id = rec.PopulationDataSetID;
    return ExecProc("usp_UpdatePopulationDataSet", RecordParams(rec, true), id);
}

bool TdPopulation::DeletePopulationDataSet(int32_t id) {
    // False also when no dataset has that key.
    return ExecSQL("DELETE FROM PopulationDataSets WHERE PopulationDataSetID = :PopulationDataSetID", IDParam(id)) == 1;
}

// The recursion stops when the subquery finds no later year and yields NULL; the outer filter
// drops that NULL. Years 2000 and 2010 give anchor 2000, then 2010, then NULL. A dataset with no
// entries gives a NULL anchor and so no rows.
TFbQuery TdPopulation::GetPopulationYears(int32_t dataSetId) {
    // Year after year through the index on (dataset, year): each step reads one index entry,
    // where a DISTINCT reads every row of the dataset (a million at national size). The
    // bound is ">= year + 1" because the engine walks the index from an inclusive bound.
    return OpenQuery(
        "WITH RECURSIVE Y (YYear) AS ("
        "SELECT (SELECT FIRST 1 E.YYear FROM PopulationEntries E WHERE E.PopulationDataSetID = :PopulationDataSetID "
        "ORDER BY E.PopulationDataSetID, E.YYear) FROM RDB$DATABASE "
        "UNION ALL "
        "SELECT (SELECT FIRST 1 E.YYear FROM PopulationEntries E WHERE E.PopulationDataSetID = :PopulationDataSetID "
        "AND E.YYear >= Y.YYear + 1 ORDER BY E.PopulationDataSetID, E.YYear) FROM Y WHERE Y.YYear IS NOT NULL) "
        "SELECT YYear FROM Y WHERE YYear IS NOT NULL",
        IDParam(dataSetId));
}

TFbQuery TdPopulation::GetPopulationEntries(int32_t dataSetId) {
    return OpenQuery("SELECT * FROM PopulationEntries WHERE PopulationDataSetID = :PopulationDataSetID",
                     IDParam(dataSetId));
}

TFbQuery TdPopulation::GetPopulationEntriesForYear(int32_t dataSetId, int32_t year) {
    return OpenQuery(
        "SELECT * FROM PopulationEntries WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(dataSetId, year));
}

TFbQuery TdPopulation::GetGrowthWeights(int32_t dataSetId) {
    return OpenQuery("SELECT * FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID",
                     IDParam(dataSetId));
}

TFbQuery TdPopulation::GetGrowthWeightsForYear(int32_t dataSetId, int32_t year) {
    return OpenQuery(
        "SELECT * FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(dataSetId, year));
}

// Runs on the Live() connection.
TFbCursor TdPopulation::ReadPopulationEntriesForYear(int32_t dataSetId, int32_t year) {
    return Live().OpenCursor(PopulationEntriesSelect, IDYearParams(dataSetId, year));
}

TFbCursor TdPopulation::ReadPopulationEntriesForYearOn(TFbConnection& attachment, int32_t dataSetId, int32_t year,
                                                       int32_t firstColumn, int32_t lastColumn) {
    // Both bounds are inclusive: firstColumn 10 and lastColumn 19 read columns 10 to 19.
    TParamArray params = IDYearParams(dataSetId, year);
    params.push_back({"FirstColumn", int64_t(firstColumn)});
    params.push_back({"LastColumn", int64_t(lastColumn)});
    return attachment.OpenCursor(
        std::string(PopulationEntriesSelect) + " AND CColumn >= :FirstColumn AND CColumn <= :LastColumn", params);
}

bool TdPopulation::EntriesIndexedByColumn() {
    // Counts active indexes of PopulationEntries whose segments 0, 1 and 2 are dataset, year and
    // column; a NULL inactive flag counts as active, and further segments after the third do not
    // matter. The catalog holds the names in upper case.
    auto q = Live().Query(
        "SELECT COUNT(*) AS Found FROM RDB$INDICES I WHERE I.RDB$RELATION_NAME = 'POPULATIONENTRIES' "
        "AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 "
        "AND EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
        "AND S.RDB$FIELD_POSITION = 0 AND S.RDB$FIELD_NAME = 'POPULATIONDATASETID') "
        "AND EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
        "AND S.RDB$FIELD_POSITION = 1 AND S.RDB$FIELD_NAME = 'YYEAR') "
        "AND EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
        "AND S.RDB$FIELD_POSITION = 2 AND S.RDB$FIELD_NAME = 'CCOLUMN')");
    return !q.Eof() && q.FieldByName("Found").AsInteger() > 0;
}

TFbCursor TdPopulation::ReadGrowthWeightsForYear(int32_t dataSetId, int32_t year) {
    return Live().OpenCursor(
        "SELECT SourceColumn, SourceRow, TargetColumn, TargetRow, RaceID, EthnicityID, VValue "
        "FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(dataSetId, year));
}

int32_t TdPopulation::GetGrowthWeightCount(int32_t dataSetId, int32_t year) {
    auto q = OpenQuery(
        "SELECT COUNT(*) AS RecordCount FROM PopulationGrowthWeights "
        "WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(dataSetId, year));
    // -1 only when the count query returned no row.
    return q.Eof() ? -1 : q.FieldByName("RecordCount").AsInteger();
}

bool TdPopulation::PopulationYearExists(int32_t dataSetId, int32_t year) {
    // True when at least one entry of the year exists.
    return !OpenQuery(
                "SELECT DISTINCT YYear FROM PopulationEntries "
                "WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
                IDYearParams(dataSetId, year))
                .Eof();
}

bool TdPopulation::DeletePopulationEntries(int32_t dataSetId) {
    // A dataset that had no entries gives False though nothing failed; the same holds for growth
    // weights below.
    return ExecSQL("DELETE FROM PopulationEntries WHERE PopulationDataSetID = :PopulationDataSetID",
                   IDParam(dataSetId)) > 0;
}

bool TdPopulation::DeleteGrowthWeights(int32_t dataSetId) {
    return ExecSQL("DELETE FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID",
                   IDParam(dataSetId)) > 0;
}

}  // namespace kestro
