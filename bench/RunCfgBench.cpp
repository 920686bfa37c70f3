// Run CFG as a whole command at national size: 100,000 cells (and 10,000) x 10 log-linear
// functions (normal Beta) x 10 age ranges x 20 Latin hypercube points, from the library and
// two air quality grids on disk to the saved results file, beside what an analyst would
// write instead: bench/hia_numpy.py, the same arithmetic vectorised in numpy from arrays in
// memory, run as a whole process.
//
// Each round runs, in turn:
// - numpy: the script as a process (its own figure for the computation alone is kept too);
// - cfgN: the program as a process with "[Run] Threads = N" (N = 1, 2, 4, 8) in its settings
//   file, from start to exit, with its peak resident memory;
// - phasesN: the command in this process on N threads (1 and 8), phase by phase: open (the
//   library and the setup), read population, read incidence, read grids, pass, save.
// Counters: each figure's median over the rounds with its range (_min, _max), the whole
// command's ratio to the numpy process (cfgN/numpy), the pass's ratio to numpy's own
// computation (passN/numpy_compute), cfg1/cfg8, the peak memories and their ratio, and the
// load average of the machine (shared: read every all-core figure beside it).
//
// The inputs are made once and kept in build/bench-data/run-cfg-CELLS/: a library (a regular
// grid of the cells, a population dataset of one year in ten age ranges, an incidence dataset
// of one rate per function), the two grids (365 daily values a cell, made by Create AQG from
// model tables) and the configuration (made by kestro_makeconfig).
//
// Run APV is measured the same way on the results of Run CFG (RunApvCommand, below), beside
// bench/apv_numpy.py; then both commands started as is and with the C library's heap on huge
// pages (BesideTheHugePageTunable, which scripts/hugepages runs); the reading on several
// attachments last (IncidenceOverAttachments).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "db/QuarterlyPM25.h"
#include "objects/db/HeldRows.h"
#include "objects/entities/bIncomeGrowthAdjustment.h"
#include "objects/entities/bInflation.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/bValuationFunction.h"
#include "objects/library/CmdGlobals.h"
#include "platform/FirebirdDb.h"
#include "platform/Phase.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

using namespace kestro;
namespace fs = std::filesystem;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace run_cfg_bench {
namespace {

constexpr int32_t Rows = 250, Functions = 10, AgeRanges = 10, Points = 20, Days = 365;
constexpr int32_t Year = 2020;
constexpr unsigned ProcessThreads[] = {1, 2, 4, 8};
constexpr unsigned PhaseThreads[] = {1, 8};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "RunCfgBench: %s\n", what.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Processes

struct TProcessRun {
    double Seconds = 0;
    double PeakMB = 0;
    double MinorFaults = 0;
    int Status = -1;
    std::string Output;  // standard output and error together
};

// Runs Argv[0] with its arguments in Folder, with the environment variables Unset removed and
// those of Set set ("NAME=value"), and waits for it: wall time from start to exit, its peak
// resident memory, its minor page faults and its output. The program starts through
// /usr/bin/time, which reports the peak and the faults of the program alone: a child forked
// from this process would count this process's memory as its own until it starts the program.
TProcessRun RunProcess(std::vector<std::string> argv, const std::string& folder,
                       const std::vector<const char*>& unset = {}, const std::vector<std::string>& set = {}) {
    const std::string peakFile = fs::temp_directory_path() / ("run-cfg-bench-peak-" + std::to_string(::getpid()));
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M %R", "-o", peakFile});
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) Fail("no pipe");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) Fail("no fork");
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::dup2(pipeEnds[1], 1);
        ::dup2(pipeEnds[1], 2);
        ::close(pipeEnds[1]);
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        for (const char* name : unset) ::unsetenv(name);
        for (const std::string& variable : set) ::putenv(const_cast<char*>(variable.c_str()));
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    TProcessRun run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.Output.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::ifstream peak(peakFile); !(peak >> run.PeakMB >> run.MinorFaults)) run.PeakMB = run.MinorFaults = 0;
    run.PeakMB /= 1024;
    fs::remove(peakFile);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// ---------------------------------------------------------------------------
// The inputs

struct TInputs {
    int32_t Columns = 0;
    std::string Folder;   // with a trailing '/': the library, grids, configuration, control file
    std::string Program;  // the program's copy, beside its own settings file
};

