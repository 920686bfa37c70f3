#include "core/StreamQuantiles.h"

#include <cmath>

namespace kestro {

namespace {
constexpr int64_t CompressEvery = 20;
constexpr long double FarAway = 9e99L;
}  // namespace

TStreamQuantiles::TStreamQuantiles(double epsilon) : fEpsilon(epsilon), fTwoEpsilon(2.0L * epsilon) {}

void TStreamQuantiles::Clear() {
    fValues.clear();
    fRMin.clear();
    fRMax.clear();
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
    const std::size_t count = fValues.size();
    std::size_t k = 0;
    {
        std::ptrdiff_t low = 0;
        std::ptrdiff_t high = static_cast<std::ptrdiff_t>(count) - 1;
        bool found = false;
        while (low <= high) {
            const std::ptrdiff_t middle = (low + high) / 2;
            const double v = fValues[static_cast<std::size_t>(middle)];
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

    const double w = static_cast<double>(weight);
    double rMin = w;
    double rMax = w;
    if (k > 0) {
        rMin = fRMin[k - 1] + w;
        // The entry that now follows keeps its rank before this insertion.
        rMax = k < count ? fRMax[k] : rMin;
    }
    const auto at = static_cast<std::ptrdiff_t>(k);
    fValues.insert(fValues.begin() + at, value);
    fRMin.insert(fRMin.begin() + at, rMin);
    fRMax.insert(fRMax.begin() + at, rMax);
    for (std::size_t i = k + 1; i <= count; ++i) fRMin[i] += w;
    for (std::size_t i = k + 1; i <= count; ++i) fRMax[i] += w;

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
    const std::size_t count = fValues.size();
    if (count < 3) return;
    std::size_t kept = 1;
    auto keep = [&](std::size_t from) {
        fValues[kept] = fValues[from];
        fRMin[kept] = fRMin[from];
        fRMax[kept] = fRMax[from];
        ++kept;
    };
    for (std::size_t c = 1; c + 1 < count; ++c)
        if (static_cast<long double>(fRMax[c + 1]) - fRMin[kept - 1] >= fCompressBound) keep(c);
    keep(count - 1);
    fValues.resize(kept);
    fRMin.resize(kept);
    fRMax.resize(kept);
}

double TStreamQuantiles::Quantile(double q) const {
    if (fValues.empty()) return 0;
    if (q <= 0) return fValues.front();
    if (q >= 1) return fValues.back();
    const long double target = fTotalWeight * q;
    long double bestMin = FarAway;
    long double bestMax = FarAway;
    std::size_t answer = 0;
    for (std::size_t i = 0; i < fValues.size(); ++i) {
        const long double dMin = std::fabs(target - fRMin[i]);
        const long double dMax = std::fabs(fRMax[i] - target);
        if (dMin < bestMin && dMax < bestMax) {
            bestMin = dMin;
            bestMax = dMax;
            answer = i;
        }
    }
    return fValues[answer];
}

}  // namespace kestro
