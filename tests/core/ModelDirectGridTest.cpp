/*
 * Tests for the model-direct grid. It reads model values from text tables through LoadFromQuery
 * and from binary particulate and ozone model files, counts the rows it skips by kind, and saves
 * to and reloads from a structured storage file. The fixture writes each CSV into a temporary
 * folder and opens it through the text-file ODBC data source. WriteModelFile produces the binary
 * layout: each record is three 32-bit integers (column, row, value count) followed by that many
 * floats. The remaining tests cover a full disk, independence from the thread count and damaged
 * files.
 */
#include "core/ModelDirectGrid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "GridTestSupport.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/DataSources.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

using test::MessageOf;
using test::RegularDefinition;
using test::TestPollutant;

// Each test gets a fresh temporary folder, a test pollutant and a regular 10 by 10 grid
// definition, so cell (11, 1) or (20, 1) lies outside it.
class ModelDirectGridTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    // Every call overwrites model.csv, so a table opened earlier no longer matches the file on
    // disk.
    std::unique_ptr<TDataSet> Table(const std::string& csv) {
        // The temporary stream is flushed and closed at the end of this statement, before the data
        // source opens the file.
        std::ofstream(Path("model.csv"), std::ios::binary) << csv;
        return OpenDataTable(MakeOdbcConnectionString("Text Files", Dir), "model.csv");
    }
    // A binary model file of (column, row, values) records.
    void WriteModelFile(const std::string& name, const std::vector<std::tuple<int32_t, int32_t, TSingleArray>>& records,
                        const std::string& tail = "") {
        std::ofstream out(Path(name), std::ios::binary);
        for (const auto& [c, r, v] : records) {
            // The header is written in host byte order; a record of 365 values takes 12 + 1460
            // bytes.
            int32_t header[3] = {c, r, static_cast<int32_t>(v.size())};
            out.write(reinterpret_cast<const char*>(header), sizeof header);
            out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
        }
        // The tail is appended as raw bytes after the records, so a test can add a cut or
        // malformed record at the end.
        out << tail;
    }
    test::TempFolder Temp{"model"};
    std::string Dir = Temp.Path() + "/";
    std::unique_ptr<TbPollutant> Pollutant = TestPollutant();
    std::unique_ptr<TbGridDefinition> Definition = RegularDefinition("Tenth", 10, 10);
};

// Joins n copies with commas, e.g. Repeated("2", 3) gives "2,2,2"; n of 0 gives an empty string.
std::string Repeated(const std::string& value, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + value;
    return s;
}

TEST_F(ModelDirectGridTest, TableRowsOfEveryKindWithTheSecondColumnNames) {
    // Forty-eight hourly values, 24 twos then 24 sixes: two days, each holding one value
    // throughout.
    std::string hours = Repeated("2", 24) + "," + Repeated("6", 24);
    auto table = Table(
        "Column,Row,Daily Metric,Seasonal Metric,Statistic,Observations\n"
        "1,1,D24HourMean,,,\"1.5,.,2.5,4\"\n"
        "1,1,D24HourMean,QuarterlyMean,,\"7,8\"\n"
        "2,2,,,,\"" +
        hours +
        "\"\n"
        "3,3,D1HourMax,,mean,35.2\n"
        "4,4,Unknown,,,1\n"
        "11,1,D24HourMean,,,1\n"
        "1,1,D24HourMean,,MEAN,3\n"
        "x,1,D24HourMean,,,1\n"
        "5,5,D24HourMean,,,\"1,abc\"\n");
    // The rows trace as follows. The first four are taken. (4, 4) names an unknown metric. (11, 1)
    // lies outside the grid. The second (1, 1) statistic row, the "x" column and "1,abc" fail.
    // That gives 4 taken, 1 unknown, 1 outside and 3 failed, out of 9 rows.
    TModelDirectGrid grid(Definition.get(), Pollutant.get());
    ASSERT_TRUE(grid.LoadFromQuery(*table, 0));
    EXPECT_EQ(grid.CellCount(), 5);  // (5, 5) is made before its values fail

    const TMetric& d24 = grid.GetModelCell(1, 1)->GetMetricCollection()->At(0);
    // A "." in a value list reads as MissingValue and keeps its place.
    EXPECT_EQ(d24.GetValues(), (TSingleArray{1.5f, MissingValue, 2.5f, 4.0f}));
    EXPECT_EQ(d24.SeasonalMetrics().At(0).GetValues(), (TSingleArray{7.0f, 8.0f}));

    TModelDirectGridCell* raw = grid.GetModelCell(2, 2);
    ASSERT_TRUE(raw->HasRawValues());
    TSingleArray back;
    raw->GetRawValues(back);
    // The row without a metric keeps all 48 hourly values as raw values.
    EXPECT_EQ(back.size(), 48u);
    // Each day's 24 equal hours give one daily value, 2 and then 6.
    EXPECT_EQ(raw->GetMetricCollection()->At(1).GetValues(), (TSingleArray{2.0f, 6.0f}));

    // The second metric takes the statistic row; "mean" matches stMean whatever its case.
    EXPECT_FLOAT_EQ(grid.GetModelCell(3, 3)->GetMetricCollection()->At(1).GetStatistic(stMean), 35.2f);
    EXPECT_TRUE(grid.GetModelCell(4, 4)->GetMetricCollection()->At(0).IsEmpty());
    EXPECT_FALSE(grid.GetModelCell(4, 4)->HasRawValues());

    EXPECT_EQ(grid.RowsOutsideGrid(), 1);
    EXPECT_EQ(grid.FailedRows(), 3);
    EXPECT_EQ(grid.UnknownMetricRows(), 1);  // (4, 4): its cell is made, its row skipped
    EXPECT_EQ(grid.TakenRows(), 4);
    // The message totals the three kinds of skipped row, 3 + 1 + 1 = 5, and names the unknown
    // metric.
    EXPECT_EQ(grid.SkippedRowsMessage(),
              "Warning: 5 model rows were skipped: 3 could not be read, 1 lie outside the grid definition, 1 name "
              "a metric that PM2.5 does not have (Unknown).");
}