std::string Text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// The library's rows: everything by SQL except the pollutant (through its object, as the
// program writes it); the bulk rows by recursive selects, one statement per age range or rate.
void FillLibrary(int32_t columns) {
    TFbConnection& conn = RequireDatabaseConnection();
    auto run = [&conn](const std::string& sql) { conn.Execute(sql); };
    const std::string cells = "WITH RECURSIVE c (n) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT n + 1 FROM c "
                              "WHERE n < " + std::to_string(columns) +
                              "), r (n) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT n + 1 FROM r WHERE n < " +
                              std::to_string(Rows) + ") ";
    run("INSERT INTO Setups VALUES (1, 'Bench')");
    run("INSERT INTO GridDefinitions VALUES (1, 1, 'National', " + std::to_string(columns) + ", " +
        std::to_string(Rows) + ", 0)");
    run("INSERT INTO RegularGridDefinitionDetails VALUES (1, 25, -125, 8, 8)");
    run("INSERT INTO EndpointGroups VALUES (1, 'Mortality')");
    for (int32_t f = 1; f <= Functions; ++f)
        run("INSERT INTO Endpoints VALUES (" + std::to_string(f) + ", 1, 'Cause " + std::to_string(f) + "')");
    run("INSERT INTO PopulationConfigurations VALUES (1, 'Bench Ages')");
    run("INSERT INTO Races VALUES (1, 'ALL')");
    run("INSERT INTO PopConfigRaceMap VALUES (1, 1)");
    run("INSERT INTO Genders VALUES (1, 'ALL')");
    run("INSERT INTO PopConfigGenderMap VALUES (1, 1)");
    run("INSERT INTO Ethnicity VALUES (1, 'ALL')");
    run("INSERT INTO PopConfigEthnicityMap VALUES (1, 1)");
    for (int32_t a = 0; a < AgeRanges; ++a)
        run("INSERT INTO AgeRanges VALUES (" + std::to_string(a + 1) + ", 1, '" + std::to_string(10 * a) + "TO" +
            std::to_string(10 * a + 9) + "', " + std::to_string(10 * a) + ", " + std::to_string(10 * a + 9) + ")");
    run("INSERT INTO PopulationDataSets VALUES (1, 1, 'Bench Population', 1, 1)");
    for (int32_t a = 0; a < AgeRanges; ++a)
        run("INSERT INTO PopulationEntries " + cells + "SELECT 1, 1, 1, " + std::to_string(a + 1) + ", c.n, r.n, " +
            std::to_string(Year) + ", MOD(c.n * 7 + r.n * 13 + " + std::to_string(3 * a) +
            ", 1000) + 0.5, 1 FROM c CROSS JOIN r");
    run("INSERT INTO IncidenceDataSets VALUES (1, 1, 'Bench Incidence')");
    for (int32_t f = 1; f <= Functions; ++f) {
        const std::string id = std::to_string(f);
        run("INSERT INTO IncidenceRates VALUES (" + id + ", 1, 1, 1, " + id + ", 1, 1, 1, 0, 99, FALSE)");
        run("INSERT INTO IncidenceEntries " + cells + "SELECT " + id + ", c.n, r.n, 0.0001 + MOD(c.n * 11 + r.n * 17 + " +
            std::to_string(5 * f) + ", 500) / 10000.0 FROM c CROSS JOIN r");
    }

    TbSetup* setup = GetSetupCollection().FindByName("Bench");
    if (!setup || !sample::InsertQuarterlyPM25(conn, *setup)) Fail("the setup or its pollutant was not stored");
}

// A model table of daily values for every cell: a level per cell with a seasonal swing and
// noise; the control lies below the baseline by up to 3.
void WriteModelTable(const std::string& path, int32_t columns, bool control) {
    std::ofstream out(path);
    out << "Column,Row,Metric,Values\n";
    uint64_t state = 88172645463325252ull;
    auto uniform = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::string line;
    char number[16];
    for (int32_t c = 1; c <= columns; ++c)
        for (int32_t r = 1; r <= Rows; ++r) {
            const double level = 5 + 10 * uniform(), cut = control ? 3 * uniform() : 0;
            line = std::to_string(c) + "," + std::to_string(r) + ",D24HourMean,\"";
            for (int32_t d = 0; d < Days; ++d) {
                const double v = std::max(0.5, level * (1 + 0.25 * std::cos(2 * M_PI * (d - 20) / Days)) - cut +
                                                    2 * (uniform() - 0.5));
                std::snprintf(number, sizeof number, d ? ",%.1f" : "%.1f", v);
                line += number;
            }
            out << line << "\"\n";
        }
    if (!out) Fail("cannot write " + path);
}

