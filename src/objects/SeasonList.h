#pragma once
// The season list of a pollutant or of a seasonal metric: not a framework
// collection but two lists of its own. Current holds the seasons as edited
// and owns them; Committed holds them as last loaded or stored. A season only
// in Committed is a pending deletion, one only in Current a pending insertion.
//
// Season is the season's business object (constructed with a connection and
// the owner), Record its row record and Data the data object that reads an
// owner's rows (GetAll). Season provides TakeValues (the values a new season
// takes from a record) and Accepts (whether a record may follow the last
// season, or start the list when Last is nullptr).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "objects/BusinessObject.h"
#include "objects/BusinessObjectRecord.h"

namespace kestro {

// The business object of one season: a row of its owner without a name.
template <class Record, class Data>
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

template <class Season, class Record, class Data>
class TSeasonList : public TConnectedObject {
public:
    // Loads the owner's seasons at once.
    TSeasonList(TFbConnection* AConnection, TBusinessObject* AOwner)
        : TConnectedObject(AConnection), FOwner(AOwner), FData(AConnection) {
        Load();
    }
    ~TSeasonList() override { Clear(); }

    int32_t Count() const { return static_cast<int32_t>(FCurrent.size()); }
    Season* GetItem(int32_t Index) const { return FCurrent.at(static_cast<size_t>(Index)); }

    // Reads the owner's seasons again (an owner not stored has none).
    void Load() {
        Clear();
        const int32_t owner = FOwner ? FOwner->GetID() : -1;
        std::vector<Record> recs;
        if (owner != -1) FData.GetAll(owner, recs);
        for (const Record& rec : recs) AddLoaded(rec);
    }

    // A season that counts as stored: it loads the row of Rec's ID (when it
    // has one) and takes Rec's values. No validation.
    void AddLoaded(const Record& Rec) {
        Season* season = Make(Rec);
        FCurrent.push_back(season);
        FCommitted.push_back(season);
    }

    // A pending insertion, refused (False) unless Season accepts Rec after
    // the last season.
    bool Add(const Record& Rec) {
        if (!Season::Accepts(Rec, FCurrent.empty() ? nullptr : &FCurrent.back()->Rec)) return false;
        FCurrent.push_back(Make(Rec));
        return true;
    }

    // The last season leaves the list: freed when pending, else a pending deletion.
    bool RemoveLast() {
        if (FCurrent.empty()) return false;
        Season* last = FCurrent.back();
        FCurrent.pop_back();
        if (!InCommitted(last)) delete last;
        return true;
    }

    void RemoveAll() {
        while (RemoveLast()) {}
    }

    // Frees every season and empties both lists; no database change.
    void Clear() {
        for (Season* s : FCommitted)
            if (!InCurrent(s)) delete s;
        for (Season* s : FCurrent) delete s;
        FCurrent.clear();
        FCommitted.clear();
    }

    // Inserts new seasons and updates the others, then deletes the removed ones.
    void Commit() {
        for (Season* s : FCurrent) {
            if (!InCommitted(s)) FCommitted.push_back(s);
            if (s->GetID() == -1)
                s->Insert();
            else
                s->Update();
        }
        for (size_t k = FCommitted.size(); k-- > 0;) {
            Season* s = FCommitted[k];
            if (InCurrent(s)) continue;
            s->DeleteAndClear();
            delete s;
            FCommitted.erase(FCommitted.begin() + static_cast<ptrdiff_t>(k));
        }
    }

    // Drops pending seasons (deleting any row they already have), brings back
    // removed ones at the end and reverts every season.
    void Revert() {
        for (size_t k = FCurrent.size(); k-- > 0;) {
            Season* s = FCurrent[k];
            if (InCommitted(s)) continue;
            s->DeleteAndClear();
            FCurrent.erase(FCurrent.begin() + static_cast<ptrdiff_t>(k));
            delete s;
        }
        for (Season* s : FCommitted)
            if (!InCurrent(s)) FCurrent.push_back(s);
        for (Season* s : FCurrent) s->Revert();
    }

protected:
    TBusinessObject* FOwner;  // not owned

private:
    Season* Make(const Record& Rec) {
        auto* season = new Season(Connection(), FOwner);
        if (Rec.*KeyMember() != -1) season->LoadByID(Rec.*KeyMember());
        season->TakeValues(Rec);
        return season;
    }
    static int32_t Record::*KeyMember() {
        return std::get<int32_t Record::*>(Record::Layout().Find(TFieldRole::Key)->Field);
    }
    bool InCurrent(const Season* s) const { return std::find(FCurrent.begin(), FCurrent.end(), s) != FCurrent.end(); }
    bool InCommitted(const Season* s) const {
        return std::find(FCommitted.begin(), FCommitted.end(), s) != FCommitted.end();
    }

    Data FData;
    std::vector<Season*> FCurrent;    // owned
    std::vector<Season*> FCommitted;  // the seasons as stored; owns those not in FCurrent
};

}  // namespace kestro
