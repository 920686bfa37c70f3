/*
 * Holds the monitors of a data set and each monitor's entries as business objects, and fills both
 * collections from the database through FData as they are constructed. A collection's Load clears
 * it, asks FData for the owner's rows and loads each item by its row ID. Streaming writes a
 * monitor's record followed by its own entry collection, and the monitor collection writes its
 * monitor count first, so reading must follow that same order.
 */
#include "objects/bMonitor.h"

#include "objects/Progress.h"
#include "objects/Stream.h"

namespace kestro {

// ---------------------------------------------------------------- entries

bool TbMonitorEntry::SameAs(const TBusinessObject& Other) const {
    auto* other = dynamic_cast<const TbMonitorEntry*>(&Other);
    // The cast fails for any other type, so objects of different classes never compare the same;
    // the base comparison runs before the record fields.
    return other && TBusinessObject::SameAs(Other) && Rec.Year == other->Rec.Year &&
           Rec.MetricName == other->Rec.MetricName && Rec.SeasonalMetricName == other->Rec.SeasonalMetricName &&
           Rec.Statistic == other->Rec.Statistic;
}

void TbMonitorEntry::LoadFromStream(TStream& Stream, TProgressForm*) { ReadRecord(Stream, Rec); }

TbMonitorEntryCollection::TbMonitorEntryCollection(TFbConnection* AConnection, TBusinessObject* AOwner)
    : TOwnedBusinessObjectCollection(AConnection, AOwner), FData(Connection()) {
    Load();
}

TbMonitorEntryCollection::TbMonitorEntryCollection(OwnConnection own, TBusinessObject* AOwner)
    : TOwnedBusinessObjectCollection(own, AOwner), FData(Connection()) {
    Load();
}

std::unique_ptr<TBusinessObject> TbMonitorEntryCollection::CreateItem() {
    return std::make_unique<TbMonitorEntry>(Connection(), Owner);
}

void TbMonitorEntryCollection::Load() {
    Clear();
    TMonitorEntryRecordArray recs;
    // With no owner, an owner whose ID is -1 or a failed query, the collection stays empty after
    // Clear.
    if (!Owner || Owner->GetID() == -1 || !FData.GetMonitorEntries(Owner->GetID(), recs)) return;
    for (const TMonitorEntryRecord& rec : recs) {
        auto item = std::make_unique<TbMonitorEntry>(Connection(), Owner);
        // The pointer is released only when loading and adding both succeed; otherwise item frees
        // the entry at the end of the iteration.
        if (item->LoadByID(rec.ID) && AddLoaded(item.get())) item.release();
    }
}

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
    // An object of another type leaves this monitor unchanged.
    if (auto* other = dynamic_cast<const TbMonitor*>(&Other)) {
        AssignContent(Rec, other->Rec);
        // Besides the content, the monitor takes over the other's data set ID.
        Rec.MonitorDataSetID = other->Rec.MonitorDataSetID;
    }
}

void TbMonitor::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    WriteRecord(Stream, Rec);
    // The entries follow the record in the stream, and LoadFromStream reads them back in the same
    // order.
    GetEntries().SaveToStream(Stream, Progress);
}

void TbMonitor::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    ReadRecord(Stream, Rec);
    GetEntries().LoadFromStream(Stream, Progress);
}

TbMonitorCollection::TbMonitorCollection(TFbConnection* AConnection, TBusinessObject* ADataSet)
    : TOwnedBusinessObjectCollection(AConnection, ADataSet), FData(Connection()) {
    Load();
}

std::unique_ptr<TBusinessObject> TbMonitorCollection::CreateItem() {
    return std::make_unique<TbMonitor>(Connection(), Owner);
}

bool TbMonitorCollection::Add(TBusinessObject* Item) {
    AppendLoaded(Item);
    return true;
}

void TbMonitorCollection::Load() {
    Clear();
    TMonitorRecordArray recs;
    if (!Owner || Owner->GetID() == -1 || !FData.GetMonitors(Owner->GetID(), recs)) return;
    for (const TMonitorRecord& rec : recs) {
        auto item = std::make_unique<TbMonitor>(Connection(), Owner);
        // Unlike the entry collection, each monitor is added whatever LoadByID returns.
        item->LoadByID(rec.ID);
        Add(item.release());
    }
}

void TbMonitorCollection::SaveToStream(TStream& Stream, TProgressForm*) {
    // The count comes first so that LoadFromStream knows how many monitors follow.
    Stream.WriteInt32(Count());
    for (int32_t i = 0; i < Count(); ++i) GetItem(i)->SaveToStream(Stream);
}

void TbMonitorCollection::LoadFromStream(TStream& Stream, TProgressForm*) {
    // A monitor takes at least its five fields and its entry count.
    const int32_t n = Stream.ReadCount(24, "monitor count");
    for (int32_t k = 0; k < n; ++k) {
        auto item = std::make_unique<TbMonitor>(Connection(), Owner);
        item->LoadFromStream(Stream);
        Add(item.release());
    }
}

}  // namespace kestro