void WriteSettings(const TInputs& inputs, unsigned threads) {
    std::ofstream(fs::path(inputs.Program).parent_path() / "Kestro 4.0.ini")
        << "[Database]\nPath=" << inputs.Folder << "\n[Run]\nThreads=" << threads << "\n";
}

void RunOrFail(const std::vector<std::string>& argv, const std::string& folder) {
    const TProcessRun run = RunProcess(argv, folder);
    if (run.Status != 0) Fail(argv[0] + " failed:\n" + run.Output);
}

// The configuration's description for kestro_makeconfig.
std::string Description(const TInputs& inputs) {
    std::string text = "[Configuration]\nSetup = Bench\nPollutant = PM2.5\nBaselineAQG = " + inputs.Folder +
                       "baseline.aqg\nControlAQG = " + inputs.Folder +
                       "control.aqg\nPopulationDataSet = Bench Population\nPopulationYear = " +
                       std::to_string(Year) + "\nLatinHypercubePoints = " + std::to_string(Points) +
                       "\nThreshold = 0\n";
    for (int32_t f = 1; f <= Functions; ++f) {
        const double beta = 0.002 + 0.0008 * (f - 1);
        text += "\n[Function F" + std::to_string(f) + "]\nEndpointGroup = Mortality\nEndpoint = Cause " +
                std::to_string(f) +
                "\nPollutant = PM2.5\nMetric = D24HourMean\nMetricStatistic = Mean\nRace = ALL\nEthnicity = "
                "ALL\nGender = ALL\nStartAge = 0\nEndAge = 99\nFunction = (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP\n"
                "BaselineFunction = Incidence*POP\nBeta = " +
                Text(beta) + "\nDistBeta = Normal\nP1Beta = " + Text(beta * 0.2) +
                "\nIncidenceDataSet = Bench Incidence\n";
    }
    return text;
}

const char* const SetupCommand = "SetActiveSetup -ActiveSetup \"Bench\"\n";

std::string RunCommand(const TInputs& inputs) {
    return "Run CFG -CFGFilename \"" + inputs.Folder + "bench.cfg\" -ResultsFilename \"" + inputs.Folder +
           "results.cfgr\"\n";
}

// The inputs of Cells cells, made when they are not in build/bench-data yet.
const TInputs& Inputs(int32_t cells) {
    static std::map<int32_t, TInputs> made;
    if (auto it = made.find(cells); it != made.end()) return it->second;
    test::UsePrivateLockFolder();
    TInputs inputs;
    inputs.Columns = cells / Rows;
    const fs::path folder = fs::path(test::BuildFolder()) / "bench-data" / ("run-cfg-" + std::to_string(cells));
    inputs.Folder = folder.string() + "/";
    inputs.Program = (folder / "program" / "kestro").string();
    fs::create_directories(folder / "program");
    // The program as built now, beside a settings file of its own.
    fs::copy_file(fs::path(test::BuildFolder()) / "kestro", inputs.Program, fs::copy_options::overwrite_existing);
    if (!fs::exists(folder / "complete")) {
        std::fprintf(stderr, "RunCfgBench: making the inputs of %d cells in %s\n", cells, inputs.Folder.c_str());
        fs::remove(folder / "Kestro40.fdb");
        fs::copy_file(test::TemplateDatabase(), folder / "Kestro40.fdb");
        fs::create_directories(folder / "bulk");
        FreeGlobals();
        DatabasePath = inputs.Folder;
        SetBulkLoadFolder(inputs.Folder + "bulk");
        FillLibrary(inputs.Columns);
        FreeGlobals();
        WriteModelTable(inputs.Folder + "baseline.csv", inputs.Columns, false);
        WriteModelTable(inputs.Folder + "control.csv", inputs.Columns, true);
        std::ofstream(inputs.Folder + "make-grids.ctl")
            << "COMMANDS\nSetActiveSetup -ActiveSetup \"Bench\"\n"
               "Create AQG -Filename baseline.aqg -GridType National -Pollutant PM2.5\n"
               "  ModelDirect -ModelFilename baseline.csv -DSNName \"Text Files\"\n"
               "Create AQG -Filename control.aqg -GridType National -Pollutant PM2.5\n"
               "  ModelDirect -ModelFilename control.csv -DSNName \"Text Files\"\n";
        WriteSettings(inputs, 0);
        RunOrFail({inputs.Program, "make-grids.ctl"}, inputs.Folder);
        fs::remove(folder / "baseline.csv");
        fs::remove(folder / "control.csv");
        std::ofstream(inputs.Folder + "bench.ini") << Description(inputs);
        RunOrFail(
            {(fs::path(test::BuildFolder()) / "kestro_makeconfig").string(), "bench.ini", "bench.cfg", inputs.Folder},
            inputs.Folder);
        std::ofstream(folder / "complete") << "made\n";
    }
    std::ofstream(inputs.Folder + "run.ctl") << "COMMANDS\n" << SetupCommand << RunCommand(inputs);
    return made.emplace(cells, inputs).first->second;
}
// ---------------------------------------------------------------------------
// The contenders

