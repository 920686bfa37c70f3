/*
 * Tests the per-table import functions, which map named input columns onto bulk-load rows.
 * `MemoryRows` feeds in rows held in memory, as a `TDataSet` with no nulls. The fixture opens a
 * test database and a query object, and builds a population name lookup from four `Names` tables.
 * The tests check how names become ids, which values are defaulted, and how a bad column or value
 * either returns -1 with a message or throws. In every case the stored row count stays as it was.
 */
#include "objects/db/BulkImport.h"

#include "objects/library/CmdGlobals.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <map>

namespace kestro {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Rows held in memory, the way values handed in from outside arrive.
class MemoryRows : public TDataSet {
public:
    // The column names are handed to `Start` before any row is read.
    MemoryRows(std::vector<std::string> names, std::vector<std::vector<std::string>> rows) : FRows(std::move(rows)) {
        Start(std::move(names));
    }
    // `FNext` has already moved past the row just read. After the first row it is 1, so the
    // message reads "row 1", a one-based place.
    std::string RowPlace() const override { return "row " + std::to_string(FNext); }

protected:
    // Returns false once every row has been handed out. Each value is marked as not null, so an
    // empty string reaches the importer as an empty string.
    bool ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) override {
        if (FNext >= FRows.size()) return false;
        values = FRows[FNext++];
        nulls.assign(values.size(), 0);
        return true;
    }
    // Resetting to 0 lets the same rows be read again from the start.
    void Rewind() override { FNext = 0; }

private:
    std::vector<std::vector<std::string>> FRows;
    size_t FNext = 0;
};

// Builds a lookup that scans the map comparing names without regard to case, and returns -1 for a
// name it does not hold.
std::function<int32_t(const std::string&)> Names(std::map<std::string, int32_t> ids) {
    return [ids](const std::string& name) {
        for (const auto& [n, id] : ids)
            if (strcasecmp(n.c_str(), name.c_str()) == 0) return id;
        return -1;
    };
}

class BulkMembersTest : public ::testing::Test {
protected:
    test::TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    TDbObject sql{conn};
    // Each `Names` table holds "ALL" as id 1, or age range ids 10 and 11. The tests below expect
    // an empty value or an absent column to resolve to 1.
    TPopulationNameLookup lookup{Names({{"ALL", 1}, {"WHITE", 2}}), Names({{"ALL", 1}, {"HISPANIC", 2}}),
                                 Names({{"ALL", 1}, {"FEMALE", 2}}), Names({{"0TO4", 10}, {"5TO9", 11}})};

    int32_t Count(const std::string& from) {
        return sql.OpenQuery("SELECT COUNT(*) AS N FROM " + from).FieldByName("N").AsInteger();
    }
};

// The stored 1990 row of dataset 4 is replaced, so the query afterwards finds only the two
// imported rows.
TEST_F(BulkMembersTest, PopulationEntriesMapNamesToIDs) {
    sql.ExecSQL("INSERT INTO PopulationEntries VALUES (4, 1, 1, 10, 1, 1, 1990, 1, 1)");
    TBulkImport import(conn, BulkPopulationEntries);
    MemoryRows rows({"Column", "Col", "ROW", "year", "Race", "Gender", "Age Range", "Value"},
                    {{"3", "99", "4", "2000", "white", "", "0TO4", "12.5"},
                     {"3", "99", "4", "2000", "", "FEMALE", "5TO9", "7"},
                     {"3", "99", "4", "2000", "WHITE", "FEMALE", "5TO9", ""}});
    // The third row has an empty value and is not imported, so the result is 2.
    EXPECT_EQ(ImportPopulationEntries(import, rows, 4, lookup), 2);
    auto q = sql.OpenQuery("SELECT * FROM PopulationEntries ORDER BY AgeRangeID");
    ASSERT_EQ(q.RecordCount(), 2u);
    EXPECT_EQ(q.FieldByName("CColumn").AsInteger(), 3);  // "Column" wins over "Col"
    EXPECT_EQ(q.FieldByName("Row").AsInteger(), 4);
    EXPECT_EQ(q.FieldByName("RaceID").AsInteger(), 2);
    EXPECT_EQ(q.FieldByName("GenderID").AsInteger(), 1);     // empty: ALL
    EXPECT_EQ(q.FieldByName("EthnicityID").AsInteger(), 1);  // no column: ALL
    EXPECT_EQ(q.FieldByName("YYear").AsInteger(), 2000);
    EXPECT_FLOAT_EQ(q.FieldByName("VValue").AsFloat(), 12.5f);
}

