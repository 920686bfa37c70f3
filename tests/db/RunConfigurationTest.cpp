// Health impact runs on the sample library: the example PM2.5 mortality
// configuration over county air quality grids, through Run CFG and directly
// on 1, 2 and 8 threads (the same bytes), the report of the results, the
// failures that write no results, the program's Run CFG and Run APV on
// 1, 2, 4 and 8 threads of its settings (the same files), and its commands
// that write files on a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "SampleLibraryFixture.h"
#include "core/AirQualityGrid.h"
#include "impact/cfg/Configuration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/cfg/ErrorLog.h"
#include "impact/datagrids/RunPopulation.h"
#include "impact/results/MissingResult.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationDataSet.h"

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

// The text with every digit of every date the program writes (M/D/YYYY or
// YYYY-MM-DD, with a time after it when there is one) made 0, which keeps its
// length; Lengths gets the length of each date, in order.
std::string WithoutDates(std::string text, std::vector<size_t>& lengths) {
    static const std::regex date(
        "\\b([0-9]{1,2}/[0-9]{1,2}/[0-9]{4}|[0-9]{4}-[0-9]{2}-[0-9]{2})"
        "([ T][0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AaPp][Mm])?)?");
    std::vector<std::pair<size_t, size_t>> dates;
    for (std::sregex_iterator m(text.begin(), text.end(), date), end; m != end; ++m)
        dates.emplace_back(static_cast<size_t>(m->position()), static_cast<size_t>(m->length()));
    for (auto [at, length] : dates) {
        lengths.push_back(length);
        std::replace_if(text.begin() + at, text.begin() + at + length, [](char c) { return c >= '0' && c <= '9'; }, '0');
    }
    return text;
}

// A count of people as the run's warnings print it: rounded, thousands grouped.
std::string Grouped(double count) {
    std::string text = std::to_string(std::llround(count));
    for (int p = static_cast<int>(text.size()) - 3; p > 0; p -= 3) text.insert(static_cast<size_t>(p), ",");
    return text;
}

// Where two byte strings first differ ("" when they are equal).
std::string FirstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    const auto [at, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return "they differ from byte " + std::to_string(at - a.begin()) + " on (" + std::to_string(a.size()) + " and " +
           std::to_string(b.size()) + " bytes)";
}

// Function Function's results (every function's when -1) cell by cell: the point estimate,
// baseline, population, delta and percentiles, every bit of each.
std::string ResultsText(TGrid& grid, int32_t function = -1) {
    std::ostringstream text;
    text.precision(17);
    grid.ForEachCell([&](TGridCell& c) {
        TResultCollection& r = static_cast<TResultGridCell&>(c).GetResults();
        for (int32_t i = 0; i < r.Count(); ++i) {
            if (function >= 0 && i != function) continue;
            const TResult& result = r.GetItem(i);
            text << c.Column << ' ' << c.Row << ' ' << result.GetPointEstimate() << ' ' << result.GetBaseline() << ' '
                 << result.GetPopulation() << ' ' << result.GetDelta();
            for (double p : result.PercentilesToVec()) text << ' ' << p;
            text << '\n';
        }
    });
    return text.str();
}

class RunConfigurationTest : public SampleLibraryFixture {
protected:
    TempFolder Out{"run"};
    TbGridDefinition* county = nullptr;

    void SetUp() override {
        SampleLibraryFixture::SetUp();
        county = setup->GetGridDefinitions().FindByName("County");
        ASSERT_NE(county, nullptr);
    }

    std::string Path(const std::string& name) const { return Out.File(name); }

    // A PM2.5 grid on the counties: in every county with population, a year
    // of daily values Level + the column's tenth + 0, 1 or 2; every day
    // missing in the counties whose row Missing gives.
    void SaveAirQuality(const std::string& name, float level,
                        const std::function<bool(int32_t)>& missing = nullptr) {
        TbPollutant* pm = setup->GetPollutants().FindByName("PM2.5");
        ASSERT_NE(pm, nullptr);
        TbPopulationDataSet* dataSet = setup->GetPopulationDataSets().FindByName("NC County Population");
        TRunPopulation population = CreateRunPopulationGrid(*setup, SharedLibrary(), *dataSet, 2020, county, 0);
        TAirQualityGrid grid(county, pm);
        population.Grid->ForEachCell([&](TGridCell& cell) {
            grid.SetAirQualityCell(cell.Column, cell.Row, std::make_unique<TAirQualityGridCell>());
            const float v = level + static_cast<float>(cell.Column) / 10;
            TSingleArray days(365);
            for (size_t d = 0; d < days.size(); ++d)
                days[d] = missing && missing(cell.Row) ? MissingValue : v + static_cast<float>(d % 3);
            grid.GetAirQualityCell(cell.Column, cell.Row)
                ->GetMetricCollection()
                ->FindByName("D24HourMean")
                ->SetValues(days);
        });
        grid.SaveToFile(Path(name));
    }

    // The example description with these grids, made into a CFG file; the
    // second function's formula replaced when one is given.
    std::string MakeConfiguration(const std::string& secondFunction = "") {
        std::ifstream in(kestro::test::SourceFolder() + "/examples/configurations/pm25_mortality.ini");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        for (auto [from, to] : {std::pair{std::string("output/pm25_baseline.aqg"), Path("base.aqg")},
                                std::pair{std::string("output/pm25_control.aqg"), Path("control.aqg")}})
            text.replace(text.find(from), from.size(), to);
        const std::string form = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
        if (!secondFunction.empty()) text.replace(text.find(form), form.size(), secondFunction);
        std::ofstream(Path("pm.ini")) << text;
        ProgramOutcome made = MakeConfig(Path("pm.ini"), Path("pm.cfg"), Out.Path());
        county = setup->GetGridDefinitions().FindByName("County");  // the library was opened again
        EXPECT_EQ(made.Status, 0) << made.Output << made.Errors;
        return Path("pm.cfg");
    }

