/*
 * Builds monitors over shared metric definitions and keeps each monitor's metrics tied to its
 * observations. Every constructor ends by building the metric collection over the definitions. A
 * copy shares the source's pollutant and definitions but copies its metric values. Each
 * SetObservations stores the observations first and then regenerates every metric from them.
 */
#include "core/Monitor.h"

#include <algorithm>

#include "core/PollutantMetricDefinitions.h"

namespace kestro {

std::shared_ptr<IMetricDefinitionList> MakeMonitorDefinitions(TbPollutant& pollutant) {
    return std::make_shared<TPollutantMetricDefinitions>(pollutant);
}

// FMetrics is built from *FDefinitions. This works only because FDefinitions is declared before
// FMetrics, so it is already set when FMetrics is initialised.
TMonitor::TMonitor(TbPollutant* pollutant, std::shared_ptr<IMetricDefinitionList> definitions, TMonitorRecord record)
    : FRecord(std::move(record)),
      FPollutant(pollutant),
      FDefinitions(std::move(definitions)),
      FMetrics(*FDefinitions) {}

TMonitor::TMonitor(TbPollutant* pollutant, TMonitorRecord record)
    : TMonitor(pollutant, MakeMonitorDefinitions(*pollutant), std::move(record)) {}

TMonitor::TMonitor(const TMonitor& source)
    : FRecord(source.FRecord),
      FPollutant(source.FPollutant),
      FDefinitions(source.FDefinitions),
      FObservations(source.FObservations),
      FMetrics(TMetricCollection::CreateCopy(source.FMetrics)) {}

TMonitor::~TMonitor() = default;

std::unique_ptr<TMonitor> TMonitor::CreateCopy() const { return std::make_unique<TMonitor>(*this); }

void TMonitor::SetObservations(const TSingleArray& values) {
    FObservations = values;
    FMetrics.GenerateFromHourly(FObservations);
}

void TMonitor::SetObservations(TSingleArray&& values) {
    FObservations = std::move(values);
    FMetrics.GenerateFromHourly(FObservations);
}

int32_t TMonitor::DefaultAttainmentOrdinality() const {
    const auto n = std::count_if(FObservations.begin(), FObservations.end(), IsValidValue);
    if (n > 365) return -1;
    if (n <= 50) return 1;
    // For n = 51 this gives 50 / 50 + 1 = 2, for n = 120 it gives 119 / 50 + 1 = 3, and for n =
    // 365 it gives 364 / 50 + 1 = 8.
    return static_cast<int32_t>((n - 1) / 50) + 1;
}

bool TMonitor::HasIdentity(const std::string& name, const std::string& description, float latitude,
                           float longitude) const {
    // Coordinates are compared with ==, so 0 and -0 match, while two values that differ in their
    // last bit do not.
    return FRecord.Latitude == latitude && FRecord.Longitude == longitude && FRecord.MonitorName == name &&
           FRecord.MonitorDescription == description;
}

}  // namespace kestro
