// The pool of small pieces beside operator new, on the pieces a national air
// quality grid is read into: per cell the cell (96 bytes), its metric (96) and
// its seasonal metric (64), 100,000 cells made, each piece written to, then
// freed, on one thread and on eight that share the cells. What the pool gains
// on a run, huge pages where the heap faulted in 4 KiB pages, shows only on
// fresh memory, once per process: the national Run CFG measures it. Here both
// sides take memory they have had before, and the figures show what the
// pool's locks cost beside the C library's per-thread caches.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "platform/SmallBlockPool.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace small_block_pool_bench {
namespace {

constexpr size_t Cells = 100000;
constexpr std::array<size_t, 3> PieceBytes = {96, 96, 64};

template <class TNew, class TFree>
void MakeAndFree(unsigned threads, TNew make, TFree free) {
    auto share = [&](unsigned t) {
        std::vector<void*> pieces;
        pieces.reserve(Cells / threads * PieceBytes.size() + PieceBytes.size());
        for (size_t cell = t; cell < Cells; cell += threads)
            for (size_t bytes : PieceBytes) {
                void* piece = make(bytes);
                std::memset(piece, 1, bytes);
                pieces.push_back(piece);
            }
        for (size_t i = 0; i < pieces.size(); ++i) free(pieces[i], PieceBytes[i % PieceBytes.size()]);
        benchmark::DoNotOptimize(pieces.data());
    };
    if (threads == 1) {
        share(0);
        return;
    }
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(share, t);
    for (std::thread& worker : workers) worker.join();
}

void* NewPiece(size_t bytes) { return ::operator new(bytes); }
void FreePiece(void* piece, size_t /*bytes*/) { ::operator delete(piece); }

// The pool's pieces as a container takes and gives them back.
void* NewPoolPiece(size_t bytes) { return TSmallBlockAllocator<std::byte>().allocate(bytes); }
void FreePoolPiece(void* piece, size_t bytes) {
    TSmallBlockAllocator<std::byte>().deallocate(static_cast<std::byte*>(piece), bytes);
}

void SmallBlockPoolCells(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    kestro::bench::CompareInRounds(state, static_cast<double>(Cells),
                                   {{"new", [&] { MakeAndFree(threads, NewPiece, FreePiece); }},
                                    {"pool", [&] { MakeAndFree(threads, NewPoolPiece, FreePoolPiece); }}},
                                   false, true);
    state.counters["load"] = kestro::bench::LoadAverage();
}
BENCHMARK(SmallBlockPoolCells)->ArgName("threads")->Arg(1)->Arg(8)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace small_block_pool_bench
