/*
 * Reads the county shapefile and keeps, for each county, its name, its row code taken from FIPS,
 * its births and its centroid. It then builds the state outline as the GEOS union of the county
 * polygons, each polygon repaired on its own first. The union is prepared once, so that
 * RandomPointInside can draw points inside the union's bounding box and reject those outside it.
 * The two writers copy either the loaded county shapes or the union's polygons into new layers,
 * each carrying the source's .prj text. TGeos owns the GEOS context and every geometry kept
 * between calls.
 */
#include "SampleGeography.h"

#include "platform/Exception.h"
#include "platform/GISLayer.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

namespace fs = std::filesystem;

namespace kestro::sample {

namespace {

// The COL value that every row of the written county shapefile carries.
constexpr int32_t StateCode = 37;

// The source shapefile's projection, which the written layers carry (and so
// place with their other files).
std::string SourceProjection(const std::string& source) {
    // When the .prj cannot be opened, the stream yields no characters and the projection text is
    // empty.
    std::ifstream in(fs::path(source).replace_extension(".prj"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

double TSampleRandom::Normal() {
    // Uniform can return 0, but 1 - Uniform cannot, so log(u1) is never log(0); a draw of 0 gives
    // u1 = 1 and a result of 0.
    double u1 = 1.0 - Uniform();  // (0, 1]
    double u2 = Uniform();
    // Only the cosine output of the Box-Muller pair is used, so each call consumes two uniform
    // draws.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

struct TSampleGeography::TGeos {
    GEOSContextHandle_t Context = GEOS_init_r();
    GEOSGeometry* State = nullptr;
    const GEOSPreparedGeometry* Prepared = nullptr;
    TGISLayer Counties;
    // The prepared geometry is destroyed before the state it was made from, and the context last,
    // since every geometry was made in it.
    ~TGeos() {
        if (Prepared) GEOSPreparedGeom_destroy_r(Context, Prepared);
        if (State) GEOSGeom_destroy_r(Context, State);
        GEOS_finish_r(Context);
    }
    // One polygon per part of the shape (the county outlines have no holes).
    void AddParts(const TGISShape& shape, std::vector<GEOSGeometry*>& polygons) {
        const auto& starts = shape.PartStarts();
        const auto& points = shape.Points();
        for (size_t p = 0; p < starts.size(); ++p) {
            size_t begin = static_cast<size_t>(starts[p]);
            size_t end = p + 1 < starts.size() ? static_cast<size_t>(starts[p + 1]) : points.size();
            // A closed ring repeats its first point at the end, so a triangle has 4 points; parts
            // shorter than that are skipped rather than failing.
            if (end - begin < 4) continue;
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(Context, static_cast<unsigned>(end - begin), 2);
            for (size_t k = begin; k < end; ++k) {
                GEOSCoordSeq_setX_r(Context, seq, static_cast<unsigned>(k - begin), points[k][0]);
                GEOSCoordSeq_setY_r(Context, seq, static_cast<unsigned>(k - begin), points[k][1]);
            }
            // The ring takes over the sequence and the polygon takes over the ring, so neither is
            // freed here.
            GEOSGeometry* ring = GEOSGeom_createLinearRing_r(Context, seq);
            if (!ring) throw Exception("A county outline is not a closed ring.");
            polygons.push_back(GEOSGeom_createPolygon_r(Context, ring, nullptr, 0));
        }
    }
    void AddRing(const GEOSGeometry* ring, TGISShape& shape) {
        const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(Context, ring);
        unsigned n = 0;
        GEOSCoordSeq_getSize_r(Context, seq, &n);
        // Each ring opens a new part, so a shell and its holes become consecutive parts of one
        // shape.
        shape.AddPart();
        for (unsigned k = 0; k < n; ++k) {
            double x = 0, y = 0;
            GEOSCoordSeq_getX_r(Context, seq, k, &x);
            GEOSCoordSeq_getY_r(Context, seq, k, &y);
            shape.AddPoint(x, y);
        }
    }
};

TSampleGeography::TSampleGeography(const std::string& countyShapefile)
    : FSource(countyShapefile), FGeos(std::make_unique<TGeos>()) {
    TGeos& g = *FGeos;
    g.Counties.LoadFromShapefile(countyShapefile);
    if (g.Counties.ShapeCount() == 0) throw Exception(countyShapefile + " holds no counties.");
    std::vector<GEOSGeometry*> polygons;
    for (int32_t i = 0; i < g.Counties.ShapeCount(); ++i) {
        const TGISShape& shape = g.Counties.Shape(i);
        TSampleCounty county;
        county.Name = shape.GetFieldAsString("NAME");
        std::string fips = shape.GetFieldAsString("FIPS");
        // For "12345" the test passes and Row becomes 345, from the last three digits.
        if (fips.size() != 5 || !std::all_of(fips.begin(), fips.end(), ::isdigit))
            throw Exception("County \"" + county.Name + "\" has no five-digit FIPS code.");
        county.Row = std::stoi(fips.substr(2));
        county.Births = shape.GetFieldAsNumber("BIR74");
        TGISPoint c = shape.Centroid();
        county.Longitude = c[0];
        county.Latitude = c[1];
        // The county at index i describes shape i, which WriteCountyShapefile relies on when it
        // pairs them.
        FCounties.push_back(county);
        g.AddParts(shape, polygons);
    }
    // Each outline is made valid on its own: neighbouring counties share
    // their borders, so as parts of one multipolygon they would overlap and
    // the repair would cut every shared area out of the state.
    std::vector<GEOSGeometry*> valid;
    for (GEOSGeometry* polygon : polygons) {
        // The input polygon is destroyed whether or not the repair succeeds, so a null result
        // leaks nothing.
        valid.push_back(GEOSMakeValid_r(g.Context, polygon));
        GEOSGeom_destroy_r(g.Context, polygon);
    }
    // If any repair failed, the successful ones are freed here, because no collection has taken
    // them over yet.
    if (std::find(valid.begin(), valid.end(), nullptr) != valid.end()) {
        for (GEOSGeometry* geometry : valid)
            if (geometry) GEOSGeom_destroy_r(g.Context, geometry);
        throw Exception("The county outlines cannot be made valid.");
    }
    // The collection takes over the repaired polygons, so destroying it also frees them.
    GEOSGeometry* all = GEOSGeom_createCollection_r(g.Context, GEOS_GEOMETRYCOLLECTION, valid.data(),
                                                    static_cast<unsigned>(valid.size()));
    // The union merges the shared borders; the result may be a multipolygon, for example when the
    // state includes islands.
    g.State = GEOSUnaryUnion_r(g.Context, all);
    GEOSGeom_destroy_r(g.Context, all);
    if (!g.State) throw Exception("The union of the counties failed.");
    GEOSNormalize_r(g.Context, g.State);  // shells clockwise, as shapefiles want them
    // The prepared form speeds up the repeated containment tests and points into State, which must
    // outlive it.
    g.Prepared = GEOSPrepare_r(g.Context, g.State);
    GEOSGeom_getXMin_r(g.Context, g.State, &FMinX);
    GEOSGeom_getXMax_r(g.Context, g.State, &FMaxX);
    GEOSGeom_getYMin_r(g.Context, g.State, &FMinY);
    GEOSGeom_getYMax_r(g.Context, g.State, &FMaxY);
}

TSampleGeography::~TSampleGeography() = default;

// The highest county code present; the constructor guarantees at least one county.
int32_t TSampleGeography::MaxRow() const {
    int32_t m = 0;
    for (const auto& c : FCounties) m = std::max(m, c.Row);
    return m;
}

void TSampleGeography::WriteCountyShapefile(const std::string& path) const {
    TGISLayer layer;
    layer.AddField("COL", gftNumber, 8, 0);
    layer.AddField("ROW", gftNumber, 8, 0);
    layer.AddField("NAME", gftString, 32, 0);
    layer.AddField("BIR74", gftNumber, 12, 0);
    for (int32_t i = 0; i < FGeos->Counties.ShapeCount(); ++i) {
        const TGISShape& source = FGeos->Counties.Shape(i);
        TGISShape& shape = layer.AddShape(GISShapePolygon);
        const auto& starts = source.PartStarts();
        const auto& points = source.Points();
        // A new part opens whenever k reaches the next part start: with starts {0, 5} and 9
        // points, the parts are points 0–4 and 5–8.
        for (size_t k = 0, p = 0; k < points.size(); ++k) {
            if (p < starts.size() && static_cast<size_t>(starts[p]) == k) {
                shape.AddPart();
                ++p;
            }
            shape.AddPoint(points[k][0], points[k][1]);
        }
        // The index i is valid for FCounties because the constructor pushed exactly one county per
        // shape, in order.
        const TSampleCounty& county = FCounties[static_cast<size_t>(i)];
        shape.SetField("COL", double(StateCode));
        shape.SetField("ROW", double(county.Row));
        shape.SetField("NAME", county.Name);
        shape.SetField("BIR74", county.Births);
    }
    layer.SetProjection(SourceProjection(FSource));
    layer.SaveToShapefile(path);
}

void TSampleGeography::WriteStateShapefile(const std::string& path, int32_t column, int32_t row) const {
    TGeos& g = *FGeos;
    TGISLayer layer;
    layer.AddField("COL", gftNumber, 8, 0);
    layer.AddField("ROW", gftNumber, 8, 0);
    layer.AddField("NAME", gftString, 32, 0);
    TGISShape& shape = layer.AddShape(GISShapePolygon);
    int n = GEOSGetNumGeometries_r(g.Context, g.State);
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* polygon = GEOSGetGeometryN_r(g.Context, g.State, i);
        // Members of the union that are not polygons are left out, and every polygon goes into a
        // single shape.
        if (GEOSGeomTypeId_r(g.Context, polygon) != GEOS_POLYGON) continue;
        g.AddRing(GEOSGetExteriorRing_r(g.Context, polygon), shape);
        int holes = GEOSGetNumInteriorRings_r(g.Context, polygon);
        for (int h = 0; h < holes; ++h) g.AddRing(GEOSGetInteriorRingN_r(g.Context, polygon, h), shape);
    }
    shape.SetField("COL", double(column));
    shape.SetField("ROW", double(row));
    shape.SetField("NAME", "North Carolina");
    layer.SetProjection(SourceProjection(FSource));
    layer.SaveToShapefile(path);
}

void TSampleGeography::RandomPointInside(TSampleRandom& random, double& latitude, double& longitude) const {
    TGeos& g = *FGeos;
    // Each attempt succeeds with probability equal to the state's area divided by its bounding
    // box's area.
    for (;;) {
        double x = random.Uniform(FMinX, FMaxX);
        double y = random.Uniform(FMinY, FMaxY);
        GEOSGeometry* point = GEOSGeom_createPointFromXY_r(g.Context, x, y);
        char inside = GEOSPreparedContains_r(g.Context, g.Prepared, point);
        GEOSGeom_destroy_r(g.Context, point);
        // Only 1 is accepted: a result of 0 (outside or on the border) or 2 (error) draws another
        // point.
        if (inside == 1) {
            latitude = y;
            longitude = x;
            return;
        }
    }
}

}  // namespace kestro::sample
