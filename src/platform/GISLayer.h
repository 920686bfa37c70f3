#pragma once
// Vector layers: an in-memory layer of shapes with attribute fields, read
// from and written to shapefiles with shapelib, with centroids (point
// location in a layer: TShapeLocator, platform/GeosShapes.h). A shapefile
// grid definition opens its shapefile as such a layer; a grid makes a layer
// of its cells that the Generate Shapefile commands write out.
//
// Coordinates: X is the longitude and Y the latitude.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace kestro {

class EGISError : public Exception {
public:
    explicit EGISError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EGISError"; }
};

// Field types of a layer.
enum TGISFieldType : uint8_t { gftString = 0, gftNumber = 1 };

// Shape types as shapefiles number them.
constexpr int32_t GISShapePoint = 1;
constexpr int32_t GISShapeArc = 3;
constexpr int32_t GISShapePolygon = 5;

struct TGISField {
    std::string Name;
    TGISFieldType Type = gftNumber;
    int32_t Width = 8;
    int32_t Decimals = 0;
};

using TGISPoint = std::array<double, 2>;  // X (longitude), Y (latitude)

class TGISLayer;

class TGISShape {
public:
    int32_t ShapeType() const { return FShapeType; }
    // Starts a new part; the points added next belong to it.
    void AddPart();
    void AddPoint(double x, double y);
    int32_t PartCount() const { return static_cast<int32_t>(FPartStarts.size()); }
    // The first point index of each part.
    const std::vector<int32_t>& PartStarts() const { return FPartStarts; }
    const std::vector<TGISPoint>& Points() const { return FPoints; }

    // Attributes by field name (ignoring case). Setting one of a field that
    // the layer lacks raises EGISError; reading one gives 0 or "" when unset.
    void SetField(const std::string& name, double value);
    void SetField(const std::string& name, const std::string& value);
    double GetFieldAsNumber(const std::string& name) const;
    std::string GetFieldAsString(const std::string& name) const;

    // The centroid of the shape's area (of its points for point and line shapes).
    TGISPoint Centroid() const;

private:
    friend class TGISLayer;
    TGISShape(TGISLayer* layer, int32_t shapeType) : FLayer(layer), FShapeType(shapeType) {}
    struct TValue {
        double Number = 0;
        std::string Text;
        bool Set = false;
    };
    TValue& Slot(const std::string& name);
    const TValue* Find(const std::string& name) const;

    TGISLayer* FLayer;
    int32_t FShapeType;
    std::vector<int32_t> FPartStarts;
    std::vector<TGISPoint> FPoints;
    std::vector<TValue> FValues;  // by field index
};

class TGISLayer {
public:
    explicit TGISLayer(std::string name = "");
    ~TGISLayer();
    TGISLayer(const TGISLayer&) = delete;
    TGISLayer& operator=(const TGISLayer&) = delete;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    // The coordinate system as the text of a shapefile's .prj file; empty
    // when the layer's source had none.
    const std::string& Projection() const { return FProjection; }
    void SetProjection(const std::string& projection) { FProjection = projection; }

    // Adds a field; a field of that name (ignoring case) is an error.
    void AddField(const std::string& name, TGISFieldType type, int32_t width, int32_t decimals);
    // The field's index, -1 when the layer lacks it (names compared ignoring case).
    int32_t FindField(const std::string& name) const;
    const std::vector<TGISField>& Fields() const { return FFields; }

    // A new shape at the end of the layer, owned by the layer.
    TGISShape& AddShape(int32_t shapeType);
    // Removes the last shape added.
    void DeleteLastShape();
    int32_t ShapeCount() const { return static_cast<int32_t>(FShapes.size()); }
    TGISShape& Shape(int32_t index) { return *FShapes.at(static_cast<size_t>(index)); }
    const TGISShape& Shape(int32_t index) const { return *FShapes.at(static_cast<size_t>(index)); }

    // Replaces the layer's fields, shapes and projection by those of the
    // shapefile Path (.shp; .shx, .dbf and an optional .prj beside it).
    // Raises EGISError naming the file when it cannot be read.
    void LoadFromShapefile(const std::string& path);
    // Writes the layer as the shapefile Path: .shp, .shx, .dbf, and .prj
    // when the layer has a projection (an older .prj of that name goes
    // otherwise). Field names become those of DbfFieldNames; a number field
    // without a value, or whose number is not finite, is written blank (no
    // asterisks), which readers take for a field without a value. A number is written in the fixed form of
    // its field's width and decimals; one too large for that form, in a field of
    // decimals, in exponent form with as many significant digits as the width
    // holds (at least 9: a single-precision figure reads back the same), and
    // one that fits neither raises EGISError naming the field, the shape (the
    // cell of its COL and ROW fields) and the number. Every file is written beside its target
    // first and all are put in place together when complete; a failure raises
    // EGISError and leaves the files of that name as they were.
    void SaveToShapefile(const std::string& path) const;

private:
    friend class TGISShape;

    std::string FName;
    std::string FProjection;
    std::vector<TGISField> FFields;
    std::vector<std::unique_ptr<TGISShape>> FShapes;
};

// The names the fields take in a shapefile's attribute table, which holds at
// most ten characters: a longer name is cut to ten, and a name that an
// earlier field has taken already (ignoring case) ends in "_1", "_2" and so on
// instead.
std::vector<std::string> DbfFieldNames(const std::vector<TGISField>& fields);

// A windowless holder of layers: it owns the layers added to it.
class TGISViewer {
public:
    TGISLayer& Add(std::unique_ptr<TGISLayer> layer);
    // Opens a shapefile as a new layer named after the file.
    TGISLayer& Open(const std::string& path);
    int32_t LayerCount() const { return static_cast<int32_t>(FLayers.size()); }
    TGISLayer& Layer(int32_t index) { return *FLayers.at(static_cast<size_t>(index)); }

private:
    std::vector<std::unique_ptr<TGISLayer>> FLayers;
};

}  // namespace kestro
