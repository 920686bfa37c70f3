/*
 * Implements the list bookkeeping, commit, revert and stream logic of the collections. TItemLists
 * keeps three vectors: FItems owns the current items, FRemoved owns committed items taken out, and
 * FCommitted points into either of them; an item always leaves FCommitted before it is freed. The
 * plain collection turns the difference between the lists into Delete, Insert and Update calls,
 * and the associated one into Associate and Dissociate calls. The stream forms write a count and
 * then each item, and reading merges items through FindSame or FindNamed.
 */
#include "objects/db/BusinessObjectCollection.h"

#include "objects/base/Progress.h"
#include "objects/storage/Stream.h"
#include "platform/TextCompare.h"

#include <algorithm>

namespace kestro {

namespace {

// Finds the owning slot of a raw pointer; end() when the list does not own it.
template <class Item>
auto Position(std::vector<std::unique_ptr<Item>>& list, const Item* item) {
    return std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<Item>& p) { return p.get() == item; });
}

void StartProgress(TProgressForm* progress, size_t count) {
    if (progress) progress->SetMaximum(static_cast<int>(count));
}

void Step(TProgressForm* progress) {
    if (progress) progress->Advance();
}

}  // namespace

// ---------------------------------------------------------------- lists

template <class Item>
Item* TItemLists<Item>::FindItemByID(int32_t id) const {
    // A linear search. An id of -1 would match the first unsaved item, so the Add methods search
    // only for stored IDs.
    for (const auto& i : FItems)
        if (i->GetID() == id) return i.get();
    return nullptr;
}

template <class Item>
bool TItemLists<Item>::InItems(const Item* item) const {
    return std::any_of(FItems.begin(), FItems.end(), [&](const std::unique_ptr<Item>& p) { return p.get() == item; });
}

template <class Item>
bool TItemLists<Item>::InCommitted(const Item* item) const {
    return std::find(FCommitted.begin(), FCommitted.end(), item) != FCommitted.end();
}

template <class Item>
void TItemLists<Item>::AppendLoaded(std::unique_ptr<Item> item) {
    // The raw pointer is recorded before the move, while item still holds it.
    FCommitted.push_back(item.get());
    FItems.push_back(std::move(item));
}

