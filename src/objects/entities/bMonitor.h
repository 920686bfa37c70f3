#pragma once
// Monitor datasets, monitors and monitor entries as business objects. A
// dataset's monitors and a monitor's entries are created on first request and
// follow their owner's load, clear, store and revert. This is the write path
// of the monitor library; the grid engine reads monitor values through
// TdMonitorDataSet::GetMonitorValues.
//
// Stream forms (no version tag): a dataset is its name, Int32 monitor count
// and the monitors; a monitor is its pollutant name, latitude and longitude
// (Singles), name, description, Int32 entry count and the entries; an entry
// is its year (Int32), metric name, seasonal metric name, statistic (byte)
// and the values block (a string of its bytes).
#include "objects/db/DataSetObjects.h"
#include "objects/db/RecordCollection.h"
#include "objects/entities/dMonitor.h"

#include <memory>

namespace kestro {

// An unnamed object with one child collection, made on first request on the
// object's connection with the object as owner, that follows the object's
// clear, load, store and revert once it exists.
template <class Base, class Child>
class TWithChildCollection : public Base {
public:
    using Base::Base;

protected:
    Child& Children() {
        if (!FChild) FChild = std::make_unique<Child>(this->Connection(), this);
        return *FChild;
    }
    void ChildStep(TChildStep step) override { StepChildren(step, FChild); }

private:
    std::unique_ptr<Child> FChild;
};

// Owner: a monitor.
class TbMonitorEntry : public TOwnedRecordObject<TMonitorEntryRecord, TdMonitorEntry> {
public:
    using TOwnedRecordObject::TOwnedRecordObject;

    // The base rule, then equal year, metric, seasonal metric and statistic:
    // a monitor holds several entries a year, and a streamed entry must merge
    // only into the one it stands for.
    bool SameAs(const TBusinessObject& compared) const override;
    // Reads the content into the record; the keys stay.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;
};

// Owner = the monitor.
class TbMonitorEntryCollection : public TRecordCollection<TbMonitorEntry> {
public:
    using TRecordCollection::TRecordCollection;
};

// Owner: a monitor dataset.
class TbMonitor : public TWithChildCollection<TOwnedRecordObject<TMonitorRecord, TdMonitor>, TbMonitorEntryCollection> {
public:
    using TWithChildCollection::TWithChildCollection;

    TbMonitorEntryCollection& GetEntries() { return Children(); }

    // The base rule and equal pollutant, place, name and description.
    bool SameAs(const TBusinessObject& compared) const override;
    // Copies the dataset key and the content.
    void Assign(const TBusinessObject& source) override;
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // Reads the five fields into the record, then merges the streamed entries
    // into the monitor's entries.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;
};

// The monitors of a dataset (owner). A monitor handed to Add counts as stored
// at once (Revert keeps it) and is inserted by the next Commit while its ID
// is -1; a stream load appends the streamed monitors to those held.
class TbMonitorCollection : public TRecordCollection<TbMonitor> {
public:
    using TRecordCollection::TRecordCollection;

    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    // Appends; never refused.
    TBusinessObject* AddItem(std::unique_ptr<TBusinessObject> item) override;
};

// Owner: a setup. Its monitors are made on first request (loading the
// dataset's monitors) and follow the dataset.
class TbMonitorDataSet : public TParentRecordObject<TMonitorDataSetRecord, TbMonitorCollection> {
public:
    using TParentRecordObject::TParentRecordObject;

    TbMonitorCollection& GetMonitors() { return Items(); }

protected:
    std::string ItemsText() const override { return "Monitors"; }
};

// The monitor datasets of a setup, in name order.
using TbMonitorDataSetCollection = TRecordCollection<TbMonitorDataSet>;

}  // namespace kestro
