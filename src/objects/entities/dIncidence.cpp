#include "objects/entities/dIncidence.h"

namespace kestro {

const TRecordLayout<TIncidenceDataSetRecord>& TIncidenceDataSetRecord::Layout() {
    using R = TIncidenceDataSetRecord;
    static const TRecordLayout<R> layout{"IncidenceDataSets",
                                         {{"IncidenceDataSetID", &R::IncidenceDataSetID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"IncidenceDataSetName", &R::IncidenceDataSetName, TFieldRole::Name}},
                                         "ORDER BY IncidenceDataSetName"};
    return layout;
}

const TRecordLayout<TIncidenceRateRecord>& TIncidenceRateRecord::Layout() {
    using R = TIncidenceRateRecord;
    static const TRecordLayout<R> layout{"IncidenceRates",
                                         {{"IncidenceRateID", &R::IncidenceRateID, TFieldRole::Key},
                                          {"IncidenceDataSetID", &R::IncidenceDataSetID, TFieldRole::Owner},
                                          {"GridDefinition", &R::GridDefinition},
                                          {"EndpointGroup", &R::EndpointGroup},
                                          {"Endpoint", &R::Endpoint},
                                          {"Race", &R::Race},
                                          {"Ethnicity", &R::Ethnicity},
                                          {"Gender", &R::Gender},
                                          {"StartAge", &R::StartAge},
                                          {"EndAge", &R::EndAge},
                                          {"Prevalence", &R::Prevalence}}};
    return layout;
}

bool TdIncidenceRate::ReadRates(const std::string& where, const TParamArray& params, TIncidenceRateRecordArray& Recs) {
    // A rate without grid definition or endpoint group is not read at all.
    auto q = OpenQuery(
        "SELECT ir.IncidenceRateID, ir.IncidenceDataSetID, ir.StartAge, ir.EndAge, ir.Prevalence, "
        "gd.GridDefinitionName AS GridDefinition, eg.EndpointGroupName AS EndpointGroup, "
        "e.EndpointName AS Endpoint, r.RaceName AS Race, et.EthnicityName AS Ethnicity, "
        "g.GenderName AS Gender FROM IncidenceRates ir "
        "INNER JOIN GridDefinitions gd ON ir.GridDefinitionID = gd.GridDefinitionID "
        "INNER JOIN EndpointGroups eg ON ir.EndpointGroupID = eg.EndpointGroupID "
        "LEFT OUTER JOIN Endpoints e ON ir.EndpointID = e.EndpointID "
        "LEFT OUTER JOIN Races r ON ir.RaceID = r.RaceID "
        "LEFT OUTER JOIN Ethnicity et ON ir.EthnicityID = et.EthnicityID "
        "LEFT OUTER JOIN Genders g ON ir.GenderID = g.GenderID " +
            where,
        params);
    Recs.clear();
    for (; !q.Eof(); q.Next()) ReadRow(q, Recs.emplace_back());
    return !Recs.empty();
}

bool TdIncidenceRate::GetIncidenceRateByID(int32_t ID, TIncidenceRateRecord& Rec) {
    TIncidenceRateRecordArray recs;
    if (!ReadRates("WHERE ir.IncidenceRateID = :IncidenceRateID", {{"IncidenceRateID", int64_t(ID)}}, recs))
        return false;
    Rec = recs.front();
    return true;
}

bool TdIncidenceRate::GetIncidenceRates(int32_t IncidenceDataSetID, TIncidenceRateRecordArray& Recs) {
    return ReadRates("WHERE ir.IncidenceDatasetID = :IncidenceDataSetID ",
                     {{"IncidenceDataSetID", int64_t(IncidenceDataSetID)}}, Recs);
}

bool TdIncidenceRate::InsertIncidenceRate(TIncidenceRateRecord& Rec) {
    TIncidenceRateRecord rec = Rec;
    rec.IncidenceRateID = -1;
    int32_t id = -1;
    if (!ExecProc("usp_AddIncidenceRate", RecordParams(rec, true), id)) return false;
    Rec.IncidenceRateID = id;
    return true;
}

bool TdIncidenceRate::UpdateIncidenceRate(const TIncidenceRateRecord& Rec) {
    int32_t id = Rec.IncidenceRateID;
    return ExecProc("usp_UpdateIncidenceRate", RecordParams(Rec, true), id);
}

bool TdIncidenceRate::DeleteIncidenceRate(int32_t ID) {
    return ExecSQL("DELETE FROM IncidenceRates WHERE IncidenceRateID = :IncidenceRateID",
                   {{"IncidenceRateID", int64_t(ID)}}) == 1;
}

TFbQuery TdIncidenceRate::GetIncidenceEntries(int32_t IncidenceRateID) {
    return OpenQuery("SELECT CColumn, \"ROW\", VValue FROM IncidenceEntries WHERE IncidenceRateID = :IncidenceRateID",
                     {{"IncidenceRateID", int64_t(IncidenceRateID)}});
}

TFbCursor TdIncidenceRate::ReadIncidenceEntries(int32_t IncidenceRateID) {
    return OpenCursor("SELECT CColumn, \"ROW\", VValue FROM IncidenceEntries WHERE IncidenceRateID = :IncidenceRateID",
                      {{"IncidenceRateID", int64_t(IncidenceRateID)}});
}

bool TdIncidenceRate::DeleteIncidenceEntries(int32_t IncidenceRateID) {
    return ExecSQL("DELETE FROM IncidenceEntries WHERE IncidenceRateID = :IncidenceRateID",
                   {{"IncidenceRateID", int64_t(IncidenceRateID)}}) > 0;
}

}  // namespace kestro
