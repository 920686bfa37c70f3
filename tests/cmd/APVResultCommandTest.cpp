// Generate Report APVR and Generate Shapefile APV through the parser against
// a fresh library: every "-ResultType" text accepted or refused, the report
// of each kind, and the shapefile of the pooled windows read back by GDAL's
// reader with the names of "-GisFieldNames".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/GridTestSupport.h"
#include "impact/ResultTestSupport.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "objects/db/DbObject.h"
#include "objects/library/CmdGlobals.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

// The window kinds in the order SaveResults fills them; index k here is passed to WindowGrid as k
// + 1, so 1 is PooledIncidence, 4 PooledValuation and 5 to 7 the QALY kinds.
constexpr std::array<TAPVResultKind, 7> WindowKinds = {
    TAPVResultKind::PooledIncidence, TAPVResultKind::Valuation, TAPVResultKind::AggregatedValuation,
    TAPVResultKind::PooledValuation, TAPVResultKind::QALY,      TAPVResultKind::AggregatedQALY,
    TAPVResultKind::PooledQALY,
};

class APVResultCommandTest : public ::testing::Test {
protected:
    TestDatabase db;
    TempFolder dir;
    // County carries the incidence grid, State the aggregated incidence grid and every window
    // grid.
    std::unique_ptr<TbGridDefinition> county = RegularDefinition("County", 10, 10);
    std::unique_ptr<TbGridDefinition> state = RegularDefinition("State", 2, 2);

    void SetUp() override {
        // Run selects the setup "Test Setup" by name, so the row must exist before any command; a
        // count above zero shows the insert took effect.
        ASSERT_GT(TDbObject(GetDatabaseConnection()).ExecSQL("INSERT INTO Setups VALUES (1, 'Test Setup')"), 0);
    }

    // Every file a test writes or reads lies in the temporary folder.
    std::string Output(const std::string& name) const { return dir.Path() + "/" + name; }

    // Window w's grid of kind k: two rows "<kind> <w> a" and "... b" under
    // "Endpoint Group" and "Pooling Window"; QALY grids have no rows and no
    // cells, pooled QALY grids rows and no cells; the others cells (1, 1)
    // and (2, 2) with the values 100 x k + 10 x w + row (+ 1 at (2, 2)).
    std::unique_ptr<TResultGrid> WindowGrid(int k, int32_t w) {
        // Two keys give each data line two quoted custom columns; two percentiles give the
        // headings 25 and 75.
        auto grid = std::make_unique<TResultGrid>(state.get());
        grid->Infos().GetKeys() = {"Endpoint Group", "Pooling Window"};
        grid->SetPercentileCount(2);
        // Kinds 5 and 6 (QALY, AggregatedQALY) keep their keys but get no rows.
        if (k == 5 || k == 6) return grid;
        for (const char* row : {"a", "b"}) {
            TResultInfo& info = grid->Infos().AddNew();
            info.SetValue("Endpoint Group", std::to_string(k) + " " + std::to_string(w) + " " + row);
            info.SetValue("Pooling Window", "W" + std::to_string(w));
        }
        if (k == 7) return grid;
        for (int32_t at : {1, 2}) {
            // Worked values: kind 1, window 0 gives row a 100 at (1,1) and 101 at (2,2), row b one
            // more each; kind 4, window 1 gives 410 at (1,1). Both percentiles equal v, so the
            // expected lines show deviation and variance 0.
            const double v = 100.0 * k + 10.0 * w + at - 1;
            AddCell(*grid, at, at,
                    Results(Result(v, {float(v), float(v)}), Result(v + 1, {float(v + 1), float(v + 1)})));
        }
        return grid;
    }

