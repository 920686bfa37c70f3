/*
 * Gives the inflation dataset record its table layout and runs the entry queries of a dataset. The
 * layout lets the inherited methods read and write InflationDataSets by ID, setup and name.
 * Entries are returned as open queries, per dataset or per dataset and year, and are deleted per
 * dataset.
 */
#include "objects/entities/dInflation.h"

namespace kestro {

const TRecordLayout<TInflationDataSetRecord>& TInflationDataSetRecord::Layout() {
    using R = TInflationDataSetRecord;
    static const TRecordLayout<R> layout{"InflationDataSets",
                                         {{"InflationDataSetID", &R::ID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"InflationDataSetName", &R::Name, TFieldRole::Name}}};
    return layout;
}

TFbQuery TdInflation::GetInflationEntries(int32_t dataSetId) {
    // SELECT * with no ORDER BY, so both the columns and the row order are whatever the table
    // gives.
    return OpenQuery("SELECT * FROM InflationEntries WHERE InflationDataSetID = :InflationDataSetID",
                     {{"InflationDataSetID", int64_t(dataSetId)}});
}

TFbQuery TdInflation::GetInflationEntriesForYear(int32_t dataSetId, int32_t year) {
    return OpenQuery("SELECT * FROM InflationEntries WHERE InflationDataSetID = :InflationDataSetID AND YYear = :Year",
                     {{"InflationDataSetID", int64_t(dataSetId)}, {"Year", int64_t(year)}});
}

bool TdInflation::DeleteInflationEntries(int32_t dataSetId) {
    // Returns true only if some entry was deleted; a dataset with no entries returns false.
    return ExecSQL("DELETE FROM InflationEntries WHERE InflationDataSetID = :InflationDataSetID",
                   {{"InflationDataSetID", int64_t(dataSetId)}}) > 0;
}

}  // namespace kestro
