#pragma once
// Setup variables as stored: the tables SetupVariableDataSets, SetupVariables
// (a gridded variable refers to its grid definition by key, a global one has
// none), SetupGlobalVariables (one value per global variable) and
// SetupGeographicVariables (one value per cell of a gridded variable).
#include "objects/db/FunctionObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

struct TSetupVariableDataSetRecord {
    int32_t SetupVariableDataSetID = -1;
    int32_t SetupID = -1;
    std::string SetupVariableDataSetName;
    static const TRecordLayout<TSetupVariableDataSetRecord>& Layout();
};
using TSetupVariableDataSetRecordArray = std::vector<TSetupVariableDataSetRecord>;

struct TSetupVariableRecord {
    int32_t SetupVariableID = -1;
    int32_t SetupVariableDataSetID = -1;
    std::string SetupVariableName;
    std::string GridDefinition;  // the grid definition's name; empty for a global variable

    static const TRecordLayout<TSetupVariableRecord>& Layout();
    static constexpr const char* EntityName = "SetupVariable";
    static constexpr const char* Alias = "sv";
    static const std::string& SelectSQL();
};
using TSetupVariableRecordArray = std::vector<TSetupVariableRecord>;

// Every field.
bool SameSetupVariableDataSetRecord(const TSetupVariableDataSetRecord& a, const TSetupVariableDataSetRecord& b);
bool SameSetupVariableRecord(const TSetupVariableRecord& a, const TSetupVariableRecord& b);

// Reads by key and by setup and name take the first row.
using TdSetupVariableDataSet = TTableDbObject<TSetupVariableDataSetRecord>;

// Variables are read with their grid definition's name joined in through a
// left join, so that global variables are found too; they are written
// through usp_AddSetupVariable and usp_UpdateSetupVariable.
class TdSetupVariable : public TJoinedDbObject<TSetupVariableRecord> {
public:
    using TJoinedDbObject::TJoinedDbObject;

    // True only when exactly one value row came back; Value is then its
    // value, none when the library leaves it empty.
    bool GetGlobalValue(int32_t setupVariableId, std::optional<float>& value);
    bool InsertGlobalValue(int32_t setupVariableId, float value);
    bool UpdateGlobalValue(int32_t setupVariableId, float value);

    // The opened query of the variable's cells (columns CColumn, Row,
    // VValue), every row fetched.
    TFbQuery GetGeographicValues(int32_t setupVariableId);
    bool DeleteGeographicValues(int32_t setupVariableId);
    // Copies the lines of the external table extSetupGeographicVariables
    // into the cells; True when any row arrived.
    bool InsertGeographicValues();
};

}  // namespace kestro
