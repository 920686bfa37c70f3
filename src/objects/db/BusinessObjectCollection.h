#pragma once
// Collections of business objects: they load the objects that belong
// together, let the caller change the list without touching the database, and
// then commit the difference (delete removed rows, insert new ones, update the
// rest) or revert to the last committed state. They also write their items to
// a stream and merge items read from a stream into themselves.
//
// A collection owns its items. Items go in as std::unique_ptr and come out as
// plain pointers of their own class through the typed face TTypedCollection
// (most entity collections are TRecordCollection, RecordCollection.h); the
// untyped bases below hold the bookkeeping and the stream forms once.
//
// The current items are the list; the committed items are the list as of the
// last load or commit. A committed item taken out of the list is a pending
// deletion and lives on (owned by the collection) until Commit, Revert or
// Clear disposes of it.
#include "objects/db/BusinessObject.h"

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

protected:
    TItemLists() = default;
    ~TItemLists() = default;
    TItemLists(const TItemLists&) = delete;
    TItemLists& operator=(const TItemLists&) = delete;

    Item* ItemAt(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    Item* FindItemByID(int32_t id) const;
    // Takes item out of the list. A committed item becomes a pending deletion
    // and stays with the collection (nullptr comes back); a pending one is
    // handed to the caller; one not in the list gives nullptr.
    std::unique_ptr<Item> ExtractItem(Item* item);

    bool InItems(const Item* item) const;
    bool InCommitted(const Item* item) const;
    // An item that counts as stored, and a pending one.
    void AppendLoaded(std::unique_ptr<Item> item);
    Item* AppendPending(std::unique_ptr<Item> item);
    // Frees every item and empties both lists; no database call.
    void ClearLists();
    // Each pending deletion (last committed first) leaves the committed list
    // and is freed after Gone(item).
    template <class Gone>
    void DropRemoved(Gone gone);
    // Each pending item (last first) is freed after Gone(item); then the
    // pending deletions come back at the end of the list in committed order.
    template <class Gone>
    void DropPending(Gone gone);
    // The current items not yet committed join the committed list.
    void MarkCommitted();

    std::vector<std::unique_ptr<Item>> FItems;    // the current items
    std::vector<std::unique_ptr<Item>> FRemoved;  // pending deletions
    std::vector<Item*> FCommitted;                // as of the last load or commit; not owned
};

class TBusinessObjectCollection : public TConnectedObject, public TItemLists<TBusinessObject> {
public:
    explicit TBusinessObjectCollection(TFbConnection* connection) : TConnectedObject(connection) {}
    explicit TBusinessObjectCollection(OwnConnection own) : TConnectedObject(own) {}

    // Empties both lists without touching the database.
    virtual void Clear() { ClearLists(); }
    // The bases only clear; entity collections read their rows.
    virtual void Load() { Clear(); }
    virtual void SaveToStream(TStream& stream, TProgressForm* progress = nullptr);
    // Merges the streamed items: an item SameAs an existing one is merged
    // into it (MergeStreamed), any other is added.
    virtual void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr);

    // Deletes removed rows, then inserts new items and updates the others
    // (with FDeletionsLast, the deletions come last).
    void Commit();
    // Drops pending items (deleting any row they already have), brings back
    // removed ones at the end, and reverts every item.
    void Revert();

protected:
    // A new item for LoadFromStream, on the collection's connection and, for
    // owned collections, with its owner.
    virtual std::unique_ptr<TBusinessObject> CreateItem() = 0;
    // A pending insert: refused (nullptr, the item freed) when its ID is not
    // -1 and already in the list.
    virtual TBusinessObject* AddItem(std::unique_ptr<TBusinessObject> item);
    // A loaded item (it counts as stored), refused like AddItem (named
    // collections: refused when a non-empty name is already in the list).
    virtual bool AddLoadedItem(std::unique_ptr<TBusinessObject> item);
    // Takes a streamed item's content into the existing item it matched; the
    // base assigns it. The streamed item is freed afterwards.
    virtual void MergeStreamed(TBusinessObject& existing, TBusinessObject& streamed) { existing.Assign(streamed); }
    TBusinessObject* FindSame(const TBusinessObject& item) const;

    bool FDeletionsLast = false;
};

