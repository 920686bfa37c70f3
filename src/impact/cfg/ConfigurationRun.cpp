// TConfiguration::Run: the configuration's health impact functions over the
// baseline and control air quality grids, on every core.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "core/AirQualityGrid.h"
#include "impact/ImpactError.h"
#include "impact/cfg/Configuration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/cfg/ErrorLog.h"
#include "impact/cfg/HealthImpactPass.h"
#include "impact/datagrids/IncidenceGrid.h"
#include "impact/datagrids/PopulationGrid.h"
#include "impact/datagrids/VariableGrid.h"
#include "impact/functions/CRFunctions.h"
#include "impact/functions/LibraryLookup.h"
#include "impact/results/MissingResult.h"
#include "impact/results/NotANumberCounter.h"
#include "impact/results/Result.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/bSetupVariable.h"
#include "platform/Parallel.h"
#include "platform/Phase.h"
#include "platform/ProgressLine.h"
#include "platform/System.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// The inputs of a cell for a prepared engine, read from the data grids
// through positions resolved once per function.
class TDataGridInputs {
public:
    TDataGridInputs(const TCRFunctions& engine, const TPopulationGrid& population, const TIncidenceGrid& incidence,
                    const TVariableGrid* variables)
        : FPopulation(population), FIncidence(incidence), FVariables(variables) {
        const TCRFunction& fn = *engine.Function();
        // The population holds nobody past its last age, to which the
        // function's ages (those of the library) may not reach; a population
        // configuration without age ranges bounds nothing.
        const int32_t lastAge = population.PopulationConfiguration().LastAge();
        const int32_t held = lastAge >= 0 ? lastAge : std::numeric_limits<int32_t>::max();
        for (size_t i = 0; i < engine.Groups().size(); ++i) {
            const TPopulationGroupSpan& g = engine.Groups()[i];
            const bool nobody = g.LowAge > held;
            FGroups.push_back({population.ResolveGroup({g.Race}, {g.Ethnicity}, {g.Gender}),
                               nobody ? TAgeSpan{} : population.PopulationAgeSpan(g.LowAge, g.HighAge), nobody});
            // Ages that the function's rate datasets give no rate for.
            for (auto [uses, rates, index, kind] :
                 {std::tuple{fn.UsesIncidence(), &engine.UsedIncidenceRates(), g.Incidence, 0},
                  std::tuple{fn.UsesPrevalence(), &engine.UsedPrevalenceRates(), g.Prevalence, 1}}) {
                const bool rateless = uses && (*rates)[static_cast<size_t>(index)] == nullptr;
                if (rateless && !nobody) {
                    FRateless[kind].Groups.push_back(i);
                    for (int32_t age = g.LowAge; age <= std::min(g.HighAge, held); ++age)
                        FRateless[kind].Ages.insert(age);
                }
                FGroupRates[kind].push_back(uses && !rateless && !nobody ? index : -1);
            }
        }
        for (TbIncidenceRate* rate : engine.UsedIncidenceRates())
            FIncidenceRates.push_back(incidence.IndexOfRate(rate));
        for (TbIncidenceRate* rate : engine.UsedPrevalenceRates())
            FPrevalenceRates.push_back(incidence.IndexOfRate(rate));
        for (int kind : {0, 1}) {
            const std::vector<int32_t>& positions = kind == 0 ? FIncidenceRates : FPrevalenceRates;
            FEveryCellHasRates[kind] =
                std::all_of(FGroupRates[kind].begin(), FGroupRates[kind].end(), [&](int32_t index) {
                    return index < 0 || incidence.ReachesEveryCell(positions[static_cast<size_t>(index)]);
                });
            for (int32_t index : FGroupRates[kind]) {
                if (index < 0) continue;
                const int32_t position = positions[static_cast<size_t>(index)];
                if (std::find(FOwnRates.begin(), FOwnRates.end(), position) == FOwnRates.end())
                    FOwnRates.push_back(position);
                FOwnRateInEveryCell = FOwnRateInEveryCell || incidence.ReachesEveryCell(position);
            }
        }
        if (variables)
            for (const std::string& name : engine.VariableNames()) {
                FVariableRefs.push_back(variables->Find(name));
                FVariableNames.push_back(name);
            }
    }

