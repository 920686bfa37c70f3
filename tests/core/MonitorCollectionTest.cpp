/*
 * Tests for TMonitorCollection. It reads monitor entries from data tables row by row, from a
 * definitions table plus a wide observations table, from text files and from the library database.
 * Entries with the same name, description, latitude and longitude merge into one monitor. Rows
 * that cannot be read or that name unknown metrics are counted and summed up in
 * SkippedEntriesMessage. Certain failures end the load with a message naming the input: missing
 * columns, names longer than the bound, damaged text files. The collection also writes full and
 * annual-average CSV exports, copies between collections through Assign and CreateCopy, and
 * derives annual means and attainment ranks.
 */
#include "core/MonitorCollection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "MonitorTestSupport.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bMonitor.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "support/FullDisk.h"
#include "support/OwnerStandIn.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

using test::Describe;
using test::InputFolder;
using test::MessageOf;
using test::MonitorPollutant;

// The same entries under every header the monitor inputs accept.
const char* const EntryRows =
    "\"A\",\"site a\",35.5,-80.25,,,,\"1,2,.,4\"\n"
    "\"B\",\"\",36,-79,D24HourMean,,,\"5,6,7,8\"\n"
    "\"B\",\"\",36,-79,d24hourmean,QuarterlyMean,,\"9,10\"\n"
    "\"C\",\"\",34,-78,D1HourMax,,Mean,12\n"
    "\"C\",\"\",34,-78,D24HourMean,QUARTERLYMEAN,max,3\n";
// A has no metric, so its values become observations, from which D24HourMean and QuarterlyMean
// follow. B's lowercase metric name still matches here. C's statistic rows give Max=3 on the
// seasonal metric and Mean=12 on D1HourMax.
const char* const EntriesRead =
    "A|site a|35.5|-80.25 obs[1,2,.,4] D24HourMean[1,2,.,4] QuarterlyMean[1.5,4]\n"
    "B||36|-79 D24HourMean[5,6,7,8] QuarterlyMean[9,10]\n"
    "C||34|-78 D24HourMean QuarterlyMean Max=3 D1HourMax Mean=12\n";

// Adds to the case name a header line whose column names differ in wording, case or surrounding
// blanks.
struct HeaderCase : test::NamedCase {
    const char* Header;
};

class ColumnNames : public ::testing::TestWithParam<HeaderCase> {
protected:
    InputFolder Files;
    std::unique_ptr<TbPollutant> Pollutant = MonitorPollutant("PM10");
};

TEST_P(ColumnNames, ReadTheSameEntriesFromTablesAndTextFiles) {
    // A UTF-8 byte-order mark before the header is not part of it.
    const std::string text = "\xEF\xBB\xBF" + std::string(GetParam().Header) + "\n" + EntryRows;
    TMonitorCollection fromTable(Pollutant.get());
    auto table = Files.Table("rows.csv", text);
    // The load returns 5, one for each entry row.
    EXPECT_EQ(fromTable.LoadFromDataSet(*table, false, "rows.csv"), 5);
    EXPECT_EQ(Describe(fromTable), EntriesRead);
    // Every row is read, so nothing is reported as skipped.
    EXPECT_EQ(fromTable.SkippedEntriesMessage(), "");

    TMonitorCollection fromFile(Pollutant.get());
    EXPECT_EQ(fromFile.LoadFromTextFile(Files.Write("rows.txt", text)), 5);
    EXPECT_EQ(Describe(fromFile), EntriesRead);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, ColumnNames,
    ::testing::Values(
        HeaderCase{"FirstNames",
                   "Monitor Name,Monitor Description,Latitude,Longitude,Metric,Seasonal Metric,Annual Metric,VValues"},
        HeaderCase{"SecondNames", "Name,Description,Lat,Long,Daily Metric,SeasonalMetric,Statistic,Observations"},
        HeaderCase{"ThirdValuesNameAndOtherCase", "NAME,description,LAT,long,metric,seasonal metric,STATISTIC,values"},
        HeaderCase{"NamesWithBlanksAround",
                   " Monitor Name , Description ,Lat , Long,Metric,Seasonal Metric , Statistic, Values "}),
    test::CaseName());