template <class Item>
Item* TItemLists<Item>::AppendPending(std::unique_ptr<Item> item) {
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

template <class Item>
void TItemLists<Item>::ClearLists() {
    FCommitted.clear();
    FRemoved.clear();
    FItems.clear();
}

template <class Item>
std::unique_ptr<Item> TItemLists<Item>::ExtractItem(Item* item) {
    auto at = Position(FItems, item);
    if (at == FItems.end()) return nullptr;
    std::unique_ptr<Item> taken = std::move(*at);
    FItems.erase(at);
    // A pending item has no row to delete, so ownership goes back to the caller. A committed one
    // waits in FRemoved for Commit or Revert, and the caller gets nullptr.
    if (!InCommitted(item)) return taken;
    FRemoved.push_back(std::move(taken));
    return nullptr;
}

template <class Item>
template <class Gone>
void TItemLists<Item>::DropRemoved(Gone gone) {
    // Iterates backward, so erasing index k leaves the indexes still to visit unchanged. gone runs
    // while the item is alive, before erasing its unique_ptr from FRemoved frees it.
    for (size_t k = FCommitted.size(); k-- > 0;) {
        Item* item = FCommitted[k];
        auto at = Position(FRemoved, item);
        if (at == FRemoved.end()) continue;
        gone(*item);
        FCommitted.erase(FCommitted.begin() + static_cast<std::ptrdiff_t>(k));
        FRemoved.erase(at);
    }
}

template <class Item>
template <class Gone>
void TItemLists<Item>::DropPending(Gone gone) {
    // Backward for the same reason; only items absent from FCommitted are freed here.
    for (size_t k = FItems.size(); k-- > 0;) {
        if (InCommitted(FItems[k].get())) continue;
        gone(*FItems[k]);
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Pending deletions return after the surviving items, in FCommitted order, so the order can
    // differ from before. Example: committed A, B, C with B extracted reads A, C, B after the
    // revert.
    for (Item* item : FCommitted) {
        auto at = Position(FRemoved, item);
        if (at == FRemoved.end()) continue;
        FItems.push_back(std::move(*at));
        FRemoved.erase(at);
    }
}

template <class Item>
void TItemLists<Item>::MarkCommitted() {
    // Items already committed are not added twice; a pending deletion stays in FCommitted until
    // DropRemoved takes it out.
    for (const auto& item : FItems)
        if (!InCommitted(item.get())) FCommitted.push_back(item.get());
}

template class TItemLists<TBusinessObject>;
template class TItemLists<TNamedBusinessObject>;

// ---------------------------------------------------------------- plain

TBusinessObject* TBusinessObjectCollection::AddItem(std::unique_ptr<TBusinessObject> item) {
    // An unsaved item (ID -1) is always accepted. A stored ID already in the list is refused, and
    // the unique_ptr frees the item on return.
    if (item->GetID() != -1 && FindItemByID(item->GetID())) return nullptr;
    return AppendPending(std::move(item));
}

bool TBusinessObjectCollection::AddLoadedItem(std::unique_ptr<TBusinessObject> item) {
    if (item->GetID() != -1 && FindItemByID(item->GetID())) return false;
    AppendLoaded(std::move(item));
    return true;
}

TBusinessObject* TBusinessObjectCollection::FindSame(const TBusinessObject& item) const {
    for (const auto& i : FItems)
        if (i->SameAs(item)) return i.get();
    return nullptr;
}

void TBusinessObjectCollection::Commit() {
    auto deleteRemoved = [this] { DropRemoved([](TBusinessObject& item) { item.DeleteAndClear(); }); };
    // MarkCommitted runs before the writes, so every current item counts as committed whatever its
    // Insert or Update returns.
    if (!FDeletionsLast) deleteRemoved();
    MarkCommitted();
    for (const auto& item : FItems) {
        // An ID of -1 selects Insert. For the record bases, a successful insert stores the new
        // key, so the next Commit updates the item instead.
        if (item->GetID() == -1)
            item->Insert();
        else
            item->Update();
    }
    if (FDeletionsLast) deleteRemoved();
}

void TBusinessObjectCollection::Revert() {
    // A pending item that already has a row (stored by hand) loses it.
    DropPending([](TBusinessObject& item) {
        // Only pending items that already got a row are deleted; items never stored are just
        // freed.
        if (item.GetID() != -1) item.DeleteAndClear();
    });
    // Runs after the removed items are back in the list, so they too return to their saved
    // records.
    for (const auto& item : FItems) item->Revert();
}

void TBusinessObjectCollection::SaveToStream(TStream& stream, TProgressForm* progress) {
    StartProgress(progress, FItems.size());
    // The count comes from FItems, so pending deletions are not streamed.
    stream.WriteInt32(Count());
    for (const auto& item : FItems) {
        item->SaveToStream(stream);
        Step(progress);
    }
}

void TBusinessObjectCollection::LoadFromStream(TStream& stream, TProgressForm* progress) {
    int32_t n = stream.ReadCount(1, "item count");
    StartProgress(progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        std::unique_ptr<TBusinessObject> item = CreateItem();
        item->LoadFromStream(stream);
        // A match is merged into the existing item, and the streamed item is freed when it goes
        // out of scope. Otherwise AddItem takes it as a pending insert.
        if (TBusinessObject* same = FindSame(*item))
            MergeStreamed(*same, *item);
        else
            AddItem(std::move(item));
        Step(progress);
    }
}

// ---------------------------------------------------------------- named

bool TNamedBusinessObjectCollection::AddLoadedItem(std::unique_ptr<TBusinessObject> item) {
    // The static_cast relies on every item being a TNamedBusinessObject. An empty name is never
    // treated as a duplicate.
    std::string name = static_cast<TNamedBusinessObject&>(*item).GetName();
    if (!name.empty() && FindNamed(name)) return false;
    AppendLoaded(std::move(item));
    return true;
}

TNamedBusinessObject* TNamedBusinessObjectCollection::FindNamed(const std::string& name) const {
    for (const auto& i : FItems) {
        auto* named = static_cast<TNamedBusinessObject*>(i.get());
        // The first match in list order wins.
        if (SameText(named->GetName(), name)) return named;
    }
    return nullptr;
}

void TNamedBusinessObjectCollection::SaveToStream(TStream& stream, TProgressForm* progress) {
    StartProgress(progress, FItems.size());
    stream.WriteInt32(Count());
    for (const auto& item : FItems) {
        // The name goes ahead of the item's own form so that LoadFromStream can read it first and
        // find the existing item.
        stream.WriteString(static_cast<TNamedBusinessObject&>(*item).GetName());
        item->SaveToStream(stream);
        Step(progress);
    }
}

void TNamedBusinessObjectCollection::LoadFromStream(TStream& stream, TProgressForm* progress) {
    int32_t n = stream.ReadCount(4, "item count");
    StartProgress(progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        std::string name = stream.ReadString();
        // The existing item reads the rest in place, so its ID and its position in the list stay.
        if (TNamedBusinessObject* existing = FindNamed(name)) {
            existing->LoadFromStream(stream);
        } else {
            std::unique_ptr<TBusinessObject> item = CreateItem();
            item->LoadFromStream(stream);
            AddItem(std::move(item));
        }
        Step(progress);
    }
}

// ---------------------------------------------------------------- associated

TNamedBusinessObject* TAssociatedObjectCollection::FindNamed(const std::string& name) const {
    for (const auto& i : FItems)
        if (SameText(i->GetName(), name)) return i.get();
    return nullptr;
}

bool TAssociatedObjectCollection::AddLoadedItem(std::unique_ptr<TNamedBusinessObject> item) {
    std::string name = item->GetName();
    if (!name.empty() && FindNamed(name)) return false;
    AppendLoaded(std::move(item));
    return true;
}

TNamedBusinessObject* TAssociatedObjectCollection::AddItem(std::unique_ptr<TNamedBusinessObject> item) {
    std::string name = item->GetName();
    // Only objects that already have a row can be linked, since a link row needs the item's ID.
    if (item->GetID() == -1 || (!name.empty() && FindNamed(name))) return nullptr;
    return AppendPending(std::move(item));
}

void TAssociatedObjectCollection::Commit() {
    // New links are written before MarkCommitted, because it is InCommitted that tells which items
    // are new. Removed items are then dissociated and freed.
    for (const auto& item : FItems)
        if (!InCommitted(item.get())) Associate(item.get());
    MarkCommitted();
    DropRemoved([this](TNamedBusinessObject& item) { Dissociate(&item); });
}

void TAssociatedObjectCollection::Revert() {
    // The callback does nothing: a pending link wrote no row, so dropping it needs no database
    // call.
    DropPending([](TNamedBusinessObject&) {});
}

void TAssociatedObjectCollection::SaveToStream(TStream& stream, TProgressForm*) {
    stream.WriteInt32(Count());
    // Unlike the named collection, no separate name is written before each item.
    for (const auto& item : FItems) item->SaveToStream(stream);
}

void TAssociatedObjectCollection::LoadFromStream(TStream& stream, TProgressForm* progress) {
    int32_t n = stream.ReadCount(4, "item count");
    StartProgress(progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        std::unique_ptr<TNamedBusinessObject> item = CreateItem();
        item->LoadFromStream(stream);
        // An item whose name the database lacks still has ID -1 after loading. Insert gives it a
        // row, so that AddItem, which refuses ID -1, accepts it. If the insert fails, the item is
        // refused and freed.
        if (item->GetID() == -1) item->Insert();
        AddItem(std::move(item));
        Step(progress);
    }
}

}  // namespace kestro
