/*
 * Places monitor sites in a planar mesh, either in degrees or through an oblique stereographic
 * projection about the mesh's centre, and answers point queries with the sites' natural neighbours
 * and their interpolation weights. A query is inserted into the mesh as a temporary site. The ring
 * of sites around it gives the natural neighbours, the Voronoi edge lengths and the stolen areas,
 * and the query is then removed again. TNeighbors holds the answer to one query: ComputeWeights
 * fills the distances and the inverse-distance, edge-length, stolen-area and mean-value weights.
 * SortByDistance then orders them, and PlaceOf turns mesh coordinates back into latitude and
 * longitude through a per-site cache.
 */
#include "core/interpolation/ExtendedMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "core/interpolation/GreatCircle.h"

namespace kestro {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double ToRadians = Pi / 180;
// Stereographic distances on the plane scale with twice the sphere radius.
constexpr double TwoR = 2 * SphereRadius;

}  // namespace

// The projection.

TSTProj::TSTProj(double centreLatitude, double centreLongitude)
    : FLat0(centreLatitude * ToRadians),
      FLon0(centreLongitude * ToRadians),
      FSinLat0(std::sin(FLat0)),
      FCosLat0(std::cos(FLat0)),
      FPolar(std::abs(FLat0 - Pi / 2) < 1e-10) {}

// Projects a point given in degrees; it returns false only where k is within 1e-10 of zero, which
// is the antipode of the centre. Example: at the centre itself k = 1 + sin²φ0 + cos²φ0 = 2, so t =
// R, and y = R(sinφ0 cosφ0 − cosφ0 sinφ0) = 0 and x = 0.
bool TSTProj::Forward(double longitude, double latitude, double& x, double& y) const {
    const double phi = latitude * ToRadians;
    // Wraps the longitude difference into [−π, π]: a centre at 170° and a point at −170° give
    // −340°, which becomes 20°.
    double dLambda = longitude * ToRadians - FLon0;
    if (dLambda > Pi) dLambda -= 2 * Pi;
    if (dLambda < -Pi) dLambda += 2 * Pi;
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    const double cosDLambda = std::cos(dLambda), sinDLambda = std::sin(dLambda);
    const double k = 1 + sinPhi * FSinLat0 + cosPhi * FCosLat0 * cosDLambda;
    if (std::abs(k) <= 1e-10) return false;
    if (!FPolar) {
        double t;
        // With an equatorial centre sinφ0 = 0 and cosφ0 = 1, so k reduces to 1 + cosφ cosΔλ and y
        // to t sinφ; this branch uses that reduced form directly.
        if (std::abs(FLat0) <= 1e-10) {
            t = TwoR / (1 + cosPhi * cosDLambda);
            y = t * sinPhi;
        } else {
            t = TwoR / k;
            y = t * (sinPhi * FCosLat0 - cosDLambda * cosPhi * FSinLat0);
        }
        x = t * cosPhi * sinDLambda;
    } else if (std::abs(std::abs(phi) - Pi / 2) < 1e-10) {
        x = y = 0;
    } else {
        // For a north-polar centre the plane distance from the pole is 2R tan(π/4 − φ/2); the
        // equator, φ = 0, lies at 2R tan(π/4) = 2R.
        const double u = FLat0 > 0 ? TwoR * std::tan(Pi / 4 - phi / 2) : TwoR * std::tan(Pi / 4 + phi / 2);
        x = u * sinDLambda;
        y = FLat0 > 0 ? -u * cosDLambda : u * cosDLambda;
    }
    return true;
}

