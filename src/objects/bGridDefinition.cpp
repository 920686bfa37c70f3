/*
 * Manages a grid definition record of one of two kinds. A regular grid is described by a starting
 * point and cells per degree; a shapefile grid keeps its shape files in the shapefile folder. The
 * type-specific getters and the setter raise when the record's GridType does not match. The stream
 * form carries the record and, for shapefile grids, the shape files themselves. Reading a grid
 * that has no owner writes those files under a fresh temporary name, which this object deletes on
 * the next such read or when it is destroyed. GridDefinitionLog turns a definition into audit
 * entries.
 */
#include "objects/bGridDefinition.h"

#include "objects/KestroLog.h"
#include "objects/Progress.h"
#include "objects/Stream.h"
#include "objects/StringUtilities.h"
#include "objects/StructuredStorage.h"
#include "objects/dGlobals.h"
#include "objects/dUtils.h"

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
    // A failure to create the folder is not raised here; it shows up as the mkstemps error below.
    std::filesystem::create_directories(folder, ec);
    // Up to 100 names are tried; when a name's .shx or .dbf already exists, its .shp is removed
    // and another name is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A prefix of "CountyGrid" gives "Cou" followed by six characters that mkstemps replaces,
        // keeping the 4-character ".shp" suffix; a prefix shorter than three characters is used
        // whole.
        std::string path = folder + prefix.substr(0, 3) + "XXXXXX.shp";
        int fd = ::mkstemps(path.data(), 4);
        if (fd < 0) throw Exception("ERROR: Cannot create a shapefile in " + folder + ": " + std::strerror(errno));
        ::close(fd);
        // Cuts the folder and ".shp" off the created path to leave the base name, for example
        // "CouAb12Cd".
        std::string base = path.substr(folder.size(), path.size() - folder.size() - 4);
        const std::string stem = folder + base;
        if (!std::filesystem::exists(stem + ".shx") && !std::filesystem::exists(stem + ".dbf")) return base;
        std::filesystem::remove(path, ec);
    }
    throw Exception("ERROR: Cannot find a free shapefile name in " + folder);
}

}  // namespace

TbGridDefinition::TbGridDefinition(TFbConnection* AConnection, TBusinessObject* AOwner)
    : TOwnedNamedRecordObject(AConnection, AOwner) {}

TbGridDefinition::~TbGridDefinition() { DeleteTemporaryShapefile(); }

void TbGridDefinition::DeleteTemporaryShapefile() {
    if (FTemporaryShapefile.empty()) return;
    DeleteShapefileFiles(FTemporaryShapefile);
    FTemporaryShapefile.clear();
}

bool TbGridDefinition::LoadByName(const std::string& Name) {
    // Without an owner no lookup is made, so a streamed grid keeps its name through SetName in
    // LoadFromStream.
    return Owner && TOwnedNamedRecordObject::LoadByName(Name);
}

bool TbGridDefinition::Insert() {
    // A definition without a name is never inserted.
    if (Rec.GridDefinitionName.empty()) return false;
    return TOwnedNamedRecordObject::Insert();
}

bool TbGridDefinition::Update() {
    // Nothing is written when the record matches the last one saved. Saved is set before writing,
    // so repeating the same Update does nothing.
    if (SameGridDefinitionRecord(Saved, Rec)) return true;
    Saved = Rec;
    // The grid fields are written through Data only when the base update returns true.
    return TOwnedNamedBusinessObject::Update() ? Data.UpdateGridDefinition(Rec) : true;
}

void TbGridDefinition::Assign(const TBusinessObject& Other) {
    if (auto* other = dynamic_cast<const TbGridDefinition*>(&Other)) {
        TGridDefinitionRecord copy = other->Rec;
        // The key and setup are kept, so the copied values land on this object's own row; an
        // object of another type is ignored.
        copy.GridDefinitionID = Rec.GridDefinitionID;
        copy.SetupID = Rec.SetupID;
        Rec = copy;
    }
}