// Rows that fail make no monitor, so B, C, D and F never appear.
TEST(MonitorCollection, BadRowsOfATableAreSkippedCountedAndLeaveNoTrace) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    TMonitorCollection monitors(pollutant.get());
    auto table = files.Table("rows.csv",
                             "Name,Lat,Long,Metric,Seasonal Metric,Statistic,Values\n"
                             "A,35,-80,,,,\"1,2\"\n"
                             "A,35,-80,Unknown,,,1\n"
                             "A,35,-80,D24HourMean,Quarterly,,1\n"
                             "A,35,-80,D24HourMean,,Average,1\n"
                             "B,95,-80,,,,1\n"
                             "C,35,-80,,,,\"1,abc\"\n"
                             "A,35,-80,D24HourMean,,Mean,3\n"
                             "D,35,abc,,,,1\n"
                             "E,35,-80,D24HourMean,,Mean,abc\n"
                             "F,35,-80,D24HourMean,QuarterlyMean,Mean,abc\n");
    // The returned count covers all 10 rows, skipped ones included.
    EXPECT_EQ(monitors.LoadFromDataSet(*table, false, "rows.csv"), 10);
    // A metric statistic that is not a number is a missing statistic.
    EXPECT_EQ(Describe(monitors), "A||35|-80 obs[1,2] D24HourMean[1,2] QuarterlyMean[1.5,.]\nE||35|-80\n");
    // The failures are B's latitude 95, C's "abc" value, A's Mean on a metric that already has
    // values, D's "abc" longitude and F's row. The unknown entries are "Unknown", "Quarterly" and
    // "Average".
    EXPECT_EQ(monitors.FailedEntries(), 5);
    EXPECT_EQ(monitors.UnknownEntries(), 3);
    EXPECT_EQ(monitors.SkippedEntriesMessage(),
              "Warning: 8 monitor entries were skipped: 5 could not be read (the first: " + files.Dir +
                  "rows.csv, line 6: latitude 95 lies outside -90..90), 3 name a metric, seasonal metric or statistic "
                  "that PM10 does not have.");
}

// Every cell of a monitor grid keeps the names of its monitors: a name beyond the bound ends the load of
// any input, with the input, the place and the bound named; a name of the bound loads.
TEST(MonitorCollection, MonitorNamesLongerThanTheBoundEndTheLoadOfEveryInput) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    // longest has exactly MaxMonitorNameLength bytes, and tooLong one byte more.
    const std::string longest(MaxMonitorNameLength, 'n'), tooLong = longest + "x";
    const std::string bound = ": the monitor name is " + std::to_string(tooLong.size()) +
                              " bytes long, more than the " + std::to_string(MaxMonitorNameLength) +
                              " a monitor name may hold.";
    const struct {
        const char* name;
        std::function<int32_t(TMonitorCollection&, const std::string&)> load;
        std::string expected;  // after the name of the input's folder
    } inputs[] = {
        {"table of rows",
         [&](TMonitorCollection& m, const std::string& name) {
             // The long name is on the third line of the file, after the header and A's row.
             auto table = files.Table("rows.csv", "Name,Lat,Long,Values\nA,35,-80,1\n" + name + ",35,-80,2\n");
             return m.LoadFromDataSet(*table, false, "rows.csv");
         },
         "The monitor table rows.csv, " + files.Dir + "rows.csv, line 3" + bound},
        {"wide format",
         [&](TMonitorCollection& m, const std::string& name) {
             auto definitions = files.Table("defs.csv", "Name,Lat,Long\n" + name + ",35,-80\n");
             // The name also serves as the observation column's header.
             auto observations = files.Table("obs.csv", name + "\n1\n");
             return m.LoadFromDataSets(*definitions, *observations, "defs.csv", "obs.csv");
         },
         "The monitor definitions table defs.csv, " + files.Dir + "defs.csv, line 2" + bound},
        {"text file",
         [&](TMonitorCollection& m, const std::string& name) {
             return m.LoadFromTextFile(files.Write("monitors.txt", "Name,Lat,Long,Values\n" + name + ",35,-80,1\n"));
         },
         "Monitor text file " + files.Dir + "monitors.txt, line 2" + bound},
    };
    for (const auto& input : inputs) {
        TMonitorCollection monitors(pollutant.get());
        EXPECT_EQ(MessageOf([&] { input.load(monitors, tooLong); }), input.expected) << input.name;
        TMonitorCollection bounded(pollutant.get());
        // MessageOf gives "(no exception)" when the call returns normally.
        EXPECT_EQ(MessageOf([&] { input.load(bounded, longest); }), "(no exception)") << input.name;
        // The name is kept whole, not shortened.
        EXPECT_EQ(bounded.GetMonitor(bounded.Count() - 1)->Name(), longest) << input.name;
    }
}

