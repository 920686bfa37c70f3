#pragma once
// The geographic side of the Delaunay mesh: monitor sites placed by latitude
// and longitude (by default in an oblique stereographic projection about
// 37° N, 96° W), and for a query point its natural (Voronoi) neighbours, how
// far away each is and the weight each gets under five schemes.
//
// The natural neighbours are found by inserting the query point as a
// temporary site, reading the sites joined to it and removing it again; the
// area the temporary site takes from each neighbour's Voronoi cell is the
// area-reduction (natural-neighbour) weight.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/interpolation/QuadMesh.h"

namespace kestro {

// Radius of the sphere of the projection, metres.
inline constexpr double SphereRadius = 6371007.1810824;
// Site index of the temporary site at a query point.
inline constexpr int32_t QuerySiteIndex = -99;

// The weighting schemes, by the code a monitor-direct grid stores.
enum TNeighborScalingType : uint8_t {
    nstInverseDistance = 0,
    nstInverseDistanceSquared = 1,
    nstAreaReduction = 2,
    nstVoronoiEdgeLength = 3,
    nstMeanValueCoordinate = 4,
};

// How distances between the query point and the sites are measured.
enum TDistanceKind : int32_t {
    dkDegrees = 0,     // hypot of the latitude and longitude differences
    dkMetres = 1,      // great-circle distance
    dkKilometres = 2,  // great-circle distance / 1000
    dkMeshUnits = 3,   // hypot of the mesh coordinate differences
};

// The oblique stereographic projection on a sphere of radius SphereRadius.
class TSTProj {
public:
    TSTProj(double centreLatitude, double centreLongitude);
    // Degrees to metres. False, with X and Y left as they were, at the
    // antipode of the centre.
    bool Forward(double longitude, double latitude, double& x, double& y) const;
    // Metres to degrees, the longitude within [-180, 180].
    void Inverse(double x, double y, double& longitude, double& latitude) const;

    double Lat0() const { return FLat0; }
    double Lon0() const { return FLon0; }
    bool Polar() const { return FPolar; }

private:
    double FLat0, FLon0, FSinLat0, FCosLat0;
    bool FPolar;
};

// One neighbour of a query point.
struct TNeighbor {
    int32_t SiteIndex = 0;
    double Latitude = 0, Longitude = 0;  // degrees
    long double CosLatitude = 1;         // LatitudeCosine(Latitude), for the great-circle distance
    double X = 0, Y = 0;                 // mesh coordinates
    // Perpendicular bisector of the query point and the site in mesh
    // coordinates (y = slope·x + intercept); -1 and -1 for neighbours the
    // radius walk added and for a site at the query point.
    double BisectorSlope = -1, BisectorIntercept = -1;
    // An edge of the mesh from the site; kept only when areas or a radius are asked for.
    TEdge* Edge = nullptr;
    double Distance = 0, DistanceSquared = 0;
    // Raw weights.
    double InverseDistanceRaw = 0, InverseDistanceSquaredRaw = 0;
    double AreaStolen = 0;     // area the query point takes from the site's Voronoi cell
    double EdgeLengthRaw = 0;  // length of the Voronoi edge between the query point and the site
    double MeanValueRaw = 0;
    // Normalised weights.
    double InverseDistanceWeight = 0, InverseDistanceSquaredWeight = 0, AreaReductionWeight = 0;
    double EdgeLengthWeight = 0, MeanValueWeight = 0;

    // The normalised weight of a scheme (TNeighborScalingType); 0 for an unknown code.
    double Weight(uint8_t scheme) const;
};

// The neighbours of one query point, nearest first.
class TNeighbors {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TNeighbor& GetNeighbor(int32_t index);
    const TNeighbor& GetNeighbor(int32_t index) const;
    void Delete(int32_t index);
    bool Contains(int32_t siteIndex) const;
    // Neighbours at Distance >= D lose their inverse-distance, area and edge
    // weights; the others' weights of those four schemes are scaled to sum 1
    // where their sum is positive. Returns how many neighbours lie nearer
    // than D: with none, no neighbour carries a weight.
    int32_t ZeroWeightsBeyond(double distance);
    void Clear();

    // The query point coincides with a site (within the insertion
    // tolerance): that site is the first neighbour and carries every weight.
    bool AtSite() const { return FAtSite; }
    int32_t DistanceKind() const { return FDistanceKind; }
    double QueryLatitude() const { return FQueryLatitude; }
    double QueryLongitude() const { return FQueryLongitude; }
    double QueryX() const { return FQueryX; }
    double QueryY() const { return FQueryY; }
    double SumInverseDistance() const { return FSumInverseDistance; }
    double SumInverseDistanceSquared() const { return FSumInverseDistanceSquared; }
    double SumAreaStolen() const { return FSumAreaStolen; }
    double SumEdgeLength() const { return FSumEdgeLength; }

private:
    friend class TExtMesh;
    // Distance from the query point, in the distance kind.
    double DistanceFromQuery(const TNeighbor& n) const;
    double DistanceBetween(const TNeighbor& a, const TNeighbor& b) const;
    // Distances, raw and normalised weights. Entries 0..Last are the natural
    // ring in counter-clockwise order; edge, area and mean value weights
    // only WithEdges.
    void ComputeWeights(bool computeAreas, int32_t last, bool withEdges);
    void SortByDistance();
    // The first entry is at the query point: it takes every weight.
    void WeighSiteOnly();