// A numpy script of bench/ as a process with its arguments: its whole time and memory, its
// own figure for the computation alone ("...: 1.234 s; ...") and those of its phases
// ("... phases aggregate=0.1 pool=0.2"). Status -1 when python3 with numpy is missing.
struct TNumpyRun : TProcessRun {
    double ComputeSeconds = 0;
    std::map<std::string, double> Phases;
};

TNumpyRun RunNumpy(const std::string& script, const std::vector<int32_t>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/python3", test::SourceFolder() + "/bench/" + script};
    for (int32_t a : arguments) argv.push_back(std::to_string(a));
    // Its own BLAS settings of the machine's environment are left out, as an analyst runs it.
    TNumpyRun run;
    static_cast<TProcessRun&>(run) = RunProcess(argv, "/", {"OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"});
    const size_t colon = run.Output.find(": ");
    run.ComputeSeconds = run.Status == 0 && colon != std::string::npos ? std::atof(run.Output.c_str() + colon + 2) : 0;
    if (const size_t phases = run.Output.find(" phases "); phases != std::string::npos) {
        std::istringstream words(run.Output.substr(phases + 8));
        for (std::string word; words >> word;)
            if (const size_t equals = word.find('='); equals != std::string::npos)
                run.Phases[word.substr(0, equals)] = std::atof(word.c_str() + equals + 1);
    }
    return run;
}

// Command in this process on Threads threads, phase by phase; "whole" is the time of both
// commands (the setup made active, then the command).
std::map<std::string, double> RunPhases(const TInputs& inputs, const std::string& command, unsigned threads) {
    std::map<std::string, double> phases;
    std::mutex guard;
    using TClock = std::chrono::steady_clock;
    auto first = TClock::time_point::max();  // the start of the first phase
    const TPhaseRecorder recorder = [&](const char* name, double seconds) {
        std::lock_guard<std::mutex> lock(guard);
        phases[name] += seconds;
        first = std::min(first, TClock::now() - std::chrono::duration_cast<TClock::duration>(
                                                    std::chrono::duration<double>(seconds)));
    };
    FreeGlobals();
    DatabasePath = inputs.Folder;
    SetPhaseRecorder(&recorder);
    const auto start = TClock::now();
    // One control file: the setup a command runs in is the one its own file chose.
    test::ParseOutcome ran = test::ProcessText(std::string("COMMANDS\n") + SetupCommand + command, threads);
    const auto end = TClock::now();
    SetPhaseRecorder(nullptr);
    FreeGlobals();
    if (!ran.Error.empty()) Fail("the command failed: " + ran.Error + "\n" + ran.Output);
    // Open: the library and the setup, until the command's first phase began.
    phases["open"] = std::chrono::duration<double>(std::min(first, end) - start).count();
    phases["whole"] = std::chrono::duration<double>(end - start).count();
    return phases;
}

struct TFigures {
    std::map<std::string, std::vector<double>> Values;
    void Add(const std::string& name, double value) { Values[name].push_back(value); }
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
    double Median(const std::string& name) const {
        auto it = Values.find(name);
        return it == Values.end() ? 0 : Median(it->second);
    }
    // The median of each figure and its range.
    void Report(benchmark::State& state) const {
        for (const auto& [name, values] : Values) {
            state.counters[name] = Median(values);
            if (values.size() > 1) {
                state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
                state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
            }
        }
    }
};

// The rounds of a whole command: the numpy reference as a process, the program as a process
// on each of ProcessThreads (the control file Control, counters "<name>N"), then the command
// in this process phase by phase on each of PhaseThreads ("tN_<phase>"); a phase the script
// reports too has its ratio to the script's ("tN_<phase>/numpy"), and Compared, the phase
// that does what the script's computation does, its ratio to that ("tN_<phase>/numpy_compute").
struct TCommandRounds {
    const TInputs& Inputs;
    std::string Name, Control, Command, Script, Compared;
    std::vector<int32_t> ScriptArguments;

