// The program as analysts run it: interrupted by a signal in the middle of its
// work, and several runs at once on one embedded library.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/FirebirdDb.h"
#include "support/CmdTestSupport.h"
#include "support/StartedProgram.h"
#include "support/TestDatabase.h"

using namespace kestro;
using kestro::test::ReadWholeFile;
using kestro::test::StartLimit;
using kestro::test::TempFolder;
using kestro::test::TStartedProgram;
namespace fs = std::filesystem;

namespace {

// The sample library in a folder of its own, and the program beside a settings
// file that names it.
class SafeRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // In the build's folder, so that the program can be linked rather than copied.
        const std::string runs = kestro::test::BuildFolder() + "/test-runs";
        fs::create_directories(runs);
        temp = std::make_unique<TempFolder>("kestro-safe", runs);
        library = temp->Path() + "/library/";
        fs::create_directories(library);
        fs::copy_file(kestro::test::SampleLibraryFolder() + "/Kestro40.fdb", library + "Kestro40.fdb");
        program = temp->Path() + "/program/kestro";
        fs::create_directories(temp->Path() + "/program");
        std::error_code linked;
        fs::create_hard_link(kestro::test::BuildFolder() + "/kestro", program, linked);
        if (linked) fs::copy_file(kestro::test::BuildFolder() + "/kestro", program);
        briefStallProgram = temp->Path() + "/program/kestro_brief_stall";
        fs::create_hard_link(kestro::test::BuildFolder() + "/tests/kestro_brief_stall", briefStallProgram, linked);
        if (linked) fs::copy_file(kestro::test::BuildFolder() + "/tests/kestro_brief_stall", briefStallProgram);
        temp->Write("program/Kestro 4.0.ini", "[Database]\nPath=" + library + "\n");
        fs::copy_file(kestro::test::SourceFolder() + "/examples/data/pm25_baseline.csv",
                      temp->Path() + "/pm25_baseline.csv");
    }
    static void TearDownTestSuite() { temp.reset(); }

    // A control file of count Create AQG commands from the example model table, the i-th into name(i).
    static std::string ControlFile(const std::string& fileName, int count,
                                   const std::function<std::string(int)>& name) {
        std::string text = "COMMANDS\nSetActiveSetup -ActiveSetup \"North Carolina\"\n";
        for (int i = 0; i < count; ++i)
            text += "Create AQG -Filename " + name(i) +
                    " -GridType \"Tenth Degree\" -Pollutant PM2.5\n  ModelDirect -ModelFilename pm25_baseline.csv "
                    "-DSNName \"Text Files\"\n";
        return temp->Write(fileName, text);
    }

    // The library opens and answers a query.
    static void ExpectLibraryOpens() {
        TFbConnection connection;
        TFbConnectParams params;
        params.Database = library + "Kestro40.fdb";
        ASSERT_NO_THROW(connection.Open(params));
        EXPECT_GT(connection.Query("SELECT COUNT(*) FROM Setups").FieldByName("COUNT").AsInteger(), 0);
    }

    // The arguments of /bin/sh that run program with args under a limit of address space.
    static std::vector<std::string> UnderAddressSpaceLimit(long kilobytes, const std::string& program,
                                                           const std::vector<std::string>& args) {
        std::vector<std::string> shell{"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                       program};
        shell.insert(shell.end(), args.begin(), args.end());
        return shell;
    }

    static std::vector<std::string> TemporariesIn(const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (IsTemporaryName(entry.path().string())) found.push_back(entry.path().string());
        return found;
    }

    static inline std::unique_ptr<TempFolder> temp;
    static inline std::string library, program;
    // The program beside the same settings file, with a limit of one second for a stalled attachment.
    static inline std::string briefStallProgram;
};

}  // namespace