    std::string SaveResults(const std::string& name) {
        // Two windows, as the loop below fills windows 0 and 1.
        TAPVConfigurationResult r(2);
        r.SetConfiguration(std::make_unique<TApvConfiguration>());
        auto incidence = std::make_unique<TConfigurationResultsGrid>(county.get());
        incidence->Infos().GetKeys() = {"Author"};
        incidence->Infos().AddNew().SetValue("Author", "Krewski");
        incidence->SetPercentileCount(2);
        // The expected lines read this result as point estimate 1.5, population 1000, delta 0.5,
        // mean 1.5 and baseline 10, so percent of baseline is 15, deviation 0.5 and variance 0.25.
        AddCell(*incidence, 3, 4, Results(Result(1.5, {1, 2}, 1000, 0.5, 10)));
        auto aggregated = std::make_unique<TResultGrid>(state.get());
        aggregated->Infos().GetKeys() = {"Author"};
        aggregated->Infos().AddNew().SetValue("Author", "Krewski");
        aggregated->SetPercentileCount(2);
        AddCell(*aggregated, 1, 1, Results(Result(1.5, {1, 2}, 1000, 0.5, 10)));
        r.SetIncidenceResults(std::move(incidence));
        r.SetAggregatedIncidenceResults(std::move(aggregated));
        // Each window gets one grid of every kind, 14 grids in all.
        for (int32_t w = 0; w < 2; ++w)
            for (size_t k = 0; k < WindowKinds.size(); ++k)
                r.SetResults(WindowKinds[k], w, WindowGrid(static_cast<int>(k) + 1, w));
        r.SaveToFile(Output(name));
        return Output(name);
    }

    ParseOutcome Run(const std::string& commands) {
        // Every command script first selects the setup that SetUp inserted.
        return ProcessText("Commands\nSetActiveSetup -ActiveSetup \"Test Setup\"\n" + commands + "\n");
    }

    std::string OgrInfo(const std::string& shapefile) {
        // Runs read-only over all layers, from the temporary folder, so a shapefile is named
        // relative to it.
        ProgramOutcome info = RunProgram("ogrinfo", {"-ro", "-al", shapefile}, dir.Path());
        // A status of 127 is the shell's answer for a command it cannot find.
        EXPECT_NE(info.Status, 127) << "ogrinfo (Debian gdal-bin) is needed; scripts/test installs it";
        EXPECT_EQ(info.Status, 0) << info.Errors;
        return info.Output;
    }
};

struct TReportCase {
    const char* Type;
    std::vector<std::string> Lines;  // CR LF after each
};

