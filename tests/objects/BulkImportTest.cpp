/*
 * Tests `TBulkImport`, which writes rows as fixed-width records into a bulk-load file for a
 * table's external table, then copies them into the target table. The copy can run after a delete
 * statement that has named parameters. Rows arrive either as a list or from a writer callback. The
 * tests check each member table, the record layout and number formats, and the replacement of an
 * owner's rows. They also check that bad fields are refused before anything changes, and how
 * failed copies, writers that throw, a full disk and a bad folder are handled. The fixture's
 * `Leftovers` checks that neither the file nor the external table is left after a run.
 */
#include "objects/db/BulkImport.h"

#include "objects/library/CmdGlobals.h"
#include "support/FullDisk.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestro {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using Rows = std::vector<std::vector<std::string>>;

class BulkImportTest : public ::testing::Test {
protected:
    test::TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    TDbObject sql{conn};

    TBulkImport Import(const TBulkTable& table) { return TBulkImport(conn, table); }
    int32_t Count(const std::string& from) {
        return sql.OpenQuery("SELECT COUNT(*) AS N FROM " + from).FieldByName("N").AsInteger();
    }
    // A new import for the same table gives the same `FilePath`, which the other tests also rely
    // on.
    bool Leftovers(const TBulkTable& t) {
        return std::filesystem::exists(Import(t).FilePath()) || sql.TableExists(t.ExternalTable);
    }
};

// Each case copies two rows into one member table. The run must print nothing and leave exactly
// two rows. The query then checks one value of the second row.
TEST_F(BulkImportTest, EveryMemberCopiesItsRows) {
    struct Case {
        const TBulkTable* table;
        Rows rows;
        std::string check;  // a query of one value of the second row
        double expected;
    } cases[] = {
        {&BulkPopulationEntries,
         {{"1", "1", "2", "3", "10", "20", "2000", "1234.5", "1"},
          {"1", "2", "2", "3", "11", "21", "2000", "0.25", "1"}},
         "SELECT VValue AS V FROM PopulationEntries WHERE RaceID = 2 AND CColumn = 11 AND \"ROW\" = 21",
         0.25},
        {&BulkPopulationGrowthWeights,
         {{"1", "2010", "1", "1", "5", "6", "1", "", "0.5"}, {"1", "2010", "1", "1", "7", "8", "1", "", "0.75"}},
         "SELECT VValue AS V FROM PopulationGrowthWeights WHERE TargetColumn = 7 AND EthnicityID IS NULL",
         0.75},
        {&BulkIncidenceEntries,
         {{"12345", "1", "1", "0.001"}, {"32767", "2", "3", "1e-05"}},
         "SELECT VValue AS V FROM IncidenceEntries WHERE IncidenceRateID = 32767",
         1e-05},
        {&BulkSetupGeographicVariables,
         {{"7", "1", "1", "3"}, {"7", "99999", "2", "-4.5"}},
         "SELECT VValue AS V FROM SetupGeographicVariables WHERE CColumn = 99999",
         -4.5},
        {&BulkInflationEntries,
         {{"3", "2000", "1", "1", "1"}, {"3", "2001", "1.1", "1.2", "1.3"}},
         "SELECT MedicalCostIndex AS V FROM InflationEntries WHERE YYear = 2001",
         1.2},
        {&BulkIncomeGrowthAdjFactors,
         {{"4", "2000", "1", "Mortality, Chronic Bronchitis", "", "", ""},
          {"4", "2001", "1.5", "Minor Restricted Activity Days", "Normal", "1.5", "0.25"}},
         "SELECT Mean AS V FROM IncomeGrowthAdjFactors WHERE EndpointGroups = 'Minor Restricted Activity Days'",
         1.5},
        {&BulkQALYEntries,
         {{"5", "0", "17", "0.1"}, {"5", "18", "99", "0.2"}},
         "SELECT QALY AS V FROM QALYEntries WHERE StartAge = 18 AND EndAge = 99",
         0.2},
        // Keys and cell positions wider than the three and six digits of old.
        {&BulkGridDefPercentageEntries,
         {{"999", "1", "1", "1", "1", "1.0", "0"}, {"2147483647", "2147483647", "1000000", "3", "4", "0.125", "2"}},
         "SELECT Percentage AS V FROM GridDefinitionPercentageEntries WHERE PercentageID = 2147483647 AND "
         "SourceColumn = 2147483647 AND SourceRow = 1000000 AND NormalizationState = 2",
         0.125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table->ExternalTable);
        auto import = Import(*c.table);
        CaptureStderr();
        // The target tables start empty in this test, so a count of 2 means only the copied rows
        // are there.
        EXPECT_EQ(import.Run(c.rows), 2);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(Count(c.table->TargetTable), 2);
        auto q = sql.OpenQuery(c.check);
        ASSERT_FALSE(q.Eof());
        EXPECT_FLOAT_EQ(q.FieldByName("V").AsFloat(), static_cast<float>(c.expected));
        EXPECT_FALSE(Leftovers(*c.table));
    }
}

