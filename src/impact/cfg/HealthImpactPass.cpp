/*
 * Evaluates the health impact functions on every cell with a worker pool, in two steps. Prepare
 * fixes the function list on the calling thread, keeping one engine and a template per function.
 * Run then splits the functions into sweeps of FFunctionsPerSweep and lets the pool evaluate each
 * sweep over all cells. Each worker prepares its own engines for a sweep on its first cell of it,
 * tracked by FSweepPrepared. Results go into the worker's arena and are lent to the cell's
 * collection. After each sweep's Wait, the calling thread adds every worker's length mismatches
 * and left-out draws into per-function totals.
 */
#include "impact/cfg/HealthImpactPass.h"

#include <algorithm>
#include <atomic>

#include "impact/results/MissingResult.h"
#include "impact/results/ResultArena.h"
#include "impact/results/ResultGrid.h"
#include "platform/ProgressLine.h"

namespace kestro {

namespace {

// Cells between two advances of the progress line.
constexpr size_t ProgressStep = 1024;

}  // namespace

// One arena per pool thread is handed to the keeper at once, and only raw pointers stay here.
// FunctionsPerSweep is raised to at least 1, so each sweep advances the loop in Run.
THealthImpactPass::THealthImpactPass(TResultGrid& keeper, unsigned threads, size_t cells, int32_t points,
                                     int32_t populationYear, TbPollutant* pollutant, float threshold,
                                     size_t functionsPerSweep)
    : FPool(WorkerCount(threads, cells)),
      FPoints(points),
      FPopulationYear(populationYear),
      FPollutant(pollutant),
      FThreshold(threshold),
      FFunctionsPerSweep(std::max<size_t>(1, functionsPerSweep)) {
    for (unsigned w = 0; w < FPool.Threads(); ++w) {
        auto arena = std::make_unique<TResultArena>();
        FArenas.push_back(arena.get());
        keeper.KeepArena(std::move(arena));
    }
    // Scratch inputs and sweep engines are indexed by the worker number the pool passes to each
    // task.
    FInputs.resize(FPool.Threads());
    FSweepEngines.resize(FPool.Threads());
}

THealthImpactPass::~THealthImpactPass() = default;

std::unique_ptr<TCRFunctions> THealthImpactPass::NewEngine() const {
    auto engine = std::make_unique<TCRFunctions>(FPoints, FPopulationYear);
    engine->SetPollutant(FPollutant);
    engine->SetThreshold(FThreshold);
    return engine;
}

void THealthImpactPass::Prepare(const std::vector<TCRFunction*>& functions) {
    FFunctions = functions;
    // FEngine is made once and kept across calls to Prepare.
    if (!FEngine) FEngine = NewEngine();
    FTemplates.clear();
    for (size_t f = 0; f < functions.size(); ++f) {
        FEngine->PrepareFunction(*functions[f]);
        // Recorded so that Engine skips preparing again; after the loop it names the last
        // function.
        FEngineFunction = f;
        std::unique_ptr<TCRFunctions> copy;
        // Here a fresh engine copies the prepared state, and workers copy it instead of preparing
        // the function again. nullptr makes each worker prepare the function itself.
        if (!FEngine->UsesExpressionPaths()) {
            copy = NewEngine();
            copy->PrepareFrom(*FEngine);
        }
        FTemplates.push_back(std::move(copy));
    }
    // Every thread prepares its engines again.
    FSweepPrepared.assign(FPool.Threads(), functions.size());
}

const TCRFunctions& THealthImpactPass::Engine(size_t function) {
    // Asking twice in a row for the same function prepares it only once.
    if (function != FEngineFunction) {
        FEngine->PrepareFunction(*FFunctions[function]);
        FEngineFunction = function;
    }
    return *FEngine;
}

bool THealthImpactPass::Run(const std::vector<TPassCell>& cells, const TInputsOf& inputsOf, TFaults& faults,
                            TProgressLine* progress) {
    const size_t functions = FFunctions.size();
    // Every cell starts as None and Evaluated, so workers write only the entries that differ.
    faults.assign(functions, std::vector<TNumericFault>(cells.size(), TNumericFault::None));
    FOutcomes.assign(functions, std::vector<TCellOutcome>(cells.size(), TCellOutcome::Evaluated));
    FLengthMismatches.assign(functions, {});
    FDrawsLeftOut.assign(functions, {});
    FSweepPrepared.resize(FPool.Threads(), functions);
    std::atomic<bool> faulted{false};
    // With 16 functions per sweep and 40 functions, the sweeps cover 0–15, 16–31 and 32–39.
    for (size_t first = 0; first < functions; first += FFunctionsPerSweep) {
        const size_t end = std::min(functions, first + FFunctionsPerSweep);
        FPool.Start(cells.size(), [&](size_t k, unsigned worker) {
            // The thread's engines for the sweep, on its first cell of it.
            std::vector<std::unique_ptr<TCRFunctions>>& engines = FSweepEngines[worker];
            if (FSweepPrepared[worker] != first) {
                // If preparing throws, the worker stays marked unprepared and will not be merged
                // as ready.
                FSweepPrepared[worker] = functions;  // until all are prepared
                for (size_t f = first; f < end; ++f) {
                    // Engines are made only as wide as a sweep needs and then reused; slot f -
                    // first serves function f.
                    if (engines.size() <= f - first) engines.push_back(NewEngine());
                    if (FTemplates[f])
                        engines[f - first]->PrepareFrom(*FTemplates[f]);
                    else
                        engines[f - first]->PrepareFunction(*FFunctions[f]);
                }
                FSweepPrepared[worker] = first;
            }
            const TPassCell& cell = cells[k];
            cell.Results->Reserve(cell.Results->Count() + static_cast<int32_t>(end - first));
            for (size_t f = first; f < end; ++f) {
                // The result is taken before the inputs are checked, so a cell without inputs
                // still gets its missing result in function order.
                TPopulationResult& result = FArenas[worker]->NewResult(FPoints);
                if (const TCellInputs* inputs = inputsOf(f, k, FInputs[worker])) {
                    // Written only when there is a fault: neighbouring cells'
                    // faults share cache lines across threads.
                    TNumericFault fault = TNumericFault::None;
                    const TCellOutcome outcome =
                        engines[f - first]->EvaluateCell(*cell.Control, *cell.Baseline, *inputs, result, fault);
                    if (outcome != TCellOutcome::Evaluated) FOutcomes[f][k] = outcome;
                    if (fault != TNumericFault::None) {
                        faults[f][k] = fault;
                        // The flag is read only after all sweeps have ended.
                        faulted.store(true, std::memory_order_relaxed);
                    }
                } else {
                    MarkMissing(result);
                    FOutcomes[f][k] = TCellOutcome::NoInputs;
                }
                cell.Results->AddLent(result);
            }
            // Only cells whose index is a multiple of 1024 report, each for its whole block. With
            // 2500 cells and a sweep of 16 functions, cells 0 and 1024 each add 16384, and cell
            // 2048 adds 452*16.
            if (progress && k % ProgressStep == 0)
                progress->Advance(std::min(ProgressStep, cells.size() - k) * (end - first));
        });
        FPool.Wait();
        // The lengths the threads' engines noted in this sweep, merged (their
        // cells summed) and sorted; the draws they left out, summed.
        for (unsigned worker = 0; worker < FPool.Threads(); ++worker) {
            // A worker not prepared for this sweep noted nothing in it.
            if (FSweepPrepared[worker] != first) continue;
            for (size_t f = first; f < end; ++f) {
                TCRFunctions& engine = *FSweepEngines[worker][f - first];
                FDrawsLeftOut[f].Cells += engine.DrawsLeftOut().Cells;
                FDrawsLeftOut[f].Draws += engine.DrawsLeftOut().Draws;
                // Cleared after summing, so the next sweep or Run that reuses this engine starts
                // from zero.
                engine.ClearDrawsLeftOut();
                std::vector<TLengthMismatch>& merged = FLengthMismatches[f];
                for (const TLengthMismatch& m : engine.LengthMismatches()) {
                    // A mismatch met by several workers is kept once, with its cells added
                    // together.
                    auto same = std::find_if(merged.begin(), merged.end(),
                                             [&m](const TLengthMismatch& other) { return other.SameArrays(m); });
                    if (same == merged.end())
                        merged.push_back(m);
                    else
                        same->Cells += m.Cells;
                }
                engine.ClearLengthMismatches();
            }
        }
    }
    // Sorting after merging makes the lists the same whichever worker met which cell.
    for (std::vector<TLengthMismatch>& merged : FLengthMismatches) std::sort(merged.begin(), merged.end());
    return faulted.load();
}

}  // namespace kestro