TEST_F(SafeRunTest, SignalEndsALongRunCleanly) {
    struct Case {
        const char* name;
        int signal, status;
    };
    const Case cases[] = {{"SIGTERM", SIGTERM, 143}, {"SIGINT", SIGINT, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = temp->Path() + "/out-" + c.name;
        fs::create_directories(out);
        // An earlier grid that the interrupted command must leave as it was, or replace whole.
        const std::string control =
            ControlFile(std::string("long-") + c.name + ".ctl", 50000, [&](int) { return out + "/grid.aqg"; });
        TStartedProgram run(program, {control}, temp->Path());
        ASSERT_TRUE(run.WaitForOutput("Creating Filtered AQG")) << run.Output();
        run.Signal(c.signal);
        EXPECT_EQ(run.WaitForEnd(), c.status) << run.Output();
        const std::string output = run.Output();
        // A signal just after a command put the grid in place says so.
        const std::string plain = std::string("ERROR: Interrupted by ") + c.name + "; the run was stopped.\n";
        const std::string written = std::string("ERROR: Interrupted by ") + c.name + " after writing " + out +
                                    "/grid.aqg; the run was stopped.\n";
        EXPECT_TRUE(output.ends_with(plain) || output.ends_with(written))
            << output.substr(output.size() > 300 ? output.size() - 300 : 0);
        EXPECT_TRUE(TemporariesIn(out).empty());
        ExpectLibraryOpens();
    }
}

TEST_F(SafeRunTest, SignalCancelsLongDatabaseWork) {
    TStartedProgram probe(kestro::test::BuildFolder() + "/tests/kestro_interrupt_probe", {library + "Kestro40.fdb"},
                          temp->Path());
    ASSERT_TRUE(probe.WaitForOutput("ready\n")) << probe.Output();
    // The statement is cancelled whether it is running already or starts just after the signal.
    probe.Signal(SIGINT);
    EXPECT_EQ(probe.WaitForEnd(), 130) << probe.Output();
    EXPECT_EQ(probe.Output(), "ready\ncancelled\nERROR: Interrupted by SIGINT; the run was stopped.\n");
    ExpectLibraryOpens();
}

TEST_F(SafeRunTest, SignalStopsAFormulaThatLoopsWithoutEnd) {
    TStartedProgram probe(kestro::test::BuildFolder() + "/tests/kestro_interrupt_probe", {"formula-loop"},
                          temp->Path());
    ASSERT_TRUE(probe.WaitForOutput("ready\n")) << probe.Output();
    probe.Signal(SIGTERM);
    EXPECT_EQ(probe.WaitForEnd(), 143) << probe.Output();
    // The loop itself stopped ("cancelled"), not the forced stop a second later.
    EXPECT_EQ(probe.Output(), "ready\ncancelled\nERROR: Interrupted by SIGTERM; the run was stopped.\n");
}

// The interrupt's line tells the truth about a file being put in place: a signal before
// the commit leaves the previous file, and one after it names the file written.
TEST_F(SafeRunTest, InterruptTellsWhetherTheFileWasReplaced) {
    struct Case {
        const char* mode;
        const char* content;
        bool named;
    };
    const Case cases[] = {{"commit-after", "old\n", false}, {"commit-before", "new\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string file = temp->Write(std::string("truth-") + c.mode + ".txt", "old\n");
        TStartedProgram probe(kestro::test::BuildFolder() + "/tests/kestro_interrupt_probe", {c.mode, file},
                              temp->Path());
        ASSERT_TRUE(probe.WaitForOutput("ready\n")) << probe.Output();
        probe.Signal(SIGINT);
        EXPECT_EQ(probe.WaitForEnd(), 130) << probe.Output();
        EXPECT_EQ(probe.Output(), std::string("ready\ncancelled\nERROR: Interrupted by SIGINT") +
                                      (c.named ? " after writing " + file : std::string()) +
                                      "; the run was stopped.\n");
        EXPECT_EQ(ReadWholeFile(file), c.content);
        EXPECT_TRUE(TemporariesIn(temp->Path()).empty());
    }
}

// A guarded call that never returns (an attachment that the engine leaves waiting on a
// thread it could not start) ends the program with its one line and status 2 once its sign
// of a stall has held for its limit, and the output file in the making is removed; a
// guarded call that returns in time is let be. The line is the text the guard was given,
// though the caller overwrote and freed its own copy once the guard was made (as the next
// attachment replaces its text). The sign of the library's attachments holds under a limit
// of address space that leaves no room for a thread.
TEST_F(SafeRunTest, AStalledCallEndsTheRunWithItsLine) {
    struct Case {
        const char* mode;
        bool limited;
    };
    for (const Case c : {Case{"stall", false}, Case{"stall-room", true}}) {
        SCOPED_TRACE(c.mode);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers reserve their shadow memory at start: no limit of address space.
        if (c.limited) continue;
#endif
        const std::string file = temp->Write(std::string(c.mode) + ".txt", "old\n");
        const std::string probe = kestro::test::BuildFolder() + "/tests/kestro_interrupt_probe";
        TStartedProgram run(
            c.limited ? "/bin/sh" : probe,
            c.limited ? UnderAddressSpaceLimit(1 << 20, probe, {c.mode, file}) : std::vector<std::string>{c.mode, file},
            temp->Path());
        EXPECT_EQ(run.WaitForEnd(StartLimit), 2) << run.Output();
        EXPECT_EQ(run.Output(), "ready\nERROR: the call stalled\n");
        EXPECT_EQ(ReadWholeFile(file), "old\n");
        EXPECT_TRUE(TemporariesIn(temp->Path()).empty());
    }
}

// A run stopped (Ctrl-Z) in the middle of attaching the library and resumed past the limit
// of a stalled attachment, and a run that waits all that time for another run on the
// library that is stopped, go on once they can: a wait for what will come is no stall. A
// probe that holds the library is stopped, so that both runs wait inside their attachment.
// The runs are the program with a limit of one second, which they outlast in two.
TEST_F(SafeRunTest, PausedRunsGoOnWhenResumed) {
    TStartedProgram holder(kestro::test::BuildFolder() + "/tests/kestro_interrupt_probe",
                           {"hold", library + "Kestro40.fdb"}, temp->Path());
    ASSERT_TRUE(holder.WaitForOutput("ready\n")) << holder.Output();
    holder.Signal(SIGSTOP);
    std::vector<std::unique_ptr<TStartedProgram>> runs;
    for (int r = 0; r < 2; ++r) {
        const std::string name = "paused-" + std::to_string(r);
        const std::string control = ControlFile(name + ".ctl", 1, [&](int) { return name + ".aqg"; });
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const bool limited = false;
#else
        // The first under a limit of address space that leaves it room.
        const bool limited = r == 0;
#endif
        runs.push_back(
            std::make_unique<TStartedProgram>(limited ? "/bin/sh" : briefStallProgram,
                                              limited ? UnderAddressSpaceLimit(16 << 20, briefStallProgram, {control})
                                                      : std::vector<std::string>{control},
                                              temp->Path()));
    }
    for (auto& run : runs) ASSERT_TRUE(run->WaitForOpenFile("Kestro40.fdb")) << run->Output();
    // Both wait for the stopped holder inside their attachment.
    for (auto& run : runs) ASSERT_EQ(run->WaitForEnd(std::chrono::seconds(1)), -1) << run->Output();
    runs[0]->Signal(SIGSTOP);
    // Past the limit of an attachment that the engine does not make.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    holder.Signal(SIGCONT);
    runs[0]->Signal(SIGCONT);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r == 0 ? "stopped itself" : "beside a stopped run");
        EXPECT_EQ(runs[r]->WaitForEnd(StartLimit), 0) << runs[r]->Output();
        EXPECT_EQ(runs[r]->Output().find("ERROR"), std::string::npos) << runs[r]->Output();
        EXPECT_TRUE(fs::exists(temp->Path() + "/paused-" + std::to_string(r) + ".aqg"));
    }
    holder.Signal(SIGTERM);
    EXPECT_EQ(holder.WaitForEnd(), 143) << holder.Output();
    ExpectLibraryOpens();
}

