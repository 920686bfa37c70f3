// Daily metric values from a year of hourly values (8760 hours, some
// missing), as computed for every monitor and every model grid cell. The
// reference is the same year turned into daily means by a plain loop: the
// ratio of each case to it is what holds from machine to machine.
#include <benchmark/benchmark.h>

#include <random>

#include "objects/entities/MathHelpers.h"
#include "objects/entities/MetricComputation.h"

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace metric_computation_bench {
namespace {

using namespace kestro;

TSingleArray YearOfHours() {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> value(0.0f, 120.0f);
    std::uniform_int_distribution<int> gap(0, 19);
    TSingleArray hours(8760);
    for (float& h : hours) h = gap(gen) == 0 ? MissingValue : value(gen);
    return hours;
}

void Run(benchmark::State& state, const TMetricRecord& rec) {
    const TSingleArray hours = YearOfHours();
    TDailyMetricComputation computation(rec);
    TSingleArray daily;
    for (auto _ : state) {
        computation.ComputeDailyValues(hours, daily);
        benchmark::DoNotOptimize(daily.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hours.size()));
}

// Plain C++: the mean of the valid hours of each day.
void ReferencePlainDailyMean(benchmark::State& state) {
    const TSingleArray hours = YearOfHours();
    TSingleArray daily;
    for (auto _ : state) {
        daily.assign(hours.size() / 24, MissingValue);
        for (size_t d = 0; d < daily.size(); ++d) {
            double sum = 0;
            int n = 0;
            for (size_t h = 24 * d; h < 24 * d + 24; ++h)
                if (IsValidValue(hours[h])) sum += hours[h], ++n;
            if (n > 0) daily[d] = static_cast<float>(sum / n);
        }
        benchmark::DoNotOptimize(daily.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hours.size()));
}
BENCHMARK(ReferencePlainDailyMean);

void MetricFixedWindow(benchmark::State& state) {
    TMetricRecord rec;
    rec.HourlyMetricGeneration = hmgFixedWindow;
    rec.StartHour = 0;
    rec.EndHour = 23;
    rec.Statistic = static_cast<uint8_t>(state.range(0));
    Run(state, rec);
}
BENCHMARK(MetricFixedWindow)->Arg(stMean)->Arg(stMedian)->Arg(stMax);

void MetricMovingWindow(benchmark::State& state) {
    TMetricRecord rec;
    rec.HourlyMetricGeneration = hmgMovingWindow;
    rec.WindowSize = static_cast<int32_t>(state.range(0));
    rec.WindowStatistic = stMean;
    rec.DailyStatistic = stMax;
    Run(state, rec);
}
BENCHMARK(MetricMovingWindow)->Arg(8)->Arg(1)->Arg(24);

void CustomFormula(benchmark::State& state) {
    TMetricRecord rec;
    rec.HourlyMetricGeneration = hmgCustom;
    static const char* formulas[] = {"Mean", "IIF(Max = NoObservation, NoObservation, DailyObservations[12])",
                                     "Observations[0] + Mean"};
    rec.MetricFunction = formulas[state.range(0)];
    Run(state, rec);
}
// The statistics only; a day array; the whole series on every day.
BENCHMARK(CustomFormula)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

}  // namespace metric_computation_bench
