// The monitor inputs of the monitor grid types, by "-MonitorDataType", against
// a fresh library: what each loads, the line that counts skipped entries, and
// the errors that name what could not be read.
#include "cmd/MonitorInput.h"

#include <gtest/gtest.h>

#include "cmd/ParameterReader.h"
#include "cmd/ParameterTables.h"
#include "core/MonitorCollection.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bMonitor.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "platform/ClientDataSet.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"

namespace kestro::test {
namespace {

// Each test gets a fresh fixture. SetUp builds setup "NC", and Load runs LoadMonitorData with
// stdout captured, so a test checks the printed text and the error of one load together.
class MonitorInputTest : public ::testing::Test {
protected:
    // This gives each test its own database, which SetUp fills through GetDatabaseConnection
    // before any load reads it.
    TestDatabase db;
    // The tests write their input files into this folder. Its paths appear inside the expected
    // warnings and errors, so those strings are built from the values dir.Write returns.
    TempFolder dir;
    TbSetup* Setup = nullptr;
    // The Library data type is the only one that reads this setup's dataset; the other three data
    // types read files.
    TClientDataSet Factors;  // not read: no setup here filters by factors
    // Each TMonitorCollection is built on this pollutant. The DatabaseRows warning names it ("that
    // PM2.5 does not have").
    TbPollutant* Pollutant = nullptr;

    // Setup "NC" with the daily "PM2.5" (metric D24HourMean) and the monitor
    // dataset "Sites": one monitor with its daily values of 2020.
    void SetUp() override {
        TDbObject sql(GetDatabaseConnection());
        // Each statement must report at least one affected row. The statement text is streamed
        // into the failure, so the message names the statement that failed.
        for (const char* statement :
             {"INSERT INTO Setups VALUES (1, 'NC')", "INSERT INTO Pollutants VALUES (1, 1, 'PM2.5', 1)",
              "INSERT INTO Metrics VALUES (1, 1, 'D24HourMean', 0)"})
            ASSERT_GT(sql.ExecSQL(statement), 0) << statement;
        // The lookup goes by name, so it must come after the insert of 'NC'. If it finds nothing,
        // the ASSERT ends SetUp early.
        Setup = GetSetupCollection().FindByName("NC");
        ASSERT_NE(Setup, nullptr);
        // Add takes ownership of the new dataset and returns a raw pointer, which the rest of
        // SetUp fills.
        TbMonitorDataSet* sites =
            Setup->GetMonitorDataSets().Add(std::make_unique<TbMonitorDataSet>(GetDatabaseConnection(), Setup));
        // The name is stored as "Sites". The Library test asks for "sites", and the not-found
        // error lists "Sites" as written here.
        sites->SetName("Sites");
        auto monitor = std::make_unique<TbMonitor>(GetDatabaseConnection(), sites);
        monitor->Rec = {-1, -1, "PM2.5", 35.5f, -79.0f, "370630001", "POC=1"};
        TbMonitor* m = sites->GetMonitors().Add(std::move(monitor));
        auto entry = std::make_unique<TbMonitorEntry>(GetDatabaseConnection(), m);
        entry->Rec.Year = 2020;
        entry->Rec.MetricName = "D24HourMean";
        // The entry holds two daily values, 4 and 5. The Library test expects exactly {4, 5} back
        // from the monitor's first metric.
        entry->Rec.Values = CompressSingles({4, 5});
        ASSERT_NE(m->GetEntries().Add(std::move(entry)), nullptr);
        // One Insert on the dataset stores the monitor and the entry added beneath it too. The
        // Library load later reads all three back.
        ASSERT_TRUE(sites->Insert());
        Pollutant = Setup->GetPollutants().FindByName("PM2.5");
        ASSERT_NE(Pollutant, nullptr);
    }

    // The options of a monitor grid type, name and value in turn.
    std::unique_ptr<TParameterReader> Options(std::initializer_list<std::pair<const char*, std::string>> values) {
        auto reader = std::make_unique<TParameterReader>();
        reader->AddParameters(MonitorParameters);
        // The result of SetValue is not checked, so a name missing from MonitorParameters is not
        // caught here.
        for (const auto& [name, value] : values) reader->SetValue(name, value);
        return reader;
    }

