#include "objects/entities/dSetup.h"
#include "platform/AtomicFile.h"

#include "objects/base/dGlobals.h"
#include "objects/db/dUtils.h"
#include "objects/storage/StructuredStorage.h"

#include <filesystem>
#include <system_error>

namespace kestro {

const TRecordLayout<TSetupRecord>& TSetupRecord::Layout() {
    using R = TSetupRecord;
    static const TRecordLayout<R> layout{
        "Setups",
        {{"SetupID", &R::SetupID, TFieldRole::Key}, {"SetupName", &R::SetupName, TFieldRole::Name}},
        "ORDER BY SetupID"};
    return layout;
}

std::vector<std::string> TdSetup::SetupShapefileNames(int32_t setupId) {
    std::vector<std::string> names;
    auto q = OpenQuery(
        "SELECT b.ShapefileName FROM GridDefinitions a INNER JOIN ShapefileGridDefinitionDetails b "
        "ON a.GridDefinitionID = b.GridDefinitionID WHERE a.SetupID = :SetupID",
        {{"SetupID", int64_t(setupId)}});
    for (; !q.Eof(); q.Next()) names.push_back(q.FieldByName("ShapefileName").AsString());
    return names;
}

void TdSetup::DeleteShapefiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // A stored name is used as a file name: only a plain base name, and
        // none that would widen the mask.
        try {
            CheckShapefileBaseName(name);
        } catch (const Exception&) {
            continue;
        }
        if (name.find_first_of("*?[") != std::string::npos) continue;
        for (const std::string& path : FindFiles(GetShapefileFolder() + name + ".*")) {
            if (IsTemporaryName(path)) continue;  // another process's shapefile in the making
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
}

void TdSetup::DeleteSetupShapefiles(int32_t setupId) { DeleteShapefiles(SetupShapefileNames(setupId)); }

bool TdSetup::DeleteSetup(int32_t setupId) {
    // The files go only once their grid definitions are gone, so that a
    // failed deletion leaves a library whose shapefiles are all there.
    const std::vector<std::string> shapefiles = SetupShapefileNames(setupId);
    int32_t ignored = setupId;
    if (ExecProc("usp_DeleteGridDefBySetupID", {{"SetupID", int64_t(setupId)}}, ignored)) DeleteShapefiles(shapefiles);
    return ExecSQL("DELETE FROM Setups WHERE SetupID = :SetupID", {{"SetupID", int64_t(setupId)}}) == 1;
}

}  // namespace kestro
