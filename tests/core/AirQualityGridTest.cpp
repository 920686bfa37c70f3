#include "core/AirQualityGrid.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "GridTestSupport.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/CompoundFile.h"
#include "platform/Interrupt.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

using test::MessageOf;
using test::RegularDefinition;
using test::TestPollutant;

class AirQualityGridTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    test::TempFolder Temp{"aqg"};
    std::string Dir = Temp.Path() + "/";
    std::unique_ptr<TbPollutant> Pollutant = TestPollutant();
    std::unique_ptr<TbGridDefinition> Definition = RegularDefinition("Tenth", 10, 10);

    // A copy of the air quality grid file From as Path(To), each stream's bytes given to Edit with the
    // stream's name before they are written.
    std::string Copy(const std::string& from, const std::string& to,
                     const std::function<void(const std::string&, std::vector<char>&)>& edit) const {
        TStructuredStorage in(from, TStorageMode::Read);
        TStructuredStorage out(Path(to), TStorageMode::Create);
        for (const char* stream : {"Log", "MetaData", "TAirQualityGrid", "TGrid"}) {
            auto read = in.OpenStream(stream);
            std::vector<char> bytes(static_cast<size_t>(read->Size()));
            read->ReadBuffer(bytes.data(), bytes.size());
            edit(stream, bytes);
            out.CreateStream(stream)->WriteBuffer(bytes.data(), bytes.size());
        }
        out.Close();
        return Path(to);
    }
};