    void Run(benchmark::State& state) const {
        TFigures figures;
        for (auto _ : state) {
            figures.Add("load", bench::LoadAverage());
            const TNumpyRun numpy = RunNumpy(Script, ScriptArguments);
            const bool haveNumpy = numpy.Status == 0 && numpy.ComputeSeconds > 0;
            if (haveNumpy) {
                figures.Add("numpy_s", numpy.Seconds);
                figures.Add("numpy_MB", numpy.PeakMB);
                figures.Add("numpy_compute_s", numpy.ComputeSeconds);
                for (const auto& [phase, seconds] : numpy.Phases) figures.Add("numpy_" + phase + "_s", seconds);
            }
            double one = 0;
            for (unsigned threads : ProcessThreads) {
                WriteSettings(Inputs, threads);
                const TProcessRun run = RunProcess({Inputs.Program, Control}, Inputs.Folder);
                if (run.Status != 0) Fail(Command + " failed:\n" + run.Output);
                const std::string name = Name + std::to_string(threads);
                figures.Add(name + "_s", run.Seconds);
                figures.Add(name + "_MB", run.PeakMB);
                if (haveNumpy) {
                    figures.Add(name + "/numpy", run.Seconds / numpy.Seconds);
                    figures.Add(name + "_MB/numpy", run.PeakMB / numpy.PeakMB);
                }
                if (threads == 1)
                    one = run.Seconds;
                else
                    figures.Add(Name + "1/" + name, one / run.Seconds);
            }
            for (unsigned threads : PhaseThreads) {
                const std::string prefix = "t" + std::to_string(threads) + "_";
                for (const auto& [phase, seconds] : RunPhases(Inputs, Command, threads)) {
                    std::string name = phase;
                    std::replace(name.begin(), name.end(), ' ', '_');
                    figures.Add(prefix + name + "_s", seconds);
                    if (!haveNumpy) continue;
                    if (auto same = numpy.Phases.find(phase); same != numpy.Phases.end() && same->second > 0)
                        figures.Add(prefix + name + "/numpy", seconds / same->second);
                    if (phase == Compared)
                        figures.Add(prefix + name + "/numpy_compute", seconds / numpy.ComputeSeconds);
                }
            }
            figures.Add("load", bench::LoadAverage());
        }
        figures.Report(state);
        state.counters["cores"] = std::thread::hardware_concurrency();
    }
};

void RunCfgCommand(benchmark::State& state) {
    const int32_t cells = static_cast<int32_t>(state.range(0));
    const TInputs& inputs = Inputs(cells);
    TCommandRounds{
        inputs, "cfg", "run.ctl", RunCommand(inputs), "hia_numpy.py", "pass", {cells, Functions, AgeRanges, Points}}
        .Run(state);
}
BENCHMARK(RunCfgCommand)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------
// Run APV

// Run APV as a whole command on the results of Run CFG above (10 functions of 20 points on
// 10,000 or 100,000 cells): the results aggregated onto a grid of one cell per degree (8 x 8
// cells of the national grid each; 160 or 1,600 cells), pooled in one window (subjective
// weights 1 to 10), the pooled result valued with three valuation functions (A drawn from a
// normal distribution, times AllGoodsIndex), the income growth of mortality applied, the
// valuations aggregated and pooled (subjective weights 1, 1, 1), the APVR saved. Beside it
// bench/apv_numpy.py, the same arithmetic vectorised in numpy from arrays in memory, with its
// phases (aggregate, pool, value) beside the command's (read CFGR, aggregate, pool, value,
// save; open is the setup made active).
constexpr int32_t CellsPerDegree = 8;
constexpr float ValuationMeans[3] = {8.0e6f, 9.0e6f, 1.0e7f};
constexpr float ValuationSpread = 0.1f;  // standard deviation over mean
constexpr float MortalityIncomeGrowth = 1.2f;
constexpr int32_t CurrencyYear = 2020;

std::unique_ptr<TMemDataSet> Table(std::vector<std::string> names, std::vector<std::vector<std::string>> rows) {
    auto table = std::make_unique<TMemDataSet>(std::move(names));
    for (auto& row : rows) table->AppendRow(std::move(row));
    return table;
}