TEST(MonitorCollection, ValueListsLongerThanAYearAreBadRows) {
    InputFolder files;
    auto daily = MonitorPollutant("PM10");
    auto hourly = MonitorPollutant("Ozone", {{0, 364}}, otHourly);
    auto list = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("1");
        return "\"" + s + "\"";
    };
    // Daily values: A's 366 fit, while B's and C's 367 and D's and E's lists do not. Hourly
    // values: 8784 hours (366 × 24) fit and 8785 do not, so A, B and D load.
    const std::string text = "Name,Lat,Long,Metric,Values\nA,35,-80,," + list(366) + "\nB,35,-80,," + list(367) +
                             "\nC,35,-80,D24HourMean," + list(367) + "\nD,35,-80,," + list(8784) + "\nE,35,-80,," +
                             list(8785) + "\n";
    TMonitorCollection days(daily.get()), hours(hourly.get());
    auto table = files.Table("rows.csv", text);
    // Each load opens its own table over the same text.
    days.LoadFromDataSet(*table, false);
    table = files.Table("rows.csv", text);
    hours.LoadFromDataSet(*table, false);
    ASSERT_EQ(days.Count(), 1);
    EXPECT_EQ(days.GetMonitor(0)->Name(), "A");
    EXPECT_EQ(days.FailedEntries(), 4);
    ASSERT_EQ(hours.Count(), 3);  // the daily values of C stay limited to a year
    EXPECT_EQ(hours.GetMonitor(2)->Name(), "D");
    // D's 8784 hours give 8784 / 24 = 366 daily values to its second metric.
    EXPECT_EQ(hours.GetMonitor(2)->Metrics().At(1).ValueCount(), 366);
}

// Beside the case name: the pollutant's name, a header, one row and the description expected after
// loading.
struct PM25Case : test::NamedCase {
    const char* Pollutant;
    const char* Header;
    const char* Row;
    const char* Expected;
};

class PM25Rule : public ::testing::TestWithParam<PM25Case> {};

// Only the pollutant named exactly "PM2.5" with the metric named exactly "D24HourMean", and with
// no seasonal metric and no statistic, has its daily values read as observations. The other cases
// keep them as metric values or as a statistic. None of the rows is skipped.
TEST_P(PM25Rule, DailyMeansWithoutSeasonalMetricOrStatisticAreObservations) {
    const PM25Case& c = GetParam();
    InputFolder files;
    auto pollutant = MonitorPollutant(c.Pollutant);
    TMonitorCollection monitors(pollutant.get());
    auto table = files.Table("rows.csv", std::string(c.Header) + "\n" + c.Row + "\n");
    monitors.LoadFromDataSet(*table, false);
    EXPECT_EQ(monitors.FailedEntries() + monitors.UnknownEntries(), 0);
    EXPECT_EQ(Describe(monitors), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, PM25Rule,
    ::testing::Values(PM25Case{"EmptyTextsGiveObservations", "PM2.5",
                               "Name,Lat,Long,Metric,Seasonal Metric,Statistic,Values", "A,1,2,D24HourMean,,,\"3,4\"",
                               "A||1|2 obs[3,4] D24HourMean[3,4] QuarterlyMean[3.5,.]\n"},
                      PM25Case{"WithoutSeasonalOrStatisticColumns", "PM2.5", "Name,Lat,Long,Metric,Values",
                               "A,1,2,D24HourMean,\"3,4\"", "A||1|2 obs[3,4] D24HourMean[3,4] QuarterlyMean[3.5,.]\n"},
                      PM25Case{"OnlyTheExactPollutantName", "pm2.5", "Name,Lat,Long,Metric,Values",
                               "A,1,2,D24HourMean,\"3,4\"", "A||1|2 D24HourMean[3,4] QuarterlyMean[3.5,.]\n"},
                      PM25Case{"OnlyTheExactMetricName", "PM2.5", "Name,Lat,Long,Metric,Values",
                               "A,1,2,d24hourmean,\"3,4\"", "A||1|2 D24HourMean[3,4] QuarterlyMean[3.5,.]\n"},
                      PM25Case{"AStatisticStaysAStatistic", "PM2.5", "Name,Lat,Long,Metric,Statistic,Values",
                               "A,1,2,D24HourMean,Mean,3", "A||1|2 D24HourMean Mean=3\n"},
                      PM25Case{"ANoneStatisticIsNotEmpty", "PM2.5", "Name,Lat,Long,Metric,Statistic,Values",
                               "A,1,2,D24HourMean,None,\"3,4\"", "A||1|2 D24HourMean[3,4] QuarterlyMean[3.5,.]\n"}),
    test::CaseName());

TEST(MonitorCollection, MonitorsAreTheSameOnlyWithTheSameFourValues) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    // nextLon is the next float toward zero from -80.25, so it differs from lon only in its last
    // bit.
    const float lon = -80.25f, nextLon = std::nextafter(lon, 0.0f);
    char nextText[32];
    // "%.9g" prints enough digits for the text to read back as the same float.
    std::snprintf(nextText, sizeof nextText, "%.9g", nextLon);
    TMonitorCollection monitors(pollutant.get());
    auto table = files.Table("rows.csv",
                             "Name,Description,Lat,Long,Metric,Statistic,Values\n"
                             "A,d,35,-80.25,D24HourMean,Mean,1\n"
                             "A,d,35,-80.25,D1HourMax,Max,2\n"
                             "A,d,35," +
                                 std::string(nextText) +
                                 ",D24HourMean,Mean,3\n"
                                 "a,d,35,-80.25,D24HourMean,Mean,4\n"
                                 "A,D,35,-80.25,D24HourMean,Mean,5\n");
    monitors.LoadFromDataSet(*table, false);
    // Rows 1 and 2 share all four values and merge. The next-float longitude, the lowercase name
    // "a" and the description "D" each make a new monitor.
    ASSERT_EQ(monitors.Count(), 4);
    TMonitor* first = monitors.FindMonitor("A", "d", 35.0f, lon);
    ASSERT_EQ(first, monitors.GetMonitor(0));
    EXPECT_EQ(first->Metrics().At(0).GetStatistic(stMean), 1.0f);
    EXPECT_EQ(first->Metrics().At(1).GetStatistic(stMax), 2.0f);
    // The next-float longitude finds its own monitor, not the first one.
    EXPECT_EQ(monitors.FindMonitor("A", "d", 35.0f, nextLon), monitors.GetMonitor(1));
    EXPECT_EQ(monitors.FindMonitor("A", "d", 35.0f, -80.0f), nullptr);
    // After a monitor goes, the next one of the same identity is found.
    monitors.AddMonitor(monitors.NewMonitor("A", "d", 35.0f, lon));
    TMonitorCollection copy(pollutant.get());
    // Assign appends to copy the monitors of the same pollutant object, the duplicate added above
    // included.
    copy.Assign(monitors);
    EXPECT_EQ(copy.FindMonitor("A", "d", 35.0f, lon), copy.GetMonitor(0));
}