TEST_F(APVResultCommandTest, EveryResultTypeGivesItsReport) {
    const std::string input = SaveResults("r.apvr");
    // The incidence grids report the nine CFGR result fields, followed by the headings 25 and 75.
    const std::string cfgrNumbers =
        "Point Estimate,Population,Delta,Mean,Baseline,Percent of Baseline,Standard Deviation,Variance,"
        "Percentile 25,Percentile 75";
    // Window grids report the base five result fields, with the two percentiles in place of Latin
    // Hypercube Points.
    const std::string numbers = "Point Estimate,Mean,Standard Deviation,Variance,Percentile 25,Percentile 75";
    const std::string header = "Column,Row,Endpoint Group,Pooling Window," + numbers;
    // PooledIncidence lines run by cell, then window, then row: (1,1) with window 0 rows a and b
    // and window 1 rows a and b, then (2,2). QALY kinds have no cells, so their reports are the
    // header line alone.
    const TReportCase cases[] = {
        {"IncidenceResults",
         {"Column,Row,Author," + cfgrNumbers,
          "3,4,\"Krewski\",1.5000,1000.0000,0.5000,1.5000,10.0000,15.0000,0.5000,0.2500,1.0000,2.0000"}},
        {"AggregatedIncidence",
         {"Column,Row,Author," + cfgrNumbers,
          "1,1,\"Krewski\",1.5000,1000.0000,0.5000,1.5000,10.0000,15.0000,0.5000,0.2500,1.0000,2.0000"}},
        {"PooledIncidence",
         {header, "1,1,\"1 0 a\",\"W0\",100.0000,100.0000,0.0000,0.0000,100.0000,100.0000",
          "1,1,\"1 0 b\",\"W0\",101.0000,101.0000,0.0000,0.0000,101.0000,101.0000",
          "1,1,\"1 1 a\",\"W1\",110.0000,110.0000,0.0000,0.0000,110.0000,110.0000",
          "1,1,\"1 1 b\",\"W1\",111.0000,111.0000,0.0000,0.0000,111.0000,111.0000",
          "2,2,\"1 0 a\",\"W0\",101.0000,101.0000,0.0000,0.0000,101.0000,101.0000",
          "2,2,\"1 0 b\",\"W0\",102.0000,102.0000,0.0000,0.0000,102.0000,102.0000",
          "2,2,\"1 1 a\",\"W1\",111.0000,111.0000,0.0000,0.0000,111.0000,111.0000",
          "2,2,\"1 1 b\",\"W1\",112.0000,112.0000,0.0000,0.0000,112.0000,112.0000"}},
        {"QALYValuation", {header}},
        {"AggregatedQALYValuation", {header}},
        {"PooledQALYValuation", {header}},
    };
    for (const TReportCase& c : cases) {
        const std::string report = Output(std::string(c.Type) + ".csv");
        ParseOutcome run = Run("Generate Report APVR -InputFile \"" + input + "\" -ReportFile \"" + report +
                               "\" -ResultType " + c.Type);
        EXPECT_EQ(run.Error, "") << c.Type;
        // The command prints its progress line naming the input and report paths.
        EXPECT_NE(run.Output.find("Generating APVR report for " + input + ".  Writing to " + report + "\n"),
                  std::string::npos)
            << run.Output;
        std::string expected;
        // The expected file is every line followed by CR LF, the last one included.
        for (const std::string& line : c.Lines) expected += line + "\r\n";
        EXPECT_EQ(ReadWholeFile(report), expected) << c.Type;
    }
    // The other kinds: the first data line of each, the windows of one cell in order.
    const std::pair<const char*, std::string> firsts[] = {
        {"Valuation", "1,1,\"2 0 a\",\"W0\",200.0000"},
        {"AggregatedValuation", "1,1,\"3 0 a\",\"W0\",300.0000"},
        {"PooledValuation", "1,1,\"4 0 a\",\"W0\",400.0000"},
    };
    for (const auto& [type, first] : firsts) {
        const std::string report = Output(std::string(type) + ".csv");
        ParseOutcome run =
            Run("Generate Report APVR -InputFile \"" + input + "\" -ReportFile \"" + report + "\" -ResultType " + type);
        EXPECT_EQ(run.Error, "") << type;
        const std::string text = ReadWholeFile(report);
        // Compares only the header, its CR LF, and the first data line up to its point estimate;
        // 200 is kind 2, window 0, row a at (1,1).
        EXPECT_EQ(text.substr(0, header.size() + 2 + first.size()), header + "\r\n" + first) << type;
    }
}

