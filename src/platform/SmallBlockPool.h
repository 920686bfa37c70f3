#pragma once
// Memory of the program's many small pieces that live as long as a grid: its
// cells and their metrics, and the daily values of each metric, a few hundred
// thousand pieces of up to a few kilobytes when a national grid is read. The
// pieces are carved in turn out of blocks of a huge page each
// (NewLargeBlock), so that a grid comes in with a few faults where the C
// library's heap, growing a 4 KiB page at a time, took one per page. Each
// size keeps a list of the pieces freed, which the next request of that size
// takes first: multiples of 16 bytes up to 256, then four sizes to each
// doubling up to SmallBlockLimit. A thread keeps pieces of each size for
// itself, under two batches, and trades them with the shared lists a batch at
// a time, so that threads making cells at once seldom meet at a lock; a piece
// may be freed on any thread, and a thread that ends gives its pieces back.
// The blocks stay with the process: a piece freed serves later requests of
// its size, never of another. A larger request goes to operator new.
//
// A piece goes back with the size it was made with, which no caller writes:
// a container's allocator (TSmallBlockAllocator) gives back the count its
// container took, of the type it is made for, and an object of a class
// derived from TSmallBlockObject is freed with the size of the class it was
// made as, through the virtual destructor that the base declares.
//
// In a build with the address sanitizer the pool is the same: a piece is
// addressable to the bytes asked for while it is held, and poisoned while it
// is free, as are the blocks until they are carved, so that a read or write
// of a freed piece or past the bytes asked for is reported as on the heap; a
// piece given back while it is free (a double free), or one never handed out,
// is reported there too and handed out no second time, a piece of 0 bytes as
// well (its first link marks it held). Other builds check nothing on that
// path; there a request of 0 bytes takes a piece of 16 as one of 1 to 16
// does, a piece of its own until it is given back.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <string>

namespace kestro {

// The largest piece the pool serves.
constexpr size_t SmallBlockLimit = 4096;

template <class T>
struct TSmallBlockAllocator;
struct TSmallBlockObject;
class TSmallBlockResource;

// What a request of Bytes takes of memory, 0 for none (an empty container asks for nothing): of the
// pool, the piece that serves it; past SmallBlockLimit what operator new takes (HeapBytes). What a
// grid's cells will take is worked out from it before they are made.
size_t SmallBlockBytes(size_t bytes);
// What operator new takes of the C library's heap for a request of Bytes: the request and the
// heap's header of 8 bytes, in steps of 16, at least 32; 0 for none.
size_t HeapBytes(size_t bytes);
// What a string takes of the heap beside the object: nothing while the text fits in the object.
size_t HeapBytes(const std::string& text);

// The pool's own entry points, reached only through the allocator and the
// object base below, which take the size from the type.
class TSmallBlocks {
    // A piece of at least Bytes bytes, aligned to 16; std::bad_alloc when there is none.
    static void* New(size_t bytes);
    // Gives back a piece of New(Bytes), Bytes being the same.
    static void Free(void* block, size_t bytes) noexcept;

    template <class T>
    friend struct TSmallBlockAllocator;
    friend struct TSmallBlockObject;
    friend class TSmallBlockResource;
};

// The allocator of a container whose storage comes from the pool: stateless,
// so that a container's storage may be moved to another container, or freed,
// on any thread.
template <class T>
struct TSmallBlockAllocator {
    using value_type = T;
    TSmallBlockAllocator() = default;
    template <class U>
    explicit TSmallBlockAllocator(const TSmallBlockAllocator<U>& /*other*/) noexcept {}
    static_assert(alignof(T) <= 16, "pieces are aligned to 16 bytes");
    // The bytes of one item; T may be a pointer (a list of cells), whose size is meant.
    static constexpr size_t ItemBytes = sizeof(T);  // NOLINT(bugprone-sizeof-expression)
    T* allocate(size_t count) {
        if (count > SIZE_MAX / ItemBytes) throw std::bad_array_new_length();
        return static_cast<T*>(TSmallBlocks::New(count * ItemBytes));
    }
    void deallocate(T* items, size_t count) noexcept { TSmallBlocks::Free(items, count * ItemBytes); }
    template <class U>
    bool operator==(const TSmallBlockAllocator<U>& /*other*/) const noexcept {
        return true;
    }
};

// A base whose heirs are made and freed through the pool (cells of grids).
// The destructor is virtual here, so that a delete through any class of the
// hierarchy runs the most derived class's deleting destructor, which passes
// its own size to operator delete: the size the object was made with.
struct TSmallBlockObject {
    TSmallBlockObject() = default;
    TSmallBlockObject(const TSmallBlockObject&) = default;
    TSmallBlockObject& operator=(const TSmallBlockObject&) = default;
    virtual ~TSmallBlockObject() = default;
    static void* operator new(size_t bytes) { return TSmallBlocks::New(bytes); }
    static void operator delete(void* object, size_t bytes) noexcept { TSmallBlocks::Free(object, bytes); }
};

// The pool as a memory resource, for a container of std::pmr (the percentiles
// of a result), which gives a piece back with the size it took; a piece
// aligned to more than 16 bytes comes from operator new. One for the process,
// never destroyed.
std::pmr::memory_resource* SmallBlockResource();

}  // namespace kestro
