#include "platform/GISLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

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

}  // namespace
}  // namespace kestro