// "Value" is not accepted in place of "Values" or "Observations", so the first table lacks only
// that column; the second lacks all three.
TEST_F(ModelDirectGridTest, TableWithoutTheRequiredColumnsReadsNothing) {
    auto table = Table("Col,Row,Metric,Value\n1,1,D24HourMean,1\n");
    TModelDirectGrid grid(Definition.get(), Pollutant.get());
    // A failed load returns false and makes no cells.
    EXPECT_FALSE(grid.LoadFromQuery(*table, 0));
    EXPECT_EQ(grid.MissingColumns(), "Values or Observations");
    EXPECT_EQ(grid.CellCount(), 0);
    auto none = Table("A,B\n1,2\n");
    EXPECT_FALSE(grid.LoadFromQuery(*none, 0));
    EXPECT_EQ(grid.MissingColumns(), "Col or Column, Row, Values or Observations");
}

TEST_F(ModelDirectGridTest, SavedGridReadsBackAsModelDirectWithItsFileName) {
    {
        // It is created as the US subclass, yet it reads back further down as exactly
        // TModelDirectGrid.
        auto grid = TAirQualityGrid::CreateWithPollutant<TUSModelDirectGrid>(Definition.get(), Pollutant.get());
        grid->ModelFilename = "/in/model.csv";
        auto table = Table("Col,Row,Metric,Values\n2,3,D24HourMean,\"1,2,3,4\"\n");
        ASSERT_TRUE(grid->LoadFromQuery(*table, 0));
        grid->SaveToFile(Path("m.aqg"));
    }
    {
        TStructuredStorage storage(Path("m.aqg"), TStorageMode::Read);
        auto meta = storage.OpenStream("MetaData");
        // The first two bytes of the MetaData stream are both expected to be 2.
        EXPECT_EQ(meta->ReadByte(), 2);
        EXPECT_EQ(meta->ReadByte(), 2);
        auto own = storage.OpenStream("TModelDirectGrid");
        EXPECT_EQ(own->ReadString(), "/in/model.csv");
        // The grid's own stream holds only the model file name, with nothing after it.
        EXPECT_EQ(own->Remaining(), 0);
    }
    auto loaded = TGrid::LoadWholeGridFromFile(Path("m.aqg"), {});
    auto* grid = dynamic_cast<TModelDirectGrid*>(loaded.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(typeid(*grid), typeid(TModelDirectGrid));
    EXPECT_EQ(grid->ModelFilename, "/in/model.csv");
    // Loading also records the file name in the grid's log under "Model Filename".
    EXPECT_EQ(grid->GetLog().GetValue("Model Filename"), "/in/model.csv");
    EXPECT_EQ(grid->GetModelCell(2, 3)->GetMetricCollection()->At(0).GetValues(), (TSingleArray{1, 2, 3, 4}));
}

// A grid whose cells take more bytes than a stream keeps in memory (they go to the file as
// they are written) saved on a full disk: at every stage of its file the save fails naming
// the file and the system's reason, and the earlier file stays.
TEST_F(ModelDirectGridTest, SavedOnAFullDiskFailsAndLeavesTheEarlierFile) {
    // 400 cells of 365 floats each come to 584,000 bytes of values.
    auto definition = RegularDefinition("Twenty", 20, 20);
    std::vector<std::tuple<int32_t, int32_t, TSingleArray>> records;
    for (int32_t c = 1; c <= 20; ++c)
        for (int32_t r = 1; r <= 20; ++r) {
            TSingleArray year(365);
            for (size_t d = 0; d < year.size(); ++d)
                year[d] = static_cast<float>(c + r) + 0.01f * static_cast<float>(d);
            records.emplace_back(c, r, year);
        }
    WriteModelFile("pm.model", records);
    TUSModelDirectGrid grid(definition.get(), Pollutant.get());
    grid.LoadParticulateModelFile(Path("pm.model"));
    ASSERT_EQ(grid.CellCount(), 400);
    const test::FullDiskCase aqg{
        "AQG", {"pm.aqg"}, [&](const std::string& dir) { grid.SaveToFile(dir + "/pm.aqg"); }, "pm.aqg"};
    // The helper returns an empty string when every stage of the save failed as the header comment
    // describes.
    EXPECT_EQ(test::FaultsOnAFullDisk(aqg, int64_t{256} << 10), "");
}

TEST_F(ModelDirectGridTest, ParticulateFileBinsEachRecordIntoRawValues) {
    TSingleArray year(365);
    for (size_t d = 0; d < year.size(); ++d) year[d] = static_cast<float>(d);
    // The second record's column 20 lies outside the 10 by 10 grid, so it is counted there and
    // makes no cell.
    WriteModelFile("pm.model", {{2, 2, year}, {20, 1, {1.0f}}});
    TUSModelDirectGrid grid(Definition.get(), Pollutant.get());
    grid.LoadParticulateModelFile(Path("pm.model"));
    EXPECT_EQ(grid.CellCount(), 1);
    EXPECT_EQ(grid.RowsOutsideGrid(), 1);
    TSingleArray raw;
    grid.GetModelCell(2, 2)->GetRawValues(raw);
    ASSERT_EQ(raw.size(), 365u);
    EXPECT_FLOAT_EQ(raw[0], 0.0f);  // 91 days in 90 bins: the first bin holds days 0 and 1
    // The first metric gets a value for each of the 365 days.
    EXPECT_EQ(grid.GetModelCell(2, 2)->GetMetricCollection()->At(0).ValueCount(), 365);
}

TEST_F(ModelDirectGridTest, OzoneFileReplacesEveryMetricByItsBinMeans) {
    // 365 days of 24 hours, 8760 values, all 30.
    TSingleArray hours(365 * 24, 30.0f);
    WriteModelFile("o3.model", {{1, 1, hours}});
    TUSModelDirectGrid grid(Definition.get(), Pollutant.get());
    grid.LoadOzoneModelFile(Path("o3.model"));
    TModelDirectGridCell* cell = grid.GetModelCell(1, 1);
    ASSERT_NE(cell, nullptr);
    // The ozone load keeps no raw values: it only fills the metrics.
    EXPECT_FALSE(cell->HasRawValues());
    for (const TMetric& m : *cell->GetMetricCollection()) {
        ASSERT_EQ(m.ValueCount(), 153);
        // With every hour at 30, each bin mean is 30 as well.
        EXPECT_FLOAT_EQ(m.GetValues()[100], 30.0f);
    }
}

// Several thousand rows over more than one batch of rows, cells that come back in later
// batches, seasonal values, statistics, raw hourly values (from which the fixed-window
// metric computes its days on the taking threads), conflicting and unreadable rows: the
// grid's streams and the counts of skipped rows are the same on one thread and on several.
TEST_F(ModelDirectGridTest, GridDoesNotDependOnTheNumberOfThreads) {
    std::string csv = "Col,Row,Metric,Seasonal Metric,Statistic,Values\n";
    // The fixed seed makes the CSV the same on every run.
    std::mt19937 random(5);
    // Cells 1..30 fit the 30 by 30 definition; kind picks one of 20 row shapes, each with a chance
    // of 1 in 20.
    std::uniform_int_distribution<int> cell(1, 30), kind(0, 19);
    std::gamma_distribution<float> value(2.0f, 5.0f);
    auto values = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(value(random));
        return s;
    };
    for (int i = 0; i < 6000; ++i) {
        const std::string at = std::to_string(cell(random)) + "," + std::to_string(cell(random)) + ",";
        const int k = kind(random);
        if (k == 0)
            csv += at + "D24HourMean,,mean," + values(1) + "\n";  // conflicts once the metric has values
        else if (k == 1)
            csv += at + "D24HourMean,QuarterlyMean,,\"" + values(2) + "\"\n";
        else if (k == 2)
            csv += at + "D24HourMean,,,\"1,x\"\n";
        else if (k == 3)
            csv += "31," + at.substr(at.find(',') + 1) + "D24HourMean,,,1\n";
        else if (k == 4)
            csv += at + ",,,\"" + values(48) + "\"\n";
        else
            csv += at + "D24HourMean,,,\"" + values(9 + k) + "\"\n";
    }
    auto pollutant = TestPollutant("PM2.5", {{0, 364}}, otDaily);
    auto definition = RegularDefinition("Thirty", 30, 30);
    // Each thread count gets its own grid and freshly opened table. It saves the grid and returns
    // the bytes of the TAirQualityGrid and TGrid streams joined in that order, with the failed and
    // outside counts returned through the references.
    auto streamsOf = [&](unsigned threads, int64_t& failed, int64_t& outside) {
        TUSModelDirectGrid grid(definition.get(), pollutant.get());
        auto table = Table(csv);
        EXPECT_TRUE(grid.LoadFromQuery(*table, threads));
        failed = grid.FailedRows();
        outside = grid.RowsOutsideGrid();
        const std::string file = Path("threads-" + std::to_string(threads) + ".aqg");
        grid.SaveToFile(file);
        TStructuredStorage storage(file, TStorageMode::Read);
        std::string bytes;
        for (const char* name : {"TAirQualityGrid", "TGrid"}) {
            auto stream = storage.OpenStream(name);
            std::string part(static_cast<size_t>(stream->Size()), '\0');
            stream->ReadBuffer(part.data(), part.size());
            bytes += part;
        }
        return bytes;
    };
    int64_t failedOne = 0, outsideOne = 0;
    const std::string one = streamsOf(1, failedOne, outsideOne);
    // About 300 of the 6000 rows fall to each kind, so these bounds check that the CSV really
    // produces failed and outside rows.
    EXPECT_GT(failedOne, 300);
    EXPECT_GT(outsideOne, 200);
    for (unsigned threads : {2u, 5u}) {
        int64_t failed = 0, outside = 0;
        // Comparing with == keeps a mismatch from printing both byte strings; only the thread
        // count is reported.
        EXPECT_TRUE(streamsOf(threads, failed, outside) == one) << threads << " threads";
        EXPECT_EQ(failed, failedOne) << threads << " threads";
        EXPECT_EQ(outside, outsideOne) << threads << " threads";
    }
}