TEST_F(AirQualityGridTest, SaveAndLoadKeepValuesStatisticsSeasonalValuesAndLocation) {
    {
        TAirQualityGrid grid(Definition.get(), Pollutant.get());
        auto cell = std::make_unique<TAirQualityGridCell>();
        TAirQualityGridCell* a = cell.get();
        grid.SetAirQualityCell(2, 3, std::move(cell));
        a->GetMetricCollection()->At(0).SetValues({1.0f, 3.0f, MissingValue, 8.0f});
        grid.SetAirQualityCell(4, 1, std::make_unique<TAirQualityGridCell>());
        TAirQualityGridCell* b = grid.GetAirQualityCell(4, 1);
        b->GetMetricCollection()->At(1).SetStatistic(stMean, 35.2f);  // statistics only
        b->Location = {1.5f, 2.5f};
        grid.SaveToFile(Path("a.aqg"));
    }
    {
        TStructuredStorage storage(Path("a.aqg"), TStorageMode::Read);
        auto meta = storage.OpenStream("MetaData");
        EXPECT_EQ(meta->ReadByte(), 1);
        EXPECT_EQ(meta->ReadByte(), 1);
        EXPECT_NO_THROW(storage.OpenStream("TAirQualityGrid"));
    }
    auto loaded = TGrid::LoadWholeGridFromFile(Path("a.aqg"), {});
    auto* grid = dynamic_cast<TAirQualityGrid*>(loaded.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(grid->Pollutant(), Pollutant.get());
    EXPECT_EQ(grid->Pollutant()->GetName(), "PM2.5");
    EXPECT_EQ(grid->GetLog().GetValue("Pollutant"), "PM2.5");
    EXPECT_NE(grid->GetLog().FindChild("Pollutant"), nullptr);

    TAirQualityGridCell* a = grid->GetAirQualityCell(2, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Location, grid->GetCentroid(2, 3));
    const TMetric& d24 = a->GetMetricCollection()->At(0);
    EXPECT_EQ(d24.GetValues(), (TSingleArray{1.0f, 3.0f, MissingValue, 8.0f}));
    EXPECT_FLOAT_EQ(d24.GetStatistic(stMean), 4.0f);
    const TSeasonalMetric& q = d24.SeasonalMetrics().At(0);
    EXPECT_EQ(q.GetValues(), (TSingleArray{2.0f, 8.0f}));

    TAirQualityGridCell* b = grid->GetAirQualityCell(4, 1);
    EXPECT_EQ(b->Location, (TGridPoint{1.5f, 2.5f}));
    EXPECT_FLOAT_EQ(b->GetMetricCollection()->At(1).GetStatistic(stMean), 35.2f);
    EXPECT_EQ(b->GetMetricCollection()->At(1).ValueCount(), 0);
}

// A grid read for the statistics of all metrics but the named ones (ignoring case): those keep
// their values, the others none but where a stored statistic is missing (every value missing:
// the statistics could not be stored); every statistic 1..5 of every metric and seasonal
// metric reads as after a whole read.
TEST_F(AirQualityGridTest, ReadForStatisticsAloneKeepsEveryStatisticAndTheValuesAskedFor) {
    {
        TAirQualityGrid grid(Definition.get(), Pollutant.get());
        for (int32_t c = 1; c <= 3; ++c) grid.SetAirQualityCell(c, 1, std::make_unique<TAirQualityGridCell>());
        grid.GetAirQualityCell(1, 1)->GetMetricCollection()->At(0).SetValues({1.0f, 3.0f, MissingValue, 8.0f});
        grid.GetAirQualityCell(1, 1)->GetMetricCollection()->At(1).SetValues({2.0f, 4.0f});
        grid.GetAirQualityCell(2, 1)->GetMetricCollection()->At(0).SetValues({MissingValue, MissingValue});
        grid.GetAirQualityCell(3, 1)->GetMetricCollection()->At(1).SetStatistic(stMean, 35.2f);
        grid.SaveToFile(Path("s.aqg"));
    }
    auto whole = TGrid::LoadWholeGridFromFile(Path("s.aqg"), {});
    const TSingleArray none, allMissing{MissingValue, MissingValue};
    struct TCase {
        std::vector<std::string> ValuesOf;
        TSingleArray Values[3][2];  // by cell and metric
    };
    const TCase cases[] = {
        {{}, {{none, none}, {allMissing, none}, {none, none}}},
        {{"d1hourmax"}, {{none, {2.0f, 4.0f}}, {allMissing, none}, {none, none}}},
    };
    for (const TCase& test : cases) {
        auto read = TGrid::LoadGridFromFile(Path("s.aqg"), {}, nullptr, nullptr, [&](TGrid& grid) {
            dynamic_cast<TAirQualityGrid&>(grid).ReadValuesOnlyOf(test.ValuesOf);
        });
        for (int32_t c = 1; c <= 3; ++c)
            for (int32_t m = 0; m < 2; ++m) {
                const TMetric& expected =
                    dynamic_cast<TAirQualityGrid&>(*whole).GetAirQualityCell(c, 1)->GetMetricCollection()->At(m);
                const TMetric& got =
                    dynamic_cast<TAirQualityGrid&>(*read).GetAirQualityCell(c, 1)->GetMetricCollection()->At(m);
                const std::string where = "cell " + std::to_string(c) + ", metric " + std::to_string(m) +
                                          (test.ValuesOf.empty() ? "" : ", values of D1HourMax");
                EXPECT_EQ(got.GetValues(), test.Values[c - 1][m]) << where;
                for (TStatistic code = stMean; code < CachedStatisticCount; ++code) {
                    EXPECT_EQ(got.GetStatistic(code), expected.GetStatistic(code)) << where << ", statistic " << +code;
                    for (int32_t k = 0; k < expected.SeasonalMetrics().Count(); ++k)
                        EXPECT_EQ(got.SeasonalMetrics().At(k).GetStatistic(code),
                                  expected.SeasonalMetrics().At(k).GetStatistic(code))
                            << where << ", seasonal metric " << k << ", statistic " << +code;
                }
            }
    }
}

// The sanitizers reserve address space of their own: a limit on the process's data
// cannot be set under them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool DataCanBeLimited = false;
#else
constexpr bool DataCanBeLimited = true;
#endif

// Kilobytes of a "VmData:" or "VmHWM:" line of the process's status.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// A grid of 20,000 cells, each with a year of daily values: some 30 MB of values. Saved in a
// process allowed little more memory than the grid holds (a copy of the values in memory
// would not fit), the file is complete and has, stream for stream, the bytes the whole
// tree written at once gives, as every file was written before.
TEST_F(AirQualityGridTest, SavedUnderMemoryPressureTheFileIsTheWholeTreesBytes) {
    if (!DataCanBeLimited) GTEST_SKIP() << "no data limit under the sanitizers";
    auto wide = RegularDefinition("Wide", 200, 100);
    const std::string file = Path("pressed.aqg");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            TAirQualityGrid grid(wide.get(), Pollutant.get());
            std::mt19937 random(3);
            std::gamma_distribution<float> concentration(2.0f, 5.0f);
            for (int32_t c = 1; c <= 200; ++c)
                for (int32_t r = 1; r <= 100; ++r) {
                    grid.SetAirQualityCell(c, r, std::make_unique<TAirQualityGridCell>());
                    TSingleArray year(365);
                    for (float& v : year) v = concentration(random);
                    grid.GetAirQualityCell(c, r)->GetMetricCollection()->At(0).SetValues(std::move(year));
                }
            const long values = 200L * 100 * 365 * 4;
            const rlim_t limit = static_cast<rlim_t>(StatusKilobytes("VmData:") * 1024 + values / 4 + (16 << 20));
            const rlimit data{limit, limit};
            if (setrlimit(RLIMIT_DATA, &data) == 0) {
                grid.SaveToFile(file);
                status = 0;
            }
        } catch (...) {
            status = 2;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the save did not fit";

    // The streams in the order the grid makes them, each read back whole.
    TCompoundNode tree;
    tree.IsFolder = true;
    auto reader = TCompoundFolderReader::OpenFile(file);
    for (const char* name : {"Log", "MetaData", "TAirQualityGrid", "TGrid"}) {
        auto stream = reader->OpenStream(name);
        ASSERT_NE(stream, nullptr) << name;
        auto& node = *tree.Children.emplace_back(std::make_unique<TCompoundNode>());
        node.Name = name;
        node.Bytes.resize(static_cast<size_t>(stream->Size()));
        stream->Read(node.Bytes.data(), node.Bytes.size());
    }
    EXPECT_EQ(reader->ChildNames().size(), 4u);
    EXPECT_GT(tree.Children[2]->Bytes.size(), 200u * 100 * 365 * 4);
    WriteCompoundFile(Path("whole.aqg"), tree);
    EXPECT_TRUE(test::ReadWholeFile(file) == test::ReadWholeFile(Path("whole.aqg")));
    EXPECT_EQ(TGrid::LoadWholeGridFromFile(file, {})->CellCount(), 20000);
}

TEST_F(AirQualityGridTest, LayerFieldsAndAttributesFollowTheMetricsInOrder) {
    TAirQualityGrid grid(Definition.get(), Pollutant.get());
    grid.SetAirQualityCell(1, 1, std::make_unique<TAirQualityGridCell>());
    TAirQualityGridCell* cell = grid.GetAirQualityCell(1, 1);
    cell->GetMetricCollection()->At(0).SetValues({5.0f, 1.0f, 4.0f, 2.0f});
    cell->GetMetricCollection()->At(1).SetStatistic(stMean, 7.0f);

    TGISViewer viewer;
    TGISLayer& layer = grid.BuildGridLayer(viewer);
    std::vector<std::string> names;
    for (const TGISField& f : layer.Fields()) names.push_back(f.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"COL", "ROW", "D24HourMean", "QuarterlyMean", "D1HourMax"}));
    EXPECT_EQ(layer.Fields()[2].Width, 20);
    EXPECT_EQ(layer.Fields()[2].Decimals, 2);
    const TGISShape& s = layer.Shape(0);
    EXPECT_DOUBLE_EQ(s.GetFieldAsNumber("D24HourMean"), 3.0);
    EXPECT_DOUBLE_EQ(s.GetFieldAsNumber("QuarterlyMean"), 3.0);  // mean of 3 and 3
    EXPECT_DOUBLE_EQ(s.GetFieldAsNumber("D1HourMax"), 7.0);      // the stored statistic

    TGISShape& third = viewer.Layer(0).AddShape(GISShapePolygon);
    cell->SetShapeAttributes(third, 8, 3);
    EXPECT_DOUBLE_EQ(third.GetFieldAsNumber("D24HourMean"), 2.0);  // third largest
    EXPECT_EQ(cell->GetMetricCollection()->At(0).GetN(), 3);
    EXPECT_EQ(cell->GetMetricCollection()->At(0).SeasonalMetrics().At(0).GetN(), 3);

    layer.SaveToShapefile(Path("aq.shp"));
    TGISLayer back;
    back.LoadFromShapefile(Path("aq.shp"));
    ASSERT_EQ(back.ShapeCount(), 2);
    // dBASE keeps 10 characters of a field name.
    EXPECT_NEAR(back.Shape(0).GetFieldAsNumber("D24HourMea"), 3.0, 1e-9);
    EXPECT_EQ(back.Shape(0).GetFieldAsNumber("COL"), 1);
}

