/*
 * Tests the Firebird access layer in two parts. The first part is pure text work: translating
 * named parameters into positional marks, telling a server name from a file path, and checking
 * plain SQL names. The second part runs against a test::TestDatabase that each fixture opens
 * through one connection in SetUp. These tests cover statements, queries, transactions, procedures
 * and cursors. Several of them open a second connection to the same file to see what another
 * attachment observes. Cursors are checked against a query over the same SELECT, which must give
 * the same rows, values and places.
 */
#include "platform/FirebirdDb.h"

#include "objects/library/CmdGlobals.h"
#include "platform/EmptyValue.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestro {
namespace {

// The cases show what must stay untouched: quoted strings, doubled quotes, double-quoted names,
// line comments and block comments. Only a colon outside all of these starts a name. A name used
// twice yields one entry per mark, so "Id" appears twice.
TEST(FirebirdNames, NamedParametersBecomePositions) {
    struct Case {
        const char* sql;
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "b"}},
        {"UPDATE T SET X = :Id WHERE Y = :Id", "UPDATE T SET X = ? WHERE Y = ?", {"Id", "Id"}},
        {"SELECT ':no', \"a:b\" FROM T WHERE Z = :Z", "SELECT ':no', \"a:b\" FROM T WHERE Z = ?", {"Z"}},
        {"SELECT 'it''s :x' FROM T -- :c\nWHERE A=:A /* :d */",
         "SELECT 'it''s :x' FROM T -- :c\nWHERE A=? /* :d */",
         {"A"}},
        {"SELECT 1 FROM T", "SELECT 1 FROM T", {}},
    };
    for (const auto& c : cases) {
        auto t = TranslateNamedParams(c.sql);
        EXPECT_EQ(t.Text, c.text) << c.sql;
        EXPECT_EQ(t.Names, c.names) << c.sql;
        // Marks holds the offset of each '?' in the translated text, one per name and in order. In
        // the first case, "SELECT * FROM T WHERE A = ?" puts the first mark at offset 26.
        ASSERT_EQ(t.Marks.size(), t.Names.size()) << c.sql;
        for (size_t mark : t.Marks) EXPECT_EQ(t.Text.at(mark), '?') << c.sql;
    }
}

// A colon alone does not mean a host. In "C:/db" it follows a single drive letter, and in
// "/odd:dir" it comes after a slash, so both count as paths. "server:" and "localhost/3051:"
// before the path both count as hosts.
TEST(FirebirdNames, HostIsToldFromPath) {
    EXPECT_FALSE(FbNameHasHost("/var/db/Kestro40.fdb"));
    EXPECT_FALSE(FbNameHasHost("C:/db/Kestro40.fdb"));
    EXPECT_FALSE(FbNameHasHost("/odd:dir/Kestro40.fdb"));
    EXPECT_TRUE(FbNameHasHost("server:/var/db/Kestro40.fdb"));
    EXPECT_TRUE(FbNameHasHost("localhost/3051:/var/db/Kestro40.fdb"));
    EXPECT_TRUE(FbNameHasHost("server:kestro"));
    // IsPlainSqlName rejects names that could carry more SQL, names beginning with a digit, and
    // the empty name.
    EXPECT_TRUE(IsPlainSqlName("Seq_Pollutants"));
    EXPECT_FALSE(IsPlainSqlName("Setups; DROP TABLE Setups"));
    EXPECT_FALSE(IsPlainSqlName("1abc"));
    EXPECT_FALSE(IsPlainSqlName(""));
}

// Only the database path is set; every other connect parameter keeps its default.
TFbConnectParams Embedded(const std::string& path) {
    TFbConnectParams p;
    p.Database = path;
    return p;
}

// SetUp opens the connection after both members are constructed, so each test starts attached to
// its own database.
class FirebirdDbTest : public ::testing::Test {
protected:
    void SetUp() override { conn.Open(Embedded(db.Path())); }
    // db is declared before conn, so conn is destroyed first and the attachment closes before the
    // test database goes away.
    test::TestDatabase db;
    TFbConnection conn;
};

