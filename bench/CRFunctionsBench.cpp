// The health impact engine at national size: 100,000 cells x 10 log-linear
// functions (normal Beta, 20 Latin hypercube points) x 10 population groups
// on an annual metric (one mean per cell), evaluated by a run's cell pass on
// one thread and on every core (per thread an engine for each function and
// a result arena), beside plain C++ of the same arithmetic on one thread and
// on every core (a slice of cells per thread): per cell, function, group and
// draw (1 - 1/exp(Beta x DELTAQ)) x incidence x population in extended
// precision, summed as the results keep them. Each round runs the four in
// turn (bench/BenchSupport.h). On a shared machine the all-core figures mean
// little alone: engineAll/engine1 is read against plainAll/plain, measured in
// the same round; the processor-time counters (all threads) show whether
// threads add work or only wait for cores others hold; the load average is
// beside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/AirQualityGrid.h"
#include "impact/cfg/HealthImpactPass.h"
#include "impact/functions/CRFunction.h"
#include "impact/functions/CRFunctions.h"
#include "impact/results/ResultGrid.h"
#include "impact/sampling/RandomSource.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "platform/Parallel.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace cr_functions_bench {
namespace {

constexpr int32_t Columns = 400, Rows = 250;  // 100,000 cells
constexpr int32_t Functions = 10, Groups = 10, Points = 20;

struct TNational {
    std::unique_ptr<TbPollutant> Pollutant = std::make_unique<TbPollutant>(nullptr);
    std::unique_ptr<TbGridDefinition> Definition = std::make_unique<TbGridDefinition>(nullptr);
    std::unique_ptr<TAirQualityGrid> Baseline, Control;
    std::unique_ptr<TbPopulationConfiguration> Configuration = std::make_unique<TbPopulationConfiguration>(nullptr);
    std::vector<std::unique_ptr<TCRFunction>> FunctionList;
    std::vector<TAirQualityGridCell*> BaselineCells, ControlCells;
    std::vector<TCellInputs> Inputs;  // per cell
    std::vector<float> BaselineMeans, ControlMeans;
    TResultInfoCollection ResultColumns;                          // one per function
    std::unique_ptr<std::vector<TResultCollection>> Collections;  // per cell
    std::vector<TPassCell> PassCells;

