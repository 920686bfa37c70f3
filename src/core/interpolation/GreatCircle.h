#pragma once
// Degree/radian conversion and the great-circle distance of the Voronoi
// interpolation, on a sphere of radius 6366707.444 m.

namespace kestro {

inline constexpr long double EarthRadius = 6366707.444L;
inline constexpr long double DegreesToRadians = 0.017453292519943295769L;

inline long double DegToRad(long double degrees) { return degrees * DegreesToRadians; }
inline long double RadToDeg(long double radians) { return radians / DegreesToRadians; }

// Distance in metres between two points given in degrees (haversine formula,
// in extended precision).
double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2);

// The cosine of a latitude (degrees) that the distance takes.
long double LatitudeCosine(double latitude);
// The same distance from each point's cosine of its latitude, worked out once
// for a point met many times (a query point and each of its neighbours).
double GreatCircleDistance(double lat1, double lon1, long double cosLat1, double lat2, double lon2,
                           long double cosLat2);

}  // namespace kestro
