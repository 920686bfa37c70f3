#include "impact/HealthImpactPass.h"

#include <atomic>

#include "impact/ResultArena.h"
#include "impact/ResultGrid.h"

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

}  // namespace

THealthImpactPass::THealthImpactPass(TResultGrid& keeper, unsigned threads, size_t cells, int32_t points,
                                     int32_t populationYear, TbPollutant* pollutant, float threshold)
    : FPool(WorkerCount(threads, cells)), FPoints(points) {
    for (unsigned w = 0; w < FPool.Threads(); ++w) {
        FEngines.push_back(std::make_unique<TCRFunctions>(points, populationYear));
        FEngines.back()->SetPollutant(pollutant);
        FEngines.back()->SetThreshold(threshold);
        auto arena = std::make_unique<TResultArena>();
        FArenas.push_back(arena.get());
        keeper.KeepArena(std::move(arena));
    }
    FInputs.resize(FPool.Threads());
}

THealthImpactPass::~THealthImpactPass() = default;

void THealthImpactPass::Prepare(TCRFunction& function) {
    for (auto& engine : FEngines) engine->PrepareFunction(function);
}

bool THealthImpactPass::Run(const std::vector<TPassCell>& cells, const TInputsOf& inputsOf,
                            std::vector<TNumericFault>& faults) {
    faults.assign(cells.size(), TNumericFault::None);
    std::atomic<bool> faulted{false};
    FPool.Start(cells.size(), [&](size_t k, unsigned worker) {
        const TPassCell& cell = cells[k];
        TPopulationResult& result = FArenas[worker]->NewResult(FPoints);
        if (const TCellInputs* inputs = inputsOf(k, FInputs[worker])) {
            FEngines[worker]->EvaluateCell(*cell.Control, *cell.Baseline, *inputs, result, faults[k]);
            if (faults[k] != TNumericFault::None) faulted.store(true, std::memory_order_relaxed);
        } else {
            MarkMissing(result);
        }
        cell.Results->AddLent(result);
    });
    FPool.Wait();
    return faulted.load();
}

}  // namespace kestro
