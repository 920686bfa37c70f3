// Hot paths of metric values and the binner: every cell of a grid and every
// monitor owns a metric collection, and statistics, percentiles and binning
// run over 365 daily or 8760 hourly values.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/core/MetricFixtures.h"
#include "core/Binner.h"
#include "core/Metric.h"
#include "core/StreamQuantiles.h"
#include "objects/storage/Stream.h"

using namespace kestro;
using namespace kestro::test;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace metric_bench {
namespace {

// Values like a year of concentrations, with about one day in twenty missing.
TSingleArray Year(size_t count, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::gamma_distribution<float> concentration(2.0f, 5.0f);
    std::uniform_int_distribution<int> gap(0, 19);
    TSingleArray values(count);
    for (float& v : values) v = gap(random) == 0 ? MissingValue : concentration(random);
    return values;
}

// A daily metric with quarterly means, as PM2.5 has.
struct Pollutant {
    Pollutant() {
        Metric = &List.Add(std::make_unique<FakeMetric>("D24HourMean", false));
        Metric->AddSeasonal("QuarterlyMean", {{0, 89}, {90, 180}, {181, 272}, {273, 364}});
    }
    FakeMetricList List;
    FakeMetric* Metric;
};

TSeasonDefArray Quarters() {
    return {{0, 89, 0, 24, 90}, {90, 180, 0, 24, 91}, {181, 272, 0, 24, 92}, {273, 364, 0, 24, 92}};
}

void MetricSetValues365(benchmark::State& state) {
    Pollutant pollutant;
    TMetric metric(pollutant.Metric);
    const TSingleArray values = Year(365);
    for (auto _ : state) {
        metric.SetValues(values);
        benchmark::DoNotOptimize(metric.GetStatistic(2));
    }
}
BENCHMARK(MetricSetValues365);

void MetricPercentile(benchmark::State& state) {
    Pollutant pollutant;
    TMetric metric(pollutant.Metric);
    metric.SetValues(Year(static_cast<size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(metric.GetPercentile(95));
}
BENCHMARK(MetricPercentile)->Arg(365)->Arg(8760);

void MetricNthLargest365(benchmark::State& state) {
    Pollutant pollutant;
    TMetric metric(pollutant.Metric);
    metric.SetValues(Year(365));
    metric.SetN(4);
    for (auto _ : state) benchmark::DoNotOptimize(metric.GetStatistic(8));
}
BENCHMARK(MetricNthLargest365);

// One cell of a monitor interpolation: five neighbours added with weights,
// then divided.
void MetricWeightedAverage5x365(benchmark::State& state) {
    Pollutant pollutant;
    std::vector<TMetricCollection> monitors;
    for (unsigned i = 0; i < 5; ++i) {
        monitors.emplace_back(pollutant.List);
        monitors.back().At(0).SetValues(Year(365, i + 1));
    }
    for (auto _ : state) {
        TMetricCollection cell(pollutant.List), sums(pollutant.List);
        for (size_t i = 0; i < monitors.size(); ++i)
            cell.At(0).AddWeighted(monitors[i].At(0), sums.At(0), 0.1f * static_cast<float>(i + 1));
        cell.At(0).DivideByWeights(sums.At(0));
        benchmark::DoNotOptimize(cell.At(0).GetStatistic(1));
    }
}
BENCHMARK(MetricWeightedAverage5x365);

// Making the metric collections of a grid's cells and copying one.
void MetricCollectionCreateAndCopy(benchmark::State& state) {
    Pollutant pollutant;
    TMetricCollection source(pollutant.List);
    source.At(0).SetValues(Year(365));
    for (auto _ : state) {
        TMetricCollection empty(pollutant.List);
        benchmark::DoNotOptimize(empty.Count());
        TMetricCollection copy = TMetricCollection::CreateCopy(source);
        benchmark::DoNotOptimize(copy.At(0).GetValues().data());
    }
}
BENCHMARK(MetricCollectionCreateAndCopy);

void MetricStreamRoundTrip365(benchmark::State& state) {
    Pollutant pollutant;
    TMetricCollection metrics(pollutant.List), loaded(pollutant.List);
    metrics.At(0).SetValues(Year(365));
    TMemoryStream stream;
    for (auto _ : state) {
        stream.Clear();
        metrics.SaveToStream(stream);
        stream.Seek(0);
        loaded.LoadFromStream(stream);
    }
}
BENCHMARK(MetricStreamRoundTrip365);

void StreamQuantilesInsert(benchmark::State& state) {
    const TSingleArray values = Year(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        TStreamQuantiles summary(0.005);
        for (float v : values)
            if (IsValidValue(v)) summary.Insert(v, 1);
        benchmark::DoNotOptimize(summary.Quantile(0.5));
    }
}
BENCHMARK(StreamQuantilesInsert)->Arg(365)->Arg(8760);

// Fills a binner with Count values again and again and takes its bin statistics.
void FillAndSummarise(benchmark::State& state, const TSeasonDefArray& seasons, bool daily, size_t count,
                      uint8_t statistic) {
    TBinner binner(seasons);
    binner.SetDaily(daily);
    const TSingleArray values = Year(count);
    TSingleArray out;
    for (auto _ : state) {
        binner.Fill(values);
        binner.BinStatistics(statistic, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// The ozone model loader's step: 365 daily values into 153 bins, bin means.
void BinnerDaily365Into153(benchmark::State& state) {
    FillAndSummarise(state, {{0, 364, 0, 24, 153}}, true, 365, bsMean);
}
BENCHMARK(BinnerDaily365Into153);

// A monitor's hourly observations: 8760 values into four seasons.
void BinnerHourly8760Into4Seasons(benchmark::State& state) { FillAndSummarise(state, Quarters(), false, 8760, bsMean); }
BENCHMARK(BinnerHourly8760Into4Seasons);

// Re-binning 5000 sampled values into 100 percentile medians.
void BinnerRebin5000Into100(benchmark::State& state) {
    FillAndSummarise(state, {{0, 5000, 0, 24, 100}}, true, 5000, bsMedian);
}
BENCHMARK(BinnerRebin5000Into100);

// One monitor of the monitor-model relative builder: three binners filled
// with a year of daily values, then the monitor scaled by the model ratio.
void BinnerScale365(benchmark::State& state) {
    const TSeasonDefArray seasons = Quarters();
    TBinner monitor(seasons), numerator(seasons), denominator(seasons);
    const TSingleArray m = Year(365, 1), n = Year(365, 2), d = Year(365, 3);
    TSingleArray scaled;
    for (auto _ : state) {
        monitor.Fill(m);
        numerator.Fill(n);
        denominator.Fill(d);
        monitor.Scale(numerator, denominator, scaled, 0, bsMean);
        benchmark::DoNotOptimize(scaled.data());
    }
}
BENCHMARK(BinnerScale365);

}  // namespace

}  // namespace metric_bench
