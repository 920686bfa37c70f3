#include "core/CellSpans.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Grid.h"
#include "objects/entities/bGridDefinition.h"

namespace kestro {

namespace {

// Adds the position to the spans, which it follows in their order.
void AppendPosition(TCellSpans& spans, int32_t column, int32_t row) {
    if (!spans.empty() && spans.back().Column == column && spans.back().LastRow + 1 == row)
        spans.back().LastRow = row;
    else
        spans.push_back({column, row, row});
}

}  // namespace

int64_t SpanPositionCount(const TCellSpans& spans) {
    int64_t count = 0;
    for (const TCellSpan& s : spans) count += int64_t{s.LastRow} - s.FirstRow + 1;
    return count;
}

bool SpansHold(const TCellSpans& spans, int32_t column, int32_t row) {
    const auto it = std::upper_bound(spans.begin(), spans.end(), std::pair{column, row},
                                     [](const std::pair<int32_t, int32_t>& p, const TCellSpan& s) {
                                         return p.first < s.Column || (p.first == s.Column && p.second < s.FirstRow);
                                     });
    if (it == spans.begin()) return false;
    const TCellSpan& s = *(it - 1);
    return s.Column == column && row <= s.LastRow;
}

TCellSpans IntersectSpans(const TCellSpans& a, const TCellSpans& b) {
    TCellSpans both;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const TCellSpan &x = a[i], &y = b[j];
        if (x.Column != y.Column) {
            (x.Column < y.Column ? i : j)++;
            continue;
        }
        const int32_t first = std::max(x.FirstRow, y.FirstRow), last = std::min(x.LastRow, y.LastRow);
        if (first <= last) both.push_back({x.Column, first, last});
        (x.LastRow < y.LastRow ? i : j)++;
    }
    return both;
}

TCellSpans SpansOfCells(const TGrid& grid) {
    TCellSpans spans;
    grid.ForEachCell([&spans](TGridCell& cell) { AppendPosition(spans, cell.Column, cell.Row); });
    return spans;
}

TCellSpans SpansOfValidPositions(const TGrid& grid) {
    TCellSpans spans;
    grid.ForEachValidPosition([&spans](int32_t column, int32_t row) { AppendPosition(spans, column, row); });
    return spans;
}

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double Degree = Pi / 180;

// The most columns the points' reach may cross, all points together, for the spans to be worked out.
constexpr int64_t MostReachColumns = int64_t{1} << 22;

// The indexes (columns or rows, 1 to Count) whose centroid coordinate may lie from Low to High
// degrees, with one more on each side for the rounding of the Singles; an empty range (First >
// Last) for none.
struct TIndexRange {
    int64_t First = 1, Last = 0;
};
TIndexRange IndexesBetween(double low, double high, float start, int32_t perDegree, int32_t count) {
    // The index whose centroid lies at a coordinate: (coordinate - start) x density + 1/2.
    const double first = std::ceil((low - start) * perDegree + 0.5) - 1;
    const double last = std::floor((high - start) * perDegree + 0.5) + 1;
    if (!(first <= last) || last < 1 || first > count) return {};
    return {static_cast<int64_t>(std::max(first, 1.0)), static_cast<int64_t>(std::min(last, double(count)))};
}

// The copies, 360 degrees apart, of the interval Centre +- HalfWidth that meet Low to High.
template <class TVisit>
void ForEachTurn(double centre, double halfWidth, double low, double high, TVisit visit) {
    const double first = std::ceil((low - (centre + halfWidth)) / 360),
                 last = std::floor((high - (centre - halfWidth)) / 360);
    for (double turn = first; turn <= last; ++turn)
        visit(centre + 360 * turn - halfWidth, centre + 360 * turn + halfWidth);
}

}  // namespace

