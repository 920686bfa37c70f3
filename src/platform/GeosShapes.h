#pragma once
// GEOS geometries of layer shapes, for the point location of a layer and the
// overlay of two layers. GEOS is used through its reentrant functions: each
// thread works with a context of its own and with geometries it made itself.
//
// Coordinates: X is the longitude and Y the latitude.
#include <geos_c.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/GISLayer.h"

namespace kestro {

// The GEOS context of one thread. GEOS reports failures through it: the
// last error text is kept for the message of the exception that follows.
class TGeosContext {
public:
    TGeosContext();
    ~TGeosContext();
    TGeosContext(const TGeosContext&) = delete;
    TGeosContext& operator=(const TGeosContext&) = delete;

    GEOSContextHandle_t Handle() const { return FHandle; }
    const std::string& LastError() const { return FLastError; }

private:
    static void KeepError(const char* message, void* context);
    GEOSContextHandle_t FHandle;
    std::string FLastError;
};

// Owns a geometry of a context.
class TGeosGeometry {
public:
    TGeosGeometry() = default;
    TGeosGeometry(GEOSContextHandle_t context, GEOSGeometry* geometry) : FContext(context), FGeometry(geometry) {}
    ~TGeosGeometry() { Reset(); }
    TGeosGeometry(TGeosGeometry&& other) noexcept { *this = std::move(other); }
    TGeosGeometry& operator=(TGeosGeometry&& other) noexcept;
    TGeosGeometry(const TGeosGeometry&) = delete;
    TGeosGeometry& operator=(const TGeosGeometry&) = delete;

    GEOSGeometry* Get() const { return FGeometry; }
    explicit operator bool() const { return FGeometry != nullptr; }
    void Reset();

private:
    GEOSContextHandle_t FContext = nullptr;
    GEOSGeometry* FGeometry = nullptr;
};

// The shape as a geometry: a multipolygon for a polygon shape (the first ring
// and every clockwise ring begin a polygon, the counter-clockwise rings after
// one are its holes), a line for an arc, a multipoint for the points of any
// other shape; nullptr for a shape without points or without a ring of three
// corners.
GEOSGeometry* ShapeGeometry(GEOSContextHandle_t context, const TGISShape& shape);

// Point location in a layer: one GEOS geometry per shape in an STR tree,
// made with the locator. The layer must outlive the locator and keep its
// shapes and their points while it is used.
class TShapeLocator {
public:
    explicit TShapeLocator(const TGISLayer& layer);
    ~TShapeLocator();
    TShapeLocator(const TShapeLocator&) = delete;
    TShapeLocator& operator=(const TShapeLocator&) = delete;

    // The shape nearest to the point within Tolerance (a shape that contains
    // it is at distance 0; the first one wins a tie); nullptr when none.
    const TGISShape* Locate(double x, double y, double tolerance) const;

private:
    const TGISLayer& FLayer;
    TGeosContext FContext;
    GEOSSTRtree* FTree = nullptr;
    std::vector<TGeosGeometry> FGeometries;  // by shape index; empty for a shape without points
};

// True when the DE-9IM relation of A to B matches Pattern. GEOS takes
// patterns of exactly nine characters: a shorter one is padded with "*"
// ("T" means that the interiors meet). Raises EGISError when GEOS fails.
bool RelatePattern(const TGeosContext& context, const GEOSGeometry* a, const GEOSGeometry* b, std::string pattern);

}  // namespace kestro