// Execute returns the number of rows affected. ":ID" used twice in one SELECT is bound from the
// single "ID" parameter.
TEST_F(FirebirdDbTest, SameNameTwiceAndRowsAffected) {
    EXPECT_EQ(conn.Execute("INSERT INTO Setups (SetupID, SetupName) VALUES (:ID, :Name)",
                           {{"ID", int64_t(1)}, {"Name", std::string("United States")}}),
              1);
    EXPECT_EQ(conn.Execute("INSERT INTO Setups (SetupID, SetupName) VALUES (:ID, :Name)",
                           {{"ID", int64_t(2)}, {"Name", std::string("China")}}),
              1);
    auto q = conn.Query("SELECT SetupID FROM Setups WHERE SetupID = :ID OR SetupID = :ID + 1 ORDER BY SetupID",
                        {{"ID", int64_t(1)}});
    ASSERT_EQ(q.RecordCount(), 2u);
    // Field lookup ignores case: "setupid" finds the column the engine reports as SETUPID.
    EXPECT_EQ(q.FieldByName("setupid").AsInteger(), 1);
    q.Next();
    EXPECT_EQ(q.FieldByName("SetupID").AsInteger(), 2);
    q.Next();
    EXPECT_TRUE(q.Eof());
    // An UPDATE that matches no row returns 0 rather than failing.
    EXPECT_EQ(conn.Execute("UPDATE Setups SET SetupName = :Name WHERE SetupID = :ID",
                           {{"Name", std::string("x")}, {"ID", int64_t(99)}}),
              0);
    EXPECT_EQ(conn.Execute("DELETE FROM Setups"), 2);
}

// CHAR(10) pads 'ab' with blanks, and AsString returns it trimmed. The alias in double quotes
// keeps its space and mixed case, yet is still found case-insensitively.
TEST_F(FirebirdDbTest, FieldsByNameIgnoreCaseAndCharIsTrimmed) {
    auto q = conn.Query(
        "SELECT CAST('ab' AS CHAR(10)) AS \"Monitor Name\", CAST(NULL AS INTEGER) AS N, "
        "CAST(2.5 AS FLOAT) AS F, CAST(12.34 AS NUMERIC(9,2)) AS D, TRUE AS B FROM RDB$DATABASE");
    EXPECT_EQ(q.FieldByName("monitor NAME").AsString(), "ab");
    EXPECT_TRUE(q.FieldByName("n").IsNull());
    // An empty value is no number: read as one it names the value, unless the reader gives its meaning.
    EXPECT_THROW(
        try { q.FieldByName("n").AsInteger(); } catch (const EEmptyValue& e) {
            // Place of an unaliased computed column is the engine's upper-case alias "N".
            EXPECT_EQ(e.Place(), "N");
            throw;
        },
        EEmptyValue);
    EXPECT_THROW(q.FieldByName("n").AsBoolean(), EEmptyValue);
    // AsIntegerOr gives its default for null instead of throwing. AsString gives "" for null.
    EXPECT_EQ(q.FieldByName("n").AsIntegerOr(-1), -1);
    EXPECT_EQ(q.FieldByName("n").AsString(), "");
    EXPECT_FLOAT_EQ(q.FieldByName("F").AsFloat(), 2.5f);
    EXPECT_DOUBLE_EQ(q.FieldByName("D").AsDouble(), 12.34);
    EXPECT_TRUE(q.FieldByName("b").AsBoolean());
    // FindField reports a missing name as nullptr, while FieldByName throws EFbError for it.
    EXPECT_EQ(q.FindField("missing"), nullptr);
    EXPECT_THROW(q.FieldByName("missing"), EFbError);
}

