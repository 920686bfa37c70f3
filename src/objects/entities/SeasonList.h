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

    void SaveToStream(TStream& Stream, TProgressForm* = nullptr) override {
        Stream.WriteInt32(0);
        Stream.WriteInt32(0);
        WriteRecord(Stream, this->Rec, TStreamCodes::Every);
    }
    void LoadFromStream(TStream& Stream, TProgressForm* = nullptr) override {
        Stream.ReadInt32();  // keys of another library are not taken
        Stream.ReadInt32();
        ReadRecord(Stream, this->Rec, AnyField<Record>, TStreamCodes::Every);
    }

    // The content of From (of its code) becomes the season's.
    void TakeValues(const Record& From) { AssignContent(this->Rec, From); }
};

template <class Season>
class TSeasonList : public TRecordCollection<Season> {
public:
    using Record = typename Season::Record;
    using TRecordCollection<Season>::Add;

    // Loads the owner's seasons at once. Commit inserts and updates before it deletes.
    TSeasonList(TFbConnection* AConnection, TBusinessObject* AOwner) : TRecordCollection<Season>(AConnection, AOwner) {
        this->FDeletionsLast = true;
    }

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
    // As its owner clears: every season leaves (a stored one as a pending
    // deletion), so that the owner's next commit deletes their rows.
    void ClearAsChild() { RemoveAll(); }

    // The seasons as their owner's stream carries them: Int32 count, then
    // each season's streamed fields of its code.
    void SaveSeasons(TStream& Stream) const {
        Stream.WriteInt32(this->Count());
        for (int32_t i = 0; i < this->Count(); ++i) WriteRecord(Stream, this->Get(i)->Rec);
    }

    // Reads that form: the seasons held take the streamed values in order,
    // further ones are added (when accepted), and seasons held beyond the
    // stream's leave (pending deletions).
    void LoadSeasons(TStream& Stream) {
        const int32_t count = Stream.ReadCount(MinimumStreamSize<Record>(), "season count");
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            Record streamed;
            ReadRecord(Stream, streamed);
            if (kept < this->Count())
                this->Get(kept++)->TakeValues(streamed);
            else if (Add(streamed))
                ++kept;
        }
        while (this->Count() > kept) RemoveLast();
    }
};

}  // namespace kestro
