#pragma once
// Memory for the many results of a cell pass. Each result and its
// percentiles are cut from large blocks that the arena frees all at once when
// it goes: a pass makes no heap allocation per result, and its results cost
// nothing to free. One thread fills an arena at a time (a run gives each
// worker its own). Results made here are never deleted one by one: they live
// as long as the arena, which the holder of the results keeps (a result grid,
// TResultGrid::KeepArena); result collections hold them lent
// (TResultCollection::AddLent).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

namespace kestro {

class TPopulationResult;

class TResultArena final : public std::pmr::memory_resource {
public:
    TResultArena() = default;
    TResultArena(const TResultArena&) = delete;
    TResultArena& operator=(const TResultArena&) = delete;

    // A new result of Count percentiles, every figure 0, held by the arena.
    TPopulationResult& NewResult(int32_t count);
    // The bytes of the blocks taken so far.
    size_t Capacity() const { return FCapacity; }

private:
    // Blocks of 1 MiB: few enough that freeing them is nothing, small enough
    // that the heap keeps them for the next run instead of mapping fresh pages.
    static constexpr size_t BlockSize = size_t{1} << 20;

    void* do_allocate(size_t bytes, size_t alignment) override;
    // Memory returns with the arena, never piece by piece.
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::vector<std::unique_ptr<std::byte[]>> FBlocks;
    std::byte* FNext = nullptr;
    size_t FLeft = 0;
    size_t FCapacity = 0;
};

}  // namespace kestro
