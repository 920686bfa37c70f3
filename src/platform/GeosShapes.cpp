/*
 * Turns layer shapes into GEOS geometries and answers questions about them through a per-object
 * GEOS context. ShapeGeometry picks the form by shape type: polygon parts become rings grouped by
 * orientation, an arc becomes a line string, and anything else becomes a multipoint. TShapeLocator
 * builds one geometry per shape, indexes them in an STR tree by shape index plus one, and keeps
 * the nearest candidate in the tree's answer to a square window around the point. GEOS error text
 * reaches TGeosContext::LastError, which RelatePattern puts into its EGISError.
 */
#include "platform/GeosShapes.h"

#include <limits>
#include <vector>

namespace kestro {

namespace {

// Twice the signed area of the ring (positive when counter-clockwise).
double TwiceSignedArea(const TGISPoint* p, size_t n) {
    // Shoelace sum. For (0,0),(1,0),(1,1),(0,1) the terms are 0, 1, 1, 0, giving 2. The modulo
    // pairs the last point with the first, so a ring given closed adds a zero term and gives the
    // same sum as the open one.
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const TGISPoint& a = p[i];
        const TGISPoint& b = p[(i + 1) % n];
        sum += a[0] * b[1] - b[0] * a[1];
    }
    return sum;
}

// A closed ring of the points (closed here when the shape leaves it open).
GEOSGeometry* Ring(GEOSContextHandle_t context, const TGISPoint* p, size_t n) {
    bool closed = n > 1 && p[0] == p[n - 1];
    size_t count = closed ? n : n + 1;
    // A linear ring needs four coordinates, the three corners plus the repeated first one. An open
    // triangle (3 → 4) passes; two points (3) or none (1) give nullptr.
    if (count < 4) return nullptr;
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(context, static_cast<unsigned>(count), 2);
    for (size_t i = 0; i < count; ++i) {
        // Past the shape's own points, the first point is written again to close the ring.
        const TGISPoint& q = p[i < n ? i : 0];
        GEOSCoordSeq_setXY_r(context, seq, static_cast<unsigned>(i), q[0], q[1]);
    }
    return GEOSGeom_createLinearRing_r(context, seq);
}

// An arc of a single point falls through to the multipoint.
GEOSGeometry* Points(GEOSContextHandle_t context, const TGISPoint* p, size_t n, bool line) {
    if (line && n >= 2) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(context, static_cast<unsigned>(n), 2);
        for (size_t i = 0; i < n; ++i) GEOSCoordSeq_setXY_r(context, seq, static_cast<unsigned>(i), p[i][0], p[i][1]);
        return GEOSGeom_createLineString_r(context, seq);
    }
    std::vector<GEOSGeometry*> points;
    for (size_t i = 0; i < n; ++i) points.push_back(GEOSGeom_createPointFromXY_r(context, p[i][0], p[i][1]));
    return GEOSGeom_createCollection_r(context, GEOS_MULTIPOINT, points.data(), static_cast<unsigned>(n));
}

// Shells run clockwise in shapefiles and holes counter-clockwise; the first
// ring is always a shell.
GEOSGeometry* Polygon(GEOSContextHandle_t context, const TGISShape& shape) {
    const auto& pts = shape.Points();
    const auto& starts = shape.PartStarts();
    std::vector<GEOSGeometry*> polygons;
    GEOSGeometry* shell = nullptr;
    std::vector<GEOSGeometry*> holes;
    auto flush = [&] {
        if (shell)
            polygons.push_back(
                GEOSGeom_createPolygon_r(context, shell, holes.data(), static_cast<unsigned>(holes.size())));
        shell = nullptr;
        holes.clear();
    };
    for (size_t part = 0; part < starts.size(); ++part) {
        size_t first = static_cast<size_t>(starts[part]);
        size_t last = part + 1 < starts.size() ? static_cast<size_t>(starts[part + 1]) : pts.size();
        GEOSGeometry* ring = Ring(context, pts.data() + first, last - first);
        // Parts too short for a ring are skipped and neither start nor join a polygon.
        if (!ring) continue;
        bool clockwise = TwiceSignedArea(pts.data() + first, last - first) < 0;
        // Parts clockwise A, counter-clockwise B, clockwise C give A with hole B, then C. A
        // counter-clockwise first part is still taken as a shell.
        if (!shell || clockwise) {
            flush();
            shell = ring;
        } else {
            holes.push_back(ring);
        }
    }
    // The last shell and its holes are still pending after the loop.
    flush();
    if (polygons.empty()) return nullptr;
    return GEOSGeom_createCollection_r(context, GEOS_MULTIPOLYGON, polygons.data(),
                                       static_cast<unsigned>(polygons.size()));
}

void IgnoreNotice(const char*, void*) {}

}  // namespace

TGeosContext::TGeosContext() : FHandle(GEOS_init_r()) {
    GEOSContext_setNoticeMessageHandler_r(FHandle, IgnoreNotice, nullptr);
    // The handler gets this object as its data, so each context keeps its own last error.
    GEOSContext_setErrorMessageHandler_r(FHandle, KeepError, this);
}

