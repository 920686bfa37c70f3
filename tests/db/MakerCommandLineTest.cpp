// kestro_makedb and kestro_makeconfig as programs: their usage and the exit
// status of a wrong call, a write that fails, and an interrupt, which stops
// kestro_makeconfig as it stops kestro and leaves an earlier file as it was.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "SampleLibraryFixture.h"
#include "support/StartedProgram.h"

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

// The names in Folder.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(MakerCommandLineTest, HelpPrintsTheUsageAndAWrongCallEndsWithTwoAndNoFileMade) {
    struct TCase : NamedCase {
        const char* Program;
        std::vector<std::string> Args;
        int Status;
        std::string Error;  // the first line of a wrong call, after "ERROR: "
    } const cases[] = {
        {{"MakeDbHelp"}, "kestro_makedb", {"--help"}, 0, ""},
        {{"MakeDbShortHelp"}, "kestro_makedb", {"-h"}, 0, ""},
        {{"MakeDbWithoutFolder"}, "kestro_makedb", {}, 2, "0 arguments given; the program takes 1."},
        {{"MakeDbOptionForAFolder"}, "kestro_makedb", {"-x"}, 2, "Unknown option \"-x\""},
        {{"MakeDbHelpAndAFolder"}, "kestro_makedb", {"--help", "lib"}, 2, "Unknown option \"--help\""},
        {{"MakeDbTwoFolders"}, "kestro_makedb", {"a", "b"}, 2, "2 arguments given; the program takes 1."},
        {{"MakeConfigHelp"}, "kestro_makeconfig", {"--help"}, 0, ""},
        {{"MakeConfigShortHelp"}, "kestro_makeconfig", {"-h"}, 0, ""},
        {{"MakeConfigOneArgument"}, "kestro_makeconfig", {"a.ini"}, 2, "1 argument given; the program takes 2 or 3."},
        {{"MakeConfigFourArguments"},
         "kestro_makeconfig",
         {"a.ini", "a.cfg", "lib", "more"},
         2,
         "4 arguments given; the program takes 2 or 3."},
        {{"MakeConfigOptionForAnOutput"}, "kestro_makeconfig", {"a.ini", "--out"}, 2, "Unknown option \"--out\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder work("maker-call");
        const ProgramOutcome run = RunProgram(kestro::test::BuildFolder() + "/" + c.Program, c.Args, work.Path());
        EXPECT_EQ(run.Status, c.Status) << run.Output << run.Errors;
        const std::string usage = std::string("Usage: ") + c.Program + " ";
        // kestro_makeconfig writes its error lines to standard output, kestro_makedb to standard error.
        const std::string& errors = std::string(c.Program) == "kestro_makedb" ? run.Errors : run.Output;
        if (c.Status == 0) {
            EXPECT_EQ(run.Output.rfind(usage, 0), 0u) << run.Output;
            EXPECT_NE(run.Output.find("Exit status: "), std::string::npos);
        } else {
            EXPECT_EQ(errors.rfind("ERROR: " + c.Error, 0), 0u) << errors;
            EXPECT_NE(errors.find("\n" + usage), std::string::npos) << errors;
        }
        EXPECT_TRUE(NamesIn(work.Path()).empty());
    }
}

class MakeConfigProgramTest : public SampleLibraryFixture {
protected:
    TempFolder Out{"makeconfig-program"};
    const std::string Head =
        "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nLatinHypercubePoints = 10\n"
        "PopulationDataSet = NC County Population\nPopulationYear = 2020\n";
};

// A full disk (or any failed write) is an error line that begins with
// "ERROR:" and status 1.
TEST_F(MakeConfigProgramTest, FailedWriteIsAnErrorLine) {
    const std::string description =
        Out.Write("full.ini", Head + "[Function K]\nFromLibrary = NC Health Impact Functions:1\n");
    const ProgramOutcome made = MakeConfig(description, "/dev/full", Out.Path());
    EXPECT_EQ(made.Status, 1) << made.Output;
    EXPECT_EQ(made.Output.rfind("ERROR: ", 0), 0u) << made.Output;
    ExpectEveryLineAnError(made.Output);
}

