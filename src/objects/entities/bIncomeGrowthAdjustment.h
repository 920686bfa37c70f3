#pragma once
// Income growth adjustment datasets of a setup, and the display data through
// which the APV run finds a factor (FindFactor).
//
// Factors handed in (SetFactors, or a stream load) need the fields "Year",
// "Mean" and "EndpointGroup" (or "Endpoint Group"); "Distribution", "P1" and
// "P2" are imported when present. Rows without the required fields are not
// imported and stay held.
//
// Stream form: the tag string "X200X"; name; Int32 N; N times YYear (Int32),
// Mean (Single), Distribution (string), P1, P2 (Singles), EndpointGroups
// (string).
#include "objects/db/DataSetObjects.h"
#include "objects/entities/dIncomeGrowthAdjustment.h"

namespace kestro {

class TbIncomeGrowthAdjustmentDataSet
    : public TBulkRowsObject<TIncomeGrowthAdjustmentDataSetRecord, TdIncomeGrowthAdjustmentDataSet> {
public:
    using TBulkRowsObject::TBulkRowsObject;

    TDataSet* GetFactors() { return GetRows(); }
    void SetFactors(std::unique_ptr<TDataSet> factors) { SetRows(std::move(factors)); }

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    TFbQuery OpenStoredRows() override { return Data.GetIncomeGrowthAdjustmentFactors(GetID()); }
    void ImportHeld() override;
};

using TbIncomeGrowthAdjustmentDataSetCollection = TRecordCollection<TbIncomeGrowthAdjustmentDataSet>;

// Every income growth adjustment dataset, year and factor of a setup (the
// owner), read when it is created and at each Load.
class TpIncomeGrowthAdjustmentDisplayData : public TConnectedObject {
public:
    TpIncomeGrowthAdjustmentDisplayData(TFbConnection* connection, TBusinessObject* owner);
    TpIncomeGrowthAdjustmentDisplayData(OwnConnection own, TBusinessObject* owner);

    TBusinessObject* Owner;  // not owned
    TIncomeGrowthAdjustmentDataSetRecordArray DataSetRecords;
    TIncomeGrowthAdjustmentYearsRecordArray YearRecords;
    TIncomeGrowthAdjustmentFactorsRecordArray FactorRecords;

    // Reads the three arrays afresh for the owner setup.
    void Load();

    // The key of the first dataset of that name (without regard to case);
    // -1 when none.
    int32_t FindDataSetID(const std::string& dataSetName) const;
    // The index in FactorRecords of the first factor of that dataset (name
    // without regard to case), year and endpoint group text (exactly); -1
    // when there is none.
    int32_t FindFactor(const std::string& dataSetName, int32_t year, const std::string& endpointGroups) const;

private:
    TdIncomeGrowthAdjustmentDataSet FData;
};

}  // namespace kestro