    // A configuration file made by kestro_makeconfig from the function sections given, on
    // the grids base.aqg and control.aqg and the county population of 2020.
    std::string MakeConfigurationOf(const std::string& name, const std::string& functions) {
        std::ofstream(Path(name + ".ini")) << "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\n"
                                              "BaselineAQG = "
                                           << Path("base.aqg") << "\nControlAQG = " << Path("control.aqg")
                                           << "\nPopulationDataSet = NC County Population\nPopulationYear = 2020\n"
                                              "LatinHypercubePoints = 10\n"
                                           << functions;
        ProgramOutcome made = MakeConfig(Path(name + ".ini"), Path(name + ".cfg"), Out.Path());
        county = setup->GetGridDefinitions().FindByName("County");  // the library was opened again
        EXPECT_EQ(made.Status, 0) << made.Output << made.Errors;
        return Path(name + ".cfg");
    }

    // The description of the example APV configuration made into an APV file
    // on the configuration Cfg, pooling and valuing in every cell of the
    // results (no aggregation).
    std::string MakeApvConfiguration(const std::string& cfg) {
        std::string text =
            ReadWholeFile(kestro::test::SourceFolder() + "/examples/configurations/pm25_mortality_apv.ini");
        for (auto [from, to] : {std::pair{std::string("output/pm25_mortality.cfg"), cfg},
                                std::pair{std::string("IncidenceAggregation = State\n"), std::string()},
                                std::pair{std::string("ValuationAggregation = State\n"), std::string()}}) {
            EXPECT_NE(text.find(from), std::string::npos) << from;
            if (text.find(from) != std::string::npos) text.replace(text.find(from), from.size(), to);
        }
        std::ofstream(Path("pm_apv.ini")) << text;
        ProgramOutcome made = MakeConfig(Path("pm_apv.ini"), Path("pm.apv"), Out.Path());
        county = setup->GetGridDefinitions().FindByName("County");
        EXPECT_EQ(made.Status, 0) << made.Output << made.Errors;
        return Path("pm.apv");
    }

    ParseOutcome Run(const std::string& commands) {
        return ProcessText("Commands\nSetActiveSetup -ActiveSetup \"North Carolina\"\n" + commands + "\n");
    }
};

TEST_F(RunConfigurationTest, ExampleConfigurationGivesEveryCountyBothFunctionsOnAnyNumberOfThreads) {
    SaveAirQuality("base.aqg", 12);
    SaveAirQuality("control.aqg", 9);
    const std::string cfg = MakeConfiguration();
    ParseOutcome run = Run("Run CFG -CFGFilename \"" + cfg + "\" -ResultsFilename \"" + Path("pm.cfgr") +
                           "\" -LatinHypercubePoints 20\nGenerate Report CFGR -InputFile \"" + Path("pm.cfgr") +
                           "\" -ReportFile \"" + Path("pm.csv") + "\" -ResultFields \"Point Estimate,Population\"");
    ASSERT_EQ(run.Error, "") << run.Output;
    EXPECT_NE(run.Output.find("Running CFG: " + cfg + "\nSaving Results to " + Path("pm.cfgr") + "\n"),
              std::string::npos)
        << run.Output;
    EXPECT_FALSE(fs::exists(TErrorLog::NameFor(Path("pm.cfgr"))));

    std::unique_ptr<TGrid> loaded = TGrid::LoadWholeGridFromFile(Path("pm.cfgr"), {setup->Connection(), setup});
    auto* results = dynamic_cast<TConfigurationResultsGrid*>(loaded.get());
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->CellCount(), 100);
    EXPECT_EQ(results->PercentileCount(), 20);
    ASSERT_EQ(results->Infos().Count(), 2);
    EXPECT_EQ(results->Infos().GetItem(1).GetValue("Author"), "Lepeule et al.");
    int32_t positive = 0;
    results->ForEachCell([&](TGridCell& c) {
        TResultCollection& r = static_cast<TResultGridCell&>(c).GetResults();
        ASSERT_EQ(r.Count(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(r.GetItem(i).GetDelta(), 3, 1e-5);
            if (r.GetItem(i).GetPointEstimate() > 0 && r.GetItem(i).GetPopulation() > 0) ++positive;
        }
    });
    EXPECT_EQ(positive, 200);
    // Header and one line per county and function.
    const std::string csv = ReadWholeFile(Path("pm.csv"));
    EXPECT_EQ(csv.rfind("Column,Row,DataSet,", 0), 0u) << csv.substr(0, 200);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 201);

    // The same run directly on 1, 2 and 8 threads (its context's) writes the same bytes.
    TRunPopulation population;
    std::string first;
    for (unsigned threads : {1u, 2u, 8u}) {
        TConfiguration configuration(Context(threads));
        configuration.LoadFromFile(cfg);
        configuration.LogInfo().LatinHypercubePoints = 20;
        if (!population.Grid)
            population =
                CreateRunPopulationGrid(*setup, SharedLibrary(), *configuration.PopulationDataSet(), 2020, county, 0);
        TErrorLog log(Path("t.errors.txt"));
        auto grid = configuration.Run(*population.Grid, log);
        EXPECT_EQ(log.Count(), 0);
        std::stringstream bytes;
        grid->ForEachCell([&](TGridCell& c) {
            TResultCollection& r = static_cast<TResultGridCell&>(c).GetResults();
            for (int32_t i = 0; i < r.Count(); ++i) {
                bytes << c.Column << ' ' << c.Row << ' ' << r.GetItem(i).GetPointEstimate() << ' '
                      << r.GetItem(i).GetBaseline();
                for (double p : r.GetItem(i).PercentilesToVec()) bytes << ' ' << p;
                bytes << '\n';
            }
        });
        if (first.empty())
            first = bytes.str();
        else
            EXPECT_EQ(bytes.str(), first) << threads << " threads";
    }
}