// What the APV adds to the library: the grid of one cell per degree, the valuation functions,
// the inflation and the income growth.
void FillValuationLibrary(int32_t columns) {
    TFbConnection& conn = RequireDatabaseConnection();
    const int32_t degreeColumns = (columns + CellsPerDegree - 1) / CellsPerDegree;
    const int32_t degreeRows = (Rows + CellsPerDegree - 1) / CellsPerDegree;
    conn.Execute("INSERT INTO GridDefinitions VALUES (2, 1, 'Degree', " + std::to_string(degreeColumns) + ", " +
                 std::to_string(degreeRows) + ", 0)");
    conn.Execute("INSERT INTO RegularGridDefinitionDetails VALUES (2, 25, -125, 1, 1)");
    conn.Execute(
        "INSERT INTO ValuationFunctionalForms (FunctionalFormID, FunctionalFormText) VALUES (1, "
        "'A*AllGoodsIndex')");
    TbSetup* setup = GetSetupCollection().FindByName("Bench");
    if (!setup) Fail("the setup was not stored");
    TbValuationFunctionDataSet valuations(&conn, setup);
    valuations.SetName("Bench Valuation");
    for (int32_t v = 0; v < 3; ++v) {
        auto function = std::make_unique<TbValuationFunction>(&conn, &valuations);
        TValuationFunctionRecord& r = function->Rec;
        r.EndpointGroup = "Mortality", r.Endpoint = "Cause 1", r.Qualifier = "VSL " + std::to_string(v + 1);
        r.StartAge = 0, r.EndAge = 99, r.FunctionalForm = "A*AllGoodsIndex";
        r.A = ValuationMeans[v], r.NameA = "VSL", r.DistA = 1, r.P1A = ValuationMeans[v] * ValuationSpread;
        if (!valuations.GetFunctions().Add(std::move(function))) Fail("a valuation function was not stored");
    }
    std::vector<std::vector<std::string>> inflation;
    for (int32_t y = 2000; y <= 2030; ++y)
        inflation.push_back(
            {TMemDataSet::Text(y), TMemDataSet::Text(std::pow(1.025f, static_cast<float>(y - 2020))), "1", "1"});
    TbInflationDataSet prices(&conn, setup);
    prices.SetName("Bench Inflation");
    prices.SetEntries(Table({"Year", "AllGoodsIndex", "MedicalCostIndex", "WageIndex"}, std::move(inflation)));
    TbIncomeGrowthAdjustmentDataSet growth(&conn, setup);
    growth.SetName("Bench Income Growth");
    growth.SetFactors(
        Table({"Year", "Mean", "Endpoint Group", "Distribution", "P1", "P2"},
              {{TMemDataSet::Text(CurrencyYear), TMemDataSet::Text(MortalityIncomeGrowth), "Mortality", "", "", ""}}));
    if (!valuations.Insert() || !prices.Insert() || !growth.Insert()) Fail("the valuation datasets were not stored");
}

std::string ApvDescription(const TInputs& inputs) {
    std::string weights;
    for (int32_t f = 1; f <= Functions; ++f) weights += (f > 1 ? ", " : "") + std::to_string(f);
    return "[APV]\nSetup = Bench\nCFGFile = " + inputs.Folder +
           "bench.cfg\nIncidenceAggregation = Degree\nValuationAggregation = Degree\nRandomSeed = 7\n"
           "CurrencyYear = " +
           std::to_string(CurrencyYear) +
           "\nInflationDataSet = Bench Inflation\nIncomeGrowthDataSet = Bench Income Growth\nIncomeGrowthYear = " +
           std::to_string(CurrencyYear) +
           "\n\n[Incidence Window Mortality]\nLevels = Endpoint Group | Endpoint\nNode 1 = Mortality\n"
           "Method 1 = Subjective Weights\nWeights 1 = " +
           weights +
           "\nValuations 1 = Bench Valuation:1 | Bench Valuation:2 | Bench Valuation:3\n\n"
           "[Valuation Window Mortality]\nNode 1 = Mortality\nMethod 1 = Subjective Weights\nWeights 1 = 1, 1, 1\n";
}

std::string RunApvCommandText(const TInputs& inputs) {
    return "Run APV -APVFilename \"" + inputs.Folder + "bench.apv\" -ResultsFilename \"" + inputs.Folder +
           "results.apvr\" -CFGRFilename \"" + inputs.Folder + "results.cfgr\"\n";
}

