#pragma once
// Where the shapefiles of shapefile grid definitions live.
#include <string>

namespace kestro {

// The executable's folder followed by "Shapefiles/".
std::string GetShapefileFolder();

// name itself when isFullPath; else GetShapefileFolder() + name + ".shp".
std::string GetShapefilePath(const std::string& name, bool isFullPath);

}  // namespace kestro
