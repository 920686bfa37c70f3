#pragma once
// The cell pass of a health impact run: the functions one after another, each
// evaluated over every cell on every core. Each thread has its own engine and
// its own result arena; a cell's result goes straight into the cell's result
// collection (lent by the arena), so nothing is gathered or freed cell by
// cell after a function. Every result depends on its cell only, and each
// collection receives its results in the order of the functions: the results
// are the same whatever the number of threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "impact/CRFunctions.h"
#include "platform/Parallel.h"

namespace kestro {

class TResultArena;
class TResultCollection;
class TResultGrid;

// A cell of the pass: its air quality on both sides and the collection its
// results go to.
struct TPassCell {
    TAirQualityGridCell* Baseline = nullptr;
    TAirQualityGridCell* Control = nullptr;
    TResultCollection* Results = nullptr;
};

class THealthImpactPass {
public:
    // The inputs of cell Index for the prepared function, filled into the
    // thread's Scratch or found elsewhere; nullptr when the cell lacks the
    // function's own inputs (its result is then missing throughout). Called
    // on the worker threads.
    using TInputsOf = std::function<const TCellInputs*(size_t index, TCellInputs& scratch)>;

    // WorkerCount(threads, cells) engines of Points Latin hypercube points,
    // each set to the pollutant and threshold. The arenas of the results go
    // to Keeper at once, which must outlive the collections the results
    // are lent to.
    THealthImpactPass(TResultGrid& keeper, unsigned threads, size_t cells, int32_t points, int32_t populationYear,
                      TbPollutant* pollutant, float threshold);
    ~THealthImpactPass();

    unsigned Workers() const { return FPool.Threads(); }
    // Prepares every engine for Function: the first on the calling thread,
    // so that a function that cannot be prepared fails there, once.
    void Prepare(TCRFunction& function);
    // The first engine (all are prepared alike).
    const TCRFunctions& Engine() const { return *FEngines.front(); }
    // The prepared function over Cells: one result appended to each cell's
    // collection, Faults[k] the first numeric fault of cell k (None without).
    // True when any cell had a fault.
    bool Run(const std::vector<TPassCell>& cells, const TInputsOf& inputsOf, std::vector<TNumericFault>& faults);

private:
    TWorkerPool FPool;
    std::vector<std::unique_ptr<TCRFunctions>> FEngines;
    std::vector<TResultArena*> FArenas;  // kept by the keeper
    std::vector<TCellInputs> FInputs;    // per thread, refilled cell after cell
    int32_t FPoints;
};

}  // namespace kestro
