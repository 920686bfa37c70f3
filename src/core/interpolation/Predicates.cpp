/*
 * Decides the signs of the orientation and in-circle determinants. Each public test first
 * evaluates its determinant in doubles and returns that value when it clears an error bound
 * proportional to the magnitudes of its terms. Otherwise it rebuilds the determinant with
 * TExpansion from exact coordinate differences and returns only the sign. TExpansion arithmetic
 * rests on TwoSum, TwoDiff and TwoProduct, which each yield a rounded result plus its exact
 * rounding error, so the slow path loses nothing to rounding.
 */
#include "core/interpolation/Predicates.h"

#include <cmath>
#include <vector>

namespace kestro {

namespace {

// Half the distance from 1 to the next double: the unit roundoff.
constexpr double Roundoff = 1.1102230246251565e-16;
// Splits a double into two halves of 26 bits each.
constexpr double Splitter = 134217729.0;  // 2^27 + 1
// Relative error bounds of the quick evaluations.
constexpr double OrientBound = (3.0 + 16.0 * Roundoff) * Roundoff;
constexpr double InCircleBound = (10.0 + 96.0 * Roundoff) * Roundoff;

// x + y == a + b exactly, x the rounded sum.
inline void TwoSum(double a, double b, double& x, double& y) {
    x = a + b;
    // bVirtual and aVirtual are the parts of b and a that reached x; their leftovers form the
    // rounding error, exact in round-to-nearest arithmetic while nothing overflows.
    const double bVirtual = x - a;
    const double aVirtual = x - bVirtual;
    y = (a - aVirtual) + (b - bVirtual);
}

// x + y == a + b exactly when |a| >= |b|.
inline void FastTwoSum(double a, double b, double& x, double& y) {
    x = a + b;
    // Needs |a| >= |b| (or a zero) so that x - a is exact; it saves two operations over TwoSum.
    y = b - (x - a);
}

// x + y == a - b exactly.
inline void TwoDiff(double a, double b, double& x, double& y) {
    x = a - b;
    const double bVirtual = a - x;
    const double aVirtual = x + bVirtual;
    y = (a - aVirtual) + (bVirtual - b);
}

inline void Split(double a, double& high, double& low) {
    // With Splitter = 2^27 + 1, c - big rounds a to its high half, and low takes the rest, so high
    // + low == a and every product of halves fits in a double exactly.
    const double c = Splitter * a;
    const double big = c - a;
    high = c - big;
    low = a - high;
}

// x + y == a · b exactly.
inline void TwoProduct(double a, double b, double& x, double& y) {
    x = a * b;
    double aHigh, aLow, bHigh, bLow;
    Split(a, aHigh, aLow);
    Split(b, bHigh, bLow);
    // Each product of halves is exact, so subtracting them from x one by one leaves minus the
    // rounding error of a * b.
    const double err1 = x - aHigh * bHigh;
    const double err2 = err1 - aLow * bHigh;
    const double err3 = err2 - aHigh * bLow;
    y = aLow * bLow - err3;
}

// An exact number as a sum of doubles that do not overlap, smallest
// magnitude first, without zeros (zero itself is the empty sum).
class TExpansion {
public:
    static TExpansion Difference(double a, double b) {
        double x, y;
        TwoDiff(a, b, x, y);
        TExpansion e;
        // Smaller part first and zeros dropped keep the class invariant; a == b yields the empty
        // expansion.
        if (y != 0) e.FParts.push_back(y);
        if (x != 0) e.FParts.push_back(x);
        return e;
    }

    TExpansion operator+(const TExpansion& other) const {
        TExpansion sum = *this;
        for (double part : other.FParts) sum.Grow(part);
        return sum;
    }
    TExpansion operator-(const TExpansion& other) const {
        TExpansion sum = *this;
        for (double part : other.FParts) sum.Grow(-part);
        return sum;
    }
    TExpansion operator*(const TExpansion& other) const {
        TExpansion product;
        // Multiplies by one part of other at a time and sums the exact partial products.
        for (double part : other.FParts) product = product + Scaled(part);
        return product;
    }

    int Sign() const {
        if (FParts.empty()) return 0;
        // Parts do not overlap, so the largest, kept last, outweighs all the others together and
        // fixes the sign.
        return FParts.back() > 0 ? 1 : -1;
    }

private:
    // Adds one double.
    void Grow(double b) {
        std::vector<double> parts;
        parts.reserve(FParts.size() + 1);
        // Carries b upward from the smallest part; each TwoSum leaves behind an exact error
        // smaller than every later part, so the order holds.
        double q = b;
        for (double part : FParts) {
            double sum, low;
            TwoSum(q, part, sum, low);
            if (low != 0) parts.push_back(low);
            q = sum;
        }
        if (q != 0) parts.push_back(q);
        FParts.swap(parts);
    }

