/*
 * Maps health impact function datasets and functions onto the library's tables. Each Layout names
 * the table and binds each column to a record field together with its role, what an empty column
 * means, or a text conversion. SelectSQL reads functions with the names of the things they refer
 * to joined in place of those IDs. RowText names one function in messages. The Same... functions
 * compare two records through SameRecord; for functions, race, ethnicity and gender are left out
 * of the comparison.
 */
#include "objects/entities/dCRFunction.h"

namespace kestro {

const TRecordLayout<TCRFunctionDataSetRecord>& TCRFunctionDataSetRecord::Layout() {
    using R = TCRFunctionDataSetRecord;
    // The layout is a function-local static: it is built once on the first call and returned by
    // reference afterwards.
    static const TRecordLayout<R> layout{"CRFunctionDataSets",
                                         {{"CRFunctionDataSetID", &R::CRFunctionDataSetID, TFieldRole::Key},
                                          {"CRFunctionDataSetName", &R::CRFunctionDataSetName, TFieldRole::Name},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"ReadOnly", &R::ReadOnly}},
                                         "",
                                         true};
    return layout;
}

const TRecordLayout<TCRFunctionRecord>& TCRFunctionRecord::Layout() {
    using R = TCRFunctionRecord;
    // An empty YYear, StartAge or Percentile reads as 0, an empty EndAge as UnnamedEndAge, and the
    // coefficient columns use NotTakenYet. DistBeta is converted through DistributionText, with
    // text it does not know kept in UnknownDistBeta.
    static const TRecordLayout<R> layout{
        "CRFunctions",
        {{"CRFunctionID", &R::CRFunctionID, TFieldRole::Key},
         {"CRFunctionDataSetID", &R::CRFunctionDataSetID, TFieldRole::Owner},
         {"EndpointGroup", &R::EndpointGroup},
         {"Endpoint", &R::Endpoint},
         {"Pollutant", &R::Pollutant},
         {"Metric", &R::Metric},
         {"SeasonalMetric", &R::SeasonalMetric},
         {"MetricStatistic", &R::MetricStatistic},
         {"Author", &R::Author},
         {.Column = "YYear", .Field = &R::YYear, .Empty = TEmptyMeaning<R>{0}},
         {"Location", &R::Location},
         {"OtherPollutants", &R::OtherPollutants},
         {"Qualifier", &R::Qualifier},
         {"Reference", &R::Reference},
         {"Race", &R::Race},
         {"Ethnicity", &R::Ethnicity},
         {"Gender", &R::Gender},
         {.Column = "StartAge", .Field = &R::StartAge, .Empty = TEmptyMeaning<R>{0}},
         {.Column = "EndAge", .Field = &R::EndAge, .Empty = TEmptyMeaning<R>{UnnamedEndAge}},
         {"FunctionalForm", &R::FunctionalForm},
         {"BaselineFunctionalForm", &R::BaselineFunctionalForm},
         {"IncidenceDataSet", &R::IncidenceDataSet},
         {"PrevalenceDataSet", &R::PrevalenceDataSet},
         {"VariableDataSet", &R::VariableDataSet},
         {.Column = "Beta", .Field = &R::Beta, .Empty = NotTakenYet<R>()},
         {.Column = "DistBeta", .Field = &R::DistBeta, .Text = &DistributionText, .UnknownText = &R::UnknownDistBeta},
         {.Column = "P1Beta", .Field = &R::P1Beta, .Empty = NotTakenYet<R>()},
         {.Column = "P2Beta", .Field = &R::P2Beta, .Empty = NotTakenYet<R>()},
         {.Column = "A", .Field = &R::A, .Empty = NotTakenYet<R>()},
         {"NameA", &R::NameA},
         {.Column = "B", .Field = &R::B, .Empty = NotTakenYet<R>()},
         {"NameB", &R::NameB},
         {.Column = "C", .Field = &R::C, .Empty = NotTakenYet<R>()},
         {"NameC", &R::NameC},
         {.Column = "Percentile", .Field = &R::Percentile, .Empty = TEmptyMeaning<R>{0}}},
        "",
        true};
    return layout;
}

