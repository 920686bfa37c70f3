#include "platform/LayerOverlay.h"
#include "platform/Interrupt.h"
#include "platform/Parallel.h"
#include "platform/ProgressLine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <span>

#include "platform/GeosShapes.h"

namespace kestro {

namespace {

enum class TShapeKind : uint8_t { Other, Polygon, Point };

struct TBox {
    double MinX = std::numeric_limits<double>::infinity(), MinY = MinX;
    double MaxX = -std::numeric_limits<double>::infinity(), MaxY = MaxX;
    bool HasArea() const { return MaxX > MinX && MaxY > MinY; }
    double Area() const { return (MaxX - MinX) * (MaxY - MinY); }
};

// The boxes share an area (not only an edge or a corner).
bool OverlapInArea(const TBox& a, const TBox& b) {
    return std::min(a.MaxX, b.MaxX) > std::max(a.MinX, b.MinX) && std::min(a.MaxY, b.MaxY) > std::max(a.MinY, b.MinY);
}

bool Within(const TBox& inner, const TBox& outer) {
    return inner.MinX >= outer.MinX && inner.MaxX <= outer.MaxX && inner.MinY >= outer.MinY && inner.MaxY <= outer.MaxY;
}

double OverlapArea(const TBox& a, const TBox& b) {
    return (std::min(a.MaxX, b.MaxX) - std::max(a.MinX, b.MinX)) *
           (std::min(a.MaxY, b.MaxY) - std::max(a.MinY, b.MinY));
}

struct TShapeInfo {
    TShapeKind Kind = TShapeKind::Other;
    TBox Box;
    bool Rectangle = false;  // a polygon that is exactly its box (the cells of a regular grid)
};

TShapeInfo Describe(const TGISShape& shape) {
    TShapeInfo info;
    const int32_t type = shape.ShapeType() % 10;
    const auto& pts = shape.Points();
    if (pts.empty()) return info;
    if (type == GISShapePolygon)
        info.Kind = TShapeKind::Polygon;
    else if (type == GISShapePoint || type == 8)  // point, multipoint
        info.Kind = TShapeKind::Point;
    for (const TGISPoint& p : pts) {
        info.Box.MinX = std::min(info.Box.MinX, p[0]);
        info.Box.MaxX = std::max(info.Box.MaxX, p[0]);
        info.Box.MinY = std::min(info.Box.MinY, p[1]);
        info.Box.MaxY = std::max(info.Box.MaxY, p[1]);
    }
    if (info.Kind != TShapeKind::Polygon || shape.PartCount() != 1 || !info.Box.HasArea()) return info;
    // Four corners of the box, each edge along an axis (closed or not).
    size_t n = pts.size();
    if (n == 5 && pts[0] == pts[4]) n = 4;
    if (n != 4) return info;
    for (size_t i = 0; i < 4; ++i) {
        const TGISPoint& a = pts[i];
        const TGISPoint& b = pts[(i + 1) % 4];
        const bool corner =
            (a[0] == info.Box.MinX || a[0] == info.Box.MaxX) && (a[1] == info.Box.MinY || a[1] == info.Box.MaxY);
        if (!corner || ((a[0] == b[0]) == (a[1] == b[1]))) return info;
    }
    info.Rectangle = true;
    return info;
}

GEOSGeometry* BoxGeometry(GEOSContextHandle_t context, const TBox& box) {
    return GEOSGeom_createRectangle_r(context, box.MinX, box.MinY, box.MaxX, box.MaxY);
}

[[noreturn]] void GeosFailed(const TGeosContext& context, const std::string& what) {
    throw EGISError("GEOS cannot " + what + ": " + context.LastError());
}

// The polygonal part of a geometry, mended when its rings are not valid.
TGeosGeometry ValidPolygon(const TGeosContext& context, GEOSGeometry* geometry) {
    GEOSContextHandle_t h = context.Handle();
    TGeosGeometry g(h, geometry);
    if (!geometry || GEOSisValid_r(h, geometry) == 1) return g;
    TGeosGeometry made(h, GEOSMakeValid_r(h, geometry));
    if (!made) GeosFailed(context, "mend a polygon");
    const int type = GEOSGeomTypeId_r(h, made.Get());
    if (type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON) return made;
    // A collection: keep its polygons.
    std::vector<GEOSGeometry*> polygons;
    const int parts = GEOSGetNumGeometries_r(h, made.Get());
    for (int i = 0; i < parts; ++i) {
        const GEOSGeometry* part = GEOSGetGeometryN_r(h, made.Get(), i);
        const int partType = GEOSGeomTypeId_r(h, part);
        if (partType == GEOS_POLYGON) polygons.push_back(GEOSGeom_clone_r(h, part));
        if (partType == GEOS_MULTIPOLYGON)
            for (int k = 0; k < GEOSGetNumGeometries_r(h, part); ++k)
                polygons.push_back(GEOSGeom_clone_r(h, GEOSGetGeometryN_r(h, part, k)));
    }
    return TGeosGeometry(
        h, GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polygons.data(), static_cast<unsigned>(polygons.size())));
}

double Area(const TGeosContext& context, const GEOSGeometry* g) {
    double area = 0;
    if (g && GEOSArea_r(context.Handle(), g, &area) != 1) GeosFailed(context, "measure an area");
    return area;
}

// The overlay of one thread: the target geometries it needs, made by itself
// on first use and kept for the next sources.
class TWorker {
public:
    TWorker(const TGISLayer& target, const std::vector<TShapeInfo>& info)
        : FTarget(target),
          FInfo(info),
          FGeometry(info.size()),
          FPrepared(info.size(), nullptr),
          FArea(info.size(), std::numeric_limits<double>::quiet_NaN()) {}
    ~TWorker() {
        for (const GEOSPreparedGeometry* p : FPrepared)
            if (p) GEOSPreparedGeom_destroy_r(FContext.Handle(), p);
    }
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // The overlaps of one source shape with its candidates, each candidate counted
    // in Pairs as it is looked at (or passed over).
    TSourceOverlaps Overlay(const TGISShape& shape, const TShapeInfo& info, std::span<const int32_t> candidates,
                            TProgressCounter& pairs) {
        TSourceOverlaps result;
        if (info.Kind == TShapeKind::Point) {
            result.IsPoint = true;
            TGeosGeometry points(FContext.Handle(), ShapeGeometry(FContext.Handle(), shape));
            for (int32_t t : candidates) {
                pairs.Step();
                if (const GEOSGeometry* target = Target(t);
                    target && RelatePattern(FContext, target, points.Get(), "T"))
                    result.Targets.push_back({t, 0.0});
            }
            return result;
        }
        TGeosGeometry source;
        const GEOSPreparedGeometry* prepared = nullptr;
        auto sourceGeometry = [&]() -> const GEOSGeometry* {
            if (!source)
                source = info.Rectangle ? TGeosGeometry(FContext.Handle(), BoxGeometry(FContext.Handle(), info.Box))
                                        : ValidPolygon(FContext, ShapeGeometry(FContext.Handle(), shape));
            return source.Get();
        };
        const double area = info.Rectangle ? info.Box.Area() : Area(FContext, sourceGeometry());
        if (!(area > 0)) {
            for (size_t k = 0; k < candidates.size(); ++k) pairs.Step();
            return result;
        }
        result.SourceArea = area;
        for (int32_t t : candidates) {
            pairs.Step();
            const TShapeInfo& other = FInfo[static_cast<size_t>(t)];
            double overlap = 0;
            if (info.Rectangle && other.Rectangle) {
                overlap = OverlapArea(info.Box, other.Box);
            } else if (info.Rectangle && Within(other.Box, info.Box)) {
                overlap = TargetArea(t);
            } else if (other.Rectangle && Within(info.Box, other.Box)) {
                overlap = area;
            } else {
                const GEOSGeometry* target = Target(t);
                if (!target) continue;
                const double targetArea = TargetArea(t);
                // Only the smaller of two polygons can lie within the other.
                if (targetArea <= area) {
                    if (!prepared) {
                        prepared = GEOSPrepare_r(FContext.Handle(), sourceGeometry());
                        if (!prepared) GeosFailed(FContext, "prepare a polygon");
                    }
                    overlap = Contains(prepared, target) ? targetArea : -1;
                } else {
                    overlap = Contains(PreparedTarget(t), sourceGeometry()) ? area : -1;
                }
                if (overlap < 0) {
                    TGeosGeometry common(FContext.Handle(),
                                         GEOSIntersection_r(FContext.Handle(), sourceGeometry(), target));
                    if (!common) GeosFailed(FContext, "intersect two polygons");
                    overlap = Area(FContext, common.Get());
                }
            }
            if (overlap > 0) result.Targets.push_back({t, overlap});
        }
        if (prepared) GEOSPreparedGeom_destroy_r(FContext.Handle(), prepared);
        return result;
    }

private:
    const GEOSGeometry* Target(int32_t t) {
        TGeosGeometry& g = FGeometry[static_cast<size_t>(t)];
        if (!g) {
            const TShapeInfo& info = FInfo[static_cast<size_t>(t)];
            g = info.Rectangle ? TGeosGeometry(FContext.Handle(), BoxGeometry(FContext.Handle(), info.Box))
                               : ValidPolygon(FContext, ShapeGeometry(FContext.Handle(), FTarget.Shape(t)));
        }
        return g.Get();
    }

