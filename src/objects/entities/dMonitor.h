#pragma once
// Monitors in the setup library: monitor datasets of a setup, the monitors of
// a dataset (a place, a pollutant, a name and a description) and per monitor
// its entries, one per year, metric, seasonal metric and statistic, each
// holding the observed values as a zipped block (CompressSingles: one zip
// entry "DummyFilename" with the 4-byte Singles in order). Tables
// MonitorDataSets, Monitors and MonitorEntries; monitors and entries are
// written through stored procedures that resolve the pollutant, metric and
// seasonal metric names.
#include "objects/db/FunctionObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

struct TMonitorDataSetRecord {
    int32_t ID = -1;  // MonitorDataSetID
    int32_t SetupID = -1;
    std::string Name;  // MonitorDataSetName
    static const TRecordLayout<TMonitorDataSetRecord>& Layout();
};
using TMonitorDataSetRecordArray = std::vector<TMonitorDataSetRecord>;

struct TMonitorRecord {
    int32_t ID = -1;  // MonitorID
    int32_t MonitorDataSetID = -1;
    std::string Pollutant;  // the pollutant's name
    float Latitude = 0;
    float Longitude = 0;
    std::string MonitorName;
    std::string MonitorDescription;
    // Field order is the stream order of a monitor (keys aside).
    static const TRecordLayout<TMonitorRecord>& Layout();
    static constexpr const char* EntityName = "Monitor";
    static constexpr const char* Alias = "m";
    static const std::string& SelectSQL();
};
using TMonitorRecordArray = std::vector<TMonitorRecord>;

struct TMonitorEntryRecord {
    int32_t ID = -1;  // MonitorEntryID
    int32_t MonitorID = -1;
    int32_t Year = 0;  // column YYear
    std::string MetricName;
    std::string SeasonalMetricName;  // empty when the entry has none
    uint8_t Statistic = 0;           // statistic code, stored as its text
    std::string Values;              // the zipped values block, raw bytes
    // Field order is the stream order of an entry (keys aside).
    static const TRecordLayout<TMonitorEntryRecord>& Layout();
    static constexpr const char* EntityName = "MonitorEntry";
    static constexpr const char* Alias = "me";
    static const std::string& SelectSQL();
};
using TMonitorEntryRecordArray = std::vector<TMonitorEntryRecord>;

// Every field compared exactly.
inline bool SameMonitorDataSetRecord(const TMonitorDataSetRecord& a, const TMonitorDataSetRecord& b) {
    return SameRecord(a, b);
}
inline bool SameMonitorRecord(const TMonitorRecord& a, const TMonitorRecord& b) { return SameRecord(a, b); }
inline bool SameMonitorEntryRecord(const TMonitorEntryRecord& a, const TMonitorEntryRecord& b) {
    return SameRecord(a, b);
}

class TdMonitorDataSet : public TTableDbObject<TMonitorDataSetRecord> {
public:
    using TTableDbObject::TTableDbObject;

    bool GetMonitorDataSetByID(int32_t id, TMonitorDataSetRecord& rec) { return GetByID(id, rec); }
    bool GetMonitorDataSetByName(int32_t setupId, const std::string& name, TMonitorDataSetRecord& rec) {
        return GetByName(setupId, name, rec);
    }
    // The setup's datasets in name order.
    bool GetMonitorDataSets(int32_t setupId, TMonitorDataSetRecordArray& recs) { return GetAll(setupId, recs); }
    bool InsertMonitorDataSet(TMonitorDataSetRecord& rec) { return Insert(rec); }
    bool UpdateMonitorDataSet(const TMonitorDataSetRecord& rec) { return Update(rec); }
    bool DeleteMonitorDataSet(int32_t id) { return Delete(id); }

    // One row per monitor entry of the dataset, pollutant and year, with the
    // columns "Monitor Name", "Monitor Description", Longitude, Latitude,
    // "Metric" and "SeasonalMetric" (null when the entry names none),
    // Statistic (the stored text) and VValues (the values block), by monitor
    // and entry in the order they were stored, so that a load gives the same
    // result every time. The query is closed after a
    // failure.
    TFbQuery GetMonitorValues(int32_t monitorDataSetId, int32_t pollutantId, int32_t year);
    // The years of the dataset's entries of the pollutant, ascending, one row each
    // (column YYear).
    TFbQuery GetMonitorYears(int32_t monitorDataSetId, int32_t pollutantId);
};

// Monitors are read with their pollutant's name joined in and written
// through usp_AddMonitor and usp_UpdateMonitor, which resolve it.
using TdMonitor = TJoinedDbObject<TMonitorRecord>;

// Entries are read with their metric's and seasonal metric's names joined in
// and written through usp_AddMonitorEntry and usp_UpdateMonitorEntry, which
// resolve them. A statistic code above 5 raises kestro::Exception ("Invalid
// Statistic value: ").
class TdMonitorEntry : public TJoinedDbObject<TMonitorEntryRecord> {
public:
    using TJoinedDbObject::TJoinedDbObject;
    bool Update(const TMonitorEntryRecord& rec);
};

}  // namespace kestro
