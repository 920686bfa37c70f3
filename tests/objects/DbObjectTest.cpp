/*
 * Exercises the database object's queries, statements, cursors, row inserts and stored procedures
 * against a scratch test database, and the process-wide connection settings behind them. In each
 * fixture test, db is declared before obj, so the test database is built before obj asks for the
 * shared connection. The tests fix one reporting rule. A success writes nothing. A failure writes
 * one stderr line naming the error and the command or procedure, and the call returns its failure
 * value (Eof, 0, -1 or false) instead of throwing. The connection tests change globals such as
 * DatabasePath and the credentials, then set them back before ending.
 */
#include "objects/db/DbObject.h"

#include "objects/base/KestroCmdException.h"
#include "objects/library/CmdGlobals.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kestro {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class DbObjectTest : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so obj already holds whatever the connection call
    // returned. Stopping here with the connection error keeps a missing database from showing up
    // as many unrelated failures.
    void SetUp() override { ASSERT_NE(GetDatabaseConnection(), nullptr) << DatabaseConnectionError(); }
    test::TestDatabase db;
    // Declared after db because members are built in declaration order, so the test database
    // exists before the connection is taken.
    TDbObject obj{GetDatabaseConnection()};

    // Adds setup 1, data set 1 and the pollutant 'Ozone', in that order, since each later row
    // carries the key 1 of the row before. Each insert must touch exactly one row. usp_AddMonitor
    // later resolves the pollutant by this name.
    void AddSetupWithPollutant() {
        ASSERT_EQ(obj.ExecSQL("INSERT INTO Setups VALUES (1, 'United States')"), 1);
        ASSERT_EQ(obj.ExecSQL("INSERT INTO MonitorDataSets VALUES (1, 1, 'Library')"), 1);
        ASSERT_EQ(obj.ExecSQL("INSERT INTO Pollutants VALUES (1, 1, 'Ozone', 0)"), 1);
    }
};

TEST_F(DbObjectTest, QueryAndStatementSucceedQuietly) {
    CaptureStderr();
    // Parameters bind by the name after the colon. The call returns the affected row count: 1
    // here, while the update below matches no RaceID 42 and returns 0.
    EXPECT_EQ(obj.ExecSQL("INSERT INTO Races VALUES (:ID, :Name)", {{"ID", int64_t(1)}, {"Name", std::string("ALL")}}),
              1);
    EXPECT_EQ(obj.ExecSQL("UPDATE Races SET RaceName = 'x' WHERE RaceID = 42"), 0);
    auto q = obj.OpenQuery("SELECT * FROM Races WHERE RaceName = :RaceName", {{"RaceName", std::string("ALL")}});
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_FALSE(q.Eof());
    // An opened query already stands on its first row, so a field can be read without calling
    // Next.
    EXPECT_EQ(q.FieldByName("RaceID").AsInteger(), 1);
}

TEST_F(DbObjectTest, FailuresShowOneLineAndGiveTheFailureResult) {
    CaptureStderr();
    // A failed open gives back an inactive query at Eof rather than throwing, so a caller that
    // loops until Eof simply reads nothing.
    auto q = obj.OpenQuery("SELECT * FROM Nowhere");
    std::string err = GetCapturedStderr();
    EXPECT_TRUE(q.Eof());
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(err.rfind("EFbError error raised : ", 0), 0u) << err;
    EXPECT_NE(err.find(" | CmdText: SELECT * FROM Nowhere\n"), std::string::npos) << err;
    // Exactly one newline: the error text and the command text share one line, so each failure is
    // one line of the log.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

    CaptureStderr();
    // A failed statement returns 0, the same as one that matches no row, so only stderr tells the
    // two apart.
    EXPECT_EQ(obj.ExecSQL("DELETE FROM Nowhere"), 0);
    err = GetCapturedStderr();
    EXPECT_NE(err.find(" error raised : "), std::string::npos);
    EXPECT_NE(err.find("CmdText: DELETE FROM Nowhere"), std::string::npos);

    // An object built on a null connection still accepts calls; they return their failure value
    // and say there is no connection.
    TDbObject unconnected(nullptr);
    CaptureStderr();
    EXPECT_EQ(unconnected.ExecSQL("DELETE FROM Races"), 0);
    EXPECT_NE(GetCapturedStderr().find("No database connection"), std::string::npos);
}

