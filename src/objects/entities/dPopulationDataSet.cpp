#include "objects/entities/dPopulationDataSet.h"

#include "objects/db/dUtils.h"

namespace kestro {

namespace {

TParamArray IDParam(int32_t DataSetID) { return {{"PopulationDataSetID", int64_t(DataSetID)}}; }

TParamArray IDYearParams(int32_t DataSetID, int32_t Year) {
    return {{"PopulationDataSetID", int64_t(DataSetID)}, {"Year", int64_t(Year)}};
}

}  // namespace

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

bool TdPopulation::ReadDataSets(const std::string& where, const TParamArray& params,
                                TPopulationDataSetRecordArray& Recs) {
    auto q = OpenQuery(
        "SELECT pd.PopulationDataSetID, pd.SetupID, pd.PopulationDataSetName, "
        "pc.PopulationConfigurationName AS PopulationConfiguration, "
        "g.GridDefinitionName AS GridDefinition FROM PopulationDataSets pd "
        "INNER JOIN PopulationConfigurations pc ON pd.PopulationConfigurationID = pc.PopulationConfigurationID "
        "INNER JOIN GridDefinitions g ON pd.GridDefinitionID = g.GridDefinitionID " +
            where,
        params);
    Recs.clear();
    for (; !q.Eof(); q.Next()) ReadRow(q, Recs.emplace_back());
    return !Recs.empty();
}

bool TdPopulation::GetPopulationDataSetByID(int32_t ID, Record& Rec) {
    TPopulationDataSetRecordArray recs;
    if (!ReadDataSets("WHERE pd.PopulationDataSetID = :PopulationDataSetID", IDParam(ID), recs)) return false;
    Rec = recs.front();
    return true;
}

bool TdPopulation::GetByName(int32_t SetupID, const std::string& Name, Record& Rec) {
    TPopulationDataSetRecordArray recs;
    if (!ReadDataSets(
            "WHERE pd.SetupID = :SetupID AND pd.PopulationDataSetName = :Name ORDER BY pd.PopulationDataSetID",
            {{"SetupID", int64_t(SetupID)}, {"Name", Name}}, recs))
        return false;
    Rec = recs.front();
    return true;
}

bool TdPopulation::GetPopulationDataSetByName(const std::string& GridDefinition, const std::string& Name, Record& Rec,
                                              int32_t SetupID) {
    auto q = OpenProc("usp_GetPopulationDataSetByName",
                      {{"GridDefinition", GridDefinition}, {"PopulationDataSetName", TranslateLegacyGridName(Name)}});
    while (!q.Eof() && SetupID != -1 && q.FieldByName("SetupID").AsInteger() != SetupID) q.Next();
    if (q.Eof()) return false;
    Rec.PopulationDataSetID = q.FieldByName("PopulationDataSetID").AsInteger();
    Rec.SetupID = q.FieldByName("SetupID").AsInteger();
    Rec.PopulationDataSetName = q.FieldByName("PopulationDataSetName").AsString();
    Rec.PopulationConfiguration = q.FieldByName("PopulationConfiguration").AsString();
    Rec.GridDefinition = q.FieldByName("GridDefinitionName").AsString();
    return true;
}

bool TdPopulation::GetPopulationDataSets(int32_t SetupID, TPopulationDataSetRecordArray& Recs) {
    return ReadDataSets("WHERE pd.SetupID = :SetupID", {{"SetupID", int64_t(SetupID)}}, Recs);
}

bool TdPopulation::InsertPopulationDataSet(Record& Rec) {
    Record rec = Rec;
    rec.PopulationDataSetID = -1;
    int32_t id = -1;
    if (!ExecProc("usp_AddPopulationDataSet", RecordParams(rec, true), id)) return false;
    Rec.PopulationDataSetID = id;
    return true;
}

bool TdPopulation::UpdatePopulationDataSet(const Record& Rec) {
    int32_t id = Rec.PopulationDataSetID;
    return ExecProc("usp_UpdatePopulationDataSet", RecordParams(Rec, true), id);
}

bool TdPopulation::DeletePopulationDataSet(int32_t ID) {
    return ExecSQL("DELETE FROM PopulationDataSets WHERE PopulationDataSetID = :PopulationDataSetID", IDParam(ID)) == 1;
}

TFbQuery TdPopulation::GetPopulationYears(int32_t DataSetID) {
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
        IDParam(DataSetID));
}

TFbQuery TdPopulation::GetPopulationEntries(int32_t DataSetID) {
    return OpenQuery("SELECT * FROM PopulationEntries WHERE PopulationDataSetID = :PopulationDataSetID",
                     IDParam(DataSetID));
}

TFbQuery TdPopulation::GetPopulationEntriesForYear(int32_t DataSetID, int32_t Year) {
    return OpenQuery(
        "SELECT * FROM PopulationEntries WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(DataSetID, Year));
}

TFbQuery TdPopulation::GetGrowthWeights(int32_t DataSetID) {
    return OpenQuery("SELECT * FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID",
                     IDParam(DataSetID));
}

TFbQuery TdPopulation::GetGrowthWeightsForYear(int32_t DataSetID, int32_t Year) {
    return OpenQuery(
        "SELECT * FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(DataSetID, Year));
}

TFbCursor TdPopulation::ReadPopulationEntriesForYear(int32_t DataSetID, int32_t Year) {
    return Live().OpenCursor(
        "SELECT CColumn, \"ROW\", RaceID, EthnicityID, GenderID, AgeRangeID, VValue FROM PopulationEntries "
        "WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(DataSetID, Year));
}

TFbCursor TdPopulation::ReadGrowthWeightsForYear(int32_t DataSetID, int32_t Year) {
    return Live().OpenCursor(
        "SELECT SourceColumn, SourceRow, TargetColumn, TargetRow, RaceID, EthnicityID, VValue "
        "FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(DataSetID, Year));
}

int32_t TdPopulation::GetGrowthWeightCount(int32_t DataSetID, int32_t Year) {
    auto q = OpenQuery(
        "SELECT COUNT(*) AS RecordCount FROM PopulationGrowthWeights "
        "WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
        IDYearParams(DataSetID, Year));
    return q.Eof() ? -1 : q.FieldByName("RecordCount").AsInteger();
}

bool TdPopulation::PopulationYearExists(int32_t DataSetID, int32_t Year) {
    return !OpenQuery(
                "SELECT DISTINCT YYear FROM PopulationEntries "
                "WHERE PopulationDataSetID = :PopulationDataSetID AND YYear = :Year",
                IDYearParams(DataSetID, Year))
                .Eof();
}

bool TdPopulation::DeletePopulationEntries(int32_t DataSetID) {
    return ExecSQL("DELETE FROM PopulationEntries WHERE PopulationDataSetID = :PopulationDataSetID",
                   IDParam(DataSetID)) > 0;
}

bool TdPopulation::DeleteGrowthWeights(int32_t DataSetID) {
    return ExecSQL("DELETE FROM PopulationGrowthWeights WHERE PopulationDataSetID = :PopulationDataSetID",
                   IDParam(DataSetID)) > 0;
}

}  // namespace kestro
