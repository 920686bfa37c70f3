/*
 * Gives the layout of QALY datasets, through which TTableDbObject does the dataset reads and
 * writes, and adds the two statements on their entries. The layout's trailing clause orders a
 * setup's datasets by endpoint group, endpoint and qualifier.
 */
#include "objects/entities/dQALY.h"

namespace kestro {

const TRecordLayout<TQALYDataSetRecord>& TQALYDataSetRecord::Layout() {
    using R = TQALYDataSetRecord;
    static const TRecordLayout<R> layout{"QALYDataSets",
                                         {{"QALYDataSetID", &R::ID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"QALYDataSetName", &R::Name, TFieldRole::Name},
                                          {"EndpointGroup", &R::EndpointGroup},
                                          {"Endpoint", &R::Endpoint},
                                          {"Qualifier", &R::Qualifier},
                                          {"Description", &R::Description}},
                                         "ORDER BY EndpointGroup, Endpoint, Qualifier"};
    return layout;
}

TFbQuery TdQALY::GetQALYEntries(int32_t dataSetId) {
    // Rows come ordered by StartAge, then EndAge.
    return OpenQuery(
        "SELECT QALYDatasetID, StartAge, EndAge, Qaly FROM QALYEntries "
        "WHERE QALYDatasetID = :QALYDatasetID ORDER BY StartAge, EndAge",
        {{"QALYDatasetID", int64_t(dataSetId)}});
}

bool TdQALY::DeleteQALYEntries(int32_t dataSetId) {
    // False also when the dataset had no entries.
    return ExecSQL("DELETE FROM QALYEntries WHERE QALYDataSetID = :QALYDataSetID",
                   {{"QALYDataSetID", int64_t(dataSetId)}}) > 0;
}

}  // namespace kestro
