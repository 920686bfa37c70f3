#pragma once
// Income growth adjustment datasets in the setup library: per year and
// endpoint group text, a factor (its Mean, with an optional distribution) by
// which valuations are adjusted for the growth of income. Tables
// IncomeGrowthAdjDataSets and IncomeGrowthAdjFactors.
#include "objects/db/BusinessObjectRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

struct TIncomeGrowthAdjustmentDataSetRecord {
    int32_t ID = -1;  // IncomeGrowthAdjDataSetID
    int32_t SetupID = -1;
    std::string Name;  // IncomeGrowthAdjDataSetName
    static const TRecordLayout<TIncomeGrowthAdjustmentDataSetRecord>& Layout();
};
using TIncomeGrowthAdjustmentDataSetRecordArray = std::vector<TIncomeGrowthAdjustmentDataSetRecord>;

// One factor row. The APV configuration copies these and writes Mean, P1,
// P2, Distribution and EndpointGroups into its file: keep the fields as they are.
struct TIncomeGrowthAdjustmentFactorsRecord {
    int32_t DataSetID = -1;
    int32_t Year = 0;
    float Mean = 0;
    std::string Distribution;
    float P1 = 0;
    float P2 = 0;
    std::string EndpointGroups;  // the endpoint group text of the factor
};
using TIncomeGrowthAdjustmentFactorsRecordArray = std::vector<TIncomeGrowthAdjustmentFactorsRecord>;

struct TIncomeGrowthAdjustmentYearsRecord {
    int32_t DataSetID = -1;
    int32_t Year = 0;
};
using TIncomeGrowthAdjustmentYearsRecordArray = std::vector<TIncomeGrowthAdjustmentYearsRecord>;

// A factor for a message about its row: "the factor of "Mortality" in 2020 of
// the income growth adjustment dataset "NC Income Growth"".
std::string IncomeGrowthFactorText(const std::string& endpointGroups, int32_t year, const std::string& dataSetName);

// Every field compared exactly.
inline bool SameIncomeGrowthAdjustmentDataSetRecord(const TIncomeGrowthAdjustmentDataSetRecord& a,
                                                    const TIncomeGrowthAdjustmentDataSetRecord& b) {
    return SameRecord(a, b);
}

class TdIncomeGrowthAdjustmentDataSet : public TTableDbObject<TIncomeGrowthAdjustmentDataSetRecord> {
public:
    using TTableDbObject::TTableDbObject;
    using Record = TIncomeGrowthAdjustmentDataSetRecord;

    bool GetIncomeGrowthAdjustmentDataSetByID(int32_t id, Record& rec) { return GetByID(id, rec); }
    bool GetIncomeGrowthAdjustmentDataSetByName(int32_t setupId, const std::string& name, Record& rec) {
        return GetByName(setupId, name, rec);
    }
    bool GetIncomeGrowthAdjustmentDataSets(int32_t setupId, TIncomeGrowthAdjustmentDataSetRecordArray& recs) {
        return GetAll(setupId, recs);
    }
    bool InsertIncomeGrowthAdjustmentDataSet(Record& rec) { return Insert(rec); }
    bool UpdateIncomeGrowthAdjustmentDataSet(const Record& rec) { return Update(rec); }
    bool DeleteIncomeGrowthAdjustmentDataSet(int32_t id) { return Delete(id); }

    // Columns IncomeGrowthAdjDatasetID, YYear, Mean, Distribution, P1, P2,
    // EndpointGroups, by year and endpoint group text.
    TFbQuery GetIncomeGrowthAdjustmentFactors(int32_t dataSetId);
    bool DeleteIncomeGrowthAdjustmentFactors(int32_t dataSetId);
    // The distinct (dataset, year) pairs of the setup's factors, in that order.
    bool GetIncomeGrowthAdjustmentYears(int32_t setupId, TIncomeGrowthAdjustmentYearsRecordArray& years);
    // Every factor of the setup by dataset, year and endpoint group text. A
    // factor whose Mean the library leaves empty is refused (EEmptyValue
    // naming it); P1 and P2 left empty read 0 (the run adjusts by the mean
    // alone, and keeps the distribution's parameters).
    bool GetSetupIncomeGrowthAdjustmentFactors(int32_t setupId, TIncomeGrowthAdjustmentFactorsRecordArray& factors);
};

}  // namespace kestro
