#include "core/StreamQuantiles.h"

#include <cmath>

namespace kestro {

namespace {
constexpr int64_t CompressEvery = 20;
constexpr long double FarAway = 9e99L;
}  // namespace

TStreamQuantiles::TStreamQuantiles(double epsilon) : fEpsilon(epsilon), fTwoEpsilon(2.0L * epsilon) {}

void TStreamQuantiles::Clear() {
    fEntries.clear();
    fTotalWeight = 0;
    fCompressBound = 0;
    fInsertsSinceCompress = 0;
    fSkippedCount = 0;
}

void TStreamQuantiles::Insert(double value, long double weight) {
    if (!std::isfinite(value)) {
        ++fSkippedCount;
        return;
    }
    fTotalWeight += weight;
    fCompressBound = fTwoEpsilon * fTotalWeight;

    // Binary search; a value equal to one met on the way goes right after it.
    const std::size_t count = fEntries.size();
    std::size_t k = 0;
    {
        std::ptrdiff_t low = 0;
        std::ptrdiff_t high = static_cast<std::ptrdiff_t>(count) - 1;
        bool found = false;
        while (low <= high) {
            const std::ptrdiff_t middle = (low + high) / 2;
            const double v = fEntries[static_cast<std::size_t>(middle)].Value;
            if (value > v) {
                low = middle + 1;
            } else if (value < v) {
                high = middle - 1;
            } else {
                k = static_cast<std::size_t>(middle) + 1;
                found = true;
                break;
            }
        }
        if (!found) k = static_cast<std::size_t>(low);
    }

    TEntry entry{value, weight, weight};
    if (k > 0) {
        entry.RMin = fEntries[k - 1].RMin + weight;
        // The entry that now follows keeps its rank before this insertion.
        entry.RMax = k < count ? fEntries[k].RMax : entry.RMin;
    }
    fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(k), entry);
    for (std::size_t i = k + 1; i < fEntries.size(); ++i) {
        fEntries[i].RMin += weight;
        fEntries[i].RMax += weight;
    }

    if (++fInsertsSinceCompress >= CompressEvery) {
        Compress();
        fInsertsSinceCompress = 0;
    }
}

// Removes every inner entry whose neighbours' rank interval is already
// narrower than the bound. A removed entry is judged against the last entry
// kept before it, so one forward pass does what restarting the scan at the
// same index after each removal does. The first and the last entry stay.
void TStreamQuantiles::Compress() {
    const std::size_t count = fEntries.size();
    if (count < 3) return;
    std::size_t kept = 1;
    for (std::size_t c = 1; c + 1 < count; ++c) {
        if (fEntries[c + 1].RMax - fEntries[kept - 1].RMin < fCompressBound) continue;
        if (kept != c) fEntries[kept] = fEntries[c];
        ++kept;
    }
    fEntries[kept++] = fEntries[count - 1];
    fEntries.resize(kept);
}

double TStreamQuantiles::Quantile(double q) const {
    if (fEntries.empty()) return 0;
    if (q <= 0) return fEntries.front().Value;
    if (q >= 1) return fEntries.back().Value;
    const long double target = fTotalWeight * q;
    long double bestMin = FarAway;
    long double bestMax = FarAway;
    std::size_t answer = 0;
    for (std::size_t i = 0; i < fEntries.size(); ++i) {
        const long double dMin = std::fabs(target - fEntries[i].RMin);
        const long double dMax = std::fabs(fEntries[i].RMax - target);
        if (dMin < bestMin && dMax < bestMax) {
            bestMin = dMin;
            bestMax = dMax;
            answer = i;
        }
    }
    return fEntries[answer].Value;
}

}  // namespace kestro