TEST(MonitorCollection, ATableWithoutTheRequiredColumnsIsAnErrorNamingThem) {
    InputFolder files;
    auto pollutant = MonitorPollutant();
    TMonitorCollection monitors(pollutant.get());
    auto table = files.Table("rows.csv", "Name,Lat,Value\nA,1,2\n");
    // "Value" does not count as the values column, so Longitude and Values are both named.
    EXPECT_EQ(MessageOf([&] { monitors.LoadFromDataSet(*table, false, "rows.csv"); }),
              "The monitor table rows.csv lacks the columns: Longitude, Values.");
    EXPECT_EQ(monitors.Count(), 0);
}

TEST(MonitorCollection, WideFormatReadsEveryMonitorsColumnAsRowByRow) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    TMonitorCollection monitors(pollutant.get());
    // B is defined twice, and the load still ends with two monitors, A and B.
    auto definitions = files.Table("defs.csv", "Monitor Name,Latitude,Longitude\nA,35,-80\nB,36,-79\nB,36,-79\n");
    // The column " a " feeds monitor A after its blanks are cut. B's "x" reads as a missing
    // observation, and the Bogus metric counts as one unknown entry.
    auto observations = files.Table("obs.csv",
                                    "Metric,Seasonal Metric,Statistic, a ,B\n"
                                    ",,,1,5\n"
                                    ",,,2,x\n"
                                    "D24HourMean,,,7,8\n"
                                    ",,,3,6\n"
                                    "D24HourMean,,,9,10\n"
                                    "D24HourMean,,Mean,11,12\n"
                                    "D1HourMax,,Max,13,14\n"
                                    "Bogus,,,0,0\n");
    // The returned 3 follows the three definition rows.
    EXPECT_EQ(monitors.LoadFromDataSets(*definitions, *observations), 3);
    // Every observation regenerates the metrics, so the values of the
    // metric rows before the last observation go; the Mean cannot be set on
    // a metric with values and is skipped, the rest is read.
    EXPECT_EQ(Describe(monitors),
              "A||35|-80 obs[1,2,3] D24HourMean[1,2,3,9] QuarterlyMean[1.5,6] D1HourMax Max=13\n"
              "B||36|-79 obs[5,.,6] D24HourMean[5,.,6,10] QuarterlyMean[5,8] D1HourMax Max=14\n");
    EXPECT_EQ(monitors.FailedEntries(), 2);
    EXPECT_EQ(monitors.UnknownEntries(), 1);

    TMonitorCollection unlisted(pollutant.get());
    definitions = files.Table("defs.csv", "Name,Lat,Long\nA,35,-80\nC,1,1\n");
    observations = files.Table("obs.csv", "A,B\n1,2\n");
    // A defined monitor without an observation column ends the load, naming the observations
    // table.
    EXPECT_EQ(MessageOf([&] { unlisted.LoadFromDataSets(*definitions, *observations, "defs.csv", "obs.csv"); }),
              "The monitor C is not listed in the data section (obs.csv).");
    definitions = files.Table("defs.csv", "Name,Latitude\nA,35\n");
    EXPECT_EQ(MessageOf([&] { unlisted.LoadFromDataSets(*definitions, *observations, "defs.csv", "obs.csv"); }),
              "The monitor definitions table defs.csv lacks the columns: Longitude.");
}

struct TextFileCase : test::NamedCase {
    const char* Text;
    const char* Error;  // with <file> for the file's path
};

class TextFileErrors : public ::testing::TestWithParam<TextFileCase> {};

