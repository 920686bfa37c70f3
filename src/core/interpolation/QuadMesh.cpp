#include "core/interpolation/QuadMesh.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/interpolation/Predicates.h"

namespace kestro {

namespace {

double Orient(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c) {
    return OrientSign(a.X, a.Y, b.X, b.Y, c.X, c.Y);
}

TQEPoint* NewVertex(bool isCorner, int32_t siteIndex, double x, double y) {
    auto* v = new TQEPoint;
    InitQEPoint(*v, isCorner, siteIndex, x, y);
    return v;
}

// Holds a flag up for the life of the object.
class TFlagRaised {
public:
    explicit TFlagRaised(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagRaised() { FFlag = false; }
    TFlagRaised(const TFlagRaised&) = delete;
    TFlagRaised& operator=(const TFlagRaised&) = delete;

private:
    bool& FFlag;
};

// The next number of a fixed sequence (SplitMix64): batch insertion orders
// are the same on every run.
uint64_t NextOrderNumber(uint64_t& state) {
    uint64_t z = state += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The position of the cell (X, Y) of a 65,536 by 65,536 square along the
// Hilbert curve through it: cells near each other on the curve are near in
// the plane.
uint64_t HilbertPosition(uint32_t x, uint32_t y) {
    constexpr uint32_t side = 1u << 16;
    uint64_t d = 0;
    for (uint32_t s = side / 2; s > 0; s /= 2) {
        const uint32_t rx = (x & s) ? 1 : 0;
        const uint32_t ry = (y & s) ? 1 : 0;
        d += static_cast<uint64_t>(s) * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = side - 1 - x;
                y = side - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

}  // namespace

TMesh::~TMesh() { Clear(); }

void TMesh::Clear() {
    std::unordered_set<TQEPoint*> vertices;
    std::vector<TQuadEdge*> quadEdges;
    for (TListItem<TQuadEdge>* item = FEdges.First()->Next; item != FEdges.First(); item = item->Next) {
        TQuadEdge* qe = item->Data;
        quadEdges.push_back(qe);
        if (qe->Edges[0].Org) vertices.insert(qe->Edges[0].Org);
        if (qe->Edges[2].Org) vertices.insert(qe->Edges[2].Org);
    }
    while (!FEdges.IsEmpty()) FEdges.DeleteAfter(FEdges.First());
    for (TQuadEdge* qe : quadEdges) delete qe;
    for (TQEPoint* v : vertices) delete v;
    FStartingEdge = nullptr;
    FBoxSide = nullptr;
    FBruteForce = false;
    FUndo.Vertex = nullptr;
    FUndo.Swaps.clear();
}

void TMesh::Init(double xMin, double yMin, double xMax, double yMax) {
    Clear();
    FXMin = xMin;
    FYMin = yMin;
    FXMax = xMax;
    FYMax = yMax;
    TQEPoint* c0 = NewVertex(true, CornerSiteIndex[0], xMin, yMin);
    TQEPoint* c1 = NewVertex(true, CornerSiteIndex[1], xMax, yMin);
    TQEPoint* c2 = NewVertex(true, CornerSiteIndex[2], xMax, yMax);
    TQEPoint* c3 = NewVertex(true, CornerSiteIndex[3], xMin, yMax);
    TEdge* ea = MakeEdge(c0, c1);
    TEdge* eb = MakeEdge(c1, c2);
    TEdge* ec = MakeEdge(c2, c3);
    TEdge* ed = MakeEdge(c3, c0);
    Splice(ea->Sym(), eb);
    Splice(eb->Sym(), ec);
    Splice(ec->Sym(), ed);
    Splice(ed->Sym(), ea);
    FBoxSide = ea;
    // The four corners of a rectangle lie on one circle: either diagonal is Delaunay.
    FStartingEdge = InCircle(*c2, *c3, *c0, *c1) ? Connect(ec, eb) : Connect(eb, ea);
}

bool TMesh::CCW(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c) { return Orient(a, b, c) > 0; }

bool TMesh::InCircle(const TPoint2D& a, const TPoint2D& b, const TPoint2D& c, const TPoint2D& d) {
    return InCircleSign(a.X, a.Y, b.X, b.Y, c.X, c.Y, d.X, d.Y) > 0;
}

bool TMesh::HasLeftFace(const TEdge* e) {
    const TQEPoint* third = e->Lprev()->Org;
    const TQEPoint* other = e->Lnext()->Dest();
    if (!third || !other) return false;
    if (third != other && !SamePoint(*third, *other)) return false;
    return LeftOf(*third, e);
}

bool TMesh::OnEdge(const TPoint2D& p, const TEdge* e) {
    const TQEPoint& org = *e->Org;
    const TQEPoint& dest = *e->Dest();
    if (SamePoint(p, org) || SamePoint(p, dest)) return true;
    const double length = Distance(org, dest);
    if (Distance(p, org) > length || Distance(p, dest) > length) return false;
    Assign(FScratchPoint, p);
    LineThrough(FScratchLine, org, dest);
    return OnLine(FScratchLine, FScratchPoint);
}

TEdge* TMesh::MakeEdge(TQEPoint* org, TQEPoint* dest) {
    Changed();
    auto* qe = new TQuadEdge;
    qe->ListItem = FEdges.InsertAfter(FEdges.First(), qe);
    TEdge* e = &qe->Edges[0];
    e->SetEndPoints(org, dest);
    return e;
}

TEdge* TMesh::Connect(TEdge* a, TEdge* b) {
    TEdge* e = MakeEdge(a->Dest(), b->Org);
    Splice(e, a->Lnext());
    Splice(e->Sym(), b);
    return e;
}

void TMesh::Swap(TEdge* e) {
    if (FRecording)
        FUndo.Swaps.push_back(e);
    else
        Changed();
    TEdge* a = e->Oprev();
    TEdge* b = e->Sym()->Oprev();
    Splice(e, a);
    Splice(e->Sym(), b);
    Splice(e, a->Lnext());
    Splice(e->Sym(), b->Lnext());
    e->SetEndPoints(a->Dest(), b->Dest());
}

void TMesh::SplitEdge(TEdge* e, const TPoint2D& p) {
    TQEPoint* q = NewVertex(false, p.SiteIndex, p.X, p.Y);
    TEdge* t = e->Lnext();
    Splice(e->Sym(), t);
    e->SetEndPoints(e->Org, q);
    Connect(e, t);
}

void TMesh::DeleteEdge(TEdge* e) {
    Changed();
    TQuadEdge* qe = e->QuadEdge;
    if (FStartingEdge && FStartingEdge->QuadEdge == qe) FStartingEdge = e->Onext() == e ? e->Dnext() : e->Onext();
    FEdges.DeleteAfter(TLList<TQuadEdge>::Prev(qe->ListItem));
    TQEPoint* org = e->Org;
    TQEPoint* dest = e->Dest();
    const bool orgAlone = e->Onext() == e;
    const bool destAlone = e->Sym()->Onext() == e->Sym();
    Splice(e, e->Oprev());
    Splice(e->Sym(), e->Sym()->Oprev());
    if (orgAlone) delete org;
    if (destAlone && dest != org) delete dest;
    delete qe;
}

void TMesh::Legalize(TEdge* e) {
    // A side of the box has no triangle beyond it.
    if (!IsTriangleOnLeft(e->Sym()) || !IsTriangleOnLeft(e)) return;
    if (!InCircle(*e->Dest(), *e->Onext()->Dest(), *e->Org, *e->Oprev()->Dest())) return;
    TEdge* a = e->Oprev();
    TEdge* b = e->Dnext();
    Swap(e);
    Legalize(a);
    Legalize(b);
}

bool TMesh::InClosedLeftFace(const TPoint2D& p, const TEdge* e) {
    const TQEPoint& a = *e->Org;
    const TQEPoint& b = *e->Dest();
    const TQEPoint& c = *e->Lprev()->Org;
    return Orient(a, b, p) >= 0 && Orient(b, c, p) >= 0 && Orient(c, a, p) >= 0;
}

TEdge* TMesh::NearestEdgeOfFace(TEdge* e, const TPoint2D& p) {
    TEdge* lprev = e->Lprev();
    const TQEPoint& v = *lprev->Org;
    // At a vertex, on an edge or as near to two edges, P is tied: the edge
    // found depends on the edge of the triangle the walk came in by.
    if (SamePoint(p, *e->Org) || SamePoint(p, *e->Dest()) || SamePoint(p, v)) {
        FTied = true;
        if (SamePoint(p, *e->Org)) return Finish(e);
        return Finish(SamePoint(p, *e->Dest()) ? e->Sym() : lprev);
    }
    const double c = DistanceToLine(p, *e->Org, *e->Dest());
    const double d = DistanceToLine(p, *e->Dest(), v);
    const double f = DistanceToLine(p, v, *e->Org);
    FTied = FTied || c == d || c == f || d == f || Orient(*e->Org, *e->Dest(), p) == 0 ||
            Orient(*e->Dest(), v, p) == 0 || Orient(v, *e->Org, p) == 0;
    if (c < d && c < f) return Finish(e);
    return Finish(d < f ? e->Lnext() : lprev);
}

TEdge* TMesh::Walk(const TPoint2D& p) {
    TEdge* e = FStartingEdge;
    for (int64_t k = 1;; ++k) {
        if (k > FEdges.Count()) {
            FBruteForce = true;
            return nullptr;
        }
        if (SamePoint(p, *e->Org) || SamePoint(p, *e->Dest())) {
            FTied = true;
            return Finish(SamePoint(p, *e->Org) ? e : e->Sym());
        }
        if (RightOf(p, e)) e = e->Sym();
        if (HasLeftFace(e)) {
            if (LeftOf(p, e->Onext())) {
                e = e->Onext();
            } else if (LeftOf(p, e->Dprev())) {
                e = e->Dprev();
            } else {
                return NearestEdgeOfFace(e, p);
            }
        } else if (OnEdge(p, e)) {
            FTied = true;
            return Finish(e->Sym());
        } else if (RightOf(p, e->Oprev())) {
            e = e->Oprev()->Sym();
        } else if (RightOf(p, e->Dnext())) {
            e = e->Dnext()->Sym();
        }
    }
}

TEdge* TMesh::SearchEveryTriangle(const TPoint2D& p) {
    for (TListItem<TQuadEdge>* item = FEdges.First()->Next; item != FEdges.First(); item = item->Next) {
        for (TEdge* e : {&item->Data->Edges[0], &item->Data->Edges[2]}) {
            if (IsTriangleOnLeft(e) && HasLeftFace(e) && InClosedLeftFace(p, e)) return NearestEdgeOfFace(e, p);
        }
    }
    return nullptr;
}

TEdge* TMesh::Locate(const TPoint2D& p) {
    if (!FStartingEdge) return nullptr;
    // Strictly inside: a vertex on a side of the box could not be removed again.
    if (!(p.X > FXMin && p.X < FXMax && p.Y > FYMin && p.Y < FYMax)) return nullptr;
    if (TEdge* e = Walk(p)) return e;
    return SearchEveryTriangle(p);
}

TEdge* TMesh::InsertSite(bool& found, int32_t siteIndex, double x, double y, double tolerance) {
    found = false;
    const TPoint2D p{x, y, siteIndex};
    TEdge* e = Locate(p);
    if (!e) return nullptr;
    if (WithinTolerance(p, *e->Org, tolerance)) {
        found = true;
        return e;
    }
    if (WithinTolerance(p, *e->Dest(), tolerance)) {
        found = true;
        return e->Sym();
    }
    const bool left = HasLeftFace(e);
    const bool right = HasRightFace(e);
    if (!left && !right) throw EMesh("TMesh.InsertSite: Edge does not have any faces");
    if (!(left && InClosedLeftFace(p, e))) {
        if (!(right && InClosedLeftFace(p, e->Sym())))
            throw EMesh("TMesh.InsertSite: Point not in a face adjacent to edge");
        e = e->Sym();
    }
    // P is in the closed triangle left of E. A vertex of it within Tolerance is the site.
    TEdge* sides[3] = {e, e->Lnext(), e->Lprev()};
    for (TEdge* side : sides) {
        if (WithinTolerance(p, *side->Org, tolerance) || (p.X == side->Org->X && p.Y == side->Org->Y)) {
            found = true;
            return Finish(side);
        }
    }
    // On a side exactly, or strictly inside.
    TEdge* on = nullptr;
    for (TEdge* side : sides) {
        if (Orient(*side->Org, *side->Dest(), p) == 0) on = side;
    }
    if (on) {
        TPoint2D foot = p;
        ProjectOnLine(foot, *on->Org, *on->Dest());
        if (WithinTolerance(foot, *on->Org, tolerance)) {
            found = true;
            return Finish(on);
        }
        if (WithinTolerance(foot, *on->Dest(), tolerance)) {
            found = true;
            return Finish(on->Sym());
        }
    }
    // The swaps of the insertion are recorded, so that the site's removal can undo them.
    FUndo.Vertex = nullptr;
    FUndo.Swaps.clear();
    TEdge* inserted;
    {
        const TFlagRaised recording(FRecording);
        inserted = on ? InsertOnEdge(on, p) : InsertInFace(e, p);
    }
    FUndo.Vertex = inserted->Org;
    FUndo.From = inserted;
    // The site nearest to the new one is always among its neighbours: one
    // within Tolerance outside the located triangle is the site as well.
    TEdge* nearest = nullptr;
    double nearestDistance = 0;
    TEdge* f = inserted;
    do {
        const TQEPoint* w = f->Dest();
        if (!w->IsCorner && WithinTolerance(p, *w, tolerance)) {
            const double d = Distance(p, *w);
            if (!nearest || d < nearestDistance) {
                nearest = f;
                nearestDistance = d;
            }
        }
        f = f->Onext();
    } while (f != inserted);
    if (nearest) {
        TEdge* kept = nearest->Sym()->Onext();  // from that site, not to the new one
        RemoveSite(inserted);
        found = true;
        return Finish(kept);
    }
    return inserted;
}

TEdge* TMesh::InsertOnEdge(TEdge* e, const TPoint2D& p) {
    if (HasLeftFace(e) && HasRightFace(e)) {
        TEdge* a = e->Oprev();
        TEdge* b = e->Dnext();
        TEdge* c = e->Lnext();
        TEdge* d = e->Lprev();
        SplitEdge(e, p);
        Connect(e, e->Lprev());
        Connect(e->Oprev(), e->Sym());
        Legalize(a);
        Legalize(b);
        Legalize(c);
        Legalize(d);
    } else {
        if (!HasLeftFace(e)) e = e->Sym();
        TEdge* c = e->Lnext();
        TEdge* d = e->Lprev();
        SplitEdge(e, p);
        Connect(e, e->Lprev());
        Legalize(c);
        Legalize(d);
    }
    return Finish(e->Sym());
}

TEdge* TMesh::InsertInFace(TEdge* e, const TPoint2D& p) {
    TQEPoint* v = NewVertex(false, p.SiteIndex, p.X, p.Y);
    TEdge* base = MakeEdge(e->Org, v);
    Splice(base, e);
    FStartingEdge = base->Sym();
    do {
        base = Connect(e, base->Sym());
        e = base->Oprev();
    } while (e->Dprev() != FStartingEdge);
    // The edges of the filled face are the suspects; each swap brings two more.
    while (true) {
        TEdge* t = e->Oprev();
        if (RightOf(*t->Dest(), e) && InCircle(*e->Org, *t->Dest(), *e->Dest(), *v)) {
            Swap(e);
            e = e->Oprev();
        } else if (e->Lprev() == FStartingEdge) {
            break;
        } else {
            e = e->Onext()->Lprev();
        }
    }
    return FStartingEdge;
}

void TMesh::RemoveSite(TEdge* e0) {
    if (!e0 || !e0->Org || e0->Org->IsCorner) throw EMesh("TMesh.RemoveSite: Not a site");
    TEdge* e = e0;
    if (FUndo.Vertex && FUndo.Vertex == e0->Org) {
        // Each swap of the insertion turned an edge of the rim into one from
        // the site; swapped again, newest first, each is back in its place.
        // The site is left with the three edges that joined it to the
        // triangle it was put in, or the four of the edge it was put on,
        // whose first ear from the edge the insertion returned is the
        // triangle beside that edge.
        FUndo.Vertex = nullptr;
        for (auto s = FUndo.Swaps.rbegin(); s != FUndo.Swaps.rend(); ++s) Swap(*s);
        FUndo.Swaps.clear();
        e = FUndo.From;
    }
    // Ears of the hole are cut off one by one: an ear (three neighbours in a
    // row turning left) is Delaunay when no other neighbour lies inside its
    // circle, and one always is. The site itself takes no part in the test,
    // so a site on the line of two neighbours (a lattice) does not stall.
    int32_t withoutEar = 0;
    while (true) {
        TEdge* p = e->Onext();
        TEdge* q = p->Onext();
        if (q->Onext() == e) {
            DeleteEdge(e);
            DeleteEdge(p);
            DeleteEdge(q);
            return;
        }
        const TQEPoint& a = *e->Dest();
        const TQEPoint& b = *p->Dest();
        const TQEPoint& c = *q->Dest();
        bool ear = Orient(a, b, c) > 0;
        int32_t degree = 3;
        for (TEdge* w = q->Onext(); w != e; w = w->Onext(), ++degree) {
            if (ear && InCircle(a, b, c, *w->Dest())) ear = false;
        }
        if (ear) {
            Swap(p);
            withoutEar = 0;
        } else if (++withoutEar > degree) {
            throw EMesh("TMesh.RemoveSite: No ear around the site");
        }
        e = e->Onext();
    }
}

std::vector<TMesh::TPlacement> TMesh::InsertSites(std::span<const TPoint2D> sites, double tolerance) {
    std::vector<TPlacement> placements(sites.size());
    // Reordered only into the box alone (four sides and a diagonal).
    FBatchReordered = FStartingEdge && FEdges.Count() == 5;
    if (FBatchReordered) {
        if (InsertSitesReordered(sites, tolerance, placements)) return placements;
        FBatchReordered = false;
        Init(FXMin, FYMin, FXMax, FYMax);
    }
    for (size_t i = 0; i < sites.size(); ++i) {
        bool found = false;
        if (TEdge* e = InsertSite(found, sites[i].SiteIndex, sites[i].X, sites[i].Y, tolerance))
            placements[i] = TPlacement{e->Org, found};
    }
    return placements;
}

bool TMesh::InsertSitesReordered(std::span<const TPoint2D> sites, double tolerance,
                                 std::vector<TPlacement>& placements) {
    // What each site becomes one by one, found from the sites kept before it:
    // none within Band (a new site); one within half the tolerance alone (that
    // one, which every test of the insertion finds); anything else is left
    // to the insertions themselves.
    constexpr int32_t outside = -1, kept = -2;
    const double band = 2 * std::max(tolerance, Epsilon);
    const double near = tolerance / 2;
    const TPoint2D corners[4] = {{FXMin, FYMin, 0}, {FXMax, FYMin, 0}, {FXMax, FYMax, 0}, {FXMin, FYMax, 0}};
    std::vector<int32_t> fate(sites.size(), outside);
    // Kept sites (and the corners, as -1 - their number) by cell of side Band.
    std::unordered_map<uint64_t, std::vector<int32_t>> cells;
    const auto cellKey = [](int64_t cx, int64_t cy) {
        return static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(cy);
    };
    const auto cellOf = [&](const TPoint2D& p, int64_t& cx, int64_t& cy) {
        const double x = std::floor(p.X / band), y = std::floor(p.Y / band);
        if (!(std::abs(x) < 1e15 && std::abs(y) < 1e15)) return false;
        cx = static_cast<int64_t>(x);
        cy = static_cast<int64_t>(y);
        return true;
    };
    int64_t cx = 0, cy = 0;
    for (int32_t c = 0; c < 4; ++c) {
        if (!cellOf(corners[c], cx, cy)) return false;
        cells[cellKey(cx, cy)].push_back(-1 - c);
    }
    std::vector<int32_t> within;
    for (size_t i = 0; i < sites.size(); ++i) {
        const TPoint2D& p = sites[i];
        if (!(p.X > FXMin && p.X < FXMax && p.Y > FYMin && p.Y < FYMax)) continue;
        if (!cellOf(p, cx, cy)) return false;
        within.clear();
        double nearest = 0;
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const auto cell = cells.find(cellKey(cx + dx, cy + dy));
                if (cell == cells.end()) continue;
                for (int32_t j : cell->second) {
                    const TPoint2D& q = j >= 0 ? sites[static_cast<size_t>(j)] : corners[-1 - j];
                    const double d = std::hypot(p.X - q.X, p.Y - q.Y);
                    if (d > band || std::count(within.begin(), within.end(), j)) continue;
                    within.push_back(j);
                    nearest = d;
                }
            }
        }
        if (within.empty()) {
            fate[i] = kept;
            cells[cellKey(cx, cy)].push_back(static_cast<int32_t>(i));
        } else if (within.size() == 1 && within[0] >= 0 && nearest <= near) {
            fate[i] = within[0];
        } else {
            return false;
        }
    }
    const auto last = std::find(fate.rbegin(), fate.rend(), kept);
    if (last == fate.rend()) return true;  // nothing inside the box
    const size_t tail = static_cast<size_t>(fate.rend() - last) - 1;

    // The kept sites before the last: shuffled, then in rounds of doubling
    // size, each along the Hilbert curve over their extent.
    std::vector<size_t> order;
    double xMin = 9e99, yMin = 9e99, xMax = -9e99, yMax = -9e99;
    for (size_t i = 0; i < tail; ++i) {
        if (fate[i] != kept) continue;
        order.push_back(i);
        xMin = std::min(xMin, sites[i].X);
        yMin = std::min(yMin, sites[i].Y);
        xMax = std::max(xMax, sites[i].X);
        yMax = std::max(yMax, sites[i].Y);
    }
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[NextOrderNumber(state) % k]);
    const double extent = std::max(xMax - xMin, yMax - yMin);
    const double scale = extent > 0 ? 65535 / extent : 0;
    std::vector<uint64_t> position(tail);
    for (size_t i : order)
        position[i] = HilbertPosition(static_cast<uint32_t>((sites[i].X - xMin) * scale),
                                      static_cast<uint32_t>((sites[i].Y - yMin) * scale));
    for (size_t end = order.size(); end > 0;) {
        const size_t begin = end > 64 ? end / 2 : 0;
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end),
                  [&](size_t a, size_t b) { return position[a] != position[b] ? position[a] < position[b] : a < b; });
        end = begin;
    }

