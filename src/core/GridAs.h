#pragma once
// A loaded grid as the kind of grid the caller needs.
#include <memory>

#include "core/Grid.h"

namespace kestro {

// Null, the grid deleted, when the file held a grid of another kind.
template <class T>
std::unique_ptr<T> GridAs(std::unique_ptr<TGrid> grid) {
    T* typed = dynamic_cast<T*>(grid.get());
    if (!typed) return nullptr;
    static_cast<void>(grid.release());
    return std::unique_ptr<T>(typed);
}

}  // namespace kestro
