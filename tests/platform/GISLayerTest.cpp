#include "platform/GISLayer.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

#include "support/TestSupport.h"

namespace kestro {
namespace {

TEST(GISLayerFields, NamesLongerThanTenCharactersAreCutAndKeptApart) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::vector<std::string> expected;
    } cases[] = {
        {"short names stay", {"COL", "ROW", "D1HourMax"}, {"COL", "ROW", "D1HourMax"}},
        {"long names are cut", {"D24HourMean", "QuarterlyMean"}, {"D24HourMea", "QuarterlyM"}},
        {"cut names that meet are numbered",
         {"QuarterlyMean", "QuarterlyMax", "QuarterlyMedian", "Quarterl_1"},
         {"QuarterlyM", "Quarterl_1", "Quarterl_2", "Quarterl_3"}},
        {"case does not keep names apart", {"SeasonalMeanA", "seasonalmeanB"}, {"SeasonalMe", "seasonal_1"}},
    };
    for (const Case& c : cases) {
        std::vector<TGISField> fields;
        for (const std::string& f : c.fields) fields.push_back({f, gftNumber, 20, 2});
        EXPECT_EQ(DbfFieldNames(fields), c.expected) << c.name;
    }
}

TEST(GISLayerFiles, ProjectionAndValuesThatNoNumberFieldHoldsRoundTrip) {
    test::TempFolder folder("gislayer");
    const std::string dir = folder.Path() + "/";
    TGISLayer layer;
    layer.AddField("COL", gftNumber, 8, 0);
    layer.AddField("QuarterlyMean", gftNumber, 20, 2);
    layer.AddField("QuarterlyMax", gftNumber, 20, 2);
    layer.SetProjection("GEOGCS[\"WGS 84\"]");
    TGISShape& s = layer.AddShape(GISShapePolygon);
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {1.0, 0.0}}) s.AddPoint(x, y);
    s.SetField("COL", 7);
    s.SetField("QuarterlyMean", std::numeric_limits<double>::quiet_NaN());
    s.SetField("QuarterlyMax", 2.5);
    layer.SaveToShapefile(dir + "out.shp");

    TGISLayer back;
    back.LoadFromShapefile(dir + "out.shp");
    EXPECT_EQ(back.Projection(), "GEOGCS[\"WGS 84\"]");
    ASSERT_EQ(back.Fields().size(), 3u);
    EXPECT_EQ(back.Fields()[2].Name, "Quarterl_1");
    EXPECT_EQ(back.Shape(0).GetFieldAsNumber("COL"), 7);
    EXPECT_EQ(back.Shape(0).GetFieldAsString("QuarterlyM"), "");  // written empty, not as "nan"
    EXPECT_EQ(back.Shape(0).GetFieldAsNumber("Quarterl_1"), 2.5);
    // Only the four files of the shapefile are left.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 4);
}

// A square cell (column, row) of a layer of the fields COL, ROW and field, holding value.
void AddCell(TGISLayer& layer, int column, int row, const std::string& field, double value) {
    TGISShape& s = layer.AddShape(GISShapePolygon);
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {1.0, 0.0}}) s.AddPoint(x + column, y + row);
    if (layer.FindField("COL") >= 0) s.SetField("COL", column);
    if (layer.FindField("ROW") >= 0) s.SetField("ROW", row);
    s.SetField(field, value);
}

// A figure is written in the fixed form of its field while it fits there, and one too
// large for it in exponent form, which shapelib's reader (and GDAL's) reads back as the
// figure: a single-precision figure exactly, a double to the digits the width holds.
TEST(GISLayerFiles, FiguresTooLargeForTheFixedFormReadBackFromTheExponentForm) {
    struct Case {
        const char* name;
        double value;
        const char* text;  // as the .dbf holds it, without the blanks that align it
    } cases[] = {
        {"a figure that fits keeps its fixed form", 2.5, "2.50"},
        {"the widest fixed form", 12345678901234567.0, "12345678901234568.00"},
        {"one whole digit more", 123456789012345678.0, "1.23456789012346e+17"},
        {"a single-precision figure near 1e37", static_cast<double>(1e37f), "9.99999993381581e+36"},
        {"the lowest single-precision figure", -static_cast<double>(std::numeric_limits<float>::max()),
         "-3.4028234663853e+38"},
        {"the largest double", std::numeric_limits<double>::max(), "1.7976931348623e+308"},
        {"a missing value", -345.0, "-345.00"},
    };
    test::TempFolder folder("gislayer");
    TGISLayer layer;
    layer.AddField("COL", gftNumber, 8, 0);
    layer.AddField("ROW", gftNumber, 8, 0);
    layer.AddField("Result", gftNumber, 20, 2);
    for (size_t i = 0; i < std::size(cases); ++i) AddCell(layer, 1, static_cast<int>(i) + 1, "Result", cases[i].value);
    layer.SaveToShapefile(folder.File("big.shp"));

    DBFHandle dbf = DBFOpen(folder.File("big.dbf").c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int record = static_cast<int>(i);
        EXPECT_EQ(std::string(DBFReadStringAttribute(dbf, record, 2)), c.text) << c.name;
        const double back = DBFReadDoubleAttribute(dbf, record, 2);
        EXPECT_EQ(static_cast<float>(back), static_cast<float>(c.value)) << c.name;
        EXPECT_NEAR(back / c.value, 1.0, 1e-12) << c.name;
    }
    DBFClose(dbf);
}

