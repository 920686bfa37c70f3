// Values the library leaves empty, one per row of a table, each on a fresh copy
// of the sample library: the command that reads it (kestro_makeconfig, Run CFG,
// Run APV, Create AQG) refuses it with one line naming the column and the row
// and writes nothing, or gives it the meaning the README's table states.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SampleLibraryFixture.h"
#include "impact/cfg/Configuration.h"

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

// What a case runs: kestro_makeconfig on the description of a configuration of the
// library's first PM2.5 function (the examples') or of an APV configuration of it; Run
// CFG of that configuration, or of one whose function also reads the setup variable
// income_elasticity; Run APV; Create AQG from the library's monitors.
enum class TRoad { MakeCfg, MakeApv, RunCfg, RunCfgReadingAVariable, RunApv, CreateAqg };

// One row of the table. NamedCase supplies the name that labels failures. Statements are run on
// the copied library before the command, and Road picks the command that reads the emptied value.
// A row with only these three fields expects the command to run. Shows then stays empty, and find
// of an empty string returns 0 on any output.
struct TEmptyCase : NamedCase {
    // The statements run in the order given. In AThatTheFormulaReads, the UPDATE's
    // MAX(FunctionalFormID) picks up the row that the INSERT before it added.
    std::vector<std::string> Statements;  // what empties the value
    // Road also decides whether the prewritten file is named "made" or "written", and whether the
    // outcome is judged by an exit status or by the parse error.
    TRoad Road;
    // The refusal: the text after "ERROR: " (after the description's place for the
    // maker); empty when the value has a meaning and the command runs.
    std::string Refused = {};
    // This text is matched as a substring of standard output joined with captured standard error,
    // so a fragment of a warning is enough.
    std::string Shows = {};  // what the output of a command that runs holds
    // What the file a configuration maker made holds, checked when given.
    std::function<void(TConfiguration&)> Made = nullptr;
};

// Shared tail of each refusal that names the first health impact function. It is appended to the
// head naming the column.
const std::string Krewski =
    " for the health impact function \"Mortality, All Cause\" of Krewski et al. (CRFunctionID 1) of the health "
    "impact function dataset \"NC Health Impact Functions\": a number is needed there.";
// Shared tail of each refusal that names the first valuation function, used by the MakeApv cases.
const std::string Vsl =
    " for the valuation function \"Mortality, All Cause\" of VSL, based on 26 value-of-life studies "
    "(ValuationFunctionID 1) of the valuation function dataset \"NC Valuation Functions\": a number is needed there.";

// The made configuration's first function, the one the health impact cases empty. GetItem(0)
// relies on the [Function Krewski] section coming first in pm.ini.
const TCRFunction& Krewski1(TConfiguration& made) { return made.CRFunctions().GetItem(0); }