TEST_F(AirQualityGridTest, MaskedLoadReadsEveryRecordAndCellsWithoutGridCannotGenerate) {
    {
        TAirQualityGrid grid(Definition.get(), Pollutant.get());
        for (int c = 1; c <= 3; ++c) {
            grid.SetAirQualityCell(c, 1, std::make_unique<TAirQualityGridCell>());
            grid.GetAirQualityCell(c, 1)->GetMetricCollection()->At(0).SetValues({float(c), float(c), 0, 0});
        }
        grid.SaveToFile(Path("m.aqg"));
    }
    TGrid mask(Definition.get());
    mask.SetCell(3, 1, std::make_unique<TGridCell>());
    auto loaded = TGrid::LoadGridFromFile(Path("m.aqg"), {}, &mask);
    auto* grid = static_cast<TAirQualityGrid*>(loaded.get());
    EXPECT_EQ(grid->CellCount(), 1);
    EXPECT_FLOAT_EQ(grid->GetAirQualityCell(3, 1)->GetMetricCollection()->At(0).GetValues()[0], 3.0f);

    TAirQualityGridCell orphan;
    EXPECT_EQ(orphan.GetMetricCollection(), nullptr);
    EXPECT_EQ(MessageOf([&] {
                  orphan.GenerateMetrics({1.0f});
              }).rfind("fMetricCollection is nil in TAirQualityGridCell.GenerateMetrics.", 0),
              0u);
}