const std::string& TCRFunctionRecord::SelectSQL() {
    // The inner joins on endpoint group, endpoint, pollutant, metric and functional form leave out
    // any function whose ID matches no row there. The left joins return a null name for an unset
    // baseline form, seasonal metric, incidence, prevalence or variable dataset. IncidenceDataSets
    // is joined twice under two aliases for incidence and prevalence. The quoted aliases make the
    // column names match the layout's columns.
    static const std::string sql =
        "SELECT crf.CRFunctionID, crf.CRFunctionDataSetID, crf.MetricStatistic, crf.Author, crf.YYear, "
        "crf.Location, crf.OtherPollutants, crf.Qualifier, crf.Reference, crf.Race, crf.Ethnicity, crf.Gender, "
        "crf.StartAge, crf.EndAge, crf.Beta, crf.DistBeta, crf.P1Beta, crf.P2Beta, crf.A, crf.NameA, crf.B, "
        "crf.NameB, crf.C, crf.NameC, "
        "eg.EndpointGroupName AS \"EndpointGroup\", e.EndpointName AS \"Endpoint\", p.PollutantName AS \"Pollutant\", "
        "m.MetricName AS \"Metric\", ff.FunctionalFormText AS \"FunctionalForm\", "
        "bff.FunctionalFormText AS \"BaselineFunctionalForm\", sm.SeasonalMetricName AS \"SeasonalMetric\", "
        "id.IncidenceDataSetName AS \"IncidenceDataSet\", pd.IncidenceDataSetName AS \"PrevalenceDataSet\", "
        "vd.SetupVariableDataSetName AS \"VariableDataSet\", crf.Percentile "
        "FROM CRFunctions crf "
        "JOIN EndpointGroups eg ON (crf.EndpointGroupID = eg.EndpointGroupID) "
        "JOIN Endpoints e ON (crf.EndpointID = e.EndpointID) "
        "JOIN Pollutants p ON (crf.PollutantID = p.PollutantID) "
        "JOIN Metrics m ON (crf.MetricID = m.MetricID) "
        "JOIN FunctionalForms ff ON (crf.FunctionalFormID = ff.FunctionalFormID) "
        "LEFT OUTER JOIN BaselineFunctionalForms bff ON (crf.BaselineFunctionalFormID = bff.FunctionalFormID) "
        "LEFT OUTER JOIN SeasonalMetrics sm ON (crf.SeasonalMetricID = sm.SeasonalMetricID) "
        "LEFT OUTER JOIN IncidenceDataSets id ON (crf.IncidenceDataSetID = id.IncidenceDataSetID) "
        "LEFT OUTER JOIN IncidenceDataSets pd ON (crf.PrevalenceDataSetID = pd.IncidenceDataSetID) "
        "LEFT OUTER JOIN SetupVariableDataSets vd ON (crf.VariableDataSetID = vd.SetupVariableDataSetID)";
    return sql;
}

std::string TCRFunctionRecord::RowText(const TCRFunctionRecord& rec) {
    // The message names the endpoint, or the endpoint group when the endpoint is empty.
    return FunctionRowText("health impact function", rec.Endpoint.empty() ? rec.EndpointGroup : rec.Endpoint,
                           rec.Author, "CRFunctionID", rec.CRFunctionID);
}

bool ComparedCRFunctionField(const TRecordField<TCRFunctionRecord>& f) {
    // Only these three columns are skipped; every other column of the layout takes part in the
    // comparison.
    return f.Column != "Race" && f.Column != "Ethnicity" && f.Column != "Gender";
}

bool SameCRFunctionDataSetRecord(const TCRFunctionDataSetRecord& a, const TCRFunctionDataSetRecord& b) {
    // Dataset records are compared on every field of their layout.
    return SameRecord(a, b);
}

bool SameCRFunctionRecord(const TCRFunctionRecord& a, const TCRFunctionRecord& b) {
    return SameRecord(a, b, ComparedCRFunctionField);
}

}  // namespace kestro