TEST_F(DbObjectTest, CursorFailureIsShownAndReadsNothing) {
    CaptureStderr();
    auto c = obj.OpenCursor("SELECT * FROM Nowhere");
    EXPECT_TRUE(c.Eof());
    EXPECT_NE(GetCapturedStderr().find("error raised : "), std::string::npos);
    obj.ExecSQL("INSERT INTO Races VALUES (1, 'ALL')");
    auto ok = obj.OpenCursor("SELECT RaceName FROM Races WHERE RaceID = :ID", {{"ID", int64_t(1)}});
    // Field names match regardless of case, so 'racename' finds the RaceName column.
    EXPECT_EQ(ok.FieldByName("racename").AsString(), "ALL");
}

TEST_F(DbObjectTest, InsertRowDrawsKeysFromTheGenerator) {
    const std::string cmd = "INSERT INTO Races (RaceName) VALUES (:RaceName)";
    int32_t first = obj.InsertRow("Races", "Seq_Races", "RaceID", cmd, {{"RaceName", std::string("ALL")}});
    // The caller's RaceID of 777 is not used and the key still comes from the generator: with a
    // first key of 1, this one is 2.
    int32_t second = obj.InsertRow("Races", "Seq_Races", "RaceID", cmd,
                                   {{"RaceID", int64_t(777)}, {"RaceName", std::string("WHITE")}});
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, first + 1);
    auto q = obj.OpenQuery("SELECT RaceName FROM Races WHERE RaceID = :ID", {{"ID", int64_t(second)}});
    EXPECT_EQ(q.FieldByName("RaceName").AsString(), "WHITE");

    CaptureStderr();
    // Three refusals, each returning -1: an empty command, a null RaceName value, and a table name
    // that is not a bare name.
    EXPECT_EQ(obj.InsertRow("Races", "Seq_Races", "RaceID", "", {{"RaceName", std::string("X")}}), -1);
    EXPECT_EQ(obj.InsertRow("Races", "Seq_Races", "RaceID", cmd, {{"RaceName", std::monostate{}}}), -1);
    EXPECT_EQ(obj.InsertRow("Races; DROP TABLE Races", "Seq_Races", "RaceID", cmd, {}), -1);
    std::string err = GetCapturedStderr();
    // The three refusals write two lines between them, so not every refusal reports. The lines
    // that do report carry the command text.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("EFbError InsertRow : "), std::string::npos) << err;
    EXPECT_NE(err.find(" | CmdText: " + cmd), std::string::npos) << err;
    // Only the two good inserts are in the table; none of the refused calls left a row behind.
    EXPECT_EQ(obj.OpenQuery("SELECT COUNT(*) AS N FROM Races").FieldByName("N").AsInteger(), 2);
}

TEST_F(DbObjectTest, ProceduresReturnTheNewKey) {
    AddSetupWithPollutant();
    // Positions matter, because the test later edits entries 0 (MonitorID), 2 (Pollutant) and 5
    // (MonitorName) by index. A MonitorID of -1 asks the add procedure for a new key.
    TParamArray params = {{"MonitorID", int64_t(-1)},
                          {"MonitorDataSetID", int64_t(1)},
                          {"Pollutant", std::string("Ozone")},
                          {"Latitude", 35.0},
                          {"Longitude", -80.0},
                          {"MonitorName", std::string("A")},
                          {"MonitorDescription", std::string("")}};
    int32_t id = -1;
    // ExecProc returns success and writes the procedure's key into its last argument.
    ASSERT_TRUE(obj.ExecProc("usp_AddMonitor", params, id));
    EXPECT_GE(id, 1);

    params[0].Value = int64_t(id);
    params[5].Value = std::string("B");
    int32_t same = -5;
    // The update procedure hands back the key it was given, so the out value ends equal to id
    // instead of its starting -5.
    ASSERT_TRUE(obj.ExecProc("usp_UpdateMonitor", params, same));
    EXPECT_EQ(same, id);
    EXPECT_EQ(obj.OpenQuery("SELECT MonitorName FROM Monitors").FieldByName("MonitorName").AsString(), "B");

    params[2].Value = std::string("PM2.5");
    int32_t untouched = 123;
    CaptureStderr();
    // An unknown pollutant makes the procedure raise an error; ExecProc returns false and leaves
    // the out value at 123.
    EXPECT_FALSE(obj.ExecProc("usp_AddMonitor", params, untouched));
    std::string err = GetCapturedStderr();
    EXPECT_EQ(untouched, 123);
    // Procedure failures are worded ' error raised: ' with no space before the colon, unlike
    // statement failures. They end with the procedure name instead of the command text.
    EXPECT_NE(err.find(" error raised: "), std::string::npos) << err;
    EXPECT_NE(err.find("Unknown pollutant: PM2.5"), std::string::npos) << err;
    EXPECT_NE(err.find(" | StoredProcName: usp_AddMonitor\n"), std::string::npos) << err;
}

