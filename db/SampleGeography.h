#pragma once
// The geography of the sample library: North Carolina's counties read from
// db/nc, written as the "County", "State" and "Whole State" shapefiles of the Shapefiles
// folder, the state's outline for placing monitors, and the frame of the
// regular "Tenth Degree" grid.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kestro::sample {

// A deterministic source of numbers: the same seed gives the same sequence
// on every machine (the standard distributions are not portable, so the
// draws are made here from the raw engine output).
class TSampleRandom {
public:
    explicit TSampleRandom(uint32_t seed) : FEngine(seed) {}
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(FEngine()) / 4294967296.0; }
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    // Standard normal (Box-Muller).
    double Normal();

private:
    std::mt19937 FEngine;
};

struct TSampleCounty {
    std::string Name;
    int32_t Row = 0;                     // the county's three-digit code from FIPS
    double Births = 0;                   // BIR74
    double Latitude = 0, Longitude = 0;  // centroid
};

class TSampleGeography {
public:
    // Reads the counties of the shapefile (fields NAME, FIPS, BIR74).
    explicit TSampleGeography(const std::string& countyShapefile);
    ~TSampleGeography();
    TSampleGeography(const TSampleGeography&) = delete;
    TSampleGeography& operator=(const TSampleGeography&) = delete;

    const std::vector<TSampleCounty>& Counties() const { return FCounties; }
    int32_t MaxRow() const;

    // Writes the counties with COL = 37 and ROW = the county code, and the
    // union of the counties as one polygon with the given COL and ROW, as
    // shapefiles of these paths (.shp; .shx, .dbf and the source's .prj beside).
    void WriteCountyShapefile(const std::string& path) const;
    void WriteStateShapefile(const std::string& path, int32_t column, int32_t row) const;

    // The bounding box of the state.
    double MinLongitude() const { return FMinX; }
    double MaxLongitude() const { return FMaxX; }
    double MinLatitude() const { return FMinY; }
    double MaxLatitude() const { return FMaxY; }

    // A point drawn uniformly from the state's area.
    void RandomPointInside(TSampleRandom& random, double& latitude, double& longitude) const;

private:
    struct TGeos;
    std::string FSource;
    std::vector<TSampleCounty> FCounties;
    std::unique_ptr<TGeos> FGeos;
    double FMinX = 0, FMaxX = 0, FMinY = 0, FMaxY = 0;
};

}  // namespace kestro::sample