// ROW is a reserved word, so the statement must quote it. The string "4" bound to it reads back as
// the integer 4.
TEST_F(FirebirdDbTest, ReservedRowColumnAndTypesRoundTrip) {
    conn.Execute("INSERT INTO IncidenceEntries (IncidenceRateID, CColumn, \"ROW\", VValue) VALUES (:R, :C, :Row, :V)",
                 {{"R", int64_t(7)}, {"C", int64_t(3)}, {"Row", std::string("4")}, {"V", 0.125}});
    auto q = conn.Query("SELECT CColumn, \"ROW\", VValue FROM IncidenceEntries WHERE IncidenceRateID = :R",
                        {{"R", int64_t(7)}});
    EXPECT_EQ(q.FieldByName("Row").AsInteger(), 4);
    EXPECT_EQ(q.FieldByName("CColumn").AsInteger(), 3);
    EXPECT_FLOAT_EQ(q.FieldByName("VValue").AsFloat(), 0.125f);
    // A column of a table is named as the schema spells it, whatever the query calls it.
    EXPECT_EQ(q.FieldByName("VValue").Place(), "IncidenceEntries.VValue");
    EXPECT_EQ(q.FieldByName("Row").Place(), "IncidenceEntries.ROW");
    conn.Execute("UPDATE IncidenceEntries SET VValue = NULL");
    // e.VValue is aliased "Rate", yet its Place and its message still name the table column. The
    // computed "Twice" has no table column, so its Place is its upper-case alias.
    q = conn.Query("SELECT e.VValue AS \"Rate\", 2 * e.VValue AS Twice FROM IncidenceEntries e");
    EXPECT_THROW(
        try { q.FieldByName("Rate").AsDouble(); } catch (const EEmptyValue& e) {
            EXPECT_EQ(std::string(e.what()),
                      "IncidenceEntries.VValue is empty in the library: a number is needed there.");
            throw;
        },
        EEmptyValue);
    EXPECT_EQ(q.FieldByName("Twice").Place(), "TWICE");

    // An integer 1 stored in ReadOnly reads back as true through AsBoolean.
    conn.Execute("INSERT INTO CRFunctionDataSets VALUES (1, 1, :Name, :RO)",
                 {{"Name", std::string("Library")}, {"RO", int64_t(1)}});
    q = conn.Query("SELECT ReadOnly FROM CRFunctionDataSets");
    EXPECT_TRUE(q.FieldByName("ReadOnly").AsBoolean());
}

// 100000 bytes cycling through 0..250 include zero bytes. A round trip therefore shows the blob is
// not cut at the first NUL.
TEST_F(FirebirdDbTest, BlobsRoundTrip) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i % 251);
    std::string formula(40000, 'x');
    conn.Execute("INSERT INTO MonitorEntries (MonitorEntryID, MonitorID, YYear, VValues) VALUES (1, 1, 2000, :V)",
                 {{"V", TBlobValue{bytes}}});
    conn.Execute("INSERT INTO CustomMetrics VALUES (:ID, :F)", {{"ID", int64_t(1)}, {"F", formula}});
    // An empty TBlobValue reads back as the empty string through AsBytes.
    conn.Execute("INSERT INTO MonitorEntries (MonitorEntryID, MonitorID, YYear, VValues) VALUES (2, 1, 2000, :V)",
                 {{"V", TBlobValue{}}});
    auto q = conn.Query("SELECT VValues FROM MonitorEntries ORDER BY MonitorEntryID");
    EXPECT_EQ(std::get<TBlobValue>(q.FieldByName("VValues").Value).Bytes, bytes);
    q.Next();
    EXPECT_EQ(q.FieldByName("VValues").AsBytes(), "");
    q = conn.Query("SELECT MetricFunction FROM CustomMetrics");
    EXPECT_EQ(q.FieldByName("MetricFunction").AsString(), formula);
}

// Each Execute on the connection commits by itself, so the second attachment sees the row at once.
// A failing insert leaves the count at 1.
TEST_F(FirebirdDbTest, EachStatementCommitsItself) {
    TFbConnection other;
    other.Open(Embedded(db.Path()));
    conn.Execute("INSERT INTO Races VALUES (1, 'ALL')");
    EXPECT_EQ(other.Query("SELECT * FROM Races").RecordCount(), 1u);
    EXPECT_THROW(conn.Execute("INSERT INTO Races VALUES (2, NULL)"), EFbError);
    EXPECT_EQ(other.Query("SELECT * FROM Races").RecordCount(), 1u);
}

