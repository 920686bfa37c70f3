// Configurations and the CFG file; configuration results grids and the CFGR
// file.
#include "impact/cfg/Configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ResultTestSupport.h"
#include "core/GridTestSupport.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "objects/SetupLibraryFixture.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bSetup.h"
#include "platform/System.h"

namespace kestro {
namespace {

using test::MessageOf;

// The function count of a configuration of three functions and the first function's tag.
const std::string FunctionCountAndFirstTag = test::Int32Bytes(3) + test::StringBytes("X@X@000040004");

const std::vector<std::string> CFGStreams = {"TConfiguration", "Log"};
const std::vector<std::string> CFGRStreams = {"Log", "MetaData", "TConfigurationResultsGrid", "TResultGrid", "TGrid"};

// Builds a PM2.5 mortality function that differs only by author, end age and beta; P1Beta is a
// fifth of beta, so beta 0.005 gives 0.001. The comma expressions simply group several assignments
// on one line.
std::unique_ptr<TCRFunction> AgeRangeFunction(const std::string& author, int32_t endAge, double beta) {
    auto f = std::make_unique<TCRFunction>();
    TCRFunctionRecord& r = f->FunctionRecord().Rec;
    r.EndpointGroup = "Mortality", r.Endpoint = "Mortality, All Cause";
    r.Pollutant = "PM2.5", r.Metric = "D24HourMean", r.SeasonalMetric = "QuarterlyMean";
    r.Author = author, r.YYear = 2009;
    r.FunctionalForm = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
    r.BaselineFunctionalForm = "Incidence*POP";
    r.Beta = beta, r.DistBeta = dsNormal, r.P1Beta = beta / 5;
    f->DataSetName = "Functions";
    f->StartAge = 30, f->EndAge = endAge;
    f->IncidenceDataSetName = "Mortality Incidence";
    return f;
}

// Three functions on the test pollutant.
std::unique_ptr<TConfiguration> Configuration() {
    // Settings first, then the three functions. Each function is bound to the configuration's
    // pollutant and has its expressions parsed before it is added. The second function, "Two",
    // ends at age 64, and the tests look for that value at index 1.
    auto c = std::make_unique<TConfiguration>();
    c->SetPollutant(test::TestPollutant());
    TConfigurationLogInfo& info = c->LogInfo();
    info.BaselineAQG = "base.aqg", info.ControlAQG = "control.aqg", info.LatinHypercubePoints = 10;
    info.PollutantName = "PM2.5", info.PopulationDataSet = "Population", info.PopulationYear = 2020;
    info.Threshold = 0.1f;
    // The option flag 3 reappears as the byte '\x03' that the library test searches for in the
    // written stream.
    c->SetOptionFlag(3);
    c->SetTrailingFlag(5);
    for (auto [author, endAge, beta] : {std::tuple{"One", 99, 0.005}, {"Two", 64, 0.006}, {"Three", 99, 0.007}}) {
        auto f = AgeRangeFunction(author, endAge, beta);
        f->BindPollutant(c->Pollutant());
        f->ParseExpressions();
        c->CRFunctions().Add(std::move(f));
    }
    return c;
}

// Compares the log settings, both flags and the functions pairwise in order. The count is an
// ASSERT so the loop never indexes past the end of b's list.
void ExpectSameConfiguration(const TConfiguration& a, const TConfiguration& b) {
    const TConfigurationLogInfo &x = a.LogInfo(), &y = b.LogInfo();
    EXPECT_EQ(x.BaselineAQG, y.BaselineAQG);
    EXPECT_EQ(x.ControlAQG, y.ControlAQG);
    EXPECT_EQ(x.LatinHypercubePoints, y.LatinHypercubePoints);
    EXPECT_EQ(x.PollutantName, y.PollutantName);
    EXPECT_EQ(x.PopulationDataSet, y.PopulationDataSet);
    EXPECT_EQ(x.PopulationYear, y.PopulationYear);
    EXPECT_EQ(x.Threshold, y.Threshold);
    EXPECT_EQ(a.GetOptionFlag(), b.GetOptionFlag());
    EXPECT_EQ(a.TrailingFlag(), b.TrailingFlag());
    ASSERT_EQ(a.CRFunctions().Count(), b.CRFunctions().Count());
    for (int32_t i = 0; i < a.CRFunctions().Count(); ++i)
        EXPECT_TRUE(a.CRFunctions().GetItem(i).SameAs(b.CRFunctions().GetItem(i))) << i;
}

// Fixture giving each test a fresh temporary folder named "cfg"; Path returns a file inside it, so
// the files a test writes stay apart from those of other tests.
class ConfigurationFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return Temp.File(name); }
    test::TempFolder Temp{"cfg"};
};

