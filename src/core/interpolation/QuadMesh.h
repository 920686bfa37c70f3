#pragma once
// The Delaunay triangulation of the monitor sites, built incrementally on
// quad edges inside a fixed box whose four corners are its first vertices.
// After each insertion edge swaps restore the empty-circle property; a site
// can be removed again, which the natural-neighbour search uses for a
// temporary site at the query point.
//
// The orientation and in-circle tests are exact in sign (Predicates.h), so
// collinear and cocircular sites (a regular lattice) give a valid mesh, and
// a location walk that runs too long falls back to a search of every
// triangle instead of giving up: no site is lost.
#include <cstdint>
#include <span>
#include <vector>

#include "core/interpolation/DLinkList.h"
#include "core/interpolation/Geometry.h"
#include "core/interpolation/QuadEdge.h"
#include "platform/Exception.h"

namespace kestro {

// A mesh whose structure does not allow the operation asked for.
class EMesh : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EMesh"; }
};

// Site indexes of the box corners (XMin, YMin), (XMax, YMin), (XMax, YMax), (XMin, YMax).
inline constexpr int32_t CornerSiteIndex[4] = {-100, -101, -102, -103};

class TMesh {
public:
    TMesh() = default;
    virtual ~TMesh();
    TMesh(const TMesh&) = delete;
    TMesh& operator=(const TMesh&) = delete;

    // The box and its triangulation: four sides and one diagonal. A second
    // call starts a new, empty mesh.
    void Init(double xMin, double yMin, double xMax, double yMax);

    // Twice the signed area of A, B, C (positive counter-clockwise), in doubles.
    static double TriArea(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c) {
        return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
    }
    // The sign tests, exact.
    static bool CCW(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c);
    static bool RightOf(const TPoint2D& p, const TEdge* e) { return CCW(p, *e->Dest(), *e->Org); }
    static bool LeftOf(const TPoint2D& p, const TEdge* e) { return CCW(p, *e->Org, *e->Dest()); }
    // D lies strictly inside the circle through the counter-clockwise A, B, C.
    static bool InCircle(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c, const TPoint2D& d);
    // The face left of E is a triangle.
    static bool HasLeftFace(const TEdge* e);
    static bool HasRightFace(const TEdge* e) { return HasLeftFace(e->Sym()); }
    // P within Epsilon of an end of E, or between its ends and within Epsilon of its line.
    bool OnEdge(const TPoint2D& p, const TEdge* e);

    // Topology.
    TEdge* MakeEdge(TQEPoint* org, TQEPoint* dest);
    TEdge* Connect(TEdge* a, TEdge* b);
    void Swap(TEdge* e);
    void SplitEdge(TEdge* e, const TPoint2D& p);
    void DeleteEdge(TEdge* e);
    void Legalize(TEdge* e);

    // An edge of the triangle that holds P (the edge nearest to P, or an edge
    // from the vertex P coincides with); nullptr when P is not strictly
    // inside the box or the mesh has no box.
    TEdge* Locate(const TPoint2D& p);
    // The next location walks from the bottom side of the box, which no
    // insertion or removal ever changes, instead of from where the last one
    // ended. A location of a point on an edge or at a vertex can end on
    // either side, by the way the walk came: so started, its answer is the
    // same whatever was located before.
    void StartAtBox() { FStartingEdge = FBoxSide; }
    // Adds a site. Returns the edge whose origin is the new site; when a
    // vertex lies within Tolerance, no site is added, Found is true and the
    // edge returned starts at that vertex; nullptr (nothing added) when the
    // point is not strictly inside the box.
    TEdge* InsertSite(bool& found, int32_t siteIndex, double x, double y, double tolerance);
    // Removes the site Org(E) (not a corner) and triangulates its hole. The
    // site inserted last, with the mesh untouched since, goes by undoing the
    // swaps its insertion made, newest first: the triangulation before it
    // comes back as it was (cocircular sites included), in time linear in
    // the site's degree, which sites on one line make as large as their count.
    void RemoveSite(TEdge* e);