TEST_F(FirebirdDbTest, TransactionTakesEffectOnCommitOnly) {
    TFbConnection other;
    other.Open(Embedded(db.Path()));
    // Counting through the other connection shows only what has been committed.
    auto races = [&] { return other.Query("SELECT * FROM Races").RecordCount(); };
    {
        TFbTransaction tra(conn);
        EXPECT_EQ(tra.Execute("INSERT INTO Races VALUES (:ID, 'ALL')", {{"ID", int64_t(1)}}), 1);
        // Inside the transaction its own insert is visible, while the other connection still sees
        // none.
        EXPECT_EQ(tra.Query("SELECT * FROM Races").RecordCount(), 1u);
        EXPECT_EQ(races(), 0u);
    }  // freed without a commit: rolled back
    EXPECT_EQ(races(), 0u);

    TFbTransaction tra(conn);
    tra.Execute("INSERT INTO Races VALUES (1, 'ALL')");
    // A table declared and committed elsewhere while the transaction runs is usable in it.
    conn.Execute("CREATE TABLE LateTable (X INTEGER)");
    conn.Execute("INSERT INTO LateTable VALUES (7)");
    EXPECT_EQ(tra.Execute("INSERT INTO Races SELECT X, 'Late' FROM LateTable"), 1);
    // After Commit the transaction is inactive. Both Execute and a second Commit then throw
    // instead of opening a new transaction.
    tra.Commit();
    EXPECT_FALSE(tra.Active());
    EXPECT_EQ(races(), 2u);
    EXPECT_THROW(tra.Execute("INSERT INTO Races VALUES (3, 'x')"), EFbError);
    EXPECT_THROW(tra.Commit(), EFbError);
}

// Two transactions insert the same key. Whether the second thread reaches its insert before or
// after first.Commit(), it must end in EFbError, and only "First" remains.
TEST_F(FirebirdDbTest, SecondWriterOfAKeyWaitsAndFailsOnceTheFirstCommits) {
    TFbConnection other;
    other.Open(Embedded(db.Path()));
    TFbTransaction first(conn);
    first.Execute("INSERT INTO Races VALUES (1, 'First')");
    std::string secondError;
    std::thread second([&] {
        try {
            TFbTransaction tra(other);
            tra.Execute("INSERT INTO Races VALUES (1, 'Second')");
            tra.Commit();
        } catch (const EFbError& e) {
            secondError = e.what();
        }
    });
    first.Commit();
    // secondError is written by the thread. The join makes that write visible before it is read.
    second.join();
    EXPECT_NE(secondError, "");
    auto q = conn.Query("SELECT RaceName FROM Races");
    ASSERT_EQ(q.RecordCount(), 1u);
    EXPECT_EQ(q.FieldByName("RaceName").AsString(), "First");
}

TEST_F(FirebirdDbTest, ErrorsNameTheirCause) {
    try {
        conn.Query("SELECT * FROM NoSuchTable");
        FAIL();
    } catch (const EFbError& e) {
        // The engine's message names the table in upper case, and ClassName reports the
        // exception's own class.
        EXPECT_NE(std::string(e.what()).find("NOSUCHTABLE"), std::string::npos) << e.what();
        EXPECT_EQ(e.ClassName(), "EFbError");
    }
    // Supplying a parameter name the SQL does not use is an error, not something silently ignored.
    EXPECT_THROW(conn.Query("SELECT * FROM Setups WHERE SetupID = :ID", {{"Other", int64_t(1)}}), EFbError);
    TFbConnection closed;
    // A connection that was never opened throws on use.
    EXPECT_THROW(closed.Query("SELECT 1 FROM RDB$DATABASE"), EFbError);
    TFbConnection missing;
    EXPECT_THROW(missing.Open(Embedded(db.Folder() + "none/Kestro40.fdb")), EFbError);
}

