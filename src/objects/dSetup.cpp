/*
 * Deletes a setup together with the shapefiles and grid definition data that hang on it, and gives
 * the record layout of the Setups table. DeleteSetup removes the files first, then calls the
 * stored procedure, then deletes the Setups row, so the query that finds the shapefile names runs
 * before anything in the database changes.
 */
#include "objects/dSetup.h"

#include "objects/StructuredStorage.h"
#include "objects/dGlobals.h"
#include "objects/dUtils.h"

#include <filesystem>
#include <system_error>

namespace kestro {

const TRecordLayout<TSetupRecord>& TSetupRecord::Layout() {
    using R = TSetupRecord;
    // The layout lists Setups rows in SetupID order through its extra ORDER BY clause.
    static const TRecordLayout<R> layout{
        "Setups", {{"SetupID", &R::SetupID, TFieldRole::Key}, {"SetupName", &R::SetupName, TFieldRole::Name}},
        "ORDER BY SetupID"};
    return layout;
}

void TdSetup::DeleteSetupShapefiles(int32_t SetupID) {
    auto q = OpenQuery("SELECT b.ShapefileName FROM GridDefinitions a INNER JOIN ShapefileGridDefinitionDetails b "
                       "ON a.GridDefinitionID = b.GridDefinitionID WHERE a.SetupID = :SetupID",
                       {{"SetupID", int64_t(SetupID)}});
    for (; !q->Eof(); q->Next()) {
        const std::string name = q->FieldByName("ShapefileName").AsString();
        // A stored name is used as a file name: only a plain base name, and
        // none that would widen the mask.
        try {
            CheckShapefileBaseName(name);
        } catch (const Exception&) {
            continue;
        }
        if (name.find_first_of("*?[") != std::string::npos) continue;
        // The mask takes the base name with any extension, so every file of one shapefile is
        // matched; a removal that fails is ignored through the error code and the loop goes on
        // with the rest.
        for (const std::string& path : FindFiles(GetShapefileFolder() + name + ".*")) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
}

bool TdSetup::DeleteSetup(int32_t SetupID) {
    DeleteSetupShapefiles(SetupID);
    int32_t ignored = SetupID;
    ExecProc("usp_DeleteGridDefBySetupID", {{"SetupID", int64_t(SetupID)}}, ignored);
    // True only when exactly one Setups row was deleted; by then the files are gone and the
    // procedure has run, whatever this returns.
    return ExecSQL("DELETE FROM Setups WHERE SetupID = :SetupID", {{"SetupID", int64_t(SetupID)}}) == 1;
}

}  // namespace kestro
