#pragma once
// A circular doubly linked list with a sentinel. The mesh keeps its quad
// edges in one, newest first, and unlinks any of them in constant time.
// The list owns its items, not the data they hold.
#include <cstdint>
#include <limits>

#include "platform/Exception.h"

namespace kestro {

template <class T>
struct TListItem {
    T* Data = nullptr;
    TListItem* Prev = nullptr;
    TListItem* Next = nullptr;
};

template <class T>
class TLList {
public:
    TLList() { FHead.Prev = FHead.Next = &FHead; }
    ~TLList() {
        while (!IsEmpty()) DeleteAfter(First());
    }
    TLList(const TLList&) = delete;
    TLList& operator=(const TLList&) = delete;

    // The sentinel: its Next is the first item, its Prev the last.
    TListItem<T>* First() { return &FHead; }
    const TListItem<T>* First() const { return &FHead; }
    static TListItem<T>* Next(TListItem<T>* item) { return item->Next; }
    static TListItem<T>* Prev(TListItem<T>* item) { return item->Prev; }
    bool IsEmpty() const { return FHead.Next == &FHead; }
    bool IsLast(const TListItem<T>* item) const { return item->Next == &FHead; }
    int32_t Count() const { return FCount; }

    // A new item holding Data right after Item.
    TListItem<T>* InsertAfter(TListItem<T>* item, T* data) {
        if (FCount == std::numeric_limits<int32_t>::max()) throw ERangeError("TLList: item count overflow");
        auto* added = new TListItem<T>{data, item, item->Next};
        item->Next->Prev = added;
        item->Next = added;
        ++FCount;
        return added;
    }
    // Unlinks and frees the item after Item (never the sentinel).
    void DeleteAfter(TListItem<T>* item) {
        TListItem<T>* removed = item->Next;
        if (removed == &FHead) return;
        item->Next = removed->Next;
        removed->Next->Prev = item;
        delete removed;
        --FCount;
    }
    static T* DataOfNext(const TListItem<T>* item) { return item->Next->Data; }

private:
    TListItem<T> FHead;
    int32_t FCount = 0;
};

}  // namespace kestro
