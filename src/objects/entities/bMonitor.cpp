/*
 * Implements matching, copying and stream reading for monitors and their entries, and the monitor
 * collection's append-only add and stream load. Each SameAs compares content fields on top of the
 * base rule, because it decides which held object a streamed object merges into. A monitor's
 * stream load reads its record and then hands the rest of the stream to its entry collection.
 */
#include "objects/entities/bMonitor.h"

#include "objects/base/Progress.h"
#include "objects/storage/Stream.h"

namespace kestro {

// ---------------------------------------------------------------- entries

bool TbMonitorEntry::SameAs(const TBusinessObject& compared) const {
    auto* other = dynamic_cast<const TbMonitorEntry*>(&compared);
    // A failed cast, meaning an object of another type, gives false before the base rule is asked.
    return other && TBusinessObject::SameAs(compared) && Rec.Year == other->Rec.Year &&
           Rec.MetricName == other->Rec.MetricName && Rec.SeasonalMetricName == other->Rec.SeasonalMetricName &&
           Rec.Statistic == other->Rec.Statistic;
}

void TbMonitorEntry::LoadFromStream(TStream& stream, TProgressForm*) { ReadRecord(stream, Rec); }

// ---------------------------------------------------------------- monitors

bool TbMonitor::SameAs(const TBusinessObject& compared) const {
    auto* other = dynamic_cast<const TbMonitor*>(&compared);
    if (!other || !TBusinessObject::SameAs(compared)) return false;
    const TMonitorRecord& a = Rec;
    const TMonitorRecord& b = other->Rec;
    return a.Pollutant == b.Pollutant && a.Latitude == b.Latitude && a.Longitude == b.Longitude &&
           a.MonitorName == b.MonitorName && a.MonitorDescription == b.MonitorDescription;
}

void TbMonitor::Assign(const TBusinessObject& source) {
    if (auto* other = dynamic_cast<const TbMonitor*>(&source)) {
        AssignContent(Rec, other->Rec);
        // AssignContent copies only the content, so the dataset key is set here separately; the
        // monitor's own ID stays as it was.
        Rec.MonitorDataSetID = other->Rec.MonitorDataSetID;
    }
}

void TbMonitor::SaveToStream(TStream& stream, TProgressForm* progress) {
    WriteRecord(stream, Rec);
    GetEntries().SaveToStream(stream, progress);
}

void TbMonitor::LoadFromStream(TStream& stream, TProgressForm* progress) {
    ReadRecord(stream, Rec);
    GetEntries().LoadFromStream(stream, progress);
}

TBusinessObject* TbMonitorCollection::AddItem(std::unique_ptr<TBusinessObject> item) {
    TBusinessObject* added = item.get();
    AppendLoaded(std::move(item));
    return added;
}

void TbMonitorCollection::LoadFromStream(TStream& stream, TProgressForm*) {
    // A monitor takes at least its five fields and its entry count.
    const int32_t n = stream.ReadCount(24, "monitor count");
    for (int32_t k = 0; k < n; ++k) {
        std::unique_ptr<TbMonitor> item = NewItem();
        // Each monitor reads its record and all of its entries before it is added, so the stream
        // position is at the next monitor when the loop goes on.
        item->LoadFromStream(stream);
        // Add goes through AddItem above, which appends without looking for a matching monitor;
        // e.g. loading the same stream twice holds each monitor twice.
        Add(std::move(item));
    }
}

}  // namespace kestro
