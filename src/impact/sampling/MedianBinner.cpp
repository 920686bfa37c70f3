#include "impact/sampling/MedianBinner.h"

#include <algorithm>

#include "objects/base/dDefTypes.h"

namespace kestro {

namespace {

// The bin medians of N sorted valid values, read through ValueAt(rank) with
// ranks that never decrease. The ranks of a bin follow the binner's rule in
// single precision: with N >= Bins, item i belongs to bin j when
// j / Bins <= (i + 0.5) / N < (j + 1) / Bins (the first bin whose upper
// bound exceeds the item's centre, the last bin taking the rest), so a bin
// starts at the first item whose centre is not below the bin's lower bound;
// with N < Bins, bin j holds the one item whose range contains the bin's
// centre. An empty bin gives 0, as the binner's statistic does.
template <class ValueAt>
void MediansByRank(int64_t n, int32_t bins, float* medians, ValueAt&& valueAt) {
    const float fn = static_cast<float>(n);
    const float fb = static_cast<float>(bins);
    if (n >= bins) {
        auto centre = [fn](int64_t i) { return (static_cast<float>(i) + 0.5f) / fn; };
        int64_t start = 0;
        for (int32_t j = 0; j < bins; ++j) {
            int64_t end = n;
            if (j < bins - 1) {
                // The first item at or past the upper bound (j + 1) / Bins.
                const float bound = static_cast<float>(j + 1) / fb;
                int64_t lo = start, hi = n;
                while (lo < hi) {
                    const int64_t mid = lo + (hi - lo) / 2;
                    if (centre(mid) < bound)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                end = lo;
            }
            const int64_t count = end - start;
            if (count <= 0)
                medians[j] = 0;
            else if (count % 2 == 1)
                medians[j] = valueAt(start + count / 2);
            else {
                const float a = valueAt(start + count / 2 - 1);
                const float b = valueAt(start + count / 2);
                medians[j] = static_cast<float>((static_cast<long double>(a) + b) / 2);
            }
            start = std::max(start, end);
        }
    } else {
        int64_t i = 0;
        for (int32_t j = 0; j < bins; ++j) {
            const float e = (static_cast<float>(j) + 0.5f) / fb;
            while (i < n - 1 && !(e < static_cast<float>(i + 1) / fn)) ++i;
            medians[j] = valueAt(i);
        }
    }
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
    MediansByRank(static_cast<int64_t>(sample.size()), bins, medians,
                  [&sample](int64_t rank) { return sample[static_cast<size_t>(rank)]; });
}

void BinMediansOfCounted(std::vector<TCountedValue>& items, int32_t bins, float* medians) {
    if (bins <= 0) return;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const TCountedValue& v) { return v.Count <= 0 || !IsValidValue(v.Value); }),
                items.end());
    if (items.empty()) {
        std::fill(medians, medians + bins, MissingValue);
        return;
    }
    std::sort(items.begin(), items.end(),
              [](const TCountedValue& a, const TCountedValue& b) { return a.Value < b.Value; });
    int64_t n = 0;
    for (const TCountedValue& v : items) n += v.Count;
    // A cursor over the runs: item k covers the ranks [first, first + count).
    size_t k = 0;
    int64_t first = 0;
    MediansByRank(n, bins, medians, [&](int64_t rank) {
        while (rank >= first + items[k].Count) first += items[k++].Count;
        return items[k].Value;
    });
}

}  // namespace kestro