// Built once, on the first call, as a function-local static. It is returned by reference, so the
// test loop copies nothing.
const std::vector<TEmptyCase>& Cases() {
    // Aggregate initialization fills the fields in declaration order: name, statements, road, then
    // optionally Refused, Shows and Made. Cases that check the made file pass "" twice to reach
    // Made.
    static const std::vector<TEmptyCase> cases = {
        // Health impact functions, taken by kestro_makeconfig.
        {{"Beta"},
         {"UPDATE CRFunctions SET Beta = NULL WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "[Function Krewski] FromLibrary: CRFunctions.Beta is empty in the library" + Krewski},
        {{"P1BetaOfANormal"},
         {"UPDATE CRFunctions SET P1Beta = NULL WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "[Function Krewski] FromLibrary: CRFunctions.P1Beta is empty in the library" + Krewski},
        {{"P2BetaANormalDoesNotRead"},
         {"UPDATE CRFunctions SET P2Beta = NULL WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "",
         "",
         [](TConfiguration& made) { EXPECT_EQ(Krewski1(made).Record().P2Beta, 0); }},
        {{"AThatTheFormulaReads"},
         {"INSERT INTO FunctionalForms (FunctionalFormID, FunctionalFormText) SELECT MAX(FunctionalFormID) + 1, "
          "'A*(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP' FROM FunctionalForms",
          "UPDATE CRFunctions SET A = NULL, FunctionalFormID = (SELECT MAX(FunctionalFormID) FROM FunctionalForms) "
          "WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "[Function Krewski] FromLibrary: CRFunctions.A is empty in the library" + Krewski},
        {{"BThatNoFormulaReads"},
         {"UPDATE CRFunctions SET B = NULL WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "",
         "",
         [](TConfiguration& made) { EXPECT_EQ(Krewski1(made).Record().B, 0); }},
        {{"StartAgeFromBirth"},
         {"UPDATE CRFunctions SET StartAge = NULL WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "",
         "",
         [](TConfiguration& made) { EXPECT_EQ(Krewski1(made).StartAge, 0); }},
        {{"EndAgeToTheOldestAge"},
         {"UPDATE CRFunctions SET EndAge = NULL WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "",
         "",
         [](TConfiguration& made) { EXPECT_EQ(Krewski1(made).EndAge, 100); }},
        {{"NoYear"},
         {"UPDATE CRFunctions SET YYear = NULL WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "",
         "",
         [](TConfiguration& made) {
             // With YYear empty, the description ends at the author's name, with no year after it.
             EXPECT_EQ(Krewski1(made).Description(), "Mortality, All Cause (Krewski et al.)");
         }},
        {{"NoPercentile"},
         {"UPDATE CRFunctions SET Percentile = NULL WHERE CRFunctionID = 1"},
         TRoad::MakeCfg,
         "",
         "",
         [](TConfiguration& made) { EXPECT_EQ(Krewski1(made).GetPercentile(), 0); }},
        {{"CustomValueMissing"},
         {"UPDATE CRFunctions SET DistBeta = 'Custom' WHERE CRFunctionID = 1",
          "INSERT INTO CRFunctionCustomEntries (CRFunctionID, VValue, EntryID) VALUES (1, 0.005, 1)",
          "INSERT INTO CRFunctionCustomEntries (CRFunctionID, VValue, EntryID) VALUES (1, NULL, 2)",
          "INSERT INTO CRFunctionCustomEntries (CRFunctionID, VValue, EntryID) VALUES (1, 0.007, 3)"},
         TRoad::MakeCfg,
         "",
         "",
         [](TConfiguration& made) {
             // The entry with an empty VValue keeps its place among the custom values, so the list
             // stays three long.
             const TSingleArray custom = made.CRFunctions().GetItem(0).GetCustomValues();
             // ASSERT rather than EXPECT, so the indexing below never runs on a shorter list.
             ASSERT_EQ(custom.size(), 3u);
             EXPECT_EQ(custom[0], 0.005f);
             // NaN never equals itself, so this entry can only be checked with std::isnan.
             EXPECT_TRUE(std::isnan(custom[1]));
             EXPECT_EQ(custom[2], 0.007f);
         }},
        // Valuation functions, income growth and QALY values, taken by kestro_makeconfig.
        {{"ValuationA"},
         {"UPDATE ValuationFunctions SET A = NULL WHERE ValuationFunctionID = 1"},
         TRoad::MakeApv,
         "[Incidence Window W] Valuations 1: ValuationFunctions.A is empty in the library" + Vsl},
        {{"P1AOfAWeibull"},
         {"UPDATE ValuationFunctions SET P1A = NULL WHERE ValuationFunctionID = 1"},
         TRoad::MakeApv,
         "[Incidence Window W] Valuations 1: ValuationFunctions.P1A is empty in the library" + Vsl},
        {{"DThatTheFunctionDoesNotRead"},
         {"UPDATE ValuationFunctions SET D = NULL, EndAge = NULL WHERE ValuationFunctionID = 1"},
         TRoad::MakeApv},
        {{"ValuationCustomValueMissing"},
         {"UPDATE ValuationFunctions SET DistA = 'Custom' WHERE ValuationFunctionID = 1",
          "INSERT INTO ValuationFunctionCustomEntries (ValuationFunctionID, VValue, EntryID) VALUES (1, NULL, 1)",
          "INSERT INTO ValuationFunctionCustomEntries (ValuationFunctionID, VValue, EntryID) VALUES (1, 9e6, 2)"},
         TRoad::MakeApv},
        {{"IncomeGrowthMean"},
         {"UPDATE IncomeGrowthAdjFactors SET Mean = NULL WHERE YYear = 2020 AND EndpointGroups = 'Mortality'"},
         TRoad::MakeApv,
         "[APV] IncomeGrowthDataSet: IncomeGrowthAdjFactors.Mean is empty in the library for the factor of "
         "\"Mortality\" in 2020 of the income growth adjustment dataset \"NC Income Growth\": a number is needed "
         "there."},
        {{"IncomeGrowthParameters"}, {"UPDATE IncomeGrowthAdjFactors SET P1 = NULL, P2 = NULL"}, TRoad::MakeApv},
        {{"QALY"},
         {"UPDATE QALYEntries SET QALY = NULL"},
         TRoad::MakeApv,
         "[Incidence Window W] QALYValuations 1: QALYEntries.QALY is empty in the library for the age range 1 "
         "(ages 0 to 17) of the QALY dataset \"NC Asthma QALY\": a number is needed there."},
        // What the runs read.
        {{"InflationIndexAValuationReads"},
         {"UPDATE InflationEntries SET AllGoodsIndex = NULL WHERE YYear = 2020"},
         TRoad::RunApv,
         "InflationEntries.AllGoodsIndex is empty in the library for the year 2020 of the inflation dataset \"NC "
         "Inflation\", which valuation \"NC Valuation Functions:1\" reads: a number is needed there."},
        {{"InflationIndexNoValuationReads"},
         {"UPDATE InflationEntries SET WageIndex = NULL WHERE YYear = 2020"},
         TRoad::RunApv},
        {{"SetupVariableAFormulaReads"},
         {"UPDATE SetupGlobalVariables SET VValue = NULL"},
         TRoad::RunCfgReadingAVariable,
         "SetupGlobalVariables.VValue is empty in the library for the setup variable \"income_elasticity\" of the "
         "setup variable dataset \"NC Variables\", which health impact function Mortality, All Cause (Krewski et al. "
         "2009) reads: a number is needed there."},
        {{"SetupVariableNoFormulaReads"}, {"DELETE FROM SetupGlobalVariables"}, TRoad::RunCfg},
        {{"GriddedSetupVariable"},
         {"UPDATE SetupGeographicVariables SET VValue = NULL WHERE \"ROW\" = 63"},
         TRoad::RunCfg,
         "",
         "gridded values of setup variable \"median_income\" were skipped: 1 could not be read"},
        {{"Population"},
         {"UPDATE PopulationEntries SET VValue = NULL WHERE \"ROW\" = 63 AND YYear = 2020"},
         TRoad::RunCfg,
         "",
         "rows of population dataset \"NC County Population\", year 2020 were skipped: 10 could not be read"},
        {{"IncidenceRate"},
         {"UPDATE IncidenceEntries SET VValue = NULL WHERE \"ROW\" = 63"},
         TRoad::RunCfg,
         "",
         "lost 1 of its values (0 missing, 0 negative, 1 unreadable"},
        {{"IncidenceRateOfEveryRace"}, {"UPDATE IncidenceRates SET RaceID = NULL"}, TRoad::RunCfg},
        {{"MonitorLatitude"},
         {"UPDATE Monitors SET Latitude = NULL WHERE MonitorName = '37001001'"},
         TRoad::CreateAqg,
         "Monitors.Latitude is empty in the library for the monitor \"37001001\" of monitor dataset NC Monitors 2020 "
         "(2020): a number is needed there."},
        {{"MonitorValues"},
         {"UPDATE MonitorEntries SET VValues = NULL WHERE MonitorID = (SELECT MonitorID FROM Monitors WHERE "
          "MonitorName = '37001001')"},
         TRoad::CreateAqg,
         "MonitorEntries.VValues is empty in the library for the monitor \"37001001\" of monitor dataset NC Monitors "
         "2020 (2020): a number is needed there."},
        {{"MonitorStatistic"}, {"UPDATE MonitorEntries SET Statistic = NULL"}, TRoad::CreateAqg},
        {{"SeasonStatistic"},
         {"UPDATE SeasonalMetricSeasons SET MetricFunction = NULL WHERE StartDay = 0"},
         TRoad::CreateAqg,
         "SeasonalMetricSeasons.MetricFunction is empty in the library for the season of days 0 to 89"},
    };
    // The cases run in this order, but each runs on its own copy of the library, so no statement
    // carries over from one case to the next.
    return cases;
}

// The inputs are made once, on the fixture's library, and every case reuses them. Each case then
// moves the globals to a fresh copy of the library file, so its statements touch only that copy.
class EmptyLibraryValueTest : public SampleLibraryFixture {
protected:
    // One output folder for the whole test. It holds the grids, descriptions, configurations and
    // results from MakeInputs, and the "made" and "written" files that each case overwrites.
    TempFolder Out{"empty"};

    // The inputs of the runs, made on the fixture's copy of the sample library: the
    // grids of three counties, the configurations, their results.
    void MakeInputs() {
        // Two CSV grids, each with one header line. Both get the same three county rows in column
        // 37, so base and control differ only in their values.
        std::string base = "Column,Row,Metric,Values\n", control = base;
        for (const char* row : {"63", "135", "183"}) {
            std::string days = "10", lower = "8";
            // Builds 365 daily values, the first plus 364 more: 10 for the base and 8 for the
            // control. That gives a change of 2 on every day in each county.
            for (int d = 1; d < 365; ++d) days += ",10", lower += ",8";
            // The day values are quoted because they contain commas. A row reads as
            // 37,63,D24HourMean,"10,10,…".
            base += std::string("37,") + row + ",D24HourMean,\"" + days + "\"\n";
            control += std::string("37,") + row + ",D24HourMean,\"" + lower + "\"\n";
        }
        Out.Write("base.csv", base);
        Out.Write("control.csv", control);
        // Both grids are made by one control text, so the setup is made active once. Run fails the
        // test if either creation reports an error.
        Run("Create AQG -Filename " + Out.File("base.aqg") + " -GridType County -Pollutant PM2.5 ModelDirect " +
            "-ModelFilename " + Out.File("base.csv") + " -DSNName \"Text Files\"\n" + "Create AQG -Filename " +
            Out.File("control.aqg") + " -GridType County -Pollutant PM2.5 ModelDirect -ModelFilename " +
            Out.File("control.csv") + " -DSNName \"Text Files\"\n");
        // The shared head of both configuration descriptions: the setup, the pollutant, the two
        // grids made above, the population and its year, and 10 Latin Hypercube points.
        const std::string head =
            "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nBaselineAQG = " + Out.File("base.aqg") +
            "\nControlAQG = " + Out.File("control.aqg") +
            "\nPopulationDataSet = NC County Population\nPopulationYear = 2020\n"
            "LatinHypercubePoints = 10\n";
        // Two estimates of one function, for the pooling window to pool.
        Out.Write("pm.ini", head + "[Function Krewski]\nFromLibrary = NC Health Impact Functions:1\n" +
                                "[Function Lepeule]\nFromLibrary = NC Health Impact Functions:1\n"
                                "Author = Lepeule et al.\nBeta = 0.013102826\n");
        // This description swaps in a formula that multiplies by income_elasticity and names NC
        // Variables as its variable dataset, so a run of reads.cfg reads that setup variable.
        // pm.ini names no variable dataset.
        Out.Write("reads.ini", head +
                                   "[Function Krewski]\nFromLibrary = NC Health Impact Functions:1\n"
                                   "Function = (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*income_elasticity/0.4\n"
                                   "VariableDataSet = NC Variables\n");
        // Points at pm.cfg, so pm.cfg must be made before this file. Its one pooling node pools
        // the two estimates with weights 1 and 3. It values them with the first valuation function
        // and the first QALY entry of NC Asthma QALY, which the MakeApv cases empty.
        Out.Write("apv.ini", "[APV]\nSetup = North Carolina\nCFGFile = " + Out.File("pm.cfg") +
                                 "\nIncidenceAggregation = State\nValuationAggregation = State\nRandomSeed = 1\n"
                                 "CurrencyYear = 2020\nInflationDataSet = NC Inflation\n"
                                 "IncomeGrowthDataSet = NC Income Growth\nIncomeGrowthYear = 2020\n"
                                 "[Incidence Window W]\nLevels = Endpoint Group | Endpoint | Author\n"
                                 "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Subjective Weights\n"
                                 "Weights 1 = 1, 3\nValuations 1 = NC Valuation Functions:1\n"
                                 "QALYValuations 1 = NC Asthma QALY:1\n"
                                 "[Valuation Window W]\nNode 1 = Mortality\nMethod 1 = Sum (Dependent)\n");
        // Made in this order because the APV maker below reads pm.cfg. A nonzero status fails the
        // test and names the description; the ASSERT leaves only MakeInputs.
        for (const char* made : {"pm", "reads"})
            ASSERT_EQ(Make(Out.File(std::string(made) + ".ini"), Out.File(std::string(made) + ".cfg")).Status, 0)
                << made;
        // Made after pm.cfg, which it names as its CFGFile.
        ASSERT_EQ(Make(Out.File("apv.ini"), Out.File("pm.apv")).Status, 0);
        // pm.cfgr holds the results from the unaltered library, and Run APV reads them in the
        // RunApv cases.
        Run(RunCfg("pm.cfg", Out.File("pm.cfgr")));
    }

    // Control text of the commands, run on the open library, which must end without an error.
    void Run(const std::string& commands) {
        // The output is attached to the failure, so the reason a command failed is shown.
        const ParseOutcome outcome = ProcessText(Commands(commands));
        ASSERT_EQ(outcome.Error, "") << outcome.Output;
    }
    // Every control text starts with the Commands header and makes North Carolina the active setup
    // before the given commands run.
    static std::string Commands(const std::string& commands) {
        return "Commands\nSetActiveSetup -ActiveSetup \"North Carolina\"\n" + commands;
    }
    // cfg is taken from the output folder, but results is used as given, so callers pass a full
    // path.
    std::string RunCfg(const std::string& cfg, const std::string& results) const {
        return "Run CFG -CFGFilename " + Out.File(cfg) + " -ResultsFilename " + results + "\n";
    }
    // Runs the configuration maker on the library that is open now, inside RunInProcess with the
    // output folder passed. Status is its exit status and Output is what it printed.
    ProgramOutcome Make(const std::string& description, const std::string& output) {
        return RunInProcess([&] { return RunConfigurationMakerInOpenLibrary(description, output); }, Out.Path());
    }

    // The case on a copy of the fixture's library, its statements applied: what its
    // command says (the error that ended it, or its output) and whether its file came.
    void Check(const TEmptyCase& c) {
        // Paired with the call at the end of Check, so each case starts and ends with the globals
        // freed.
        FreeGlobals();
        TempFolder library{"empty-library"};
        // Each copy is taken from the fixture's folder, not from an earlier case's copy, so
        // statements never pile up across cases.
        fs::copy_file(folder + "Kestro40.fdb", library.File("Kestro40.fdb"));
        // Points the globals at the copy. The test points them back at folder once all cases are
        // done.
        DatabasePath = library.Path() + "/";
        TFbConnection* connection = GetDatabaseConnection();
        // If no connection opens, the ASSERT leaves Check for this case with the connection's
        // error, and the loop goes on to the next case.
        ASSERT_NE(connection, nullptr) << DatabaseConnectionError();
        // Run before any command, so the command's reads see the emptied value.
        for (const std::string& statement : c.Statements) connection->Execute(statement);

        // The two maker roads report through an exit status and printed output. The other roads
        // run as control text and report through the parse outcome.
        const bool maker = c.Road == TRoad::MakeCfg || c.Road == TRoad::MakeApv;
        // The file the command writes holds an earlier one, which a refusal leaves as it was.
        const std::string written = Out.Write(maker ? "made" : "written", "earlier");
        // said is searched for Shows and must not hold the refusal wording when the command runs.
        // error is what a refusal is matched against.
        std::string said, error;
        if (maker) {
            // MakeCfg remakes pm.ini's configuration and MakeApv remakes apv.ini's, each into the
            // file that holds "earlier".
            const ProgramOutcome made = Make(Out.File(c.Road == TRoad::MakeCfg ? "pm.ini" : "apv.ini"), written);
            said = made.Output;
            // For the maker, the printed output counts as the error only on a nonzero status, so a
            // run that succeeds leaves error empty.
            if (made.Status != 0) error = made.Output;
            // A refusal must exit with status exactly 1, and a value with a meaning must exit with
            // 0.
            EXPECT_EQ(made.Status, c.Refused.empty() ? 0 : 1) << made.Output;
        } else {
            std::string commands;
            switch (c.Road) {
                case TRoad::RunCfg:
                    // pm.cfg was made in MakeInputs from the unaltered library, so only the run's
                    // own reads see the change.
                    commands = RunCfg("pm.cfg", written);
                    break;
                case TRoad::RunCfgReadingAVariable:
                    // reads.cfg's function reads income_elasticity, the setup variable whose empty
                    // value the first setup variable case refuses.
                    commands = RunCfg("reads.cfg", written);
                    break;
                case TRoad::RunApv:
                    // Reads pm.apv and the pm.cfgr results made in MakeInputs, and writes the
                    // valuation results over "earlier".
                    commands = "Run APV -APVFilename " + Out.File("pm.apv") + " -ResultsFilename " + written +
                               " -CFGRFilename " + Out.File("pm.cfgr") + "\n";
                    break;
                // CreateAqg is the only road left at this point, so default covers it.
                default:
                    // Builds a county grid from the library's 2020 monitors, taking each county's
                    // closest monitor. This reads the emptied monitor, entry or season.
                    commands = "Create AQG -Filename " + written +
                               " -GridType County -Pollutant PM2.5 MonitorDirect -MonitorDataType Library "
                               "-MonitorDataSet \"NC Monitors 2020\" -MonitorYear 2020 "
                               "-InterpolationMethod ClosestMonitor\n";
            }
            // Warnings of the reading go to standard error, those of the run to standard output.
            testing::internal::CaptureStderr();
            // Capture starts just before this command and ends just after it, so only this
            // command's standard error is collected.
            const ParseOutcome outcome = ProcessText(Commands(commands));
            // The two streams are joined so that Shows can match a message from either one.
            said = outcome.Output + testing::internal::GetCapturedStderr();
            error = outcome.Error;
        }
        // A case with Refused text expects a single error line. Any other case expects the command
        // to succeed.
        if (!c.Refused.empty()) {
            // One line, and nothing written.
            EXPECT_NE(error.find(c.Refused), std::string::npos) << error;
            // rfind from position 0 tests only the start, so this checks that the error begins
            // with "ERROR: ".
            EXPECT_EQ(error.rfind("ERROR: ", 0), 0u) << error;
            // The first newline must be absent or be the last character, so "ERROR: …\n" passes
            // but any second line fails.
            const size_t end = error.find('\n');
            EXPECT_TRUE(end == std::string::npos || end == error.size() - 1) << error;
            // The refusal must come before any writing: the file still holds the word written into
            // it before the command.
            EXPECT_EQ(ReadWholeFile(written), "earlier");
        } else {
            // Attaches said rather than error, since error is empty when this check passes.
            EXPECT_EQ(error, "") << said;
            // The file no longer holding "earlier" shows that the command wrote its output.
            EXPECT_NE(ReadWholeFile(written), "earlier") << said;
            EXPECT_NE(said.find(c.Shows), std::string::npos) << said;
            // When the value has a meaning, the refusal wording must not appear, not even as a
            // warning.
            EXPECT_EQ(said.find("is empty in the library"), std::string::npos) << said;
            if (c.Made) {
                // Loads the written file into a new configuration in the North Carolina setup's
                // context, so the case checks what the maker wrote to disk.
                TConfiguration made(LibraryContext(GetSetupCollection().FindByName("North Carolina")));
                made.LoadFromFile(written);
                c.Made(made);
            }
        }
        FreeGlobals();
    }
};

// All cases run in one test, so the inputs are made once. SCOPED_TRACE adds the case's name to
// each failure inside Check.
TEST_F(EmptyLibraryValueTest, EachEmptyValueIsRefusedNamingItsColumnOrKeepsItsMeaning) {
    MakeInputs();
    for (const TEmptyCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        Check(c);
    }
    // Points the globals back at the fixture's library folder, which Check replaced with each
    // case's copy.
    DatabasePath = folder;
}

}  // namespace
}  // namespace kestro::test