    std::vector<const TQEPoint*> vertex(sites.size(), nullptr);
    try {
        for (size_t i : order) {
            bool found = false;
            TEdge* e = InsertSite(found, sites[i].SiteIndex, sites[i].X, sites[i].Y, tolerance);
            if (!e || found) return false;
            vertex[i] = e->Org;
        }
        // The triangles one by one would have had before the last kept site,
        // unless some are cocircular. That site goes where it would have gone
        // unless its location was tied to the way the walk came, and from
        // there on the mesh is the one of one by one: those after it go as
        // they would have gone.
        if (!StrictlyDelaunay()) return false;
        for (size_t i = tail; i < sites.size(); ++i) {
            bool found = false;
            FTied = false;
            TEdge* e = InsertSite(found, sites[i].SiteIndex, sites[i].X, sites[i].Y, tolerance);
            if (i == tail && FTied) return false;
            if (fate[i] == outside) {
                if (e) return false;
            } else if (fate[i] == kept) {
                if (!e || found) return false;
                vertex[i] = e->Org;
            } else if (!e || !found || e->Org != vertex[static_cast<size_t>(fate[i])]) {
                return false;
            }
        }
    } catch (const EMesh&) {
        return false;
    }
    for (size_t i = 0; i < sites.size(); ++i) {
        if (fate[i] == kept)
            placements[i] = TPlacement{vertex[i], false};
        else if (fate[i] != outside)
            placements[i] = TPlacement{vertex[static_cast<size_t>(fate[i])], true};
    }
    return true;
}

