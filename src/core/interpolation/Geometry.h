#pragma once
// Plane points and lines in double precision: the arithmetic under the
// triangulation of monitor sites and the natural-neighbour search. The
// coordinates are projected metres, or longitude (X) and latitude (Y).
#include <cmath>
#include <cstdint>
#include <span>

namespace kestro {

// Two points are equal when they are at most this far apart; a point is on a
// line when its signed distance from it is at most this.
inline constexpr double Epsilon = 1e-6;
// The slope given to a vertical bisector.
inline constexpr double InfiniteSlope = 9e99;
// Both coordinates of the crossing of two parallel lines.
inline constexpr double NoIntersection = -9e99;

struct TPoint2D {
    double X = 0;
    double Y = 0;
    // The monitor index of a site, or a marker of the mesh's own vertices.
    int32_t SiteIndex = 0;
};

// A vertex of the mesh: a site, or one of the four corners of its box.
struct TQEPoint : TPoint2D {
    bool IsCorner = false;
};

// The line A·x + B·y + C = 0 with (A, B) a unit normal, so that the left side
// is the signed distance from the line.
struct TLine2D {
    double A = 0;
    double B = 0;
    double C = 0;
};

inline void Assign(TPoint2D& p, const TPoint2D& q) { p = q; }
inline void AssignQE(TQEPoint& p, const TQEPoint& q) { p = q; }
inline void InitPoint(TPoint2D& p, int32_t siteIndex, double x, double y) { p = TPoint2D{x, y, siteIndex}; }
inline void InitQEPoint(TQEPoint& p, bool isCorner, int32_t siteIndex, double x, double y) {
    p.X = x;
    p.Y = y;
    p.SiteIndex = siteIndex;
    p.IsCorner = isCorner;
}
inline void SetX(TPoint2D& p, double x) { p.X = x; }
inline void SetY(TPoint2D& p, double y) { p.Y = y; }
inline void SetSiteIndex(TPoint2D& p, int32_t siteIndex) { p.SiteIndex = siteIndex; }

inline void Add(TPoint2D& p, const TPoint2D& q) {
    p.X += q.X;
    p.Y += q.Y;
}
inline void Subtract(TPoint2D& p, const TPoint2D& q) {
    p.X -= q.X;
    p.Y -= q.Y;
}
inline void Scale(TPoint2D& p, double k) {
    p.X *= k;
    p.Y *= k;
}
inline double Dot(const TPoint2D& p, const TPoint2D& q) { return p.X * q.X + p.Y * q.Y; }
inline double Length(const TPoint2D& p) { return std::hypot(p.X, p.Y); }
inline double Distance(const TPoint2D& p, const TPoint2D& q) { return std::hypot(p.X - q.X, p.Y - q.Y); }
inline bool SamePoint(const TPoint2D& p, const TPoint2D& q) {
    const double dx = p.X - q.X, dy = p.Y - q.Y;
    return dx * dx + dy * dy <= Epsilon * Epsilon;
}
// The box test first, then the circle.
inline bool WithinTolerance(const TPoint2D& p, const TPoint2D& q, double tolerance) {
    const double dx = p.X - q.X;
    const double dy = p.Y - q.Y;
    return std::abs(dx) <= tolerance && std::abs(dy) <= tolerance && dx * dx + dy * dy <= tolerance * tolerance;
}

// Distance from P to the infinite line through A and B (A and B differ).
double DistanceToLine(const TPoint2D& p, const TPoint2D& a, const TPoint2D& b);
// Replaces P by its foot on the line through A and B (keeps its site index).
void ProjectOnLine(TPoint2D& p, const TPoint2D& a, const TPoint2D& b);

// The line through P and Q with a unit normal.
void LineThrough(TLine2D& line, const TPoint2D& p, const TPoint2D& q);
inline double LineValue(const TLine2D& line, const TPoint2D& p) { return line.A * p.X + line.B * p.Y + line.C; }
inline bool OnLine(const TLine2D& line, const TPoint2D& p) { return std::abs(LineValue(line, p)) <= Epsilon; }

// The perpendicular bisector of (X1, Y1) and (X2, Y2) as y = M·x + C; a
// vertical bisector has the slope InfiniteSlope. The comparisons are exact.
void PerpendicularBisector(double x1, double y1, double x2, double y2, double& m, double& c);
// The crossing of y = M1·x + C1 and y = M2·x + C2; NoIntersection for both
// coordinates when the slopes are equal.
void IntersectLines(double m1, double c1, double m2, double c2, double& x, double& y);
// Area of the closed ring Points[0..N] (Points[N] repeats Points[0]); 0 below
// three vertices. A ring that would read beyond the points given is a range error.
double PolygonArea(std::span<const TPoint2D> points, int32_t n);

// The centre of the circle through A, B and C, computed from A so that nearby
// points keep their precision; NoIntersection for both coordinates when the
// three are collinear. It is the crossing of the bisectors of A–B and A–C.
TPoint2D Circumcentre(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c);

}  // namespace kestro