// Round trip through a file: the loaded configuration must equal the saved one and have its own
// pollutant for its functions to use.
TEST_F(ConfigurationFileTest, SavedConfigurationReadsBackWholeWithItsFunctionsBoundToItsPollutant) {
    auto saved = Configuration();
    saved->SaveToFile(Path("a.cfg"));
    TConfiguration read;
    read.LoadFromFile(Path("a.cfg"));
    ExpectSameConfiguration(*saved, read);
    ASSERT_NE(read.Pollutant(), nullptr);
    EXPECT_TRUE(read.OwnsPollutant());
    EXPECT_EQ(read.Pollutant()->GetName(), "PM2.5");
    const TCRFunction& second = read.CRFunctions().GetItem(1);
    EXPECT_EQ(second.EndAge, 64);
    // The function points at the pollutant the reader created, not at the saved configuration's.
    EXPECT_EQ(second.Pollutant, read.Pollutant());
    ASSERT_NE(second.SeasonalMetric, nullptr);
    EXPECT_EQ(second.SeasonalMetric->GetName(), "QuarterlyMean");

    // The log: the settings in order, then the functions last to first and the pollutant.
    const TKestroLog& log = read.GetLog();
    // Log value names are gathered in stored order; the expected list is compared in that exact
    // order.
    std::vector<std::string> names;
    for (int32_t i = 0; i < log.ValueCount(); ++i) names.push_back(log.ValueName(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Threshold", "Year", "Population Dataset", "Latin Hypercube Points",
                                               "Control Air Quality Grid", "Baseline Air Quality Grid", "Save Date",
                                               "Version"}));
    // The float 0.1f, widened to double and written with 15 significant digits, yields this text
    // rather than "0.1".
    EXPECT_EQ(log.GetValue("Threshold"), "0.100000001490116");
    ASSERT_EQ(log.ChildCount(), 2);
    EXPECT_EQ(log.ChildName(0), "Selected CR Functions");
    EXPECT_EQ(log.ChildName(1), "Pollutant");
    TKestroLog* selected = log.FindChild("Selected CR Functions");
    // The functions are logged in reverse: child 0 is "CR Function 2" and child 2 is "CR Function
    // 0".
    ASSERT_EQ(selected->ChildCount(), 3);
    EXPECT_EQ(selected->ChildName(0), "CR Function 2");
    EXPECT_EQ(selected->ChildName(2), "CR Function 0");
    // The number in a child's name follows the function's position, so "CR Function 1" holds the
    // second function, whose author is "Two".
    EXPECT_EQ(selected->FindChild("CR Function 1")->GetValue("Author"), "Two");
}

// Makes an older-looking file by changing the saved stream rather than writing a separate fixture.
TEST_F(ConfigurationFileTest, OlderVersionsLackTheTrailingFlagAndNoFunctionsReadAsNone) {
    auto saved = Configuration();
    saved->SaveToFile(Path("old.cfg"));
    test::ChangeStream(Path("old.cfg"), CFGStreams, "TConfiguration", [](std::string& s) {
        // Overwrites the 13 bytes from offset 4 with a tag of the same length, so the stream keeps
        // its size. Dropping the last byte then leaves no trailing flag, which must read as 0,
        // while the option flag still reads as 3.
        s.replace(4, 13, "X@X@000040002");
        s.pop_back();
    });
    TConfiguration old;
    old.LoadFromFile(Path("old.cfg"));
    EXPECT_EQ(old.TrailingFlag(), 0);
    EXPECT_EQ(old.GetOptionFlag(), 3);
    EXPECT_EQ(old.CRFunctions().Count(), 3);

    // A configuration with a pollutant and no functions must save and load with a function count
    // of 0.
    TConfiguration empty;
    empty.SetPollutant(test::TestPollutant());
    empty.SaveToFile(Path("empty.cfg"));
    TConfiguration back;
    back.LoadFromFile(Path("empty.cfg"));
    EXPECT_EQ(back.CRFunctions().Count(), 0);
}

