/*
 * Implements the list bookkeeping, commit, revert and stream paths of the plain, named and
 * associated collections. Items and Committed hold raw pointers, and an item may sit in both, so
 * each freeing path takes care to delete each pointer once. Commit turns the current Items into
 * the committed state through database calls, while Revert rebuilds Items from Committed.
 * LoadFromStream merges the stream into the existing items instead of replacing them, so items
 * already in the collection stay.
 */
#include "objects/BusinessObjectCollection.h"

#include "objects/Progress.h"
#include "objects/Stream.h"

#include <algorithm>
#include <cctype>

namespace kestro {

namespace {

// Strings of different length never match; letters fold through std::tolower byte by byte, and the
// unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Removes every occurrence of the pointer, not only the first, and never frees the item.
template <class Item>
void Erase(std::vector<Item*>& list, const Item* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Both helpers let each caller pass a null progress form.
void StartProgress(TProgressForm* progress, size_t count) {
    if (progress) progress->SetMaximum(static_cast<int>(count));
}

void Step(TProgressForm* progress) {
    if (progress) progress->Advance();
}

}  // namespace

// ---------------------------------------------------------------- lists

template <class Item>
TItemLists<Item>::~TItemLists() {
    // For the collections whose own destructor already called ClearLists, both lists are empty
    // here, so nothing is freed twice.
    ClearLists();
}

// Both lookups are linear scans, so the Commit and Revert loops built on them take time
// proportional to the product of the two list sizes.
template <class Item>
bool TItemLists<Item>::InItems(const Item* item) const {
    return std::find(FItems.begin(), FItems.end(), item) != FItems.end();
}

template <class Item>
bool TItemLists<Item>::InCommitted(const Item* item) const {
    return std::find(FCommitted.begin(), FCommitted.end(), item) != FCommitted.end();
}

template <class Item>
void TItemLists<Item>::ClearLists() {
    // Only pending deletions, which are in Committed but not in Items, are freed here; items in
    // both lists are left to the second loop so each is deleted once.
    for (auto it = FCommitted.rbegin(); it != FCommitted.rend(); ++it)
        if (!InItems(*it)) delete *it;
    for (Item* i : FItems) delete i;
    FItems.clear();
    FCommitted.clear();
}

template <class Item>
std::unique_ptr<Item> TItemLists<Item>::Extract(Item* item) {
    // An item that is not in Items is left alone, and nullptr comes back.
    if (!InItems(item)) return nullptr;
    Erase(FItems, item);
    // Still in Committed, so it is now a pending deletion; Commit or Revert decides its fate and
    // the caller gets nothing.
    if (InCommitted(item)) return nullptr;
    return std::unique_ptr<Item>(item);
}

// The member templates are defined only in this file, so both item types used by the collections
// are instantiated here.
template class TItemLists<TBusinessObject>;
template class TItemLists<TNamedBusinessObject>;

// ---------------------------------------------------------------- plain

TBusinessObjectCollection::~TBusinessObjectCollection() { ClearLists(); }

bool TBusinessObjectCollection::AddLoaded(TBusinessObject* Item) {
    // An item with ID -1 is never refused, so any number of unstored items can coexist.
    if (Item->GetID() != -1 && FindByID(Item->GetID())) return false;
    AppendLoaded(Item);
    return true;
}

void TBusinessObjectCollection::Clear() { ClearLists(); }

void TBusinessObjectCollection::Load() { Clear(); }

bool TBusinessObjectCollection::Add(TBusinessObject* Item) {
    if (Item->GetID() != -1 && FindByID(Item->GetID())) return false;
    // Only Items gets it, so Commit will write it and Revert will drop it.
    FItems.push_back(Item);
    return true;
}

TBusinessObject* TBusinessObjectCollection::FindSame(const TBusinessObject& Item) const {
    for (TBusinessObject* i : FItems)
        if (i->SameAs(Item)) return i;
    return nullptr;
}

void TBusinessObjectCollection::Commit() {
    // Counting k down means erasing at k leaves the indexes still to visit unchanged.
    for (size_t k = FCommitted.size(); k-- > 0;) {
        TBusinessObject* item = FCommitted[k];
        if (InItems(item)) continue;
        // The row is deleted before the object is freed, and all deletions run before any insert
        // or update.
        item->DeleteAndClear();
        FCommitted.erase(FCommitted.begin() + static_cast<std::ptrdiff_t>(k));
        delete item;
    }
    for (TBusinessObject* item : FItems) {
        // The item counts as committed whatever Insert or Update returns.
        if (!InCommitted(item)) FCommitted.push_back(item);
        if (item->GetID() == -1)
            item->Insert();
        else
            item->Update();
    }
}

void TBusinessObjectCollection::Revert() {
    // Walks backwards for the same erase-while-iterating reason as Commit.
    for (size_t k = FItems.size(); k-- > 0;) {
        TBusinessObject* item = FItems[k];
        if (InCommitted(item)) continue;
        // A pending item that already has a row (stored by hand) loses it.
        if (item->GetID() != -1) item->DeleteAndClear();
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(k));
        delete item;
    }
    // Removed items return at the end of Items in Committed order, so the order after Revert can
    // differ from the order before the removal.
    for (TBusinessObject* item : FCommitted)
        if (!InItems(item)) FItems.push_back(item);
    // Every item left, old or restored, then reverts its own fields.
    for (TBusinessObject* item : FItems) item->Revert();
}

void TBusinessObjectCollection::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    StartProgress(Progress, FItems.size());
    // The count comes first, then each item in Items order; LoadFromStream reads the same shape.
    Stream.WriteInt32(Count());
    for (TBusinessObject* item : FItems) {
        item->SaveToStream(Stream);
        Step(Progress);
    }
}