void TbGridDefinition::RequireType(uint8_t type, const char* verb, const char* field) const {
    if (Rec.GridType != type)
        throw Exception(std::string("ERROR: Cannot ") + verb + " " + field +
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

void TbGridDefinition::SetShapefileName(const std::string& Name) {
    RequireType(GridTypeShapefile, "set", "ShapefileName");
    Rec.ShapefileName = Name;
}

void TbGridDefinition::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    if (Progress) Progress->SetStatus("Saving GridDefinition '" + Rec.GridDefinitionName + "'");
    // The field order and the type-dependent tail written here must match what LoadFromStream
    // reads.
    Stream.WriteString(Rec.GridDefinitionName);
    Stream.WriteInt32(Rec.Columns);
    Stream.WriteInt32(Rec.Rows);
    Stream.WriteByte(Rec.GridType);
    if (Rec.GridType == GridTypeRegular) {
        Stream.WriteSingle(Rec.StartingPoint[0]);
        Stream.WriteSingle(Rec.StartingPoint[1]);
        Stream.WriteInt32(Rec.ColumnsPerLongitude);
        Stream.WriteInt32(Rec.RowsPerLatitude);
    } else if (Rec.GridType == GridTypeShapefile) {
        // The name is checked before the shape files are read from the path built from it.
        CheckShapefileBaseName(Rec.ShapefileName);
        Stream.WriteString(Rec.ShapefileName);
        TGIS_LayerSS().SaveShapefileToStream(GetShapefilePath(Rec.ShapefileName, false), Stream);
    }
}

void TbGridDefinition::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    std::string name = Stream.ReadString();
    if (Progress) Progress->SetStatus("Loading GridDefinition '" + name + "'");
    if (!LoadByName(name)) SetName(name);
    Rec.Columns = Stream.ReadInt32();
    Rec.Rows = Stream.ReadInt32();
    Rec.GridType = Stream.ReadByte();
    if (Rec.GridType == GridTypeRegular) {
        Rec.StartingPoint[0] = Stream.ReadSingle();
        Rec.StartingPoint[1] = Stream.ReadSingle();
        Rec.ColumnsPerLongitude = Stream.ReadInt32();
        Rec.RowsPerLatitude = Stream.ReadInt32();
    } else if (Rec.GridType == GridTypeShapefile) {
        Rec.ShapefileName = Stream.ReadString();
        // The name becomes a file name: it must not lead out of the folder.
        CheckShapefileBaseName(Rec.ShapefileName);
        // Shape files already present under this name are kept; their streamed copy is skipped so
        // that the stream stays positioned at the next object.
        if (std::filesystem::exists(GetShapefilePath(Rec.ShapefileName, false))) {
            TGIS_LayerSS::SkipShapefileInStream(Stream);
            return;
        }
        if (!Owner) {
            // The previous temporary shapefile is deleted before a new one is named, so one object
            // holds at most one.
            DeleteTemporaryShapefile();
            Rec.ShapefileName = NewTemporaryShapefileName(Rec.ShapefileName);
            FTemporaryShapefile = Rec.ShapefileName;
        } else {
            std::error_code ec;
            // An owned grid writes its files under the streamed name, so only the folder needs to
            // exist.
            std::filesystem::create_directories(GetShapefileFolder(), ec);
        }
        TGIS_LayerSS().LoadShapefileFromStream(Stream, GetShapefilePath(Rec.ShapefileName, false));
    }
}

// ---------------------------------------------------------------- audit entry

std::unique_ptr<TKestroLog> GridDefinitionLog(const TbGridDefinition& GridDefinition) {
    auto log = std::make_unique<TKestroLog>();
    const TGridDefinitionRecord& rec = GridDefinition.Rec;
    if (rec.GridType == GridTypeRegular) {
        // The getters repeat the type check, which this branch already guarantees.
        std::array<float, 2> start = GridDefinition.GetStartingPoint();
        log->SetValue("Columns per Longitude", std::to_string(GridDefinition.GetColumnsPerLongitude()));
        log->SetValue("Rows per Latitude", std::to_string(GridDefinition.GetRowsPerLatitude()));
        // Index 1 of the starting point is logged as the longitude and index 0 as the latitude.
        log->SetValue("Starting Longitude", FloatToStr(start[1]));
        log->SetValue("Starting Latitude", FloatToStr(start[0]));
    } else if (rec.GridType == GridTypeShapefile) {
        log->SetValue("Shapefile Name", GridDefinition.GetShapefileName());
    }
    log->SetValue("Grid Type", GridTypeToText(rec.GridType));
    log->SetValue("Rows", std::to_string(rec.Rows));
    log->SetValue("Columns", std::to_string(rec.Columns));
    log->SetValue("ID", std::to_string(rec.GridDefinitionID));
    log->SetValue("Name", rec.GridDefinitionName);
    return log;
}

}  // namespace kestro