TEST_F(APVResultCommandTest, RefusedResultTypesWriteNothing) {
    const std::string input = SaveResults("r.apvr");
    // The content "old" must survive every refused command, proving it wrote nothing.
    std::ofstream(Output("old.csv")) << "old";
    // A file of no windows holds the incidence grids alone.
    TAPVConfigurationResult empty(0);
    empty.SetConfiguration(std::make_unique<TApvConfiguration>());
    empty.SetIncidenceResults(WindowGrid(1, 0));
    empty.SetAggregatedIncidenceResults(WindowGrid(1, 0));
    empty.SaveToFile(Output("empty.apvr"));
    // The type lists in the order the errors name them; the shapefile list has no QALY kinds.
    const std::string shapefileTypes =
        "IncidenceResults, AggregatedIncidence, PooledIncidence, Valuation, AggregatedValuation, PooledValuation";
    const std::string reportTypes = shapefileTypes + ", QALYValuation, AggregatedQALYValuation, PooledQALYValuation";
    const std::string held = "ERROR: The result types the file " + input + " holds";
    struct TRefused {
        const char* Command;
        const char* Type;
        std::string File;
        std::string Listed;  // the line after the error
    };
    // Type texts must match exactly: lower case, an inner space, a missing or extra letter and a
    // bare "QALY" are all refused. For the file with no windows, only the two incidence kinds are
    // listed.
    const TRefused cases[] = {
        {"Generate Report APVR -ReportFile", "pooledvaluation", input, held + ": " + reportTypes + "."},
        {"Generate Report APVR -ReportFile", "Pooled Incidence", input, held + ": " + reportTypes + "."},
        {"Generate Report APVR -ReportFile", "IncidenceResult", input, held + ": " + reportTypes + "."},
        {"Generate Report APVR -ReportFile", "QALY", input, held + ": " + reportTypes + "."},
        {"Generate Shapefile APV -ShapeFile", "QALYValuation", input,
         held + " that a shapefile takes: " + shapefileTypes + "."},
        {"Generate Shapefile APV -ShapeFile", "AggregatedQALYValuation", input,
         held + " that a shapefile takes: " + shapefileTypes + "."},
        {"Generate Shapefile APV -ShapeFile", "PooledQALYValuation", input,
         held + " that a shapefile takes: " + shapefileTypes + "."},
        {"Generate Shapefile APV -ShapeFile", "pooledincidence", input,
         held + " that a shapefile takes: " + shapefileTypes + "."},
        {"Generate Report APVR -ReportFile", "PooledValuations", Output("empty.apvr"),
         "ERROR: The result types the file " + Output("empty.apvr") + " holds: IncidenceResults, AggregatedIncidence."},
        // A file that cannot be read: every type the command takes; the file's fault comes once the type is right.
        {"Generate Report APVR -ReportFile", "pooledvaluation", Output("none.apvr"),
         "ERROR: The result types: " + reportTypes + "."},
        {"Generate Shapefile APV -ShapeFile", "QALYValuation", Output("none.apvr"),
         "ERROR: The result types that a shapefile takes: " + shapefileTypes + "."},
    };
    for (const TRefused& c : cases) {
        // Both commands take old.csv as their output, so a refused shapefile command must neither
        // change it nor create old.csv.shp.
        ParseOutcome run = Run(std::string(c.Command) + " \"" + Output("old.csv") + "\" -InputFile \"" + c.File +
                               "\" -ResultType \"" + c.Type + "\"");
        // The error has two lines: the refused type, then the list of types.
        EXPECT_EQ(run.Error, std::string("ERROR: Wrong ResultType: ") + c.Type + ".\n" + c.Listed)
            << c.Command << " " << c.Type;
        EXPECT_EQ(ReadWholeFile(Output("old.csv")), "old");
    }
    EXPECT_FALSE(fs::exists(Output("old.csv.shp")));

    // A file of no windows has no rows of a kind; a CFGR file is no APVR file.
    WindowGrid(1, 0)->SaveToFile(Output("plain.cfgr"));
    // A correctly spelled type passes the type check even when the file lacks it, so each file's
    // own fault is reported next, and old.csv stays as it was.
    const std::pair<std::string, std::string> failures[] = {
        {"empty.apvr", "ERROR: The APVR file " + Output("empty.apvr") + " holds no PooledValuation results."},
        {"plain.cfgr",
         "ERROR: Damaged APVR file " + Output("plain.cfgr") + ": the stream \"TApvConfigurationResult\" is missing."},
        {"none.apvr", "ERROR: FATAL ERROR: Unable to open file: " + Output("none.apvr") + "."},
    };
    for (const auto& [file, error] : failures) {
        ParseOutcome run = Run("Generate Report APVR -InputFile \"" + Output(file) + "\" -ReportFile \"" +
                               Output("old.csv") + "\" -ResultType PooledValuation");
        EXPECT_EQ(run.Error, error);
        EXPECT_EQ(ReadWholeFile(Output("old.csv")), "old");
    }
    ParseOutcome run = Run("Generate Report APVR -InputFile \"" + Output("plain.cfgr") + "\" -ReportFile \"" +
                           Output("old.csv") + "\" -ResultType IncidenceResults");
    // Asked for IncidenceResults, the CFGR file fails on the missing folder instead of the missing
    // stream.
    EXPECT_EQ(run.Error, "ERROR: The APVR file " + Output("plain.cfgr") + " has no folder \"IncidenceResults\".");
}