// The inputs of Run CFG with what Run APV adds, and the configuration results it reads, made
// when they are not in build/bench-data yet: the first Run APV stores the crosswalk onto the
// grid of degrees, which every measured run then reads.
const TInputs& ApvInputs(int32_t cells) {
    static std::map<int32_t, bool> made;
    const TInputs& inputs = Inputs(cells);
    if (made[cells]) return inputs;
    const fs::path folder = inputs.Folder;
    std::ofstream(inputs.Folder + "apv.ctl") << "COMMANDS\n" << SetupCommand << RunApvCommandText(inputs);
    if (!fs::exists(folder / "apv-complete")) {
        std::fprintf(stderr, "RunCfgBench: making the APV inputs of %d cells in %s\n", cells, inputs.Folder.c_str());
        FreeGlobals();
        DatabasePath = inputs.Folder;
        SetBulkLoadFolder(inputs.Folder + "bulk");
        FillValuationLibrary(inputs.Columns);
        FreeGlobals();
        std::ofstream(inputs.Folder + "apv.ini") << ApvDescription(inputs);
        RunOrFail(
            {(fs::path(test::BuildFolder()) / "kestro_makeconfig").string(), "apv.ini", "bench.apv", inputs.Folder},
            inputs.Folder);
        WriteSettings(inputs, 0);
        RunOrFail({inputs.Program, "run.ctl"}, inputs.Folder);
        RunOrFail({inputs.Program, "apv.ctl"}, inputs.Folder);
        std::ofstream(folder / "apv-complete") << "made\n";
    }
    made[cells] = true;
    return inputs;
}

void RunApvCommand(benchmark::State& state) {
    const int32_t cells = static_cast<int32_t>(state.range(0));
    const TInputs& inputs = ApvInputs(cells);
    TCommandRounds{inputs,
                   "apv",
                   "apv.ctl",
                   RunApvCommandText(inputs),
                   "apv_numpy.py",
                   "",
                   {inputs.Columns, Rows, CellsPerDegree, Functions, Points}}
        .Run(state);
}
BENCHMARK(RunApvCommand)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------
// Beside the C library's huge pages

// The national Run CFG and Run APV above (100,000 cells) as processes on one thread and on
// every core (the argument), each started as is and with GLIBC_TUNABLES set to put the C
// library's heap on huge pages, beside its numpy reference, in every round; which of the two
// starts first alternates from round to round. The program keeps the large arrays of a run in
// blocks of its own on huge pages (platform/LargeBlock.h, platform/SmallBlockPool.h), so that
// the tunable has little left to gain. Counters per command (cfg, apv): the seconds (_s) and
// minor page faults (_faults) as is and with the tunable, the ratios as is / tunable
// (cfg/tunable: the median of each round's ratio) and as is / numpy (cfg/numpy), numpy's
// seconds, and the load average of the machine.
const char* const HugePageTunable = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";

void BesideTheHugePageTunable(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const TInputs& inputs = ApvInputs(100000);
    struct TCommand {
        std::string Name, Control, Script;
        std::vector<int32_t> Arguments;
    };
    const TCommand commands[] = {
        {"cfg", "run.ctl", "hia_numpy.py", {100000, Functions, AgeRanges, Points}},
        {"apv", "apv.ctl", "apv_numpy.py", {inputs.Columns, Rows, CellsPerDegree, Functions, Points}}};
    TFigures figures;
    int round = 0;
    for (auto _ : state) {
        figures.Add("load", bench::LoadAverage());
        WriteSettings(inputs, threads);
        for (const TCommand& command : commands) {
            const TNumpyRun numpy = RunNumpy(command.Script, command.Arguments);
            TProcessRun asIs, tunable;
            for (int turn = 0; turn < 2; ++turn) {
                const bool withTunable = (turn + round) % 2 == 1;
                const TProcessRun run =
                    withTunable ? RunProcess({inputs.Program, command.Control}, inputs.Folder, {}, {HugePageTunable})
                                : RunProcess({inputs.Program, command.Control}, inputs.Folder, {"GLIBC_TUNABLES"});
                if (run.Status != 0) Fail(command.Name + " failed:\n" + run.Output);
                (withTunable ? tunable : asIs) = run;
            }
            const std::string& name = command.Name;
            figures.Add(name + "_s", asIs.Seconds);
            figures.Add(name + "_tunable_s", tunable.Seconds);
            figures.Add(name + "_faults", asIs.MinorFaults);
            figures.Add(name + "_tunable_faults", tunable.MinorFaults);
            figures.Add(name + "/tunable", asIs.Seconds / tunable.Seconds);
            if (numpy.Status == 0) {
                figures.Add(name + "_numpy_s", numpy.Seconds);
                figures.Add(name + "/numpy", asIs.Seconds / numpy.Seconds);
                figures.Add(name + "_tunable/numpy", tunable.Seconds / numpy.Seconds);
            }
        }
        figures.Add("load", bench::LoadAverage());
        ++round;
    }
    figures.Report(state);
}
BENCHMARK(BesideTheHugePageTunable)->ArgName("threads")->Arg(1)->Arg(8)->Iterations(5)->Unit(benchmark::kSecond);