// A description that is no regular file is refused before anything is read:
// a device such as /dev/zero never ends and a FIFO waits for a writer.
TEST_F(MakeConfigProgramTest, DescriptionThatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = Out.File("fifo.ini"), directory = Out.File("folder.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(directory);
    const struct {
        std::string Description, Reason;
    } cases[] = {
        {"/dev/zero", "it is not a regular file"},
        {"/dev/urandom", "it is not a regular file"},
        {fifo, "it is not a regular file"},
        {directory, "it is not a regular file"},
        {Out.File("missing.ini"), "No such file or directory"},
    };
    const std::string output = Out.File("kept.cfg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Description);
        Out.Write("kept.cfg", "the previous file");
        const ProgramOutcome made = MakeConfig(c.Description, output, Out.Path());
        EXPECT_EQ(made.Status, 1);
        EXPECT_EQ(made.Output, "ERROR: Cannot read the description " + c.Description + ": " + c.Reason + "\n");
        EXPECT_EQ(ReadWholeFile(output), "the previous file");
    }
}

// A description is checked as it is read, never read whole first: a sparse file of 8 GB
// ends at its first byte (a NUL), one of more than 16 MB of blank lines at that bound.
TEST_F(MakeConfigProgramTest, HugeDescriptionEndsWhereItIsRead) {
    const std::string sparse = Out.File("sparse.ini");
    std::ofstream(sparse).close();
    fs::resize_file(sparse, std::uintmax_t{8} << 30);
    const std::string blank = Out.Write("blank.ini", Head + std::string(std::size_t{16} << 20, '\n'));
    const struct {
        std::string Description, Error;
    } cases[] = {
        {sparse, sparse + ", line 1: the line holds a NUL byte; a description is text."},
        {blank, blank + ": the description is longer than 16777216 bytes (16 MB), the most a description may hold."},
    };
    const std::string output = Out.File("kept.cfg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Description);
        Out.Write("kept.cfg", "the previous file");
        const ProgramOutcome made = MakeConfig(c.Description, output, Out.Path());
        EXPECT_EQ(made.Status, 1);
        EXPECT_EQ(made.Output, "ERROR: " + c.Error + "\n");
        EXPECT_EQ(ReadWholeFile(output), "the previous file");
    }
}

// A library that cannot be opened is an error line naming it and status 1,
// with nothing written.
TEST_F(MakeConfigProgramTest, LibraryThatCannotBeOpenedIsAnErrorLine) {
    const std::string description =
        Out.Write("lib.ini", Head + "[Function K]\nFromLibrary = NC Health Impact Functions:1\n");
    const std::string missing = Out.Path() + "/no-library/";
    FreeGlobals();
    const ProgramOutcome made = RunInProcess(
        [&] {
            return RunConfigurationMaker({description, Out.Path() + "/made.cfg", missing});
        },
        Out.Path());
    SampleLibraryFixture::SetUp();
    EXPECT_EQ(made.Status, 1) << made.Output;
    EXPECT_EQ(made.Output.rfind("ERROR: Cannot open the database " + missing, 0), 0u) << made.Output;
    ExpectEveryLineAnError(made.Output);
    EXPECT_FALSE(fs::exists(Out.Path() + "/made.cfg"));
}

// SIGINT and SIGTERM stop a description of many functions: the line kestro
// writes, its status, and the earlier file untouched. A signal the moment the
// library is opened comes while the engine starts, before the program's own
// handlers are installed again, where the client library's own shutdown on a
// signal would unload the engine under the attachment (a crash, status 139,
// in about one run of four): that moment is tried several times.
TEST_F(MakeConfigProgramTest, SignalStopsItWithNothingWritten) {
    std::string text = Head;
    for (int i = 0; i < 5000; ++i)
        text += "[Function F" + std::to_string(i) + "]\nFromLibrary = NC Health Impact Functions:1\n";
    const std::string description = Out.Write("many.ini", text);
    struct TCase {
        const char* Name;
        int Signal, Status;
        std::chrono::milliseconds After;  // the wait once the library is open
        int Runs;
    } const cases[] = {
        // Past the attachment and the library's lists (under 0.3 s from the opening), into
        // the functions (thousands of them, for many seconds).
        {"SIGINT", SIGINT, 130, std::chrono::milliseconds(500), 1},
        {"SIGTERM", SIGTERM, 143, std::chrono::milliseconds(500), 1},
        // While the library is attached.
        {"SIGINT", SIGINT, 130, std::chrono::milliseconds(0), 4},
        {"SIGTERM", SIGTERM, 143, std::chrono::milliseconds(0), 4},
    };
    FreeGlobals();  // one process at a time opens the embedded library: the fixture's is closed meanwhile
    for (const TCase& c : cases)
        for (int run = 0; run < c.Runs; ++run) {
            SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.After.count()) +
                         " ms after the library opened, run " + std::to_string(run + 1));
            const std::string output = Out.Write("kept.cfg", "the previous file");
            TStartedProgram program(kestro::test::BuildFolder() + "/kestro_makeconfig", {description, output, folder},
                                    Out.Path());
            ASSERT_TRUE(program.WaitForOpenFile("Kestro40.fdb")) << program.Output();
            std::this_thread::sleep_for(c.After);
            program.Signal(c.Signal);
            EXPECT_EQ(program.WaitForEnd(), c.Status) << program.Output();
            EXPECT_EQ(program.Output(), std::string("ERROR: Interrupted by ") + c.Name + "; the run was stopped.\n");
            EXPECT_EQ(ReadWholeFile(output), "the previous file");
            for (const std::string& name : NamesIn(Out.Path())) EXPECT_EQ(name.find(".kestro-tmp-"), std::string::npos);
        }
    SampleLibraryFixture::SetUp();  // the library opens again after the runs
}

}  // namespace
}  // namespace kestro::test
