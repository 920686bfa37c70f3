#pragma once
// Grid definitions and shapefiles for the grid tests.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "objects/base/dGlobals.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPollutant.h"
#include "platform/Exception.h"
#include "platform/GISLayer.h"
#include "support/TestSupport.h"

namespace kestro::test {

inline std::unique_ptr<TbGridDefinition> RegularDefinition(const std::string& name, int32_t columns, int32_t rows,
                                                           float lat = 25.0f, float lon = -130.0f, int32_t cpl = 2,
                                                           int32_t rpl = 4) {
    auto d = std::make_unique<TbGridDefinition>(nullptr);
    d->Rec.GridDefinitionName = name;
    d->Rec.Columns = columns;
    d->Rec.Rows = rows;
    d->Rec.GridType = GridTypeRegular;
    d->Rec.StartingPoint = {lat, lon};
    d->Rec.ColumnsPerLongitude = cpl;
    d->Rec.RowsPerLatitude = rpl;
    return d;
}

// A shapefile grid in the Shapefiles folder, one polygon of one ring per
// cell with its "COL" and "ROW"; removed when the object goes.
struct TTestShape {
    int32_t Column = 0, Row = 0;
    std::vector<TGISPoint> Ring;  // clockwise; closed here
};

class PolygonShapefile {
public:
    explicit PolygonShapefile(const std::vector<TTestShape>& shapes) {
        static int n = 0;
        Name = "shapes" + std::to_string(::getpid()) + "_" + std::to_string(++n);
        std::filesystem::create_directories(GetShapefileFolder());
        TGISLayer layer;
        layer.AddField("COL", gftNumber, 8, 0);
        layer.AddField("ROW", gftNumber, 8, 0);
        for (const TTestShape& t : shapes) {
            TGISShape& s = layer.AddShape(GISShapePolygon);
            s.AddPart();
            for (const TGISPoint& p : t.Ring) s.AddPoint(p[0], p[1]);
            s.AddPoint(t.Ring.front()[0], t.Ring.front()[1]);
            s.SetField("COL", t.Column);
            s.SetField("ROW", t.Row);
        }
        layer.SaveToShapefile(Path(".shp"));
    }
    ~PolygonShapefile() {
        for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) std::filesystem::remove(Path(ext));
    }
    PolygonShapefile(const PolygonShapefile&) = delete;
    PolygonShapefile& operator=(const PolygonShapefile&) = delete;

    std::string Path(const char* extension) const { return GetShapefileFolder() + Name + extension; }
    std::unique_ptr<TbGridDefinition> Definition(int32_t columns, int32_t rows,
                                                 const std::string& name = "Squares") const {
        auto d = std::make_unique<TbGridDefinition>(nullptr);
        d->Rec.GridDefinitionName = name;
        d->Rec.Columns = columns;
        d->Rec.Rows = rows;
        d->Rec.GridType = GridTypeShapefile;
        d->Rec.ShapefileName = Name;
        return d;
    }
    std::string Name;
};

// The ring of a rectangle, clockwise.
inline std::vector<TGISPoint> Rectangle(double west, double south, double east, double north) {
    return {{west, south}, {west, north}, {east, north}, {east, south}};
}

// Unit squares, one per (COL, ROW) entry, the square of (c, r) spanning
// longitudes c-1..c and latitudes r-1..r (offset by 10 so no centroid is zero).
class SquaresShapefile : public PolygonShapefile {
public:
    explicit SquaresShapefile(const std::vector<std::pair<int32_t, int32_t>>& positions)
        : PolygonShapefile(Squares(positions)) {}

private:
    static std::vector<TTestShape> Squares(const std::vector<std::pair<int32_t, int32_t>>& positions) {
        std::vector<TTestShape> shapes;
        shapes.reserve(positions.size());
        for (auto [c, r] : positions) shapes.push_back({c, r, Rectangle(10 + c - 1, 10 + r - 1, 10 + c, 10 + r)});
        return shapes;
    }
};

// A pollutant of daily values: metric "D24HourMean" (the values as they
// are) with the seasonal metric "QuarterlyMean" (means of days 0-1 and 2-3),
// and, unless hourlyMetric is false, metric "D1HourMax" (the maximum of hours 0-23
// of each day); its seasons (start day, end day) and observation type as given.
inline std::unique_ptr<TbPollutant> TestPollutant(const std::string& name = "PM2.5",
                                                  const std::vector<std::pair<int32_t, int32_t>>& seasons = {{0, 364}},
                                                  uint8_t observationType = otHourly, bool hourlyMetric = true) {
    auto p = std::make_unique<TbPollutant>(nullptr);
    p->SetName(name);
    p->Rec.ObservationType = observationType;
    for (auto [start, end] : seasons) {
        TPollutantSeasonRecord season;
        season.StartDay = start, season.EndDay = end, season.StartHour = 0, season.EndHour = 24, season.NumBins = 4;
        p->GetSeasons().Add(season);
    }
    TbMetric* daily = p->GetMetrics().NewMetric();
    daily->SetName("D24HourMean");
    daily->Rec.HourlyMetricGeneration = hmgNone;
    auto quarterly = std::make_unique<TbSeasonalMetric>(nullptr, daily);
    quarterly->SetName("QuarterlyMean");
    for (auto [start, end] : {std::pair{0, 1}, std::pair{2, 3}}) {
        TSeasonalMetricSeasonRecord r;
        r.StartDay = start, r.EndDay = end, r.SeasonalMetricType = smtStatistic, r.Statistic = stMean;
        quarterly->GetSeasons().Add(r);
    }
    daily->GetSeasonalMetrics().Add(std::move(quarterly));
    if (!hourlyMetric) return p;
    TbMetric* hourly = p->GetMetrics().NewMetric();
    hourly->SetName("D1HourMax");
    hourly->Rec.HourlyMetricGeneration = hmgFixedWindow;
    hourly->Rec.StartHour = 0, hourly->Rec.EndHour = 23, hourly->Rec.Statistic = stMax;
    return p;
}

}  // namespace kestro::test
