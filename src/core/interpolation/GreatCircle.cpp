/*
 * Haversine great-circle distance on EarthRadius in long double. The plain form works out both
 * latitude cosines and hands them to the cached form, so callers meeting a point often pass its
 * LatitudeCosine once.
 */
#include "core/interpolation/GreatCircle.h"

#include <algorithm>
#include <cmath>

namespace kestro {

double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
    return GreatCircleDistance(lat1, lon1, LatitudeCosine(lat1), lat2, lon2, LatitudeCosine(lat2));
}

long double LatitudeCosine(double latitude) { return std::cos(DegToRad(latitude)); }

double GreatCircleDistance(double lat1, double lon1, long double cosLat1, double lat2, double lon2,
                           long double cosLat2) {
    const long double phi1 = DegToRad(lat1), phi2 = DegToRad(lat2);
    const long double lambda1 = DegToRad(lon1), lambda2 = DegToRad(lon2);
    const long double sinPhi = std::sin((phi2 - phi1) / 2);
    const long double sinLambda = std::sin((lambda2 - lambda1) / 2);
    // H is the haversine of the central angle; (0°, 0°) to (0°, 90°) gives h=0.5, angle π/2, about
    // 10,000.8 km.
    const long double h = sinPhi * sinPhi + cosLat1 * cosLat2 * sinLambda * sinLambda;
    // Rounding can lift h a hair above 1 for antipodal points.
    return static_cast<double>(2 * std::asin(std::sqrt(std::min(h, 1.0L))) * EarthRadius);
}

}  // namespace kestro