TEST_F(FirebirdDbTest, ProceduresTakeNamedInputsAndReturnOutputs) {
    conn.Execute("INSERT INTO Setups VALUES (1, 'S')");
    conn.Execute("INSERT INTO MonitorDataSets VALUES (1, 1, 'M')");
    conn.Execute("INSERT INTO Pollutants VALUES (5, 1, 'Ozone', 0)");
    // Inputs are matched to the procedure's parameters by name. Outputs come back as fields, so
    // the MonitorID passed as -1 returns as the new id, which is at least 1.
    auto out = conn.ExecuteProcedure("usp_AddMonitor", {{"MonitorID", int64_t(-1)},
                                                        {"MonitorDataSetID", int64_t(1)},
                                                        {"Pollutant", std::string("Ozone")},
                                                        {"Latitude", 35.5},
                                                        {"Longitude", -80.25},
                                                        {"MonitorName", std::string("A1")},
                                                        {"MonitorDescription", std::string("d")}});
    int id = out.FieldByName("MonitorID").AsInteger();
    EXPECT_GE(id, 1);
    auto q = conn.Query("SELECT PollutantID, Longitude FROM Monitors WHERE MonitorID = :ID", {{"ID", int64_t(id)}});
    EXPECT_EQ(q.FieldByName("PollutantID").AsInteger(), 5);
    EXPECT_FLOAT_EQ(q.FieldByName("Longitude").AsFloat(), -80.25f);
    EXPECT_THROW(conn.ExecuteProcedure("usp_AddMonitor",
                                       {{"MonitorDataSetID", int64_t(1)}, {"Pollutant", std::string("PM2.5")}}),
                 EFbError);
    EXPECT_THROW(conn.ExecuteProcedure("usp_AddMonitor", {{"Nonsense", int64_t(1)}}), EFbError);
    EXPECT_THROW(conn.ExecuteProcedure("usp_NoSuchProc", {}), EFbError);
}

TEST_F(FirebirdDbTest, CursorReadsRowByRow) {
    // An EXECUTE BLOCK fills 5000 rows in one statement, with CColumn running 0..4999, ROW one
    // higher, and VValue half of CColumn.
    conn.ExecuteImmediate(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 5000) DO BEGIN "
        "INSERT INTO IncidenceEntries VALUES (1, :I, :I + 1, :I * 0.5); I = I + 1; END END");
    auto c = conn.OpenCursor(
        "SELECT CColumn, \"ROW\", VValue FROM IncidenceEntries WHERE IncidenceRateID = :ID "
        "ORDER BY CColumn",
        {{"ID", int64_t(1)}});
    // FieldIndex ignores case and gives the position within the SELECT list. It returns -1 for an
    // unknown name rather than throwing.
    int col = c.FieldIndex("ccolumn");
    ASSERT_EQ(col, 0);
    EXPECT_EQ(c.FieldIndex("missing"), -1);
    int n = 0;
    for (; !c.Eof(); c.Next(), ++n) {
        ASSERT_EQ(c.Field(col).AsInteger(), n);
        ASSERT_EQ(c.FieldByName("Row").AsInteger(), n + 1);
        ASSERT_FLOAT_EQ(c.FieldByName("VVALUE").AsFloat(), n * 0.5f);
    }
    EXPECT_EQ(n, 5000);
    // Reading a field once the cursor is at Eof throws, and calling Next there keeps it at Eof.
    EXPECT_THROW(c.Field(0), EFbError);
    c.Next();
    EXPECT_TRUE(c.Eof());
    // The cursor's reading transaction does not hold up writers.
    EXPECT_EQ(conn.Execute("DELETE FROM IncidenceEntries"), 5000);
    EXPECT_TRUE(conn.OpenCursor("SELECT * FROM IncidenceEntries").Eof());
    EXPECT_THROW(conn.OpenCursor("SELECT * FROM Nowhere"), EFbError);
    EXPECT_THROW(conn.OpenCursor("DELETE FROM Races"), EFbError);
    // A default cursor is already at Eof and finds no field.
    TFbCursor closed;
    EXPECT_TRUE(closed.Eof());
    EXPECT_EQ(closed.FindField("x"), nullptr);
}

