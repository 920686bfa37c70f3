/*
 * Implements the grid definition: typed access to the regular and shapefile fields, the stream
 * form with the shapefile's files after the record, message text and the audit entry. Loading
 * checks the record, then either uses a shapefile already in the Shapefiles folder or writes the
 * embedded files there. Without an owner they go under a new temporary name. FTemporaryShapefile
 * remembers that name, and the object deletes those files on its next load or when it is
 * destroyed.
 */
#include "objects/entities/bGridDefinition.h"

#include "objects/base/Progress.h"
#include "objects/base/StringUtilities.h"
#include "objects/base/dGlobals.h"
#include "objects/db/dUtils.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestro {

namespace {

// A new base name in the Shapefiles folder that begins with the first three
// characters of prefix; its .shp file is created empty so that no other
// process takes the name.
std::string NewTemporaryShapefileName(const std::string& prefix) {
    const std::string folder = GetShapefileFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // At most 100 tries. The 4 passed to mkstemps keeps the ".shp" suffix, and the six X's are
    // replaced. Prefix "Counties" gives a name like "CouXXXXXX.shp" with the X's filled in.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + prefix.substr(0, 3) + "XXXXXX.shp";
        int fd = ::mkstemps(path.data(), 4);
        // A failing mkstemps ends the search at once.
        if (fd < 0) throw Exception("Cannot create a shapefile in " + folder + ": " + std::strerror(errno));
        ::close(fd);
        // Drops the folder and the four characters of ".shp". Folder + "Cou1a2b3c.shp" gives
        // "Cou1a2b3c".
        std::string base = path.substr(folder.size(), path.size() - folder.size() - 4);
        const std::string stem = folder + base;
        // The name is free only if no .shx or .dbf has the same stem; otherwise the empty .shp is
        // removed and another name is tried.
        if (!std::filesystem::exists(stem + ".shx") && !std::filesystem::exists(stem + ".dbf")) return base;
        std::filesystem::remove(path, ec);
    }
    throw Exception("Cannot find a free shapefile name in " + folder);
}

}  // namespace

TbGridDefinition::TbGridDefinition(TFbConnection* connection, TBusinessObject* owner)
    : TOwnedNamedRecordObject(connection, owner) {}

TbGridDefinition::~TbGridDefinition() { DeleteTemporaryShapefile(); }

void TbGridDefinition::DeleteTemporaryShapefile() {
    // Does nothing when no temporary shapefile was written, so the destructor and a repeated load
    // can both call it.
    if (FTemporaryShapefile.empty()) return;
    DeleteShapefileFiles(FTemporaryShapefile);
    FTemporaryShapefile.clear();
}

bool TbGridDefinition::Insert() {
    // An unnamed definition is not inserted.
    if (Rec.GridDefinitionName.empty()) return false;
    return TOwnedNamedRecordObject::Insert();
}

void TbGridDefinition::RequireType(uint8_t type, const char* verb, const char* field) const {
    // Each typed getter and setter calls this first, so reading a field of the other grid type
    // throws instead of returning it.
    if (Rec.GridType != type)
        throw Exception(std::string("Cannot ") + verb + " " + field +
                        " for a GridDefinition which does not have GridType " +
                        (type == GridTypeRegular ? "Regular." : "Shapefile."));
}

std::array<float, 2> TbGridDefinition::GetStartingPoint() const {
    RequireType(GridTypeRegular, "get", "StartingPoint");
    return Rec.StartingPoint;
}

int32_t TbGridDefinition::GetColumnsPerLongitude() const {
    RequireType(GridTypeRegular, "get", "ColumnsPerLongitude");
    return Rec.ColumnsPerLongitude;
}

int32_t TbGridDefinition::GetRowsPerLatitude() const {
    RequireType(GridTypeRegular, "get", "RowsPerLatitude");
    return Rec.RowsPerLatitude;
}

std::string TbGridDefinition::GetShapefileName() const {
    RequireType(GridTypeShapefile, "get", "ShapefileName");
    return Rec.ShapefileName;
}

void TbGridDefinition::SetShapefileName(const std::string& name) {
    RequireType(GridTypeShapefile, "set", "ShapefileName");
    Rec.ShapefileName = name;
}

