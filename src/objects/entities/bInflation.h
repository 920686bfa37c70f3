#pragma once
// Inflation datasets of a setup. The valuation engine takes the three indices
// of its currency year (GetIndicesForYear, or the query of GetEntriesForYear).
//
// Entries handed in (SetEntries, or a stream load) need the fields "Year" and
// at least one of "AllGoodsIndex", "MedicalCostIndex" and "WageIndex"; a
// missing index column is imported as 1. Rows without those fields are not
// imported and stay held.
//
// Stream form (no version tag): name; Int32 N; N times YYear (Int32),
// AllGoodsIndex, MedicalCostIndex, WageIndex (Singles).
#include <string>
#include <vector>

#include "objects/db/DataSetObjects.h"
#include "objects/entities/dInflation.h"

namespace kestro {

// An entry of an inflation dataset for a message about its row: "the year
// 2020 of the inflation dataset "NC Inflation"".
std::string InflationEntryText(int32_t year, const std::string& dataSetName);

struct TInflationIndices {
    float AllGoodsIndex = 1;
    float MedicalCostIndex = 1;
    float WageIndex = 1;
};

class TbInflationDataSet : public TBulkRowsObject<TInflationDataSetRecord, TdInflation> {
public:
    using TBulkRowsObject::TBulkRowsObject;

    TDataSet* GetEntries() { return GetRows(); }
    void SetEntries(std::unique_ptr<TDataSet> entries) { SetRows(std::move(entries)); }

    // The open query of the year's entry (no row for a year the dataset
    // lacks); a closed query for a dataset that is not stored.
    TFbQuery GetEntriesForYear(int32_t year);
    // The year's three indices; False, with Indices untouched, when the
    // dataset is not stored or has no entry (or only null indices) that year.
    // An entry that leaves one index empty, not all, raises EEmptyValue naming it.
    bool GetIndicesForYear(int32_t year, TInflationIndices& indices);
    // The years of its stored entries that hold an index, ascending; none for
    // a dataset that is not stored.
    std::vector<int32_t> YearsWithIndices();

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    TFbQuery OpenStoredRows() override { return Data.GetInflationEntries(GetID()); }
    void ImportHeld() override;
};

using TbInflationDataSetCollection = TRecordCollection<TbInflationDataSet>;

}  // namespace kestro