    // The groups of ages without an incidence rate (Kind 0) or a prevalence
    // rate (Kind 1), and those ages.
    struct TRateless {
        std::vector<size_t> Groups;
        std::set<int32_t> Ages;
    };
    const TRateless& Rateless(int kind) const { return FRateless[kind]; }
    // The people of Rateless(Kind)'s groups in a cell of the population.
    double RatelessPeople(int kind, int32_t column, int32_t row) const {
        double people = 0;
        if (const TPopulationGridCell* population = FPopulation.GetPopulationCell(column, row))
            for (size_t g : FRateless[kind].Groups) {
                const float value = People(*population, g);
                if (std::isfinite(value)) people += value;
            }
        return people;
    }
    // The people of the groups whose rate of Kind (0 incidence, 1 prevalence)
    // the cell lacks, though the function's dataset has that rate: the
    // engine counts it as 0 there.
    double PeopleWithoutRate(int kind, int32_t column, int32_t row) const {
        if (FEveryCellHasRates[kind]) return 0;
        const TIncidenceGridCell* rates = FIncidence.GetIncidenceCell(column, row);
        const TPopulationGridCell* population = FPopulation.GetPopulationCell(column, row);
        if (!rates || !population) return 0;
        const std::vector<int32_t>& positions = kind == 0 ? FIncidenceRates : FPrevalenceRates;
        double people = 0;
        for (size_t g = 0; g < FGroups.size(); ++g) {
            const int32_t index = FGroupRates[kind][g];
            if (index < 0 || rates->RateAt(positions[static_cast<size_t>(index)]) >= 0) continue;
            const float value = People(*population, g);
            if (std::isfinite(value)) people += value;
        }
        return people;
    }
    // Whether some rate of the function's own (incidence or prevalence, of a
    // group that holds people) has a value in the cell: a function that needs
    // rates is not evaluated where none does, whatever rates of the other
    // functions of the run reach the cell.
    bool HasOwnRate(int32_t column, int32_t row) const { return HasOwnRate(FIncidence.GetIncidenceCell(column, row)); }
    // Whether the function's variable grid holds a cell there (a function
    // that needs one is not evaluated without it).
    bool HasVariableCell(int32_t column, int32_t row) const {
        return FVariables && FVariables->GetVariableCell(column, row);
    }
    // The setup variables the function reads from a variable grid, as the
    // formulas write them.
    const std::vector<std::string>& VariableNames() const { return FVariableNames; }
    // The variables of VariableNames that read 0 in a cell for want of a
    // value there: Lacking[k] counts up for the k-th.
    void CountLackingVariables(int32_t column, int32_t row, std::vector<int64_t>& lacking) const {
        lacking.resize(FVariableRefs.size());
        const TVariableGridCell* cell = FVariables ? FVariables->GetVariableCell(column, row) : nullptr;
        if (!cell) return;
        for (size_t k = 0; k < FVariableRefs.size(); ++k)
            if (FVariableRefs[k].Found() && !cell->HasValueAt(FVariableRefs[k])) ++lacking[k];
    }

    // False when the cell lacks the population, or an incidence or variable
    // cell that the function needs.
    bool Fill(int32_t column, int32_t row, bool needsIncidence, bool needsVariables, TCellInputs& inputs) const {
        const TPopulationGridCell* population = FPopulation.GetPopulationCell(column, row);
        if (!population) return false;
        const TIncidenceGridCell* incidence = FIncidence.GetIncidenceCell(column, row);
        if (needsIncidence && !HasOwnRate(incidence)) return false;
        const TVariableGridCell* variables = FVariables ? FVariables->GetVariableCell(column, row) : nullptr;
        if (needsVariables && !variables) return false;
        inputs.GroupPopulation.resize(FGroups.size());
        for (size_t g = 0; g < FGroups.size(); ++g) inputs.GroupPopulation[g] = People(*population, g);
        auto rates = [&](const std::vector<int32_t>& positions, std::vector<float>& values) {
            values.resize(positions.size());
            for (size_t i = 0; i < positions.size(); ++i)
                values[i] = incidence ? incidence->RateAt(positions[i]) : MissingValue;
        };
        rates(FIncidenceRates, inputs.Incidence);
        rates(FPrevalenceRates, inputs.Prevalence);
        inputs.Variables.resize(FVariableRefs.size());
        for (size_t k = 0; k < FVariableRefs.size(); ++k)
            inputs.Variables[k] = variables ? variables->ValueAt(FVariableRefs[k]) : 0.0f;
        return true;
    }

private:
    // A group of the function on the population: its indexes, its ages, and
    // whether they all lie past the population's last age.
    struct TGroupOfPopulation {
        TPopulationGroup Group;
        TAgeSpan Span;
        bool Nobody = false;
    };
    float People(const TPopulationGridCell& population, size_t g) const {
        return FGroups[g].Nobody ? 0.0f : population.GetPopulation(FGroups[g].Group, FGroups[g].Span);
    }
    bool HasOwnRate(const TIncidenceGridCell* cell) const {
        if (!cell) return false;
        if (FOwnRateInEveryCell) return true;
        return std::any_of(FOwnRates.begin(), FOwnRates.end(),
                           [cell](int32_t position) { return cell->RateAt(position) >= 0; });
    }

    const TPopulationGrid& FPopulation;
    const TIncidenceGrid& FIncidence;
    const TVariableGrid* FVariables;
    std::vector<TGroupOfPopulation> FGroups;
    std::vector<int32_t> FIncidenceRates, FPrevalenceRates;
    std::vector<TVariableRef> FVariableRefs;
    std::vector<std::string> FVariableNames;
    TRateless FRateless[2];
    // Per group, the index of its rate of each kind among the used rates; -1
    // where the function uses no such rate, its dataset has none or the
    // group holds nobody.
    std::vector<int32_t> FGroupRates[2];
    // Whether every cell of the incidence grid has each of those rates.
    bool FEveryCellHasRates[2] = {true, true};
    // The positions of those rates, of both kinds, each once; whether one of
    // them has a value in every cell of the incidence grid.
    std::vector<int32_t> FOwnRates;
    bool FOwnRateInEveryCell = false;
};