// Inverts Forward: c = 2 atan(ρ / 2R) is the angular distance from the centre, so ρ = 2R gives c =
// π/2, a point 90° away, and ρ ≈ 0 is the centre itself. Results are then snapped. A latitude
// within 2.2e-8 rad of zero becomes zero. A longitude past ±π by less than 3.5e-6 rad becomes ±π,
// and a larger overshoot wraps by 2π. Both values are clamped before conversion to degrees.
void TSTProj::Inverse(double x, double y, double& longitude, double& latitude) const {
    const double rho = std::hypot(x, y);
    double phi, lambda;
    if (std::abs(rho) <= 1e-10) {
        phi = FLat0;
        lambda = FLon0;
    } else {
        const double c = 2 * std::atan(rho / TwoR);
        const double sinC = std::sin(c), cosC = std::cos(c);
        if (!FPolar)
            lambda = FLon0 + std::atan2(x * sinC, rho * FCosLat0 * cosC - y * FSinLat0 * sinC);
        else
            lambda = FLon0 + (FLat0 > 0 ? std::atan2(x, -y) : std::atan2(x, y));
        // Clamped because rounding can carry the sine just past ±1, where asin would return NaN.
        phi = std::asin(std::clamp(cosC * FSinLat0 + y * sinC * FCosLat0 / rho, -1.0, 1.0));
    }
    if (std::abs(phi) < 2.2e-8) phi = 0;
    phi = std::clamp(phi, -Pi / 2, Pi / 2);
    if (lambda > Pi) lambda = lambda - Pi < 3.5e-6 ? Pi : lambda - 2 * Pi;
    if (lambda < -Pi) lambda = std::abs(lambda + Pi) < 3.5e-6 ? -Pi : lambda + 2 * Pi;
    if (std::abs(lambda) < 2e-7) lambda = 0;
    lambda = std::clamp(lambda, -Pi, Pi);
    longitude = lambda / ToRadians;
    latitude = phi / ToRadians;
}

// The neighbours.

double TNeighbor::Weight(uint8_t scheme) const {
    // Picks the normalised weight for the scheme; any other scheme code gives 0, so such a
    // neighbour adds nothing to a weighted sum.
    switch (scheme) {
        case nstInverseDistance:
            return InverseDistanceWeight;
        case nstInverseDistanceSquared:
            return InverseDistanceSquaredWeight;
        case nstAreaReduction:
            return AreaReductionWeight;
        case nstVoronoiEdgeLength:
            return EdgeLengthWeight;
        case nstMeanValueCoordinate:
            return MeanValueWeight;
        default:
            return 0;
    }
}

// Throws ERangeError naming both the index and the count rather than reading outside the vector.
TNeighbor& TNeighbors::GetNeighbor(int32_t index) {
    if (index < 0 || index >= Count())
        throw ERangeError("TNeighbors: index " + std::to_string(index) + " of " + std::to_string(Count()));
    return FItems[static_cast<size_t>(index)];
}

const TNeighbor& TNeighbors::GetNeighbor(int32_t index) const {
    // Reuses the range check of the non-const overload; nothing is modified through the cast.
    return const_cast<TNeighbors*>(this)->GetNeighbor(index);
}

void TNeighbors::Delete(int32_t index) {
    // Called only for its range check, so a bad index throws before erase is reached.
    GetNeighbor(index);
    FItems.erase(FItems.begin() + index);
}

bool TNeighbors::Contains(int32_t siteIndex) const {
    return std::any_of(FItems.begin(), FItems.end(), [&](const TNeighbor& n) { return n.SiteIndex == siteIndex; });
}

// Also resets the at-site flag and every scheme sum, so a reused object carries nothing over from
// the previous query.
void TNeighbors::Clear() {
    FItems.clear();
    FAtSite = false;
    FSumInverseDistance = FSumInverseDistanceSquared = FSumAreaStolen = FSumEdgeLength = FSumMeanValue = 0;
}

