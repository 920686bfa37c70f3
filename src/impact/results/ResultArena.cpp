#include "impact/results/ResultArena.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "impact/results/Result.h"

namespace kestro {

namespace {

// Blocks of arenas gone, for the arenas to come; any thread takes and gives.
struct TKeptBlocks {
    std::mutex Guard;
    std::vector<TLargeBlock> Blocks;

    TLargeBlock Take() {
        {
            std::lock_guard<std::mutex> lock(Guard);
            if (!Blocks.empty()) {
                TLargeBlock block = std::move(Blocks.back());
                Blocks.pop_back();
                return block;
            }
        }
        return NewLargeBlock(TResultArena::BlockSize);
    }
    // Keeps the block while the bound allows; else it is freed.
    void Give(TLargeBlock block) {
        std::lock_guard<std::mutex> lock(Guard);
        if (Blocks.size() < TResultArena::KeptBlocksLimit / TResultArena::BlockSize) Blocks.push_back(std::move(block));
    }
};

// Never destroyed: an arena may go during the program's exit, after the
// function statics made before it are gone.
TKeptBlocks& KeptBlocks() {
    static TKeptBlocks* kept = new TKeptBlocks;
    return *kept;
}

}  // namespace

TResultArena::~TResultArena() {
    for (TBlock& block : FBlocks)
        if (block.Size == BlockSize) KeptBlocks().Give(std::move(block.Memory));
}

TPopulationResult& TResultArena::NewResult(int32_t count) {
    void* place = allocate(sizeof(TPopulationResult), alignof(TPopulationResult));
    return *::new (place) TPopulationResult(count, this);
}

void* TResultArena::do_allocate(size_t bytes, size_t alignment) {
    void* next = FNext;
    size_t left = FLeft;
    if (!std::align(alignment, bytes, next, left)) {
        // A block of new[] is aligned for any fundamental type; a stricter
        // alignment or a larger piece gets a block of its own size.
        const size_t padding = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? alignment : 0;
        TBlock block{nullptr, std::max(BlockSize, bytes + padding)};
        block.Memory = block.Size == BlockSize ? KeptBlocks().Take() : NewLargeBlock(block.Size);
        next = block.Memory.get();
        left = block.Size;
        FCapacity += block.Size;
        FBlocks.push_back(std::move(block));
        if (!std::align(alignment, bytes, next, left)) throw std::bad_alloc();
    }
    FNext = static_cast<std::byte*>(next) + bytes;
    FLeft = left - bytes;
    return next;
}

}  // namespace kestro