// Numbers are right-aligned and padded with spaces. The widths are 3, 2, 2, 3, 6, 6, 4, 20 and 2,
// plus CR LF, which makes 50 bytes. Text fields are left-aligned: "Asthma" is padded at offset 29
// and "Normal" at offset 284.
TEST_F(BulkImportTest, RecordsAreFixedWidthWithCrLf) {
    auto import = Import(BulkPopulationEntries);
    std::string line = import.Line({"1", "2", "3", "4", "5", "6", "2000", "12345678901234567890", "9"});
    EXPECT_EQ(line.size(), 50u);
    EXPECT_EQ(line, "  1 2 3  4     5     6200012345678901234567890 9\r\n");
    auto income = Import(BulkIncomeGrowthAdjFactors);
    EXPECT_EQ(income.Line({"1", "2000", "1", "Asthma", "Normal", "1", "2"}).size(), 376u);
    EXPECT_EQ(income.Line({"1", "2000", "1", "Asthma", "Normal", "1", "2"}).substr(29, 8), "Asthma  ");
    EXPECT_EQ(income.Line({"1", "2000", "1", "Asthma", "Normal", "1", "2"}).substr(284, 8), "Normal  ");
    // The results match 15 significant digits in printf's %g style: 1/3 gives fifteen 3s, and 1e-7
    // switches to exponent form.
    EXPECT_EQ(BulkFloat(0.1), "0.1");
    EXPECT_EQ(BulkFloat(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(BulkFloat(1e-7), "1e-07");
    EXPECT_EQ(BulkInteger(-12), "-12");
}

TEST_F(BulkImportTest, OwnersStoredRowsAreReplaced) {
    sql.ExecSQL("INSERT INTO QALYEntries VALUES (1, 0, 10, 0.5)");
    sql.ExecSQL("INSERT INTO QALYEntries VALUES (1, 11, 20, 0.5)");
    sql.ExecSQL("INSERT INTO QALYEntries VALUES (2, 0, 99, 0.7)");
    auto import = Import(BulkQALYEntries);
    // The delete removes only dataset 1's two rows before the copy, so dataset 2's row survives.
    EXPECT_EQ(import.Run(Rows{{"1", "0", "99", "0.9"}}, "DELETE FROM QALYEntries WHERE QALYDataSetID = :QALYDataSetID",
                         {{"QALYDataSetID", int64_t(1)}}),
              1);
    EXPECT_EQ(Count("QALYEntries WHERE QALYDatasetID = 1"), 1);
    EXPECT_EQ(Count("QALYEntries WHERE QALYDatasetID = 2"), 1);

    // No rows: the stored ones go and nothing is copied.
    EXPECT_EQ(import.Run(Rows{}, "DELETE FROM QALYEntries WHERE QALYDataSetID = :ID", {{"ID", int64_t(2)}}), 0);
    EXPECT_EQ(Count("QALYEntries WHERE QALYDatasetID = 2"), 0);
}

// Each bad second row follows a good first row. In every case the run must throw before the
// delete, keep the one stored row, and leave no file. The expected fragment of the message names
// the value, and usually its field.
TEST_F(BulkImportTest, FieldsThatDoNotFitAreRefusedBeforeAnythingChanges) {
    sql.ExecSQL("INSERT INTO PopulationEntries VALUES (1, 1, 1, 1, 1, 1, 2000, 5, 1)");
    struct Case {
        std::vector<std::string> row;
        std::string value;
    } cases[] = {
        {{"1", "1", "1", "1", "1", "1", "2000", "123456789012345678901", "1"}, "'123456789012345678901'"},
        {{"1000", "1", "1", "1", "1", "1", "2000", "5", "1"}, "'1000' of field PopulationDataSetID"},
        {{"1", "100", "1", "1", "1", "1", "2000", "5", "1"}, "'100' of field RaceID"},
        {{"1", "1", "1", "1", "1234567", "1", "2000", "5", "1"}, "'1234567' of field CColumn"},
        {{"1", "1", "1", "1", "1", "1", "20x0", "5", "1"}, "'20x0' of field YYear"},
        {{"1", "1", "1", "1", "1", "1", "2000", "five", "1"}, "'five' of field VValue"},
        {{"1", "1", "1", "1", "1", "1", "2000", "inf", "1"}, "'inf' of field VValue"},
        {{"1", "1", "1", "1", "1", "1", "2000", "5\r\n", "1"}, "line break"},
        {{"1", "1", "1", "1", "1", "1", "2000", "5"}, "8 fields instead of 9"},
    };
    auto import = Import(BulkPopulationEntries);
    for (const auto& c : cases) {
        Rows rows{{"1", "1", "1", "1", "2", "2", "2000", "7", "1"}, c.row};
        try {
            import.Run(rows, "DELETE FROM PopulationEntries WHERE PopulationDataSetID = 1");
            ADD_FAILURE() << c.value;
        } catch (const EBulkImportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.value), std::string::npos) << e.what();
        }
        EXPECT_EQ(Count("PopulationEntries"), 1);
        EXPECT_FALSE(std::filesystem::exists(import.FilePath()));
    }
    auto incidence = Import(BulkIncidenceEntries);
    // The value 40000 fits in five characters but exceeds the SMALLINT range, which ends at 32767.
    EXPECT_THROW(incidence.Run(Rows{{"40000", "1", "1", "1"}}), EBulkImportError);  // fits CHAR(5), not SMALLINT
    // Twenty digits fit the value field, but one more digit is refused above.
    EXPECT_EQ(import.Run(Rows{{"1", "1", "1", "1", "1", "1", "2000", "12345678901234567890", "1"}}), 1);
}