// What an air quality grid holds, for messages: its pollutant and metrics,
// each with its seasonal metrics ("PM2.5, metrics D24HourMean (seasonal
// metrics QuarterlyMean)").
std::string GridHoldings(TAirQualityGrid& grid) {
    std::string metrics;
    IMetricDefinitionList& definitions = grid.MetricDefinitions();
    for (int32_t i = 0; i < definitions.DefinitionCount(); ++i) {
        IMetricDefinition* metric = definitions.DefinitionAt(i);
        metrics += (i > 0 ? ", " : "") + metric->DefinitionName();
        ISeasonalMetricDefinitionList& seasonal = metric->SeasonalDefinitions();
        for (int32_t j = 0; j < seasonal.DefinitionCount(); ++j)
            metrics += (j == 0 ? " (seasonal metrics " : ", ") + seasonal.DefinitionAt(j)->DefinitionName() +
                       (j + 1 == seasonal.DefinitionCount() ? ")" : "");
    }
    return grid.Pollutant()->GetName() + ", metrics " + (metrics.empty() ? "none" : metrics);
}

// Raises EImpactError when the grid (the Side grid of File) holds no
// value of what Function reads: another pollutant, or no such metric or
// seasonal metric. Pollutant is the configuration's, which a function that
// names none reads.
void CheckAirQualityFor(const TCRFunction& function, const std::string& pollutant, TAirQualityGrid& grid,
                        const std::string& side, const std::string& file) {
    const std::string& wanted = function.GetPollutantName().empty() ? pollutant : function.GetPollutantName();
    bool held = SameText(wanted, grid.Pollutant()->GetName());
    IMetricDefinition* metric = held ? grid.MetricDefinitions().FindDefinition(function.GetMetricName()) : nullptr;
    held = metric != nullptr;
    const std::string& seasonal = function.GetSeasonalMetricName();
    if (held && !seasonal.empty()) held = metric->SeasonalDefinitions().FindDefinition(seasonal) != nullptr;
    if (held) return;
    throw EImpactError("Health impact function " + function.Description() + " asks for the " + wanted + " metric " +
                       function.GetMetricName() + (seasonal.empty() ? "" : " with the seasonal metric " + seasonal) +
                       ", which the " + side + " air quality grid " + file + " does not hold: it holds " +
                       GridHoldings(grid) + ".");
}

// The metrics whose daily values (or those of their seasonal metrics) some
// function evaluates: one of no statistic, of a seasonal metric or of a
// percentile. Of the others the run reads the statistics alone.
std::vector<std::string> MetricsWithValuesUsed(const TCRFunctionCollection& functions) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < functions.Count(); ++i) {
        const TCRFunction& fn = functions.GetItem(i);
        if (fn.GetMetricStatistic() == 0 || !fn.GetSeasonalMetricName().empty() || fn.GetPercentile() > 0)
            names.push_back(fn.GetMetricName());
    }
    return names;
}

// Raises EImpactError for a function whose ages cannot run in the library, as
// kestro_makeconfig refuses them (FunctionAgesFault): a start age that is no age of
// the library, an end age below it. An end age past the library's last age is none:
// the function runs to the last age (its rate tables and the loops over its ages
// with it), past which nobody is.
void CheckFunctionAges(const TCRFunctionCollection& functions, const TRunContext& source) {
    const int32_t last = LastFunctionAge(source.Library);
    for (int32_t i = 0; i < functions.Count(); ++i) {
        const TCRFunction& fn = functions.GetItem(i);
        const TFunctionAgesFault fault = FunctionAgesFault(fn.StartAge, fn.EndAge, last);
        if (!fault.Message.empty())
            throw EImpactError("Health impact function " + fn.Description() + " is for ages " +
                               std::to_string(fn.StartAge) + " to " + std::to_string(fn.EndAge) + ", and " +
                               fault.Message);
    }
}

// Raises EDistributionError for a function whose Beta cannot be drawn from its
// distribution at the run's Points, as kestro_makeconfig refuses it, naming the
// function.
void CheckBetaDistributions(TCRFunctionCollection& functions, int32_t points) {
    for (int32_t i = 0; i < functions.Count(); ++i) {
        TCRFunction& fn = functions.GetItem(i);
        try {
            fn.CheckBetaDistribution(points);
        } catch (const EDistributionError& e) {
            throw EDistributionError("Health impact function " + fn.Description() + " cannot be run: " + e.what(),
                                     e.Key());
        }
    }
}

// The most attachments the incidence rates are read on at once: reads on
// more attachments of one process contend in the engine and gain nothing.
constexpr unsigned MaxIncidenceAttachments = 4;