TEST_F(ModelDirectGridTest, DamagedModelFilesRaiseClearErrors) {
    struct Case {
        const char* what;
        std::vector<std::tuple<int32_t, int32_t, TSingleArray>> records;
        std::string tail;
        const char* expected;
    } cases[] = {
        {"negative count",
         {{1, 1, {1.0f}}},
         std::string("\x01\0\0\0\x01\0\0\0\xff\xff\xff\xff", 12),
         "record 2 (at byte 16) has the value count -1."},
        {"cut header", {}, std::string("\x01\0\0\0", 4), "record 1 (at byte 0) is cut short."},
        {"cut values", {}, std::string("\x01\0\0\0\x01\0\0\0\x03\0\0\0\0\0\0\0", 16), "holds 3 values"},
        // The text readers take finite numbers only; so does the binary one.
        {"infinite value",
         {{1, 1, {1.0f}}, {2, 3, {1.0f, std::numeric_limits<float>::infinity()}}},
         "",
         "record 2 (at byte 16) holds the value INF (value 2 of cell 2, 3), which is not finite."},
        {"NaN", {{1, 1, {std::numeric_limits<float>::quiet_NaN()}}}, "", "(value 1 of cell 1, 1), which is not finite."},
    };
    for (const Case& k : cases) {
        // Every case rewrites the same file, and each load uses a new grid.
        WriteModelFile("bad.model", k.records, k.tail);
        TUSModelDirectGrid grid(Definition.get(), Pollutant.get());
        // MessageOf runs the load and returns the message of the exception it throws.
        std::string message = MessageOf([&] { grid.LoadParticulateModelFile(Path("bad.model")); });
        EXPECT_NE(message.find("Damaged model file " + Path("bad.model")), std::string::npos) << k.what;
        EXPECT_NE(message.find(k.expected), std::string::npos) << k.what << ": " << message;
    }
    TUSModelDirectGrid grid(Definition.get(), Pollutant.get());
    // A missing file fails on opening, with a message different from the damaged-file ones.
    EXPECT_EQ(MessageOf([&] { grid.LoadOzoneModelFile(Path("none.model")); }),
              "Unable to open model file: " + Path("none.model") + ".");
}

}  // namespace
}  // namespace kestro
