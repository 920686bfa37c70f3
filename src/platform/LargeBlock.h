#pragma once
// Memory of the program's own large blocks (the arenas of results, the rows read
// from the library before a grid takes them): mapped from the system apart from
// the C library's heaps, aligned to a huge page and advised onto huge pages,
// where the system grants them. Such a block is written from its start into
// memory never touched before, and a huge page comes in with one fault where
// small pages take 512; it goes back to the system whole when it is freed,
// while a heap of the C library that a thread's large blocks came and went
// from was grown and shrunk again a page range at a time. Only these blocks
// are advised: the rest of the process keeps the system's pages as they come.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace kestro {

// The size of a huge page of x86-64.
constexpr size_t HugePageBytes = size_t{2} << 20;

// Frees a block: Mapped bytes of a mapping, or else memory of the C library.
struct TLargeBlockFree {
    size_t Mapped = 0;
    void operator()(std::byte* memory) const;
};
using TLargeBlock = std::unique_ptr<std::byte[], TLargeBlockFree>;

// A block of at least Bytes bytes, its memory not yet touched; std::bad_alloc
// when there is none. From a huge page on, the block is whole huge pages
// mapped on a huge page's boundary and advised onto them; a smaller one is
// memory of the C library. In a build with the address sanitizer every block
// is memory of the C library (aligned to a huge page), whose pointers its leak
// checker follows.
TLargeBlock NewLargeBlock(size_t bytes);
// Frees a block of NewLargeBlock(Bytes), for a holder that keeps the size it
// asked for rather than the block's deleter.
void FreeLargeBlock(std::byte* memory, size_t bytes) noexcept;

// The allocator of a container that may grow past a huge page (the entries
// of a crosswalk, a list of a hundred thousand cells): its storage from a
// quarter of a huge page on is a block of NewLargeBlock of at least a huge
// page, so that a container doubling its way up takes a fault for each of
// its last few sizes where the C library's memory took one per page; a
// smaller one is the C library's memory. The storage goes back with the count
// its container took. Stateless, so that storage moves between containers and
// is freed on any thread.
template <class T>
struct TLargeBlockAllocator {
    using value_type = T;
    TLargeBlockAllocator() = default;
    template <class U>
    explicit TLargeBlockAllocator(const TLargeBlockAllocator<U>& /*other*/) noexcept {}
    static_assert(alignof(T) <= alignof(std::max_align_t), "blocks are aligned as the C library's memory");
    T* allocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return reinterpret_cast<T*>(NewLargeBlock(BlockBytes(count)).release());
    }
    void deallocate(T* items, size_t count) noexcept {
        FreeLargeBlock(reinterpret_cast<std::byte*>(items), BlockBytes(count));
    }
    template <class U>
    bool operator==(const TLargeBlockAllocator<U>& /*other*/) const noexcept {
        return true;
    }

private:
    static size_t BlockBytes(size_t count) {
        const size_t bytes = count * sizeof(T);
        return bytes < HugePageBytes / 4 ? bytes : std::max(bytes, HugePageBytes);
    }
};

}  // namespace kestro
