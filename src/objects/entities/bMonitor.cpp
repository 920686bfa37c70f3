#include "objects/entities/bMonitor.h"

#include "objects/base/Progress.h"
#include "objects/storage/Stream.h"

namespace kestro {

// ---------------------------------------------------------------- entries

bool TbMonitorEntry::SameAs(const TBusinessObject& Other) const {
    auto* other = dynamic_cast<const TbMonitorEntry*>(&Other);
    return other && TBusinessObject::SameAs(Other) && Rec.Year == other->Rec.Year &&
           Rec.MetricName == other->Rec.MetricName && Rec.SeasonalMetricName == other->Rec.SeasonalMetricName &&
           Rec.Statistic == other->Rec.Statistic;
}

void TbMonitorEntry::LoadFromStream(TStream& Stream, TProgressForm*) { ReadRecord(Stream, Rec); }

// ---------------------------------------------------------------- monitors

bool TbMonitor::SameAs(const TBusinessObject& Other) const {
    auto* other = dynamic_cast<const TbMonitor*>(&Other);
    if (!other || !TBusinessObject::SameAs(Other)) return false;
    const TMonitorRecord& a = Rec;
    const TMonitorRecord& b = other->Rec;
    return a.Pollutant == b.Pollutant && a.Latitude == b.Latitude && a.Longitude == b.Longitude &&
           a.MonitorName == b.MonitorName && a.MonitorDescription == b.MonitorDescription;
}

void TbMonitor::Assign(const TBusinessObject& Other) {
    if (auto* other = dynamic_cast<const TbMonitor*>(&Other)) {
        AssignContent(Rec, other->Rec);
        Rec.MonitorDataSetID = other->Rec.MonitorDataSetID;
    }
}

void TbMonitor::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    WriteRecord(Stream, Rec);
    GetEntries().SaveToStream(Stream, Progress);
}

void TbMonitor::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    ReadRecord(Stream, Rec);
    GetEntries().LoadFromStream(Stream, Progress);
}

TBusinessObject* TbMonitorCollection::AddItem(std::unique_ptr<TBusinessObject> Item) {
    TBusinessObject* added = Item.get();
    AppendLoaded(std::move(Item));
    return added;
}

void TbMonitorCollection::LoadFromStream(TStream& Stream, TProgressForm*) {
    // A monitor takes at least its five fields and its entry count.
    const int32_t n = Stream.ReadCount(24, "monitor count");
    for (int32_t k = 0; k < n; ++k) {
        std::unique_ptr<TbMonitor> item = NewItem();
        item->LoadFromStream(Stream);
        Add(std::move(item));
    }
}

}  // namespace kestro