// Incidence and prevalence rates of every function's groups and ages, one
// crosswalk per grid definition of the rates; the rates' warnings shown.
// Meanwhile runs while they are read on attachments of their own beside
// Connection, half the threads (up to MaxIncidenceAttachments),
// and is handed the threads the readers leave, which read the population;
// on one thread, before them.
void ReadIncidenceRates(TIncidenceGrid& incidence, TCRFunctionCollection& functions, TbSetup& setup,
                        TFbConnection* connection, unsigned threads,
                        const std::function<void(unsigned threads)>& meanwhile) {
    const unsigned workers = WorkerCount(threads, std::numeric_limits<size_t>::max());
    const unsigned attachments = std::min(workers / 2, MaxIncidenceAttachments);
    if (attachments == 0) meanwhile(threads);
    std::vector<TbIncidenceRate*> rates;
    for (int32_t i = 0; i < functions.Count(); ++i) {
        TCRFunction& fn = functions.GetItem(i);
        const int32_t races = static_cast<int32_t>(fn.GetRaces().size());
        const int32_t ethnicities = static_cast<int32_t>(fn.GetEthnicities().size());
        const int32_t genders = static_cast<int32_t>(fn.GetGenders().size());
        const int32_t lastAge = fn.LastAge();
        for (int32_t r = 0; r < races; ++r)
            for (int32_t e = 0; e < ethnicities; ++e)
                for (int32_t g = 0; g < genders; ++g)
                    for (int32_t age = fn.FirstAge(); age <= lastAge; ++age) {
                        rates.push_back(fn.GetIncidenceRate(r, e, g, age));
                        rates.push_back(fn.GetPrevalenceRate(r, e, g, age));
                    }
    }
    incidence.BeginCrosswalkCache();
    incidence.AddRates(rates, setup, connection, attachments, [&] {
        if (attachments > 0) meanwhile(workers - attachments);
    });
    incidence.EndCrosswalkCache();
    for (const std::string& warning : incidence.Warnings()) ShowMessage(warning);
}

// The setup-variable grids of a run by the name of their dataset.
using TVariableGrids = std::vector<std::pair<std::string, std::unique_ptr<TVariableGrid>>>;

const TVariableGrid* VariableGridOf(const TVariableGrids& grids, const TCRFunction& fn) {
    const TVariableGrid* found = nullptr;
    for (const auto& [name, grid] : grids)
        if (name == fn.VariableDataSetName) found = grid.get();
    return found;
}

// The setup-variable grids of the datasets the functions name (their
// warnings shown, and a warning naming the variables no formula can name),
// each function's variables checked against its dataset.
TVariableGrids ReadVariableGrids(TCRFunctionCollection& functions, TbGridDefinition* definition, TbSetup& setup,
                                 unsigned threads) {
    TVariableGrids grids;
    TbSetupVariableDataSetCollection& dataSets = setup.GetSetupVariableDataSets();
    for (int32_t d = 0; d < dataSets.Count(); ++d) {
        TbSetupVariableDataSet* dataSet = dataSets.Get(d);
        bool used = false;
        for (int32_t i = 0; i < functions.Count(); ++i)
            used = used || functions.GetItem(i).VariableDataSetName == dataSet->GetName();
        if (!used) continue;
        auto grid = std::make_unique<TVariableGrid>(definition, dataSet->GetVariables(), setup, threads);
        for (const std::string& warning : grid->Warnings()) ShowMessage(warning);
        const std::string unnamed =
            VariablesNoFormulaCanNameLine(dataSet->GetName(), grid->Names(), HealthImpactFormulas);
        if (!unnamed.empty()) ShowMessage("Warning: " + unnamed);
        grids.emplace_back(dataSet->GetName(), std::move(grid));
    }
    for (int32_t i = 0; i < functions.Count(); ++i) {
        TCRFunction& fn = functions.GetItem(i);
        if (!fn.UsesVariables()) continue;
        const TVariableGrid* grid = VariableGridOf(grids, fn);
        fn.CheckSetupVariables(grid ? grid->Names() : std::vector<std::string>{});
        if (grid) grid->CheckRead(fn.SetupVariableNames(), "health impact function " + fn.Description());
    }
    return grids;
}

// The baseline and control air quality grids of a run, as loaded and as air
// quality grids.
struct TRunAirQuality {
    std::unique_ptr<TGrid> BaselineGrid, ControlGrid;
    TAirQualityGrid* Baseline = nullptr;
    TAirQualityGrid* Control = nullptr;
};

// The reading of both air quality grids, only where there is population and
// with the daily values the functions use, begun on this thread and going on
// on up to Threads threads of its own.
std::unique_ptr<TGridFilesReading> BeginAirQuality(const TConfigurationLogInfo& info, const TRunContext& source,
                                                   const TPopulationGrid& population,
                                                   const TCRFunctionCollection& functions, unsigned threads) {
    const std::vector<std::string> valuesUsed = MetricsWithValuesUsed(functions);
    const TGrid::TPrepareRead readValuesUsed = [&valuesUsed](TGrid& grid) {
        if (auto* airQuality = dynamic_cast<TAirQualityGrid*>(&grid)) airQuality->ReadValuesOnlyOf(valuesUsed);
    };
    return std::make_unique<TGridFilesReading>(std::vector<std::string>{info.BaselineAQG, info.ControlAQG}, source,
                                               &population, readValuesUsed, threads);
}

TRunAirQuality FinishAirQuality(TGridFilesReading& reading) {
    TPhase phase("read grids");
    std::vector<std::unique_ptr<TGrid>> read = reading.Finish();
    TRunAirQuality grids;
    grids.BaselineGrid = std::move(read[0]);
    grids.ControlGrid = std::move(read[1]);
    return grids;
}

