// The results of an aggregation, pooling and valuation run and the APVR file.
#include "impact/apv/APVConfigurationResult.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ResultTestSupport.h"
#include "core/GridTestSupport.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/storage/Stream.h"

namespace kestro {
namespace {

using test::MessageOf;

// The seven kinds kept once per pooling window, in the order Full gives them values and
// WriteWithHeader saves them. The first four (index k < 4) get grids with cells and the three QALY
// kinds get empty grids. AggregatedIncidence is not among them, and GetResults throws ERangeError
// for it.
constexpr std::array<TAPVResultKind, 7> WindowKinds = {
    TAPVResultKind::PooledIncidence, TAPVResultKind::Valuation, TAPVResultKind::AggregatedValuation,
    TAPVResultKind::PooledValuation, TAPVResultKind::QALY,      TAPVResultKind::AggregatedQALY,
    TAPVResultKind::PooledQALY,
};

// A grid whose one column names it and whose cells (1, 1) and (2, 1) hold
// Value and Value + 1 (none for an empty grid).
std::unique_ptr<TResultGrid> Grid(TbGridDefinition& definition, const std::string& name, double value,
                                  bool cells = true) {
    // The percentile count of 2 matches the two percentiles each result below carries.
    auto grid = std::make_unique<TResultGrid>(&definition);
    test::AddColumns(*grid, {name});
    grid->SetPercentileCount(2);
    if (cells) {
        // The point estimates are Value at (1, 1) and Value + 1 at (2, 1), with percentiles {1, 2}
        // and {3, 4}, whose means 1.5 and 3.5 the layer test expects.
        test::AddCell(*grid, 1, 1, test::Results(test::Result(value, {1, 2})));
        test::AddCell(*grid, 2, 1, test::Results(test::Result(value + 1, {3, 4})));
    }
    return grid;
}

// Gives the folder name of a kind's grid for a window; for example, PooledValuation and 12 give
// "PooledValuationResults12", while AggregatedIncidence ignores the window.
std::string KindName(TAPVResultKind kind, int32_t window) { return APVResultFolderName(kind, window); }

class APVResultFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return Temp.File(name); }

    // A result of Windows windows with every grid; each grid is named after
    // its folder and the cell (1, 1) of grid k of window w holds 10 x k + w.
    std::unique_ptr<TAPVConfigurationResult> Full(int32_t windows) {
        // The configuration's own seed of 99 does not survive a load: LoadAPVResult replaces it
        // with the run's seed, 4321 here.
        auto r = std::make_unique<TAPVConfigurationResult>(windows);
        auto c = std::make_unique<TApvConfiguration>();
        c->RandomSeed = 99, c->CurrencyYear = 2015;
        // State is the definition that the loaded configuration's incidence aggregation must name.
        c->SetIncidenceAggregation(State.get());
        r->SetConfiguration(std::move(c));
        r->SetIncidenceResults(Grid(*County, "IncidenceResults", 1));
        r->SetAggregatedIncidenceResults(Grid(*State, "AggregatedIncidenceResults", 2));
        // For example, PooledValuation (k = 3) in window 1 holds 10 x 4 + 1 = 41, the value the
        // re-save at the end of the round-trip test reads back.
        for (int32_t w = 0; w < windows; ++w)
            for (size_t k = 0; k < WindowKinds.size(); ++k)
                r->SetResults(WindowKinds[k], w, Grid(*State, KindName(WindowKinds[k], w), 10.0 * (k + 1) + w, k < 4));
        // Both seeds go into the header stream; on load they overwrite the configuration's seeds.
        r->FirstSeed = r->SecondSeed = 4321;
        return r;
    }

