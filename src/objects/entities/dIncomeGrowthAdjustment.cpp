/*
 * Reads and writes a setup's income growth adjustment datasets and the factors stored under them.
 * The dataset record's layout maps ID, SetupID and Name onto IncomeGrowthAdjDataSets for the
 * inherited table methods. The factor methods run their own SQL against IncomeGrowthAdjFactors, by
 * dataset ID or joined to the datasets by setup. The setup-wide readers clear the caller's array,
 * fill it row by row and return whether any row came back. IncomeGrowthFactorText builds the row
 * description used when reading a factor fails.
 */
#include "objects/entities/dIncomeGrowthAdjustment.h"

#include "platform/EmptyValue.h"

namespace kestro {

// Quotes the endpoint group text and the dataset name but not the year, and escapes neither, so a
// quote inside a name is passed into the message unchanged.
std::string IncomeGrowthFactorText(const std::string& endpointGroups, int32_t year, const std::string& dataSetName) {
    return "the factor of \"" + endpointGroups + "\" in " + std::to_string(year) +
           " of the income growth adjustment dataset \"" + dataSetName + "\"";
}

const TRecordLayout<TIncomeGrowthAdjustmentDataSetRecord>& TIncomeGrowthAdjustmentDataSetRecord::Layout() {
    using R = TIncomeGrowthAdjustmentDataSetRecord;
    // A function-local static, so it is built once on the first call and shared by reference
    // afterwards. The Key, Owner and Name roles mark the ID, owning setup and name columns for the
    // inherited by-ID, by-setup and by-name methods.
    static const TRecordLayout<R> layout{"IncomeGrowthAdjDataSets",
                                         {{"IncomeGrowthAdjDataSetID", &R::ID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"IncomeGrowthAdjDataSetName", &R::Name, TFieldRole::Name}}};
    return layout;
}

TFbQuery TdIncomeGrowthAdjustmentDataSet::GetIncomeGrowthAdjustmentFactors(int32_t dataSetId) {
    // The caller gets the open query and walks it. Rows come by year, then by endpoint group text,
    // so each year's factors stay together.
    return OpenQuery(
        "SELECT IncomeGrowthAdjDatasetID, YYear, Mean, Distribution, P1, P2, EndpointGroups "
        "FROM IncomeGrowthAdjFactors WHERE IncomeGrowthAdjDatasetID = :IncomeGrowthAdjustmentDatasetID "
        "ORDER BY YYear, EndpointGroups",
        {{"IncomeGrowthAdjustmentDatasetID", int64_t(dataSetId)}});
}

bool TdIncomeGrowthAdjustmentDataSet::DeleteIncomeGrowthAdjustmentFactors(int32_t dataSetId) {
    // Returns true only when at least one factor row was removed, so a dataset that has no factors
    // returns false even though nothing failed.
    return ExecSQL(
               "DELETE FROM IncomeGrowthAdjFactors WHERE IncomeGrowthAdjDataSetID = :IncomeGrowthAdjustmentDataSetID",
               {{"IncomeGrowthAdjustmentDataSetID", int64_t(dataSetId)}}) > 0;
}

bool TdIncomeGrowthAdjustmentDataSet::GetIncomeGrowthAdjustmentYears(int32_t setupId,
                                                                     TIncomeGrowthAdjustmentYearsRecordArray& years) {
    // DISTINCT folds the several endpoint groups of one year into a single (dataset, year) pair.
    // The inner join means a dataset with no factors gives no pair.
    auto q = OpenQuery(
        "SELECT DISTINCT b.IncomeGrowthAdjDatasetID, b.YYear "
        "FROM IncomeGrowthAdjDatasets a, IncomeGrowthAdjFactors b "
        "WHERE a.SetupID = :SetupID AND a.IncomeGrowthAdjDatasetID = b.IncomeGrowthAdjDatasetID "
        "ORDER BY b.IncomeGrowthAdjDatasetID, b.YYear",
        {{"SetupID", int64_t(setupId)}});
    // Cleared first, so a filled array passed in keeps nothing stale. A false result therefore
    // means the setup has no factor rows at all.
    years.clear();
    for (; !q.Eof(); q.Next())
        years.push_back({q.FieldByName("IncomeGrowthAdjDatasetID").AsInteger(), q.FieldByName("YYear").AsInteger()});
    return !years.empty();
}

bool TdIncomeGrowthAdjustmentDataSet::GetSetupIncomeGrowthAdjustmentFactors(
    int32_t setupId, TIncomeGrowthAdjustmentFactorsRecordArray& factors) {
    // The dataset name is joined in only so that the description of a bad row can name its
    // dataset.
    auto q = OpenQuery(
        "SELECT a.IncomeGrowthAdjDatasetID, a.IncomeGrowthAdjDatasetName, b.YYear, b.Mean, b.Distribution, b.P1, "
        "b.P2, b.EndpointGroups FROM IncomeGrowthAdjDatasets a, IncomeGrowthAdjFactors b "
        "WHERE a.SetupID = :SetupID AND a.IncomeGrowthAdjDatasetID = b.IncomeGrowthAdjDatasetID "
        "ORDER BY b.IncomeGrowthAdjDatasetID, b.YYear, b.EndpointGroups",
        {{"SetupID", int64_t(setupId)}});
    factors.clear();
    for (; !q.Eof(); q.Next()) {
        // emplace_back returns a reference to a new default record, which is filled in place.
        // Mean, P1 and P2 keep their 0 defaults until the first lambda sets them.
        TIncomeGrowthAdjustmentFactorsRecord& f = factors.emplace_back();
        f.DataSetID = q.FieldByName("IncomeGrowthAdjDatasetID").AsInteger();
        f.Year = q.FieldByName("YYear").AsInteger();
        f.Distribution = q.FieldByName("Distribution").AsString();
        f.EndpointGroups = q.FieldByName("EndpointGroups").AsString();
        ReadingRow(
            [&] {
                f.Mean = q.FieldByName("Mean").AsFloat();
                // The run adjusts by the mean alone: the parameters of a distribution
                // are kept, and none left empty is read.
                f.P1 = q.FieldByName("P1").AsFloatOr(0);
                f.P2 = q.FieldByName("P2").AsFloatOr(0);
            },
            [&] {
                // Describes the row from the fields already read above, plus the dataset name.
                // ReadingRow uses it when the first lambda fails.
                return IncomeGrowthFactorText(f.EndpointGroups, f.Year,
                                              q.FieldByName("IncomeGrowthAdjDatasetName").AsString());
            });
    }
    return !factors.empty();
}

}  // namespace kestro