// Both grids as air quality grids, every function's pollutant and metrics
// checked in both before any cell. Pollutant is the configuration's.
void CheckAirQuality(TRunAirQuality& grids, const TConfigurationLogInfo& info, const TCRFunctionCollection& functions,
                     const std::string& pollutant) {
    grids.Baseline = dynamic_cast<TAirQualityGrid*>(grids.BaselineGrid.get());
    grids.Control = dynamic_cast<TAirQualityGrid*>(grids.ControlGrid.get());
    if (!grids.Baseline || !grids.Control)
        throw EImpactError((grids.Baseline ? info.ControlAQG : info.BaselineAQG) + " holds no air quality grid.");
    for (int32_t i = 0; i < functions.Count(); ++i)
        for (auto [grid, side, file] : {std::tuple{grids.Baseline, "baseline", &info.BaselineAQG},
                                        std::tuple{grids.Control, "control", &info.ControlAQG}})
            CheckAirQualityFor(functions.GetItem(i), pollutant, *grid, side, *file);
}

// Raises EImpactError, before anything is crosswalked to the baseline's grid
// definition, when what the run asks of the two air quality grid files that
// needs no cell does not hold: the files' grids lie on one grid definition,
// both are air quality grids, and both hold every function's pollutant and
// metrics. Pollutant is the configuration's.
void CheckAirQualityFiles(const TConfigurationLogInfo& info, const TRunContext& source,
                          const TCRFunctionCollection& functions, const std::string& pollutant) {
    TRunAirQuality heads;
    heads.BaselineGrid = TGrid::ReadGridHeadFromFile(info.BaselineAQG, source);
    heads.ControlGrid = TGrid::ReadGridHeadFromFile(info.ControlAQG, source);
    const TbGridDefinition* baseline = heads.BaselineGrid->GridDefinition();
    const TbGridDefinition* control = heads.ControlGrid->GridDefinition();
    if (!CompareGridDefinitions(baseline, control))
        throw EImpactError(
            "baseline air quality grid and control air quality grid are different grid types: the baseline air "
            "quality grid " +
            info.BaselineAQG + " lies on " + GridDefinitionText(*baseline, false) + ", the control air quality grid " +
            info.ControlAQG + " on " + GridDefinitionText(*control, false) + ".");
    CheckAirQuality(heads, info, functions, pollutant);
}

// A cell of the run: air quality on both sides and population.
struct TRunCell {
    int32_t Column, Row;
    TAirQualityGridCell* Baseline;
    TAirQualityGridCell* Control;
};

// The cells of the run, column by column.
std::vector<TRunCell> RunCells(const TRunAirQuality& airQuality, const TPopulationGrid& population) {
    std::vector<TRunCell> cells;
    airQuality.Baseline->ForEachCell([&](TGridCell& cell) {
        const int32_t c = cell.Column, r = cell.Row;
        TAirQualityGridCell* b = airQuality.Baseline->GetAirQualityCell(c, r);
        TAirQualityGridCell* k = airQuality.Control->GetAirQualityCell(c, r);
        if (b && k && population.GetPopulationCell(c, r)) cells.push_back({c, r, b, k});
    });
    return cells;
}

// A results cell for each run cell, and what the pass reads and fills there.
std::vector<TPassCell> AddResultCells(TConfigurationResultsGrid& results, const std::vector<TRunCell>& cells) {
    std::vector<TPassCell> passCells;
    for (const TRunCell& cell : cells) {
        results.SetResultCell(cell.Column, cell.Row, std::make_unique<TResultGridCell>());
        passCells.push_back({cell.Baseline, cell.Control, &results.GetResultCell(cell.Column, cell.Row)->GetResults()});
    }
    return passCells;
}

// A function's inputs from the data grids, and which of them it cannot do without.
struct TFunctionInputs {
    TDataGridInputs Inputs;
    bool NeedsIncidence, NeedsVariables;
};

std::vector<TFunctionInputs> FunctionInputs(THealthImpactPass& pass, const std::vector<TCRFunction*>& functions,
                                            const TPopulationGrid& population, const TIncidenceGrid& incidence,
                                            const TVariableGrids& variableGrids) {
    std::vector<TFunctionInputs> inputs;
    for (size_t f = 0; f < functions.size(); ++f) {
        TCRFunction& fn = *functions[f];
        inputs.push_back({TDataGridInputs(pass.Engine(f), population, incidence,
                                          fn.UsesVariables() ? VariableGridOf(variableGrids, fn) : nullptr),
                          fn.UsesIncidence() || fn.UsesPrevalence(), fn.UsesVariables()});
    }
    return inputs;
}

// Every function in every cell; the numeric faults go to the error log
// function by function, each in cell order.
void RunPass(THealthImpactPass& pass, const std::vector<TPassCell>& passCells, const std::vector<TRunCell>& cells,
             const std::vector<TFunctionInputs>& inputs, const std::vector<TCRFunction*>& functions,
             TErrorLog& errorLog) {
    TProgressLine progress("Running health impact functions", "cell-functions", functions.size() * cells.size());
    THealthImpactPass::TFaults faults;
    const bool faulted = pass.Run(
        passCells,
        [&](size_t f, size_t k, TCellInputs& values) -> const TCellInputs* {
            const TFunctionInputs& in = inputs[f];
            return in.Inputs.Fill(cells[k].Column, cells[k].Row, in.NeedsIncidence, in.NeedsVariables, values)
                       ? &values
                       : nullptr;
        },
        faults, &progress);
    if (faulted)
        for (size_t f = 0; f < functions.size(); ++f)
            for (size_t k = 0; k < cells.size(); ++k)
                if (faults[f][k] != TNumericFault::None)
                    errorLog.Write(NumericFaultLine(faults[f][k], cells[k].Column, cells[k].Row, *functions[f]));
}