    TNational() {
        Pollutant->SetName("PM2.5");
        TPollutantSeasonRecord season;
        season.StartDay = 0, season.EndDay = 364, season.StartHour = 0, season.EndHour = 24, season.NumBins = 4;
        Pollutant->GetSeasons().Add(season);
        TbMetric* annual = Pollutant->GetMetrics().NewMetric();
        annual->SetName("D24HourMean");
        Definition->Rec.GridDefinitionName = "National";
        Definition->Rec.Columns = Columns;
        Definition->Rec.Rows = Rows;
        Definition->Rec.StartingPoint = {24.0f, -125.0f};
        Definition->Rec.ColumnsPerLongitude = 8;
        Definition->Rec.RowsPerLatitude = 8;
        Baseline = std::make_unique<TAirQualityGrid>(Definition.get(), Pollutant.get());
        Control = std::make_unique<TAirQualityGrid>(Definition.get(), Pollutant.get());
        // Ten groups: ten races of one ethnicity and gender.
        for (int32_t g = 0; g < Groups; ++g) {
            auto race = std::make_unique<TbRace>(nullptr);
            race->SetName("R" + std::to_string(g));
            Configuration->Races().Add(std::move(race));
        }
        TRandomSource random(20240601);
        for (int32_t i = 0; i < Functions; ++i) {
            auto f = std::make_unique<TCRFunction>();
            TCRFunctionRecord& r = f->FunctionRecord().Rec;
            r.EndpointGroup = "Mortality", r.Endpoint = "All Cause " + std::to_string(i);
            r.Pollutant = "PM2.5", r.Metric = "D24HourMean", r.MetricStatistic = 1;
            r.FunctionalForm = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
            r.BaselineFunctionalForm = "Incidence*POP";
            r.Beta = 0.004 + 0.001 * i, r.DistBeta = 1, r.P1Beta = 0.001;
            f->Ethnicity = "ALL", f->Gender = "ALL";
            f->PopulationConfiguration = Configuration.get();
            f->StartAge = 30, f->EndAge = 99;
            f->ParseExpressions();
            FunctionList.push_back(std::move(f));
            ResultColumns.AddNew();
        }
        for (int32_t c = 1; c <= Columns; ++c)
            for (int32_t row = 1; row <= Rows; ++row) {
                const float base = static_cast<float>(6 + 8 * random.Real());
                const float control = base - static_cast<float>(2 * random.Real());
                for (auto [grid, value, cells, means] :
                     {std::tuple{Baseline.get(), base, &BaselineCells, &BaselineMeans},
                      std::tuple{Control.get(), control, &ControlCells, &ControlMeans}}) {
                    grid->SetAirQualityCell(c, row, std::make_unique<TAirQualityGridCell>());
                    TAirQualityGridCell* cell = grid->GetAirQualityCell(c, row);
                    cell->GetMetricCollection()->At(0).SetStatistic(1, value);
                    cells->push_back(cell);
                    means->push_back(value);
                }
                TCellInputs inputs;
                for (int32_t g = 0; g < Groups; ++g)
                    inputs.GroupPopulation.push_back(static_cast<float>(100 + 2000 * random.Real()));
                inputs.Incidence = {static_cast<float>(0.005 + 0.01 * random.Real())};
                Inputs.push_back(std::move(inputs));
            }
    }
};

TNational& National() {
    static TNational national;
    return national;
}

// A run's result collections, one per cell as the results grid's cells hold
// them, made afresh before each engine run and left out of its time with the
// rest of the grid's cells: those are made and freed once per run whatever
// the number of functions.
void FreshCollections(TNational& n) {
    n.Collections.reset();  // the last run's, with the results they were lent
    n.Collections = std::make_unique<std::vector<TResultCollection>>(n.Inputs.size());
    n.PassCells.clear();
    for (size_t i = 0; i < n.Inputs.size(); ++i) {
        (*n.Collections)[i].SetResultInfoCollection(&n.ResultColumns);
        n.PassCells.push_back({n.BaselineCells[i], n.ControlCells[i], &(*n.Collections)[i]});
    }
}

// Every function over every cell on Threads threads as a run does it: the
// run's cell pass (per thread an engine for each function and a result
// arena), each cell's results lent to its collection, the results' memory
// freed at the end (a results grid without cells keeps the arenas).
void EngineRun(TNational& n, unsigned threads) {
    TResultGrid keeper(n.Definition.get());
    THealthImpactPass pass(keeper, threads, n.PassCells.size(), Points, 0, nullptr, 0);
    std::vector<TCRFunction*> functions;
    for (auto& f : n.FunctionList) functions.push_back(f.get());
    pass.Prepare(functions);
    THealthImpactPass::TFaults faults;
    pass.Run(
        n.PassCells, [&](size_t, size_t i, TCellInputs&) { return &n.Inputs[i]; }, faults);
    benchmark::DoNotOptimize(n.Collections->back().GetItem(Functions - 1).GetPointEstimate());
}

// The same arithmetic in plain C++ over flat arrays, on one thread, over
// the cells first..end.
void PlainRun(TNational& n, size_t first, size_t end) {
    const TVec percentiles = LatinHypercubePercentiles(Points);
    for (auto& f : n.FunctionList) {
        const TVec draws = DrawCoefficient(1, percentiles, {}, static_cast<float>(f->GetBeta()),
                                           static_cast<float>(f->GetP1Beta()), 0);
        std::vector<float> betas(draws.begin(), draws.end());
        betas.insert(betas.begin(), static_cast<float>(f->GetBeta()));
        std::vector<long double> factors(betas.size());
        double pointSum = 0;
        for (size_t i = first; i < end; ++i) {
            const long double deltaQ = static_cast<long double>(n.BaselineMeans[i]) - n.ControlMeans[i];
            for (size_t d = 0; d < betas.size(); ++d) factors[d] = 1 - 1 / std::exp(betas[d] * deltaQ);
            const long double incidence = n.Inputs[i].Incidence[0];
            double point = 0, baseline = 0, population = 0;
            std::vector<float> sums(Points, 0.0f);
            for (float pop : n.Inputs[i].GroupPopulation) {
                population += pop;
                point += static_cast<float>(factors[0] * incidence * pop);
                baseline += static_cast<float>(incidence * pop);
                for (size_t d = 1; d < betas.size(); ++d)
                    sums[d - 1] += static_cast<float>(factors[d] * incidence * pop);
            }
            pointSum += point + baseline + population + sums[0];
        }
        benchmark::DoNotOptimize(pointSum);
    }
}

// The plain arithmetic on every core: one contiguous slice of cells per
// thread, nothing shared. What the machine allows at the moment: the
// engine's all-core figure is read against it.
void PlainAllCores(TNational& n) {
    const size_t cells = n.Inputs.size();
    const unsigned workers = WorkerCount(0, cells);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&n, w, workers, cells] { PlainRun(n, cells * w / workers, cells * (w + 1) / workers); });
    for (std::thread& t : threads) t.join();
}

void HealthImpactRun(benchmark::State& state) {
    TNational& n = National();
    const double loadBefore = bench::LoadAverage();
    bench::CompareInRounds(state, static_cast<double>(Columns) * Rows * Functions,
                           {{"plain", [&] { PlainRun(n, 0, n.Inputs.size()); }},
                            {"engine1", [&] { EngineRun(n, 1); }, [&] { FreshCollections(n); }},
                            {"plainAll", [&] { PlainAllCores(n); }},
                            {"engineAll", [&] { EngineRun(n, 0); }, [&] { FreshCollections(n); }}},
                           false, true);
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["load"] = (loadBefore + bench::LoadAverage()) / 2;
}
BENCHMARK(HealthImpactRun)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

}  // namespace cr_functions_bench