// The insert fails in the database, so the run returns -1 and prints the engine's error with the
// command text. The stored row is still there afterwards, and nothing is left behind.
TEST_F(BulkImportTest, FailedCopyIsReportedAndKeepsTheStoredRows) {
    sql.ExecSQL("INSERT INTO PopulationEntries VALUES (1, 1, 1, 1, 1, 1, 2000, 5, 1)");
    auto import = Import(BulkPopulationEntries);
    CaptureStderr();
    // A blank race is null, which the table refuses.
    EXPECT_EQ(import.Run(Rows{{"1", "", "1", "1", "1", "1", "2000", "5", "1"}},
                         "DELETE FROM PopulationEntries WHERE PopulationDataSetID = 1"),
              -1);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find(" error raised : "), std::string::npos) << err;
    EXPECT_NE(err.find("CmdText: INSERT INTO PopulationEntries"), std::string::npos) << err;
    EXPECT_EQ(Count("PopulationEntries"), 1);
    EXPECT_FALSE(Leftovers(BulkPopulationEntries));
}

TEST_F(BulkImportTest, RowsMayComeFromAWriterThatStopsTheImport) {
    sql.ExecSQL("INSERT INTO InflationEntries VALUES (1, 2000, 1, 1, 1)");
    auto import = Import(BulkInflationEntries);
    // The writer has already added one record when it throws. The exception reaches the caller,
    // the delete leaves the stored row, and the partly written file is removed.
    EXPECT_THROW(import.Run(
                     [](TBulkRowWriter& w) {
                         w.AddRow({"1", "2001", "1", "1", "1"});
                         throw Exception("Invalid Year value: 20x1");
                     },
                     "DELETE FROM InflationEntries"),
                 Exception);
    EXPECT_EQ(Count("InflationEntries"), 1);
    EXPECT_FALSE(std::filesystem::exists(import.FilePath()));
}