void TbGridDefinition::SaveToStream(TStream& stream, TProgressForm* progress) {
    if (progress) progress->SetStatus("Saving GridDefinition '" + Rec.GridDefinitionName + "'");
    // The base name is checked before anything of the record is written.
    if (Rec.GridType == GridTypeShapefile) CheckShapefileBaseName(Rec.ShapefileName);
    TOwnedNamedRecordObject::SaveToStream(stream, progress);
    // The embedded files come after the record, the order LoadFromStream reads them in.
    if (Rec.GridType == GridTypeShapefile)
        TGIS_LayerSS().SaveShapefileToStream(GetShapefilePath(Rec.ShapefileName, false), stream);
}

void TbGridDefinition::LoadFromStream(TStream& stream, TProgressForm* progress) {
    TOwnedNamedRecordObject::LoadFromStream(stream, progress);
    // Problem gives an empty text for a consistent record; otherwise the stream fails with the
    // definition's name.
    if (const std::string problem = TGridDefinitionRecord::Problem(Rec); !problem.empty())
        stream.Fail("the grid definition \"" + Rec.GridDefinitionName + "\" " + problem + ".");
    if (progress) progress->SetStatus("Loading GridDefinition '" + Rec.GridDefinitionName + "'");
    if (Rec.GridType == GridTypeShapefile) {
        // The name becomes a file name: it must not lead out of the folder.
        CheckShapefileBaseName(Rec.ShapefileName);
        // An existing shapefile is kept as it is, and the embedded bytes are skipped so that the
        // stream stands at what follows them.
        if (std::filesystem::exists(GetShapefilePath(Rec.ShapefileName, false))) {
            TGIS_LayerSS::SkipShapefileInStream(stream);
            return;
        }
        // Without an owner, the previous temporary files are deleted first, so at most one set is
        // tracked. The new name starts with the first three characters of the streamed one.
        if (!Owner) {
            DeleteTemporaryShapefile();
            Rec.ShapefileName = NewTemporaryShapefileName(Rec.ShapefileName);
            FTemporaryShapefile = Rec.ShapefileName;
        } else {
            std::error_code ec;
            // With an owner the files go under the streamed name; a failure to create the folder
            // lands in ec and is not thrown here.
            std::filesystem::create_directories(GetShapefileFolder(), ec);
        }
        TGIS_LayerSS().LoadShapefileFromStream(stream, GetShapefilePath(Rec.ShapefileName, false));
    }
}

std::string GridDefinitionText(const TbGridDefinition& definition, bool withSourceFile) {
    const TGridDefinitionRecord& rec = definition.Rec;
    // The source file is named only when asked for and when it is set.
    const bool named = withSourceFile && !definition.SourceFile().empty();
    return "grid definition \"" + rec.GridDefinitionName + "\"" + (named ? " of " + definition.SourceFile() : "") +
           " (" + (rec.GridType == GridTypeShapefile ? "shapefile " + rec.ShapefileName : std::string("regular")) +
           ", " + GroupedCount(rec.Columns) + " columns and " + GroupedCount(rec.Rows) + " rows, " +
           GroupedCount(int64_t{rec.Columns} * rec.Rows) + " cells)";
}

// ---------------------------------------------------------------- audit entry

std::unique_ptr<TKestroLog> GridDefinitionLog(const TbGridDefinition& gridDefinition) {
    auto log = std::make_unique<TKestroLog>();
    const TGridDefinitionRecord& rec = gridDefinition.Rec;
    if (rec.GridType == GridTypeRegular) {
        // Index 0 is latitude and index 1 is longitude, so the longitude entry reads start[1].
        std::array<float, 2> start = gridDefinition.GetStartingPoint();
        log->SetValue("Columns per Longitude", std::to_string(gridDefinition.GetColumnsPerLongitude()));
        log->SetValue("Rows per Latitude", std::to_string(gridDefinition.GetRowsPerLatitude()));
        log->SetValue("Starting Longitude", FloatToStr(start[1]));
        log->SetValue("Starting Latitude", FloatToStr(start[0]));
    } else if (rec.GridType == GridTypeShapefile) {
        log->SetValue("Shapefile Name", gridDefinition.GetShapefileName());
    }
    // The common entries come after the type-specific ones; a type that is neither regular nor
    // shapefile gets only these.
    log->SetValue("Grid Type", GridTypeToText(rec.GridType));
    log->SetValue("Rows", std::to_string(rec.Rows));
    log->SetValue("Columns", std::to_string(rec.Columns));
    log->SetValue("ID", std::to_string(rec.GridDefinitionID));
    log->SetValue("Name", rec.GridDefinitionName);
    return log;
}

}  // namespace kestro