std::optional<TCellSpans> RegularSpansWithin(const TGridDefinitionRecord& definition,
                                             const std::vector<TSpherePoint>& points, double angle) {
    // A hair more than the angle: the Singles of the centroids and the sites' own rounding.
    const double reach = std::max(angle, 0.0) * (1 + 1e-9) + 1e-7;
    if (!(reach < Pi / 2)) return std::nullopt;
    const int32_t columns = std::max(definition.Columns, 0), rows = std::max(definition.Rows, 0);
    const float lat0 = definition.StartingPoint[0], lon0 = definition.StartingPoint[1];
    const int32_t cpl = definition.ColumnsPerLongitude, rpl = definition.RowsPerLatitude;
    if (columns == 0 || rows == 0 || cpl < 1 || rpl < 1) return TCellSpans();
    const double latLow = RegularCentroidCoordinate(lat0, rpl, 1) - 1.0 / rpl,
                 latHigh = RegularCentroidCoordinate(lat0, rpl, rows) + 1.0 / rpl;
    const double lonLow = RegularCentroidCoordinate(lon0, cpl, 1) - 1.0 / cpl,
                 lonHigh = RegularCentroidCoordinate(lon0, cpl, columns) + 1.0 / cpl;
    // A centroid past a pole stands for the point beyond it, half a turn of longitude away.
    const bool pastPoles = latLow < -90 || latHigh > 90;
    const double cosReach = std::cos(reach), sinReach = std::sin(reach);

    // Each point's columns: the longitudes within reach of it on the sphere, and half a turn
    // away where centroids lie past a pole.
    struct TPointColumns {
        size_t Point;
        TIndexRange Columns;
    };
    std::vector<TPointColumns> reached;
    int64_t crossed = 0;
    for (size_t p = 0; p < points.size(); ++p) {
        const double latitude = points[p].Latitude, longitude = points[p].Longitude;
        if (!std::isfinite(latitude) || !std::isfinite(longitude)) continue;
        const double cosLatitude = std::cos(latitude * Degree);
        // A point past a pole is the point beyond it.
        const double centre = longitude + (cosLatitude < 0 ? 180 : 0);
        // Every longitude where the reach takes in a pole (or the point lies at or past one).
        double halfWidth = 180;
        if (sinReach < std::abs(cosLatitude) * (1 - 1e-12))
            halfWidth = std::asin(sinReach / std::abs(cosLatitude)) / Degree + 1e-9;
        for (const double side : {0.0, 180.0}) {
            if (side > 0 && !pastPoles) break;
            auto add = [&](double low, double high) {
                const TIndexRange range = IndexesBetween(low, high, lon0, cpl, columns);
                if (range.First > range.Last) return;
                reached.push_back({p, range});
                crossed += range.Last - range.First + 1;
            };
            if (halfWidth >= 180)
                add(lonLow, lonHigh);
            else
                ForEachTurn(centre + side, halfWidth, lonLow, lonHigh, add);
            if (crossed > MostReachColumns) return std::nullopt;
        }
    }

    // Per column reached, the rows within reach of the point: the latitudes L where the centroid's
    // direction meets the point's at Reach or less, a cos(L) + b sin(L) >= cos(Reach), that is
    // R cos(L - Alpha) >= cos(Reach), repeated every turn.
    TCellSpans found;
    for (const TPointColumns& r : reached) {
        const double phi = points[r.Point].Latitude * Degree, lambda = points[r.Point].Longitude;
        const double b = std::sin(phi), cosPhi = std::cos(phi);
        for (int64_t c = r.Columns.First; c <= r.Columns.Last; ++c) {
            const double a = cosPhi * std::cos((RegularCentroidCoordinate(lon0, cpl, c) - lambda) * Degree);
            const double radius = std::hypot(a, b);
            if (!(radius > cosReach)) continue;
            const double halfWidth = std::acos(cosReach / radius) / Degree + 1e-9;
            const double alpha = std::atan2(b, a) / Degree;
            ForEachTurn(alpha, halfWidth, latLow, latHigh, [&](double low, double high) {
                const TIndexRange range = IndexesBetween(low, high, lat0, rpl, rows);
                if (range.First <= range.Last)
                    found.push_back(
                        {static_cast<int32_t>(c), static_cast<int32_t>(range.First), static_cast<int32_t>(range.Last)});
            });
            if (static_cast<int64_t>(found.size()) > MostReachColumns) return std::nullopt;
        }
    }
    std::sort(found.begin(), found.end(), [](const TCellSpan& x, const TCellSpan& y) {
        return x.Column < y.Column || (x.Column == y.Column && x.FirstRow < y.FirstRow);
    });
    TCellSpans merged;
    for (const TCellSpan& s : found) {
        if (!merged.empty() && merged.back().Column == s.Column && s.FirstRow <= merged.back().LastRow + 1)
            merged.back().LastRow = std::max(merged.back().LastRow, s.LastRow);
        else
            merged.push_back(s);
    }
    return merged;
}

}  // namespace kestro