// Sets the four weights of neighbours at or beyond Distance to zero and rescales the nearer ones
// so that each scheme sums to one again. A scheme whose nearer weights sum to 0 is left unscaled.
// Example: weights 0.5, 0.3 and 0.2 at distances 1, 2 and 3, cut at 3, become 0.625, 0.375 and 0.
// Returns the count of nearer neighbours.
int32_t TNeighbors::ZeroWeightsBeyond(double distance) {
    int32_t nearer = 0;
    double sums[4] = {0, 0, 0, 0};
    for (TNeighbor& n : FItems) {
        if (n.Distance >= distance) {
            n.InverseDistanceWeight = n.InverseDistanceSquaredWeight = n.AreaReductionWeight = n.EdgeLengthWeight = 0;
            continue;
        }
        ++nearer;
        sums[0] += n.InverseDistanceWeight;
        sums[1] += n.InverseDistanceSquaredWeight;
        sums[2] += n.AreaReductionWeight;
        sums[3] += n.EdgeLengthWeight;
    }
    for (TNeighbor& n : FItems) {
        if (sums[0] > 0) n.InverseDistanceWeight /= sums[0];
        if (sums[1] > 0) n.InverseDistanceSquaredWeight /= sums[1];
        if (sums[2] > 0) n.AreaReductionWeight /= sums[2];
        if (sums[3] > 0) n.EdgeLengthWeight /= sums[3];
    }
    return nearer;
}

// Distance from the query in the unit DistanceKind names: a flat hypotenuse in degrees, the
// great-circle distance (divided by 1000 for kilometres), or, for any other kind, the plane
// distance in mesh coordinates.
double TNeighbors::DistanceFromQuery(const TNeighbor& n) const {
    switch (FDistanceKind) {
        case dkDegrees:
            return std::hypot(n.Latitude - FQueryLatitude, n.Longitude - FQueryLongitude);
        case dkMetres:
            return GreatCircleDistance(FQueryLatitude, FQueryLongitude, FQueryCosLatitude, n.Latitude, n.Longitude,
                                       n.CosLatitude);
        case dkKilometres:
            return GreatCircleDistance(FQueryLatitude, FQueryLongitude, FQueryCosLatitude, n.Latitude, n.Longitude,
                                       n.CosLatitude) /
                   1000;
        default:
            return std::hypot(n.X - FQueryX, n.Y - FQueryY);
    }
}

// The same measures between two neighbours; they give the ring's sides for the mean-value angles.
double TNeighbors::DistanceBetween(const TNeighbor& a, const TNeighbor& b) const {
    switch (FDistanceKind) {
        case dkDegrees:
            return std::hypot(a.Latitude - b.Latitude, a.Longitude - b.Longitude);
        case dkMetres:
            return GreatCircleDistance(a.Latitude, a.Longitude, a.CosLatitude, b.Latitude, b.Longitude, b.CosLatitude);
        case dkKilometres:
            return GreatCircleDistance(a.Latitude, a.Longitude, a.CosLatitude, b.Latitude, b.Longitude, b.CosLatitude) /
                   1000;
        default:
            return std::hypot(a.X - b.X, a.Y - b.Y);
    }
}