// The bulk-load file on a full disk (a child process whose writes fail past a size, where
// the file alone is written): before its first record, in the middle of its records and in
// the bytes its close writes, the file is given up with an error naming it and the system's
// reason.
TEST_F(BulkImportTest, AFullDiskEndsTheFileWithTheSystemsReasonAndRemovesIt) {
    // Each record is 50 bytes, so the 2000 rows come to 100000 bytes. The limits fall before the
    // first byte, at the first byte, at the boundary after 1000 records, and one byte short of the
    // whole file.
    auto import = Import(BulkPopulationEntries);
    const auto rows = [](TBulkRowWriter& w) {
        for (int i = 0; i < 2000; ++i) w.AddRow({"1", "2", "3", "4", "5", "6", "2000", std::to_string(i), "9"});
    };
    // The file size limit applies to the child process, so the parent can go on writing after the
    // test. Each limit that gives the wrong message, or leaves the file behind, adds one line to
    // `found`.
    const std::string faults = test::ChildOutcome([&] {
        std::string found;
        for (int64_t limit : {0, 1, 50 * 1000, 2000 * 50 - 1}) {
            test::LimitFileSize(limit);
            const std::string message = test::MessageOf([&] { import.WriteFile(rows); });
            if (message != "Cannot write the bulk-load file " + import.FilePath() + ": File too large")
                found += "at " + std::to_string(limit) + ": " + message + "\n";
            if (std::filesystem::exists(import.FilePath()))
                found += "at " + std::to_string(limit) + ": the file stays\n";
        }
        return found;
    });
    EXPECT_EQ(faults, "");
}

TEST_F(BulkImportTest, FolderIsCheckedBeforeItReachesTheStatement) {
    // The folder comes with the connection, which names it when it opens.
    auto openedFor = [&](const std::string& folder) {
        auto c = std::make_unique<TFbConnection>();
        c->Open({db.Path(), DatabaseUser(), "", folder});
        return c;
    };
    // The file name starts with the bulk folder and "/extQALYEntries.", and the `rfind` at
    // position 0 checks only that prefix.
    EXPECT_EQ(TBulkImport(conn, BulkQALYEntries).FilePath().rfind(db.BulkFolder() + "/extQALYEntries.", 0), 0u);
    // A folder whose name holds a single quote is refused when the connection opens.
    EXPECT_THROW(openedFor("/tmp/it's"), EFbError);
    auto relative = openedFor("bulk");
    // A relative folder passes the open but makes the run throw.
    EXPECT_THROW(TBulkImport(relative.get(), BulkQALYEntries).Run(Rows{}), EBulkImportError);
    // The engine runs in its shared mode, where every attachment has the
    // configuration it opened with: a connection opened for another folder
    // reads its bulk-load files there, beside the first one's.
    test::TempFolder elsewhereFolder{"kestro-elsewhere"};
    // The trailing slash is part of the folder name that is passed in. The copy through this
    // second connection must succeed silently and store one row.
    auto elsewhere = openedFor(elsewhereFolder.Path() + "/");
    TBulkImport outside(elsewhere.get(), BulkQALYEntries);
    CaptureStderr();
    EXPECT_EQ(outside.Run(Rows{{"1", "0", "1", "0.5"}}), 1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(Count("QALYEntries"), 1);
}

}  // namespace
}  // namespace kestro
