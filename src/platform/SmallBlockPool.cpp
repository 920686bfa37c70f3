#include "platform/SmallBlockPool.h"

#include <array>
#include <mutex>
#include <vector>

#include "platform/LargeBlock.h"

namespace kestro {

#ifdef KESTRO_SMALL_BLOCKS_FROM_NEW

void* NewSmallBlock(size_t bytes) { return ::operator new(bytes); }

void FreeSmallBlock(void* block, size_t /*bytes*/) noexcept { ::operator delete(block); }

#else

namespace {

constexpr size_t Granule = 16;
constexpr size_t SizeCount = SmallBlockLimit / Granule;
// What a size takes from the huge-page blocks at a time.
constexpr size_t RunBytes = size_t{64} << 10;

struct TFreePiece {
    TFreePiece* Next;
};

// The huge-page blocks, cut into runs for the sizes.
class TBlocks {
public:
    std::byte* NewRun() {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FNext == FEnd) {
            FBlocks.push_back(NewLargeBlock(HugePageBytes));
            FNext = FBlocks.back().get();
            FEnd = FNext + HugePageBytes;
        }
        std::byte* run = FNext;
        FNext += RunBytes;
        return run;
    }

private:
    std::mutex FMutex;
    std::vector<TLargeBlock> FBlocks;
    std::byte* FNext = nullptr;
    std::byte* FEnd = nullptr;
};

// One size: the pieces freed, then what is left of its current run.
struct TSize {
    std::mutex Mutex;
    TFreePiece* Freed = nullptr;
    std::byte* Next = nullptr;
    std::byte* End = nullptr;
};

struct TPool {
    TBlocks Blocks;
    std::array<TSize, SizeCount> Sizes;
};

// Made on first use and never destroyed, so that a grid freed while the
// process ends still finds it.
TPool& Pool() {
    static TPool* pool = new TPool;
    return *pool;
}

}  // namespace

static_assert(HugePageBytes % RunBytes == 0 && RunBytes % SmallBlockLimit == 0);

void* NewSmallBlock(size_t bytes) {
    if (bytes > SmallBlockLimit) return ::operator new(bytes);
    const size_t index = bytes == 0 ? 0 : (bytes - 1) / Granule;
    const size_t pieceBytes = (index + 1) * Granule;
    TPool& pool = Pool();
    TSize& size = pool.Sizes[index];
    std::lock_guard<std::mutex> lock(size.Mutex);
    if (TFreePiece* piece = size.Freed) {
        size.Freed = piece->Next;
        return piece;
    }
    if (static_cast<size_t>(size.End - size.Next) < pieceBytes) {
        size.Next = pool.Blocks.NewRun();
        size.End = size.Next + RunBytes / pieceBytes * pieceBytes;
    }
    void* piece = size.Next;
    size.Next += pieceBytes;
    return piece;
}

void FreeSmallBlock(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes > SmallBlockLimit) {
        ::operator delete(block);
        return;
    }
    TSize& size = Pool().Sizes[bytes == 0 ? 0 : (bytes - 1) / Granule];
    std::lock_guard<std::mutex> lock(size.Mutex);
    auto* piece = static_cast<TFreePiece*>(block);
    piece->Next = size.Freed;
    size.Freed = piece;
}

#endif

}  // namespace kestro
