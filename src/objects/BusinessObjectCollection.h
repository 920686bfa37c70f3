#pragma once
// Collections of business objects: they load the objects that belong
// together, let the caller change the list without touching the database, and
// then commit the difference (delete removed rows, insert new ones, update the
// rest) or revert to the last committed state. They also write their items to
// a stream and merge items read from a stream into themselves.
//
// Items holds the current items and owns them; Committed holds the items as of
// the last load or commit. An item in Committed but no longer in Items is a
// pending deletion and lives on (owned by the collection) until Commit,
// Revert or Clear disposes of it.
//
// Construction: the constructors do not load (an heir's Load cannot run from a
// base constructor); every entity collection calls Load() at the end of its
// own constructor. Entity collections create their items in CreateItem, on
// the collection's connection and, for owned collections, with its owner.
#include "objects/BusinessObject.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class TStream;
class TProgressForm;

// The list bookkeeping shared by the plain and the associated collections.
template <class Item>
class TItemLists {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    Item* GetItem(int32_t Index) const { return FItems.at(static_cast<size_t>(Index)); }
    const std::vector<Item*>& Items() const { return FItems; }
    const std::vector<Item*>& Committed() const { return FCommitted; }

    Item* FindByID(int32_t ID) const {
        for (Item* i : FItems)
            if (i->GetID() == ID) return i;
        return nullptr;
    }

    // Takes Item out of Items without freeing it. A committed item becomes a
    // pending deletion and stays with the collection (nullptr comes back); a
    // pending one is handed to the caller.
    std::unique_ptr<Item> Extract(Item* item);

protected:
    TItemLists() = default;
    ~TItemLists();
    TItemLists(const TItemLists&) = delete;
    TItemLists& operator=(const TItemLists&) = delete;

    bool InItems(const Item* item) const;
    bool InCommitted(const Item* item) const;
    // Frees every item and empties both lists; no database call.
    void ClearLists();
    void AppendLoaded(Item* item) {
        FItems.push_back(item);
        FCommitted.push_back(item);
    }

    std::vector<Item*> FItems;
    std::vector<Item*> FCommitted;
};

class TBusinessObjectCollection : public TConnectedObject, public TItemLists<TBusinessObject> {
public:
    explicit TBusinessObjectCollection(TFbConnection* AConnection) : TConnectedObject(AConnection) {}
    explicit TBusinessObjectCollection(OwnConnection own) : TConnectedObject(own) {}
    ~TBusinessObjectCollection() override;

    // Takes a loaded item (it counts as stored): refused (False, the caller
    // keeps it) when its ID is not -1 and already in the list.
    virtual bool AddLoaded(TBusinessObject* Item);
    // A new item for LoadFromStream (ItemClass with the collection's connection).
    virtual std::unique_ptr<TBusinessObject> CreateItem() = 0;
    // Empties both lists without touching the database.
    virtual void Clear();
    // The bases only clear; entity collections read their rows.
    virtual void Load();
    // A pending insert; refused like AddLoaded. Accepted items are owned.
    virtual bool Add(TBusinessObject* Item);
    virtual void SaveToStream(TStream& Stream, TProgressForm* Progress = nullptr);
    // Merges the streamed items: an item SameAs an existing one is merged
    // into it (MergeStreamed), any other is added.
    virtual void LoadFromStream(TStream& Stream, TProgressForm* Progress = nullptr);
    // Takes a streamed item's content into the existing item it matched; the
    // base assigns it. The streamed item is freed afterwards.
    virtual void MergeStreamed(TBusinessObject& Existing, TBusinessObject& Streamed) { Existing.Assign(Streamed); }

    TBusinessObject* FindSame(const TBusinessObject& Item) const;

    // Deletes removed rows, then inserts new items and updates the others.
    void Commit();
    // Drops pending items (deleting any row they already have), brings back
    // removed ones at the end, and reverts every item.
    void Revert();
};