// Counties without baseline air quality have missing results, not zeros,
// and one warning per function counts them and their people (those the
// function's results hold where the air quality is complete), the same on
// any number of threads.
TEST_F(RunConfigurationTest, CellsWithoutAirQualityAreMissingAndCountedAlikeOnAnyNumberOfThreads) {
    auto lacking = [](int32_t row) { return row % 3 == 0; };
    SaveAirQuality("full.aqg", 12);
    SaveAirQuality("base.aqg", 12, lacking);
    SaveAirQuality("control.aqg", 9);
    const std::string cfg = MakeConfiguration();
    ASSERT_EQ(Run("").Error, "");  // the active setup, as Run CFG has it
    TConfiguration configuration(Context());
    configuration.LoadFromFile(cfg);
    configuration.LogInfo().BaselineAQG = Path("full.aqg");
    TRunPopulation population =
        CreateRunPopulationGrid(*setup, SharedLibrary(), *configuration.PopulationDataSet(), 2020, county, 0);
    TErrorLog fullLog(Path("full.errors.txt"));
    auto full = configuration.Run(*population.Grid, fullLog);
    EXPECT_TRUE(configuration.RunWarnings().empty());
    // The expected lines: the lacking counties and the people of each function there.
    int32_t cells = 0;
    double people[2] = {0, 0};
    full->ForEachCell([&](TGridCell& c) {
        if (!lacking(c.Row)) return;
        ++cells;
        for (int32_t i = 0; i < 2; ++i)
            people[i] += static_cast<TResultGridCell&>(c).GetResults().GetItem(i).GetPopulation();
    });
    ASSERT_GT(cells, 10);
    std::vector<std::string> expected;
    for (int32_t i = 0; i < 2; ++i) {
        expected.push_back("Warning: " + std::to_string(cells) + " cells (" + Grouped(people[i]) +
                           " people) have no air quality for health impact function " +
                           configuration.CRFunctions().GetItem(i).Description() +
                           "; their results are missing (-345).");
    }

    for (unsigned threads : {1u, 2u, 8u}) {
        TConfiguration threaded(Context(threads));
        threaded.LoadFromFile(cfg);
        threaded.LogInfo().BaselineAQG = Path("base.aqg");
        TErrorLog log(Path("t.errors.txt"));
        auto grid = threaded.Run(*population.Grid, log);
        EXPECT_EQ(threaded.RunWarnings(), expected) << threads << " threads";
        int32_t missing = 0;
        grid->ForEachCell([&](TGridCell& c) {
            TResultCollection& r = static_cast<TResultGridCell&>(c).GetResults();
            for (int32_t i = 0; i < 2; ++i) {
                EXPECT_EQ(IsMissingResult(r.GetItem(i)), lacking(c.Row)) << c.Row;
                if (lacking(c.Row)) {
                    EXPECT_EQ(r.GetItem(i).GetDelta(), MissingValue);
                    EXPECT_EQ(r.GetItem(i).GetPopulation(), MissingValue);
                    ++missing;
                }
            }
        });
        EXPECT_EQ(missing, 2 * cells);
    }
}

