// The ODBC table resolver over the text source and a SQLite data source name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "cmd/OdbcTableResolver.h"
#include "objects/base/KestroCmdException.h"
#include "platform/DataSources.h"
#include "support/OdbcTestSupport.h"

namespace kestro {
namespace {

using test::OdbcTestDsn;
using test::OdbcTestFolder;

struct Resolved {
    bool ok;
    std::string connectionString;
    std::string table;
};

Resolved Resolve(const std::string& fileName, const std::string& dsn, std::string table = "") {
    std::string connectionString = "stale";
    bool ok = ResolveOdbcTable(connectionString, fileName, dsn, table);
    return {ok, connectionString, table};
}

// The first column of every row of the resolved table.
std::vector<std::string> FirstColumn(const Resolved& resolved) {
    std::vector<std::string> values;
    auto data = OpenDataTable(resolved.connectionString, resolved.table);
    for (; !data->Eof(); data->Next()) values.push_back(data->AsString(0));
    return values;
}

std::string CmdError(const std::string& fileName, const std::string& dsn, const std::string& table) {
    try {
        Resolve(fileName, dsn, table);
    } catch (const TKestroCmdException& e) {
        return e.what();
    }
    return "no error";
}

class OdbcTableResolver : public ::testing::Test {
protected:
    OdbcTestFolder folder;
    std::string in = folder.Path() + "/in";
    std::string model = folder.Write("in/model.csv", "Col,Row,Values\n7,1,\"1,2\"\n");

    void SetUp() override { folder.Write("in/other.csv", "Col\n99\n"); }
};

TEST_F(OdbcTableResolver, TextFilesUseTheFolderAndTakeTheFileAsTable) {
    for (const char* dsn : {"Text Files", "TEXT files"}) {
        Resolved r = Resolve(model, dsn, "other.csv");  // the table asked for does not matter
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.connectionString, MakeOdbcConnectionString(dsn, in));
        EXPECT_EQ(r.table, "model.csv");
        EXPECT_EQ(FirstColumn(r), std::vector<std::string>{"7"});
    }

    // The file is matched in any letter case and the table is named as listed.
    Resolved r = Resolve(in + "/MODEL.CSV", "Text Files");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.table, "model.csv");
}

TEST_F(OdbcTableResolver, AFileWithoutFolderIsLookedForInTheCurrentFolder) {
    folder.MakeSqlite("in/model.db", {"CREATE TABLE grid (Col INTEGER)", "INSERT INTO grid VALUES (3)"});
    std::string saved = std::filesystem::current_path();
    ASSERT_EQ(chdir(in.c_str()), 0);
    Resolved text = Resolve("model.csv", "Text Files");
    std::vector<std::string> textValues = text.ok ? FirstColumn(text) : std::vector<std::string>{};
    // The folder tries find no database; the file itself is the catalog.
    Resolved lite = Resolve("model.db", OdbcTestDsn);
    std::vector<std::string> liteValues = lite.ok ? FirstColumn(lite) : std::vector<std::string>{};
    ASSERT_EQ(chdir(saved.c_str()), 0);

    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.connectionString, MakeOdbcConnectionString("Text Files", ""));
    EXPECT_EQ(text.table, "model.csv");
    EXPECT_EQ(textValues, std::vector<std::string>{"7"});
    EXPECT_TRUE(lite.ok);
    EXPECT_EQ(lite.connectionString, MakeOdbcConnectionString(OdbcTestDsn, "model.db"));
    EXPECT_EQ(lite.table, "grid");
    EXPECT_EQ(liteValues, std::vector<std::string>{"3"});
}

TEST_F(OdbcTableResolver, NothingToReadGivesFalseAndEmptyResults) {
    folder.Write("in/notes.dat", "x\n");
    std::string db = folder.MakeSqlite("model.db", {"CREATE TABLE model (Col INTEGER)"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {in + "/missing.csv", "Text Files"},  // the folder lists tables, but not this file
        {in + "/notes.dat", "Text Files"},    // not a text table
        {folder.Path() + "/nowhere/model.csv", "Text Files"},
        {model, "No Such Source"},
        {db, "Text Files"},
        {folder.Path() + "/missing.db", OdbcTestDsn},
        {db, ""},
        {db, std::string(OdbcTestDsn) + ";Database=" + db},  // a name cannot add attributes
    };
    for (const auto& [file, dsn] : cases) {
        Resolved r = Resolve(file, dsn, "model");
        EXPECT_FALSE(r.ok) << file << " / " << dsn;
        EXPECT_EQ(r.connectionString, "") << file << " / " << dsn;
        EXPECT_EQ(r.table, "") << file << " / " << dsn;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/missing.db"));
}

TEST_F(OdbcTableResolver, DatabaseFilesAreTheCatalogAndTheTableIsChosenByExactName) {
    std::string one = folder.MakeSqlite("one.db", {"CREATE TABLE model (Col INTEGER)", "INSERT INTO model VALUES (5)"});
    std::string two = folder.MakeSqlite(
        "two.db", {"CREATE TABLE baseline (Col INTEGER)", "INSERT INTO baseline VALUES (1)",
                   "CREATE TABLE \"control year\" (Col INTEGER)", "INSERT INTO \"control year\" VALUES (2)"});

    // One table and no name asked: that table.
    Resolved r = Resolve(one, OdbcTestDsn);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.connectionString, MakeOdbcConnectionString(OdbcTestDsn, one));
    EXPECT_EQ(r.table, "model");
    EXPECT_EQ(FirstColumn(r), std::vector<std::string>{"5"});

    r = Resolve(two, OdbcTestDsn, "control year");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.table, "control year");
    EXPECT_EQ(FirstColumn(r), std::vector<std::string>{"2"});

    // A name the file does not hold, also one that differs only in case, and
    // no name with more than one table.
    EXPECT_EQ(CmdError(one, OdbcTestDsn, "Model"), "ERROR: A table with name Model does not exist");
    EXPECT_EQ(CmdError(two, OdbcTestDsn, "Baseline"), "ERROR: A table with name Baseline does not exist");
    EXPECT_EQ(CmdError(two, OdbcTestDsn, ""), "ERROR: A table with name  does not exist");
}

}  // namespace
}  // namespace kestro
