#pragma once
// Monitors in the setup library: monitor datasets of a setup, the monitors of
// a dataset (a place, a pollutant, a name and a description) and per monitor
// its entries, one per year, metric, seasonal metric and statistic, each
// holding the observed values as a zipped block (CompressSingles: one zip
// entry "DummyFilename" with the 4-byte Singles in order). Tables
// MonitorDataSets, Monitors and MonitorEntries; monitors and entries are
// written through stored procedures that resolve the pollutant, metric and
// seasonal metric names.
#include "objects/BusinessObjectRecord.h"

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

// The values block as the BLOB parameter that carries it to the database.
inline TBlobValue ValuesToByteArray(const std::string& Values) { return TBlobValue{Values}; }

class TdMonitorDataSet : public TTableDbObject<TMonitorDataSetRecord> {
public:
    using TTableDbObject::TTableDbObject;

    bool GetMonitorDataSetByID(int32_t ID, TMonitorDataSetRecord& Rec) { return GetByID(ID, Rec); }
    bool GetMonitorDataSetByName(int32_t SetupID, const std::string& Name, TMonitorDataSetRecord& Rec) {
        return GetByName(SetupID, Name, Rec);
    }
    // The setup's datasets in name order.
    bool GetMonitorDataSets(int32_t SetupID, TMonitorDataSetRecordArray& Recs) { return GetAll(SetupID, Recs); }
    bool InsertMonitorDataSet(TMonitorDataSetRecord& Rec) { return Insert(Rec); }
    bool UpdateMonitorDataSet(const TMonitorDataSetRecord& Rec) { return Update(Rec); }
    bool DeleteMonitorDataSet(int32_t ID) { return Delete(ID); }

    // One row per monitor entry of the dataset, pollutant and year, with the
    // columns "Monitor Name", "Monitor Description", Longitude, Latitude,
    // "Metric" and "SeasonalMetric" (null when the entry names none),
    // Statistic (the stored text) and VValues (the values block), by monitor
    // and entry in the order they were stored, so that a load gives the same
    // result every time. The caller owns the query; it is closed after a
    // failure.
    std::unique_ptr<TFbQuery> GetMonitorValues(int32_t MonitorDataSetID, int32_t PollutantID, int32_t Year);
};

class TdMonitor : public TDbObject {
public:
    using TDbObject::TDbObject;

    bool GetMonitorByID(int32_t ID, TMonitorRecord& Rec);
    // The dataset's monitors in the database's order; True when there is one.
    bool GetMonitors(int32_t MonitorDataSetID, TMonitorRecordArray& Recs);
    // Through usp_AddMonitor; the new key goes into Rec.ID.
    bool InsertMonitor(TMonitorRecord& Rec);
    bool UpdateMonitor(const TMonitorRecord& Rec);
    bool DeleteMonitor(int32_t ID);

    // The operations under the names the business-object framework calls.
    bool GetByID(int32_t ID, TMonitorRecord& Rec) { return GetMonitorByID(ID, Rec); }
    bool GetAll(int32_t MonitorDataSetID, TMonitorRecordArray& Recs) { return GetMonitors(MonitorDataSetID, Recs); }
    bool GetByName(int32_t, const std::string&, TMonitorRecord&) { return false; }  // monitors are not named
    bool Insert(TMonitorRecord& Rec) { return InsertMonitor(Rec); }
    bool Update(const TMonitorRecord& Rec) { return UpdateMonitor(Rec); }
    bool Delete(int32_t ID) { return DeleteMonitor(ID); }
};

class TdMonitorEntry : public TDbObject {
public:
    using TDbObject::TDbObject;

    bool GetMonitorEntryByID(int32_t ID, TMonitorEntryRecord& Rec);
    // The monitor's entries in the database's order; True when there is one.
    bool GetMonitorEntries(int32_t MonitorID, TMonitorEntryRecordArray& Recs);
    // Through usp_AddMonitorEntry; the new key goes into Rec.ID. A statistic
    // code above 5 raises kestro::Exception ("Invalid Statistic value: ").
    bool InsertMonitorEntry(TMonitorEntryRecord& Rec);
    bool UpdateMonitorEntry(const TMonitorEntryRecord& Rec);
    // True when exactly one row was deleted.
    bool DeleteMonitorEntry(int32_t ID);

    bool GetByID(int32_t ID, TMonitorEntryRecord& Rec) { return GetMonitorEntryByID(ID, Rec); }
    bool GetAll(int32_t MonitorID, TMonitorEntryRecordArray& Recs) { return GetMonitorEntries(MonitorID, Recs); }
    bool GetByName(int32_t, const std::string&, TMonitorEntryRecord&) { return false; }  // entries are not named
    bool Insert(TMonitorEntryRecord& Rec) { return InsertMonitorEntry(Rec); }
    bool Update(const TMonitorEntryRecord& Rec) { return UpdateMonitorEntry(Rec); }
    bool Delete(int32_t ID) { return DeleteMonitorEntry(ID); }
};

}  // namespace kestro
