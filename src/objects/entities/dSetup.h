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

    bool GetSetupByID(int32_t SetupID, TSetupRecord& Rec) { return GetByID(SetupID, Rec); }
    // The database compares the name (exactly).
    bool GetSetupByName(const std::string& Name, TSetupRecord& Rec) { return GetByName(-1, Name, Rec); }
    // Every setup in SetupID order; True when there is one.
    bool GetSetups(TSetupRecordArray& Recs) { return GetAll(-1, Recs); }
    // The new key from Seq_Setups goes into Rec.SetupID (-1 on failure).
    bool InsertSetup(TSetupRecord& Rec) { return Insert(Rec); }
    bool UpdateSetup(const TSetupRecord& Rec) { return Update(Rec); }
    // The setup's grid definitions (usp_DeleteGridDefBySetupID), then, when
    // they are gone, the files of its shapefiles, and then its row; True when
    // the row was deleted.
    bool DeleteSetup(int32_t SetupID);
    // Deletes, for each shapefile grid definition of the setup, every entry of
    // the Shapefiles folder named after the shapefile with any extension;
    // entries that cannot be deleted are skipped.
    void DeleteSetupShapefiles(int32_t SetupID);

    bool Delete(int32_t ID) { return DeleteSetup(ID); }

private:
    std::vector<std::string> SetupShapefileNames(int32_t SetupID);
    void DeleteShapefiles(const std::vector<std::string>& Names);
};

}  // namespace kestro