// A SELECT of numbers comes from the engine in blocks of rows: every row, null
// and value arrives as a query of the same SELECT reads it, however many rows
// the last block holds; a SELECT with text is read a row at a time, alike.
TEST_F(FirebirdDbTest, CursorInBlocksGivesTheRowsOfAQuery) {
    // The first SELECT holds integers and a FLOAT. The second casts to BIGINT, SMALLINT and DOUBLE
    // and adds a boolean comparison. The third adds a text column.
    const char* const selects[] = {
        "SELECT CColumn, \"ROW\", VValue FROM IncidenceEntries WHERE IncidenceRateID = :ID ORDER BY CColumn",
        "SELECT CAST(CColumn AS BIGINT) AS B, CAST(\"ROW\" AS SMALLINT) AS S, CAST(VValue AS DOUBLE PRECISION) AS D, "
        "CColumn > :Least AS F FROM IncidenceEntries WHERE IncidenceRateID = :ID AND CColumn >= 0 ORDER BY CColumn",
        "SELECT CColumn, 'c' || CColumn AS T FROM IncidenceEntries WHERE IncidenceRateID = :ID ORDER BY CColumn",
    };
    // Row counts cover an empty result and a single row. They also include counts either side of
    // 64 and 128, so every way a last block can end is met.
    for (int rows : {0, 1, 63, 64, 65, 128, 300}) {
        conn.Execute("DELETE FROM IncidenceEntries");
        // Values of nine digits (a FLOAT's every bit) and a null every seventh row.
        conn.ExecuteImmediate("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(rows) +
                              ") DO BEGIN INSERT INTO IncidenceEntries VALUES (1, :I, :I + 1, "
                              "IIF(MOD(:I, 7) = 3, NULL, :I / 3.0e0 + 1.0e-7)); I = I + 1; END END");
        for (const char* sql : selects) {
            // Only the second SELECT uses :Least. Since an unused name throws, each SELECT is
            // given exactly the names it uses.
            const TParamArray params = std::string(sql).find(":Least") == std::string::npos
                                           ? TParamArray{{"ID", int64_t(1)}}
                                           : TParamArray{{"ID", int64_t(1)}, {"Least", int64_t(3)}};
            TFbQuery query = conn.Query(sql, params);
            TFbCursor cursor = conn.OpenCursor(sql, params);
            ASSERT_EQ(cursor.FieldNames(), query.FieldNames()) << sql;
            int read = 0;
            // Both readers advance in step. The check that the cursor is at Eof after the loop
            // catches a cursor that yields more rows than the query.
            for (; !query.Eof(); query.Next(), cursor.Next(), ++read) {
                ASSERT_FALSE(cursor.Eof()) << sql << ": " << read << " of " << rows << " rows";
                for (size_t f = 0; f < query.FieldNames().size(); ++f) {
                    const TFbField& got = cursor.Field(static_cast<int>(f));
                    const TFbField& expected = query.FieldByName(query.FieldNames()[f]);
                    ASSERT_EQ(got.Value, expected.Value) << sql << ": row " << read << ", field " << f;
                    ASSERT_EQ(got.Place(), expected.Place()) << sql << ": row " << read << ", field " << f;
                }
            }
            EXPECT_EQ(read, rows) << sql;
            EXPECT_TRUE(cursor.Eof()) << sql;
        }
    }
}

// The texts of the statements the connection holds prepared, but for the
// one that lists them: how its open cursors read, seen from the engine.
std::vector<std::string> PreparedStatements(TFbConnection& conn) {
    // rfind(self, 0) tests whether a text starts with self. This drops the listing query itself,
    // which the engine also reports while it runs.
    const std::string self = "SELECT MON$SQL_TEXT FROM MON$STATEMENTS";
    TFbQuery q = conn.Query(self + " WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    std::vector<std::string> texts;
    for (; !q.Eof(); q.Next())
        if (q.FieldByName("MON$SQL_TEXT").AsString().rfind(self, 0) != 0)
            texts.push_back(q.FieldByName("MON$SQL_TEXT").AsString());
    return texts;
}

// Each SELECT is prepared once per cursor, in the form its first cursor found
// for it: a block for numbers alone, the SELECT itself for text or when the
// engine will not compile its block; every cursor reads the rows a query does.
TEST_F(FirebirdDbTest, CursorFormIsDecidedOncePerSelect) {
    conn.ExecuteImmediate(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100) DO BEGIN "
        "INSERT INTO IncidenceEntries VALUES (1, :I, :I + 1, :I * 0.5); I = I + 1; END END");
    const struct {
        std::string sql;
        bool blocks;
    } cases[] = {
        {"SELECT CColumn, VValue FROM IncidenceEntries WHERE IncidenceRateID = :ID", true},
        {"SELECT CColumn, 'c' || CColumn AS T FROM IncidenceEntries WHERE IncidenceRateID = :ID", false},
        // A line comment at the end of the SELECT takes the rest of its block with it.
        {"SELECT CColumn, VValue FROM IncidenceEntries WHERE IncidenceRateID = :ID -- every row", false},
    };
    // A second round over the same SELECT must find the form already decided. Exactly one
    // statement must be prepared, since the first round's cursor and query have gone out of scope.
    for (const auto& c : cases)
        for (int round = 0; round < 2; ++round) {
            const TParamArray params{{"ID", int64_t(1)}};
            TFbCursor cursor = conn.OpenCursor(c.sql, params);
            const std::vector<std::string> prepared = PreparedStatements(conn);
            ASSERT_EQ(prepared.size(), 1u) << c.sql << ", round " << round;
            // A block form shows as a prepared text beginning with EXECUTE BLOCK. The plain form
            // shows as the SELECT itself.
            EXPECT_EQ(prepared[0].rfind("EXECUTE BLOCK", 0) == 0, c.blocks) << c.sql << ", round " << round;
            TFbQuery query = conn.Query(c.sql, params);
            for (; !query.Eof(); query.Next(), cursor.Next()) {
                ASSERT_FALSE(cursor.Eof()) << c.sql;
                // Column 1 is VValue or the text T, whichever the SELECT lists second.
                ASSERT_EQ(cursor.Field(1).Value, query.FieldByName(query.FieldNames()[1]).Value) << c.sql;
            }
            EXPECT_TRUE(cursor.Eof()) << c.sql;
        }
}