TEST_P(TextFileErrors, EndTheLoadNamingTheFile) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    TMonitorCollection monitors(pollutant.get());
    const std::string path = files.Write("monitors.txt", GetParam().Text);
    std::string expected = GetParam().Error;
    expected.replace(expected.find("<file>"), 6, path);
    EXPECT_EQ(MessageOf([&] { monitors.LoadFromTextFile(path); }), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, TextFileErrors,
    ::testing::Values(
        TextFileCase{"ValuesNotLast", "Name,Lat,Long,Values,Extra\n",
                     "Observations must be the last field in a monitor text file: <file>."},
        TextFileCase{"UnknownColumn", "Name,Lat,Long,Colour,Values\n",
                     "Unrecognized field type \"Colour\" in the header of the monitor text file <file>."},
        TextFileCase{"NoLongitude", "Name,Lat,Values\n",
                     "The monitor text file <file> must include at least the fields Latitude, Longitude and "
                     "Values."},
        TextFileCase{"NoValues", "Name,Lat,Long\n",
                     "The monitor text file <file> must include at least the fields Latitude, Longitude and "
                     "Values."},
        TextFileCase{"EmptyFile", "",
                     "The monitor text file <file> must include at least the fields Latitude, Longitude and "
                     "Values."},
        TextFileCase{"TextForALatitude", "Name,Lat,Long,Values\nA,1,2,3\n\nB,x,2,3\n",
                     "Monitor text file <file>, line 4: 'x' is not a valid latitude."},
        TextFileCase{"ABadValue", "Name,Lat,Long,Values\r\nA,1,2,\"3,y\"\r\n",
                     "Monitor text file <file>, line 2: 'y' is not a valid floating point value."},
        TextFileCase{"AStatisticOnValues",
                     "Name,Lat,Long,Metric,Statistic,Values\nA,1,2,,,3\nA,1,2,D24HourMean,Mean,4\n",
                     "Monitor text file <file>, line 3: Cannot set a statistic value when values are already "
                     "present!."}),
    test::CaseName());

TEST(MonitorCollection, AMissingTextFileIsAnError) {
    auto pollutant = MonitorPollutant();
    TMonitorCollection monitors(pollutant.get());
    EXPECT_EQ(MessageOf([&] { monitors.LoadFromTextFile("/nonexistent/monitors.txt"); }),
              "Unable to open the monitor text file /nonexistent/monitors.txt.");
}

// A collection with one monitor of each kind of content.
void FillExample(TMonitorCollection& monitors) {
    auto add = [&](const std::string& name, const std::string& description, float lat, float lon) {
        monitors.AddMonitor(monitors.NewMonitor(name, description, lat, lon));
        return monitors.GetMonitor(monitors.Count() - 1);
    };
    add("Say \"hi\", please", "a, b 'c'", 35.1f, -80.0001f)->SetObservations({1.5f, MissingValue, 2, 1e-6f, 1e20f});
    // One monitor carries three statistics: a metric statistic, a seasonal metric statistic and a
    // statistic on the second metric.
    TMonitor* statistics = add("370001", "", -12.5f, 100);
    statistics->Metrics().At(0).SetStatistic(stMean, 12);
    statistics->Metrics().At(0).SeasonalMetrics().At(0).SetStatistic(stMax, 30);
    statistics->Metrics().At(1).SetStatistic(stSum, 7.25f);
    TMonitor* seasonal = add("370002", "s", 0, 0);
    seasonal->Metrics().At(0).SeasonalMetrics().At(0).SetValues({4, MissingValue});
    add("370003", "d", 1, 2)->Metrics().At(0).SetValues({1, 2, 3, 4});
}

TEST(MonitorExport, WritesEveryEntryAndReadsBackTheSameMonitors) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    TMonitorCollection monitors(pollutant.get());
    FillExample(monitors);
    const std::string path = files.Dir + "export.csv";
    files.Write("export.csv", std::string(100000, 'x'));  // replaced whole
    monitors.ExportToCsvFile(path);
    // Floats are written at double precision with 15 significant digits, so 35.1f appears as
    // 35.0999984741211. Each monitor's seasonal statistic row comes before its metric statistic
    // rows.
    EXPECT_EQ(files.Read("export.csv"),
              "Monitor Name,Monitor Description,Latitude,Longitude,Metric,Seasonal Metric,Statistic,Values\n"
              "\"Say \"\"hi\"\", please\",\"a, b 'c'\",35.0999984741211,-80.0000991821289,,,,"
              "\"1.5,.,2,9.99999997475243E-7,1.00000002004088E20\"\n"
              "\"370001\",\"\",-12.5,100,D24HourMean,QuarterlyMean,Max,\"30\"\n"
              "\"370001\",\"\",-12.5,100,D24HourMean,,Mean,\"12\"\n"
              "\"370001\",\"\",-12.5,100,D1HourMax,,Sum,\"7.25\"\n"
              "\"370002\",\"s\",0,0,D24HourMean,QuarterlyMean,,\"4,.\"\n"
              "\"370003\",\"d\",1,2,D24HourMean,,,\"1,2,3,4\"\n");

    // The exported file reads back the same through the text-file reader and through the data
    // table.
    TMonitorCollection fromFile(pollutant.get());
    fromFile.LoadFromTextFile(path);
    EXPECT_EQ(Describe(fromFile), Describe(monitors));
    TMonitorCollection fromTable(pollutant.get());
    auto table = OpenDataTable(MakeOdbcConnectionString(TextFilesDataSource, files.Dir), "export.csv");
    fromTable.LoadFromDataSet(*table, false);
    EXPECT_EQ(Describe(fromTable), Describe(monitors));
}

