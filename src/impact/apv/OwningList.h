#pragma once
// An owning list of the configuration's parts (pooling trees, valuations,
// QALY valuations).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace kestro {

template <class T>
class TOwningList {
public:
    virtual ~TOwningList() = default;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // An index outside the list raises ERangeError.
    T* GetItem(int32_t index) const { return FItems[CheckedIndex(index)].get(); }
    // Appends the item (owned); its index.
    int32_t Add(std::unique_ptr<T> item) {
        FItems.push_back(std::move(item));
        return Count() - 1;
    }
    // Frees every item.
    void Clear() { FItems.clear(); }
    // Replaces (and frees) the item at Index.
    void SetItem(int32_t index, std::unique_ptr<T> item) { FItems[CheckedIndex(index)] = std::move(item); }

private:
    size_t CheckedIndex(int32_t index) const {
        if (index < 0 || index >= Count())
            throw ERangeError("Index " + std::to_string(index) + " is outside the list of " + std::to_string(Count()) +
                              " items.");
        return static_cast<size_t>(index);
    }
    std::vector<std::unique_ptr<T>> FItems;
};

}  // namespace kestro
