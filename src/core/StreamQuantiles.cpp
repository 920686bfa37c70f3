#include "core/StreamQuantiles.h"

#include <cmath>

namespace kestro {

namespace {
constexpr int64_t CompressEvery = 20;
constexpr long double FarAway = 9e99L;
}  // namespace

TStreamQuantiles::TStreamQuantiles(double epsilon) : FEpsilon(epsilon), FTwoEpsilon(2.0L * epsilon) {}

void TStreamQuantiles::Clear() {
    FValues.clear();
    FRMin.clear();
    FRMax.clear();
    FTotalWeight = 0;
    FCompressBound = 0;
    FInsertsSinceCompress = 0;
    FSkippedCount = 0;
}

void TStreamQuantiles::Insert(double value, long double weight) {
    if (!std::isfinite(value)) {
        ++FSkippedCount;
        return;
    }
    FTotalWeight += weight;
    FCompressBound = FTwoEpsilon * FTotalWeight;

    // Binary search; a value equal to one met on the way goes right after it.
    const std::size_t count = FValues.size();
    std::size_t k = 0;
    {
        std::ptrdiff_t low = 0;
        std::ptrdiff_t high = static_cast<std::ptrdiff_t>(count) - 1;
        bool found = false;
        while (low <= high) {
            const std::ptrdiff_t middle = (low + high) / 2;
            const double v = FValues[static_cast<std::size_t>(middle)];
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
        rMin = FRMin[k - 1] + w;
        // The entry that now follows keeps its rank before this insertion.
        rMax = k < count ? FRMax[k] : rMin;
    }
    const auto at = static_cast<std::ptrdiff_t>(k);
    FValues.insert(FValues.begin() + at, value);
    FRMin.insert(FRMin.begin() + at, rMin);
    FRMax.insert(FRMax.begin() + at, rMax);
    for (std::size_t i = k + 1; i <= count; ++i) FRMin[i] += w;
    for (std::size_t i = k + 1; i <= count; ++i) FRMax[i] += w;

    if (++FInsertsSinceCompress >= CompressEvery) {
        Compress();
        FInsertsSinceCompress = 0;
    }
}

// Removes every inner entry whose neighbours' rank interval is already
// narrower than the bound. A removed entry is judged against the last entry
// kept before it, so one forward pass does what restarting the scan at the
// same index after each removal does. The first and the last entry stay.
void TStreamQuantiles::Compress() {
    const std::size_t count = FValues.size();
    if (count < 3) return;
    std::size_t kept = 1;
    auto keep = [&](std::size_t from) {
        FValues[kept] = FValues[from];
        FRMin[kept] = FRMin[from];
        FRMax[kept] = FRMax[from];
        ++kept;
    };
    for (std::size_t c = 1; c + 1 < count; ++c)
        if (static_cast<long double>(FRMax[c + 1]) - FRMin[kept - 1] >= FCompressBound) keep(c);
    keep(count - 1);
    FValues.resize(kept);
    FRMin.resize(kept);
    FRMax.resize(kept);
}

double TStreamQuantiles::Quantile(double q) const {
    if (FValues.empty()) return 0;
    if (q <= 0) return FValues.front();
    if (q >= 1) return FValues.back();
    const long double target = FTotalWeight * q;
    long double bestMin = FarAway;
    long double bestMax = FarAway;
    std::size_t answer = 0;
    for (std::size_t i = 0; i < FValues.size(); ++i) {
        const long double dMin = std::fabs(target - FRMin[i]);
        const long double dMax = std::fabs(FRMax[i] - target);
        if (dMin < bestMin && dMax < bestMax) {
            bestMin = dMin;
            bestMax = dMax;
            answer = i;
        }
    }
    return FValues[answer];
}

}  // namespace kestro
