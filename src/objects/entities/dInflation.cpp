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

TFbQuery TdInflation::GetInflationEntries(int32_t DataSetID) {
    return OpenQuery("SELECT * FROM InflationEntries WHERE InflationDataSetID = :InflationDataSetID",
                     {{"InflationDataSetID", int64_t(DataSetID)}});
}

TFbQuery TdInflation::GetInflationEntriesForYear(int32_t DataSetID, int32_t Year) {
    return OpenQuery("SELECT * FROM InflationEntries WHERE InflationDataSetID = :InflationDataSetID AND YYear = :Year",
                     {{"InflationDataSetID", int64_t(DataSetID)}, {"Year", int64_t(Year)}});
}

bool TdInflation::DeleteInflationEntries(int32_t DataSetID) {
    return ExecSQL("DELETE FROM InflationEntries WHERE InflationDataSetID = :InflationDataSetID",
                   {{"InflationDataSetID", int64_t(DataSetID)}}) > 0;
}

}  // namespace kestro