// "1 cell" or "2,041 cells".
std::string CellsText(int64_t count) { return CountText(count, "cell", "cells"); }

// Ages as runs: "0-64" or "0-17, 65-99".
std::string AgesText(const std::set<int32_t>& ages) {
    std::string text;
    for (auto age = ages.begin(); age != ages.end();) {
        auto last = age;
        while (std::next(last) != ages.end() && *std::next(last) == *last + 1) ++last;
        text += (text.empty() ? "" : ", ") + std::to_string(*age) + (last == age ? "" : "-" + std::to_string(*last));
        age = std::next(last);
    }
    return text;
}

// The people of a population cell: every group and age.
double CellPeople(const TPopulationGridCell& cell) {
    double people = 0;
    for (float value : cell.Values())
        if (std::isfinite(value)) people += value;
    return people;
}

// The populated cells of the run's population (some people in them), and
// those of them that the run evaluates (air quality on both sides), each with
// their people, counted in cell order.
struct TPopulationCoverage {
    int64_t Populated = 0, Evaluated = 0;
    double PopulatedPeople = 0, EvaluatedPeople = 0;
};

TPopulationCoverage PopulationCoverage(const TPopulationGrid& population, const std::vector<TRunCell>& cells) {
    TPopulationCoverage coverage;
    population.ForEachCell([&](TGridCell& cell) {
        const double people = CellPeople(*population.GetPopulationCell(cell.Column, cell.Row));
        if (people <= 0) return;
        ++coverage.Populated;
        coverage.PopulatedPeople += people;
    });
    for (const TRunCell& cell : cells) {
        const double people = CellPeople(*population.GetPopulationCell(cell.Column, cell.Row));
        if (people <= 0) continue;
        ++coverage.Evaluated;
        coverage.EvaluatedPeople += people;
    }
    return coverage;
}

// Raises EImpactError when the run would evaluate no populated cell: no cell
// of the population has air quality on both sides. Population names the
// population dataset and year.
void CheckPopulatedCells(const TPopulationCoverage& coverage, const std::string& population,
                         const TConfigurationLogInfo& info) {
    if (coverage.Evaluated > 0) return;
    if (coverage.Populated == 0)
        throw EImpactError("The " + population +
                           " holds nobody on the grid of the air quality grids; no results were written.");
    throw EImpactError("No populated cell has air quality: none of the " + CellsText(coverage.Populated) +
                       " that hold the " + population + " lies in both the baseline air quality grid " +
                       info.BaselineAQG + " and the control air quality grid " + info.ControlAQG +
                       "; no results were written.");
}

// The warning of the populated cells that the run leaves out for want of a
// baseline or a control cell; empty when there are none.
std::string LeftOutWarning(const TPopulationCoverage& coverage) {
    const int64_t cells = coverage.Populated - coverage.Evaluated;
    if (cells <= 0) return {};
    return "Warning: " + GroupedCount(cells) + " of the " + CellsText(coverage.Populated) + " with population (" +
           GroupedCount(std::llround(coverage.PopulatedPeople - coverage.EvaluatedPeople)) + " of " +
           GroupedCount(std::llround(coverage.PopulatedPeople)) +
           " people) have no baseline or no control air quality and are left out of the results; the results "
           "and their totals cover the other " +
           CellsText(coverage.Evaluated) + ".";
}

// What a function reads of the air quality, for messages: "metric
// D24HourMean, seasonal metric QuarterlyMean, statistic Mean".
std::string AirQualityRead(const TCRFunction& fn) {
    std::string text = "metric " + fn.GetMetricName();
    if (!fn.GetSeasonalMetricName().empty()) text += ", seasonal metric " + fn.GetSeasonalMetricName();
    if (fn.GetMetricStatistic() != 0) text += ", statistic " + StatisticToText(fn.GetMetricStatistic());
    return text;
}

