#pragma once
// Positions of a grid definition as runs of rows within columns: what a grid's cell pass walks
// when it need not walk every position of its definition (the cells of another grid, the
// positions within a distance of the monitors), worked out and counted before anything sized by
// them is made.
#include <cstdint>
#include <optional>
#include <vector>

namespace kestro {

class TGrid;
struct TGridDefinitionRecord;

// The rows FirstRow to LastRow of one column.
struct TCellSpan {
    int32_t Column = 0;
    int32_t FirstRow = 0;
    int32_t LastRow = 0;
    bool operator==(const TCellSpan&) const = default;
};
// Ascending column, ascending rows within a column, no two sharing a position.
using TCellSpans = std::vector<TCellSpan>;

// The positions the spans hold.
int64_t SpanPositionCount(const TCellSpans& spans);
// True when one of the spans holds the position.
bool SpansHold(const TCellSpans& spans, int32_t column, int32_t row);
// The positions both hold.
TCellSpans IntersectSpans(const TCellSpans& a, const TCellSpans& b);
// The positions at which the grid holds a cell.
TCellSpans SpansOfCells(const TGrid& grid);
// The positions of the grid's definition that IsValidCell accepts (a shapefile definition's:
// the positions its shapes give).
TCellSpans SpansOfValidPositions(const TGrid& grid);

// A point of the sphere by latitude and longitude in degrees.
struct TSpherePoint {
    double Latitude = 0;
    double Longitude = 0;
};

// The positions of a regular definition whose centroid (TGrid::GetCentroid, a Single latitude and
// longitude) lies within Angle (radians) of one of Points, or a row or column beside them: every
// position that a great-circle distance of Angle or less from one of them reaches, whatever the
// sphere's radius that turns the distance into kilometres. Latitudes and longitudes are taken as
// the sphere's formulas take them, so that a centroid past a pole (a latitude beyond 90) is the
// point beyond the pole, and longitudes repeat every 360 degrees. Points whose latitude or
// longitude is not finite reach nothing. Nothing (the spans are not worked out) when the angle is
// a quarter of the circle or more, or the points reach across so many columns that working them
// out would take long: then any position may be within reach.
std::optional<TCellSpans> RegularSpansWithin(const TGridDefinitionRecord& definition,
                                             const std::vector<TSpherePoint>& points, double angle);

}  // namespace kestro