TEST(MonitorExport, DescriptionsKeepTheLibrarysSingleQuotes) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    TMonitorCollection monitors(pollutant.get());
    monitors.AddMonitor(monitors.NewMonitor("A", "POC=\"1\"", 1, 2));
    monitors.GetMonitor(0)->SetObservations({3});
    monitors.ExportToCsvFile(files.Dir + "e.csv");
    // Drops the header line. A double quote in a description is written as a single quote, so
    // POC="1" becomes POC='1'.
    EXPECT_EQ(files.Read("e.csv").substr(files.Read("e.csv").find('\n') + 1), "\"A\",\"POC='1'\",1,2,,,,\"3\"\n");
}

TEST(MonitorExport, AnnualMeansOfShortSeriesAndAClearErrorForMetricsWithoutValues) {
    InputFolder files;
    auto pollutant = MonitorPollutant("PM10");
    TMonitorCollection monitors(pollutant.get());
    monitors.AddMonitor(monitors.NewMonitor("A", "desc", 1, 2));
    monitors.GetMonitor(0)->SetObservations(TSingleArray(100, 4.0f));
    monitors.AddMonitor(monitors.NewMonitor("B", "", 3, 4));
    monitors.GetMonitor(1)->Metrics().At(0).SetValues(TSingleArray(365, 2.0f));
    monitors.GetMonitor(1)->Metrics().At(1).SetValues({MissingValue});
    monitors.ExportToAnnualAverageCsvFile(files.Dir + "annual.csv");
    // Each monitor writes one mean per metric. A's 100 observations of 4 give 4, B's 365 days of 2
    // give 2, and a metric of only missing values gives ".".
    EXPECT_EQ(files.Read("annual.csv"),
              "Monitor Name,Monitor Description,Latitude,Longitude,Metric,Seasonal Metric,Statistic,Values\n"
              "\"A\",\"\",1,2,D24HourMean,QuarterlyMean,Mean,\"4\"\n"
              "\"B\",\"\",3,4,D24HourMean,QuarterlyMean,Mean,\"2\"\n"
              "\"B\",\"\",3,4,D1HourMax,QuarterlyMean,Mean,\".\"\n");

    monitors.AddMonitor(monitors.NewMonitor("C", "", 5, 6));
    // C's metric holds a statistic and no daily values, so the annual export cannot compute its
    // mean.
    monitors.GetMonitor(2)->Metrics().At(0).SetStatistic(stMean, 1);
    EXPECT_EQ(MessageOf([&] { monitors.ExportToAnnualAverageCsvFile(files.Dir + "annual.csv"); }),
              "The annual average export cannot write monitor C: its metric D24HourMean has no daily values.");
    EXPECT_NE(files.Read("annual.csv").find("\"B\""), std::string::npos);  // the previous file stays
    EXPECT_FALSE(std::filesystem::exists(files.Dir + "other.csv"));
    // A failed export leaves no new file behind.
    EXPECT_ANY_THROW(monitors.ExportToAnnualAverageCsvFile(files.Dir + "other.csv"));
    EXPECT_FALSE(std::filesystem::exists(files.Dir + "other.csv"));
    const std::string nowhere = files.Dir + "none/annual.csv";
    // rfind from position 0 checks that the message starts with the path that could not be
    // created.
    EXPECT_EQ(MessageOf([&] { monitors.ExportToCsvFile(nowhere); }).rfind("Cannot create " + nowhere, 0), 0u);
}