TEST_F(DbObjectTest, MonitorEntryProceduresCarryTheValuesBlock) {
    AddSetupWithPollutant();
    obj.ExecSQL("INSERT INTO Monitors VALUES (1, 1, 1, 0, 0, 'A', '')");
    obj.ExecSQL("INSERT INTO Metrics VALUES (1, 1, 'D8HourMax', 0)");
    // Built with an explicit length so every byte of the block is kept, then compared byte for
    // byte after the round trip.
    std::string block("\x01\x00\x02zip", 6);
    int32_t id = -1;
    // The add call names its parameters YYear and VValues, the update call below names them Year
    // and Values, and both succeed.
    ASSERT_TRUE(obj.ExecProc("usp_AddMonitorEntry",
                             {{"MonitorEntryID", int64_t(-1)},
                              {"MonitorID", int64_t(1)},
                              {"YYear", int64_t(2000)},
                              {"MetricName", std::string("D8HourMax")},
                              {"SeasonalMetricName", std::string("")},
                              {"Statistic", std::string("Mean")},
                              {"VValues", TBlobValue{block}}},
                             id));
    // id goes in as the key to update and receives the key back.
    ASSERT_TRUE(obj.ExecProc("usp_UpdateMonitorEntry",
                             {{"MonitorEntryID", int64_t(id)},
                              {"MonitorID", int64_t(1)},
                              {"Year", int64_t(2001)},
                              {"MetricName", std::string("D8HourMax")},
                              {"SeasonalMetricName", std::string("")},
                              {"Statistic", std::string("Max")},
                              {"Values", TBlobValue{block + "!"}}},
                             id));
    // The quoted alias keeps its case in SQL, yet FieldByName still finds it as 'metric' below.
    auto q = obj.OpenQuery(
        "SELECT me.YYear, m.MetricName AS \"Metric\", me.VValues FROM MonitorEntries me "
        "LEFT OUTER JOIN Metrics m ON (me.MetricID = m.MetricID)");
    EXPECT_EQ(q.FieldByName("YYear").AsInteger(), 2001);
    EXPECT_EQ(q.FieldByName("metric").AsString(), "D8HourMax");
    // The blob read back is the updated seven-byte block, so the update replaced the stored
    // values.
    EXPECT_EQ(q.FieldByName("VValues").AsBytes(), block + "!");
}

