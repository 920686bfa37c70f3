#pragma once
// Grid definitions and shapefiles for the grid tests.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "objects/MathHelpers.h"
#include "objects/bGridDefinition.h"
#include "objects/bPollutant.h"
#include "objects/dGlobals.h"
#include "platform/Exception.h"
#include "platform/GISLayer.h"

namespace kestro::testing {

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

// A shapefile of unit squares in the Shapefiles folder, one per (COL, ROW)
// entry, the square of (c, r) spanning longitudes c-1..c and latitudes r-1..r
// (offset by 10 so no centroid is zero); removed when the object goes.
class SquaresShapefile {
public:
    explicit SquaresShapefile(const std::vector<std::pair<int32_t, int32_t>>& positions) {
        static int n = 0;
        Name = "squares" + std::to_string(::getpid()) + "_" + std::to_string(++n);
        std::filesystem::create_directories(GetShapefileFolder());
        TGISLayer layer;
        layer.AddField("COL", gftNumber, 8, 0);
        layer.AddField("ROW", gftNumber, 8, 0);
        for (auto [c, r] : positions) {
            TGISShape& s = layer.AddShape(GISShapePolygon);
            const double x0 = 10 + c - 1, y0 = 10 + r - 1;
            s.AddPart();
            s.AddPoint(x0, y0);
            s.AddPoint(x0, y0 + 1);
            s.AddPoint(x0 + 1, y0 + 1);
            s.AddPoint(x0 + 1, y0);
            s.AddPoint(x0, y0);
            s.SetField("COL", c);
            s.SetField("ROW", r);
        }
        layer.SaveToShapefile(GetShapefileFolder() + Name + ".shp");
    }
    ~SquaresShapefile() {
        for (const char* ext : {".shp", ".shx", ".dbf"}) std::filesystem::remove(GetShapefileFolder() + Name + ext);
    }
    std::unique_ptr<TbGridDefinition> Definition(int32_t columns, int32_t rows) const {
        auto d = std::make_unique<TbGridDefinition>(nullptr);
        d->Rec.GridDefinitionName = "Squares";
        d->Rec.Columns = columns;
        d->Rec.Rows = rows;
        d->Rec.GridType = GridTypeShapefile;
        d->Rec.ShapefileName = Name;
        return d;
    }
    std::string Name;
};

// A pollutant of daily values: metric "D24HourMean" (the values as they
// are) with the seasonal metric "QuarterlyMean" (means of days 0-1 and 2-3),
// and metric "D1HourMax" (the maximum of hours 0-23 of each day); its
// seasons (start day, end day) and observation type as given.
inline std::unique_ptr<TbPollutant> TestPollutant(const std::string& name = "PM2.5",
                                                  const std::vector<std::pair<int32_t, int32_t>>& seasons = {{0, 364}},
                                                  uint8_t observationType = otHourly) {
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
    TbMetric* hourly = p->GetMetrics().NewMetric();
    hourly->SetName("D1HourMax");
    hourly->Rec.HourlyMetricGeneration = hmgFixedWindow;
    hourly->Rec.StartHour = 0, hourly->Rec.EndHour = 23, hourly->Rec.Statistic = stMax;
    return p;
}

inline std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace kestro::testing