// A gridded setup variable that some cells lack reads 0 there: the run says
// so in one warning per function and variable, counting the cells evaluated
// that lack it. "Share" is added to "NC Variables" beside "median_income",
// which every county holds, in the counties of rows that 3 does not divide.
TEST_F(RunConfigurationTest, SetupVariableMissingInCellsIsCountedInAWarning) {
    TDbObject sql(setup->Connection());
    const std::string variable = "(SELECT SetupVariableID FROM SetupVariables WHERE SetupVariableName = 'Share')";
    ASSERT_EQ(sql.ExecSQL("INSERT INTO SetupVariables SELECT NEXT VALUE FOR Seq_SetupVariables, "
                          "SetupVariableDataSetID, 'Share', GridDefinitionID FROM SetupVariables "
                          "WHERE SetupVariableName = 'median_income'"),
              1);
    ASSERT_GT(sql.ExecSQL("INSERT INTO SetupGeographicVariables SELECT " + variable +
                          ", g.CColumn, g.\"ROW\", 0.5 FROM SetupGeographicVariables g JOIN SetupVariables v ON "
                          "v.SetupVariableID = g.SetupVariableID WHERE v.SetupVariableName = 'median_income' AND "
                          "MOD(g.\"ROW\", 3) <> 0"),
              10);
    SaveAirQuality("base.aqg", 12);
    SaveAirQuality("control.aqg", 9);
    const std::string cfg = MakeConfiguration("(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-Share)");
    // The counties with population whose row 3 divides.
    TbPopulationDataSet* dataSet = setup->GetPopulationDataSets().FindByName("NC County Population");
    TRunPopulation population = CreateRunPopulationGrid(*setup, SharedLibrary(), *dataSet, 2020, county, 0);
    int32_t lacking = 0;
    population.Grid->ForEachCell([&](TGridCell& c) { lacking += c.Row % 3 == 0; });
    ASSERT_GT(lacking, 10);
    ParseOutcome run = Run("Run CFG -CFGFilename \"" + cfg + "\" -ResultsFilename \"" + Path("pm.cfgr") + "\"");
    TDbObject(setup->Connection()).ExecSQL("DELETE FROM SetupGeographicVariables WHERE SetupVariableID = " + variable);
    TDbObject(setup->Connection()).ExecSQL("DELETE FROM SetupVariables WHERE SetupVariableName = 'Share'");
    ASSERT_EQ(run.Error, "") << run.Output;
    EXPECT_NE(run.Output.find("Warning: Setup variable \"Share\" has no value in " + std::to_string(lacking) +
                              " cells evaluated for health impact function Mortality, All Cause (Lepeule et al. "
                              "2012); it counts as 0 there.\n"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(run.Output.find("median_income"), std::string::npos) << run.Output;
}

// A function that needs rates or setup variables is not evaluated in a cell
// that the incidence grid, or its variable grid, does not hold: its result is
// missing there, and the run says so in one warning per function and cause,
// counting the cells and the people of the function's groups in them. The
// counties of rows that 3 divides lose every rate (every function needs
// them), or every gridded variable of "NC Variables" (which the second
// function reads through "Share", added to it). A cell that has other rates
// but lacks one is evaluated with that rate as 0, which is counted likewise
// with the people of the groups it serves: there, the rate of ages 85-99.
TEST_F(RunConfigurationTest, CellsWithoutRatesOrVariablesAreMissingAndCountedInAWarning) {
    auto lacking = [](int32_t row) { return row % 3 == 0; };
    SaveAirQuality("base.aqg", 12);
    SaveAirQuality("control.aqg", 9);
    const std::string share = "(SELECT SetupVariableID FROM SetupVariables WHERE SetupVariableName = 'Share')";
    const std::string income = "(SELECT SetupVariableID FROM SetupVariables WHERE SetupVariableName = 'median_income')";
    auto sql = [&](const std::string& text) { return TDbObject(setup->Connection()).ExecSQL(text); };
    ASSERT_EQ(sql("INSERT INTO SetupVariables SELECT NEXT VALUE FOR Seq_SetupVariables, SetupVariableDataSetID, "
                  "'Share', GridDefinitionID FROM SetupVariables WHERE SetupVariableName = 'median_income'"),
              1);
    ASSERT_GT(sql("INSERT INTO SetupGeographicVariables SELECT " + share +
                  ", CColumn, \"ROW\", 0.5 FROM SetupGeographicVariables WHERE SetupVariableID = " + income),
              10);
    const std::string cfg = MakeConfiguration("(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-Share)");
    // A run on the library as it stands, opened afresh (a setup keeps the
    // variable values it has read once).
    auto run = [&](unsigned threads, const std::function<void(TConfiguration&, TGrid&)>& check) {
        FreeGlobals();
        SampleLibraryFixture::SetUp();
        county = setup->GetGridDefinitions().FindByName("County");
        TConfiguration configuration(Context(threads));
        configuration.LoadFromFile(cfg);
        TRunPopulation population =
            CreateRunPopulationGrid(*setup, SharedLibrary(), *configuration.PopulationDataSet(), 2020, county, 0);
        TErrorLog log(Path("t.errors.txt"));
        check(configuration, *configuration.Run(*population.Grid, log));
    };
    // The people of each function, and those of ages 85-99, in the counties
    // that lose their inputs.
    int32_t cells = 0;
    double people[2] = {0, 0}, eldest = 0;
    std::string functions[2];
    run(1, [&](TConfiguration& configuration, TGrid& full) {
        EXPECT_TRUE(configuration.RunWarnings().empty());
        for (int32_t i = 0; i < 2; ++i) functions[i] = configuration.CRFunctions().GetItem(i).Description();
        TRunPopulation population =
            CreateRunPopulationGrid(*setup, SharedLibrary(), *configuration.PopulationDataSet(), 2020, county, 0);
        const TPopulationGroup everyone = population.Grid->ResolveGroup({}, {}, {});
        const TAgeSpan ages = population.Grid->PopulationAgeSpan(85, 99);
        full.ForEachCell([&](TGridCell& c) {
            if (!lacking(c.Row)) return;
            ++cells;
            for (int32_t i = 0; i < 2; ++i)
                people[i] += static_cast<TResultGridCell&>(c).GetResults().GetItem(i).GetPopulation();
            eldest += population.Grid->GetPopulationCell(c.Column, c.Row)->GetPopulation(everyone, ages);
        });
    });
    ASSERT_GT(cells, 10);
    auto warning = [&](int32_t i, const std::string& lacks) {
        return "Warning: " + std::to_string(cells) + " cells (" + Grouped(people[i]) + " people) have no " + lacks +
               " for health impact function " + functions[i] + "; their results are missing (-345).";
    };
    auto zeroRate = [&](int32_t i) {
        return "Warning: Health impact function " + functions[i] + " has no incidence rate for some of its groups in " +
               std::to_string(cells) + " cells (" + Grouped(eldest) +
               " people in those groups); their incidence counts as 0 there.";
    };

    // The inputs of the rows that 3 divides are hidden under negative keys.
    struct TCase {
        const char* Name;
        std::string Table, Key, Of;  // the rows of Table whose Key is one Of
        std::vector<std::string> Warnings;
        bool Missing[2];  // which functions' results go missing there
    };
    const TCase cases[] = {
        {"rates",
         "IncidenceEntries",
         "IncidenceRateID",
         "(SELECT IncidenceRateID FROM IncidenceRates)",
         {warning(0, "incidence rates"), warning(1, "incidence rates")},
         {true, true}},
        {"variables",
         "SetupGeographicVariables",
         "SetupVariableID",
         "(" + income + ", " + share + ")",
         {warning(1, "value of any gridded setup variable of dataset \"NC Variables\"")},
         {false, true}},
        {"a rate",
         "IncidenceEntries",
         "IncidenceRateID",
         "(SELECT IncidenceRateID FROM IncidenceRates WHERE StartAge = 85)",
         {zeroRate(0), zeroRate(1)},
         {false, false}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string negate = "UPDATE " + c.Table + " SET " + c.Key + " = -" + c.Key + " WHERE ";
        ASSERT_GT(sql(negate + "MOD(\"ROW\", 3) = 0 AND " + c.Key + " IN " + c.Of), 10);
        for (unsigned threads : {1u, 8u})
            run(threads, [&](TConfiguration& configuration, TGrid& grid) {
                EXPECT_EQ(configuration.RunWarnings(), c.Warnings) << threads << " threads";
                grid.ForEachCell([&](TGridCell& cell) {
                    TResultCollection& r = static_cast<TResultGridCell&>(cell).GetResults();
                    for (int32_t i = 0; i < 2; ++i)
                        EXPECT_EQ(IsMissingResult(r.GetItem(i)), c.Missing[i] && lacking(cell.Row)) << cell.Row;
                });
            });
        EXPECT_GT(sql(negate + c.Key + " < 0"), 10);
    }
    sql("DELETE FROM SetupGeographicVariables WHERE SetupVariableID = " + share);
    sql("DELETE FROM SetupVariables WHERE SetupVariableName = 'Share'");
}

TEST_F(RunConfigurationTest, NumericFaultsAreLoggedBesideTheResultsInCellOrderAndAResultWithoutANumberIsMissing) {
    SaveAirQuality("base.aqg", 12);
    SaveAirQuality("control.aqg", 9);
    const std::string cfg = MakeConfiguration("EXP(Q1*1000)*POP");
    std::ofstream(Path("pm.errors.txt")) << "an earlier run";
    ParseOutcome run = Run("Run CFG -CFGFilename \"" + cfg + "\" -ResultsFilename \"" + Path("pm.cfgr") + "\"");
    ASSERT_EQ(run.Error, "") << run.Output;
    const std::string log = ReadWholeFile(Path("pm.errors.txt"));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 100);
    EXPECT_EQ(log.find("an earlier run"), std::string::npos);
    // Cells column by column; the function form's wording.
    std::unique_ptr<TGrid> loaded = TGrid::LoadWholeGridFromFile(Path("pm.cfgr"), {setup->Connection(), setup});
    std::string expected;
    loaded->ForEachCell([&](TGridCell& c) {
        expected += "NAN or INF error in grid cell (" + std::to_string(c.Column) + ", " + std::to_string(c.Row) +
                    ") for study [Mortality, Mortality, All Cause, Lepeule J et al. 2012. Environ Health Perspect "
                    "120:965-970.].\r\n";
        // Every term overflows: no number, so the result is missing, never
        // 0; the first function is untouched.
        TResultCollection& r = static_cast<TResultGridCell&>(c).GetResults();
        EXPECT_TRUE(IsMissingResult(r.GetItem(1)));
        EXPECT_EQ(r.GetItem(1).GetPopulation(), MissingValue);
        EXPECT_GT(r.GetItem(0).GetPointEstimate(), 0);
    });
    EXPECT_EQ(log, expected);
    // One warning names the function and counts its cells.
    EXPECT_NE(run.Output.find("Warning: Health impact function Mortality, All Cause (Lepeule et al. 2012) comes out "
                              "not a number (NaN or infinite) in 100 cells ("),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(" people), whose results are missing (-345).\n"), std::string::npos) << run.Output;
}

TEST_F(RunConfigurationTest, FailuresEndTheCommandAndWriteNoResults) {
    SaveAirQuality("base.aqg", 12);
    SaveAirQuality("control.aqg", 9);
    const std::string cfg = MakeConfiguration();
    std::ofstream(Path("old.cfgr")) << "old";
    // An ozone grid on the counties.
    TbPollutant* ozone = setup->GetPollutants().FindByName("Ozone");
    ASSERT_NE(ozone, nullptr);
    TAirQualityGrid(county, ozone).SaveToFile(Path("ozone.aqg"));
    struct {
        const char* Name;
        std::string Options, Error;
    } cases[] = {
        {"unknown population dataset", "-PopulationDataSet Nowhere",
         "ERROR: Population dataset Nowhere does not exist in the active setup."},
        {"missing control grid", "-ControlAQG \"" + Path("none.aqg") + "\"",
         "Unable to open file: " + Path("none.aqg")},
        {"negative points", "-LatinHypercubePoints -1", "ERROR: The number of Latin hypercube points"},
        {"no points", "-LatinHypercubePoints 0",
         "ERROR: The number of Latin hypercube points must lie between 1 and 10000: 0."},
        {"more points than allowed", "-LatinHypercubePoints 10001",
         "ERROR: The number of Latin hypercube points must lie between 1 and 10000: 10001."},
        {"population year the dataset lacks", "-PopulationYear 2030",
         "ERROR: The population dataset \"NC County Population\" holds no population for 2030 and no growth "
         "projection applies; its years: 2010, 2020."},
        {"control grid of another pollutant", "-ControlAQG \"" + Path("ozone.aqg") + "\"",
         "ERROR: Health impact function Mortality, All Cause (Krewski et al. 2009) asks for the PM2.5 metric "
         "D24HourMean with the seasonal metric QuarterlyMean, which the control air quality grid " +
             Path("ozone.aqg") + " does not hold: it holds Ozone, metrics "},
    };
    for (const auto& c : cases) {
        ParseOutcome run =
            Run("Run CFG -CFGFilename \"" + cfg + "\" -ResultsFilename \"" + Path("old.cfgr") + "\" " + c.Options);
        EXPECT_NE(run.Error.find(c.Error), std::string::npos) << c.Name << ": " << run.Error;
        EXPECT_EQ(ReadWholeFile(Path("old.cfgr")), "old") << c.Name;
    }
}

// A configuration file may hold any ages for a function. Run CFG saves its file, with the
// first function's ages set, and runs it. An end age past the library's last age (99) ends
// there, since nobody is older: 100 (the end age of a function that names none) and the
// largest integer give the results of 99, at once (the rate tables and the loops over the
// ages stop at the last age; the largest integer overflowed the count of the rate table).
// A start age that is no age of the library, or an end age below the start age, ends the
// command with an error naming the function, and no results.
TEST_F(RunConfigurationTest, FunctionAgesPastTheLastAgeEndThereAndAgesThatAreNoneEndTheCommand) {
    SaveAirQuality("base.aqg", 12);
    SaveAirQuality("control.aqg", 9);
    const std::string cfg = MakeConfiguration();
    ASSERT_EQ(Run("").Error, "");  // the active setup, as Run CFG has it
    const std::string function =
        "ERROR: Health impact function Mortality, All Cause (Krewski et al. 2009) is for ages ";
    const std::string noAge =
        " is not an age of the library: its ages run from 0 to 99, the last age of its population age ranges.";
    constexpr int32_t largest = std::numeric_limits<int32_t>::max(), smallest = std::numeric_limits<int32_t>::min();
    struct {
        int32_t StartAge, EndAge;
        std::string Error;  // empty: the run succeeds, with the results of ages StartAge to 99
    } cases[] = {
        {30, 99, ""},
        {30, 100, ""},
        {30, largest, ""},
        {99, 99, ""},
        {99, largest, ""},
        {-1, 99, function + "-1 to 99, and the start age -1" + noAge},
        {smallest, largest, function + "-2147483648 to 2147483647, and the start age -2147483648" + noAge},
        {100, 100, function + "100 to 100, and the start age 100" + noAge},
        {largest, largest, function + "2147483647 to 2147483647, and the start age 2147483647" + noAge},
        {50, 40, function + "50 to 40, and the end age 40 lies below the start age 50."},
        {30, smallest, function + "30 to -2147483648, and the end age -2147483648 lies below the start age 30."},
    };
    std::map<int32_t, std::string> resultsTo99;  // by start age
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.StartAge) + "-" + std::to_string(c.EndAge);
        TConfiguration configuration(Context());
        configuration.LoadFromFile(cfg);
        configuration.CRFunctions().GetItem(0).StartAge = c.StartAge;
        configuration.CRFunctions().GetItem(0).EndAge = c.EndAge;
        configuration.SaveToFile(Path("ages.cfg"));
        ParseOutcome run =
            Run("Run CFG -CFGFilename \"" + Path("ages.cfg") + "\" -ResultsFilename \"" + Path("ages.cfgr") + "\"");
        if (c.Error.empty()) {
            EXPECT_EQ(run.Error, "") << name;
            ASSERT_TRUE(fs::exists(Path("ages.cfgr"))) << name;
            std::unique_ptr<TGrid> results =
                TGrid::LoadWholeGridFromFile(Path("ages.cfgr"), {setup->Connection(), setup});
            const std::string text = ResultsText(*results, 0);
            if (c.EndAge == 99)
                resultsTo99[c.StartAge] = text;
            else
                EXPECT_EQ(text, resultsTo99.at(c.StartAge)) << name;
        } else {
            EXPECT_NE(run.Error.find(c.Error), std::string::npos) << name << ": " << run.Error;
            EXPECT_FALSE(fs::exists(Path("ages.cfgr"))) << name;
        }
        fs::remove(Path("ages.cfgr"));
    }
}

