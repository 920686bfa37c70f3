/*
 * Runs every prepared function over every cell of a health impact run on a worker pool. The
 * constructor gives each worker a result arena, handed to the keeper at once, and a scratch inputs
 * slot. Prepare builds worker 0's engine for each function on the calling thread and must come
 * before Run. Run gives the cells to the workers: each builds its own engines on its first cell,
 * then adds one arena result per function to the cell's collection and records faults per function
 * and cell.
 */
#include "impact/HealthImpactPass.h"

#include <algorithm>
#include <atomic>

#include "impact/ResultArena.h"
#include "impact/ResultGrid.h"
#include "platform/ProgressLine.h"

namespace kestro {

namespace {

// The result of a function whose own inputs the cell lacks: every figure missing.
void MarkMissing(TPopulationResult& result) {
    for (int32_t j = 0; j < result.GetPercentileCount(); ++j) result.SetPercentile(j, MissingValue);
    result.SetPointEstimate(MissingValue);
    result.SetBaseline(MissingValue);
    result.SetPopulation(MissingValue);
    result.SetDelta(MissingValue);
}

// Cells between two advances of the progress line.
constexpr size_t ProgressStep = 1024;

}  // namespace

THealthImpactPass::THealthImpactPass(TResultGrid& keeper, unsigned threads, size_t cells, int32_t points,
                                     int32_t populationYear, TbPollutant* pollutant, float threshold)
    : FPool(WorkerCount(threads, cells)),
      FPoints(points),
      FPopulationYear(populationYear),
      FPollutant(pollutant),
      FThreshold(threshold) {
    // FArenas keeps only the raw pointer, taken before the arena moves to the keeper, which owns
    // it from then on.
    for (unsigned w = 0; w < FPool.Threads(); ++w) {
        auto arena = std::make_unique<TResultArena>();
        FArenas.push_back(arena.get());
        keeper.KeepArena(std::move(arena));
    }
    // One scratch inputs slot per worker, so the inputsOf callback can fill it without any locking
    // between threads.
    FInputs.resize(FPool.Threads());
}

THealthImpactPass::~THealthImpactPass() = default;

std::unique_ptr<TCRFunctions> THealthImpactPass::NewEngine(TCRFunction& function) const {
    auto engine = std::make_unique<TCRFunctions>(FPoints, FPopulationYear);
    engine->SetPollutant(FPollutant);
    engine->SetThreshold(FThreshold);
    engine->PrepareFunction(function);
    return engine;
}

void THealthImpactPass::Prepare(const std::vector<TCRFunction*>& functions) {
    FFunctions = functions;
    FEngines.clear();
    FEngines.resize(functions.size());
    for (size_t f = 0; f < functions.size(); ++f) {
        FEngines[f].resize(FPool.Threads());
        // Only worker 0's slot is filled. The other workers' slots stay null, and Run tests for
        // that to build them lazily.
        FEngines[f][0] = NewEngine(*functions[f]);
    }
}

bool THealthImpactPass::Run(const std::vector<TPassCell>& cells, const TInputsOf& inputsOf, TFaults& faults,
                            TProgressLine* progress) {
    const size_t functions = FEngines.size();
    // Every function and cell starts at None. Workers write only distinct elements [f][k], and
    // only when a fault happens.
    faults.assign(functions, std::vector<TNumericFault>(cells.size(), TNumericFault::None));
    std::atomic<bool> faulted{false};
    FPool.Start(cells.size(), [&](size_t k, unsigned worker) {
        // The thread's own engines, on its first cell (the last made last).
        if (functions > 0 && !FEngines[functions - 1][worker])
            for (size_t f = 0; f < functions; ++f) FEngines[f][worker] = NewEngine(*FFunctions[f]);
        const TPassCell& cell = cells[k];
        // Room for this cell's results is reserved once, not grown function by function.
        cell.Results->Reserve(cell.Results->Count() + static_cast<int32_t>(functions));
        for (size_t f = 0; f < functions; ++f) {
            // A result is made for every function, so each collection gets exactly one result per
            // function, in function order, even when the inputs are missing.
            TPopulationResult& result = FArenas[worker]->NewResult(FPoints);
            if (const TCellInputs* inputs = inputsOf(f, k, FInputs[worker])) {
                // Written only when there is a fault: neighbouring cells'
                // faults share cache lines across threads.
                TNumericFault fault = TNumericFault::None;
                FEngines[f][worker]->EvaluateCell(*cell.Control, *cell.Baseline, *inputs, result, fault);
                if (fault != TNumericFault::None) {
                    faults[f][k] = fault;
                    // The flag is read only after FPool.Wait returns.
                    faulted.store(true, std::memory_order_relaxed);
                }
            } else {
                MarkMissing(result);
            }
            cell.Results->AddLent(result);
        }
        // The count advances once per 1024 cells, with the last chunk cut to what is left. For
        // example, 2500 cells and 3 functions give 3072 + 3072 + 452×3 = 7500, which is cells
        // times functions.
        if (progress && k % ProgressStep == 0) progress->Advance(std::min(ProgressStep, cells.size() - k) * functions);
    });
    FPool.Wait();
    return faulted.load();
}

}  // namespace kestro
