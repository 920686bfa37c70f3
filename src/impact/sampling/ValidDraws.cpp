#include "impact/sampling/ValidDraws.h"

#include <algorithm>
#include <cmath>

namespace kestro {

void SpreadOverSlots(std::span<const float> sorted, std::span<float> slots) {
    // In units of 1 / (N x M): slot i covers [i M, (i + 1) M), value k covers
    // [k N, (k + 1) N); a slot is the sum of the values by their overlap with
    // it, divided by M.
    const auto n = static_cast<int64_t>(slots.size());
    const auto m = static_cast<int64_t>(sorted.size());
    if (n == 0 || m == 0) return;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t start = i * m, end = start + m;
        long double sum = 0;
        for (int64_t k = start / n; k < m && k * n < end; ++k) {
            const int64_t overlap = std::min(end, (k + 1) * n) - std::max(start, k * n);
            sum += static_cast<long double>(sorted[static_cast<size_t>(k)]) * static_cast<long double>(overlap);
        }
        slots[static_cast<size_t>(i)] = static_cast<float>(sum / static_cast<long double>(m));
    }
}

int32_t KeepDrawsThatAreNumbers(std::span<float> draws, std::vector<float>& scratch) {
    size_t numbers = 0;
    for (float d : draws) numbers += std::isfinite(d) ? 1 : 0;
    if (numbers == draws.size() || numbers == 0) return static_cast<int32_t>(draws.size() - numbers);
    scratch.clear();
    for (float d : draws)
        if (std::isfinite(d)) scratch.push_back(d);
    std::sort(scratch.begin(), scratch.end());
    SpreadOverSlots(scratch, draws);
    return static_cast<int32_t>(draws.size() - numbers);
}

}  // namespace kestro