    double TargetArea(int32_t t) {
        double& area = FArea[static_cast<size_t>(t)];
        if (std::isnan(area)) {
            const TShapeInfo& info = FInfo[static_cast<size_t>(t)];
            area = info.Rectangle ? info.Box.Area() : Area(FContext, Target(t));
        }
        return area;
    }

    const GEOSPreparedGeometry* PreparedTarget(int32_t t) {
        const GEOSPreparedGeometry*& p = FPrepared[static_cast<size_t>(t)];
        if (!p) {
            p = GEOSPrepare_r(FContext.Handle(), Target(t));
            if (!p) GeosFailed(FContext, "prepare a polygon");
        }
        return p;
    }

    // "T*****FF*": the interiors meet and nothing of b lies outside a.
    bool Contains(const GEOSPreparedGeometry* a, const GEOSGeometry* b) {
        char result = GEOSPreparedContains_r(FContext.Handle(), a, b);
        if (result == 2) GeosFailed(FContext, "relate two polygons");
        return result == 1;
    }

    TGeosContext FContext;
    const TGISLayer& FTarget;
    const std::vector<TShapeInfo>& FInfo;
    std::vector<TGeosGeometry> FGeometry;
    std::vector<const GEOSPreparedGeometry*> FPrepared;
    std::vector<double> FArea;
};

// For each source shape, the target polygons whose extents can touch it, in
// target order: offsets into one list of indexes.
struct TCandidates {
    std::vector<size_t> Offsets;
    std::vector<int32_t> Targets;
    std::span<const int32_t> Of(size_t source) const {
        return {Targets.data() + Offsets[source], Offsets[source + 1] - Offsets[source]};
    }
};

TCandidates FindCandidates(const std::vector<TShapeInfo>& sources, const std::vector<TShapeInfo>& targets) {
    TGeosContext context;
    GEOSContextHandle_t h = context.Handle();
    GEOSSTRtree* tree = GEOSSTRtree_create_r(h, 10);
    std::vector<TGeosGeometry> boxes;
    boxes.reserve(targets.size());
    for (size_t t = 0; t < targets.size(); ++t) {
        // A polygon without an area can hold nothing in its interior.
        if (targets[t].Kind != TShapeKind::Polygon || !targets[t].Box.HasArea()) continue;
        boxes.emplace_back(h, BoxGeometry(h, targets[t].Box));
        // The tree hands back the index + 1, kept in the pointer's place (never
        // dereferenced, so the cast hides nothing from the optimiser).
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        GEOSSTRtree_insert_r(h, tree, boxes.back().Get(), reinterpret_cast<void*>(t + 1));
    }
    TCandidates result;
    result.Offsets.reserve(sources.size() + 1);
    result.Offsets.push_back(0);
    struct TQuery {
        const TShapeInfo* Source;
        const std::vector<TShapeInfo>* Targets;
        std::vector<int32_t>* Found;
    };
    for (const TShapeInfo& source : sources) {
        const size_t first = result.Targets.size();
        if (source.Kind != TShapeKind::Other && !boxes.empty()) {
            TGeosGeometry window(h, BoxGeometry(h, source.Box));
            TQuery query{&source, &targets, &result.Targets};
            GEOSSTRtree_query_r(
                h, tree, window.Get(),
                [](void* item, void* data) {
                    auto* q = static_cast<TQuery*>(data);
                    const size_t t = reinterpret_cast<size_t>(item) - 1;
                    // Polygons that only share an edge or a corner of their extents cannot overlap in an area.
                    if (q->Source->Kind == TShapeKind::Polygon && !OverlapInArea(q->Source->Box, (*q->Targets)[t].Box))
                        return;
                    q->Found->push_back(static_cast<int32_t>(t));
                },
                &query);
            std::sort(result.Targets.begin() + static_cast<std::ptrdiff_t>(first), result.Targets.end());
        }
        result.Offsets.push_back(result.Targets.size());
    }
    GEOSSTRtree_destroy_r(h, tree);
    return result;
}

}  // namespace

