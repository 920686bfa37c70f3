#pragma once
// The cell pass of a health impact run on every core. Each thread has an
// engine of its own for every function and a result arena of its own; a
// thread takes a cell and evaluates every function there in turn, so the
// cell's air quality, inputs and result collection are read from memory once
// for all functions. Each result goes straight into the cell's collection
// (lent by the arena): nothing is gathered or freed result by result
// afterwards. Every result depends on its cell and function only, and each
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

class TProgressLine;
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
    // The inputs of cell Cell for function Function (as prepared), filled into
    // the thread's Scratch or found elsewhere; nullptr when the cell lacks the
    // function's own inputs (its result is then missing throughout). Called on
    // the worker threads.
    using TInputsOf = std::function<const TCellInputs*(size_t function, size_t cell, TCellInputs& scratch)>;
    // Per function, per cell: the first numeric fault of the evaluation.
    using TFaults = std::vector<std::vector<TNumericFault>>;

    // WorkerCount(threads, cells) threads for engines of Points Latin
    // hypercube points, each set to the pollutant and threshold. The arenas
    // of the results go to Keeper at once, which must outlive the collections
    // the results are lent to.
    THealthImpactPass(TResultGrid& keeper, unsigned threads, size_t cells, int32_t points, int32_t populationYear,
                      TbPollutant* pollutant, float threshold);
    ~THealthImpactPass();

    unsigned Workers() const { return FPool.Threads(); }
    // Prepares the first thread's engine for each function (which must
    // outlive the pass) on the calling thread: a function that cannot be
    // prepared fails here, before any cell is evaluated, and every lazily
    // built part of the functions is built. Every other thread prepares its
    // own engines when Run gives it its first cell.
    void Prepare(const std::vector<TCRFunction*>& functions);
    // The first thread's engine for function Function (all are prepared alike).
    const TCRFunctions& Engine(size_t function) const { return *FEngines[function].front(); }
    // Every prepared function over Cells: the cells' collections receive one
    // result per function, Faults[f][k] the first numeric fault of function
    // f in cell k (None without). True when any cell had a fault. Progress,
    // when given, advances by the cells times the functions.
    bool Run(const std::vector<TPassCell>& cells, const TInputsOf& inputsOf, TFaults& faults,
             TProgressLine* progress = nullptr);

private:
    std::unique_ptr<TCRFunctions> NewEngine(TCRFunction& function) const;

    TWorkerPool FPool;
    int32_t FPoints, FPopulationYear;
    TbPollutant* FPollutant;
    float FThreshold;
    std::vector<TCRFunction*> FFunctions;
    std::vector<std::vector<std::unique_ptr<TCRFunctions>>> FEngines;  // per function, per thread
    std::vector<TResultArena*> FArenas;                                // per thread, kept by the keeper
    std::vector<TCellInputs> FInputs;                                  // per thread, refilled cell after cell
};

}  // namespace kestro