// Raises EImpactError when every result of the pass is missing, naming why
// for each function: no air quality value of what it reads, its own inputs
// missing, or no number coming out.
void CheckSomeResult(const THealthImpactPass& pass, const std::vector<TCRFunction*>& functions,
                     const std::vector<TRunCell>& cells) {
    if (functions.empty()) return;
    std::string reasons;
    for (size_t f = 0; f < functions.size(); ++f) {
        int64_t noAirQuality = 0, noNumber = 0;
        for (size_t k = 0; k < cells.size(); ++k) {
            const TCellOutcome outcome = pass.Outcome(f, k);
            if (outcome == TCellOutcome::Evaluated) return;
            if (outcome == TCellOutcome::NoAirQuality) ++noAirQuality;
            if (outcome == TCellOutcome::NotANumber) ++noNumber;
        }
        const TCRFunction& fn = *functions[f];
        const int64_t noInputs = static_cast<int64_t>(cells.size()) - noAirQuality - noNumber;
        std::string reason = "health impact function " + fn.Description();
        if (noNumber > 0) {
            // The error says that every result would be missing: the clause counts the cells alone.
            reason =
                NotANumberWarning(reason, {noNumber, {}}, 0,
                                  {.MissingOne = nullptr, .All = static_cast<int64_t>(cells.size()), .Clause = true});
            if (noAirQuality > 0)
                reason +=
                    ", finds no value of its " + AirQualityRead(fn) + " on both sides in " + CellsText(noAirQuality);
            if (noInputs > 0) reason += ", lacks its rates or setup variables in " + CellsText(noInputs);
        } else if (noInputs == 0)
            reason += " finds no value of its " + AirQualityRead(fn) +
                      " on both the baseline and the control side in any cell";
        else if (noAirQuality == 0)
            reason += " lacks its incidence or prevalence rates or setup variables in every cell";
        else
            reason += " finds no value of its " + AirQualityRead(fn) + " on both sides in " + CellsText(noAirQuality) +
                      " and lacks its rates or setup variables in the other " + CellsText(noInputs);
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    throw EImpactError("Every result of the run would be missing (-345), so no results were written: " + reasons + ".");
}

// The warnings of a function's pass: arrays whose days differ, then the cells
// whose result no air quality fed (the people of the function's groups in
// each), the ages without rates and the setup variables without a value in
// the cells evaluated, counted in cell order on this thread, so that the
// figures do not depend on the number of threads.
void AddFunctionWarnings(std::vector<std::string>& warnings, const THealthImpactPass& pass, size_t f,
                         const TCRFunction& fn, const std::vector<TRunCell>& cells, const TFunctionInputs& inputs) {
    const std::string function = fn.Description();
    for (const TLengthMismatch& m : pass.LengthMismatches(f))
        if (m.Baseline != m.Control)
            warnings.push_back("Warning: The baseline and control values of metric " + m.Metric +
                               " differ in length (" + std::to_string(m.Baseline) + " and " +
                               std::to_string(m.Control) + ") in " + CellsText(static_cast<int64_t>(m.Cells)) +
                               " for health impact function " + function + "; the first " +
                               std::to_string(std::min(m.Baseline, m.Control)) +
                               " of each are evaluated, and a day missing on one side is left out.");
        else
            warnings.push_back("Warning: The baseline and control values of metric " + m.Metric + " (" +
                               std::to_string(m.Baseline) + " each) hold days that the other side lacks in " +
                               CellsText(static_cast<int64_t>(m.Cells)) + " for health impact function " + function +
                               "; only the days both sides hold are evaluated, so a sum over the days leaves the "
                               "others out.");
    // Cells left out (their results missing) and the people of the
    // function's groups there: for want of air quality, of rates, of setup
    // variables.
    struct TLeftOut {
        int64_t Cells = 0;
        double People = 0;
    } noAirQuality, noRates, noVariables, noNumber;
    int64_t evaluated = 0;
    double ratelessPeople[2] = {0, 0};
    TLeftOut rateInCell[2];  // evaluated cells that lack a rate the dataset has
    std::vector<int64_t> lacking;
    TCellInputs scratch;
    auto leaveOut = [&](TLeftOut& out, int32_t c, int32_t r) {
        ++out.Cells;
        inputs.Inputs.Fill(c, r, false, false, scratch);
        for (float population : scratch.GroupPopulation)
            if (std::isfinite(population)) out.People += population;
    };
    for (size_t k = 0; k < cells.size(); ++k) {
        const int32_t c = cells[k].Column, r = cells[k].Row;
        const TCellOutcome outcome = pass.Outcome(f, k);
        if (outcome == TCellOutcome::NoAirQuality) leaveOut(noAirQuality, c, r);
        if (outcome == TCellOutcome::NotANumber) leaveOut(noNumber, c, r);
        if (outcome == TCellOutcome::NoInputs) {
            if (inputs.NeedsIncidence && !inputs.Inputs.HasOwnRate(c, r)) leaveOut(noRates, c, r);
            if (inputs.NeedsVariables && !inputs.Inputs.HasVariableCell(c, r)) leaveOut(noVariables, c, r);
        }
        if (outcome != TCellOutcome::Evaluated) continue;
        ++evaluated;
        for (int kind : {0, 1}) {
            if (!inputs.Inputs.Rateless(kind).Groups.empty())
                ratelessPeople[kind] += inputs.Inputs.RatelessPeople(kind, c, r);
            if (const double people = inputs.Inputs.PeopleWithoutRate(kind, c, r); people > 0) {
                ++rateInCell[kind].Cells;
                rateInCell[kind].People += people;
            }
        }
        inputs.Inputs.CountLackingVariables(c, r, lacking);
    }
    auto leftOut = [&](const TLeftOut& out, const std::string& lacks) {
        if (out.Cells > 0)
            warnings.push_back("Warning: " + CellsText(out.Cells) + " (" + GroupedCount(std::llround(out.People)) +
                               (out.Cells == 1 ? " people) has no " : " people) have no ") + lacks +
                               " for health impact function " + function + "; their results are missing (-345).");
    };
    leftOut(noAirQuality, "air quality");
    leftOut(noRates, fn.UsesIncidence() && fn.UsesPrevalence() ? "incidence or prevalence rates"
                     : fn.UsesIncidence()                      ? "incidence rates"
                                                               : "prevalence rates");
    leftOut(noVariables, "value of any gridded setup variable of dataset \"" + fn.VariableDataSetName + "\"");
    if (std::string notANumber =
            NotANumberWarning("Health impact function " + function, {noNumber.Cells, pass.DrawsLeftOut(f)},
                              pass.Points(), {.People = GroupedCount(std::llround(noNumber.People)) + " people"});
        !notANumber.empty())
        warnings.push_back(notANumber);
    for (int kind : {0, 1}) {
        const char* rate = kind == 0 ? "incidence" : "prevalence";
        const std::set<int32_t>& ages = inputs.Inputs.Rateless(kind).Ages;
        // Without a cell evaluated (no rate for any of its ages, say), no
        // incidence counted as 0: the cells left out say it.
        if (!ages.empty() && evaluated > 0)
            warnings.push_back("Warning: Health impact function " + function + " has no " + rate + " rate for ages " +
                               AgesText(ages) + " (" + GroupedCount(std::llround(ratelessPeople[kind])) +
                               " people in the cells evaluated); their " + rate + " counts as 0.");
        if (rateInCell[kind].Cells > 0)
            warnings.push_back("Warning: Health impact function " + function + " has no " + rate +
                               " rate for some of its groups in " + CellsText(rateInCell[kind].Cells) + " (" +
                               GroupedCount(std::llround(rateInCell[kind].People)) +
                               " people in those groups); their " + rate + " counts as 0 there.");
    }
    for (size_t v = 0; v < lacking.size(); ++v)
        if (lacking[v] > 0)
            warnings.push_back("Warning: Setup variable \"" + inputs.Inputs.VariableNames()[v] + "\" has no value in " +
                               CellsText(lacking[v]) + " evaluated for health impact function " + function +
                               "; it counts as 0 there.");
}

}  // namespace

