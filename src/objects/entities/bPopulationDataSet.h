#pragma once
// Population datasets of a setup: the population grids of the health impact
// engine read one year's stored entries (GetEntriesForYear) and, for the
// projection of a year from county forecasts, the growth weights
// (GetGrowthWeightCount, GetGrowthWeightsForYear, HasYear).
//
// Entries and growth weights handed in (SetEntries, SetGrowthWeights, or a
// stream load) name races, ethnicities, genders and age ranges; the next
// successful Insert or True Update imports them through the bulk import,
// mapping the names to the keys of the dataset's population configuration.
// Held rows are dropped once their import ran or stopped.
//
// Stream form: the version tag; the population configuration's own form;
// name, configuration name, grid definition name; Int32 N and N entries
// (column, row, race, ethnicity, gender, age range, year, value); Int32 M and
// M growth weights (year, source column, source row, target column, target
// row, race, ethnicity, value). Names are strings, values Singles.
#include "objects/db/BusinessObjectRecord.h"
#include "objects/db/DataSetObjects.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/dPopulationDataSet.h"

namespace kestro {

class TbPopulationDataSet : public TOwnedNamedRecordObject<TPopulationDataSetRecord, TdPopulation> {
public:
    using TOwnedNamedRecordObject::TOwnedNamedRecordObject;

    const std::string& PopulationConfiguration() const { return Rec.PopulationConfiguration; }
    const std::string& GridDefinition() const { return Rec.GridDefinition; }

    // The distinct years of the stored entries (field YYear), ascending;
    // a closed query while the dataset is not stored.
    TFbQuery GetYears();
    // The stored entries of the year (PopulationDataSetID, RaceID, GenderID,
    // AgeRangeID, CColumn, Row, YYear, VValue, EthnicityID).
    TFbQuery GetEntriesForYear(int32_t year);
    int32_t GetGrowthWeightCount(int32_t year);
    // The stored growth weights of the year (PopulationDataSetID, YYear,
    // SourceColumn, SourceRow, TargetColumn, TargetRow, RaceID, EthnicityID,
    // VValue). Weights handed in stay held.
    TFbQuery GetGrowthWeightsForYear(int32_t year);
    // The stored entries (growth weights) of the year read one row at a time
    // (TdPopulation::ReadPopulationEntriesForYear); a failure raises EFbError.
    TFbCursor ReadEntriesForYear(int32_t year) { return Data.ReadPopulationEntriesForYear(GetID(), year); }
    TFbCursor ReadGrowthWeightsForYear(int32_t year) { return Data.ReadGrowthWeightsForYear(GetID(), year); }
    // Whether a year's entries can be read in column ranges from the library's
    // index (TdPopulation::EntriesIndexedByColumn).
    bool EntriesIndexedByColumn() { return Data.EntriesIndexedByColumn(); }
    // True when at least one stored entry is of that year.
    bool HasYear(int32_t year);

    // Rows handed in and not yet imported, else the stored rows (a new query
    // each call), nullptr while not stored. The dataset keeps ownership.
    TDataSet* GetEntries();
    void SetEntries(std::unique_ptr<TDataSet> entries) { FEntries.Set(std::move(entries)); }
    TDataSet* GetGrowthWeights();
    void SetGrowthWeights(std::unique_ptr<TDataSet> weights) { FWeights.Set(std::move(weights)); }
    bool ImportPending() const { return FEntries.IsPending() || FWeights.IsPending(); }

    bool Insert() override;
    bool Update() override;
    // The dataset of that name on the grid definition the record names, of
    // the owner setup (of any setup without owner); a legacy name is
    // translated first.
    bool LoadByName(const std::string& name) override;

    // Raises Exception when the configuration is not in the library or a
    // stored row names a group the configuration lacks.
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The embedded configuration is stored when the library lacks it.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

    // The imports of the held entries, then of the held growth weights.
    void ImportEntries();
    void ImportGrowthWeights();

protected:
    void ChildStep(TChildStep step) override {
        if (step == TChildStep::Clear) FEntries.Free();
    }

private:
    std::unique_ptr<TbPopulationConfiguration> LoadConfiguration();
    // Stores a configuration read from a stream that the library lacks; only
    // the write path (Insert, Update) calls it, never a read.
    void StoreStreamedConfiguration();
    THeldRows FEntries;
    THeldRows FWeights;
    std::unique_ptr<TbPopulationConfiguration> FStreamedConfiguration;
};

using TbPopulationDataSetCollection = TRecordCollection<TbPopulationDataSet>;

}  // namespace kestro