// Last is the index of the final natural neighbour in ring order, and entries after it, which are
// sites added within a radius, get no edge length. WithEdges false means the ring is no longer
// whole: edge lengths and stolen areas are zeroed and no mean-value weights are made. Each
// scheme's raw values are finally divided by that scheme's sum, and a zero sum gives zero weights.
void TNeighbors::ComputeWeights(bool computeAreas, int32_t last, bool withEdges) {
    FSumInverseDistance = FSumInverseDistanceSquared = FSumAreaStolen = FSumEdgeLength = FSumMeanValue = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        TNeighbor& n = FItems[static_cast<size_t>(i)];
        n.Distance = DistanceFromQuery(n);
        n.DistanceSquared = n.Distance * n.Distance;
        // The edge lengths come from the ring walk, which knows which sites are adjacent.
        if (!withEdges || i > last) n.EdgeLengthRaw = 0;
        if (!withEdges) n.AreaStolen = 0;
        FSumEdgeLength += n.EdgeLengthRaw;
        FSumAreaStolen += n.AreaStolen;
        // A query on a site has a distance of zero or nearly so, which makes these values infinite
        // or huge; WeighSiteOnly at the end replaces them.
        n.InverseDistanceRaw = 1 / n.Distance;
        n.InverseDistanceSquaredRaw = 1 / n.DistanceSquared;
        FSumInverseDistance += n.InverseDistanceRaw;
        FSumInverseDistanceSquared += n.InverseDistanceSquaredRaw;
        n.MeanValueRaw = 0;
    }
    if (computeAreas && withEdges) {
        // The angles at the query point between each natural neighbour and
        // the ones before and after it in the ring.
        // Side i joins entry i to the next one of the ring.
        FSides.resize(static_cast<size_t>(last) + 1);
        for (int32_t i = 0; i <= last; ++i)
            FSides[static_cast<size_t>(i)] =
                DistanceBetween(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(i == last ? 0 : i + 1)]);
        // Angle at the query between a and b by the law of cosines, cos = (a² + b² − side²) /
        // (2ab). Example: a = b = 1 and side = √2 give cos 0, a right angle.
        const auto angle = [&](const TNeighbor& a, const TNeighbor& b, double side) {
            const double cosine = (a.DistanceSquared + b.DistanceSquared - side * side) / (2 * a.Distance * b.Distance);
            // Nearly collinear neighbours can round the cosine out of its range.
            return std::acos(std::clamp(cosine, -1.0, 1.0));
        };
        for (int32_t i = 0; i <= last; ++i) {
            const size_t before = static_cast<size_t>(i == 0 ? last : i - 1);
            const TNeighbor& n = FItems[static_cast<size_t>(i)];
            const TNeighbor& prev = FItems[before];
            const TNeighbor& next = FItems[static_cast<size_t>(i == last ? 0 : i + 1)];
            const double alpha = angle(prev, n, FSides[before]);
            const double beta = angle(next, n, FSides[static_cast<size_t>(i)]);
            // Mean-value coordinate (tan(α/2) + tan(β/2)) / d, where α and β are the angles at the
            // query to the previous and next ring neighbours. Example: both angles at 90° and d =
            // 2 give (1 + 1) / 2 = 1.
            FItems[static_cast<size_t>(i)].MeanValueRaw = (std::tan(alpha / 2) + std::tan(beta / 2)) / n.Distance;
            FSumMeanValue += FItems[static_cast<size_t>(i)].MeanValueRaw;
        }
    }
    for (TNeighbor& n : FItems) {
        // Both inverse schemes are tested against this one sum; the other three schemes each test
        // their own.
        const bool inverse = FSumInverseDistance > 0;
        n.InverseDistanceWeight = inverse ? n.InverseDistanceRaw / FSumInverseDistance : 0;
        n.InverseDistanceSquaredWeight = inverse ? n.InverseDistanceSquaredRaw / FSumInverseDistanceSquared : 0;
        n.EdgeLengthWeight = FSumEdgeLength > 0 ? n.EdgeLengthRaw / FSumEdgeLength : 0;
        n.AreaReductionWeight = FSumAreaStolen > 0 ? n.AreaStolen / FSumAreaStolen : 0;
        n.MeanValueWeight = FSumMeanValue > 0 ? n.MeanValueRaw / FSumMeanValue : 0;
    }
    // At a site only the site counts, whatever the weights above came to.
    if (FAtSite) WeighSiteOnly();
}

void TNeighbors::SortByDistance() {
    // Sorted as positions, then moved once: neighbours are large, and a
    // query beside a line of monitors has nearly all of them (the work
    // arrays are kept between queries).
    FOrder.resize(FItems.size());
    for (size_t i = 0; i < FOrder.size(); ++i) FOrder[i] = i;
    // Stable, so neighbours at equal distance keep their ring order.
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](size_t a, size_t b) { return FItems[a].Distance < FItems[b].Distance; });
    FSorted.clear();
    for (size_t i : FOrder) FSorted.push_back(FItems[i]);
    // Swapping keeps the capacity of both buffers for the next query.
    FItems.swap(FSorted);
}

