#pragma once
// A monitor: a fixed measuring site of one pollutant with its identity (name,
// description, latitude and longitude), the raw observations it may carry and,
// for every metric of the pollutant, the metric's values (daily values,
// seasonal values or bare statistics).
//
// Observations of an hourly pollutant hold 24 values per day from day 0; those
// of a daily pollutant one value per day. A monitor that came with metric data
// only has no observations.
//
// A monitor's metric collection is made over metric definitions that the
// monitor shares with its collection and its copies; the pollutant itself is
// not owned and must outlive them all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Metric.h"
#include "objects/entities/dMonitor.h"

namespace kestro {

class TbPollutant;

// The longest monitor name, in bytes. The library's MonitorName column holds
// 255 characters of a single-byte character set; a name read from a file or
// table is held to the same, since every cell of a monitor grid keeps the
// names of the monitors it takes its values from: a name of a megabyte would
// be copied into each of thousands of cells.
constexpr size_t MaxMonitorNameLength = 255;

// The metric definitions of a pollutant for the monitors of one collection.
std::shared_ptr<IMetricDefinitionList> MakeMonitorDefinitions(TbPollutant& pollutant);

class TMonitor {
public:
    // No observations; a metric collection over the definitions. The record
    // is copied as it is.
    TMonitor(TbPollutant* pollutant, std::shared_ptr<IMetricDefinitionList> definitions, TMonitorRecord record);
    // The same over definitions made for this monitor from the pollutant.
    TMonitor(TbPollutant* pollutant, TMonitorRecord record);
    // A copy: the same pollutant and definitions, a copy of the record, the
    // observations and the metric values.
    TMonitor(const TMonitor& source);
    TMonitor& operator=(const TMonitor&) = delete;
    virtual ~TMonitor();

    // A copy of the monitor's own class.
    virtual std::unique_ptr<TMonitor> CreateCopy() const;

    const TMonitorRecord& Record() const { return FRecord; }
    const std::string& Name() const { return FRecord.MonitorName; }
    const std::string& Description() const { return FRecord.MonitorDescription; }
    float Latitude() const { return FRecord.Latitude; }
    float Longitude() const { return FRecord.Longitude; }

    TbPollutant* Pollutant() const { return FPollutant; }
    const std::shared_ptr<IMetricDefinitionList>& MetricDefinitions() const { return FDefinitions; }
    TMetricCollection& Metrics() { return FMetrics; }
    const TMetricCollection& Metrics() const { return FMetrics; }

    // The observations themselves, not a copy.
    const TSingleArray& GetObservations() const { return FObservations; }
    bool HasObservations() const { return !FObservations.empty(); }
    // Takes the values as the observations, then every metric computes its
    // daily values from them as hourly values. An empty array leaves every
    // metric without values and with missing statistics.
    void SetObservations(const TSingleArray& values);
    void SetObservations(TSingleArray&& values);

    // The rank of the 98th percentile among the valid observations, the rank
    // used by the rollback's attainment test when none is given: 1 for up to
    // 50 valid values, one more for every further 50 up to 8 for 351 to 365,
    // and -1 (no rank) above 365.
    int32_t DefaultAttainmentOrdinality() const;

    // True when name and description are equal (letter case counts) and the
    // coordinates are the same Singles.
    bool HasIdentity(const std::string& name, const std::string& description, float latitude, float longitude) const;

private:
    TMonitorRecord FRecord;
    TbPollutant* FPollutant;
    std::shared_ptr<IMetricDefinitionList> FDefinitions;
    TSingleArray FObservations;
    TMetricCollection FMetrics;
};

}  // namespace kestro
