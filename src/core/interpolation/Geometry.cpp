/*
 * Out-of-line plane geometry for the mesh: distance to and foot on a line, a line with a unit
 * normal, slope-intercept bisectors and their crossing, ring area and circumcentres. Degenerate
 * input gives the sentinels InfiniteSlope or NoIntersection, and PolygonArea raises ERangeError on
 * a ring longer than its points.
 */
#include "core/interpolation/Geometry.h"

#include <string>

#include "platform/Exception.h"

namespace kestro {

double DistanceToLine(const TPoint2D& p, const TPoint2D& a, const TPoint2D& b) {
    const double ux = p.X - a.X, uy = p.Y - a.Y;
    const double vx = b.X - a.X, vy = b.Y - a.Y;
    // T is P's parameter along A→B, so P − A − T·(B − A) is the perpendicular from the line; A and
    // B must differ or the divisor is zero.
    const double t = (ux * vx + uy * vy) / (vx * vx + vy * vy);
    return std::hypot(ux - t * vx, uy - t * vy);
}

void ProjectOnLine(TPoint2D& p, const TPoint2D& a, const TPoint2D& b) {
    const int32_t site = p.SiteIndex;
    // A point within Epsilon of an end snaps exactly onto that end, keeping P's own site index.
    if (SamePoint(p, a)) {
        p = TPoint2D{a.X, a.Y, site};
        return;
    }
    if (SamePoint(p, b)) {
        p = TPoint2D{b.X, b.Y, site};
        return;
    }
    // Both forms give the foot of the perpendicular; the arithmetic starts
    // from the end whose share is the smaller.
    const double pa = (p.X - a.X) * (b.X - a.X) + (p.Y - a.Y) * (b.Y - a.Y);
    const double pb = (p.X - b.X) * (a.X - b.X) + (p.Y - b.Y) * (a.Y - b.Y);
    const double s = pa + pb;
    // S equals |AB|²; for A=(0,0), B=(10,0), P=(8,3): pa=80, pb=20, t=0.8, foot (8,0).
    if (pa > pb) {
        const double t = pa / s;
        p = TPoint2D{a.X * (1 - t) + b.X * t, a.Y * (1 - t) + b.Y * t, site};
    } else {
        const double t = pb / s;
        p = TPoint2D{b.X * (1 - t) + a.X * t, b.Y * (1 - t) + a.Y * t, site};
    }
}

void LineThrough(TLine2D& line, const TPoint2D& p, const TPoint2D& q) {
    const double dx = q.X - p.X, dy = q.Y - p.Y;
    const double n = std::hypot(dx, dy);
    line.A = dy / n;
    line.B = -dx / n;
    // C is taken at the midpoint of P and Q; P=(0,0), Q=(0,2) gives A=1, B=0, C=0, the line x=0.
    line.C = -(line.A * (p.X + q.X) + line.B * (p.Y + q.Y)) / 2;
}

void PerpendicularBisector(double x1, double y1, double x2, double y2, double& m, double& c) {
    // A vertical segment has a horizontal bisector (slope 0); a horizontal one (g=0) gets
    // InfiniteSlope.
    if (x1 == x2) {
        m = 0;
    } else {
        const double g = (y1 - y2) / (x1 - x2);
        m = g != 0 ? -1 / g : InfiniteSlope;
    }
    c = (y1 + y2) / 2 - m * (x1 + x2) / 2;
}

void IntersectLines(double m1, double c1, double m2, double c2, double& x, double& y) {
    if (m1 == m2) {
        x = y = NoIntersection;
        return;
    }
    // Solves M1·x + C1 = M2·x + C2 for x, then takes y on the second line.
    x = (c1 - c2) / (m2 - m1);
    y = c2 + m2 * x;
}

double PolygonArea(std::span<const TPoint2D> points, int32_t n) {
    if (n < 3) return 0;
    if (static_cast<size_t>(n) >= points.size())
        throw ERangeError("PolygonArea: ring of " + std::to_string(n) + " vertices over " +
                          std::to_string(points.size()) + " points");
    double s = 0;
    // Shoelace sum over the closed ring, which reads Points[N]; the unit square (N=4) gives s=2,
    // area 1.
    for (int32_t i = 0; i < n; ++i) s += points[i].X * points[i + 1].Y - points[i + 1].X * points[i].Y;
    return std::abs(s / 2);
}

TPoint2D Circumcentre(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c) {
    const double bx = b.X - a.X, by = b.Y - a.Y;
    const double cx = c.X - a.X, cy = c.Y - a.Y;
    // D is twice the cross product of AB and AC, zero exactly when the three are collinear.
    const double d = 2 * (bx * cy - by * cx);
    if (d == 0) return TPoint2D{NoIntersection, NoIntersection, 0};
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    return TPoint2D{a.X + (cy * b2 - by * c2) / d, a.Y + (bx * c2 - cx * b2) / d, 0};
}

}  // namespace kestro