    std::vector<TNeighbor> FItems;
    bool FAtSite = false;
    int32_t FDistanceKind = dkKilometres;
    double FQueryLatitude = 0, FQueryLongitude = 0, FQueryX = 0, FQueryY = 0;
    long double FQueryCosLatitude = 1;
    double FSumInverseDistance = 0, FSumInverseDistanceSquared = 0, FSumAreaStolen = 0, FSumEdgeLength = 0;
    double FSumMeanValue = 0;
    std::vector<double> FSides;  // work array of the mean value coordinates
    std::vector<size_t> FOrder;  // work arrays of SortByDistance
    std::vector<TNeighbor> FSorted;
};

// What became of the last site handed to TExtMesh::InsertSite.
enum class TSiteInsertion {
    Inserted,     // a new site
    Coincident,   // within the tolerance of an earlier site, which the returned edge starts from
    OutsideMesh,  // outside the box, or at the antipode of the projection's centre: not a site
};

// A site handed to TExtMesh::InsertSites.
struct TSiteLocation {
    int32_t SiteIndex = 0;
    double Latitude = 0, Longitude = 0;
};

// What became of it: a new site, one at the place of the earlier site At, or
// none (outside the mesh).
struct TSitePlacement {
    TSiteInsertion Insertion = TSiteInsertion::OutsideMesh;
    int32_t At = 0;
};

class TExtMesh : public TMesh {
public:
    TExtMesh() = default;

    // Projects every site about (CentreLatitude, CentreLongitude) and sets
    // the box to the projected extent of the globe. Without it, X is the
    // longitude and Y the latitude, and the caller sets the box with Init.
    void EnableProjection();
    bool Projected() const { return FProjection != nullptr; }
    const TSTProj* Projection() const { return FProjection.get(); }
    double CentreLatitude() const { return FCentreLatitude; }
    double CentreLongitude() const { return FCentreLongitude; }

    // Mesh coordinates of a point; false when it cannot be projected.
    bool ToMesh(double latitude, double longitude, double& x, double& y) const;
    // Latitude and longitude of a vertex.
    void ToGeographic(const TPoint2D& p, double& latitude, double& longitude) const;

    using TMesh::InsertSite;
    // Adds a site (the tolerance is 0.01 m when projected). Returns the edge
    // from the new site, from the earlier site it coincides with, or nullptr
    // when it is outside the mesh; LastInsertion says which.
    TEdge* InsertSite(int32_t siteIndex, double latitude, double longitude, double tolerance);
    // Adds the sites as InsertSite one by one in their order would, with the
    // same mesh and the same sites kept (TMesh::InsertSites), into an empty
    // mesh in time near-linear in their count, also where they lie on a line.
    // LastInsertion and LastInsertedEdge speak of single insertions only.
    std::vector<TSitePlacement> InsertSites(std::span<const TSiteLocation> sites, double tolerance);
    TEdge* LastInsertedEdge() const { return FLastInsertedEdge; }
    TSiteInsertion LastInsertion() const { return FLastInsertion; }

    // The neighbours of the query point with their distances (DistanceKind)
    // and weights, nearest first. Radius > 0 drops natural neighbours beyond
    // it and adds every site within it that is joined to the query point
    // through sites within it. Areas (area reduction, mean value) are
    // computed only when asked for. Outside the mesh the list stays empty.
    // The triangulation of the sites is the same afterwards, and the answer
    // depends on it and the point alone, never on the queries before.
    void FindNeighbors(TNeighbors& neighbors, double radius, int32_t distanceKind, bool computeAreas, double latitude,
                       double longitude);

    // The ring of the temporary site q of a query, and the vertices of its
    // Voronoi cell: Voronoi[i] is the centre of the circle through q, Sites[i]
    // and Sites[i + 1]; Edges[i] goes from q to Sites[i]; Positions[k] is the
    // place in the ring of the k-th neighbour. Kept between queries: beside
    // sites on a line, a ring holds nearly all of them.
    struct TQueryRing {
        TQEPoint Query;
        std::vector<const TQEPoint*> Sites;
        std::vector<TEdge*> Edges;
        std::vector<TPoint2D> Voronoi;
        std::vector<size_t> Positions;
    };

private:
    // A site's latitude and longitude, from its mesh coordinates, and the
    // cosine of its latitude.
    struct TSitePlace {
        uint64_t XBits = ~uint64_t{0}, YBits = ~uint64_t{0};  // the coordinates it was worked out from
        double Latitude = 0, Longitude = 0;
        long double CosLatitude = 1;
    };
    // The place of a site, worked out once for all the queries it answers
    // (a site beside many cells, or beside every cell of a grid near a line
    // of sites, is met by each): kept by site index and taken again only
    // for the same mesh coordinates.
    const TSitePlace& PlaceOf(const TQEPoint& site) const;
    TNeighbor NeighborAt(const TQEPoint& site, TEdge* edge) const;
    // The natural neighbours of the temporary site that Query leaves (with
    // their Voronoi edges and, when asked for, the areas taken from them),
    // then the site removed.
    void AddNaturalNeighbors(TNeighbors& neighbors, TEdge* query, bool keepEdges, bool computeAreas);
    // Adds the sites within Radius joined to the list through such sites.
    void AddSitesWithinRadius(TNeighbors& neighbors, double radius) const;

    std::unique_ptr<TSTProj> FProjection;
    mutable std::vector<TSitePlace> FPlaces;
    TQueryRing FRing;
    mutable TSitePlace FScratchPlace;
    double FCentreLatitude = 37.0;
    double FCentreLongitude = -96.0;
    TEdge* FLastInsertedEdge = nullptr;
    TSiteInsertion FLastInsertion = TSiteInsertion::OutsideMesh;
};

}  // namespace kestro