// A number field without a figure, or with one that is not a number, is blank: readers
// take it for a field without a value, and no field of asterisks (shapelib's own empty
// number) reaches a spreadsheet.
TEST(GISLayerFiles, NumberFieldsWithoutANumberAreBlank) {
    struct Case {
        const char* name;
        std::optional<double> value;  // none: the field is not set
    } cases[] = {
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"minus infinite", -std::numeric_limits<double>::infinity()},
        {"not set", std::nullopt},
    };
    test::TempFolder folder("gislayer");
    TGISLayer layer;
    layer.AddField("COL", gftNumber, 8, 0);
    layer.AddField("ROW", gftNumber, 8, 0);
    layer.AddField("Result", gftNumber, 20, 2);
    layer.AddField("Count", gftNumber, 8, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        AddCell(layer, 1, static_cast<int>(i) + 1, "COL", 1);
        if (cases[i].value) {
            layer.Shape(static_cast<int32_t>(i)).SetField("Result", *cases[i].value);
            layer.Shape(static_cast<int32_t>(i)).SetField("Count", *cases[i].value);
        }
    }
    layer.SaveToShapefile(folder.File("blank.shp"));

    DBFHandle dbf = DBFOpen(folder.File("blank.dbf").c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
        for (int field : {2, 3}) {
            EXPECT_TRUE(DBFIsAttributeNULL(dbf, static_cast<int>(i), field)) << cases[i].name << ", field " << field;
            EXPECT_EQ(std::string(DBFReadStringAttribute(dbf, static_cast<int>(i), field)), "")
                << cases[i].name << ", field " << field;
        }
    DBFClose(dbf);
    EXPECT_EQ(test::ReadWholeFile(folder.File("blank.dbf")).find('*'), std::string::npos);
}

// A figure that no form of its field holds ends the save naming the field, the cell (or
// the shape of a layer of no cells) and the figure, and leaves no file.
TEST(GISLayerFiles, AFigureNoFormOfItsFieldHoldsIsNamedWithItsCell) {
    struct Case {
        const char* name;
        int32_t width, decimals;
        bool cells;
        double value;
        const char* message;
    } cases[] = {
        {"a narrow field of decimals", 12, 2, true, 1e37,
         "the field Figure of the cell at column 3, row 4 cannot hold 1e+37 in its 12 characters"},
        {"a field of no decimals", 12, 0, true, 1e20,
         "the field Figure of the cell at column 3, row 4 cannot hold 1e+20 in its 12 characters"},
        {"an integer field", 8, 0, true, 123456789,
         "the field Figure of the cell at column 3, row 4 cannot hold 123456789 in its 8 characters"},
        {"a layer of no cells", 12, 2, false, -2.5e30,
         "the field Figure of shape 2 cannot hold -2.5e+30 in its 12 characters"},
    };
    for (const Case& c : cases) {
        test::TempFolder folder("gislayer");
        TGISLayer layer;
        if (c.cells) {
            layer.AddField("COL", gftNumber, 8, 0);
            layer.AddField("ROW", gftNumber, 8, 0);
        }
        layer.AddField("Figure", gftNumber, c.width, c.decimals);
        AddCell(layer, 2, 4, "Figure", 1);
        AddCell(layer, 3, 4, "Figure", c.value);
        const std::string path = folder.File("out.shp");
        EXPECT_EQ(test::MessageOf([&] { layer.SaveToShapefile(path); }),
                  "Unable to write shapefile " + path + ": " + c.message + ".")
            << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << c.name;
    }
}

// Runs sharing a library read its grid shapefiles while another run may be
// writing them again: a reader must find the old files or the new ones,
// never none, and the earlier files must not be left behind.
TEST(GISLayerFiles, AShapefileBeingReplacedIsNeverMissing) {
    test::TempFolder folder("gislayer");
    const std::string base = folder.Path() + "/grid";
    TGISLayer layer;
    layer.AddField("COL", gftNumber, 8, 0);
    layer.SetProjection("GEOGCS[\"WGS 84\"]");
    TGISShape& s = layer.AddShape(GISShapePolygon);
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {1.0, 0.0}}) s.AddPoint(x, y);
    s.SetField("COL", 1);
    layer.SaveToShapefile(base + ".shp");

    std::atomic<bool> done{false};
    std::atomic<int> missing{0}, looks{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (const char* ext : {".shp", ".shx", ".dbf", ".prj"})
                if (!std::filesystem::exists(base + ext)) ++missing;
            ++looks;
        }
    });
    for (int i = 0; i < 300; ++i) layer.SaveToShapefile(base + ".shp");
    while (looks.load() < 100) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(missing.load(), 0);
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) ++files;
    EXPECT_EQ(files, 4);
    TGISLayer back;
    back.LoadFromShapefile(base + ".shp");
    EXPECT_EQ(back.ShapeCount(), 1);
}

}  // namespace
}  // namespace kestro