// Both exports on a full disk: at every stage of the file the export fails naming the file
// and the system's reason, and the earlier file stays. (The text file's writer is tried on
// larger files in tests/platform; a few monitors keep this quick under the sanitizer.)
TEST(MonitorExport, OnAFullDiskFailsAndLeavesTheEarlierFile) {
    auto pollutant = MonitorPollutant("PM10");
    TMonitorCollection monitors(pollutant.get());
    // 40 monitors with a year of slightly different values each; the limit passed below is 16 KiB.
    for (int i = 0; i < 40; ++i) {
        monitors.AddMonitor(monitors.NewMonitor("37" + std::to_string(1000 + i), "site", 35.0f + 0.01f * i, -80));
        TSingleArray year(365);
        for (size_t d = 0; d < year.size(); ++d) year[d] = 10.0f + 0.001f * static_cast<float>(d * (i + 1));
        monitors.GetMonitor(i)->SetObservations(year);
    }
    const test::FullDiskCase cases[] = {
        {"export",
         {"export.csv"},
         [&](const std::string& dir) { monitors.ExportToCsvFile(dir + "/export.csv"); },
         "export.csv"},
        {"annual export",
         {"annual.csv"},
         [&](const std::string& dir) { monitors.ExportToAnnualAverageCsvFile(dir + "/annual.csv"); },
         "annual.csv"},
    };
    for (const test::FullDiskCase& c : cases) EXPECT_EQ(test::FaultsOnAFullDisk(c, int64_t{16} << 10), "") << c.Name;
}

