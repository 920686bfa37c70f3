#pragma once
// Side-by-side measurement: every iteration of a benchmark is one round in which each
// contender does the same batch of work in turn, timed on its own. The counters give each
// contender's median cost per item over the rounds and its ratio to the first contender
// (the reference); interleaving keeps a noisy, shared machine from favouring one side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace kestro::bench {

struct TContender {
    std::string Name;
    std::function<void()> RunBatch;
    // Run before each batch, outside its time: what the batch needs made
    // afresh but the comparison leaves out.
    std::function<void()> Prepare = nullptr;
};

// The processor time of the whole process so far (every thread), in seconds.
inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The load average over the last minute: on a shared machine an all-core
// figure tells little without it.
inline double LoadAverage() {
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

// Counter names: "<name>_ns" (or "<name>_s" with perSecond) per item, "<name>/<reference>";
// with cpuTime also "<name>_cpu_ns" (or "_cpu_s"), the processor time of all threads per
// item, which shows what a loaded machine hides: whether threads add work or only wait.
inline void CompareInRounds(benchmark::State& state, double itemsPerBatch, const std::vector<TContender>& contenders,
                            bool inSeconds = false, bool cpuTime = false) {
    std::vector<std::vector<double>> seconds(contenders.size()), cpu(contenders.size());
    for (auto _ : state) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            if (contenders[i].Prepare) contenders[i].Prepare();
            const double cpuStart = ProcessCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            contenders[i].RunBatch();
            seconds[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            cpu[i].push_back(ProcessCpuSeconds() - cpuStart);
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
        if (cpuTime) state.counters[contenders[i].Name + "_cpu" + suffix] = median(cpu[i]) * unit / itemsPerBatch;
    }
    for (size_t i = 1; i < contenders.size(); ++i)
        if (perItem[0] > 0) state.counters[contenders[i].Name + "/" + contenders[0].Name] = perItem[i] / perItem[0];
}

}  // namespace kestro::bench
