// Data access: connection strings, the native text source and ODBC sources.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/CsvTable.h"
#include "platform/DataSources.h"
#include "support/OdbcTestSupport.h"

namespace kestro {
namespace {

using test::OdbcTestDsn;
using test::OdbcTestFolder;

// Every row of a data set, fields as text, "<null>" for null.
std::vector<std::vector<std::string>> ReadAll(TDataSet& data) {
    std::vector<std::vector<std::string>> rows;
    // Reads from the current row, so a freshly opened set is read whole; afterwards the set is at
    // Eof, and a second pass needs First.
    for (; !data.Eof(); data.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < data.FieldCount(); ++i) {
            // AsString is read for null fields too, and IsNull decides what is shown; the
            // 200002-character ODBC value, for example, appears as "<200002 avv...vvz>".
            const std::string& text = data.AsString(i);
            // Long values show as their length and their ends, to keep failures readable.
            row.push_back(data.IsNull(i)        ? "<null>"
                          : text.size() <= 1000 ? text
                                                : "<" + std::to_string(text.size()) + " " + text.substr(0, 3) + "..." +
                                                      text.substr(text.size() - 3) + ">");
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> FieldNames(const TDataSet& data) {
    std::vector<std::string> names;
    for (int i = 0; i < data.FieldCount(); ++i) names.push_back(data.FieldName(i));
    return names;
}

// Names the text-files source with the folder as the Initial Catalog.
std::string TextSource(const std::string& folder) { return MakeOdbcConnectionString(TextFilesDataSource, folder); }

// The message of the EDataAccessError that reading the whole table raises.
std::string ReadError(const std::string& connectionString, const std::string& table) {
    // Only EDataAccessError is caught, so any other exception fails the test, and a table that
    // reads cleanly gives "", in which no expected message is found.
    try {
        auto data = OpenDataTable(connectionString, table);
        ReadAll(*data);
    } catch (const EDataAccessError& e) {
        return e.what();
    }
    return "";
}

// ---------------------------------------------------------------------------
// Connection strings

TEST(ConnectionString, ValuesThatCouldAddAttributesAreBracedAndReadBack) {
    // Plain values go in unbraced after the fixed Provider and Persist Security Info pair, and an
    // empty catalog leaves nothing after "=".
    EXPECT_EQ(MakeOdbcConnectionString("Text Files", "/data/in"),
              "Provider=MSDASQL.1;Persist Security Info=False;Data Source=Text Files;Initial Catalog=/data/in");
    EXPECT_EQ(MakeOdbcConnectionString("Text Files", ""),
              "Provider=MSDASQL.1;Persist Security Info=False;Data Source=Text Files;Initial Catalog=");

    // Each value, written unescaped, would split or alter the attributes: a semicolon that adds a
    // second catalog, braces, outer blanks, quotes, "=" and the empty value.
    const std::vector<std::string> awkward = {"x;Initial Catalog=/etc",
                                              "{braced}",
                                              "a}b",
                                              " leading blank",
                                              "trailing blank ",
                                              "\"quoted\"",
                                              "'single'",
                                              "a=b",
                                              ""};
    for (const std::string& value : awkward) {
        // Parsing gives Provider, Persist Security Info, Data Source and Initial Catalog in that
        // order, so indexes 2 and 3 must hold the values exactly, the ";" in the catalog included.
        TConnectionAttributes attributes = ParseConnectionString(MakeOdbcConnectionString(value, "/cat;alog"));
        ASSERT_EQ(attributes.size(), 4u) << value;
        EXPECT_EQ(attributes[2], std::make_pair(std::string("Data Source"), value));
        EXPECT_EQ(attributes[3], std::make_pair(std::string("Initial Catalog"), std::string("/cat;alog")));
    }
}

TEST(ConnectionString, ReadsQuotedExtendedPropertiesAndRejectsDamagedStrings) {
    // A double-quoted value may hold semicolons; the quotes are dropped, and the ";" inside them
    // is kept.
    TConnectionAttributes attributes = ParseConnectionString(
        "Provider=MSDASQL.1;Persist Security Info=False;Data Source=Text Files;Extended Properties=\"DSN=Text "
        "Files;DBQ=/out;DefaultDir=/out;DriverId=27;\";Initial Catalog=/out");
    ASSERT_EQ(attributes.size(), 5u);
    EXPECT_EQ(attributes[3].second, "DSN=Text Files;DBQ=/out;DefaultDir=/out;DriverId=27;");
    EXPECT_EQ(attributes[4].second, "/out");

    // Rejected in turn: an unclosed brace, an unclosed quote, a key without "=", a key repeated in
    // another case, an empty key and text after a closing brace.
    for (const char* damaged : {"Data Source={Text Files;Initial Catalog=x", "Data Source=\"x", "Data Source",
                                "Data Source=a;data source=b", "=x", "Data Source={a}b"})
        EXPECT_THROW(ParseConnectionString(damaged), EDataAccessError) << damaged;
    // With no Data Source attribute there is nothing to open.
    EXPECT_THROW(OpenDataConnection("Provider=MSDASQL.1;Initial Catalog=/tmp"), EDataAccessError);
}

// ---------------------------------------------------------------------------
// Text tables

class TextTable : public ::testing::Test {
protected:
    OdbcTestFolder folder;
};

TEST_F(TextTable, ReadsQuotingLineEndsNullsAndNames) {
    // The byte-order mark is not part of "Col". A blank line is skipped, an unquoted empty field
    // is null while "" is an empty string, the CRLF inside quotes reads as "\n", the trailing
    // blank stays, and the last line needs no line end.
    folder.Write("in/model.csv",
                 "\xEF\xBB\xBF"
                 "Col,Row,\"Values\",Note\r\n"
                 "1,2,\"1.5,2.5\",\"say \"\"hi\"\"\"\r\n"
                 "\r\n"
                 "3,4,,\"\"\r\n"
                 "5,6,\"multi\r\nline\",plain text \n"
                 "7,8,9,last line without end");
    auto data = OpenDataTable(TextSource(folder.Path() + "/in"), "model.csv");
    EXPECT_EQ(FieldNames(*data), (std::vector<std::string>{"Col", "Row", "Values", "Note"}));
    // Lookup ignores case; FindField gives -1 for an unknown name, where FieldIndex throws.
    EXPECT_EQ(data->FindField("VALUES"), 2);
    EXPECT_EQ(data->FindField("Observations"), -1);
    EXPECT_THROW(data->FieldIndex("Observations"), EDataAccessError);
    EXPECT_EQ(ReadAll(*data), (std::vector<std::vector<std::string>>{{"1", "2", "1.5,2.5", "say \"hi\""},
                                                                     {"3", "4", "<null>", ""},
                                                                     {"5", "6", "multi\nline", "plain text "},
                                                                     {"7", "8", "9", "last line without end"}}));

    // ReadAll left the set at Eof.
    data->First();
    ASSERT_FALSE(data->Eof());
    EXPECT_EQ(data->AsInteger(0), 1);
    // The new name replaces the old one for lookup, still ignoring case.
    data->SetFieldName(2, "Observations");
    EXPECT_EQ(data->FindField("observations"), 2);
}

TEST_F(TextTable, TypedGettersUseTheCLocaleAndNameTheBadValue) {
    folder.Write("t.csv",
                 "a,b\n"
                 " 12 ,-3.25e2\n"
                 "12.0,+.5\n"
                 "1.5,abc\n"
                 "3000000000,\n"
                 "1,2 3\n");
    auto data = OpenDataTable(TextSource(folder.Path()), "t.csv");
    // Blanks around an integer are allowed, and "-3.25e2" gives -325.
    EXPECT_EQ(data->AsInteger(0), 12);
    EXPECT_DOUBLE_EQ(data->AsFloat(1), -325.0);
    data->Next();
    // "12.0" is accepted as the integer 12.
    EXPECT_EQ(data->AsInteger(0), 12);
    EXPECT_DOUBLE_EQ(data->AsFloat(1), 0.5);
    data->Next();
    // "1.5" is no integer, though "12.0" was.
    EXPECT_THROW(data->AsInteger(0), EConvertError);
    try {
        data->AsFloat(1);
        FAIL() << "abc read as a number";
    } catch (const EConvertError& e) {
        EXPECT_NE(std::string(e.what()).find("'abc'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("t.csv, line 4"), std::string::npos) << e.what();
    }
    data->Next();
    // The message may name the file and line, as above, but the test checks only the exception
    // type here.
    EXPECT_THROW(data->AsInteger(0), EConvertError);  // beyond Int32
    EXPECT_THROW(data->AsFloat(1), EConvertError);    // null
    data->Next();
    EXPECT_THROW(data->AsFloat(1), EConvertError);
    // Each value is quoted, so "1,5" stays one field; text that C's strtod would take (nan, inf,
    // hexadecimal) is refused, and so is a decimal comma.
    for (const char* text : {"nan", "inf", "0x10", "1,5"}) {
        folder.Write("n.csv", std::string("v\n\"") + text + "\"\n");
        auto one = OpenDataTable(TextSource(folder.Path()), "n.csv");
        EXPECT_THROW(one->AsFloat(0), EConvertError) << text;
    }
}

TEST_F(TextTable, DamagedFilesGiveAnErrorWithFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"a,b\n1,2\n3,\"open\n4,5\n", "line 3: a quoted field is not closed"},
        {"a,b\n1,2\n3\n", "line 3: the row has 1 fields where the header has 2"},
        {"a,b\n1,2\n\n3,4,5\n", "line 4: the row has 3 fields where the header has 2"},
        {"a,b\n\"x\"y,2\n", "line 2: text after a closing quote"},
        {"", "no header line of column names"},
        {"\n\r\n", "no header line of column names"},
    };
    for (const Case& c : cases) {
        std::string path = folder.Write("bad.csv", c.text);
        std::string message = ReadError(TextSource(folder.Path()), "bad.csv");
        // The message starts with the full path that Write returned.
        EXPECT_NE(message.find("Damaged text table " + path), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
    }

    // Reading stops at the damage; the rows before it were delivered.
    folder.Write("bad.csv", "a\n1\n2\n\"3\n");
    auto data = OpenDataTable(TextSource(folder.Path()), "bad.csv");
    data->Next();
    EXPECT_EQ(data->AsString(0), "2");
    EXPECT_THROW(data->Next(), EDataAccessError);
    EXPECT_TRUE(data->Eof());
}

TEST_F(TextTable, FolderListsTextFilesWithExtensionAndOpensOnlyThose) {
    // Of these, only a.csv and b.TXT (the extension matched in either case) are tables: notes.dat
    // has another extension, sub.csv is a folder, and secret.csv lies outside the catalog.
    folder.Write("in/b.TXT", "x\n1\n");
    folder.Write("in/a.csv", "x\n1\n");
    folder.Write("in/notes.dat", "x\n1\n");
    folder.Write("in/sub.csv/inner.csv", "x\n1\n");
    folder.Write("secret.csv", "x\n1\n");

    // The data source name matches in any case.
    auto connection = OpenDataConnection(MakeOdbcConnectionString("text FILES", folder.Path() + "/in"));
    // The list comes back as a.csv then b.TXT, and the boolean argument makes no difference for a
    // text folder.
    EXPECT_EQ(connection->TableNames(false), (std::vector<std::string>{"a.csv", "b.TXT"}));
    EXPECT_EQ(connection->TableNames(true), connection->TableNames(false));
    EXPECT_EQ(ReadAll(*connection->OpenTable("b.TXT")), (std::vector<std::vector<std::string>>{{"1"}}));
    // Refused: an unlisted extension, a path leaving the catalog, a name in another case, a name
    // without its extension, and a file inside a subfolder.
    for (const char* table : {"notes.dat", "../secret.csv", "A.csv", "a", "sub.csv/inner.csv"})
        EXPECT_THROW(connection->OpenTable(table), EDataAccessError) << table;

    // The catalog must be an existing folder.
    EXPECT_THROW(OpenDataConnection(TextSource(folder.Path() + "/in/a.csv")), EDataAccessError);
    EXPECT_THROW(OpenDataConnection(TextSource(folder.Path() + "/missing")), EDataAccessError);
}

TEST_F(TextTable, LongValuesAreReadWhole) {
    std::string values;
    // Each value is i % 97 followed by ".25", so i = 98 gives "1.25"; the quoted field comes to
    // several hundred thousand characters.
    for (int i = 0; i < 40000; ++i) values += (i ? "," : "") + std::to_string(i % 97) + ".25";
    folder.Write("long.csv", "Col,Values\n1,\"" + values + "\"\n2,\"" + values + "\"\n");
    auto data = OpenDataTable(TextSource(folder.Path()), "long.csv");
    int rows = 0;
    // EXPECT_TRUE on == keeps a failure from printing the whole value.
    for (; !data->Eof(); data->Next(), ++rows) EXPECT_TRUE(data->AsString(1) == values);
    EXPECT_EQ(rows, 2);
}

// Every buffer size from 1 byte to one past the length is tried, so each quote pair, CRLF, the
// byte-order mark and each record end falls across a buffer end in some run.
TEST_F(TextTable, RecordsReadTheSameWhereverTheBufferEnds) {
    const std::string text =
        "\xEF\xBB\xBFh1,h2\r\n\"a\"\"b\",\"x\r\ny\"\r\n\r\n,plain\r\n\"\"\"\"\"\" ,\"c,d\"\r\nlast,row";
    const std::vector<std::vector<std::string>> expected = {
        {"h1", "h2"}, {"a\"b", "x\ny"}, {"", "plain"}, {"\"\"", "c,d"}, {"last", "row"}};
    const std::vector<int64_t> lines = {1, 2, 5, 6, 7};
    std::string path = folder.Write("split.csv", text);
    for (size_t size = 1; size <= text.size() + 1; ++size) {
        TCsvReader reader(path, size);
        std::vector<std::string> fields;
        std::vector<char> nulls;
        for (size_t r = 0; r < expected.size(); ++r) {
            ASSERT_EQ(reader.ReadRecord(fields, nulls), 2u) << "buffer " << size;
            // Only the first two entries are compared with the expected row.
            EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 2), expected[r]) << "buffer " << size;
            EXPECT_EQ(reader.RecordLine(), lines[r]) << "buffer " << size;
        }
        // After the last record, the flag of "last" shows it is not null.
        EXPECT_EQ(nulls[0], 0);
        // Zero fields marks the end of the file.
        EXPECT_EQ(reader.ReadRecord(fields, nulls), 0u);
    }
}

// ---------------------------------------------------------------------------
// ODBC data sources (SQLite's driver, a data source name from odbc.ini)

class OdbcSource : public ::testing::Test {
protected:
    OdbcTestFolder folder;
    // The distinct first and last characters show that the value is read to its end: 1 + 200000 +
    // 1 = 200002 characters.
    std::string longText = "a" + std::string(200000, 'v') + "z";
    // Besides the table, there is a view and a table whose name holds quotes, a semicolon and a
    // blank, so listing and opening must keep identifiers intact.
    std::string database = folder.MakeSqlite(
        "model.db",
        {"CREATE TABLE model (Col INTEGER, \"Row\" INTEGER, \"Values\" TEXT, Ratio REAL, Big DOUBLE)",
         "INSERT INTO model VALUES (1, 2, '1.5,2.5', 0.1, 0.1)", "INSERT INTO model VALUES (3, 4, NULL, NULL, 1e-300)",
         "INSERT INTO model VALUES (5, 6, '" + longText + "', 2.5, 0.3333333333333333)",
         "CREATE VIEW model_view AS SELECT Col FROM model", "CREATE TABLE \"odd \"\"name\"\"; x\" (a TEXT)",
         "INSERT INTO \"odd \"\"name\"\"; x\" VALUES ('odd')"});
    std::string source = MakeOdbcConnectionString(OdbcTestDsn, database);
};

TEST_F(OdbcSource, ListsTablesAndViewsAndReadsRowsWithoutTruncation) {
    auto connection = OpenDataConnection(source);
    EXPECT_EQ(connection->ConnectionString(), source);
    std::vector<std::string> tables = connection->TableNames(false);
    // Views are listed with tables, and the odd name appears unquoted.
    EXPECT_EQ(tables, (std::vector<std::string>{"model", "model_view", "odd \"name\"; x"}));

    auto data = connection->OpenTable("model");
    connection.reset();  // the data set keeps what it needs
    EXPECT_EQ(FieldNames(*data), (std::vector<std::string>{"Col", "Row", "Values", "Ratio", "Big"}));
    // Null REAL is "<null>", 1e-300 reads as "1.0e-300", and 1/3 shows 15 significant digits.
    EXPECT_EQ(ReadAll(*data),
              (std::vector<std::vector<std::string>>{{"1", "2", "1.5,2.5", "0.1", "0.1"},
                                                     {"3", "4", "<null>", "<null>", "1.0e-300"},
                                                     {"5", "6", "<200002 avv...vvz>", "2.5", "0.333333333333333"}}));
    data->First();
    // FieldIndex ignores case here as well.
    EXPECT_EQ(data->AsInteger(data->FieldIndex("row")), 2);
    EXPECT_DOUBLE_EQ(data->AsFloat(data->FieldIndex("BIG")), 0.1);

    // The odd table opens by the exact name that was listed.
    EXPECT_EQ(ReadAll(*OpenDataTable(source, "odd \"name\"; x")), (std::vector<std::vector<std::string>>{{"odd"}}));
}

TEST_F(OdbcSource, OnlyListedTablesOpenAndNoFileIsCreated) {
    auto connection = OpenDataConnection(source);
    // Refused: a name in another case, text that would end the statement, a table that is not
    // listed, and the empty name.
    for (const char* table : {"MODEL", "model]; DROP TABLE model; --", "sqlite_master", ""})
        EXPECT_THROW(connection->OpenTable(table), EDataAccessError) << table;
    // The refusals leave the connection usable.
    EXPECT_EQ(ReadAll(*connection->OpenTable("model")).size(), 3u);

    std::string missing = folder.Path() + "/missing.db";
    // Opening a database file that does not exist fails rather than creating it.
    EXPECT_THROW(OpenDataConnection(MakeOdbcConnectionString(OdbcTestDsn, missing)), EDataAccessError);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A folder is no database, and an unknown name is no data source.
    EXPECT_THROW(OpenDataConnection(MakeOdbcConnectionString(OdbcTestDsn, folder.Path()))->TableNames(true),
                 EDataAccessError);
    EXPECT_THROW(OpenDataConnection(MakeOdbcConnectionString("No Such Source", database)), EDataAccessError);
}

}  // namespace
}  // namespace kestro