// Takes entry 0 to be the site, because FindNeighbors puts it first. That entry gets raw value and
// weight 1 in every scheme, all others get 0, and each sum becomes 1, or 0 when the list is empty.
void TNeighbors::WeighSiteOnly() {
    for (size_t i = 0; i < FItems.size(); ++i) {
        TNeighbor& n = FItems[i];
        const double w = i == 0 ? 1 : 0;
        n.InverseDistanceRaw = n.InverseDistanceSquaredRaw = n.AreaStolen = n.EdgeLengthRaw = n.MeanValueRaw = w;
        n.InverseDistanceWeight = n.InverseDistanceSquaredWeight = n.AreaReductionWeight = n.EdgeLengthWeight =
            n.MeanValueWeight = w;
    }
    const double sum = FItems.empty() ? 0 : 1;
    FSumInverseDistance = FSumInverseDistanceSquared = FSumAreaStolen = FSumEdgeLength = FSumMeanValue = sum;
}

// The mesh.

void TExtMesh::EnableProjection() {
    // The projection is centred on the mesh's centre, and the bounds of a 10° graticule over the
    // whole globe are passed to Init as the mesh's box.
    FProjection = std::make_unique<TSTProj>(FCentreLatitude, FCentreLongitude);
    double xMin = 9e99, yMin = 9e99, xMax = -9e99, yMax = -9e99;
    // A graticule point that cannot be projected counts the previous one again.
    double x = 0, y = 0;
    for (int32_t latitude = -90; latitude <= 90; latitude += 10) {
        for (int32_t longitude = -180; longitude <= 180; longitude += 10) {
            FProjection->Forward(longitude, latitude, x, y);
            xMin = std::min(xMin, x);
            yMin = std::min(yMin, y);
            xMax = std::max(xMax, x);
            yMax = std::max(yMax, y);
        }
    }
    Init(xMin, yMin, xMax, yMax);
}

// Without a projection the mesh works in degrees, with longitude as x and latitude as y; with a
// projection, false means the point cannot be projected.
bool TExtMesh::ToMesh(double latitude, double longitude, double& x, double& y) const {
    if (FProjection) return FProjection->Forward(longitude, latitude, x, y);
    x = longitude;
    y = latitude;
    return true;
}

void TExtMesh::ToGeographic(const TPoint2D& p, double& latitude, double& longitude) const {
    if (FProjection) {
        FProjection->Inverse(p.X, p.Y, longitude, latitude);
    } else {
        latitude = p.Y;
        longitude = p.X;
    }
}

// Records the outcome in FLastInsertion and FLastInsertedEdge. The result is OutsideMesh with
// nullptr when the point cannot be projected or TMesh returns no edge. It is Coincident when the
// point lies within tolerance of an existing site; no vertex is made then, so no inserted edge is
// recorded. Otherwise it is Inserted.
TEdge* TExtMesh::InsertSite(int32_t siteIndex, double latitude, double longitude, double tolerance) {
    FLastInsertedEdge = nullptr;
    FLastInsertion = TSiteInsertion::OutsideMesh;
    double x = 0, y = 0;
    if (!ToMesh(latitude, longitude, x, y)) return nullptr;
    // With a projection the tolerance is always 0.01 in projected units, whatever the caller
    // passes.
    if (FProjection) tolerance = 0.01;
    bool found = false;
    TEdge* e = TMesh::InsertSite(found, siteIndex, x, y, tolerance);
    if (!e) return nullptr;
    FLastInsertion = found ? TSiteInsertion::Coincident : TSiteInsertion::Inserted;
    if (!found) FLastInsertedEdge = e;
    return e;
}

