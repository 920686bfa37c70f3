#include "impact/MedianBinner.h"

#include <algorithm>

#include "objects/dDefTypes.h"

namespace kestro {

namespace {

// The median of the sorted run first[0 .. count - 1], as TBin's statistic
// computes it.
float MedianOfRun(const float* first, int32_t count) {
    if (count <= 0) return 0;
    if (count % 2 == 1) return first[count / 2];
    return static_cast<float>((static_cast<long double>(first[count / 2 - 1]) + first[count / 2]) / 2);
}

}  // namespace

void BinMedians(std::vector<float>& sample, int32_t bins, float* medians) {
    if (bins <= 0) return;
    sample.erase(std::remove_if(sample.begin(), sample.end(), [](float v) { return !IsValidValue(v); }), sample.end());
    if (sample.empty()) {
        std::fill(medians, medians + bins, MissingValue);
        return;
    }
    std::sort(sample.begin(), sample.end());
    const int32_t n = static_cast<int32_t>(sample.size());
    const float fn = static_cast<float>(n);
    const float fb = static_cast<float>(bins);
    if (n >= bins) {
        // Item i belongs to the bin j with j / B <= (i + 0.5) / n < (j + 1) / B,
        // found upwards from the previous item's bin; the bins are runs of the
        // sorted sample.
        int32_t j = 0;
        int32_t runStart = 0;
        for (int32_t i = 0; i < n; ++i) {
            const float e = (static_cast<float>(i) + 0.5f) / fn;
            while (j < bins - 1 && !(e < static_cast<float>(j + 1) / fb)) {
                medians[j] = MedianOfRun(sample.data() + runStart, i - runStart);
                runStart = i;
                ++j;
            }
        }
        medians[j] = MedianOfRun(sample.data() + runStart, n - runStart);
        for (int32_t k = j + 1; k < bins; ++k) medians[k] = 0;
    } else {
        // Bin j holds the one item i with i / n <= (j + 0.5) / B < (i + 1) / n.
        int32_t i = 0;
        for (int32_t j = 0; j < bins; ++j) {
            const float e = (static_cast<float>(j) + 0.5f) / fb;
            while (i < n - 1 && !(e < static_cast<float>(i + 1) / fn)) ++i;
            medians[j] = sample[static_cast<size_t>(i)];
        }
    }
}

}  // namespace kestro
