#pragma once
// The season list of a pollutant or of a seasonal metric: a record
// collection of the owner's seasons (RecordCollection.h) whose items are
// added from records, in day order, and taken away from the end.
//
// Season is the season's business object, a TSeasonObject (constructed with a
// connection and the owner); it provides Accepts (whether a record may follow
// the last season, or start the list when Last is nullptr).
#include <cstdint>
#include <memory>
#include <string>

#include "objects/db/RecordCollection.h"

namespace kestro {

// The business object of one season: a row of its owner without a name. Its
// own stream form is two Int32 zeros (streams carry no keys) and every
// content field whatever its code; a read keeps the season's own keys.
template <class Record, class Data = TTableDbObject<Record>>
class TSeasonObject : public TOwnedNamedRecordObject<Record, Data> {
public:
    explicit TSeasonObject(TFbConnection* connection, TBusinessObject* owner = nullptr)
        : TOwnedNamedRecordObject<Record, Data>(connection, owner) {}
    explicit TSeasonObject(TConnectedObject::OwnConnection own, TBusinessObject* owner = nullptr)
        : TOwnedNamedRecordObject<Record, Data>(own, owner) {}

    std::string GetName() const override { return ""; }
    void SetName(const std::string&) override {}
    bool LoadByName(const std::string&) override {
        this->Clear();
        return false;
    }

    void SaveToStream(TStream& stream, TProgressForm* = nullptr) override {
        stream.WriteInt32(0);
        stream.WriteInt32(0);
        WriteRecord(stream, this->Rec, TStreamCodes::Every);
    }
    void LoadFromStream(TStream& stream, TProgressForm* = nullptr) override {
        stream.ReadInt32();  // keys of another library are not taken
        stream.ReadInt32();
        ReadRecord(stream, this->Rec, AnyField<Record>, TStreamCodes::Every);
    }

    // The content of From (of its code) becomes the season's.
    void TakeValues(const Record& from) { AssignContent(this->Rec, from); }
};

template <class Season>
class TSeasonList : public TRecordCollection<Season> {
public:
    using Record = typename Season::Record;
    using TRecordCollection<Season>::Add;

    // Loads the owner's seasons at once. Commit inserts and updates before it deletes.
    TSeasonList(TFbConnection* connection, TBusinessObject* owner) : TRecordCollection<Season>(connection, owner) {
        this->FDeletionsLast = true;
    }

    // A pending insertion, refused (nullptr) unless Season accepts Rec after
    // the last season. The season loads the row of Rec's key (when it has
    // one) and takes Rec's values.
    Season* Add(const Record& rec) {
        const int32_t count = this->Count();
        if (!Season::Accepts(rec, count == 0 ? nullptr : &this->Get(count - 1)->Rec)) return nullptr;
        auto season = std::make_unique<Season>(this->Connection(), this->Owner);
        const int32_t key = GetIntField(rec, Record::Layout().Find(TFieldRole::Key));
        if (key != -1) season->LoadByID(key);
        season->TakeValues(rec);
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
    // As its owner clears: every season leaves (a stored one as a pending
    // deletion), so that the owner's next commit deletes their rows.
    void ClearAsChild() { RemoveAll(); }

    // The seasons as their owner's stream carries them: Int32 count, then
    // each season's streamed fields of its code.
    void SaveSeasons(TStream& stream) const {
        stream.WriteInt32(this->Count());
        for (int32_t i = 0; i < this->Count(); ++i) WriteRecord(stream, this->Get(i)->Rec);
    }

    // Reads that form: the seasons held take the streamed values in order,
    // further ones are added (when accepted), and seasons held beyond the
    // stream's leave (pending deletions).
    void LoadSeasons(TStream& stream) {
        const int32_t count = stream.ReadCount(MinimumStreamSize<Record>(), "season count");
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            Record streamed;
            ReadRecord(stream, streamed);
            if (kept < this->Count())
                this->Get(kept++)->TakeValues(streamed);
            else if (Add(streamed))
                ++kept;
        }
        while (this->Count() > kept) RemoveLast();
    }
};

}  // namespace kestro
