#include "platform/LargeBlock.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kestro {

void TLargeBlockFree::operator()(std::byte* memory) const {
    if (Mapped > 0)
        ::munmap(memory, Mapped);
    else
        std::free(memory);
}

#if defined(__SANITIZE_ADDRESS__)
#define KESTRO_LARGE_BLOCKS_FROM_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRO_LARGE_BLOCKS_FROM_MALLOC 1
#endif
#endif

namespace {

// The bytes mapped for a block of Bytes: whole huge pages from a huge page on,
// else none (memory of the C library).
size_t MappedBytes(size_t bytes) {
#ifdef KESTRO_LARGE_BLOCKS_FROM_MALLOC
    static_cast<void>(bytes);
    return 0;
#else
    return bytes < HugePageBytes ? 0 : (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
#endif
}

}  // namespace

TLargeBlock NewLargeBlock(size_t bytes) {
#ifdef KESTRO_LARGE_BLOCKS_FROM_MALLOC
    // The address sanitizer's leak checker follows the pointers held in the
    // C library's memory alone: a block of pieces that point to the heap
    // (cells of grids) lies there, where it also sees a write past its end.
    if (bytes >= HugePageBytes) {
        if (bytes > SIZE_MAX - HugePageBytes) throw std::bad_alloc();
        void* memory = std::aligned_alloc(HugePageBytes, (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes);
        if (!memory) throw std::bad_alloc();
        return TLargeBlock(static_cast<std::byte*>(memory));
    }
#endif
    if (bytes < HugePageBytes) {
        void* memory = std::malloc(std::max<size_t>(1, bytes));
        if (!memory) throw std::bad_alloc();
        return TLargeBlock(static_cast<std::byte*>(memory));
    }
    if (bytes > SIZE_MAX - 2 * HugePageBytes) throw std::bad_alloc();
    const size_t rounded = MappedBytes(bytes);
    // A huge page more than the block, of which the part before the first
    // boundary and the part after the block go back at once.
    const size_t mapped = rounded + HugePageBytes;
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::byte*>(map);
    const size_t head = (HugePageBytes - reinterpret_cast<uintptr_t>(start) % HugePageBytes) % HugePageBytes;
    if (head > 0) ::munmap(start, head);
    ::munmap(start + head + rounded, HugePageBytes - head);
    std::byte* block = start + head;
    // Only advice: memory without huge pages serves as well.
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return TLargeBlock(block, TLargeBlockFree{rounded});
}

void FreeLargeBlock(std::byte* memory, size_t bytes) noexcept { TLargeBlockFree{MappedBytes(bytes)}(memory); }

}  // namespace kestro