TGeosContext::~TGeosContext() { GEOS_finish_r(FHandle); }

void TGeosContext::KeepError(const char* message, void* context) {
    // A null message is kept as empty text.
    static_cast<TGeosContext*>(context)->FLastError = message ? message : "";
}

TGeosGeometry& TGeosGeometry::operator=(TGeosGeometry&& other) noexcept {
    if (this != &other) {
        // The geometry held now is destroyed before the other's is taken over. The other is
        // emptied so that its destructor leaves the taken geometry alone.
        Reset();
        FContext = other.FContext;
        FGeometry = other.FGeometry;
        other.FGeometry = nullptr;
    }
    return *this;
}

void TGeosGeometry::Reset() {
    if (FGeometry) GEOSGeom_destroy_r(FContext, FGeometry);
    FGeometry = nullptr;
}

GEOSGeometry* ShapeGeometry(GEOSContextHandle_t context, const TGISShape& shape) {
    const auto& pts = shape.Points();
    if (pts.empty()) return nullptr;
    // Shapefile Z and M types (11–15, 21–25) share the last digit of their plain type.
    const int32_t type = shape.ShapeType() % 10;
    if (type == GISShapePolygon) return Polygon(context, shape);
    return Points(context, pts.data(), pts.size(), type == GISShapeArc);
}

bool RelatePattern(const TGeosContext& context, const GEOSGeometry* a, const GEOSGeometry* b, std::string pattern) {
    // "T" becomes "T********". A longer pattern is passed on as it is.
    if (pattern.size() < 9) pattern.resize(9, '*');
    char result = GEOSRelatePattern_r(context.Handle(), a, b, pattern.c_str());
    // GEOS answers 2 when it fails, 1 for a match and 0 otherwise.
    if (result == 2) throw EGISError("The relation of two shapes cannot be computed: " + context.LastError());
    return result == 1;
}

// ---------------------------------------------------------------------------
// Point location

TShapeLocator::TShapeLocator(const TGISLayer& layer) : FLayer(layer) {
    // With no shapes no tree is made, and Locate then finds nothing.
    if (layer.ShapeCount() == 0) return;
    GEOSContextHandle_t context = FContext.Handle();
    FTree = GEOSSTRtree_create_r(context, 10);
    FGeometries.resize(static_cast<size_t>(layer.ShapeCount()));
    for (size_t i = 0; i < FGeometries.size(); ++i) {
        GEOSGeometry* g = ShapeGeometry(context, layer.Shape(static_cast<int32_t>(i)));
        // A shape without a geometry still takes its slot, so slot i stays shape i.
        FGeometries[i] = TGeosGeometry(context, g);
        // The tree hands back the shape's index, kept in the pointer's place (never
        // dereferenced, so the cast hides nothing from the optimiser).
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        if (g) GEOSSTRtree_insert_r(context, FTree, g, reinterpret_cast<void*>(i + 1));
    }
}

TShapeLocator::~TShapeLocator() {
    if (FTree) GEOSSTRtree_destroy_r(FContext.Handle(), FTree);
}

const TGISShape* TShapeLocator::Locate(double x, double y, double tolerance) const {
    if (!FTree) return nullptr;
    GEOSContextHandle_t context = FContext.Handle();
    struct TSearch {
        const TShapeLocator* Locator;
        GEOSGeometry* Point;
        size_t Best = 0;  // shape index + 1; 0 for none
        double BestDistance = std::numeric_limits<double>::infinity();
    } search{this, GEOSGeom_createPointFromXY_r(context, x, y)};
    // A zero or negative tolerance still queries a tiny window. A negative one then fails the
    // check below for any distance.
    GEOSGeometry* window = GEOSBuffer_r(context, search.Point, tolerance > 0 ? tolerance : 1e-12, 1);
    GEOSGeometry* envelope = GEOSEnvelope_r(context, window);
    GEOSSTRtree_query_r(
        context, FTree, envelope,
        [](void* item, void* data) {
            auto* s = static_cast<TSearch*>(data);
            size_t id = reinterpret_cast<size_t>(item);
            double d = 0;
            if (GEOSDistance_r(s->Locator->FContext.Handle(), s->Locator->FGeometries[id - 1].Get(), s->Point, &d) != 1)
                return;
            // The tree hands back candidates in its own order. The tie rule keeps the lowest
            // index: a point inside shapes 3 and 7 gives shape 3.
            if (d < s->BestDistance || (d == s->BestDistance && id < s->Best)) {
                s->BestDistance = d;
                s->Best = id;
            }
        },
        &search);
    GEOSGeom_destroy_r(context, envelope);
    GEOSGeom_destroy_r(context, window);
    // The point is destroyed only after the query, because the callback measures against it.
    GEOSGeom_destroy_r(context, search.Point);
    if (search.Best == 0 || search.BestDistance > tolerance) return nullptr;
    return &FLayer.Shape(static_cast<int32_t>(search.Best - 1));
}

}  // namespace kestro
