/*
 * Builds shapefile locations from the executable's folder: the folder itself and each named .shp
 * path.
 */
#include "objects/base/dGlobals.h"

#include "platform/System.h"

namespace kestro {

std::string GetShapefileFolder() { return ExecutableFolder() + "Shapefiles/"; }

std::string GetShapefilePath(const std::string& name, bool isFullPath) {
    return isFullPath ? name : GetShapefileFolder() + name + ".shp";
}

}  // namespace kestro
