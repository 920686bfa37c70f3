#pragma once
// Orientation and in-circle tests whose sign is always right. A quick
// evaluation in doubles with a proven error bound decides almost every case;
// when the bound cannot separate the result from zero (collinear or
// cocircular sites, as on a regular lattice, or points far from the origin)
// the determinant is evaluated exactly with floating-point expansions, which
// carry a sum of doubles without rounding.

namespace kestro {

// Positive when A, B, C turn counter-clockwise, negative when clockwise, zero
// when collinear. The magnitude is approximate; the sign is exact.
double OrientSign(double ax, double ay, double bx, double by, double cx, double cy);

// Positive when D lies inside the circle through the counter-clockwise
// triangle A, B, C, negative outside, zero on it (the sign flips for a
// clockwise triangle). The magnitude is approximate; the sign is exact.
double InCircleSign(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

}  // namespace kestro