bool TMesh::StrictlyDelaunay() const {
    for (const TListItem<TQuadEdge>* item = FEdges.First()->Next; item != FEdges.First(); item = item->Next) {
        const TEdge* e = &item->Data->Edges[0];
        if (!IsTriangleOnLeft(e) || !IsTriangleOnLeft(e->Sym())) continue;
        if (InCircleSign(e->Dest()->X, e->Dest()->Y, e->Onext()->Dest()->X, e->Onext()->Dest()->Y, e->Org->X, e->Org->Y,
                         e->Oprev()->Dest()->X, e->Oprev()->Dest()->Y) >= 0)
            return false;
    }
    return true;
}

std::vector<const TQEPoint*> TMesh::Sites() const {
    std::unordered_set<const TQEPoint*> seen;
    std::vector<const TQEPoint*> sites;
    for (const TListItem<TQuadEdge>* item = FEdges.First()->Next; item != FEdges.First(); item = item->Next) {
        for (int32_t i : {0, 2}) {
            const TQEPoint* v = item->Data->Edges[i].Org;
            if (v && !v->IsCorner && seen.insert(v).second) sites.push_back(v);
        }
    }
    std::sort(sites.begin(), sites.end(),
              [](const TQEPoint* a, const TQEPoint* b) { return a->SiteIndex < b->SiteIndex; });
    return sites;
}

}  // namespace kestro