// Batch form. Sites that cannot be projected are skipped and keep a default-constructed entry.
// Every other entry, in input order, tells whether a vertex was made or an existing one matched,
// and gives the site index of the vertex the site landed on.
std::vector<TSitePlacement> TExtMesh::InsertSites(std::span<const TSiteLocation> sites, double tolerance) {
    FLastInsertedEdge = nullptr;
    FLastInsertion = TSiteInsertion::OutsideMesh;
    if (FProjection) tolerance = 0.01;
    // The sites that can be projected go to the mesh; Placed[k] is the k-th.
    std::vector<TPoint2D> places;
    std::vector<size_t> placed;
    for (size_t i = 0; i < sites.size(); ++i) {
        double x = 0, y = 0;
        if (!ToMesh(sites[i].Latitude, sites[i].Longitude, x, y)) continue;
        places.push_back(TPoint2D{x, y, sites[i].SiteIndex});
        placed.push_back(i);
    }
    const std::vector<TPlacement> placements = TMesh::InsertSites(places, tolerance);
    std::vector<TSitePlacement> result(sites.size());
    // Placements line up with Places, not with Sites, so Placed maps each one back to its input
    // position.
    for (size_t k = 0; k < placed.size(); ++k) {
        const TPlacement& p = placements[k];
        if (!p.Vertex) continue;
        result[placed[k]] = {p.Coincident ? TSiteInsertion::Coincident : TSiteInsertion::Inserted, p.Vertex->SiteIndex};
    }
    return result;
}

// Geographic position of a mesh site, cached in FPlaces by site index and keyed by the exact bit
// patterns of X and Y, so an index seen again at another place is worked out anew. Indexes below 0
// or from 2^22 up share FScratchPlace, which each such call overwrites. A later resize of FPlaces
// can also move the kept entries, so callers copy the values at once, as NeighborAt does.
const TExtMesh::TSitePlace& TExtMesh::PlaceOf(const TQEPoint& site) const {
    // Kept by site index up to a bound far above any count of monitors; a site
    // beyond it is worked out each time.
    constexpr int32_t keptIndexes = 1 << 22;
    const uint64_t xBits = std::bit_cast<uint64_t>(site.X), yBits = std::bit_cast<uint64_t>(site.Y);
    TSitePlace* place = &FScratchPlace;
    if (site.SiteIndex >= 0 && site.SiteIndex < keptIndexes) {
        const size_t index = static_cast<size_t>(site.SiteIndex);
        if (FPlaces.size() <= index) FPlaces.resize(index + 1);
        place = &FPlaces[index];
        if (place->XBits == xBits && place->YBits == yBits) return *place;
    }
    place->XBits = xBits;
    place->YBits = yBits;
    ToGeographic(site, place->Latitude, place->Longitude);
    place->CosLatitude = LatitudeCosine(place->Latitude);
    return *place;
}

// Builds a neighbour record with both projected and geographic coordinates; Edge is kept only when
// the caller needs to walk from it later, and is null otherwise.
TNeighbor TExtMesh::NeighborAt(const TQEPoint& site, TEdge* edge) const {
    const TSitePlace& place = PlaceOf(site);
    TNeighbor n;
    n.SiteIndex = site.SiteIndex;
    n.X = site.X;
    n.Y = site.Y;
    n.Latitude = place.Latitude;
    n.Longitude = place.Longitude;
    n.CosLatitude = place.CosLatitude;
    n.Edge = edge;
    return n;
}

