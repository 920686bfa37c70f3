#pragma once
// The season list of a pollutant or of a seasonal metric: a record
// collection of the owner's seasons (RecordCollection.h) whose items are
// added from records, in day order, and taken away from the end.
//
// Season is the season's business object (constructed with a connection and
// the owner); it provides TakeValues (the values a new season takes from a
// record) and Accepts (whether a record may follow the last season, or start
// the list when Last is nullptr).
#include <cstdint>
#include <memory>
#include <string>

#include "objects/RecordCollection.h"

namespace kestro {

// The business object of one season: a row of its owner without a name.
template <class Record, class Data = TTableDbObject<Record>>
class TSeasonObject : public TOwnedNamedRecordObject<Record, Data> {
public:
    explicit TSeasonObject(TFbConnection* AConnection, TBusinessObject* AOwner = nullptr)
        : TOwnedNamedRecordObject<Record, Data>(AConnection, AOwner) {}
    explicit TSeasonObject(TConnectedObject::OwnConnection own, TBusinessObject* AOwner = nullptr)
        : TOwnedNamedRecordObject<Record, Data>(own, AOwner) {}

    std::string GetName() const override { return ""; }
    void SetName(const std::string&) override {}
    bool LoadByName(const std::string&) override {
        this->Clear();
        return false;
    }
};

template <class Season>
class TSeasonList : public TRecordCollection<Season> {
public:
    using Record = typename Season::Record;
    using TRecordCollection<Season>::TRecordCollection;
    using TRecordCollection<Season>::Add;

    // A pending insertion, refused (nullptr) unless Season accepts Rec after
    // the last season. The season loads the row of Rec's key (when it has
    // one) and takes Rec's values.
    Season* Add(const Record& Rec) {
        const int32_t count = this->Count();
        if (!Season::Accepts(Rec, count == 0 ? nullptr : &this->Get(count - 1)->Rec)) return nullptr;
        auto season = std::make_unique<Season>(this->Connection(), this->Owner);
        const int32_t key = GetIntField(Rec, Record::Layout().Find(TFieldRole::Key));
        if (key != -1) season->LoadByID(key);
        season->TakeValues(Rec);
        return Add(std::move(season));
    }

    // The last season leaves the list: freed when pending, else a pending deletion.
    bool RemoveLast() {
        if (this->Count() == 0) return false;
        this->Extract(this->Get(this->Count() - 1));
        return true;
    }

    void RemoveAll() {
        while (RemoveLast()) {}
    }
};

}  // namespace kestro
