#include "platform/SmallBlockPool.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/LargeBlock.h"
#include "platform/ThreadOwned.h"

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
// A thread keeps up to twice Batch pieces of a size for itself, and takes or
// gives back Batch at a time: a batch goes in and out of the shared lists in
// one step under the size's lock, so that threads making and freeing cells at
// full speed seldom wait there.
constexpr uint32_t Batch = 64;

// A piece while it is free; the first piece of a batch also links the next batch.
struct TFreePiece {
    TFreePiece* Next;
    TFreePiece* NextBatch;
};
static_assert(sizeof(TFreePiece) <= Granule);

size_t SizeIndex(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / Granule; }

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

// A list of pieces and its length.
struct TPieces {
    TFreePiece* First = nullptr;
    uint32_t Count = 0;

    void Push(TFreePiece* piece) {
        piece->Next = First;
        First = piece;
        ++Count;
    }
    TFreePiece* Pop() {
        TFreePiece* piece = First;
        First = piece->Next;
        --Count;
        return piece;
    }
    // The first Count pieces, cut off this list.
    TPieces Cut(uint32_t count) {
        TPieces cut{First, count};
        TFreePiece* last = First;
        for (uint32_t i = 1; i < count; ++i) last = last->Next;
        First = last->Next;
        last->Next = nullptr;
        Count -= count;
        return cut;
    }
    TFreePiece* Last() const {
        TFreePiece* last = First;
        while (last->Next) last = last->Next;
        return last;
    }
};

// One size as every thread shares it: whole batches given back, pieces given
// back one by one or by a thread that ended, then what is left of its
// current run, which it cuts a batch at a time.
struct alignas(64) TSize {
    std::mutex Mutex;
    TFreePiece* Batches = nullptr;
    TPieces Loose;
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

// Pieces of size Index for a thread that has none: a batch given back, else
// a batch of the loose pieces or all of them, else a new batch from the run.
TPieces TakeShared(size_t index) {
    const size_t pieceBytes = (index + 1) * Granule;
    const size_t batchBytes = pieceBytes * Batch;
    TPool& pool = Pool();
    TSize& size = pool.Sizes[index];
    std::byte* start = nullptr;
    {
        std::lock_guard<std::mutex> lock(size.Mutex);
        if (TFreePiece* batch = size.Batches) {
            size.Batches = batch->NextBatch;
            return TPieces{batch, Batch};
        }
        if (size.Loose.Count > Batch) return size.Loose.Cut(Batch);
        if (size.Loose.Count > 0) return std::exchange(size.Loose, TPieces{});
        if (static_cast<size_t>(size.End - size.Next) < batchBytes) {
            size.Next = pool.Blocks.NewRun();
            size.End = size.Next + RunBytes / batchBytes * batchBytes;
        }
        start = size.Next;
        size.Next += batchBytes;
    }
    TPieces batch;
    for (uint32_t i = Batch; i-- > 0;) batch.Push(reinterpret_cast<TFreePiece*>(start + i * pieceBytes));
    return batch;
}

// Gives back a whole batch, or else any list of pieces, to size Index.
void GiveShared(size_t index, TPieces pieces) {
    TSize& size = Pool().Sizes[index];
    if (pieces.Count == Batch) {
        std::lock_guard<std::mutex> lock(size.Mutex);
        pieces.First->NextBatch = size.Batches;
        size.Batches = pieces.First;
        return;
    }
    TFreePiece* last = pieces.Last();
    std::lock_guard<std::mutex> lock(size.Mutex);
    last->Next = size.Loose.First;
    size.Loose.First = pieces.First;
    size.Loose.Count += pieces.Count;
}

// A thread's own pieces by size; they go back to the shared lists when the
// thread ends (ThreadOwned.h says why that is not a destructor's work).
struct TThreadPieces {
    std::array<TPieces, SizeCount> Sizes;
    TThreadEnd End;
    bool Registered = false;
    // Whether the pieces are gone: a piece made or freed while the thread
    // ends, after them, goes through the shared lists alone; so does every
    // piece of a thread that found no memory to register the pieces' end.
    bool Gone = false;
};
thread_local TThreadPieces ThreadPieces;

void GiveBackThreadPieces(void* owner) {
    auto& pieces = *static_cast<TThreadPieces*>(owner);
    pieces.Gone = true;
    for (size_t index = 0; index < SizeCount; ++index)
        if (pieces.Sizes[index].Count > 0) GiveShared(index, std::exchange(pieces.Sizes[index], TPieces{}));
}

// The calling thread's pieces, or nullptr when they are gone.
TThreadPieces* OwnPieces() noexcept {
    TThreadPieces& pieces = ThreadPieces;
    if (!pieces.Registered && !pieces.Gone) {
        pieces.End.Run = &GiveBackThreadPieces;
        pieces.End.Owner = &pieces;
        pieces.Registered = AtThreadEnd(pieces.End);
        pieces.Gone = !pieces.Registered;
    }
    return pieces.Gone ? nullptr : &pieces;
}

}  // namespace

static_assert(HugePageBytes % RunBytes == 0 && RunBytes >= SmallBlockLimit * Batch);

void* NewSmallBlock(size_t bytes) {
    if (bytes > SmallBlockLimit) return ::operator new(bytes);
    const size_t index = SizeIndex(bytes);
    TThreadPieces* pieces = OwnPieces();
    if (pieces == nullptr) {
        TPieces taken = TakeShared(index);
        TFreePiece* piece = taken.Pop();
        if (taken.Count > 0) GiveShared(index, taken);
        return piece;
    }
    TPieces& own = pieces->Sizes[index];
    if (own.Count == 0) own = TakeShared(index);
    return own.Pop();
}

void FreeSmallBlock(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes > SmallBlockLimit) {
        ::operator delete(block);
        return;
    }
    const size_t index = SizeIndex(bytes);
    auto* piece = static_cast<TFreePiece*>(block);
    TThreadPieces* pieces = OwnPieces();
    if (pieces == nullptr) {
        TPieces one;
        one.Push(piece);
        GiveShared(index, one);
        return;
    }
    TPieces& own = pieces->Sizes[index];
    own.Push(piece);
    if (own.Count >= 2 * Batch) GiveShared(index, own.Cut(Batch));
}

#endif

}  // namespace kestro