// kestro_makeconfig takes a function written out without ages (0 to 100, as a new function
// has them), or with an end age past the library's last age (99), as it is written; Run CFG
// runs them over the ages to 99, with the results of the same function of ages 0 to 99, and
// so it does in a library whose ages go further than the population's.
TEST_F(RunConfigurationTest, FunctionsWithoutAgesOrEndingPastTheLastAgeGiveTheResultsOfAgesToIt) {
    SaveAirQuality("base.aqg", 12);
    SaveAirQuality("control.aqg", 9);
    std::string functions;
    const std::string endAges[] = {"", "100", "99", "2147483647"};
    for (const std::string& end : endAges)
        functions += "\n[Function To" + end +
                     "]\nEndpointGroup = Mortality\nEndpoint = Mortality, All Cause\nMetric = D24HourMean\n"
                     "MetricStatistic = Mean\nFunction = (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP\n"
                     "BaselineFunction = Incidence*POP\nBeta = 0.0058\nDistBeta = Normal\nP1Beta = 0.001\n"
                     "IncidenceDataSet = NC Incidence\n" +
                     (end.empty() ? "" : "EndAge = " + end + "\n");
    const std::string cfg = MakeConfigurationOf("ages", functions);  // the library is opened again
    TConfiguration configuration(Context());
    configuration.LoadFromFile(cfg);
    ASSERT_EQ(configuration.CRFunctions().Count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(configuration.CRFunctions().GetItem(i).StartAge, 0);
        EXPECT_EQ(configuration.CRFunctions().GetItem(i).EndAge, i == 0 ? 100 : std::stoi(endAges[i]));
    }
    ParseOutcome run = Run("Run CFG -CFGFilename \"" + cfg + "\" -ResultsFilename \"" + Path("ages.cfgr") + "\"");
    ASSERT_EQ(run.Error, "") << run.Output;
    EXPECT_EQ(run.Output.find("Warning"), std::string::npos) << run.Output;
    std::unique_ptr<TGrid> results = TGrid::LoadWholeGridFromFile(Path("ages.cfgr"), {setup->Connection(), setup});
    const std::string to99 = ResultsText(*results, 2);
    EXPECT_EQ(std::count(to99.begin(), to99.end(), '\n'), 100);
    for (int32_t i : {0, 1, 3}) EXPECT_EQ(ResultsText(*results, i), to99) << endAges[i];

    // Another population configuration of the library reaches age 120: so do the functions'
    // ages, and those past the population's last age (99) hold nobody there.
    auto sql = [&](const std::string& text) { return TDbObject(setup->Connection()).ExecSQL(text); };
    ASSERT_EQ(sql("INSERT INTO PopulationConfigurations VALUES (NEXT VALUE FOR Seq_PopulationConfigurations, "
                  "'Elders')"),
              1);
    ASSERT_EQ(sql("INSERT INTO AgeRanges SELECT NEXT VALUE FOR Seq_AgeRanges, PopulationConfigurationID, '0TO120', 0, "
                  "120 FROM PopulationConfigurations WHERE PopulationConfigurationName = 'Elders'"),
              1);
    FreeGlobals();
    SampleLibraryFixture::SetUp();
    run = Run("Run CFG -CFGFilename \"" + cfg + "\" -ResultsFilename \"" + Path("elders.cfgr") + "\"");
    sql("DELETE FROM AgeRanges WHERE AgeRangeName = '0TO120'");
    sql("DELETE FROM PopulationConfigurations WHERE PopulationConfigurationName = 'Elders'");
    ASSERT_EQ(run.Error, "") << run.Output;
    EXPECT_EQ(run.Output.find("Warning"), std::string::npos) << run.Output;
    results = TGrid::LoadWholeGridFromFile(Path("elders.cfgr"), {setup->Connection(), setup});
    for (int32_t i : {0, 1, 2, 3}) EXPECT_EQ(ResultsText(*results, i), to99) << endAges[i];
}