// Several files read together give the grids and the failure of reading them one by one,
// on any number of threads: the cells of air quality grids side by side, a plain grid's
// alone, and of the failures (a file that is no compound file, found as the files are
// opened; damaged cells, found as they are read) always the one of the earliest file.
TEST_F(AirQualityGridTest, GridsOfSeveralFilesReadAsOneByOneOnAnyNumberOfThreads) {
    for (int f = 1; f <= 3; ++f) {
        TAirQualityGrid grid(Definition.get(), Pollutant.get());
        for (int c = 1; c <= 10; ++c)
            for (int r = 1; r <= 10; r += f) {
                grid.SetAirQualityCell(c, r, std::make_unique<TAirQualityGridCell>());
                grid.GetAirQualityCell(c, r)->GetMetricCollection()->At(0).SetValues(
                    {float(f), float(c), float(r), MissingValue});
            }
        grid.SaveToFile(Path(std::to_string(f) + ".aqg"));
    }
    {
        TGrid plain(Definition.get());
        plain.SetCell(2, 2, std::make_unique<TGridCell>());
        plain.SaveToFile(Path("plain.grd"));
        std::ofstream(Path("text.aqg")) << "not a compound file\n";
        // Damage in the cells alone: the second file with its first cell's column out of the grid.
        Copy(Path("2.aqg"), "cells.aqg", [](const std::string& name, std::vector<char>& bytes) {
            if (name == "TGrid") bytes[12] = 99;
        });
    }
    TGrid mask(Definition.get());
    for (int c = 1; c <= 10; c += 2) mask.SetCell(c, 1, std::make_unique<TGridCell>());
    auto cellsOf = [](const TGrid& grid) {
        std::vector<std::string> cells;
        grid.ForEachCell([&](TGridCell& cell) {
            std::string text = std::to_string(cell.Column) + "," + std::to_string(cell.Row);
            if (auto* air = dynamic_cast<TAirQualityGridCell*>(&cell))
                for (float v : air->GetMetricCollection()->At(0).GetValues()) text += " " + std::to_string(v);
            cells.push_back(text);
        });
        return cells;
    };
    const std::vector<std::string> files = {Path("1.aqg"), Path("plain.grd"), Path("2.aqg"), Path("3.aqg")};
    for (const TGrid* m : {static_cast<const TGrid*>(nullptr), static_cast<const TGrid*>(&mask)})
        for (const std::vector<std::string>& list : {files, std::vector<std::string>(files.begin() + 2, files.end())})
            for (unsigned threads : {1u, 2u, 8u}) {
                const auto grids = TGridFilesReading(list, {}, m, {}, threads).Finish();
                ASSERT_EQ(grids.size(), list.size());
                for (size_t i = 0; i < list.size(); ++i) {
                    const auto alone = TGrid::LoadGridFromFile(list[i], {}, m);
                    EXPECT_EQ(cellsOf(*grids[i]), cellsOf(*alone)) << list[i] << " on " << threads;
                    EXPECT_EQ(grids[i]->CellCount(), alone->CellCount());
                    EXPECT_EQ(grids[i]->GetLog().GetValue("Pollutant"), alone->GetLog().GetValue("Pollutant"));
                }
            }
    const std::string cellsDamage = MessageOf([&] { TGrid::LoadGridFromFile(Path("cells.aqg"), {}, nullptr); });
    const std::string textDamage = MessageOf([&] { TGrid::LoadGridFromFile(Path("text.aqg"), {}, nullptr); });
    ASSERT_NE(cellsDamage.find("Damaged grid file " + Path("cells.aqg")), std::string::npos) << cellsDamage;
    ASSERT_NE(textDamage.find(Path("text.aqg")), std::string::npos) << textDamage;
    const struct {
        std::vector<std::string> Files;
        const std::string& Message;
    } failures[] = {
        {{Path("1.aqg"), Path("cells.aqg"), Path("text.aqg")}, cellsDamage},
        {{Path("1.aqg"), Path("text.aqg"), Path("cells.aqg")}, textDamage},
        {{Path("cells.aqg"), Path("3.aqg"), Path("cells.aqg")}, cellsDamage},
        {{Path("plain.grd"), Path("1.aqg"), Path("cells.aqg")}, cellsDamage},
    };
    // Dropped unfinished (a run that failed meanwhile): the threads end, and nothing is raised.
    EXPECT_NO_THROW(TGridFilesReading({Path("1.aqg"), Path("cells.aqg")}, {}, nullptr, {}, 2));
    for (const auto& failure : failures)
        for (unsigned threads : {1u, 2u, 8u})
            EXPECT_EQ(MessageOf([&] { TGridFilesReading(failure.Files, {}, nullptr, {}, threads).Finish(); }),
                      failure.Message)
                << failure.Files[1] << " on " << threads;
}