void TBusinessObjectCollection::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    int32_t n = Stream.ReadCount(1, "item count");
    StartProgress(Progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        // The streamed item is read fully before matching, because SameAs compares its content.
        std::unique_ptr<TBusinessObject> item = CreateItem();
        item->LoadFromStream(Stream);
        if (TBusinessObject* same = FindSame(*item)) {
            // The existing object keeps its identity; the streamed copy is freed when its
            // unique_ptr leaves scope.
            MergeStreamed(*same, *item);
        } else if (Add(item.get())) {
            // Ownership passes only when Add accepts; a refused item (its ID already listed) is
            // freed with the unique_ptr.
            item.release();
        }
        Step(Progress);
    }
}

// ---------------------------------------------------------------- named

bool TNamedBusinessObjectCollection::AddLoadedNamed(TNamedBusinessObject* Item) {
    std::string name = Item->GetName();
    // Empty names are never refused, so several unnamed items can coexist.
    if (!name.empty() && FindByName(name)) return false;
    AppendLoaded(Item);
    return true;
}

TNamedBusinessObject* TNamedBusinessObjectCollection::FindByName(const std::string& Name) const {
    for (TBusinessObject* i : FItems) {
        // Every item is treated as named through a static_cast, with no runtime check.
        auto* named = static_cast<TNamedBusinessObject*>(i);
        if (SameName(named->GetName(), Name)) return named;
    }
    return nullptr;
}

// GetItem goes through vector::at, so an out-of-range index throws std::out_of_range.
TNamedBusinessObject* TNamedBusinessObjectCollection::GetNamedItem(int32_t Index) const {
    return static_cast<TNamedBusinessObject*>(GetItem(Index));
}

std::string TNamedBusinessObjectCollection::GetItemName(int32_t Index) const { return GetNamedItem(Index)->GetName(); }

void TNamedBusinessObjectCollection::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    StartProgress(Progress, FItems.size());
    Stream.WriteInt32(Count());
    for (int32_t k = 0; k < Count(); ++k) {
        // Each item is preceded by its name, which LoadFromStream reads to find a matching item.
        Stream.WriteString(GetItemName(k));
        GetItem(k)->SaveToStream(Stream);
        Step(Progress);
    }
}

void TNamedBusinessObjectCollection::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    int32_t n = Stream.ReadCount(4, "item count");
    StartProgress(Progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        std::string name = Stream.ReadString();
        if (TNamedBusinessObject* existing = FindByName(name)) {
            // The existing object reads the rest of the entry itself, so the streamed values go
            // into the object already in the list.
            existing->LoadFromStream(Stream);
        } else {
            std::unique_ptr<TBusinessObject> item = CreateItem();
            item->LoadFromStream(Stream);
            if (Add(item.get())) item.release();
        }
        Step(Progress);
    }
}

// ---------------------------------------------------------------- associated

TAssociatedObjectCollection::~TAssociatedObjectCollection() { ClearLists(); }

void TAssociatedObjectCollection::Clear() { ClearLists(); }

void TAssociatedObjectCollection::Load() { Clear(); }

TNamedBusinessObject* TAssociatedObjectCollection::FindByName(const std::string& Name) const {
    for (TNamedBusinessObject* i : FItems)
        if (SameName(i->GetName(), Name)) return i;
    return nullptr;
}

bool TAssociatedObjectCollection::AddLoaded(TNamedBusinessObject* Item) {
    std::string name = Item->GetName();
    if (!name.empty() && FindByName(name)) return false;
    AppendLoaded(Item);
    return true;
}

bool TAssociatedObjectCollection::Add(TNamedBusinessObject* Item) {
    std::string name = Item->GetName();
    // The link row needs the item's ID, so unstored items are refused.
    if (Item->GetID() == -1 || (!name.empty() && FindByName(name))) return false;
    FItems.push_back(Item);
    return true;
}

void TAssociatedObjectCollection::Commit() {
    // New links are written first, then removed ones deleted, the reverse of the plain
    // collection's order.
    for (TNamedBusinessObject* item : FItems) {
        if (InCommitted(item)) continue;
        FCommitted.push_back(item);
        Associate(item);
    }
    for (size_t k = FCommitted.size(); k-- > 0;) {
        TNamedBusinessObject* item = FCommitted[k];
        if (InItems(item)) continue;
        // Only the link row goes; the item's own row stays, while the object is freed below.
        Dissociate(item);
        FCommitted.erase(FCommitted.begin() + static_cast<std::ptrdiff_t>(k));
        delete item;
    }
}

void TAssociatedObjectCollection::Revert() {
    // Pending links never reached the database, so they are simply freed.
    for (size_t k = FItems.size(); k-- > 0;) {
        TNamedBusinessObject* item = FItems[k];
        if (InCommitted(item)) continue;
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(k));
        delete item;
    }
    for (TNamedBusinessObject* item : FCommitted)
        if (!InItems(item)) FItems.push_back(item);
}

void TAssociatedObjectCollection::SaveToStream(TStream& Stream, TProgressForm*) {
    // This save reports no progress, unlike the other two collections.
    Stream.WriteInt32(Count());
    for (TNamedBusinessObject* item : FItems) item->SaveToStream(Stream);
}

void TAssociatedObjectCollection::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    int32_t n = Stream.ReadCount(4, "item count");
    StartProgress(Progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        std::unique_ptr<TNamedBusinessObject> item = CreateItem();
        item->LoadFromStream(Stream);
        // An unstored item is inserted first so that Add, which refuses ID -1, can take it as a
        // pending link.
        if (item->GetID() == -1) item->Insert();
        if (Add(item.get())) item.release();
        Step(Progress);
    }
}

}  // namespace kestro
