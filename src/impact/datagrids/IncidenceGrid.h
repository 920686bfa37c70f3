#pragma once
// Incidence and prevalence rates on the run's grid: every rate a run's
// functions use, carried from its own grid definition through the crosswalk
// (each cell the sum over the rate cells it is linked to of rate x fraction).
//
// A cell answers a rate by the rate object itself: the grid keeps a hash from
// rate object to the rate's position, and each rate's values lie in one array
// by cell. The engine resolves a rate once (IndexOfRate) and reads each cell
// with RateAt; GetRate does both.
//
// Rates that share a grid definition share one crosswalk while a caching
// bracket is open (BeginCrosswalkCache .. EndCrosswalkCache).
//
// A rate that cannot be added (its grid definition is not in the setup, it
// has no values) or reaches no cell, and rows of its values that cannot be
// used (missing, negative, unreadable, outside its grid), are reported in
// Warnings, one line per rate, naming its dataset, endpoint and demographic
// slot with the number of cells affected. The rate objects are only read,
// never changed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "impact/datagrids/SlotCell.h"
#include "impact/datagrids/ValueGrid.h"

namespace kestro {

class TbIncidenceRate;
class TbSetup;
class TFbConnection;
class TLibrary;
class TPercentageGrid;
class TProgressLine;

class TIncidenceGrid;

class TIncidenceGridCell : public TSlotCell<TIncidenceGrid> {
public:
    // The cell's value of the rate; -345 when the cell has none (or the grid
    // does not hold the rate).
    float GetRate(const TbIncidenceRate* rate) const;
    // The same for a rate's position (TIncidenceGrid::IndexOfRate); -345 for -1.
    float RateAt(int32_t rateIndex) const;
    // "COL", "ROW", then the value of every rate that has a field name.
    void SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n) override;
};

class TIncidenceGrid : public TGrid {
public:
    // Threads: those a crosswalk that AddRate computes is overlaid on (the run
    // context's; 0: one per core); the grid does not depend on it. Library,
    // when given, names the rates' GIS fields (IncidenceRateFieldName); without
    // one the grid's layer has no rate fields.
    TIncidenceGrid(TbGridDefinition* definition, unsigned threads, TLibrary* library = nullptr);
    ~TIncidenceGrid() override;

    void BeginCrosswalkCache();
    // Frees the crosswalks kept since BeginCrosswalkCache.
    void EndCrosswalkCache();

    // Adds the rate's values to the cells; nothing for nullptr or a rate
    // already added. The crosswalk to the rate's grid definition is that of
    // the setup's library; one that cannot be computed raises its error.
    void AddRate(TbIncidenceRate* rate, TbSetup& setup);
    // Adds the rates in order, as AddRate each: the same cells, values and
    // warnings. With Attachments 0 (or no Connection), Meanwhile runs first
    // and the rates are read one by one after it. Otherwise the stored values
    // are read on up to Attachments attachments of their own, opened on
    // Connection's database, each on a thread of its own, while Meanwhile runs
    // on this thread; the rates are added once both are done. A failure of
    // Meanwhile is raised once the readers stopped; a failure of a reader
    // (the first rate's in order) once Meanwhile has returned.
    void AddRates(const std::vector<TbIncidenceRate*>& rates, TbSetup& setup, TFbConnection* connection,
                  unsigned attachments, const std::function<void()>& meanwhile);

    // The rates added, in order; a rate's position among them.
    const std::vector<TbIncidenceRate*>& Rates() const { return FRates; }
    int32_t IndexOfRate(const TbIncidenceRate* rate) const;
    // Whether the rate at RateIndex has a value in every cell of the grid
    // (false for an index of no rate).
    bool ReachesEveryCell(int32_t rateIndex) const;

    TIncidenceGridCell* GetIncidenceCell(int32_t column, int32_t row) const {
        return static_cast<TIncidenceGridCell*>(GetCell(column, row));
    }

    // One line per rate with a problem ("Warning: ..."), in the order found.
    const std::vector<std::string>& Warnings() const { return FWarnings; }
    // The crosswalks fetched so far (one per rate, or one per grid
    // definition inside a caching bracket).
    int32_t CrosswalkFetches() const { return FFetches; }

    // One number field (width 20, 2 decimals) per rate with a field name.
    void AddLayerFields(TGISLayer& layer) override;

private:
    friend class TIncidenceGridCell;
    struct TCrosswalk {
        std::unique_ptr<TPercentageGrid> Percentages;
        std::unique_ptr<TValueGrid> Values;  // used again for every rate of the definition
        TCrosswalk();
        TCrosswalk(TCrosswalk&&) noexcept;
        ~TCrosswalk();
    };
    TCrosswalk Crosswalk(TbGridDefinition& rateDefinition, TbSetup& setup);
    // AddRate with the stored values already read (nullptr: read them here, their rows
    // counted into Progress when there is one).
    void AddRate(TbIncidenceRate* rate, TbSetup& setup, const TValueGrid::TReadRows* read, TProgressLine* progress);
    // Whether the rate's values are read from the library (not handed in).
    static bool IsStored(const TbIncidenceRate& rate);
    void Report(const TbIncidenceRate& rate, const std::string& problem, int64_t cells);
    int64_t ValidCells();

    bool FCaching = false;
    std::map<std::string, TCrosswalk> FCache;  // by the definition's name in upper case
    std::vector<TbIncidenceRate*> FRates;
    std::unordered_map<const TbIncidenceRate*, int32_t> FRateIndex;
    std::unordered_set<const TbIncidenceRate*> FRefused;  // reported once, never added
    std::vector<std::vector<float>> FValues;              // [rate][cell slot]; NaN: no value
    int32_t FSlots = 0;
    int32_t FFetches = 0;
    int64_t FValidCells = -1;
    std::vector<std::string> FWarnings;
    TLibrary* FLibrary = nullptr;
    const unsigned FThreads;
};

// The GIS field name of a rate: its endpoint group's and endpoint's names,
// the race's and gender's names when the library has them (a race or gender
// of "ALL", every group, is left out), and its ages: "Mortality, Mortality,
// All Cause, Male, 30-99". Empty when the group or endpoint is not found.
std::string IncidenceRateFieldName(const TbIncidenceRate& rate, TLibrary& library);

}  // namespace kestro
