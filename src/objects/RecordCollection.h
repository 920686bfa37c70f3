#pragma once
// The collection of one owner's record objects (BusinessObjectRecord.h): the
// item class's data object lists the owner's rows, and each row becomes an
// item of its own, read again by its key (or, with ByName, by its name) and
// taken as loaded; an item the list refuses is dropped. Without an owner the
// collection stays empty.
//
//   class TbFooCollection : public TOwnedRecordCollection<TbFoo, TOwnedBusinessObjectCollection> {
//       using TOwnedRecordCollection::TOwnedRecordCollection;
//   };
#include "objects/BusinessObjectCollection.h"
#include "objects/BusinessObjectRecord.h"
#include "objects/Progress.h"
#include "objects/Stream.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro {

template <class Item, class Base, bool ByName = false>
class TOwnedRecordCollection : public Base {
public:
    using Record = typename Item::Record;
    using DataObject = decltype(Item::Data);

    TOwnedRecordCollection(TFbConnection* AConnection, TBusinessObject* AOwner)
        : Base(AConnection, AOwner), Data(this->Connection()) {
        Load();
    }
    // The data object runs on a connection of the collection's own, which
    // the items share.
    TOwnedRecordCollection(TConnectedObject::OwnConnection own, TBusinessObject* AOwner)
        : Base(own, AOwner), Data(this->Connection()) {
        Load();
    }

    std::unique_ptr<TBusinessObject> CreateItem() override {
        return std::make_unique<Item>(this->Connection(), this->Owner);
    }

    void Load() override {
        this->Clear();
        if (!this->Owner) return;
        std::vector<Record> recs;
        Data.GetAll(this->Owner->GetID(), recs);
        for (const Record& rec : recs) {
            auto item = std::make_unique<Item>(this->Connection(), this->Owner);
            if constexpr (ByName)
                item->LoadByName(rec.*std::get<std::string Record::*>(Record::Layout().Find(TFieldRole::Name)->Field));
            else
                item->LoadByID(GetIntField(rec, Record::Layout().Find(TFieldRole::Key)));
            bool added;
            if constexpr (std::is_base_of_v<TNamedBusinessObjectCollection, Base>)
                added = this->AddLoadedNamed(item.get());
            else
                added = this->AddLoaded(item.get());
            if (added) item.release();
        }
    }

    Item* Get(int32_t Index) const { return static_cast<Item*>(this->GetItem(Index)); }

protected:
    DataObject Data;
};

}  // namespace kestro

namespace kestro {

// A named record object of an owner with one collection of items of its own
// (a dataset and its functions or variables). The collection is created by
// the first Items(), with the object as owner, and from then on follows the
// object: cleared with it, reloaded after a successful load, committed after
// Insert and Update, reverted with it. The stream form is the object's name
// and content followed by the collection's form; reading looks the streamed
// name up first (keeping only the name when the library lacks it) and merges
// the streamed items into the loaded ones.
template <class R, class Children>
class TParentRecordObject : public TOwnedNamedRecordObject<R> {
    using Base = TOwnedNamedRecordObject<R>;

public:
    using Base::Base;

    Children& Items() {
        if (!FItems) FItems = std::make_unique<Children>(this->Connection(), this);
        return *FItems;
    }

    void SaveToStream(TStream& Stream, TProgressForm* Progress = nullptr) override {
        if (Progress) Progress->SetStatus("Saving " + ItemsText() + " for DataSet '" + this->GetName() + "'");
        Base::SaveToStream(Stream, Progress);
        Items().SaveToStream(Stream, Progress);
    }

    void LoadFromStream(TStream& Stream, TProgressForm* Progress = nullptr) override {
        std::string name = Stream.ReadString();
        if (!this->LoadByName(name)) this->SetName(name);
        ReadRecord(Stream, this->Rec);
        if (Progress) Progress->SetStatus("Loading " + ItemsText() + " for DataSet '" + this->GetName() + "'");
        Items().LoadFromStream(Stream, Progress);
    }

protected:
    // "Health Impact Functions": the items in the progress texts.
    virtual std::string ItemsText() const = 0;

    void LoadChildren() override {
        if (FItems) FItems->Load();
    }
    void ClearChildren() override {
        if (FItems) FItems->Clear();
    }
    void CommitChildren() override {
        if (FItems) FItems->Commit();
    }
    void RevertChildren() override {
        if (FItems) FItems->Revert();
    }

private:
    std::unique_ptr<Children> FItems;
};

}  // namespace kestro
