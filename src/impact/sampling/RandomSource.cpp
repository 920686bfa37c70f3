#include "impact/sampling/RandomSource.h"

#include <string>

#include "platform/Exception.h"

namespace kestro {

int32_t TRandomSource::Below(int32_t n) {
    if (n < 1) throw ERangeError("A random integer below " + std::to_string(n) + " was asked for.");
    return static_cast<int32_t>((static_cast<uint64_t>(Next()) * static_cast<uint32_t>(n)) >> 32);
}

int32_t TRandomSource::Range(int32_t a, int32_t b) {
    if (a >= b)
        throw ERangeError("A random integer from " + std::to_string(a) + " up to " + std::to_string(b) +
                          " was asked for.");
    // b - a may exceed the Int32 range; the product stays below 2^64.
    const uint32_t width = static_cast<uint32_t>(static_cast<int64_t>(b) - a);
    const uint32_t offset = static_cast<uint32_t>((static_cast<uint64_t>(Next()) * width) >> 32);
    return static_cast<int32_t>(static_cast<int64_t>(a) + offset);
}

void TRandomSource::Skip(uint64_t count) {
    // count steps of x := a x + c compose to x := A x + C; the affine map is
    // squared for every bit of count.
    uint32_t a = 134775813u, c = 1u;
    uint32_t totalA = 1u, totalC = 0u;
    for (; count; count >>= 1) {
        if (count & 1u) {
            totalA *= a;
            totalC = totalC * a + c;
        }
        c = c * a + c;
        a *= a;
    }
    FSeed = FSeed * totalA + totalC;
}

}  // namespace kestro
