#pragma once
// Items by a whole-number key, visited in key order, whose memory follows the keys held rather
// than the span between them: a grid's cells by column and by row, where a file may place a few
// cells far apart on a grid definition that claims millions of positions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

// T is default-constructible and movable, and converts to true once it holds something (a
// unique_ptr, say): a default T is an empty slot. While the keys held lie close together, the
// items sit in one run from the least key on and are found by an index; once the run would take
// more than Spread slots for each key held (and Slack besides), they sit as pairs sorted by key
// and are found by a binary search, until keys held close enough again make one run of them.
// Either way the slots taken stay within twice (Spread times the keys held plus Slack).
template <class T, class Allocator = std::allocator<T>>
class TKeyedRun {
public:
    static constexpr int64_t Spread = 4;
    static constexpr int64_t Slack = 16;

    // The item at Key; nullptr where no slot is (an empty slot is found, empty).
    T* Find(int32_t key) {
        if (FRun) {
            const int64_t at = int64_t{key} - FFirst;
            return at >= 0 && at < static_cast<int64_t>(FItems.size()) ? &FItems[static_cast<size_t>(at)] : nullptr;
        }
        const auto it = std::lower_bound(FKeys.begin(), FKeys.end(), key);
        return it != FKeys.end() && *it == key ? &FItems[static_cast<size_t>(it - FKeys.begin())] : nullptr;
    }
    const T* Find(int32_t key) const { return const_cast<TKeyedRun*>(this)->Find(key); }

    // The slot of Key, made empty first where there was none.
    T& Slot(int32_t key) {
        if (FItems.empty()) {
            FRun = true;
            FFirst = key;
            FKeys.clear();
            FHeld = 1;
            FItems.resize(1);
            return FItems.front();
        }
        if (T* found = Find(key)) {
            if (!*found) ++FHeld;
            return *found;
        }
        ++FHeld;
        const int64_t first = std::min<int64_t>(key, FirstKey()), last = std::max<int64_t>(key, LastKey());
        if (last - first + 1 <= Spread * FHeld + Slack) return SlotInRun(key, first, last);
        if (FRun) Scatter();
        const auto it = std::lower_bound(FKeys.begin(), FKeys.end(), key);
        const auto at = it - FKeys.begin();
        FKeys.insert(it, key);
        return *FItems.insert(FItems.begin() + at, T());
    }

    // Visit(key, item) for every slot that holds something, in ascending key order.
    template <class TVisit>
    void ForEach(TVisit&& visit) const {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i]) visit(FRun ? static_cast<int32_t>(FFirst + static_cast<int64_t>(i)) : FKeys[i], FItems[i]);
    }

    // The item of the least key that holds something; nullptr for none.
    const T* FirstHeld() const {
        for (const T& item : FItems)
            if (item) return &item;
        return nullptr;
    }

    // The slots the items take, held or empty: what the memory follows.
    size_t Slots() const { return FItems.capacity(); }
    bool Empty() const { return FItems.empty(); }

    void Clear() {
        FItems.clear();
        FKeys.clear();
        FHeld = 0;
    }

private:
    using TKeys = std::vector<int32_t, typename std::allocator_traits<Allocator>::template rebind_alloc<int32_t>>;

    int64_t FirstKey() const { return FRun ? FFirst : FKeys.front(); }
    int64_t LastKey() const { return FRun ? FFirst + static_cast<int64_t>(FItems.size()) - 1 : FKeys.back(); }

    // The slot of Key once the items lie in one run from First to Last.
    T& SlotInRun(int32_t key, int64_t first, int64_t last) {
        if (!FRun || first < FFirst) {
            // Laid out anew: the slots before the first key held move up.
            std::vector<T, Allocator> run;
            run.resize(static_cast<size_t>(last - first + 1));
            for (size_t i = 0; i < FItems.size(); ++i) {
                const int64_t at = FRun ? FFirst + static_cast<int64_t>(i) : FKeys[i];
                run[static_cast<size_t>(at - first)] = std::move(FItems[i]);
            }
            FItems = std::move(run);
            FKeys = TKeys();
            FRun = true;
        } else {
            FItems.resize(static_cast<size_t>(last - first + 1));
        }
        FFirst = static_cast<int32_t>(first);
        return FItems[static_cast<size_t>(int64_t{key} - first)];
    }

    // The items of the run as sorted pairs, its empty slots left out.
    void Scatter() {
        std::vector<T, Allocator> items;
        TKeys keys;
        items.reserve(static_cast<size_t>(FHeld));
        keys.reserve(static_cast<size_t>(FHeld));
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i]) {
                keys.push_back(static_cast<int32_t>(FFirst + static_cast<int64_t>(i)));
                items.push_back(std::move(FItems[i]));
            }
        FItems = std::move(items);
        FKeys = std::move(keys);
        FHeld = static_cast<int64_t>(FItems.size()) + 1;  // with the key being added
        FRun = false;
    }

    bool FRun = true;
    int32_t FFirst = 0;
    int64_t FHeld = 0;  // keys given a slot that held nothing before: an upper bound of the keys held
    std::vector<T, Allocator> FItems;
    TKeys FKeys;  // beside the items when they are not one run
};

}  // namespace kestro