TEST_F(ConfigurationFileTest, DamagedFilesAreErrorsNamingTheFileAndTheStream) {
    Configuration()->SaveToFile(Path("d.cfg"));
    const std::string good = test::ReadStreams(Path("d.cfg"), CFGStreams)["TConfiguration"];
    // The function count is found by its bytes followed by the first function's tag. The four
    // bytes at this offset are the count 3, which the cases overwrite.
    const size_t functionCount = good.find(FunctionCountAndFirstTag);
    ASSERT_NE(functionCount, std::string::npos);
    // One damaged variant: a name for the failure message, and a change applied to a copy of the
    // good stream.
    struct TCase {
        const char* Name;
        std::function<void(std::string&)> Change;
    } cases[] = {
        {"Truncated", [](std::string& s) { s.resize(s.size() / 2); }},
        {"FunctionCountBeyondTheStream",
         [&](std::string& s) { s.replace(functionCount, 4, test::Int32Bytes(1 << 20)); }},
        {"NegativeFunctionCount", [&](std::string& s) { s.replace(functionCount, 4, test::Int32Bytes(-2)); }},
        {"StringLengthBeyondTheStream", [](std::string& s) { s.replace(17, 4, test::Int32Bytes(1 << 30)); }},
    };
    for (const TCase& c : cases) {
        test::ChangeStream(Path("d.cfg"), CFGStreams, "TConfiguration", [&](std::string& s) {
            // Each case starts again from the undamaged bytes, so the cases never stack on one
            // another.
            s = good;
            c.Change(s);
        });
        const std::string message = MessageOf([&] { TConfiguration().LoadFromFile(Path("d.cfg")); });
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the file's name.
        EXPECT_EQ(message.rfind("Damaged configuration file " + Path("d.cfg") + ":", 0), 0u)
            << c.Name << ": " << message;
        EXPECT_NE(message.find(Path("d.cfg") + "/TConfiguration"), std::string::npos) << c.Name << ": " << message;
    }
    // A file holding only a Log stream has no configuration stream at all, and the message must
    // name the missing stream.
    test::WriteStreams(Path("d.cfg"), {{"Log", ""}});
    EXPECT_EQ(MessageOf([&] { TConfiguration().LoadFromFile(Path("d.cfg")); }),
              "Damaged configuration file " + Path("d.cfg") + ": the stream \"TConfiguration\" is missing.");
    // The storage's own text follows the place once, without a second "ERROR: " mid-line.
    test::WriteStreams(Path("d.cfg"), {{"TConfiguration", good}});
    // This time the Log stream is the one missing; AsErrorLines shows the single "ERROR: " prefix
    // in front of the storage's own text.
    EXPECT_EQ(AsErrorLines(MessageOf([&] { TConfiguration().LoadFromFile(Path("d.cfg")); })),
              "ERROR: Damaged configuration file " + Path("d.cfg") +
                  ": its \"Log\" stream cannot be read: TStructuredStorage object: Unable to open stream Log");
    // A file that does not exist is a fatal open error, not a "Damaged" one.
    EXPECT_EQ(MessageOf([&] { TConfiguration().LoadFromFile(Path("none.cfg")); }),
              "FATAL ERROR: Unable to open file: " + Path("none.cfg") + ".");
}