    // The file as SaveToStorage writes it, with the header stream's bytes given.
    void WriteWithHeader(TAPVConfigurationResult& r, const std::string& file, const std::string& header) {
        // Writes the same folders that SaveToStorage writes, but takes the header bytes from the
        // caller, so tests can write files in older header formats.
        TStructuredStorage storage(file, TStorageMode::Create);
        storage.CreateStream(APVResultStreamName)->WriteBuffer(header.data(), header.size());
        r.Configuration()->SaveToStorage(*storage.CreateFolder(APVResultConfigurationFolder));
        r.IncidenceResults()->SaveToStorage(*storage.CreateFolder(IncidenceResultsFolder));
        r.AggregatedIncidenceResults()->SaveToStorage(*storage.CreateFolder(AggregatedIncidenceResultsFolder));
        for (int32_t w = 0; w < r.TreeCount(); ++w)
            for (TAPVResultKind k : WindowKinds)
                r.GetResults(k, w)->SaveToStorage(*storage.CreateFolder(KindName(k, w)));
        // A log stream is written so that the loader finds one.
        const std::string log = test::Int32Bytes(0) + test::Int32Bytes(0);  // no lines, no children
        storage.CreateStream("Log")->WriteBuffer(log.data(), log.size());
        // The storage is closed before any reader opens the file.
        storage.Close();
    }

    test::TempFolder Temp{"apvr"};
    // The incidence grid uses County with 4 columns; every window grid uses the 2-by-1 State grid,
    // whose cells are (1, 1) and (2, 1).
    std::unique_ptr<TbGridDefinition> County = test::RegularDefinition("County", 4, 3);
    std::unique_ptr<TbGridDefinition> State = test::RegularDefinition("State", 2, 1);
};

// Reads the name that Grid passed to AddColumns.
std::string Name(const TResultGrid& grid) { return grid.Infos().GetItem(0).GetValue("Name"); }
// This is only meaningful for grids that have cells, that is, kinds with k < 4.
double FirstValue(const TResultGrid& grid) {
    return grid.GetResultCell(1, 1)->GetResults().GetItem(0).GetPointEstimate();
}

TEST_F(APVResultFileTest, NewResultHasEmptyWindowsAndNoSeeds) {
    // Three windows, so index 3 is out of range.
    TAPVConfigurationResult r(3);
    EXPECT_EQ(r.TreeCount(), 3);
    // Seeds stay -1 until a save or a load sets them.
    EXPECT_EQ(r.FirstSeed, -1);
    EXPECT_EQ(r.SecondSeed, -1);
    EXPECT_EQ(r.Flag, 0);
    EXPECT_EQ(r.Configuration(), nullptr);
    EXPECT_EQ(r.IncidenceResults(), nullptr);
    for (TAPVResultKind k : WindowKinds) EXPECT_EQ(r.GetResults(k, 2), nullptr);
    EXPECT_THROW(r.GetResults(TAPVResultKind::PooledQALY, 3), ERangeError);
    EXPECT_THROW(r.GetResults(TAPVResultKind::AggregatedIncidence, 0), ERangeError);
    // A window with no file name gives an empty string, and so does an invalid index.
    EXPECT_EQ(r.GetConfigurationResultsFileName(0), "");
    EXPECT_EQ(r.GetConfigurationResultsFileName(-1), "");
    EXPECT_EQ(APVResultFolderName(TAPVResultKind::PooledValuation, 12), "PooledValuationResults12");
    // The aggregated incidence folder name has no window suffix.
    EXPECT_EQ(APVResultFolderName(TAPVResultKind::AggregatedIncidence, 3), "AggregatedIncidenceResults");
}