TEST_F(APVResultCommandTest, ShapefileOfPooledWindowsCarriesEveryWindowsFields) {
    const std::string input = SaveResults("r.apvr");
    // Three names for two windows of two rows: window 1's second row keeps its own name.
    ParseOutcome run = Run("Generate Shapefile APV -InputFile \"" + input + "\" -ShapeFile \"" + Output("named") +
                           "\" -ResultType PooledIncidence -GisFieldNames x,y,z");
    EXPECT_EQ(run.Error, "");
    EXPECT_NE(run.Output.find("Generating APV Configuration ShapeFile for " + input + ".  Writing to " +
                              Output("named") + "\n"),
              std::string::npos)
        << run.Output;
    std::string info = OgrInfo("named.shp");
    // Two features, one per cell. At (2,2), x and y take window 0's rows (101, 102), z takes
    // window 1's row a (111), and window 1's row b keeps Result1 with 112. Real (20.2) fields
    // print two decimals.
    for (const char* expected : {"Feature Count: 2", "x: Real (20.2)", "z: Real (20.2)", "Result1: Real (20.2)",
                                 "COL (Integer) = 2\n  ROW (Integer) = 2\n  x (Real) = 101.00\n  y (Real) = 102.00\n"
                                 "  z (Real) = 111.00\n  Result1 (Real) = 112.00"})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << "\nin\n" << info;

    // Without names the windows' default names would meet: window 1's carry its index.
    run = Run("Generate Shapefile APV -InputFile \"" + input + "\" -ShapeFile \"" + Output("plain") +
              "\" -ResultType PooledValuation");
    EXPECT_EQ(run.Error, "");
    info = OgrInfo("plain.shp");
    // Unnamed, window 0's fields are Result0 and Result1 and window 1's carry _1: 400, 401, 410
    // and 411 at (1,1).
    EXPECT_NE(info.find("COL (Integer) = 1\n  ROW (Integer) = 1\n  Result0 (Real) = 400.00\n  Result1 (Real) = "
                        "401.00\n  Result0_1 (Real) = 410.00\n  Result1_1 (Real) = 411.00"),
              std::string::npos)
        << info;

    // Long names are cut to ten characters, unique, and the mapping printed.
    run = Run("Generate Shapefile APV -InputFile \"" + input + "\" -ShapeFile \"" + Output("long") +
              "\" -ResultType Valuation -GisFieldNames \"ValuedMortality,ValuedMortalityHigh\"");
    EXPECT_EQ(run.Error, "");
    // Both names cut to ValuedMort, so the second becomes ValuedMo_1. The expected text has window
    // 1's row a as Result0 with 210.
    EXPECT_NE(run.Output.find("Shapefile fields named in at most ten characters: ValuedMortality as ValuedMort, "
                              "ValuedMortalityHigh as ValuedMo_1\n"),
              std::string::npos)
        << run.Output;
    info = OgrInfo("long.shp");
    EXPECT_NE(info.find("ValuedMort (Real) = 200.00\n  ValuedMo_1 (Real) = 201.00\n  Result0 (Real) = 210.00"),
              std::string::npos)
        << info;

    // The incidence grids draw as grid layers.
    for (const char* type : {"IncidenceResults", "AggregatedIncidence"}) {
        // Each incidence grid has one cell, so one feature, whose Result0 is its result's 1.5.
        run = Run("Generate Shapefile APV -InputFile \"" + input + "\" -ShapeFile \"" + Output(type) +
                  "\" -ResultType " + type);
        EXPECT_EQ(run.Error, "") << type;
        info = OgrInfo(std::string(type) + ".shp");
        EXPECT_NE(info.find("Feature Count: 1"), std::string::npos) << info;
        EXPECT_NE(info.find("Result0 (Real) = 1.50"), std::string::npos) << info;
    }
}

}  // namespace
}  // namespace kestro::test
