// A monitor grid built from filtered monitors: the grid of its base class
// with the filtering settings, which its log shows as the child "Monitor
// Filtering" and its file holds in a stream of their own (StreamName) ahead
// of the base grid's streams.
#pragma once

#include "core/AirQualityGrid.h"
#include "core/MonitorFilteringInfo.h"
#include "objects/storage/KestroLog.h"

namespace kestro {

template <class TBase, const char* StreamName>
class TUSMonitorGrid : public TBase {
public:
    using TBase::TBase;

    TMonitorFilteringInfo FilteringInfo;

    void UpdateLog() override {
        if (FilteringInfo.FilteringApplied)
            this->GetLog().SetChild(
                "Monitor Filtering",
                MonitorFilteringLog(FilteringInfo, PollutantNameToCode(this->Pollutant()->GetName())));
        TBase::UpdateLog();
    }

protected:
    void WriteStreams(TGridStreams& streams) override {
        WriteMonitorFilteringInfo(FilteringInfo, streams.Create(StreamName));
        TBase::WriteStreams(streams);
    }
    void ReadStreams(TGridStreams& streams, const TGrid* maskGrid) override {
        ReadMonitorFilteringInfo(streams.Open(StreamName), FilteringInfo);
        TBase::ReadStreams(streams, maskGrid);
    }
};

}  // namespace kestro