    // What the load wrote, and the error that ended it (empty when none).
    struct Outcome {
        // This is everything the load wrote to stdout, for example the warning about skipped
        // entries.
        std::string Output;
        // This is the what() text of any std::exception the load threw.
        std::string Error;
    };
    Outcome Load(std::initializer_list<std::pair<const char*, std::string>> values, TMonitorCollection& monitors) {
        auto options = Options(values);
        ::testing::internal::CaptureStdout();
        Outcome outcome;
        try {
            // The setup and the factors travel as one braced argument. The filtering info that
            // LoadMonitorData returns is dropped here.
            LoadMonitorData(*options, {*Setup, Factors}, monitors);
        } catch (const std::exception& e) {
            outcome.Error = e.what();
        }
        // The catch swallows the exception, so this line is reached on both paths and the capture
        // always ends before returning.
        outcome.Output = ::testing::internal::GetCapturedStdout();
        return outcome;
    }
};

TEST_F(MonitorInputTest, EachDataTypeLoadsItsInputAndCountsSkippedEntries) {
    const std::string rows = dir.Write("rows.csv", "Name,Lat,Long,Values\nA,35,-80,\"1,2\"\nB,x,-80,3\n");
    const std::string defs = dir.Write("defs.csv", "Name,Lat,Long\nA,35,-80\n");
    // Values are stored by column, one column per monitor name. Column A gives 1 and then 2, and
    // A's location comes from defs.csv. The Metric column is left empty.
    const std::string values = dir.Write("values.csv", "Metric,A\n,1\n,2\n");
    const std::string text = dir.Write("rows.txt", "Name,Lat,Long,Values\nA,35,-80,\"1,2\"\n");
    struct Case {
        const char* Name;
        std::initializer_list<std::pair<const char*, std::string>> Options;
        std::string Output;
    } cases[] = {
        {"TextFile", {{"-MonitorDataType", "textfile"}, {"-MonitorFilename", text}}, ""},
        {"DatabaseRows",
         {{"-MonitorDataType", "DatabaseRows"}, {"-MonitorFile", rows}, {"-DSNName", "Text Files"}},
         "Warning: 1 monitor entries were skipped: 1 could not be read (the first: " + rows +
             ", line 3: 'x' is not a valid number (field Lat, " + rows +
             ", line 3)), 0 name a metric, seasonal metric or statistic that PM2.5 does not have.\n"},
        {"DatabaseColumns",
         {{"-MonitorDataType", "DatabaseColumns"},
          {"-MonitorFile", values},
          {"-DSNName", "Text Files"},
          {"-MonitorDefFilename", defs},
          {"-DefDSNName", "Text Files"}},
         ""},
    };
    // Each case must load exactly one monitor, with the observations {1, 2}. Only DatabaseRows
    // prints anything.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a new collection, so the monitor count of one case does not carry over to
        // the next.
        TMonitorCollection monitors(Pollutant);
        Outcome outcome = Load(c.Options, monitors);
        EXPECT_EQ(outcome.Error, "");
        EXPECT_EQ(outcome.Output, c.Output);
        ASSERT_EQ(monitors.Count(), 1);
        EXPECT_EQ(monitors.GetMonitor(0)->GetObservations(), (TSingleArray{1, 2}));
    }
}

// A value beyond the range of a Single is refused with its place and text, whatever
// format brings it.
TEST_F(MonitorInputTest, ValuesBeyondSinglePrecisionAreRefused) {
    const std::string defs = dir.Write("wide-defs.csv", "Name,Lat,Long\nA,35,-80\n");
    // 1e39 is a valid double but exceeds the largest finite Single, which is about 3.4e38. The
    // value is therefore refused when it is narrowed.
    const std::string values = dir.Write("wide-values.csv", "Metric,A\n,1\n,1e39\n");
    const std::string text = dir.Write("huge.txt", "Name,Lat,Long,Values\nA,35,-80,\"1,1e39\"\n");
    struct Case {
        std::initializer_list<std::pair<const char*, std::string>> Options;
        std::string Error;
    } cases[] = {
        {{{"-MonitorDataType", "DatabaseColumns"},
          {"-MonitorFile", values},
          {"-DSNName", "Text Files"},
          {"-MonitorDefFilename", defs},
          {"-DefDSNName", "Text Files"}},
         "data row 2, monitor A: '1e39' is not a finite floating point value."},
        {{{"-MonitorDataType", "TextFile"}, {"-MonitorFile", text}},
         "line 2: '1e39' is not a finite floating point value."},
    };
    for (const Case& c : cases) {
        TMonitorCollection monitors(Pollutant);
        Outcome outcome = Load(c.Options, monitors);
        // Only the prefix and a fragment of the message are checked, because the full message may
        // carry file paths around the location.
        EXPECT_TRUE(outcome.Error.starts_with("ERROR: ")) << outcome.Error;
        EXPECT_NE(outcome.Error.find(c.Error), std::string::npos) << outcome.Error;
    }
}

TEST_F(MonitorInputTest, LibraryMonitorsComeWithTheirFilteringSettings) {
    TMonitorCollection monitors(Pollutant);
    // The dataset name is given in lower case, while "Sites" is stored. The year 2020 matches the
    // only entry.
    auto options = Options({{"-MonitorDataType", "Library"}, {"-MonitorDataSet", "sites"}, {"-MonitorYear", "2020"}});
    // Only this data type's result is examined here. The filtering info comes back alongside the
    // loaded monitors.
    std::optional<TMonitorFilteringInfo> filtering = LoadMonitorData(*options, {*Setup, Factors}, monitors);
    ASSERT_EQ(monitors.Count(), 1);
    // The library path keeps values per metric, so the test reads the first metric rather than
    // GetObservations.
    EXPECT_EQ(monitors.GetMonitor(0)->Metrics().At(0).GetValues(), (TSingleArray{4, 5}));
    ASSERT_TRUE(filtering.has_value());
    EXPECT_FALSE(filtering->FilteringApplied);  // only in the setup named "United States"
    EXPECT_EQ(filtering->MaximumPOC, 4);
}

TEST_F(MonitorInputTest, WhatCannotBeFoundOrReadIsNamed) {
    // This file has Lat and Long but no Values column. DatabaseRows therefore names the missing
    // column, TextFile names the missing fields, and DatabaseColumns fails earlier because no
    // definition file is given.
    const std::string noValues = dir.Write("novalues.csv", "Name,Lat,Long\nA,35,-80\n");
    // This path inside the temp folder is never written, so every loader that opens it fails.
    const std::string missing = dir.Path() + "/none.csv";
    struct Case {
        std::initializer_list<std::pair<const char*, std::string>> Options;
        std::string Error;
    } cases[] = {
        {{{"-MonitorDataType", "Library"}, {"-MonitorDataSet", "Nowhere"}, {"-MonitorYear", "2020"}},
         "ERROR: The MonitorDataSet: Nowhere does not exist.\nERROR: The MonitorDataSets that exist: \"Sites\"."},
        {{{"-MonitorDataType", "Library"}, {"-MonitorDataSet", "Sites"}},
         "ERROR: To read library monitors, you must provide a MonitorYear."},
        {{{"-MonitorDataType", "TextFile"}}, "ERROR: Missing -MonitorFile"},
        {{{"-MonitorDataType", "TextFile"}, {"-MonitorFile", missing}},
         "ERROR: Unable to open the monitor text file " + missing + "."},
        {{{"-MonitorDataType", "DatabaseRows"}, {"-MonitorFile", missing}, {"-DSNName", "Text Files"}},
         "ERROR: Can not read from: " + missing},
        {{{"-MonitorDataType", "DatabaseRows"}, {"-MonitorFile", noValues}, {"-DSNName", "Text Files"}},
         "ERROR: The monitor table novalues.csv of " + noValues + " lacks the columns: Values."},
        {{{"-MonitorDataType", "DatabaseColumns"}, {"-MonitorFile", noValues}, {"-DSNName", "Text Files"}},
         "ERROR: To create a MonitorDirect AQG by Database Columns, you must provide a Monitor Definition "
         "Filename."},
        {{{"-MonitorDataType", "DatabaseColumns"},
          {"-MonitorFile", noValues},
          {"-DSNName", "Text Files"},
          {"-MonitorDefFilename", missing}},
         "ERROR: Can not read definitions from: " + missing},
        {{{"-MonitorDataType", "TextFile"}, {"-MonitorFile", noValues}},
         "ERROR: The monitor text file " + noValues +
             " must include at least the fields Latitude, Longitude and Values."},
        {{},
         "ERROR: Wrong Monitor Data Type: -MonitorDataType\nERROR: The command gives no -MonitorDataType.\nERROR: The "
         "MonitorDataTypes: Library, DatabaseColumns, DatabaseRows, TextFile (any letter case)."},
    };
    // Each case must fail with the exact message given, print nothing, and leave the collection
    // empty.
    for (const Case& c : cases) {
        TMonitorCollection monitors(Pollutant);
        Outcome outcome = Load(c.Options, monitors);
        // Multi-line errors are compared whole, with their lines joined by newlines.
        EXPECT_EQ(outcome.Error, c.Error);
        EXPECT_EQ(outcome.Output, "");  // the entry writes a command error's lines, not the loader
        // None of the failing loads adds a monitor before it throws.
        EXPECT_EQ(monitors.Count(), 0);
    }
}

}  // namespace
}  // namespace kestro::test