// Every item is a TNamedBusinessObject (CreateItem and the typed face see to it).
class TNamedBusinessObjectCollection : public TBusinessObjectCollection {
public:
    using TBusinessObjectCollection::TBusinessObjectCollection;

    // Count, then each item's name followed by the item's own form.
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // An item of a streamed name that is in the list reads itself in place;
    // other names become new items.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    bool AddLoadedItem(std::unique_ptr<TBusinessObject> item) override;
    // Name compared without regard to case; nullptr when none.
    TNamedBusinessObject* FindNamed(const std::string& name) const;
};

// Named items of one owner; CreateItem gives them the owner.
class TOwnedNamedBusinessObjectCollection : public TNamedBusinessObjectCollection {
public:
    TOwnedNamedBusinessObjectCollection(TFbConnection* connection, TBusinessObject* owner)
        : TNamedBusinessObjectCollection(connection), Owner(owner) {}
    TOwnedNamedBusinessObjectCollection(OwnConnection own, TBusinessObject* owner)
        : TNamedBusinessObjectCollection(own), Owner(owner) {}
    TBusinessObject* Owner;  // not owned
};

// Unnamed items of one owner; CreateItem gives them the owner.
class TOwnedBusinessObjectCollection : public TBusinessObjectCollection {
public:
    TOwnedBusinessObjectCollection(TFbConnection* connection, TBusinessObject* owner)
        : TBusinessObjectCollection(connection), Owner(owner) {}
    TOwnedBusinessObjectCollection(OwnConnection own, TBusinessObject* owner)
        : TBusinessObjectCollection(own), Owner(owner) {}
    TBusinessObject* Owner;  // not owned
};

// Existing named objects linked to an owner through a link table (the races
// of a population configuration). Commit writes link rows, never the items.
class TAssociatedObjectCollection : public TConnectedObject, public TItemLists<TNamedBusinessObject> {
public:
    TAssociatedObjectCollection(TFbConnection* connection, TBusinessObject* owner)
        : TConnectedObject(connection), Owner(owner) {}
    TAssociatedObjectCollection(OwnConnection own, TBusinessObject* owner) : TConnectedObject(own), Owner(owner) {}

    TBusinessObject* Owner;  // not owned

    virtual void Clear() { ClearLists(); }
    virtual void Load() { Clear(); }

    // New links first, then removed ones.
    void Commit();
    // Drops pending links and brings back removed ones; no database call.
    void Revert();

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr);
    // Each streamed item is looked up by name; one the database lacks is
    // inserted there first; then it is added.
    virtual void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr);

protected:
    // A new item (ItemClass with the collection's connection).
    virtual std::unique_ptr<TNamedBusinessObject> CreateItem() = 0;
    // Inserts or deletes the link row of the owner's and the item's IDs.
    virtual void Associate(TNamedBusinessObject* item) = 0;
    virtual void Dissociate(TNamedBusinessObject* item) = 0;
    // A pending link: only stored items (ID not -1) whose name is empty or
    // not yet in the list; others are refused (nullptr, the item freed).
    TNamedBusinessObject* AddItem(std::unique_ptr<TNamedBusinessObject> item);
    // Refused when a non-empty name is already in the list.
    bool AddLoadedItem(std::unique_ptr<TNamedBusinessObject> item);
    TNamedBusinessObject* FindNamed(const std::string& name) const;
};

// The typed face of a collection of Item on one of the bases above: items go
// in as std::unique_ptr<Item> and come out as Item*.
template <class Item, class Base>
class TTypedCollection : public Base {
public:
    using Base::Base;
    using ItemType = Item;

    Item* Get(int32_t index) const { return static_cast<Item*>(this->ItemAt(index)); }
    Item* FindByID(int32_t id) const { return static_cast<Item*>(this->FindItemByID(id)); }
    // Named bases: the name compared without regard to case; nullptr when none.
    Item* FindByName(const std::string& name) const { return static_cast<Item*>(this->FindNamed(name)); }
    // A pending insert under the base's rule; nullptr when refused (the item
    // is freed then).
    Item* Add(std::unique_ptr<Item> item) { return static_cast<Item*>(this->AddItem(std::move(item))); }
    // See TItemLists::ExtractItem.
    std::unique_ptr<Item> Extract(Item* item) {
        return std::unique_ptr<Item>(static_cast<Item*>(this->ExtractItem(item).release()));
    }
};

}  // namespace kestro
