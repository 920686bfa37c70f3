/*
 * Builds isolated quad edges, rewires rings around origins with Splice, and measures a site's
 * Voronoi cell from its ring of neighbours.
 */
#include "core/interpolation/QuadEdge.h"

#include <utility>
#include <vector>

namespace kestro {

TQuadEdge::TQuadEdge() {
    for (int32_t i = 0; i < 4; ++i) {
        Edges[i].QuadEdge = this;
        Edges[i].Index = i;
    }
    Edges[0].Next = &Edges[0];
    // The dual edges 1 and 3 point to each other, because an isolated edge has a single face on
    // both sides.
    Edges[1].Next = &Edges[3];
    Edges[2].Next = &Edges[2];
    Edges[3].Next = &Edges[1];
}

void Splice(TEdge* a, TEdge* b) {
    TEdge* alpha = a->Onext()->Rot();
    TEdge* beta = b->Onext()->Rot();
    // Swapping both the primal and the dual Next pointers keeps the face rings consistent with the
    // vertex rings.
    std::swap(a->Next, b->Next);
    std::swap(alpha->Next, beta->Next);
}

double VoronoiCellArea(const TEdge* e) {
    const TQEPoint& o = *e->Org;
    std::vector<const TQEPoint*> ring;
    const TEdge* f = e;
    do {
        if (f->Dest()) ring.push_back(f->Dest());
        f = f->Onext();
    } while (f != e);
    // Fewer than three neighbours give no closed cell; area 0.
    if (ring.size() < 3) return 0;
    // The vertices relative to the site keep the shoelace sum small.
    std::vector<TPoint2D> cell;
    cell.reserve(ring.size() + 1);
    for (size_t i = 0; i < ring.size(); ++i) {
        TPoint2D v = Circumcentre(o, *ring[i], *ring[(i + 1) % ring.size()]);
        cell.push_back(TPoint2D{v.X - o.X, v.Y - o.Y, 0});
    }
    // Repeats the first vertex to close the polygon; the count passed excludes it.
    cell.push_back(cell.front());
    return PolygonArea(cell, static_cast<int32_t>(ring.size()));
}

}  // namespace kestro
