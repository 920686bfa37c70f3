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
#include <cstddef>
#include <memory>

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

}  // namespace kestro