// Reading on several attachments: the first eight incidence rates of the 100,000-cell library
// (100,000 rows each) read through N attachments (the argument: 2, 4 or 8), each on a thread
// of its own, the rates dealt out in turn; the cursor hands every field over as the run's reads
// take them. One attachment reading all eight is the reference, in the same round. The
// attachments are opened before the batch and closed after it, outside its time (the read
// alone: aN), and opened, read and closed within it (aN_whole). Counters: seconds, processor
// seconds of all threads (_cpu_s: whether the threads work or wait), aN/a1, and the load.
// Beside them, what the machine lets threads gain at the time: the same arithmetic on one
// thread and split over N (cpu1, cpuN, cpuN/cpu1), which no lock or memory holds back.
void SplitArithmetic(unsigned threads) {
    constexpr int64_t steps = 200000000;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([threads, t] {
            double x = t;
            for (int64_t i = 0; i < steps / threads; ++i) x = x * 1.0000001 + 1e-9;
            benchmark::DoNotOptimize(x);
        });
    for (std::thread& w : workers) w.join();
}

class TRateReaders {
public:
    TRateReaders(std::string database, unsigned attachments)
        : FDatabase(std::move(database)), FAttachments(attachments) {}
    void Open() {
        FConnections.clear();
        for (unsigned t = 0; t < FAttachments; ++t) FConnections.push_back(Opened());
    }
    void Close() { FConnections.clear(); }
    // The rates read on the attachments opened (or each thread's own, opened and closed in it).
    void Read(bool whole) {
        constexpr int32_t rates = 8;
        std::atomic<int64_t> rows{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < FAttachments; ++t)
            threads.emplace_back([&, t] {
                std::unique_ptr<TFbConnection> own = whole ? Opened() : nullptr;
                TFbConnection& conn = whole ? *own : *FConnections[t];
                int64_t read = 0;
                double sum = 0;
                for (int32_t rate = 1 + static_cast<int32_t>(t); rate <= rates;
                     rate += static_cast<int32_t>(FAttachments))
                    for (TFbCursor c = conn.OpenCursor(
                             "SELECT CColumn, \"ROW\", VValue FROM IncidenceEntries WHERE IncidenceRateID = :ID",
                             {{"ID", int64_t(rate)}});
                         !c.Eof(); c.Next(), ++read)
                        sum +=
                            static_cast<double>(c.Field(0).AsInteger() + c.Field(1).AsInteger()) + c.Field(2).AsFloat();
                benchmark::DoNotOptimize(sum);
                rows += read;
            });
        for (std::thread& t : threads) t.join();
        if (rows != int64_t{rates} * 100000) Fail("the rates gave " + std::to_string(rows.load()) + " rows");
    }

private:
    std::unique_ptr<TFbConnection> Opened() const {
        auto conn = std::make_unique<TFbConnection>();
        TFbConnectParams params;
        params.Database = FDatabase;
        conn->Open(params);
        return conn;
    }
    std::string FDatabase;
    unsigned FAttachments;
    std::vector<std::unique_ptr<TFbConnection>> FConnections;
};

void IncidenceOverAttachments(benchmark::State& state) {
    const std::string database = Inputs(100000).Folder + "Kestro40.fdb";
    const auto attachments = static_cast<unsigned>(state.range(0));
    // An attachment held open throughout, as the run's own connection is.
    TFbConnection held;
    TFbConnectParams params;
    params.Database = database;
    held.Open(params);
    TRateReaders one(database, 1), several(database, attachments);
    const std::string name = "a" + std::to_string(attachments);
    const double load = bench::LoadAverage();
    bench::CompareInRounds(state, 1,
                           {{"a1", [&] { one.Read(false); }, [&] { several.Close(), one.Open(); }},
                            {name, [&] { several.Read(false); }, [&] { one.Close(), several.Open(); }},
                            {"a1_whole", [&] { one.Read(true); }, [&] { several.Close(); }},
                            {name + "_whole", [&] { several.Read(true); }},
                            {"cpu1", [] { SplitArithmetic(1); }},
                            {"cpu" + std::to_string(attachments), [attachments] { SplitArithmetic(attachments); }}},
                           true, true);
    const std::string cpu = "cpu" + std::to_string(attachments);
    if (state.counters["cpu1_s"].value > 0)
        state.counters[cpu + "/cpu1"] = state.counters[cpu + "_s"].value / state.counters["cpu1_s"].value;
    state.counters["load"] = (load + bench::LoadAverage()) / 2;
}
BENCHMARK(IncidenceOverAttachments)->Arg(2)->Arg(4)->Arg(8)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

}  // namespace run_cfg_bench