namespace {

// E starts at the inserted query, and Onext turns around its origin, so Sites and Edges list the
// query's neighbours in turn. Voronoi[i], the circumcentre of the query and sites i and i+1, is
// the vertex of the query's Voronoi cell between those two sites, and the last site pairs with the
// first.
void RingAround(TEdge* e, TExtMesh::TQueryRing& ring) {
    ring.Query = *e->Org;
    ring.Sites.clear();
    ring.Edges.clear();
    ring.Positions.clear();
    TEdge* f = e;
    do {
        ring.Sites.push_back(f->Dest());
        ring.Edges.push_back(f);
        f = f->Onext();
    } while (f != e);
    const size_t m = ring.Sites.size();
    ring.Voronoi.resize(m);
    for (size_t i = 0; i < m; ++i) ring.Voronoi[i] = Circumcentre(ring.Query, *ring.Sites[i], *ring.Sites[(i + 1) % m]);
}

// The area the query point takes from each neighbour (Items[k] at ring
// position Ring.Positions[k], its Edge from the site to the one before it):
// bounded by the Voronoi edge of q and s and by the vertices of s's cell that
// q's cell covers, the centres of the triangles around s that q's insertion
// had replaced, which the removal has brought back between the neighbours
// before and after s. Measured from its own first vertex, a sliver of a
// polygon far from every site keeps its precision. A walk around a site
// longer than the mesh's EdgeCount edges raises EMesh.
void ComputeStolenAreas(std::vector<TNeighbor>& items, const TExtMesh::TQueryRing& ring, int32_t edgeCount) {
    const size_t m = ring.Sites.size();
    std::vector<TPoint2D> polygon;
    for (size_t k = 0; k < items.size(); ++k) {
        const size_t i = ring.Positions[k];
        const TQEPoint& s = *ring.Sites[i];
        const TQEPoint* prev = ring.Sites[(i + m - 1) % m];
        const TQEPoint* next = ring.Sites[(i + 1) % m];
        const TPoint2D& origin = ring.Voronoi[(i + m - 1) % m];
        const auto add = [&](const TPoint2D& v) { polygon.push_back(TPoint2D{v.X - origin.X, v.Y - origin.Y, 0}); };
        polygon.clear();
        add(ring.Voronoi[(i + m - 1) % m]);
        TEdge* g = items[k].Edge;  // from s to prev
        // The stored edge must lead from s to the previous ring site; any other end means the mesh
        // around s no longer matches the ring.
        if (g->Dest() != prev) throw EMesh("TExtMesh.FindNeighbors: Ring of a neighbour is broken");
        const TQEPoint* from = prev;
        // Oprev steps around s from prev toward next, adding the centre of each triangle that s
        // forms with consecutive neighbours.
        for (size_t steps = 0; from != next; ++steps) {
            if (steps > static_cast<size_t>(edgeCount))
                throw EMesh("TExtMesh.FindNeighbors: Ring of a neighbour is broken");
            g = g->Oprev();
            add(Circumcentre(s, *from, *g->Dest()));
            from = g->Dest();
        }
        add(ring.Voronoi[i]);
        // Repeating the first vertex closes the polygon; PolygonArea is given the vertex count
        // without that repeat.
        polygon.push_back(polygon.front());
        items[k].AreaStolen = PolygonArea(polygon, static_cast<int32_t>(polygon.size() - 1));
    }
}

}  // namespace

// The result is empty when the point cannot be projected, when the mesh does not take it, or when
// it lands on a site with a negative index. When it lands on a site, the result is that site
// alone, flagged FAtSite. Otherwise the result is its natural neighbours. With radius > 0,
// neighbours beyond the radius are dropped and sites within it are added. The result is always
// sorted by distance.
void TExtMesh::FindNeighbors(TNeighbors& neighbors, double radius, int32_t distanceKind, bool computeAreas,
                             double latitude, double longitude) {
    neighbors.Clear();
    neighbors.FDistanceKind = distanceKind;
    neighbors.FQueryLatitude = latitude;
    neighbors.FQueryLongitude = longitude;
    neighbors.FQueryCosLatitude = LatitudeCosine(latitude);
    double x = 0, y = 0;
    if (!ToMesh(latitude, longitude, x, y)) return;
    neighbors.FQueryX = x;
    neighbors.FQueryY = y;
    // Edges are needed for the stolen-area walk and for the radius walk; otherwise every Edge
    // stays null.
    const bool keepEdges = computeAreas || radius > 0;

    // Every query walks from the same edge: its answer depends on the mesh
    // and the point alone, not on the queries before it.
    StartAtBox();
    TEdge* e = InsertSite(QuerySiteIndex, latitude, longitude, 1e-6);
    if (!e) return;
    if (FLastInsertion == TSiteInsertion::Coincident) {
        // The query point is at a site: that site is the answer.
        if (e->Org->SiteIndex < 0) return;
        neighbors.FAtSite = true;
        neighbors.FItems.push_back(NeighborAt(*e->Org, keepEdges ? e : nullptr));
    } else {
        AddNaturalNeighbors(neighbors, e, keepEdges, computeAreas);
    }
    if (radius > 0) {
        // Weighed in ring order first; the natural neighbours beyond the
        // radius go, and the sites within it that they reach join.
        neighbors.ComputeWeights(computeAreas, neighbors.Count() - 1, true);
        const int32_t before = neighbors.Count();
        std::erase_if(neighbors.FItems, [&](const TNeighbor& n) { return n.Distance > radius; });
        const bool deleted = neighbors.Count() < before;
        const int32_t natural = neighbors.Count();
        AddSitesWithinRadius(neighbors, radius);
        // Example: five natural neighbours, one of them beyond the radius, leave natural = 4 and
        // deleted = true, so only inverse-distance weights remain. If none had gone and two sites
        // had joined, last = 4 keeps edge lengths for the first five and gives none to the two.
        neighbors.ComputeWeights(computeAreas, natural - 1, !deleted);
    } else {
        neighbors.ComputeWeights(computeAreas, neighbors.Count() - 1, true);
    }
    // Sorting comes last because ComputeWeights relies on the ring order of the first entries and
    // WeighSiteOnly relies on the site being entry 0.
    neighbors.SortByDistance();
}

