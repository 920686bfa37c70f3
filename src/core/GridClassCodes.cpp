/*
 * Maps a grid file's stored class bytes to the classes to create: the high bit is dropped, then a
 * grid code goes through a read-as table and a cell code stands for itself.
 */
#include "core/GridClassCodes.h"

namespace kestro {

namespace {

// Index: the stored code without its high bit; value: the class it reads as.
constexpr TGridClassCode GridReadAs[] = {
    TGridClassCode::Grid,
    TGridClassCode::AirQualityGrid,
    TGridClassCode::ModelDirectGrid,
    TGridClassCode::MonitorDirectGrid,
    TGridClassCode::MonitorModelRelativeGrid,
    TGridClassCode::MonitorModelRelativeGrid,
    TGridClassCode::MonitorDirectGrid,
    TGridClassCode::ResultGrid,
    TGridClassCode::ConfigurationResultsGrid,
};
constexpr unsigned GridCodeCount = sizeof(GridReadAs) / sizeof(GridReadAs[0]);
// Cell codes 0 to 4 each read as themselves, so they need no table.
constexpr unsigned CellCodeCount = 5;

}  // namespace

TGridClassCode GridCodeReadAs(uint8_t stored) {
    // A stored 133 masks to 5, which reads as MonitorModelRelativeGrid.
    const unsigned code = stored & 127u;
    if (code >= GridCodeCount) throw EGridFileError("unknown grid class code " + std::to_string(stored) + ".");
    return GridReadAs[code];
}

TCellClassCode CellCodeReadAs(uint8_t stored) {
    const unsigned code = stored & 127u;
    if (code >= CellCodeCount) throw EGridFileError("unknown cell class code " + std::to_string(stored) + ".");
    return static_cast<TCellClassCode>(code);
}

}  // namespace kestro