// A change of the schema on the connection makes the next cursor decide
// again: a column that became text is read as text, not through the block
// of numbers an earlier cursor over the same SELECT took. The statement that
// changes it is told by its text, whatever its case and however it begins.
TEST_F(FirebirdDbTest, CursorFormFollowsAChangeOfTheSchema) {
    const std::string sql = "SELECT X FROM Changing";
    const struct {
        const char* how;
        std::vector<std::string> statements;
    } changes[] = {
        {"dropped and created", {"DROP TABLE Changing", "CREATE TABLE Changing (X VARCHAR(32))"}},
        {"altered after a comment, in lower case",
         {"/* text now */ alter table Changing alter column X type varchar(32)"}},
        {"recreated after a line comment", {"  -- text now\n\tRECREATE TABLE Changing (X VARCHAR(32))"}},
    };
    for (const auto& change : changes) {
        // RECREATE restores a DOUBLE PRECISION column before each change, so every change starts
        // from a cursor form decided on numbers.
        conn.ExecuteImmediate("RECREATE TABLE Changing (X DOUBLE PRECISION)");
        conn.Execute("INSERT INTO Changing VALUES (1.5)");
        EXPECT_DOUBLE_EQ(conn.OpenCursor(sql).Field(0).AsDouble(), 1.5) << change.how;
        conn.Execute("DELETE FROM Changing");
        // Schema changes go through Execute on the same connection. That is how the connection
        // learns to decide the form again.
        for (const std::string& statement : change.statements) conn.Execute(statement);
        conn.Execute("INSERT INTO Changing VALUES ('abc')");
        EXPECT_EQ(conn.OpenCursor(sql).Field(0).AsString(), "abc") << change.how;
    }
}

// A block that fails while the engine reads its rows reports the failure when
// the cursor opens: the SELECT is not run a second time row by row (a
// sequence counts the rows read, each of the four up to the failing one once).
TEST_F(FirebirdDbTest, CursorInBlocksReportsAFailedReadOnce) {
    // Each row read draws one value from Reads. The division by zero at CColumn = 3 makes the read
    // fail.
    conn.ExecuteImmediate("CREATE SEQUENCE Reads");
    conn.ExecuteImmediate(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 10) DO BEGIN "
        "INSERT INTO IncidenceEntries VALUES (1, :I, :I + 1, 0); I = I + 1; END END");
    EXPECT_THROW(conn.OpenCursor("SELECT GEN_ID(Reads, 1) AS K, 1 / (CColumn - 3) AS Q FROM IncidenceEntries"),
                 EFbError);
    const TFbQuery reads = conn.Query("SELECT GEN_ID(Reads, 0) AS N FROM RDB$DATABASE");
    // Three or four reads mean the failing SELECT ran once. A second, row-by-row run would draw
    // more values from the sequence.
    EXPECT_GE(reads.FieldByName("N").AsInt64(), 3);
    EXPECT_LE(reads.FieldByName("N").AsInt64(), 4);
}

}  // namespace
}  // namespace kestro
