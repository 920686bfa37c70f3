#include "impact/ResultArena.h"

#include <algorithm>
#include <new>

#include "impact/Result.h"

namespace kestro {

TPopulationResult& TResultArena::NewResult(int32_t count) {
    void* place = allocate(sizeof(TPopulationResult), alignof(TPopulationResult));
    return *new (place) TPopulationResult(count, this);
}

void* TResultArena::do_allocate(size_t bytes, size_t alignment) {
    // A block of new[] is aligned for any fundamental type; a stricter
    // alignment is found inside the block.
    const size_t padding = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? alignment : 0;
    void* next = FNext;
    size_t left = FLeft;
    if (!std::align(alignment, bytes, next, left)) {
        const size_t size = std::max(BlockSize, bytes + padding);
        FBlocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        FCapacity += size;
        next = FBlocks.back().get();
        left = size;
        if (!std::align(alignment, bytes, next, left)) throw std::bad_alloc();
    }
    FNext = static_cast<std::byte*>(next) + bytes;
    FLeft = left - bytes;
    return next;
}

}  // namespace kestro
