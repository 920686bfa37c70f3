#pragma once
// Memory for the many results of a cell pass. Each result and its
// percentiles are cut from large blocks that the arena frees all at once when
// it goes: a pass makes no heap allocation per result, and its results cost
// nothing to free. One thread fills an arena at a time (a run gives each
// worker its own). Results made here are never deleted one by one: they live
// as long as the arena, which the holder of the results keeps (a result grid,
// TResultGrid::KeepArena); result collections hold them lent
// (TResultCollection::AddLent).
//
// The blocks of an arena that goes are kept for the arenas made after it (up
// to a bound), so that a second run reuses the pages of the first instead of
// faulting fresh ones in and handing them back to the system. A block lies on
// huge pages where the system grants them (platform/LargeBlock.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

#include "platform/LargeBlock.h"

namespace kestro {

class TPopulationResult;

class TResultArena final : public std::pmr::memory_resource {
public:
    TResultArena() = default;
    ~TResultArena() override;
    TResultArena(const TResultArena&) = delete;
    TResultArena& operator=(const TResultArena&) = delete;

    // A new result of Count percentiles, every figure 0, held by the arena.
    TPopulationResult& NewResult(int32_t count);
    // The bytes of the blocks taken so far.
    size_t Capacity() const { return FCapacity; }

    // Blocks of 4 MiB: few to take and free, and all alike, so that any kept
    // block serves any arena.
    static constexpr size_t BlockSize = size_t{4} << 20;
    // The most memory kept for later arenas.
    static constexpr size_t KeptBlocksLimit = size_t{512} << 20;

private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    // Memory returns with the arena, never piece by piece.
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    struct TBlock {
        TLargeBlock Memory;
        size_t Size;
    };
    std::vector<TBlock> FBlocks;
    std::byte* FNext = nullptr;
    size_t FLeft = 0;
    size_t FCapacity = 0;
};

}  // namespace kestro
