#include "objects/db/BusinessObjectCollection.h"

#include "objects/base/Progress.h"
#include "objects/storage/Stream.h"
#include "platform/TextCompare.h"

#include <algorithm>

namespace kestro {

namespace {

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
Item* TItemLists<Item>::FindItemByID(int32_t ID) const {
    for (const auto& i : FItems)
        if (i->GetID() == ID) return i.get();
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
    if (!InCommitted(item)) return taken;
    FRemoved.push_back(std::move(taken));
    return nullptr;
}

template <class Item>
template <class Gone>
void TItemLists<Item>::DropRemoved(Gone gone) {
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
    for (size_t k = FItems.size(); k-- > 0;) {
        if (InCommitted(FItems[k].get())) continue;
        gone(*FItems[k]);
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(k));
    }
    for (Item* item : FCommitted) {
        auto at = Position(FRemoved, item);
        if (at == FRemoved.end()) continue;
        FItems.push_back(std::move(*at));
        FRemoved.erase(at);
    }
}

template <class Item>
void TItemLists<Item>::MarkCommitted() {
    for (const auto& item : FItems)
        if (!InCommitted(item.get())) FCommitted.push_back(item.get());
}

template class TItemLists<TBusinessObject>;
template class TItemLists<TNamedBusinessObject>;

// ---------------------------------------------------------------- plain

TBusinessObject* TBusinessObjectCollection::AddItem(std::unique_ptr<TBusinessObject> Item) {
    if (Item->GetID() != -1 && FindItemByID(Item->GetID())) return nullptr;
    return AppendPending(std::move(Item));
}

bool TBusinessObjectCollection::AddLoadedItem(std::unique_ptr<TBusinessObject> Item) {
    if (Item->GetID() != -1 && FindItemByID(Item->GetID())) return false;
    AppendLoaded(std::move(Item));
    return true;
}

TBusinessObject* TBusinessObjectCollection::FindSame(const TBusinessObject& Item) const {
    for (const auto& i : FItems)
        if (i->SameAs(Item)) return i.get();
    return nullptr;
}

void TBusinessObjectCollection::Commit() {
    auto deleteRemoved = [this] { DropRemoved([](TBusinessObject& item) { item.DeleteAndClear(); }); };
    if (!FDeletionsLast) deleteRemoved();
    MarkCommitted();
    for (const auto& item : FItems) {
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
        if (item.GetID() != -1) item.DeleteAndClear();
    });
    for (const auto& item : FItems) item->Revert();
}

void TBusinessObjectCollection::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    StartProgress(Progress, FItems.size());
    Stream.WriteInt32(Count());
    for (const auto& item : FItems) {
        item->SaveToStream(Stream);
        Step(Progress);
    }
}

void TBusinessObjectCollection::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    int32_t n = Stream.ReadCount(1, "item count");
    StartProgress(Progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        std::unique_ptr<TBusinessObject> item = CreateItem();
        item->LoadFromStream(Stream);
        if (TBusinessObject* same = FindSame(*item))
            MergeStreamed(*same, *item);
        else
            AddItem(std::move(item));
        Step(Progress);
    }
}

// ---------------------------------------------------------------- named

bool TNamedBusinessObjectCollection::AddLoadedItem(std::unique_ptr<TBusinessObject> Item) {
    std::string name = static_cast<TNamedBusinessObject&>(*Item).GetName();
    if (!name.empty() && FindNamed(name)) return false;
    AppendLoaded(std::move(Item));
    return true;
}

TNamedBusinessObject* TNamedBusinessObjectCollection::FindNamed(const std::string& Name) const {
    for (const auto& i : FItems) {
        auto* named = static_cast<TNamedBusinessObject*>(i.get());
        if (SameText(named->GetName(), Name)) return named;
    }
    return nullptr;
}

void TNamedBusinessObjectCollection::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    StartProgress(Progress, FItems.size());
    Stream.WriteInt32(Count());
    for (const auto& item : FItems) {
        Stream.WriteString(static_cast<TNamedBusinessObject&>(*item).GetName());
        item->SaveToStream(Stream);
        Step(Progress);
    }
}

void TNamedBusinessObjectCollection::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    int32_t n = Stream.ReadCount(4, "item count");
    StartProgress(Progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        std::string name = Stream.ReadString();
        if (TNamedBusinessObject* existing = FindNamed(name)) {
            existing->LoadFromStream(Stream);
        } else {
            std::unique_ptr<TBusinessObject> item = CreateItem();
            item->LoadFromStream(Stream);
            AddItem(std::move(item));
        }
        Step(Progress);
    }
}

// ---------------------------------------------------------------- associated

TNamedBusinessObject* TAssociatedObjectCollection::FindNamed(const std::string& Name) const {
    for (const auto& i : FItems)
        if (SameText(i->GetName(), Name)) return i.get();
    return nullptr;
}

bool TAssociatedObjectCollection::AddLoadedItem(std::unique_ptr<TNamedBusinessObject> Item) {
    std::string name = Item->GetName();
    if (!name.empty() && FindNamed(name)) return false;
    AppendLoaded(std::move(Item));
    return true;
}

TNamedBusinessObject* TAssociatedObjectCollection::AddItem(std::unique_ptr<TNamedBusinessObject> Item) {
    std::string name = Item->GetName();
    if (Item->GetID() == -1 || (!name.empty() && FindNamed(name))) return nullptr;
    return AppendPending(std::move(Item));
}

void TAssociatedObjectCollection::Commit() {
    for (const auto& item : FItems)
        if (!InCommitted(item.get())) Associate(item.get());
    MarkCommitted();
    DropRemoved([this](TNamedBusinessObject& item) { Dissociate(&item); });
}

void TAssociatedObjectCollection::Revert() {
    DropPending([](TNamedBusinessObject&) {});
}

void TAssociatedObjectCollection::SaveToStream(TStream& Stream, TProgressForm*) {
    Stream.WriteInt32(Count());
    for (const auto& item : FItems) item->SaveToStream(Stream);
}

void TAssociatedObjectCollection::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    int32_t n = Stream.ReadCount(4, "item count");
    StartProgress(Progress, static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        std::unique_ptr<TNamedBusinessObject> item = CreateItem();
        item->LoadFromStream(Stream);
        if (item->GetID() == -1) item->Insert();
        AddItem(std::move(item));
        Step(Progress);
    }
}

}  // namespace kestro