    // This expansion times one double.
    TExpansion Scaled(double b) const {
        TExpansion result;
        // A product with zero is the empty expansion, which is zero.
        if (FParts.empty() || b == 0) return result;
        std::vector<double>& h = result.FParts;
        h.reserve(2 * FParts.size());
        double q, low;
        TwoProduct(FParts[0], b, q, low);
        if (low != 0) h.push_back(low);
        for (size_t i = 1; i < FParts.size(); ++i) {
            double productHigh, productLow, sum;
            TwoProduct(FParts[i], b, productHigh, productLow);
            TwoSum(q, productLow, sum, low);
            if (low != 0) h.push_back(low);
            FastTwoSum(productHigh, sum, q, low);
            if (low != 0) h.push_back(low);
        }
        if (q != 0) h.push_back(q);
        return result;
    }

    std::vector<double> FParts;
};

double OrientExact(double ax, double ay, double bx, double by, double cx, double cy) {
    const TExpansion acx = TExpansion::Difference(ax, cx), acy = TExpansion::Difference(ay, cy);
    const TExpansion bcx = TExpansion::Difference(bx, cx), bcy = TExpansion::Difference(by, cy);
    // (a - c) × (b - c), exact because no difference or product here is rounded; positive for a
    // counter-clockwise turn.
    return (acx * bcy - acy * bcx).Sign();
}

double InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    const TExpansion adx = TExpansion::Difference(ax, dx), ady = TExpansion::Difference(ay, dy);
    const TExpansion bdx = TExpansion::Difference(bx, dx), bdy = TExpansion::Difference(by, dy);
    const TExpansion cdx = TExpansion::Difference(cx, dx), cdy = TExpansion::Difference(cy, dy);
    const TExpansion aLift = adx * adx + ady * ady;
    const TExpansion bLift = bdx * bdx + bdy * bdy;
    const TExpansion cLift = cdx * cdx + cdy * cdy;
    // Expands the determinant along the lift column; each bracket is twice the signed area of the
    // triangle formed by d and two other points.
    const TExpansion det =
        aLift * (bdx * cdy - cdx * bdy) + bLift * (cdx * ady - adx * cdy) + cLift * (adx * bdy - bdx * ady);
    return det.Sign();
}

}  // namespace

double OrientSign(double ax, double ay, double bx, double by, double cx, double cy) {
    const double left = (ax - cx) * (by - cy);
    const double right = (ay - cy) * (bx - cx);
    const double det = left - right;
    double sum;
    // When left and right differ in sign, or left is zero, det adds magnitudes or is exactly
    // -right, so its sign cannot be wrong.
    if (left > 0) {
        if (right <= 0) return det;
        sum = left + right;
    } else if (left < 0) {
        if (right >= 0) return det;
        sum = -left - right;
    } else {
        return det;
    }
    // The error of det stays below OrientBound · (|left| + |right|). With left = 3 and right = 1,
    // sum = 4, and det = 2 clears about 1.3e-15, so it is returned as is.
    const double bound = OrientBound * sum;
    if (det >= bound || -det >= bound) return det;
    // Returns -1, 0 or 1, as a double.
    return OrientExact(ax, ay, bx, by, cx, cy);
}

double InCircleSign(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    const double adx = ax - dx, ady = ay - dy;
    const double bdx = bx - dx, bdy = by - dy;
    const double cdx = cx - dx, cdy = cy - dy;

    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double aLift = adx * adx + ady * ady;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double bLift = bdx * bdx + bdy * bdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double cLift = cdx * cdx + cdy * cdy;

    const double det = aLift * (bdxcdy - cdxbdy) + bLift * (cdxady - adxcdy) + cLift * (adxbdy - bdxady);
    // The permanent sums the magnitudes of every term, bounding how much rounding the quick det
    // can carry.
    const double permanent = (std::abs(bdxcdy) + std::abs(cdxbdy)) * aLift +
                             (std::abs(cdxady) + std::abs(adxcdy)) * bLift +
                             (std::abs(adxbdy) + std::abs(bdxady)) * cLift;
    const double bound = InCircleBound * permanent;
    // The strict comparison sends a zero det with a zero bound on to the exact evaluation.
    if (det > bound || -det > bound) return det;
    return InCircleExact(ax, ay, bx, by, cx, cy, dx, dy);
}

}  // namespace kestro
