#pragma once
// Side-by-side measurement: every iteration of a benchmark is one round in which each
// contender does the same batch of work in turn, timed on its own. The counters give each
// contender's median cost per item over the rounds and its ratio to the first contender
// (the reference); interleaving keeps a noisy, shared machine from favouring one side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestro::bench {

struct TContender {
    std::string Name;
    std::function<void()> RunBatch;
};

// Counter names: "<name>_ns" (or "<name>_s" with perSecond) per item, "<name>/<reference>".
inline void CompareInRounds(benchmark::State& state, double itemsPerBatch, const std::vector<TContender>& contenders,
                            bool inSeconds = false) {
    std::vector<std::vector<double>> seconds(contenders.size());
    for (auto _ : state) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            contenders[i].RunBatch();
            seconds[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double unit = inSeconds ? 1.0 : 1e9;
    const std::string suffix = inSeconds ? "_s" : "_ns";
    std::vector<double> perItem;
    for (size_t i = 0; i < contenders.size(); ++i) {
        perItem.push_back(median(seconds[i]) * unit / itemsPerBatch);
        state.counters[contenders[i].Name + suffix] = perItem.back();
    }
    for (size_t i = 1; i < contenders.size(); ++i)
        if (perItem[0] > 0) state.counters[contenders[i].Name + "/" + contenders[0].Name] = perItem[i] / perItem[0];
}

}  // namespace kestro::bench