// The copy must carry every setting and still work after its source is destroyed.
TEST(ConfigurationCopy, KeepsEverySettingAndOutlivesItsSource) {
    auto source = Configuration();
    auto copy = TConfiguration::CreateCopy(*source);
    EXPECT_EQ(copy->LogInfo().Threshold, 0.1f);
    // The copy holds a pollutant object of its own, distinct from the source's.
    EXPECT_NE(copy->Pollutant(), source->Pollutant());
    // The metric is taken from the copy before the source is reset and read only afterwards. The
    // check therefore passes only if the metric still exists once the source is gone.
    TbMetric* metric = copy->CRFunctions().GetItem(0).Metric;
    source.reset();
    ASSERT_NE(metric, nullptr);
    EXPECT_EQ(metric->GetName(), "D24HourMean");
    EXPECT_EQ(copy->CRFunctions().GetItem(2).GetAuthor(), "Three");
    EXPECT_EQ(copy->TrailingFlag(), 5);
}

// The library's population datasets under both spellings of the census grid.
class ConfigurationLibraryTest : public test::SetupLibraryTest {
protected:
    // Adds population configuration 7, "Census Ages", and a dataset row that refers to it by 7.
    // ExecSQL must report one changed row for each statement.
    void SetUp() override {
        test::SetupLibraryTest::SetUp();
        for (const char* s : {"INSERT INTO PopulationConfigurations VALUES (7, 'Census Ages')",
                              "INSERT INTO PopulationDataSets VALUES (3, 1, 'United States Census - CMAQ36km', 7, 5)"})
            ASSERT_EQ(sql.ExecSQL(s), 1) << s;
    }
};

// Each of three stored spellings must resolve to the one library dataset spelled "CMAQ36km".
TEST_F(ConfigurationLibraryTest, PopulationDataSetIsFoundUnderEitherSpellingOfTheCensusGrid) {
    for (const char* stored :
         {"United States Census - CMAQ 36km", "United States Census - CMAQ LC", "United States Census - CMAQ36km"}) {
        auto c = Configuration();
        c->LogInfo().PopulationDataSet = stored;
        TMemoryStream s;
        // Writing takes the dataset name from the dataset object, and this configuration has none,
        // so an empty name is written.
        c->Write(s);
        // The dataset name is written from the dataset object; give it the stored spelling.
        std::string bytes = s.Bytes();
        // Empty dataset name, option byte 3, then the function count.
        const size_t at = bytes.find(test::StringBytes("") + '\x03' + FunctionCountAndFirstTag);
        // The empty name is four bytes of zero length, found just before option byte 3 and the
        // function count.
        ASSERT_NE(at, std::string::npos);
        // Only those four length bytes are replaced, by the stored spelling with its length, so
        // the bytes that follow stay in place.
        bytes.replace(at, 4, test::StringBytes(stored));
        TMemoryStream in(bytes, "configuration");
        // Reading in the fixture's context makes the reader look names up in this library.
        TConfiguration read(Context());
        read.Read(in);
        ASSERT_NE(read.PopulationDataSet(), nullptr) << stored;
        EXPECT_EQ(read.PopulationDataSet()->GetName(), "United States Census - CMAQ36km");
        // The log keeps the spelling as stored, while the dataset object carries the library's
        // name.
        EXPECT_EQ(read.LogInfo().PopulationDataSet, stored);
        // The function picks up "Census Ages", the configuration that the inserted dataset row
        // refers to.
        ASSERT_NE(read.CRFunctions().GetItem(0).PopulationConfiguration, nullptr);
        EXPECT_EQ(read.CRFunctions().GetItem(0).PopulationConfiguration->GetName(), "Census Ages");
    }
}

