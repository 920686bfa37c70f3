#include "platform/GISLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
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