class TNamedBusinessObjectCollection : public TBusinessObjectCollection {
public:
    using TBusinessObjectCollection::TBusinessObjectCollection;

    // Refused when a non-empty name is already in the list.
    bool AddLoadedNamed(TNamedBusinessObject* Item);
    // Name compared without regard to case; nullptr when none.
    TNamedBusinessObject* FindByName(const std::string& Name) const;
    std::string GetItemName(int32_t Index) const;
    TNamedBusinessObject* GetNamedItem(int32_t Index) const;

    // Count, then each item's name followed by the item's own form.
    void SaveToStream(TStream& Stream, TProgressForm* Progress = nullptr) override;
    // An item of a streamed name that is in the list reads itself in place;
    // other names become new items.
    void LoadFromStream(TStream& Stream, TProgressForm* Progress = nullptr) override;
};

// Named items of one owner; CreateItem gives them the owner.
class TOwnedNamedBusinessObjectCollection : public TNamedBusinessObjectCollection {
public:
    TOwnedNamedBusinessObjectCollection(TFbConnection* AConnection, TBusinessObject* AOwner)
        : TNamedBusinessObjectCollection(AConnection), Owner(AOwner) {}
    TOwnedNamedBusinessObjectCollection(OwnConnection own, TBusinessObject* AOwner)
        : TNamedBusinessObjectCollection(own), Owner(AOwner) {}
    TBusinessObject* Owner;  // not owned
};

// Unnamed items of one owner; CreateItem gives them the owner.
class TOwnedBusinessObjectCollection : public TBusinessObjectCollection {
public:
    TOwnedBusinessObjectCollection(TFbConnection* AConnection, TBusinessObject* AOwner)
        : TBusinessObjectCollection(AConnection), Owner(AOwner) {}
    TOwnedBusinessObjectCollection(OwnConnection own, TBusinessObject* AOwner)
        : TBusinessObjectCollection(own), Owner(AOwner) {}
    TBusinessObject* Owner;  // not owned
};

// Existing named objects linked to an owner through a link table (the races
// of a population configuration). Commit writes link rows, never the items.
class TAssociatedObjectCollection : public TConnectedObject, public TItemLists<TNamedBusinessObject> {
public:
    TAssociatedObjectCollection(TFbConnection* AConnection, TBusinessObject* AOwner)
        : TConnectedObject(AConnection), Owner(AOwner) {}
    TAssociatedObjectCollection(OwnConnection own, TBusinessObject* AOwner) : TConnectedObject(own), Owner(AOwner) {}
    ~TAssociatedObjectCollection() override;

    TBusinessObject* Owner;  // not owned

    // A new item (ItemClass with the collection's connection).
    virtual std::unique_ptr<TNamedBusinessObject> CreateItem() = 0;
    // Inserts or deletes the link row of the owner's and the item's IDs.
    virtual void Associate(TNamedBusinessObject* Item) = 0;
    virtual void Dissociate(TNamedBusinessObject* Item) = 0;
    virtual void Clear();
    virtual void Load();
    // Refused when a non-empty name is already in the list.
    bool AddLoaded(TNamedBusinessObject* Item);
    // A pending link: only stored items (ID not -1) whose name is empty or
    // not yet in the list.
    bool Add(TNamedBusinessObject* Item);

    TNamedBusinessObject* FindByName(const std::string& Name) const;
    std::string GetItemName(int32_t Index) const { return GetItem(Index)->GetName(); }

    // New links first, then removed ones.
    void Commit();
    // Drops pending links and brings back removed ones; no database call.
    void Revert();

    void SaveToStream(TStream& Stream, TProgressForm* Progress = nullptr);
    // Each streamed item is looked up by name; one the database lacks is
    // inserted there first; then it is added.
    void LoadFromStream(TStream& Stream, TProgressForm* Progress = nullptr);
};

}  // namespace kestro
