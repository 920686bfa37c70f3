#pragma once
// Population datasets in the setup library: counts per grid cell, race,
// ethnicity, gender, age range and year on one grid definition, broken down
// by one population configuration (PopulationDataSets, PopulationEntries),
// and the growth weights that spread county forecasts to the cells
// (PopulationGrowthWeights).
//
// The dataset record names its configuration and grid definition; reads join
// the names in, and the stored procedures usp_AddPopulationDataSet and
// usp_UpdatePopulationDataSet turn them back into keys.
#include "objects/db/BusinessObjectRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

struct TPopulationDataSetRecord {
    int32_t PopulationDataSetID = -1;
    int32_t SetupID = -1;
    std::string PopulationDataSetName;
    std::string PopulationConfiguration;  // the configuration's name
    std::string GridDefinition;           // the grid definition's name
    static const TRecordLayout<TPopulationDataSetRecord>& Layout();
};
using TPopulationDataSetRecordArray = std::vector<TPopulationDataSetRecord>;

// Every field compared exactly.
inline bool SamePopulationDataSetRecord(const TPopulationDataSetRecord& a, const TPopulationDataSetRecord& b) {
    return SameRecord(a, b);
}

class TdPopulation : public TDbObject {
public:
    using TDbObject::TDbObject;
    using Record = TPopulationDataSetRecord;

    bool GetPopulationDataSetByID(int32_t id, Record& rec);
    // By grid definition name and dataset name (a legacy dataset name is
    // translated first): the first of setup SetupId, or of any setup for -1.
    bool GetPopulationDataSetByName(const std::string& gridDefinition, const std::string& name, Record& rec,
                                    int32_t setupId = -1);
    // The setup's datasets in the database's order.
    bool GetPopulationDataSets(int32_t setupId, TPopulationDataSetRecordArray& recs);
    bool InsertPopulationDataSet(Record& record);
    bool UpdatePopulationDataSet(const Record& rec);
    bool DeletePopulationDataSet(int32_t id);

    // Each an open query; rows in the database's order.
    // The distinct years of the entries (YYear), ascending.
    TFbQuery GetPopulationYears(int32_t dataSetId);
    TFbQuery GetPopulationEntries(int32_t dataSetId);
    TFbQuery GetPopulationEntriesForYear(int32_t dataSetId, int32_t year);
    TFbQuery GetGrowthWeights(int32_t dataSetId);
    TFbQuery GetGrowthWeightsForYear(int32_t dataSetId, int32_t year);
    // The number of growth weights of the year; -1 when the count failed.
    int32_t GetGrowthWeightCount(int32_t dataSetId, int32_t year);
    // The same rows read one at a time, for tables of any size: the entries'
    // CColumn, "ROW", RaceID, EthnicityID, GenderID, AgeRangeID and VValue;
    // the growth weights' SourceColumn, SourceRow, TargetColumn, TargetRow,
    // RaceID, EthnicityID and VValue. Unlike the queries above, a failure
    // raises EFbError (a half-read dataset must not pass for a whole one).
    TFbCursor ReadPopulationEntriesForYear(int32_t dataSetId, int32_t year);
    // Those of the entries whose CColumn lies in [FirstColumn, LastColumn],
    // in the order the whole read gives them, read on another attachment of
    // the library (a reader on a thread of its own); a failure raises EFbError.
    static TFbCursor ReadPopulationEntriesForYearOn(TFbConnection& attachment, int32_t dataSetId, int32_t year,
                                                    int32_t firstColumn, int32_t lastColumn);
    // Whether the library's index of the entries holds the dataset, the year
    // and the column, in that order: a column range of a year is then read
    // from the index alone, without passing over the year's other rows.
    bool EntriesIndexedByColumn();
    TFbCursor ReadGrowthWeightsForYear(int32_t dataSetId, int32_t year);
    bool PopulationYearExists(int32_t dataSetId, int32_t year);
    bool DeletePopulationEntries(int32_t dataSetId);
    bool DeleteGrowthWeights(int32_t dataSetId);

    // The names the record objects use; GetByName looks in the setup.
    bool GetByID(int32_t id, Record& rec) { return GetPopulationDataSetByID(id, rec); }
    bool GetByName(int32_t setupId, const std::string& name, Record& rec);
    bool GetAll(int32_t setupId, TPopulationDataSetRecordArray& recs) { return GetPopulationDataSets(setupId, recs); }
    bool Insert(Record& rec) { return InsertPopulationDataSet(rec); }
    bool Update(const Record& rec) { return UpdatePopulationDataSet(rec); }
    bool Delete(int32_t id) { return DeletePopulationDataSet(id); }

private:
    bool ReadDataSets(const std::string& where, const TParamArray& params, TPopulationDataSetRecordArray& recs);
};

}  // namespace kestro