// Run CFG and Run APV as the program runs them with the setting Threads of
// [Run] at 1, 2, 4 and 8: the results files, their reports and what the
// program prints hold the same bytes, but for the dates of the run that the
// files record. Counties of every third row lack baseline air quality; the
// APV pools the two functions by sampling in every county and values them.
TEST_F(RunConfigurationTest, ProgramWritesTheSameFilesOnAnyNumberOfThreads) {
    SaveAirQuality("base.aqg", 12, [](int32_t row) { return row % 3 == 0; });
    SaveAirQuality("control.aqg", 9);
    MakeApvConfiguration(MakeConfiguration());
    std::ofstream(Path("run.ctl"))
        << "COMMANDS\nSetActiveSetup -ActiveSetup \"North Carolina\"\n"
           "Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr -LatinHypercubePoints 20\n"
           "Generate Report CFGR -InputFile pm.cfgr -ReportFile pm.csv\n"
           "Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr\n"
           "Generate Report APVR -InputFile pm.apvr -ReportFile pooled.csv -ResultType PooledIncidence\n"
           "Generate Report APVR -InputFile pm.apvr -ReportFile valued.csv -ResultType Valuation\n"
           "Generate Report APVR -InputFile pm.apvr -ReportFile pooled_valued.csv -ResultType PooledValuation\n";
    const std::vector<std::string> written = {"pm.cfgr", "pm.csv",    "pm.apvr",
                                              "pooled.csv", "valued.csv", "pooled_valued.csv"};
    const std::vector<unsigned> threadCounts = {1, 2, 4, 8};
    // Each thread count runs in a folder of its own, the program in a folder
    // beside its settings file and the sample setup's shapefiles, the inputs
    // copied in (the files record the names they were given, the same in
    // every folder); the runs go on side by side on the one library.
    std::map<unsigned, std::string> runFolders;
    for (unsigned threads : threadCounts) {
        const std::string run = Out.File("threads-" + std::to_string(threads)) + "/";
        const std::string program = run + "program/";
        fs::create_directories(program);
        std::error_code linked;
        fs::create_hard_link(kestro::test::BuildFolder() + "/kestro", program + "kestro", linked);
        if (linked) fs::copy_file(kestro::test::BuildFolder() + "/kestro", program + "kestro");
        fs::copy(SampleLibraryFolder() + "/Shapefiles", program + "Shapefiles", fs::copy_options::recursive);
        std::ofstream(program + "Kestro 4.0.ini")
            << "[Database]\nPath=" << folder << "\n[Run]\nThreads=" << threads << "\n";
        for (const char* input : {"run.ctl", "pm.cfg", "pm.apv"}) fs::copy_file(Path(input), run + input);
        runFolders[threads] = run;
    }

    // By thread count: what the program printed and the files it wrote, and
    // the lengths of the dates in them.
    std::map<unsigned, std::map<std::string, std::string>> runs;
    std::set<std::vector<size_t>> dateLengths;
    for (int attempt = 0; attempt < 2; ++attempt) {
        runs.clear();
        dateLengths.clear();
        FreeGlobals();  // the library is the runs' meanwhile
        std::vector<ProgramOutcome> outcomes(threadCounts.size());
        {
            std::vector<std::jthread> started;
            for (size_t i = 0; i < threadCounts.size(); ++i)
                started.emplace_back([&, i] {
                    const std::string& run = runFolders.at(threadCounts[i]);
                    outcomes[i] = RunProgram(run + "program/kestro", {"run.ctl"}, run);
                });
        }
        SampleLibraryFixture::SetUp();
        for (size_t i = 0; i < threadCounts.size(); ++i) {
            const unsigned threads = threadCounts[i];
            const ProgramOutcome& run = outcomes[i];
            ASSERT_EQ(run.Status, 0) << threads << " threads:\n" << run.Output << run.Errors;
            std::map<std::string, std::string>& files = runs[threads];
            files["standard output"] = run.Output;
            files["standard error"] = run.Errors;
            std::vector<size_t> lengths;
            for (const std::string& name : written) {
                const size_t dates = lengths.size();
                files[name] = WithoutDates(ReadWholeFile(runFolders[threads] + name), lengths);
                if (name == "pm.cfgr" || name == "pm.apvr") {
                    EXPECT_GT(lengths.size(), dates) << name << " records no date";
                }
                fs::remove(runFolders[threads] + name);
            }
            dateLengths.insert(lengths);
        }
        // A date whose text grew between runs (9:59 to 10:00) moves the bytes
        // after it: the runs are repeated once.
        if (dateLengths.size() == 1) break;
    }
    ASSERT_EQ(dateLengths.size(), 1u) << "the dates of the runs differ in length twice";
    EXPECT_NE(runs[1]["standard output"].find("no air quality for health impact function"), std::string::npos)
        << runs[1]["standard output"];
    EXPECT_NE(runs[1]["pm.csv"].find("Percentile 97.5"), std::string::npos) << runs[1]["pm.csv"].substr(0, 400);
    EXPECT_EQ(std::count(runs[1]["pooled.csv"].begin(), runs[1]["pooled.csv"].end(), '\n'), 101);
    for (unsigned threads : {2u, 4u, 8u})
        for (const auto& [name, bytes] : runs[1])
            EXPECT_EQ(FirstDifference(bytes, runs[threads][name]), "") << name << " on 1 and " << threads << " threads";
}