TEST_F(SafeRunTest, FourRunsShareOneLibrary) {
    std::vector<std::unique_ptr<TStartedProgram>> runs;
    for (int r = 0; r < 4; ++r) {
        const std::string out = temp->Path() + "/shared-" + std::to_string(r);
        fs::create_directories(out);
        const std::string control = ControlFile("shared-" + std::to_string(r) + ".ctl", 20,
                                                [&](int i) { return out + "/grid" + std::to_string(i % 4) + ".aqg"; });
        runs.push_back(std::make_unique<TStartedProgram>(program, std::vector<std::string>{control}, temp->Path()));
    }
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(runs[r]->WaitForEnd(StartLimit), 0) << runs[r]->Output();
        EXPECT_EQ(runs[r]->Output().find("ERROR"), std::string::npos) << runs[r]->Output();
        for (int g = 0; g < 4; ++g)
            EXPECT_TRUE(
                fs::exists(temp->Path() + "/shared-" + std::to_string(r) + "/grid" + std::to_string(g) + ".aqg"));
    }
    ExpectLibraryOpens();
}

// Every input a command reads that is no regular file (a FIFO would keep the read
// waiting for a writer, /dev/zero never ends, a folder) is refused at once with an
// error line that names the file and why, and the command writes nothing.
TEST_F(SafeRunTest, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
    const std::string fifo = temp->Path() + "/input-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = temp->Path() + "/input-folder";
    fs::create_directories(folder);
    const std::string configuration =
        kestro::test::SourceFolder() + "/tests/golden/run-apv-on-results-of-other-functions/other.cfg";
    // What follows the storage's "could not be created" on its line for each input: the input's name and the reason.
    const std::string notRegular = "@: it is not a regular file";
    const std::string couldNot = "ERROR: FATAL ERROR: TStructuredStorage object could not be created: Cannot open ";
    // Per command: what it reads, and the reason given for a FIFO or device and for a folder.
    const std::tuple<const char*, std::string, std::string, std::string> commands[] = {
        {"CFG", "Run CFG -CFGFilename @ -ResultsFilename out.cfgr", couldNot + notRegular,
         couldNot + "@: it is a folder."},
        {"AQG of a CFG",
         "Run CFG -CFGFilename " + configuration + " -ResultsFilename out.cfgr -BaselineAQG @ -ControlAQG @",
         couldNot + notRegular, couldNot + "@: it is a folder."},
        {"APV", "Run APV -APVFilename @ -ResultsFilename out.apvr -CFGRFilename @", couldNot + notRegular,
         couldNot + "@: it is a folder."},
        {"CFGR", "Generate Report CFGR -InputFile @ -ReportFile out.csv", couldNot + notRegular,
         couldNot + "@: it is a folder."},
        {"APVR", "Generate Report APVR -InputFile @ -ReportFile out.csv -ResultType PooledQALYValuation",
         couldNot + notRegular, couldNot + "@: it is a folder."},
        {"AQG", "Generate Report AuditTrail -InputFile @ -ReportFile out.txt", couldNot + notRegular,
         couldNot + "@: it is a folder."},
        // The command refuses a model file that is no regular file before it reads anything.
        {"model file",
         "Create AQG -Filename out.aqg -GridType \"Tenth Degree\" -Pollutant PM2.5\n  ModelDirect -ModelFilename @",
         "Unable to read input file", "Unable to read input file"},
        {"monitor text file",
         "Create AQG -Filename out.aqg -GridType \"Tenth Degree\" -Pollutant PM2.5\n"
         "  MonitorDirect -MonitorDataType TextFile -MonitorFile @ -InterpolationMethod ClosestMonitor",
         notRegular, notRegular},
    };
    // The runs are independent: all start at once, then each is checked. Many
    // programs opening the library together on a busy machine may take longer
    // than one alone: each may take as long as a program takes to start (a run
    // that waited for a writer of the FIFO, or read /dev/zero, would never end).
    struct TRun {
        std::string Trace, Folder, Reason;
        std::unique_ptr<TStartedProgram> Program;
    };
    std::vector<TRun> runs;
    const auto withInput = [](std::string text, const std::string& input) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, input);
        return text;
    };
    for (const std::string& input : {fifo, std::string("/dev/zero"), folder})
        for (const auto& [kind, command, reason, folderReason] : commands) {
            const std::string name = "inputs-" + std::to_string(runs.size() + 1);
            const std::string runFolder = temp->Path() + "/" + name;
            fs::create_directories(runFolder);
            const std::string control =
                temp->Write(name + "/run.ctl", "COMMANDS\nSetActiveSetup -ActiveSetup \"North Carolina\"\n" +
                                                   withInput(command, input) + "\n");
            runs.push_back({std::string(kind) + " " + input, runFolder,
                            withInput(input == folder ? folderReason : reason, input),
                            std::make_unique<TStartedProgram>(program, std::vector<std::string>{control}, runFolder)});
        }
    for (TRun& r : runs) {
        SCOPED_TRACE(r.Trace);
        const int status = r.Program->WaitForEnd(StartLimit);
        const std::string output = r.Program->Output();
        EXPECT_TRUE(status == 1 || status == 2) << status << "\n" << output;
        EXPECT_NE(output.find("ERROR:"), std::string::npos) << output;
        EXPECT_NE(output.find(r.Reason), std::string::npos) << output;
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(r.Folder))
            if (!entry.path().filename().string().starts_with(".started-stdout")) ++files;
        EXPECT_EQ(files, 1u) << "only the control file";
    }
    // The control file itself: a FIFO is named as what it is, not as a file that does not exist.
    TStartedProgram control(program, {fifo}, temp->Path());
    EXPECT_EQ(control.WaitForEnd(StartLimit), 1);
    EXPECT_EQ(control.Output(), "ERROR: Unable to open control file " + fifo + ": it is not a regular file.\n");
}