// Each case is a missing column or an unknown name. The import returns -1, prints one error line,
// and leaves the one stored row in place.
TEST_F(BulkMembersTest, PopulationEntriesStopWithoutLosingStoredRows) {
    sql.ExecSQL("INSERT INTO PopulationEntries VALUES (4, 1, 1, 10, 1, 1, 1990, 1, 1)");
    TBulkImport import(conn, BulkPopulationEntries);
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> row;
        std::string message;
    } cases[] = {
        {{"Col", "Row", "Year", "Race", "AgeRange", "Population"}, {}, "Error: Field 'Gender' not found.\n"},
        {{"Col", "Row", "Year", "Race", "Gender", "AgeRange", "Population"},
         {"1", "1", "2000", "Martian", "", "0TO4", "5"},
         "Error: Invalid value for 'Race': Martian.\n"},
        {{"Col", "Row", "Year", "Race", "Gender", "AgeRange", "Population", "Ethnicity"},
         {"1", "1", "2000", "", "", "0TO4", "5", "Other"},
         "Error: Invalid value for 'Ethnicity': Other.\n"},
    };
    for (const auto& c : cases) {
        MemoryRows rows(c.names, {c.row});
        CaptureStderr();
        EXPECT_EQ(ImportPopulationEntries(import, rows, 4, lookup), -1);
        EXPECT_EQ(GetCapturedStderr(), c.message);
        EXPECT_EQ(Count("PopulationEntries"), 1);
    }
    MemoryRows badYear({"Col", "Row", "Year", "Race", "Gender", "AgeRange", "Population"},
                       {{"1", "1", "20x0", "", "", "0TO4", "5"}});
    // An unreadable year is thrown as an `Exception` rather than returned as -1, and the stored
    // row still survives.
    try {
        ImportPopulationEntries(import, badYear, 4, lookup);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Year value: 20x0");
    }
    EXPECT_EQ(Count("PopulationEntries"), 1);
}

TEST_F(BulkMembersTest, GrowthWeightsDefaultTheYearAndLeaveEthnicityBlank) {
    TBulkImport import(conn, BulkPopulationGrowthWeights);
    MemoryRows rows({"SourceCol", "SourceRow", "TargetColumn", "TargetRow", "Race", "Value", "Year"},
                    {{"37", "1", "120", "45", "WHITE", "0.25", "x"}, {"37", "1", "121", "45", "ALL", "0.75", "2015"}});
    // The year "x" cannot be read, so that row takes 2010, while the second row keeps 2015.
    // Ethnicity is stored as null rather than as the "ALL" id.
    EXPECT_EQ(ImportPopulationGrowthWeights(import, rows, 4, lookup), 2);
    auto q = sql.OpenQuery("SELECT * FROM PopulationGrowthWeights ORDER BY TargetColumn");
    EXPECT_EQ(q.FieldByName("YYear").AsInteger(), 2010);
    EXPECT_TRUE(q.FieldByName("EthnicityID").IsNull());
    EXPECT_EQ(q.FieldByName("RaceID").AsInteger(), 2);
    q.Next();
    EXPECT_EQ(q.FieldByName("YYear").AsInteger(), 2015);

    MemoryRows emptyRace({"SourceColumn", "SourceRow", "TargetCol", "TargetRow", "Race", "Population"},
                         {{"1", "1", "1", "1", "", "0.5"}});
    CaptureStderr();
    // An empty race is refused here, although population entries accept an empty race and turn it
    // into "ALL".
    EXPECT_EQ(ImportPopulationGrowthWeights(import, emptyRace, 4, lookup), -1);
    EXPECT_EQ(GetCapturedStderr(), "Error: Invalid value for 'Race': .\n");
    EXPECT_EQ(Count("PopulationGrowthWeights"), 2);
}

// Columns are taken by position and not by name. "C", "R" and "Rate" fill the column, the row and
// the value, and the fourth column is not used. The 77 passed in is stored as `IncidenceRateID`.
TEST_F(BulkMembersTest, IncidenceTakesTheFirstThreeFields) {
    TBulkImport import(conn, BulkIncidenceEntries);
    MemoryRows rows({"C", "R", "Rate", "Ignored"}, {{"5", "6", "0.0125", "x"}});
    EXPECT_EQ(ImportIncidenceEntries(import, rows, 77), 1);
    auto q = sql.OpenQuery("SELECT * FROM IncidenceEntries");
    EXPECT_EQ(q.FieldByName("IncidenceRateID").AsInteger(), 77);
    EXPECT_EQ(q.FieldByName("Row").AsInteger(), 6);
    EXPECT_FLOAT_EQ(q.FieldByName("VValue").AsFloat(), 0.0125f);
    MemoryRows narrow({"C", "R"}, {{"1", "2"}});
    // Two columns are too few for the three positions, so the import throws and the row imported
    // earlier remains.
    EXPECT_THROW(ImportIncidenceEntries(import, narrow, 77), EBulkImportError);
    EXPECT_EQ(Count("IncidenceEntries"), 1);
}

}  // namespace
}  // namespace kestro