std::unique_ptr<TConfigurationResultsGrid> TConfiguration::Run(TPopulationGrid& population, TErrorLog& errorLog) {
    return Run(
        population.GridDefinition(), [&population](unsigned) -> TPopulationGrid& { return population; }, errorLog);
}

std::unique_ptr<TConfigurationResultsGrid> TConfiguration::Run(TbGridDefinition* definition,
                                                               const TPopulationReader& readPopulation,
                                                               TErrorLog& errorLog) {
    const unsigned threads = FContext.Threads;
    FRunWarnings.clear();
    if (!FContext.Setup) throw EImpactError("A configuration made outside a setup cannot run.");
    TbSetup& setup = *FContext.Setup;
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i) FCRFunctions.GetItem(i).SetContext(FContext);
    const TRunContext& source = FContext;
    const int32_t points = FLogInfo.LatinHypercubePoints;
    const std::string pollutant = Pollutant() ? Pollutant()->GetName() : std::string();
    CheckFunctionAges(FCRFunctions, source);
    CheckBetaDistributions(FCRFunctions, points);
    CheckAirQualityFiles(FLogInfo, source, FCRFunctions, pollutant);
    TIncidenceGrid incidence(definition, threads, FContext.Library);
    TPopulationGrid* read = nullptr;
    // The air quality grids' cells are read once the population is (they keep
    // only its cells), while the rates are still being read and taken in; what
    // their files say is said where they were read before, after the rates.
    std::unique_ptr<TGridFilesReading> airQualityReading;
    ReadIncidenceRates(incidence, FCRFunctions, setup, FContext.Connection, threads, [&](unsigned left) {
        read = &readPopulation(left);
        airQualityReading = BeginAirQuality(FLogInfo, source, *read, FCRFunctions, left);
    });
    TPopulationGrid& population = *read;
    const TVariableGrids variableGrids = ReadVariableGrids(FCRFunctions, definition, setup, threads);

    auto results = std::make_unique<TConfigurationResultsGrid>(definition);
    results->SetConfiguration(*this);
    results->AddFunctionColumns();
    TRunAirQuality airQuality = FinishAirQuality(*airQualityReading);
    airQualityReading.reset();
    CheckAirQuality(airQuality, FLogInfo, FCRFunctions, pollutant);
    results->SetPercentileCount(points);
    results->AddAirQualityGridLogs(*airQuality.BaselineGrid, *airQuality.ControlGrid);
    const std::vector<TRunCell> cells = RunCells(airQuality, population);
    const TPopulationCoverage coverage = PopulationCoverage(population, cells);
    CheckPopulatedCells(
        coverage,
        (FPopulationDataSet ? "population dataset \"" + FPopulationDataSet->GetName() + "\"" : "population") + " for " +
            std::to_string(FLogInfo.PopulationYear),
        FLogInfo);
    const std::vector<TPassCell> passCells = AddResultCells(*results, cells);

    TPhase phase("pass");
    std::vector<TCRFunction*> functions;
    functions.reserve(static_cast<size_t>(FCRFunctions.Count()));
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i) functions.push_back(&FCRFunctions.GetItem(i));
    THealthImpactPass pass(*results, threads, cells.size(), points, FLogInfo.PopulationYear, Pollutant(),
                           FLogInfo.Threshold);
    pass.Prepare(functions);
    const std::vector<TFunctionInputs> inputs = FunctionInputs(pass, functions, population, incidence, variableGrids);
    RunPass(pass, passCells, cells, inputs, functions, errorLog);
    CheckSomeResult(pass, functions, cells);
    if (std::string leftOut = LeftOutWarning(coverage); !leftOut.empty()) FRunWarnings.push_back(leftOut);
    for (size_t f = 0; f < functions.size(); ++f)
        AddFunctionWarnings(FRunWarnings, pass, f, *functions[f], cells, inputs[f]);
    return results;
}

}  // namespace kestro