TEST_F(APVResultFileTest, ResultsFileReadsBackWholeAndByKind) {
    {
        auto r = Full(2);
        auto cfgrLog = std::make_unique<TKestroLog>();
        cfgrLog->SetValue("Latin Hypercube Points", "20");
        // The log is given here, so a.cfgr never has to exist on disk.
        r->SetConfigurationResultsFileName(0, "a.cfgr", std::move(cfgrLog));
        r->SaveToFile(Path("r.apvr"));
    }
    // The header: the tag, Flag 0 and the two seeds, then the window count.
    const std::string header = test::ReadStreams(Path("r.apvr"), {APVResultStreamName})[APVResultStreamName];
    // The flag takes one byte, while the seeds and the count take four each. Both seeds are equal
    // here, so their order is pinned only by the header test.
    EXPECT_EQ(header, test::StringBytes("X@X@000040004") + '\0' + test::Int32Bytes(4321) + test::Int32Bytes(4321) +
                          test::Int32Bytes(2));
    {
        // Sixteen grid folders with window indices 0 and 1, each a whole grid file.
        TStructuredStorage storage(Path("r.apvr"), TStorageMode::Read);
        // These are sample folders for windows 0 and 1; window 2 must be absent.
        for (const char* folder :
             {"TAPVConfiguration", "IncidenceResults", "AggregatedIncidenceResults", "PooledIncidenceResults0",
              "ValuationResults1", "AggregatedValuationResults0", "PooledValuationResults1", "QALYResults0",
              "AggregatedQALYResults1", "PooledQALYResults1"})
            EXPECT_NO_THROW(storage.OpenFolder(folder)) << folder;
        // Each folder holds a whole grid file, including its MetaData stream.
        EXPECT_NO_THROW(storage.OpenFolder("PooledQALYResults1")->OpenStream("MetaData"));
        EXPECT_THROW(storage.OpenFolder("PooledIncidenceResults2"), Exception);
    }

    auto r = TAPVConfigurationResult::LoadAPVResult(Path("r.apvr"), {});
    ASSERT_EQ(r->TreeCount(), 2);
    EXPECT_EQ(r->FirstSeed, 4321);
    EXPECT_EQ(r->SecondSeed, 4321);
    ASSERT_NE(r->Configuration(), nullptr);
    EXPECT_EQ(r->Configuration()->RandomSeed, 4321);  // the seed of the run, not the stored 99
    // The QALY seed also comes from the header; the header test shows it is the first integer
    // after the flag.
    EXPECT_EQ(r->Configuration()->QALYRandomSeed, 4321);
    EXPECT_EQ(r->Configuration()->CurrencyYear, 2015);
    ASSERT_NE(r->Configuration()->IncidenceAggregation(), nullptr);
    EXPECT_EQ(r->Configuration()->IncidenceAggregation()->Rec.GridDefinitionName, "State");
    EXPECT_EQ(Name(*r->IncidenceResults()), "IncidenceResults");
    // The incidence grid keeps its own County definition with 4 columns.
    EXPECT_EQ(r->IncidenceResults()->GridDefinition()->Rec.Columns, 4);
    EXPECT_EQ(Name(*r->AggregatedIncidenceResults()), "AggregatedIncidenceResults");
    for (int32_t w = 0; w < 2; ++w)
        for (size_t k = 0; k < WindowKinds.size(); ++k) {
            const TResultGrid* g = r->GetResults(WindowKinds[k], w);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(Name(*g), KindName(WindowKinds[k], w));
            // The QALY kinds were saved empty and read back with no cells.
            EXPECT_EQ(g->CellCount(), k < 4 ? 2 : 0);
            if (k < 4) {
                // For example, Valuation (k = 1) in window 0 holds 20.
                EXPECT_EQ(FirstValue(*g), 10.0 * (k + 1) + w);
            }
        }
    // The log: the configuration's, the CFGR file's as given, the run date and version.
    const TKestroLog& log = r->GetLog();
    // The child is titled with the CFGR name exactly as it was given.
    ASSERT_NE(log.FindChild("Configuration Results: a.cfgr"), nullptr);
    EXPECT_EQ(log.FindChild("Configuration Results: a.cfgr")->GetValue("Latin Hypercube Points"), "20");
    EXPECT_NE(log.FindChild("Advanced"), nullptr);
    EXPECT_NE(log.GetValue("Run Date"), "");
    EXPECT_NE(log.GetValue("Version"), "");

    // By kind: one grid for kind 0, a grid per window, window 0 first, for the others.
    auto aggregated = TAPVConfigurationResult::LoadResultKind(Path("r.apvr"), TAPVResultKind::AggregatedIncidence, {});
    // AggregatedIncidence ignores windows, so only one grid comes back.
    ASSERT_EQ(aggregated.size(), 1u);
    EXPECT_EQ(Name(*aggregated[0]), "AggregatedIncidenceResults");
    for (TAPVResultKind kind : WindowKinds) {
        auto grids = TAPVConfigurationResult::LoadResultKind(Path("r.apvr"), kind, {});
        ASSERT_EQ(grids.size(), 2u);
        EXPECT_EQ(Name(*grids[0]), KindName(kind, 0));
        EXPECT_EQ(Name(*grids[1]), KindName(kind, 1));
    }
    // The single-grid loaders read the same folders as LoadAPVResult.
    EXPECT_EQ(Name(*TAPVConfigurationResult::LoadIncidenceResults(Path("r.apvr"), {})), "IncidenceResults");
    EXPECT_EQ(Name(*TAPVConfigurationResult::LoadAggregatedIncidenceResults(Path("r.apvr"), {})),
              "AggregatedIncidenceResults");

    // What was read saves again and reads back the same.
    r->SaveToFile(Path("again.apvr"));
    auto again = TAPVConfigurationResult::LoadAPVResult(Path("again.apvr"), {});
    // 41 is 10 x (3 + 1) + 1; it shows that the values loaded from the first file are what the
    // second file saved.
    EXPECT_EQ(FirstValue(*again->GetResults(TAPVResultKind::PooledValuation, 1)), 41);
}