// Collects the query's ring as neighbours in ring order, skipping sites with a negative index, and
// then removes the query site; FRing is reused between queries. Each neighbour's raw edge length
// is the length of the Voronoi edge it shares with the query, between the cell vertices on either
// side of it.
void TExtMesh::AddNaturalNeighbors(TNeighbors& neighbors, TEdge* query, bool keepEdges, bool computeAreas) {
    TQueryRing& ring = FRing;
    RingAround(query, ring);
    const size_t m = ring.Sites.size();
    std::vector<TNeighbor>& items = neighbors.FItems;
    for (size_t i = 0; i < m; ++i) {
        if (ring.Sites[i]->SiteIndex < 0) continue;
        // RemoveSite below deletes the query's edge to this site, so the edge kept is the next one
        // around the site, which leads to another ring site and stays.
        TNeighbor n = NeighborAt(*ring.Sites[i], keepEdges ? ring.Edges[i]->Sym()->Onext() : nullptr);
        PerpendicularBisector(ring.Query.X, ring.Query.Y, ring.Sites[i]->X, ring.Sites[i]->Y, n.BisectorSlope,
                              n.BisectorIntercept);
        n.EdgeLengthRaw = Distance(ring.Voronoi[(i + m - 1) % m], ring.Voronoi[i]);
        items.push_back(n);
        ring.Positions.push_back(i);
    }
    // Removal comes before the area walk, which needs the triangles that the query's insertion had
    // replaced; the last inserted edge is gone after it.
    RemoveSite(query);
    FLastInsertedEdge = nullptr;
    if (computeAreas) ComputeStolenAreas(items, ring, Edges().Count());
}

// Grows the list outward. For each entry with an edge, including entries appended during the loop,
// it turns once around that site and appends every site with a non-negative index that is not yet
// listed and lies within the radius. A site therefore joins only through a chain of listed sites
// within the radius.
void TExtMesh::AddSitesWithinRadius(TNeighbors& neighbors, double radius) const {
    std::vector<TNeighbor>& items = neighbors.FItems;
    for (size_t j = 0; j < items.size(); ++j) {
        TEdge* start = items[j].Edge;
        if (!start) continue;
        TEdge* f = start;
        do {
            const TQEPoint* s = f->Dest();
            if (s && s->SiteIndex >= 0 && !neighbors.Contains(s->SiteIndex)) {
                // Sym turns f to start at s, so the stored edge lets a later pass of this loop
                // walk around s in turn.
                TNeighbor n = NeighborAt(*s, f->Sym()->Onext());
                if (neighbors.DistanceFromQuery(n) <= radius) items.push_back(n);
            }
            f = f->Onext();
        } while (f != start);
    }
}

}  // namespace kestro