// A CFGR file's configuration is read in the context its grid is read in and
// hands it to its functions: the setup's datasets and the library's population
// configuration are found there, and in the empty context nowhere, whatever
// library the process has open.
TEST_F(ConfigurationLibraryTest, ResultsFileIsReadInTheContextItIsLoadedIn) {
    const TRunContext context = Context();
    auto configuration = Configuration();
    configuration->SetPopulationDataSet(
        context.Setup->GetPopulationDataSets().FindByName("United States Census - CMAQ36km"));
    ASSERT_NE(configuration->PopulationDataSet(), nullptr);
    test::TempFolder folder{"cfgr-context"};
    const std::string file = folder.File("run.cfgr");
    auto definition = test::RegularDefinition("Tenth", 2, 2);
    {
        TConfigurationResultsGrid grid(definition.get());
        grid.SetConfiguration(*configuration);
        grid.AddFunctionColumns();
        grid.SaveToFile(file);
    }
    for (bool inLibrary : {true, false}) {
        SCOPED_TRACE(inLibrary ? "in the library" : "outside a library");
        // The same file is loaded once in the library's context and once in an empty TRunContext.
        std::unique_ptr<TGrid> grid = TGrid::LoadWholeGridFromFile(file, inLibrary ? context : TRunContext{});
        // A dynamic_cast on a reference throws if the loaded grid is not a configuration results
        // grid.
        TConfiguration& read = *dynamic_cast<TConfigurationResultsGrid&>(*grid).Configuration();
        EXPECT_EQ(read.Context().Setup, inLibrary ? context.Setup : nullptr);
        EXPECT_EQ(read.PopulationDataSet() != nullptr, inLibrary);
        ASSERT_EQ(read.CRFunctions().Count(), 3);
        TCRFunction& f = read.CRFunctions().GetItem(0);
        EXPECT_EQ(f.Context().Library, inLibrary ? context.Library : nullptr);
        EXPECT_EQ(f.PopulationConfiguration != nullptr, inLibrary);
        // With the empty context no dataset, population configuration or incidence dataset is
        // found, even though the fixture's library is open.
        EXPECT_EQ(f.GetIncidenceDataSet() != nullptr, inLibrary);
    }
}

TEST_F(ConfigurationFileTest, ResultsFileCarriesTheConfigurationTheRunLogAndTheResults) {
    auto configuration = Configuration();
    auto definition = test::RegularDefinition("Tenth", 4, 4);
    {
        TConfigurationResultsGrid grid(definition.get());
        grid.SetConfiguration(*configuration);
        grid.AddFunctionColumns();
        // Two percentiles, matching the {1, 2} that each result is given below.
        grid.SetPercentileCount(2);
        // Cell (1,1) has population 10 and delta 1, and cell (2,3) has population 30 and delta 3.
        // Each gets three results, one per function column.
        for (auto [c, r, pop, delta] : {std::tuple{1, 1, 10.0, 1.0}, {2, 3, 30.0, 3.0}}) {
            TResultGridCell& cell = grid.CellAt(c, r);
            for (int i = 0; i < 3; ++i) cell.GetResults().Add(test::Result(i, {1, 2}, pop, delta));
        }
        TGrid baseline(definition.get()), control(definition.get());
        grid.AddAirQualityGridLogs(baseline, control);
        grid.SaveToFile(Path("r.cfgr"));
    }
    auto streams = test::ReadStreams(Path("r.cfgr"), CFGRStreams);
    // Checks only the first two fixed bytes of the MetaData stream.
    EXPECT_EQ(streams["MetaData"].substr(0, 2), std::string("\x08\x04", 2));
    TMemoryStream embedded;
    configuration->Write(embedded);
    // The stream is the configuration's own bytes, then a tag, then a final zero byte.
    EXPECT_EQ(streams["TConfigurationResultsGrid"], embedded.Bytes() + test::StringBytes("X@X@000040004") + '\0');

    auto loaded = TGrid::LoadWholeGridFromFile(Path("r.cfgr"), {});
    auto* grid = dynamic_cast<TConfigurationResultsGrid*>(loaded.get());
    ASSERT_NE(grid, nullptr);
    ExpectSameConfiguration(*configuration, *grid->Configuration());
    ASSERT_EQ(grid->Infos().GetKeys(), CRFunctionResultKeys);
    ASSERT_EQ(grid->Infos().Count(), 3);
    EXPECT_EQ(grid->Infos().GetItem(1).GetValue("End Age"), "64");
    EXPECT_EQ(grid->Infos().GetItem(2).GetValue("DistBeta"), "Normal");
    // Weighted by population, (10·1 + 30·3) / (10 + 30) = 100 / 40 = 2.5.
    EXPECT_DOUBLE_EQ(PopulationWeightedDelta(*grid, 1), 2.5);
    EXPECT_EQ(grid->GetLogInfo().ControlAQG, "control.aqg");

    const TKestroLog& log = grid->GetLog();
    std::vector<std::string> children;
    for (int32_t i = 0; i < log.ChildCount(); ++i) children.push_back(log.ChildName(i));
    // The air-quality grid logs come first, then the configuration's children, then the grid
    // definition.
    EXPECT_EQ(children,
              (std::vector<std::string>{"Control Air Quality Grid: control.aqg", "Baseline Air Quality Grid: base.aqg",
                                        "Selected CR Functions", "Pollutant", "Grid Definition"}));
    EXPECT_EQ(log.FindChild("Selected CR Functions")->ChildName(0), "CR Function 2");
    EXPECT_EQ(log.GetValue("Latin Hypercube Points"), "10");
    EXPECT_NE(log.GetValue("Run Date"), "");

    // A regridded results grid has its own copy of the configuration.
    auto regridded = grid->Regrid(grid->GridDefinition(), false, TRunContext{});
    auto* copy = dynamic_cast<TConfigurationResultsGrid*>(regridded.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Configuration(), grid->Configuration());
    ExpectSameConfiguration(*grid->Configuration(), *copy->Configuration());
    EXPECT_EQ(copy->Infos().GetKeys(), CRFunctionResultKeys);

    TGISViewer viewer;
    // Each function column gets its own POPn and DELTAn fields. Shape 0 carries the cell whose
    // population is 10.
    TGISLayer& layer = copy->BuildGridLayer(viewer);
    EXPECT_GE(layer.FindField("POP2"), 0);
    EXPECT_GE(layer.FindField("DELTA0"), 0);
    EXPECT_EQ(layer.Shape(0).GetFieldAsNumber("POP0"), 10);

    TResultGrid plain(definition.get());
    // A plain result grid with no cells has no population to weight by, and must give NaN.
    EXPECT_TRUE(std::isnan(PopulationWeightedDelta(plain, 0)));
}