TEST(MonitorExport, AnnualMeanIsTheMeanOfTheQuarterlyMeans) {
    auto series = [](std::initializer_list<std::pair<int, float>> runs) {
        TSingleArray v;
        for (auto [n, value] : runs) v.insert(v.end(), static_cast<size_t>(n), value);
        return v;
    };
    struct Case {
        const char* Name;
        TSingleArray Values;
        float Expected;
    } cases[] = {
        {"AYearOfTens", series({{365, 10}}), 10},
        {"AMissingFirstQuarter", series({{91, MissingValue}, {274, 10}}), 10},
        {"AllMissing", series({{365, MissingValue}}), MissingValue},
        {"Nothing", {}, MissingValue},
        {"QuartersOfOneToFour", series({{91, 1}, {91, 2}, {91, 3}, {92, 4}}), 2.5f},
        {"DaysAfterTheYearIgnored", series({{365, 1}, {20, 100}}), 1},
        {"AShortSeries", series({{100, 4}}), 4},
        {"AShortSeriesOfTwoQuarters", series({{91, 2}, {9, 6}}), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(AnnualMean(c.Values), c.Expected) << c.Name;
}

TEST(Monitor, DefaultAttainmentOrdinalityRanksThe98thPercentile) {
    auto pollutant = MonitorPollutant("PM10");
    TMonitor monitor(pollutant.get(), TMonitorRecord{});
    // The rank rises by one for each further 50 valid values: 0 to 50 give 1, 51 to 100 give 2,
    // 351 to 365 give 8, and 366 gives -1.
    for (auto [valid, rank] :
         {std::pair{0, 1}, {50, 1}, {51, 2}, {100, 2}, {101, 3}, {350, 7}, {351, 8}, {365, 8}, {366, -1}}) {
        TSingleArray values(static_cast<size_t>(valid), 1.0f);
        // The ten trailing missing values are not counted as valid.
        values.insert(values.end(), 10, MissingValue);
        monitor.SetObservations(values);
        EXPECT_EQ(monitor.DefaultAttainmentOrdinality(), rank) << valid;
    }
}

TEST(MonitorCollection, AssignCopiesOnlyFromTheSamePollutantObject) {
    auto pollutant = MonitorPollutant(), sameName = MonitorPollutant();
    TMonitorCollection source(pollutant.get());
    FillExample(source);
    TMonitorRollbackInfo rollback;
    rollback.GridDefinitionID = 7;
    source.SetRollbackInfo(rollback);

    // CreateCopy copies the monitors and the rollback information.
    auto copy = TMonitorCollection::CreateCopy(source);
    EXPECT_EQ(Describe(*copy), Describe(source));
    EXPECT_EQ(copy->RollbackInfo().GridDefinitionID, 7);
    copy->Assign(source);
    // Assign from a collection of the same pollutant object appends, doubling the count.
    EXPECT_EQ(copy->Count(), 2 * source.Count());
    copy->GetMonitor(0)->SetObservations({9});
    // The copied monitors are separate, so changing the copy leaves the source's five observations
    // alone.
    EXPECT_EQ(source.GetMonitor(0)->GetObservations().size(), 5u);

    TMonitorCollection other(sameName.get());
    // A different pollutant object with the same name copies neither monitors nor rollback
    // information.
    other.Assign(source);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(other.RollbackInfo().GridDefinitionID, 0);
}

// The monitor files of the examples: daily PM2.5 and hourly ozone of North
// Carolina sites, every entry readable.
TEST(MonitorCollection, ExampleFilesLoadWhole) {
    const std::string data = kestro::test::SourceFolder() + "/examples/data/";
    // The ozone pollutant's season starts at day 120, so day index 119 lies before it.
    auto pm25 = MonitorPollutant("PM2.5"), ozone = MonitorPollutant("Ozone", {{120, 272}}, otHourly);
    TMonitorCollection daily(pm25.get()), hourly(ozone.get());
    EXPECT_EQ(daily.LoadFromTextFile(data + "monitors_pm25.csv"), 8);
    EXPECT_EQ(hourly.LoadFromTextFile(data + "monitors_ozone.csv"), 5);
    EXPECT_EQ(daily.SkippedEntriesMessage() + hourly.SkippedEntriesMessage(), "");
    ASSERT_EQ(daily.Count(), 8);
    ASSERT_EQ(hourly.Count(), 5);
    for (int32_t i = 0; i < daily.Count(); ++i) {
        const TMonitor& m = *daily.GetMonitor(i);
        EXPECT_EQ(m.GetObservations().size(), 365u);
        // Every example monitor name begins with "37", and the coordinates below fall within one
        // bounding box.
        EXPECT_EQ(m.Name().substr(0, 2), "37");
        EXPECT_TRUE(m.Latitude() > 33.8f && m.Latitude() < 36.6f && m.Longitude() > -84.4f && m.Longitude() < -75.4f);
    }
    for (int32_t i = 0; i < hourly.Count(); ++i) {
        // The second metric of each ozone monitor holds one value per day of the year.
        const TSingleArray& maxima = hourly.GetMonitor(i)->Metrics().At(1).GetValues();
        ASSERT_EQ(maxima.size(), 365u);
        EXPECT_EQ(maxima[119], MissingValue);  // ozone is measured from May 1
        EXPECT_GT(maxima[180], 20.0f);
    }
}

// The library's monitors of a dataset, pollutant and year.
TEST(MonitorCollection, LibraryMonitorsLoadForTheirYear) {
    test::TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    TDbObject sql(conn);
    for (const char* s :
         {"INSERT INTO Setups (SetupID, SetupName) VALUES (1, 'Library')",
          "INSERT INTO Pollutants VALUES (10, 1, 'PM2.5', 1)", "INSERT INTO Metrics VALUES (20, 10, 'D24HourMean', 0)",
          "INSERT INTO SeasonalMetrics VALUES (30, 20, 'QuarterlyMean')"})
        ASSERT_EQ(sql.ExecSQL(s), 1) << s;
    test::TOwnerStandIn setup(1);
    TbMonitorDataSet dataSet(conn, &setup);
    dataSet.SetName("Monitors");
    auto addMonitor = [&](const std::string& name, float lat, float lon) {
        auto m = std::make_unique<TbMonitor>(conn, &dataSet);
        m->Rec = {-1, -1, "PM2.5", lat, lon, name, name + " site"};
        return dataSet.GetMonitors().Add(std::move(m));
    };
    auto addEntry = [&](TbMonitor* monitor, int32_t year, const char* metric, const char* seasonal, uint8_t statistic,
                        const TSingleArray& values) {
        auto e = std::make_unique<TbMonitorEntry>(conn, monitor);
        e->Rec.Year = year;
        e->Rec.MetricName = metric;
        e->Rec.SeasonalMetricName = seasonal;
        e->Rec.Statistic = statistic;
        // Entry values are stored compressed.
        e->Rec.Values = CompressSingles(values);
        ASSERT_TRUE(monitor->GetEntries().Add(std::move(e)));
    };
    TbMonitor* wake = addMonitor("370630001", 35.75f, -78.6f);
    addEntry(wake, 2020, "D24HourMean", "", stNone, {1, MissingValue, 2.5f});
    addEntry(wake, 2020, "D24HourMean", "QuarterlyMean", stMean, {4});
    // The 2019 entry has no metric, so the 2019 load reads it as observations.
    addEntry(wake, 2019, "", "", stNone, {9, 8});
    TbMonitor* durham = addMonitor("370630002", 36.0f, -78.9f);
    addEntry(durham, 2020, "", "", stNone, {5, 6, 7, 8});
    ASSERT_TRUE(dataSet.Insert());

    TbPollutant pollutant(conn);
    ASSERT_TRUE(pollutant.LoadByID(10));
    TMonitorCollection monitors(&pollutant);
    // 2020 has three entries, two of wake and one of durham; the 2019 entry is left out.
    EXPECT_EQ(monitors.LoadFromLibrary(dataSet, 2020), 3);
    // The stored statistic "None" is a text, so the daily means stay metric
    // values; the seasonal metric has no seasons in this library.
    EXPECT_EQ(Describe(monitors),
              "370630001|370630001 site|35.75|-78.5999984741211 D24HourMean[1,.,2.5] QuarterlyMean Mean=4\n"
              "370630002|370630002 site|36|-78.9000015258789 obs[5,6,7,8] D24HourMean[5,6,7,8]\n");
    TMonitorCollection earlier(&pollutant);
    EXPECT_EQ(earlier.LoadFromLibrary(dataSet, 2019), 1);
    EXPECT_EQ(Describe(earlier), "370630001|370630001 site|35.75|-78.5999984741211 obs[9,8] D24HourMean[9,8]\n");
}

}  // namespace
}  // namespace kestro
