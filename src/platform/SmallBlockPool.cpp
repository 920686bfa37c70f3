#include "platform/SmallBlockPool.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/LargeBlock.h"
#include "platform/ThreadOwned.h"

namespace kestro {

namespace {

// The sizes: multiples of Granule up to EvenSizesLimit, then StepsPerDoubling
// sizes to each doubling up to SmallBlockLimit, each a multiple of Granule.
constexpr size_t Granule = 16;
constexpr size_t EvenSizesLimit = 256;
constexpr size_t EvenSizeCount = EvenSizesLimit / Granule;
constexpr size_t StepsPerDoubling = 4;
constexpr size_t SizeCount = EvenSizeCount + StepsPerDoubling * static_cast<size_t>(std::bit_width(SmallBlockLimit) -
                                                                                    std::bit_width(EvenSizesLimit));

// The size that serves a request of Bytes (up to SmallBlockLimit).
constexpr size_t SizeIndex(size_t bytes) {
    if (bytes <= EvenSizesLimit) return bytes == 0 ? 0 : (bytes - 1) / Granule;
    const size_t below = size_t{1} << (std::bit_width(bytes - 1) - 1);  // below < bytes <= 2 * below
    const auto doubling = static_cast<size_t>(std::bit_width(below) - std::bit_width(EvenSizesLimit));
    return EvenSizeCount + doubling * StepsPerDoubling + (bytes - 1 - below) / (below / StepsPerDoubling);
}

// The bytes of a piece of size Index.
constexpr size_t PieceBytes(size_t index) {
    if (index < EvenSizeCount) return (index + 1) * Granule;
    const size_t doubling = (index - EvenSizeCount) / StepsPerDoubling;
    const size_t step = (index - EvenSizeCount) % StepsPerDoubling;
    const size_t below = EvenSizesLimit << doubling;
    return below + (step + 1) * (below / StepsPerDoubling);
}

// Whether every request lands on the smallest size that holds it.
constexpr bool SizesServeEveryRequest() {
    for (size_t bytes = 1; bytes <= SmallBlockLimit; ++bytes) {
        const size_t index = SizeIndex(bytes);
        if (index >= SizeCount || PieceBytes(index) < bytes || PieceBytes(index) % Granule != 0) return false;
        if (index > 0 && PieceBytes(index - 1) >= bytes) return false;
    }
    return PieceBytes(SizeCount - 1) == SmallBlockLimit;
}
static_assert(SizesServeEveryRequest());

// What a size takes from the huge-page blocks at a time.
constexpr size_t RunBytes = size_t{64} << 10;
// A thread keeps up to two batches of a size for itself, and takes or gives
// back a batch at a time: a batch goes in and out of the shared lists in one
// step under the size's lock, so that threads making and freeing cells at
// full speed seldom wait there. A batch is 64 pieces, fewer of the sizes past
// 256 bytes, so that a batch stays within BatchBytes.
constexpr uint32_t MostBatchPieces = 64;
constexpr size_t BatchBytes = size_t{16} << 10;
constexpr uint32_t BatchPieces(size_t index) {
    return static_cast<uint32_t>(std::min<size_t>(MostBatchPieces, BatchBytes / PieceBytes(index)));
}
static_assert(HugePageBytes % RunBytes == 0 && RunBytes >= BatchBytes && BatchBytes >= SmallBlockLimit);

// The address sanitizer's view of the pool's memory; nothing in other builds.
void Poison(const void* memory, size_t bytes) { ASAN_POISON_MEMORY_REGION(memory, bytes); }
void Unpoison(const void* memory, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(memory, bytes); }

// A piece while it is free; the first piece of a batch also links the next
// batch. Its links are read and written through Link and SetLink, which lay
// them open to the address sanitizer for that moment alone.
struct TFreePiece {
    TFreePiece* Next;
    TFreePiece* NextBatch;
};
static_assert(sizeof(TFreePiece) <= Granule);
using TLink = TFreePiece* TFreePiece::*;

TFreePiece* Link(TFreePiece* piece, TLink link) {
    Unpoison(piece, sizeof(TFreePiece));
    TFreePiece* linked = piece->*link;
    Poison(piece, sizeof(TFreePiece));
    return linked;
}

void SetLink(TFreePiece* piece, TLink link, TFreePiece* linked) {
    Unpoison(piece, sizeof(TFreePiece));
    piece->*link = linked;
    Poison(piece, sizeof(TFreePiece));
}

// Whether a piece given back is held, as it must be: in the address
// sanitizer's build a piece that is free (given back before) or was never
// handed out (its block not carved yet) is poisoned from its first byte on,
// where a held piece of one byte or more is addressable there. A held piece of
// 0 bytes has no byte open: while it is held, its first link holds the address
// of HeldEmpty, which no free piece's does (a free piece links pieces or
// nothing). A piece that is not held is reported as the sanitizer reports a
// bad access, with the stack of the call that gave it back, and is kept out of
// the lists, so that it is not handed out twice should the sanitizer go on
// after its report. Other builds check nothing.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRO_POOL_CHECKS_FREES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRO_POOL_CHECKS_FREES 1
#endif
#endif

#ifdef KESTRO_POOL_CHECKS_FREES
// No piece of the pool, so that no free piece links it.
TFreePiece HeldEmpty{};

// A piece's first link, read whatever the sanitizer's view of its bytes, which stays as it is.
[[gnu::noinline, gnu::no_sanitize_address]] const TFreePiece* FirstLink(const void* piece) {
    return static_cast<const TFreePiece*>(piece)->Next;
}

void MarkHeld(void* piece, size_t bytes) {
    if (bytes == 0) SetLink(static_cast<TFreePiece*>(piece), &TFreePiece::Next, &HeldEmpty);
}

// Kept out of line, so that the frame it reports from is the pool's own.
[[gnu::noinline]] bool IsHeld(void* piece, size_t bytes) {
    const bool poisoned = __asan_address_is_poisoned(piece) != 0;
    if (bytes == 0 ? poisoned && FirstLink(piece) == &HeldEmpty : !poisoned) return true;
    std::fprintf(stderr,
                 "The pool of small pieces was given back a piece of %zu bytes at %p that it does not hold "
                 "(given back twice, or never handed out).\n",
                 bytes, piece);
    int here = 0;
    __asan_report_error(__builtin_return_address(0), __builtin_frame_address(0), &here, piece, 1,
                        std::max<size_t>(bytes, 1));
    return false;
}
#else
constexpr void MarkHeld(void* /*piece*/, size_t /*bytes*/) {}
constexpr bool IsHeld(void* /*piece*/, size_t /*bytes*/) { return true; }
#endif

// The huge-page blocks, cut into runs for the sizes. A block is poisoned
// until its pieces are handed out.
class TBlocks {
public:
    std::byte* NewRun() {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FNext == FEnd) {
            FBlocks.push_back(NewLargeBlock(HugePageBytes));
            FNext = FBlocks.back().get();
            FEnd = FNext + HugePageBytes;
            Poison(FNext, HugePageBytes);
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
        SetLink(piece, &TFreePiece::Next, First);
        First = piece;
        ++Count;
    }
    TFreePiece* Pop() {
        TFreePiece* piece = First;
        First = Link(piece, &TFreePiece::Next);
        --Count;
        return piece;
    }
    // The first Count pieces, cut off this list.
    TPieces Cut(uint32_t count) {
        TPieces cut{First, count};
        TFreePiece* last = First;
        for (uint32_t i = 1; i < count; ++i) last = Link(last, &TFreePiece::Next);
        First = Link(last, &TFreePiece::Next);
        SetLink(last, &TFreePiece::Next, nullptr);
        Count -= count;
        return cut;
    }
    TFreePiece* Last() const {
        TFreePiece* last = First;
        while (TFreePiece* next = Link(last, &TFreePiece::Next)) last = next;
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
// process ends still finds it; its blocks stay reachable from here, for a
// leak checker too.
TPool& Pool() {
    static TPool* pool = new TPool;
    return *pool;
}

// Pieces of size Index for a thread that has none: a batch given back, else
// a batch of the loose pieces or all of them, else a new batch from the run
// (what is left of the run, when that is less).
TPieces TakeShared(size_t index) {
    const size_t pieceBytes = PieceBytes(index);
    const uint32_t batch = BatchPieces(index);
    TPool& pool = Pool();
    TSize& size = pool.Sizes[index];
    std::byte* start = nullptr;
    uint32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(size.Mutex);
        if (TFreePiece* first = size.Batches) {
            size.Batches = Link(first, &TFreePiece::NextBatch);
            return TPieces{first, batch};
        }
        if (size.Loose.Count > batch) return size.Loose.Cut(batch);
        if (size.Loose.Count > 0) return std::exchange(size.Loose, TPieces{});
        if (static_cast<size_t>(size.End - size.Next) < pieceBytes) {
            size.Next = pool.Blocks.NewRun();
            size.End = size.Next + RunBytes;
        }
        count = static_cast<uint32_t>(std::min<size_t>(batch, static_cast<size_t>(size.End - size.Next) / pieceBytes));
        start = size.Next;
        size.Next += count * pieceBytes;
    }
    TPieces pieces;
    for (uint32_t i = count; i-- > 0;) pieces.Push(reinterpret_cast<TFreePiece*>(start + i * pieceBytes));
    return pieces;
}

// Gives back a whole batch, or else any list of pieces, to size Index.
void GiveShared(size_t index, TPieces pieces) {
    TSize& size = Pool().Sizes[index];
    if (pieces.Count == BatchPieces(index)) {
        std::lock_guard<std::mutex> lock(size.Mutex);
        SetLink(pieces.First, &TFreePiece::NextBatch, size.Batches);
        size.Batches = pieces.First;
        return;
    }
    TFreePiece* last = pieces.Last();
    std::lock_guard<std::mutex> lock(size.Mutex);
    SetLink(last, &TFreePiece::Next, size.Loose.First);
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

size_t SmallBlockBytes(size_t bytes) {
    if (bytes == 0) return 0;
    return bytes <= SmallBlockLimit ? PieceBytes(SizeIndex(bytes)) : HeapBytes(bytes);
}

size_t HeapBytes(size_t bytes) {
    if (bytes == 0) return 0;
    constexpr size_t header = 8, step = 16, least = 32;
    return std::max(least, (bytes + header + step - 1) / step * step);
}

size_t HeapBytes(const std::string& text) {
    return text.capacity() > std::string().capacity() ? HeapBytes(text.capacity() + 1) : 0;
}

void* TSmallBlocks::New(size_t bytes) {
    if (bytes > SmallBlockLimit) return ::operator new(bytes);
    const size_t index = SizeIndex(bytes);
    TFreePiece* piece = nullptr;
    TThreadPieces* pieces = OwnPieces();
    if (pieces == nullptr) {
        TPieces taken = TakeShared(index);
        piece = taken.Pop();
        if (taken.Count > 0) GiveShared(index, taken);
    } else {
        TPieces& own = pieces->Sizes[index];
        if (own.Count == 0) own = TakeShared(index);
        piece = own.Pop();
    }
    Unpoison(piece, bytes);
    MarkHeld(piece, bytes);
    return piece;
}

void TSmallBlocks::Free(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes > SmallBlockLimit) {
        ::operator delete(block);
        return;
    }
    if (!IsHeld(block, bytes)) return;
    const size_t index = SizeIndex(bytes);
    auto* piece = static_cast<TFreePiece*>(block);
    Poison(piece, PieceBytes(index));
    TThreadPieces* pieces = OwnPieces();
    if (pieces == nullptr) {
        TPieces one;
        one.Push(piece);
        GiveShared(index, one);
        return;
    }
    TPieces& own = pieces->Sizes[index];
    own.Push(piece);
    const uint32_t batch = BatchPieces(index);
    if (own.Count >= 2 * batch) GiveShared(index, own.Cut(batch));
}

class TSmallBlockResource final : public std::pmr::memory_resource {
    static constexpr size_t PieceAlignment = 16;
    void* do_allocate(size_t bytes, size_t alignment) override {
        if (alignment > PieceAlignment) return ::operator new(bytes, std::align_val_t(alignment));
        return TSmallBlocks::New(bytes);
    }
    void do_deallocate(void* block, size_t bytes, size_t alignment) override {
        if (alignment > PieceAlignment)
            ::operator delete(block, std::align_val_t(alignment));
        else
            TSmallBlocks::Free(block, bytes);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

std::pmr::memory_resource* SmallBlockResource() {
    // Never destroyed: a result may go during the program's exit.
    static TSmallBlockResource* resource = new TSmallBlockResource;
    return resource;
}

}  // namespace kestro
