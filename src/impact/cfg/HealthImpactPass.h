#pragma once
// The cell pass of a health impact run on every core. A thread takes a cell
// and evaluates a sweep of functions there in turn (up to FunctionsPerSweep,
// the sweeps one after another over all cells), so the cell's air quality,
// inputs and result collection are read from memory once for the sweep's
// functions. Each thread has its own engines for the sweep's functions (made
// once, prepared again for each sweep) and its own result arena; each result
// goes straight into the cell's collection (lent by the arena): nothing is
// gathered or freed result by result afterwards. Every result depends on its
// cell and function only, and each collection receives its results in the
// order of the functions: the results are the same whatever the number of
// threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "impact/functions/CRFunctions.h"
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

    // Engines of a thread: one per function of a sweep, so that a run of many
    // functions on many cores keeps few engines (each some 90 KB).
    static constexpr size_t DefaultFunctionsPerSweep = 16;

    // WorkerCount(threads, cells) threads for engines of Points Latin
    // hypercube points, each set to the pollutant and threshold. The arenas
    // of the results go to Keeper at once, which must outlive the collections
    // the results are lent to.
    THealthImpactPass(TResultGrid& keeper, unsigned threads, size_t cells, int32_t points, int32_t populationYear,
                      TbPollutant* pollutant, float threshold, size_t functionsPerSweep = DefaultFunctionsPerSweep);
    ~THealthImpactPass();

    unsigned Workers() const { return FPool.Threads(); }
    // The Latin hypercube points (draws) of every result.
    int32_t Points() const { return FPoints; }
    // Prepares an engine for each function (which must outlive the pass) on
    // the calling thread: a function that cannot be prepared fails here,
    // before any cell is evaluated, and every lazily built part of the
    // functions is built before threads read them. The threads prepare their
    // own engines when Run gives them their first cell of a sweep: a copy of
    // the calling thread's preparation where both formulas are compiled.
    void Prepare(const std::vector<TCRFunction*>& functions);
    // An engine prepared for function Function on the calling thread (one
    // engine, prepared again when another function is asked for), for what
    // the caller reads of a prepared function (groups, rates, variables).
    const TCRFunctions& Engine(size_t function);
    // Every prepared function over Cells: the cells' collections receive one
    // result per function, Faults[f][k] the first numeric fault of function
    // f in cell k (None without). True when any cell had a fault. Progress,
    // when given, advances by the cells times the functions.
    bool Run(const std::vector<TPassCell>& cells, const TInputsOf& inputsOf, TFaults& faults,
             TProgressLine* progress = nullptr);
    // After Run: what became of function F in cell K.
    TCellOutcome Outcome(size_t function, size_t cell) const { return FOutcomes[function][cell]; }
    // After Run: whether function F's result in cell K is missing because no
    // air quality fed it (its inputs were there).
    bool NoAirQuality(size_t function, size_t cell) const {
        return Outcome(function, cell) == TCellOutcome::NoAirQuality;
    }
    // After Run: the metrics whose value arrays differed between the baseline
    // and the control for function F, each metric and pair of lengths once
    // with the cells it was met in, sorted (the same whatever the number of
    // threads).
    const std::vector<TLengthMismatch>& LengthMismatches(size_t function) const {
        return FLengthMismatches[function];
    }
    // After Run: the cells where function F kept a result though some of its
    // draws were not numbers, and the draws left out there (sums, the same
    // whatever the number of threads).
    const TDrawsLeftOut& DrawsLeftOut(size_t function) const { return FDrawsLeftOut[function]; }

private:
    std::unique_ptr<TCRFunctions> NewEngine() const;

    TWorkerPool FPool;
    int32_t FPoints, FPopulationYear;
    TbPollutant* FPollutant;
    float FThreshold;
    size_t FFunctionsPerSweep;
    std::vector<TCRFunction*> FFunctions;
    std::unique_ptr<TCRFunctions> FEngine;  // the calling thread's
    // Per function, an engine without parser that the threads' engines copy,
    // or nullptr where a formula takes the expression path (each thread then
    // prepares its own parser).
    std::vector<std::unique_ptr<TCRFunctions>> FTemplates;
    size_t FEngineFunction = 0;             // the function FEngine is prepared for
    // Per thread: an engine per function of a sweep, and the sweep (its first
    // function) they are prepared for.
    std::vector<std::vector<std::unique_ptr<TCRFunctions>>> FSweepEngines;
    std::vector<size_t> FSweepPrepared;
    std::vector<TResultArena*> FArenas;  // per thread, kept by the keeper
    std::vector<TCellInputs> FInputs;    // per thread, refilled cell after cell
    // Per function, per cell: what became of it. Bytes, so that threads
    // write neighbouring cells apart.
    std::vector<std::vector<TCellOutcome>> FOutcomes;
    std::vector<std::vector<TLengthMismatch>> FLengthMismatches;  // per function
    std::vector<TDrawsLeftOut> FDrawsLeftOut;                     // per function
};

}  // namespace kestro
