#pragma once
// Memory of the program's many small objects that live as long as a grid: its
// cells and their metrics, a few hundred thousand pieces of under 256 bytes
// when a national grid is read. The pieces are carved in turn out of blocks
// of a huge page each (NewLargeBlock), so that a grid's cells come in with a
// few faults where the C library's heap, growing a 4 KiB page at a time, took
// one per page. Each size (a multiple of 16 bytes) keeps a list of the pieces
// freed, which the next request of that size takes first. A thread keeps
// pieces of each size for itself, under two batches of 64, and trades
// them with the shared lists a batch at a time, so that threads making cells
// at once seldom meet at a lock; a piece may be freed on any thread, and a
// thread that ends gives its pieces back. The blocks stay with the process: a
// piece freed serves later requests of its size, never of another. A larger
// request, or any request in a build with the address sanitizer (which would
// lose sight of the pieces), goes to operator new.
#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRO_SMALL_BLOCKS_FROM_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRO_SMALL_BLOCKS_FROM_NEW 1
#endif
#endif

namespace kestro {

// False in a build with the address sanitizer, where every piece comes from operator new.
#ifdef KESTRO_SMALL_BLOCKS_FROM_NEW
inline constexpr bool SmallBlocksPooled = false;
#else
inline constexpr bool SmallBlocksPooled = true;
#endif

// The largest piece the pool serves.
constexpr size_t SmallBlockLimit = 256;

// A piece of at least Bytes bytes, aligned to 16; std::bad_alloc when there is none.
void* NewSmallBlock(size_t bytes);
// Gives back a piece of NewSmallBlock(Bytes), Bytes being the same.
void FreeSmallBlock(void* block, size_t bytes) noexcept;

// The allocator of a container whose storage comes from the pool.
template <class T>
struct TSmallBlockAllocator {
    using value_type = T;
    TSmallBlockAllocator() = default;
    template <class U>
    explicit TSmallBlockAllocator(const TSmallBlockAllocator<U>& /*other*/) noexcept {}
    static_assert(alignof(T) <= 16, "pieces are aligned to 16 bytes");
    T* allocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(NewSmallBlock(count * sizeof(T)));
    }
    void deallocate(T* items, size_t count) noexcept { FreeSmallBlock(items, count * sizeof(T)); }
    template <class U>
    bool operator==(const TSmallBlockAllocator<U>& /*other*/) const noexcept {
        return true;
    }
};

// A base whose heirs are made and freed through the pool (cells of grids):
// the heirs' own size comes to operator delete through the virtual
// destructor of the class that derives from this.
struct TSmallBlockObject {
    static void* operator new(size_t bytes) { return NewSmallBlock(bytes); }
    static void operator delete(void* object, size_t bytes) noexcept { FreeSmallBlock(object, bytes); }
};

}  // namespace kestro