std::vector<TSourceOverlaps> OverlayLayers(const TGISLayer& source, const TGISLayer& target, unsigned threads,
                                           const TOverlayProgress& progress) {
    std::vector<TShapeInfo> sourceInfo, targetInfo;
    sourceInfo.reserve(static_cast<size_t>(source.ShapeCount()));
    targetInfo.reserve(static_cast<size_t>(target.ShapeCount()));
    for (int32_t i = 0; i < source.ShapeCount(); ++i) sourceInfo.push_back(Describe(source.Shape(i)));
    for (int32_t i = 0; i < target.ShapeCount(); ++i) targetInfo.push_back(Describe(target.Shape(i)));
    const TCandidates candidates = FindCandidates(sourceInfo, targetInfo);

    const std::unique_ptr<TProgressLine> line = progress ? progress(candidates.Targets.size()) : nullptr;

    // Sources are taken in chunks of neighbours, which mostly share their
    // targets, so a thread's target geometries serve many sources; a few
    // sources (each over many targets) go one by one, so that every thread
    // takes some.
    std::vector<TSourceOverlaps> result(sourceInfo.size());
    const size_t chunkSize =
        std::clamp<size_t>(sourceInfo.size() / (size_t{8} * WorkerCount(threads, sourceInfo.size())), 1, 64);
    const size_t chunks = (sourceInfo.size() + chunkSize - 1) / chunkSize;
    const unsigned count = WorkerCount(threads, chunks);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto work = [&] {
        try {
            TWorker worker(target, targetInfo);
            TProgressCounter pairs(line.get());
            for (size_t chunk = next++; chunk < chunks && !stop; chunk = next++) {
                CheckInterrupt();
                for (size_t s = chunk * chunkSize; s < std::min(sourceInfo.size(), (chunk + 1) * chunkSize); ++s)
                    result[s] =
                        worker.Overlay(source.Shape(static_cast<int32_t>(s)), sourceInfo[s], candidates.Of(s), pairs);
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(errorLock);
            if (!error) error = std::current_exception();
            stop = true;
        }
    };
    // The workers take the chunks until none is left (a worker whose turn comes after the
    // last was taken finds none); a thread that cannot be started ends the overlay with its
    // error, the threads started joined.
    ParallelFor(count, count, [&](size_t, unsigned) { work(); });
    if (error) std::rethrow_exception(error);
    return result;
}

}  // namespace kestro
