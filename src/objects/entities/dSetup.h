#pragma once
// Setups: the root of the setup library. Every stored entity belongs to one
// setup; a run works inside the active one. Table Setups.
#include "objects/db/BusinessObjectRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

struct TSetupRecord {
    int32_t SetupID = -1;
    std::string SetupName;
    static const TRecordLayout<TSetupRecord>& Layout();
};
using TSetupRecordArray = std::vector<TSetupRecord>;

// Every field compared exactly.
inline bool SameSetupRecord(const TSetupRecord& a, const TSetupRecord& b) { return SameRecord(a, b); }

class TdSetup : public TTableDbObject<TSetupRecord> {
public:
    using TTableDbObject::TTableDbObject;

    bool GetSetupByID(int32_t setupId, TSetupRecord& rec) { return GetByID(setupId, rec); }
    // The database compares the name (exactly).
    bool GetSetupByName(const std::string& name, TSetupRecord& rec) { return GetByName(-1, name, rec); }
    // Every setup in SetupID order; True when there is one.
    bool GetSetups(TSetupRecordArray& recs) { return GetAll(-1, recs); }
    // The new key from Seq_Setups goes into Rec.SetupID (-1 on failure).
    bool InsertSetup(TSetupRecord& rec) { return Insert(rec); }
    bool UpdateSetup(const TSetupRecord& rec) { return Update(rec); }
    // The setup's grid definitions (usp_DeleteGridDefBySetupID), then, when
    // they are gone, the files of its shapefiles, and then its row; True when
    // the row was deleted.
    bool DeleteSetup(int32_t setupId);
    // Deletes, for each shapefile grid definition of the setup, every entry of
    // the Shapefiles folder named after the shapefile with any extension;
    // entries that cannot be deleted are skipped.
    void DeleteSetupShapefiles(int32_t setupId);

    bool Delete(int32_t id) { return DeleteSetup(id); }

private:
    std::vector<std::string> SetupShapefileNames(int32_t setupId);
    void DeleteShapefiles(const std::vector<std::string>& names);
};

}  // namespace kestro
