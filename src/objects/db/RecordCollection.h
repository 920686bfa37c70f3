#pragma once
// The collection of record objects (BusinessObjectRecord.h) of one kind:
// TRecordCollection<Item> picks its base from the item class (named or not,
// owned or not), loads at construction and on every Load: the item class's
// data object reads the rows (an owner's rows for owned items; none while the
// owner is missing or not stored; a damaged row raises EDamagedRecord),
// each becomes an item of its own as if loaded by its key, and an item the
// list refuses is dropped (its row handed to LoadRefused).
//
//   class TbFooCollection : public TRecordCollection<TbFoo> {
//   public:
//       using TRecordCollection::TRecordCollection;
//   };
#include "objects/base/Progress.h"
#include "objects/db/BusinessObjectCollection.h"
#include "objects/db/BusinessObjectRecord.h"
#include "objects/storage/Stream.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro {

// The untyped base of a collection of Item.
template <class Item, bool Owned = std::is_base_of_v<TOwnerLink, Item>,
          bool Named = std::is_base_of_v<TNamedBusinessObject, Item>>
using TCollectionBaseOf =
    std::conditional_t<Owned,
                       std::conditional_t<Named, TOwnedNamedBusinessObjectCollection, TOwnedBusinessObjectCollection>,
                       TNamedBusinessObjectCollection>;

// Passed to a TRecordCollection constructor by a heir that loads in its own
// constructor (one whose NewItem needs members of its own).
struct TLoadLater {};

template <class Item>
class TRecordCollection : public TTypedCollection<Item, TCollectionBaseOf<Item>> {
    using Base = TTypedCollection<Item, TCollectionBaseOf<Item>>;

public:
    using Record = typename Item::Record;
    using DataObject = decltype(Item::Data);
    static constexpr bool Owned = std::is_base_of_v<TOwnerLink, Item>;

    // The base's arguments: the connection (or OwnConnection) and, for owned
    // items, the owner. The data object runs on the collection's connection,
    // which the items share.
    template <class... Args>
    explicit TRecordCollection(Args&&... args) requires(!(std::is_same_v<std::decay_t<Args>, TLoadLater> || ...))
        : Base(std::forward<Args>(args)...), FData(this->Connection()) {
        TRecordCollection::Load();
    }
    template <class... Args>
    explicit TRecordCollection(TLoadLater, Args&&... args)
        : Base(std::forward<Args>(args)...), FData(this->Connection()) {}

    void Load() override {
        this->Clear();
        int32_t owner = -1;
        if constexpr (Owned) {
            if (!this->Owner || (owner = this->Owner->GetID()) == -1) return;
        }
        std::vector<Record> recs;
        ReadingRow([&] { FData.GetAll(owner, recs); }, [&] { return OwnerText(); });
        for (const Record& rec : recs) {
            std::unique_ptr<Item> item = NewItem();
            item->TakeLoaded(rec);
            if (!this->AddLoadedItem(std::move(item))) LoadRefused(rec);
        }
    }

protected:
    // The owner of the items, for a message about one of their rows: "of" its
    // name, after the kind of owner the record type names (Record::OwnerKind,
    // "the health impact function dataset"), where it names one; empty
    // without a named owner.
    std::string OwnerText() const {
        std::string name;
        if constexpr (Owned) {
            if (const auto* named = dynamic_cast<const TNamedBusinessObject*>(this->Owner)) name = named->GetName();
        }
        if (name.empty()) return {};
        if constexpr (requires { Record::OwnerKind; })
            return std::string(Record::OwnerKind) + " \"" + name + "\"";
        else
            return "\"" + name + "\"";
    }

    // The row of an item that Load dropped (in a named list: one whose name, in
    // any letter case, an item before it has). A heir that says so keeps it;
    // one that loads in its constructor takes TLoadLater, so that Load calls its own.
    virtual void LoadRefused(const Record&) {}

    // A new item on the collection's connection, with its owner.
    virtual std::unique_ptr<Item> NewItem() {
        if constexpr (Owned)
            return std::make_unique<Item>(this->Connection(), this->Owner);
        else
            return std::make_unique<Item>(this->Connection());
    }
    // Takes a streamed item that matched an existing one into it (plain
    // collections); the default assigns it.
    virtual void MergeItem(Item& existing, Item& streamed) { existing.Assign(streamed); }

    std::unique_ptr<TBusinessObject> CreateItem() final { return NewItem(); }
    void MergeStreamed(TBusinessObject& existing, TBusinessObject& streamed) final {
        MergeItem(static_cast<Item&>(existing), static_cast<Item&>(streamed));
    }

    DataObject FData;
};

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

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override {
        if (progress) progress->SetStatus("Saving " + ItemsText() + " for DataSet '" + this->GetName() + "'");
        Base::SaveToStream(stream, progress);
        Items().SaveToStream(stream, progress);
    }

    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override {
        std::string name = stream.ReadString();
        if (!this->LoadByName(name)) this->SetName(name);
        ReadRecord(stream, this->Rec);
        if (progress) progress->SetStatus("Loading " + ItemsText() + " for DataSet '" + this->GetName() + "'");
        Items().LoadFromStream(stream, progress);
    }

protected:
    // "Health Impact Functions": the items in the progress texts.
    virtual std::string ItemsText() const = 0;

    void ChildStep(TChildStep step) override { StepChildren(step, FItems); }

private:
    std::unique_ptr<Children> FItems;
};

}  // namespace kestro