    // What became of one site of a batch: the vertex it is, or the earlier
    // one it coincides with; nullptr when it is not strictly inside the box.
    struct TPlacement {
        const TQEPoint* Vertex = nullptr;
        bool Coincident = false;
    };
    // Adds the sites (their coordinates and site indexes) as InsertSite one
    // by one in their order would: the same sites kept, each coincident one
    // at the same earlier site, the same triangulation and the same edge to
    // start the next location from. Sites in their order can cost as much as
    // the square of their count (on a gently curved line each new one is
    // joined to every one before it); into a mesh without sites, well apart
    // and in general position, they go in an order that keeps each insertion
    // small (rounds of doubling size, random between rounds and along a
    // space-filling curve within one), and the last of them, with those after
    // it, in their own order. Sites closer together than twice the tolerance,
    // cocircular ones and a last one on an edge or a tie of the location go
    // one by one instead.
    std::vector<TPlacement> InsertSites(std::span<const TPoint2D> sites, double tolerance);
    // The last InsertSites went in its near-linear order.
    bool BatchReordered() const { return FBatchReordered; }

    // True once a location walk ran longer than the mesh has edges and the
    // location fell back to a search of every triangle.
    bool BruteForce() const { return FBruteForce; }
    double XMin() const { return FXMin; }
    double YMin() const { return FYMin; }
    double XMax() const { return FXMax; }
    double YMax() const { return FYMax; }
    const TLList<TQuadEdge>& Edges() const { return FEdges; }
    TEdge* StartingEdge() const { return FStartingEdge; }
    // Every site of the mesh (corners left out), by site index.
    std::vector<const TQEPoint*> Sites() const;

private:
    void Clear();
    // P lies in the closed triangle left of E (E's left face is a triangle).
    static bool InClosedLeftFace(const TPoint2D& p, const TEdge* e);
    // Of the triangle left of E that holds P: an edge from the vertex P is at,
    // else the edge nearest to P.
    TEdge* NearestEdgeOfFace(TEdge* e, const TPoint2D& p);
    TEdge* Walk(const TPoint2D& p);
    TEdge* SearchEveryTriangle(const TPoint2D& p);
    // Inserts P strictly inside the triangle left of E; returns the edge from the new vertex.
    TEdge* InsertInFace(TEdge* e, const TPoint2D& p);
    // Inserts P on the inner point of E; returns the edge from the new vertex.
    TEdge* InsertOnEdge(TEdge* e, const TPoint2D& p);
    TEdge* Finish(TEdge* e) { return FStartingEdge = e; }
    // The batch of InsertSites in its near-linear order; false, with the
    // mesh to be started again, when the batch must go one by one.
    bool InsertSitesReordered(std::span<const TPoint2D> sites, double tolerance, std::vector<TPlacement>& placements);
    // No site lies on the circle of a triangle beside it: the Delaunay
    // triangulation of the vertices is the only one.
    bool StrictlyDelaunay() const;
    // A change of the topology outside an insertion: the last one can no longer be undone.
    void Changed() {
        if (!FRecording) FUndo.Vertex = nullptr;
    }

    // The last site inserted, the edge from it its insertion returned, and
    // the swaps that followed, in order.
    struct TInsertionUndo {
        TQEPoint* Vertex = nullptr;
        TEdge* From = nullptr;
        std::vector<TEdge*> Swaps;
    };

    bool FBruteForce = false;
    // A location since this was cleared could have ended at another edge had
    // the walk come another way (the point at a vertex, on an edge, or as
    // near to two edges of its triangle).
    bool FTied = false;
    bool FBatchReordered = false;
    bool FRecording = false;  // an insertion is under way: its swaps are recorded
    TInsertionUndo FUndo;
    TQEPoint FScratchPoint;
    TLine2D FScratchLine;
    double FXMin = 0, FYMin = 0, FXMax = 0, FYMax = 0;
    TLList<TQuadEdge> FEdges;
    TEdge* FStartingEdge = nullptr;
    TEdge* FBoxSide = nullptr;  // from the corner (XMin, YMin) to (XMax, YMin)
};

}  // namespace kestro