TEST_F(ConfigurationFileTest, OlderResultsFilesHaveNoResultsFlag) {
    auto configuration = Configuration();
    auto definition = test::RegularDefinition("Tenth", 4, 4);
    {
        TConfigurationResultsGrid grid(definition.get());
        grid.SetConfiguration(*configuration);
        // Saved without function columns, so only the embedded configuration and its trailer
        // matter here.
        grid.SaveToFile(Path("old.cfgr"));
    }
    test::ChangeStream(Path("old.cfgr"), CFGRStreams, "TConfigurationResultsGrid", [](std::string& s) {
        // The stream ends in a 13-byte tag plus one zero byte, so the tag starts 14 bytes from the
        // end. Replacing it and dropping that byte mimics an older file, whose results flag must
        // read as 0.
        s.replace(s.size() - 14, 13, "X@X@000030001");
        s.pop_back();
    });
    auto loaded = TGrid::LoadWholeGridFromFile(Path("old.cfgr"), {});
    auto* grid = dynamic_cast<TConfigurationResultsGrid*>(loaded.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->ResultsFlag(), 0);
    EXPECT_EQ(grid->Configuration()->CRFunctions().Count(), 3);

    // A truncated embedded configuration is a damaged grid file naming the stream.
    test::ChangeStream(Path("old.cfgr"), CFGRStreams, "TConfigurationResultsGrid",
                       [](std::string& s) { s.resize(s.size() - 40); });
    const std::string message = MessageOf([&] { TGrid::LoadWholeGridFromFile(Path("old.cfgr"), {}); });
    EXPECT_EQ(message.rfind("Damaged grid file " + Path("old.cfgr"), 0), 0u) << message;
    EXPECT_NE(message.find("TConfigurationResultsGrid"), std::string::npos) << message;
}

}  // namespace
}  // namespace kestro