// Commands under a limit of their address space (ulimit -v), from one where the library
// barely opens to one with room for the whole command, on four threads: each ends with its
// output written and status 0, or with one ERROR line, status 1 or 2 and no output file;
// never an abort, a crash or a hang, and no line of a failure of its own beside the error.
TEST_F(SafeRunTest, CommandsUnderAnAddressSpaceLimitEndWithTheirOutputOrOneErrorLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve their shadow memory at start: a program built with them does not "
                    "start under these limits";
#endif
    const std::string golden =
        kestro::test::SourceFolder() + "/tests/golden/run-apv-pools-values-and-aggregates-to-the-state/";
    for (const char* input : {"base.csv", "control.csv", "pm.cfg"})
        fs::copy_file(golden + input, temp->Path() + "/" + input);
    fs::copy_file(kestro::test::SourceFolder() + "/examples/data/monitors_ozone.csv",
                  temp->Path() + "/monitors_ozone.csv");
    temp->Write("program/Kestro 4.0.ini", "[Database]\nPath=" + library + "\n[Run]\nThreads=4\n");
    const std::string setup = "COMMANDS\nSetActiveSetup -ActiveSetup \"North Carolina\"\n";
    const std::string grids = temp->Write(
        "grids.ctl", setup +
                         "Create AQG -Filename base.aqg -GridType \"Tenth Degree\" -Pollutant PM2.5 ModelDirect "
                         "-ModelFilename base.csv -DSNName \"Text Files\"\n"
                         "Create AQG -Filename control.aqg -GridType \"Tenth Degree\" -Pollutant PM2.5 ModelDirect "
                         "-ModelFilename control.csv -DSNName \"Text Files\"\n");
    ASSERT_EQ(kestro::test::RunProgram(program, {grids}, temp->Path()).Status, 0);
    struct TCommand {
        const char* Name;
        const char* Output;
        std::string Text;
    };
    const TCommand commands[] = {
        {"Run CFG", "out.cfgr",
         "Run CFG -CFGFilename pm.cfg -ResultsFilename OUT -BaselineAQG base.aqg -ControlAQG control.aqg"},
        {"Create AQG", "out.aqg",
         "Create AQG -Filename OUT -GridType \"Tenth Degree\" -Pollutant Ozone MonitorDirect -MonitorDataType "
         "TextFile -MonitorFile monitors_ozone.csv -InterpolationMethod VNA"}};
    for (const TCommand& command : commands)
        for (int megabytes : {120, 160, 200, 240, 280, 320}) {
            const std::string trace = std::string(command.Name) + " in " + std::to_string(megabytes) + " MB";
            SCOPED_TRACE(trace);
            const std::string name = "limited-" + std::to_string(megabytes) + "-" + command.Output;
            const std::string output = temp->Path() + "/" + name;
            std::string text = command.Text;
            text.replace(text.find("OUT"), 3, output);
            const std::string control = temp->Write(name + ".ctl", setup + text + "\n");
            const kestro::test::ProgramOutcome run = kestro::test::RunProgram(
                "/bin/sh",
                {"-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec timeout -s KILL 60 \"$0\" \"$1\"",
                 program, control},
                temp->Path());
            const std::string printed = run.Output + run.Errors;
            size_t errorLines = 0;
            for (size_t at = 0; (at = printed.find("ERROR:", at)) != std::string::npos; ++at)
                if (at == 0 || printed[at - 1] == '\n') ++errorLines;
            if (run.Status == 0) {
                EXPECT_TRUE(fs::exists(output)) << printed;
                EXPECT_EQ(errorLines, 0u) << printed;
            } else {
                EXPECT_TRUE(run.Status == 1 || run.Status == 2) << run.Status << "\n" << printed;
                EXPECT_EQ(errorLines, 1u) << printed;
                EXPECT_FALSE(fs::exists(output)) << printed;
            }
            EXPECT_EQ(printed.find("error raised"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("terminate called"), std::string::npos) << printed;
            fs::remove(output);
        }
}