// An interrupt that comes while a grid's cells are read ends the reading between cells, on the
// reading thread alone and on threads of their own (in a child: the interrupt is the process's).
TEST_F(AirQualityGridTest, AnInterruptEndsTheReadingOfCells) {
    {
        TAirQualityGrid grid(Definition.get(), Pollutant.get());
        grid.SetAirQualityCell(1, 1, std::make_unique<TAirQualityGridCell>());
        grid.SaveToFile(Path("i.aqg"));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstallInterruptHandling();
        raise(SIGINT);
        for (int i = 0; i < 200 && !InterruptRequested(); ++i) usleep(10000);
        int ended = 0;
        try {
            TGrid::LoadGridFromFile(Path("i.aqg"), {}, nullptr);
        } catch (const EInterrupted&) {
            ++ended;
        }
        try {
            TGridFilesReading({Path("i.aqg"), Path("i.aqg")}, {}, nullptr, {}, 2).Finish();
        } catch (const EInterrupted&) {
            ++ended;
        }
        _exit(ended == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a reading went on after the interrupt";
}

// A cell record of an air quality class in a file whose grid is of another class has neither
// the grid's stream nor its metric definitions to read its values over: the file is damaged.
TEST_F(AirQualityGridTest, AnAirQualityCellInAGridOfAnotherClassIsDamage) {
    {
        TStructuredStorage storage(Path("plain.grd"), TStorageMode::Create);
        TKestroLog log;
        log.SaveToStream(*storage.CreateStream("Log"));
        auto meta = storage.CreateStream("MetaData");
        meta->WriteByte(0);  // a plain grid
        meta->WriteByte(1);  // of air quality cells
        Definition->SaveToStream(*meta);
        Pollutant->SaveToStream(*storage.CreateStream("TAirQualityGrid"));
        auto grid = storage.CreateStream("TGrid");
        for (int32_t v : {1, 1, 1, 1, 1}) grid->WriteInt32(v);
        grid->WriteSingle(0.0f);
        grid->WriteSingle(0.0f);
        storage.Close();
    }
    const std::string message = MessageOf([&] { TGrid::LoadWholeGridFromFile(Path("plain.grd"), {}); });
    EXPECT_EQ(message.rfind("Damaged grid file " + Path("plain.grd"), 0), 0u) << message;
}

// The cells of a grid read whole are checked against themselves on the read's threads: the damage
// named is the first in the file, as a read that checks each cell as it comes (one through a mask
// of every cell) names it, whether the first is a cell that contradicts itself or a record of
// "TGrid", and whatever the number of threads.
TEST_F(AirQualityGridTest, TheFirstDamagedCellIsNamedWhateverTheThreads) {
    {
        TAirQualityGrid grid(Definition.get(), Pollutant.get());
        for (int c = 1; c <= 3; ++c) {
            grid.SetAirQualityCell(c, 1, std::make_unique<TAirQualityGridCell>());
            // Means 11.5, 21.5 and 31.5: each cell's alone in the file.
            grid.GetAirQualityCell(c, 1)->GetMetricCollection()->At(0).SetValues({c * 10.0f, c * 10.0f + 3});
        }
        grid.SaveToFile(Path("whole.aqg"));
    }
    TGrid mask(Definition.get());
    for (int c = 1; c <= 10; ++c)
        for (int r = 1; r <= 10; ++r) mask.SetCell(c, r, std::make_unique<TGridCell>());
    // A copy of whole.aqg with the mean of the cells given zeroed and the column of the records of
    // "TGrid" given out of the grid (cells 0..2 in the order they are stored).
    auto damaged = [&](const std::string& name, std::vector<int> zeroedMeans, std::vector<int> badColumns) {
        return Copy(Path("whole.aqg"), name, [&](const std::string& stream, std::vector<char>& bytes) {
            for (int cell : zeroedMeans) {
                const float mean = (cell + 1) * 10.0f + 1.5f;
                const auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(&mean),
                                            reinterpret_cast<const char*>(&mean) + sizeof mean);
                if (stream == "TAirQualityGrid" && at != bytes.end()) std::fill(at, at + sizeof mean, char{0});
            }
            if (stream == "TGrid")
                for (int cell : badColumns) bytes[static_cast<size_t>(12 + 16 * cell)] = 99;
        });
    };
    const struct {
        std::string File;
        const char* Named;
    } cases[] = {
        {damaged("mean.aqg", {1}, {}), "column 2, row 1: the Mean"},
        {damaged("mean-then-record.aqg", {1}, {2}), "column 2, row 1: the Mean"},
        {damaged("record-then-mean.aqg", {2}, {0}), "column 99"},
        {damaged("two-means.aqg", {2, 1}, {}), "column 2, row 1: the Mean"},
    };
    for (const auto& c : cases) {
        const std::string asRead = MessageOf([&] { TGrid::LoadGridFromFile(c.File, {}, &mask); });
        EXPECT_EQ(asRead.rfind("Damaged grid file " + c.File, 0), 0u) << asRead;
        EXPECT_NE(asRead.find(c.Named), std::string::npos) << asRead;
        for (unsigned threads : {1u, 2u, 8u}) {
            TRunContext context;
            context.Threads = threads;
            EXPECT_EQ(MessageOf([&] { TGrid::LoadWholeGridFromFile(c.File, context); }), asRead)
                << c.File << " on " << threads;
        }
    }
    EXPECT_EQ(TGrid::LoadWholeGridFromFile(Path("whole.aqg"), {})->CellCount(), 3);
}

// A seasonal metric computed by a formula runs it on its definition's one formula engine: the
// check of a grid whose cells hold daily values and such a seasonal metric with a statistic but no
// values, which computes the seasonal values again from the daily ones, reads it on any number of
// threads as one thread does, sound where the formula gives no value, damaged naming the first
// cell where it gives some.
TEST_F(AirQualityGridTest, ASeasonalMetricOfAFormulaIsCheckedOnAnyNumberOfThreads) {
    auto forty = RegularDefinition("Forty", 40, 40);
    auto save = [&](const std::string& name, const std::string& formula) {
        auto pollutant = TestPollutant("PM2.5", {{0, 364}}, otHourly, false);
        TbSeasonalMetricSeasons& seasons = pollutant->GetMetrics().Get(0)->GetSeasonalMetrics().Get(0)->GetSeasons();
        for (int32_t i = 0; i < seasons.Count(); ++i) {
            seasons.Get(i)->Rec.SeasonalMetricType = smtCustom;
            seasons.Get(i)->Rec.MetricFunction = formula;
        }
        TAirQualityGrid grid(forty.get(), pollutant.get());
        for (int32_t c = 1; c <= 40; ++c)
            for (int32_t r = 1; r <= 40; ++r) {
                grid.SetAirQualityCell(c, r, std::make_unique<TAirQualityGridCell>());
                TMetric& daily = grid.GetAirQualityCell(c, r)->GetMetricCollection()->At(0);
                daily.SetValues({float(c), float(r), 3.0f, 4.0f});
                daily.SeasonalMetrics().At(0).SetValues(TSingleArray{});
                daily.SeasonalMetrics().At(0).SetStatistic(stMean, 5.0f);
            }
        grid.SaveToFile(Path(name));
        return Path(name);
    };
    const std::string sound = save("none.aqg", "NoObservation"), damaged = save("some.aqg", "Mean");
    TGrid mask(forty.get());
    for (int32_t c = 1; c <= 40; ++c)
        for (int32_t r = 1; r <= 40; ++r) mask.SetCell(c, r, std::make_unique<TGridCell>());
    const std::string asRead = MessageOf([&] { TGrid::LoadGridFromFile(damaged, {}, &mask); });
    EXPECT_NE(asRead.find("column 1, row 1: the 4 values of metric D24HourMean give 2 of 2 values of its seasonal "
                          "metric QuarterlyMean, which holds none"),
              std::string::npos)
        << asRead;
    for (unsigned threads : {1u, 2u, 8u}) {
        TRunContext context;
        context.Threads = threads;
        auto read = TGrid::LoadWholeGridFromFile(sound, context);
        ASSERT_EQ(read->CellCount(), 1600) << threads;
        const TMetric& daily =
            dynamic_cast<TAirQualityGrid&>(*read).GetAirQualityCell(40, 40)->GetMetricCollection()->At(0);
        EXPECT_EQ(daily.SeasonalMetrics().At(0).GetStatistic(stMean), 5.0f) << threads;
        EXPECT_EQ(MessageOf([&] { TGrid::LoadWholeGridFromFile(damaged, context); }), asRead) << threads;
    }
}

// The pollutant record comes first in "TAirQualityGrid": read from zeros (a zeroed sector), it
// reads as a pollutant without name or metrics, whose cells' records would take a few bytes each.
// Such a grid is damaged, and so is one whose stream ends before the least its cells' records
// take, whether a command reads its head alone (what a run asks of a file before its cells) or
// the whole grid; a grid written for a pollutant without metrics reads as written.
TEST_F(AirQualityGridTest, APollutantRecordThatLeavesNoRoomForTheCellsIsDamage) {
    TbPollutant bare(nullptr);
    bare.SetName("NO2");
    for (TbPollutant* pollutant : {Pollutant.get(), &bare}) {
        TAirQualityGrid grid(Definition.get(), pollutant);
        for (int32_t c = 1; c <= 3; ++c) {
            grid.SetAirQualityCell(c, 1, std::make_unique<TAirQualityGridCell>());
            if (pollutant == &bare) continue;
            TSingleArray values(100, float(c));
            grid.GetAirQualityCell(c, 1)->GetMetricCollection()->At(0).SetValues(std::move(values));
        }
        grid.SaveToFile(Path(pollutant->GetName() + ".aqg"));
    }
    for (const std::string& sound : {Path("PM2.5.aqg"), Path("NO2.aqg")}) {
        EXPECT_EQ(TGrid::LoadWholeGridFromFile(sound, {})->CellCount(), 3) << sound;
        EXPECT_NO_THROW(TGrid::ReadGridHeadFromFile(sound, {})) << sound;
    }
    // The pollutant record of PM2.5: the stream of a grid of no cells.
    TAirQualityGrid none(Definition.get(), Pollutant.get());
    none.SaveToFile(Path("none.aqg"));
    const size_t head = static_cast<size_t>(
        TStructuredStorage(Path("none.aqg"), TStorageMode::Read).OpenStream(AirQualityStreamName)->Size());
    size_t whole = 0;
    const std::string zeroed =
        Copy(Path("PM2.5.aqg"), "zeroed.aqg", [&](const std::string& stream, std::vector<char>& bytes) {
            if (stream != AirQualityStreamName) return;
            whole = bytes.size();
            std::fill(bytes.begin(), bytes.begin() + 512, char{0});
        });
    const std::string cut =
        Copy(Path("PM2.5.aqg"), "cut.aqg", [&](const std::string& stream, std::vector<char>& bytes) {
            if (stream == AirQualityStreamName) bytes.resize(head + 100);
        });
    const struct {
        std::string File, Damage;
    } cases[] = {
        {zeroed,
         "at byte 13: the pollutant \"\" read before this byte has no metrics, so the records of the grid's 3 "
         "cells take 24 bytes, not the " +
             std::to_string(whole - 13) + " bytes that follow."},
        {cut, "at byte " + std::to_string(head) +
                  ": the pollutant \"PM2.5\" read before this byte has 2 metrics and 1 seasonal metric, so the records "
                  "of the grid's 3 cells take at least 240 bytes, more than the 100 bytes that follow."},
    };
    for (const auto& c : cases) {
        const std::string prefix =
            "Damaged grid file " + c.File + ": Damaged or truncated data in " + c.File + "/TAirQualityGrid ";
        EXPECT_EQ(MessageOf([&] { TGrid::ReadGridHeadFromFile(c.File, {}); }), prefix + c.Damage);
        EXPECT_EQ(MessageOf([&] { TGrid::LoadWholeGridFromFile(c.File, {}); }), prefix + c.Damage);
    }
}

}  // namespace
}  // namespace kestro