// A small file system of its own (a tmpfs) on the folder while the object lives; only root
// may mount one.
class TSmallFileSystem {
public:
    explicit TSmallFileSystem(std::string folder) : FFolder(std::move(folder)) {
        fs::create_directories(FFolder);
        FMounted = ::mount("tmpfs", FFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700") == 0;
    }
    ~TSmallFileSystem() {
        if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    bool Mounted() const { return FMounted; }
    std::string File(const std::string& name) const { return FFolder + "/" + name; }
    // Takes all the room but free bytes with a file "filler" (in whole pages).
    void LeaveFree(int64_t free) const {
        struct statvfs room {};
        ASSERT_EQ(::statvfs(FFolder.c_str(), &room), 0);
        const int64_t available = static_cast<int64_t>(room.f_bavail) * static_cast<int64_t>(room.f_frsize);
        if (available <= free) return;
        const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::fallocate(fd, 0, 0, available - free), 0);
        ::close(fd);
    }
    // The names in the file system.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(FFolder)) names.insert(entry.path().filename().string());
        return names;
    }
    void Empty() const {
        for (const auto& entry : fs::directory_iterator(FFolder)) fs::remove_all(entry.path());
    }

private:
    std::string FFolder;
    bool FMounted = false;
};

// The program on a full disk: each command that writes files, run where the room runs out
// before the first byte of its largest file, in its middle and in its last block (a compound
// file's tables), ends with an ERROR line naming a file it writes and the system's reason
// and status 2 (a failure of the system, not of the command; 1 from kestro_makeconfig, its
// status of any error), leaving the earlier files as they were and nothing beside them. The
// disk is a small file system of the test's own, which only root may mount: without root
// the test is skipped (the writers' own tests fail their writes by a file-size limit).
TEST_F(RunConfigurationTest, ProgramOnAFullDiskFailsEachCommandAndLeavesTheEarlierFiles) {
    const TSmallFileSystem disk(Path("disk"));
    if (!disk.Mounted()) GTEST_SKIP() << "only root may mount a small file system";
    SaveAirQuality("base.aqg", 12);
    SaveAirQuality("control.aqg", 9);
    // The second function overflows in every county: a run logs its faults beside the results.
    fs::rename(MakeConfiguration("EXP(Q1*1000)*POP"), Path("faults.cfg"));
    MakeApvConfiguration(MakeConfiguration());
    std::ofstream(Path("monitors.csv"))
        << "Monitor Name,Monitor Description,Latitude,Longitude,Metric,Seasonal Metric,Statistic,Values\n"
           "\"370630015\",\"Durham\",35.9906,-78.9025,,,,\"8.5,12.5,40,2\"\n"
           "\"371830014\",\"Raleigh\",35.8561,-78.5742,,,,\"10,30,.,11\"\n";
    const std::string program = Path("program") + "/";
    fs::create_directories(program);
    for (const char* name : {"kestro", "kestro_makeconfig"}) {
        std::error_code linked;
        fs::create_hard_link(kestro::test::BuildFolder() + "/" + name, program + name, linked);
        if (linked) fs::copy_file(kestro::test::BuildFolder() + "/" + name, program + name);
    }
    fs::copy(SampleLibraryFolder() + "/Shapefiles", program + "Shapefiles", fs::copy_options::recursive);
    std::ofstream(program + "Kestro 4.0.ini") << "[Database]\nPath=" << folder << "\n";
    FreeGlobals();  // the library is the programs' meanwhile
    const auto run = [&](const std::vector<std::string>& args) {
        if (args.size() > 1) return RunProgram(program + "kestro_makeconfig", args, Out.Path());
        std::ofstream(Path("run.ctl")) << "COMMANDS\nSetActiveSetup -ActiveSetup \"North Carolina\"\n"
                                       << args[0] << "\n";
        return RunProgram(program + "kestro", {"run.ctl"}, Out.Path());
    };
    const ProgramOutcome made =
        run({"Run CFG -CFGFilename pm.cfg -ResultsFilename pm.cfgr\n"
             "Run APV -APVFilename pm.apv -ResultsFilename pm.apvr -CFGRFilename pm.cfgr"});
    ASSERT_EQ(made.Status, 0) << made.Output << made.Errors;

    const std::string on = disk.File("");
    struct TDiskCase {
        const char* Name;
        std::vector<std::string> Args;  // commands of the program, or the arguments of kestro_makeconfig
        std::vector<std::string> Files;
    };
    const TDiskCase cases[] = {
        {"Run CFG",
         {"Run CFG -CFGFilename faults.cfg -ResultsFilename " + on + "faults.cfgr"},
         {"faults.cfgr", "faults.errors.txt"}},
        {"Run APV",
         {"Run APV -APVFilename pm.apv -ResultsFilename " + on + "pm.apvr -CFGRFilename pm.cfgr"},
         {"pm.apvr"}},
        {"Create AQG and its monitor export",
         {"Create AQG -Filename " + on +
          "rollback.aqg -GridType \"Tenth Degree\" -Pollutant PM2.5\n"
          "  MonitorRollback -MonitorDataType TextFile -MonitorFile monitors.csv -MonitorYear 2020\n"
          "  -InterpolationMethod ClosestMonitor -RollbackGridType \"Whole State\" -MaxDistance 5\n"
          "  RollbackOptions -Percentage 25 -Background 3\n"
          "  RollbackToStandardOptions -Standard 1000 -Metric D24HourMean -InterdayRollbackMethod Percentage\n"
          "  -MonitorExportFilename " +
          on + "rolledback.csv"},
         {"rollback.aqg", "rolledback.csv"}},
        {"CFGR report", {"Generate Report CFGR -InputFile pm.cfgr -ReportFile " + on + "results.csv"}, {"results.csv"}},
        {"APVR report",
         {"Generate Report APVR -InputFile pm.apvr -ReportFile " + on + "pooled.csv -ResultType PooledIncidence"},
         {"pooled.csv"}},
        {"audit trail",
         {"Generate Report AuditTrail -InputFile pm.apvr -ReportFile " + on + "audit.txt"},
         {"audit.txt"}},
        {"shapefile",
         {"Generate Shapefile CFG -InputFile pm.cfgr -ShapeFile " + on + "deaths"},
         {"deaths.shp", "deaths.shx", "deaths.dbf", "deaths.prj"}},
        {"CFG", {Path("pm.ini"), on + "pm.cfg", folder}, {"pm.cfg"}},
        {"APV", {Path("pm_apv.ini"), on + "pm.apv", folder}, {"pm.apv"}},
    };
    constexpr int64_t Page = 4096;
    for (const TDiskCase& c : cases) {
        disk.Empty();
        const ProgramOutcome roomy = run(c.Args);
        ASSERT_EQ(roomy.Status, 0) << c.Name << ":\n" << roomy.Output << roomy.Errors;
        int64_t size = 0;
        for (const std::string& file : c.Files) size = std::max<int64_t>(size, fs::file_size(disk.File(file)));
        const int64_t pages = (size + Page - 1) / Page;
        std::set<int64_t> frees{0, pages / 2 * Page, (pages - 1) * Page};
        for (int64_t free : frees) {
            disk.Empty();
            for (const std::string& file : c.Files) std::ofstream(disk.File(file)) << "earlier " << file;
            disk.LeaveFree(free);
            const ProgramOutcome full = run(c.Args);
            const std::string at = std::string(c.Name) + " with " + std::to_string(free) + " bytes free for " +
                                   std::to_string(size) + ":\n" + full.Output + full.Errors;
            EXPECT_EQ(full.Status, c.Args.size() > 1 ? 1 : 2) << at;  // kestro_makeconfig: 1, an error
            // An error line that names a file on the disk and the system's reason.
            std::istringstream lines(full.Output);
            bool named = false;
            for (std::string line; std::getline(lines, line);)
                named = named || (line.rfind("ERROR: ", 0) == 0 && line.find(on) != std::string::npos &&
                                  line.find("No space left on device") != std::string::npos);
            EXPECT_TRUE(named) << at;
            std::set<std::string> expected{"filler"};
            for (const std::string& file : c.Files) {
                EXPECT_EQ(ReadWholeFile(disk.File(file)), "earlier " + file) << at;
                expected.insert(file);
            }
            EXPECT_EQ(disk.Names(), expected) << at;
        }
    }
    SampleLibraryFixture::SetUp();
}

}  // namespace
}  // namespace kestro::test