TEST_F(DbObjectTest, TableExistsBindsTheName) {
    CaptureStderr();
    // Names match whatever their case. The name is bound as a parameter, so a string with quotes
    // in it is only a name that does not exist, and no call writes to stderr.
    EXPECT_TRUE(obj.TableExists("extPopulationEntries"));
    EXPECT_TRUE(obj.TableExists("setups"));
    EXPECT_FALSE(obj.TableExists("NoSuchTable"));
    EXPECT_FALSE(obj.TableExists("X' OR '1'='1"));
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(DbObjectTest, SelectableProcedureOpensOnItsFirstRow) {
    obj.ExecSQL("INSERT INTO GridDefinitions VALUES (3, 1, 'County', 100, 1, 1)");
    obj.ExecSQL("INSERT INTO PopulationConfigurations VALUES (2, 'United States Census')");
    int32_t id = -1;
    // The procedure resolves the population configuration and the grid definition by the names
    // inserted just above.
    ASSERT_TRUE(obj.ExecProc("usp_AddPopulationDataSet",
                             {{"PopulationDataSetID", int64_t(-1)},
                              {"SetupID", int64_t(1)},
                              {"PopulationDataSetName", std::string("Census 2000")},
                              {"PopulationConfiguration", std::string("United States Census")},
                              {"GridDefinition", std::string("County")}},
                             id));
    // A selectable procedure opens like a query, already on its first result row.
    auto p = obj.OpenProc("usp_GetPopulationDataSetByName", {{"GridDefinition", std::string("County")},
                                                             {"PopulationDataSetName", std::string("Census 2000")}});
    ASSERT_FALSE(p.Eof());
    EXPECT_EQ(p.FieldByName("PopulationDataSetID").AsInteger(), id);
    EXPECT_EQ(p.FieldByName("PopulationDataSetName").AsString(), "Census 2000");
    EXPECT_EQ(p.FieldByName("PopulationConfiguration").AsString(), "United States Census");
    EXPECT_EQ(p.FieldByName("GridDefinitionName").AsString(), "County");

    CaptureStderr();
    // An unknown procedure gives an empty result and a stderr line naming it.
    auto none = obj.OpenProc("usp_Missing", {});
    EXPECT_TRUE(none.Eof());
    EXPECT_NE(GetCapturedStderr().find("StoredProcName: usp_Missing"), std::string::npos);
}

// Not a fixture test: it sets and clears the process-wide DatabasePath directly.
TEST(DatabaseConnection, PathGetsItsSeparator) {
    DatabasePath = "/data/kestro";
    // A separator is added only when the path lacks one, so both spellings give the same file.
    EXPECT_EQ(DatabaseFileSpec(), "/data/kestro/Kestro40.fdb");
    DatabasePath = "/data/kestro/";
    EXPECT_EQ(DatabaseFileSpec(), "/data/kestro/Kestro40.fdb");
    DatabasePath = "server:/srv/kestro";
    // A path with a host prefix is treated as plain text and gets the same separator and file
    // name.
    EXPECT_EQ(DatabaseFileSpec(), "server:/srv/kestro/Kestro40.fdb");
    // FreeGlobals resets DatabasePath to empty, so later tests start with no path.
    FreeGlobals();
    EXPECT_EQ(DatabasePath, "");
}

TEST(DatabaseConnection, OpensOnceAndAgainAfterShutdown) {
    test::TestDatabase db;
    // Folder() ends in a separator; cutting it off checks that the separator is added back.
    DatabasePath = db.Folder().substr(0, db.Folder().size() - 1);  // no trailing separator
    TFbConnection* c = GetDatabaseConnection();
    ASSERT_NE(c, nullptr) << DatabaseConnectionError();
    // A second call returns the same cached connection instead of opening another, and
    // RequireDatabaseConnection refers to that same one.
    EXPECT_EQ(GetDatabaseConnection(), c);
    EXPECT_EQ(&RequireDatabaseConnection(), c);
}

TEST(DatabaseConnection, FailureIsOneClearErrorWithoutThePassword) {
    FreeGlobals();
    // With no path set, the connection call returns null and prints its one-line error on stdout,
    // not stderr.
    CaptureStdout();
    EXPECT_EQ(GetDatabaseConnection(), nullptr);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Invalid database path.\n");
    CaptureStdout();
    // RequireDatabaseConnection throws the same text, which MessageOf collects; the throw itself
    // prints nothing.
    EXPECT_EQ(test::MessageOf([] { RequireDatabaseConnection(); }), "ERROR: Invalid database path.");
    // A command error is written by the entry when it ends the run, not where it is raised.
    EXPECT_EQ(GetCapturedStdout(), "");

    test::TempFolder temp{"kestro-nodb"};
    std::string folder = temp.Path() + "/";
    DatabasePath = folder + "missing/";
    // A recognisable password lets the checks below show that it never reaches a message or the
    // output.
    SetDatabaseCredentials("sysdba", "s3cret-Pw");
    CaptureStdout();
    CaptureStderr();
    // Opening a database in a folder that does not exist fails, and the reason is kept for
    // DatabaseConnectionError.
    EXPECT_EQ(GetDatabaseConnection(), nullptr);
    EXPECT_FALSE(DatabaseConnectionError().empty());
    try {
        RequireDatabaseConnection();
        ADD_FAILURE();
    } catch (const TKestroCmdException& e) {
        std::string msg = e.what();
        // The thrown message starts with the full file spec, built from the path and the fixed
        // file name, followed by the reason.
        EXPECT_EQ(msg.rfind("ERROR: Cannot open the database " + folder + "missing/Kestro40.fdb: ", 0), 0u) << msg;
        EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
        EXPECT_EQ(msg.find("s3cret-Pw"), std::string::npos);
    }
    std::string out = GetCapturedStdout() + GetCapturedStderr();
    // No complete line reached stdout or stderr during the failed open and the throw.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 0) << out;
    EXPECT_EQ(out.find("s3cret-Pw"), std::string::npos);
    // Puts back the credentials and globals the other tests rely on, since these are process-wide.
    SetDatabaseCredentials("sysdba", "plumbogin");
    FreeGlobals();
}

TEST(DatabaseConnection, CredentialsComeFromTheSettingsFile) {
    test::TempFolder temp{"kestro-ini"};
    std::string folder = temp.Path() + "/";
    {
        // Written inside its own block so the stream is closed and flushed before the file is
        // read.
        std::ofstream ini(folder + "Kestro 4.0.ini");
        ini << "[Database]\nPath=/data/\nUser=reader\nPassword=pw\n";
    }
    ReadDatabaseCredentials(folder + "Kestro 4.0.ini");
    EXPECT_EQ(DatabaseUser(), "reader");
    // A missing settings file leaves the credentials read earlier in place.
    ReadDatabaseCredentials(folder + "missing.ini");
    EXPECT_EQ(DatabaseUser(), "reader");
    SetDatabaseCredentials("sysdba", "plumbogin");
}

}  // namespace
}  // namespace kestro
