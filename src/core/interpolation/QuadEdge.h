#pragma once
// The quad-edge structure of the Delaunay mesh: every undirected edge is a
// TQuadEdge of four directed edges (the edge, its reverse and the two dual
// edges), and every directed edge knows the next edge counter-clockwise
// around its origin. The navigation below reaches every neighbouring edge
// from these two facts.
#include <cstdint>

#include "core/interpolation/DLinkList.h"
#include "core/interpolation/Geometry.h"

namespace kestro {

class TQuadEdge;

// One directed edge. The dual edges (index 1 and 3) have no origin.
struct TEdge {
    TQEPoint* Org = nullptr;
    TQuadEdge* QuadEdge = nullptr;
    // The next edge counter-clockwise around the same origin.
    TEdge* Next = nullptr;
    int32_t Index = 0;

    TEdge* Rot() const;
    TEdge* InvRot() const;
    TEdge* Sym() const;
    TEdge* Onext() const { return Next; }
    TEdge* Oprev() const { return Rot()->Onext()->Rot(); }
    TEdge* Lnext() const { return InvRot()->Onext()->Rot(); }
    TEdge* Lprev() const { return Onext()->Sym(); }
    TEdge* Dnext() const { return Sym()->Onext()->Sym(); }
    TEdge* Dprev() const { return InvRot()->Onext()->InvRot(); }
    TQEPoint* Dest() const { return Sym()->Org; }
    void SetEndPoints(TQEPoint* org, TQEPoint* dest);
};

class TQuadEdge {
public:
    // An isolated edge: the primal edges each alone around their origin, the
    // dual edges each other's next. No end points yet.
    TQuadEdge();
    TQuadEdge(const TQuadEdge&) = delete;
    TQuadEdge& operator=(const TQuadEdge&) = delete;

    // The item that holds this quad edge in its mesh's edge list.
    TListItem<TQuadEdge>* ListItem = nullptr;
    TEdge Edges[4];
};

inline TEdge* TEdge::Rot() const { return &QuadEdge->Edges[(Index + 1) & 3]; }
inline TEdge* TEdge::InvRot() const { return &QuadEdge->Edges[(Index + 3) & 3]; }
inline TEdge* TEdge::Sym() const { return &QuadEdge->Edges[(Index + 2) & 3]; }
inline void TEdge::SetEndPoints(TQEPoint* org, TQEPoint* dest) {
    Org = org;
    Sym()->Org = dest;
}

// Joins or separates the rings around the origins of A and B (and of their
// dual edges): two rings become one, one ring becomes two.
void Splice(TEdge* a, TEdge* b);

// True when the face to the left of E is a triangle (E, Lnext, Lprev).
inline bool IsTriangleOnLeft(const TEdge* e) { return e->Lnext()->Lnext()->Lnext() == e; }

// Area of the Voronoi cell of Org(E): the ring of its neighbours gives the
// cell's vertices, the centres of the circles through Org(E) and each two
// neighbours in a row (the crossings of consecutive perpendicular bisectors).
double VoronoiCellArea(const TEdge* e);

}  // namespace kestro