TEST_F(APVResultFileTest, LogOfACFGRFileIsTakenWhenItsNameIsSet) {
    // The CFGR file's log is read when the run names it; afterwards the file
    // may move or be overwritten by the results themselves.
    {
        auto cfgr = Grid(*County, "IncidenceResults", 1);
        cfgr->GetLog().SetValue("Population Dataset", "Census");
        // Saving the grid stores its log in the CFGR file.
        cfgr->SaveToFile(Path("in.cfgr"));
    }
    auto r = Full(1);
    // No log is passed, so the file's log is read at this call.
    r->SetConfigurationResultsFileName(0, Path("in.cfgr"));
    EXPECT_EQ(r->GetConfigurationResultsFileName(0), Path("in.cfgr"));
    EXPECT_EQ(r->ConfigurationResultsFileCount(), 1);
    // The source is deleted and the same path is overwritten, which shows the log was captured
    // when the name was set.
    std::filesystem::remove(Path("in.cfgr"));
    r->SaveToFile(Path("in.cfgr"));
    const TKestroLog* child = r->GetLog().FindChild("Configuration Results: " + Path("in.cfgr"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetValue("Population Dataset"), "Census");
    // Naming a missing file without a log throws.
    EXPECT_THROW(r->SetConfigurationResultsFileName(0, Path("missing.cfgr")), Exception);
    // Index 3 is out of range for a one-window result, even when a log is given.
    EXPECT_THROW(r->SetConfigurationResultsFileName(3, "x", std::make_unique<TKestroLog>()), ERangeError);
}

TEST_F(APVResultFileTest, ResultLayerCarriesEveryWindowOnTheFirstGridsShapes) {
    // A shapefile grid of two squares; window 1 lacks the cell (2, 1).
    test::SquaresShapefile squares({{1, 1}, {2, 1}});
    // Two columns by one row, matching the shapefile's two squares.
    auto definition = squares.Definition(2, 1);
    TAPVConfigurationResult r(2);
    // The layer for kind 0 draws this grid.
    r.SetAggregatedIncidenceResults(Grid(*definition, "Aggregated", 1));
    for (int32_t w = 0; w < 2; ++w)
        for (TAPVResultKind k : WindowKinds) r.SetResults(k, w, Grid(*definition, "unused", 1));
    // Removing this cell makes window 1 lack the shape at column 2.
    r.GetResults(TAPVResultKind::Valuation, 1)->SetResultCell(2, 1, nullptr);

    TGISViewer viewer;
    TGISLayer* layer = r.BuildResultLayer(viewer, TAPVResultKind::Valuation, nullptr);
    ASSERT_NE(layer, nullptr);
    // The layer takes this name whatever the kind.
    EXPECT_EQ(layer->Name(), "GISLayerProperty");
    ASSERT_EQ(layer->ShapeCount(), 2);
    std::vector<std::string> fields;
    for (const TGISField& f : layer->Fields()) fields.push_back(f.Name);
    // Column and row come first, then one field per window: Result0 for window 0 and Result0_1 for
    // window 1.
    EXPECT_EQ(fields, (std::vector<std::string>{"COL", "ROW", "Result0", "Result0_1"}));
    for (int32_t s = 0; s < 2; ++s) {
        const TGISShape& shape = layer->Shape(s);
        const int32_t column = static_cast<int32_t>(shape.GetFieldAsNumber("COL"));
        // The means: of percentiles 1 and 2 at (1, 1), of 3 and 4 at (2, 1).
        EXPECT_EQ(shape.GetFieldAsNumber("Result0"), column == 1 ? 1.5 : 3.5);
        // This is read as text so that the cell removed from window 1 shows as an empty string at
        // column 2.
        EXPECT_EQ(shape.GetFieldAsString("Result0_1"), column == 1 ? "1.5" : "");
        EXPECT_EQ(shape.Points().size(), 5u);  // the square's ring as the shapefile holds it
    }
    // Kind 0 is the aggregated incidence grid's own layer; no other kind draws.
    TGISLayer* aggregated = r.BuildResultLayer(viewer, TAPVResultKind::AggregatedIncidence, nullptr);
    ASSERT_NE(aggregated, nullptr);
    EXPECT_EQ(aggregated->ShapeCount(), 2);
    // A value outside the kinds used here gives no layer.
    EXPECT_EQ(r.BuildResultLayer(viewer, static_cast<TAPVResultKind>(8), nullptr), nullptr);
    // A result that has no grids gives no layer either.
    EXPECT_EQ(TAPVConfigurationResult(1).BuildResultLayer(viewer, TAPVResultKind::PooledIncidence, nullptr), nullptr);
}

// One header layout. An empty Tag writes no tag string, and HasFlag adds a flag byte of 7.
struct HeaderCase {
    const char* Name;
    std::string Tag;  // empty: no tag
    bool HasFlag;
};

class APVResultHeaderTest : public APVResultFileTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(APVResultHeaderTest, FlagIsReadOnlyFromVersion30002) {
    const HeaderCase& c = GetParam();
    auto r = Full(1);
    std::string header = c.Tag.empty() ? "" : test::StringBytes(c.Tag);
    if (c.HasFlag) header += '\x07';
    // The first integer after the flag is read as SecondSeed and the QALY seed, the second as
    // FirstSeed and the random seed. The window count is 1.
    header += test::Int32Bytes(11) + test::Int32Bytes(22) + test::Int32Bytes(1);
    WriteWithHeader(*r, Path("v.apvr"), header);
    auto read = TAPVConfigurationResult::LoadAPVResult(Path("v.apvr"), {});
    // The flag byte is read only under the tags of the first two cases; every other layout yields
    // 0.
    EXPECT_EQ(read->Flag, c.HasFlag ? 7 : 0);
    EXPECT_EQ(read->SecondSeed, 11);
    EXPECT_EQ(read->FirstSeed, 22);
    EXPECT_EQ(read->Configuration()->QALYRandomSeed, 11);
    EXPECT_EQ(read->Configuration()->RandomSeed, 22);
    ASSERT_EQ(read->TreeCount(), 1);
    EXPECT_EQ(Name(*read->GetResults(TAPVResultKind::PooledQALY, 0)), "PooledQALYResults0");
    // LoadResultKind reads the same header for its window count.
    EXPECT_EQ(TAPVConfigurationResult::LoadResultKind(Path("v.apvr"), TAPVResultKind::Valuation, {}).size(), 1u);
}

// The current and 30002 tags carry the flag byte; 30001, the dotted tag and the untagged layout do
// not.
INSTANTIATE_TEST_SUITE_P(Versions, APVResultHeaderTest,
                         ::testing::Values(HeaderCase{"Current", "X@X@000040004", true},
                                           HeaderCase{"First_with_flag", "X@X@000030002", true},
                                           HeaderCase{"Last_without_flag", "X@X@000030001", false},
                                           HeaderCase{"Legacy_tag", "X@X@02.04.02", false},
                                           HeaderCase{"Untagged", "", false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// One damaged header, with the text that must follow the file name in the error.
struct DamageCase {
    const char* Name;
    std::string Header;  // "-" for no header stream
    std::string Message;
};

class APVResultDamageTest : public APVResultFileTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(APVResultDamageTest, DamagedHeaderNamesFileAndStream) {
    const DamageCase& c = GetParam();
    auto r = Full(1);
    const std::string file = Path("d.apvr");
    {
        TStructuredStorage storage(file, TStorageMode::Create);
        // "-" leaves out the header stream entirely.
        if (c.Header != "-") storage.CreateStream(APVResultStreamName)->WriteBuffer(c.Header.data(), c.Header.size());
        // Only one grid folder is written, so each error must come from the header check.
        r->GetResults(TAPVResultKind::PooledIncidence, 0)
            ->SaveToStorage(*storage.CreateFolder("PooledIncidenceResults0"));
        storage.Close();
    }
    // Only the prefix is compared, so the loader may add text after it.
    const std::string expected = "Damaged APVR file " + file + ": " + c.Message;
    // A single-grid kind and a windowed kind must both check the header.
    for (TAPVResultKind kind : {TAPVResultKind::AggregatedIncidence, TAPVResultKind::PooledIncidence}) {
        const std::string message = MessageOf([&] { TAPVConfigurationResult::LoadResultKind(file, kind, {}); });
        EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    }
    const std::string whole = MessageOf([&] { TAPVConfigurationResult::LoadAPVResult(file, {}); });
    EXPECT_EQ(whole.substr(0, expected.size()), expected) << whole;
}

// The tag the current format writes.
const std::string Tag = test::StringBytes("X@X@000040004");

INSTANTIATE_TEST_SUITE_P(
    Damage, APVResultDamageTest,
    ::testing::Values(DamageCase{"No_header_stream", "-", "the stream \"TApvConfigurationResult\" is missing."},
                      DamageCase{"Truncated_header", Tag + '\0' + test::Int32Bytes(1), ""},
                      DamageCase{"Negative_window_count",
                                 Tag + '\0' + test::Int32Bytes(1) + test::Int32Bytes(1) + test::Int32Bytes(-2),
                                 "the stream \"TApvConfigurationResult\" gives -2 pooling windows."},
                      DamageCase{
                          "Window_count_beyond_the_folders",
                          Tag + '\0' + test::Int32Bytes(1) + test::Int32Bytes(1) + test::Int32Bytes(2000000000),
                          "the stream \"TApvConfigurationResult\" gives 2000000000 pooling windows but the folder "
                          "\"PooledIncidenceResults1999999999\" is missing."}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(APVResultFileTest, MissingFileFolderOrGridEndsTheReaderAndTheSave) {
    // A missing file yields the open error, not the damaged-file one.
    EXPECT_EQ(MessageOf([&] { TAPVConfigurationResult::LoadAPVResult(Path("none.apvr"), {}); }),
              "FATAL ERROR: Unable to open file: " + Path("none.apvr") + ".");
    // A file of the right header without the aggregated incidence folder.
    {
        TStructuredStorage storage(Path("part.apvr"), TStorageMode::Create);
        // A sound header that gives zero windows.
        const std::string header = Tag + '\0' + test::Int32Bytes(1) + test::Int32Bytes(1) + test::Int32Bytes(0);
        storage.CreateStream(APVResultStreamName)->WriteBuffer(header.data(), header.size());
        storage.Close();
    }
    EXPECT_NE(MessageOf([&] {
                  // The aggregated incidence kind needs its folder, even when there are no
                  // windows.
                  TAPVConfigurationResult::LoadResultKind(Path("part.apvr"), TAPVResultKind::AggregatedIncidence, {});
              }).find("has no folder \"AggregatedIncidenceResults\"."),
              std::string::npos);
    // With zero windows, a windowed kind yields no grids and no error.
    EXPECT_TRUE(TAPVConfigurationResult::LoadResultKind(Path("part.apvr"), TAPVResultKind::QALY, {}).empty());

    // Saving with a grid missing writes nothing and leaves the old file.
    test::WriteStreams(Path("old.apvr"), {{"Log", test::Int32Bytes(0) + test::Int32Bytes(0)}});
    const std::string before = test::ReadWholeFile(Path("old.apvr"));
    auto r = Full(2);
    // Valuation window 1 is the only missing grid.
    r->SetResults(TAPVResultKind::Valuation, 1, nullptr);
    // The message names the kind and the window.
    EXPECT_EQ(MessageOf([&] { r->SaveToFile(Path("old.apvr")); }),
              "The APV results cannot be saved to " + Path("old.apvr") +
                  ": the valuation results of pooling window 1 are missing.");
    // The check runs before the file is opened, so the old bytes are unchanged.
    EXPECT_EQ(test::ReadWholeFile(Path("old.apvr")), before);
    // A missing configuration is reported the same way.
    r->SetConfiguration(nullptr);
    EXPECT_NE(MessageOf([&] { r->SaveToFile(Path("old.apvr")); }).find("the configuration is missing."),
              std::string::npos);
}

}  // namespace
}  // namespace kestro
