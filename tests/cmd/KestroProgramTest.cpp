// The program run as a user runs it: arguments, control files in a folder,
// what it prints and how it ends.
#include <gtest/gtest.h>

#include "cmd/KestroCmd.h"
#include "support/CmdTestSupport.h"

using namespace kestro;
using kestro::test::RunKestro;
using kestro::test::TempFolder;

namespace {

// The three progress lines printed before commands run. A failing LOAD stops after the first line.
const std::string Banner = "Processing input file...\nLoading variables...\nProcessing commands...\n";

}  // namespace

// Only -v, -V, -version and -Version act as the version switch. Any other spelling, or no argument
// at all, is taken as a control file name that does not exist.
TEST(KestroProgram, VersionSwitchesAndFileNames) {
    TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        std::string output;
        int status;
    };
    // With the switch, later arguments are not read, so ignored.ctl need not exist. An empty
    // argument list prints the message with an empty name.
    const Case cases[] = {
        {{"-v"}, "Version 4.0.65 Compiled 10/18/2012\n", 0},
        {{"-V"}, "Version 4.0.65 Compiled 10/18/2012\n", 0},
        {{"-version"}, "Version 4.0.65 Compiled 10/18/2012\n", 0},
        {{"-Version", "ignored.ctl"}, "Version 4.0.65 Compiled 10/18/2012\n", 0},
        {{"-VERSION"}, "ERROR: File does not exist - -VERSION\n", ExitCommandError},
        {{"--version"}, "ERROR: File does not exist - --version\n", ExitCommandError},
        {{}, "ERROR: File does not exist - \n", ExitCommandError},
        {{"missing.ctl"}, "ERROR: File does not exist - missing.ctl\n", ExitCommandError},
        {{"."}, "ERROR: File does not exist - .\n", ExitCommandError},
    };
    for (const auto& c : cases) {
        // Each case runs in the temp folder, where none of the named control files exist.
        auto outcome = RunKestro(c.args, dir.Path());
        std::string args = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(outcome.Output, c.output) << args;
        EXPECT_EQ(outcome.Status, c.status) << args;
        // Errors stay empty in every case; messages, errors included, go to Output.
        EXPECT_EQ(outcome.Errors, "") << args;
    }
}

TEST(KestroProgram, HowARunEnds) {
    TempFolder dir;
    // Defines %CFG% through an included file, so the command case also exercises LOAD inside
    // Variables and CRLF line ends.
    dir.Write("common.ctl", "%CFG% run.cfg\r\n");
    struct Case {
        std::string name, text, output;
        int status;
    };
    // Exit codes split: an invalid integer and a missing include end with ExitOtherError, the rest
    // with ExitCommandError. The typo case warns about the unknown option and then fails on the
    // missing one.
    const Case cases[] = {
        {"empty.ctl", "# nothing to do\nCOMMANDS\n", Banner, 0},
        {"command.ctl",
         "Variables\r\nLOAD common.ctl\r\nCommands\r\n"
         "Run CFG -CFGFilename %CFG%\r\nRun APV -APVFilename a.apv -ResultsFilename b.apvr\r\n",
         Banner + "ERROR:  To Run a CFG, you must provide a ResultsFilename.\n", ExitCommandError},
        {"typo.ctl", "Commands\nRun CFG -CFGFilname a.cfg -ResultsFilename b\n",
         Banner + "Warning: Unknown option -CFGFilname is ignored.\n"
                  "ERROR:  To Run a CFG, you must provide a CFGFilename.\n",
         ExitCommandError},
        {"number.ctl", "Commands\nRun CFG -CFGFilename a -ResultsFilename b -LatinHypercubePoints ten\n",
         Banner + "ERROR: 'ten' is not a valid integer value for -LatinHypercubePoints.\n", ExitOtherError},
        {"parse.ctl", "Commands\nCreate AQG -Filename a -GridType C -Pollutant O Model\n",
         Banner + "ERROR: Control File Parsing Error.\n", ExitCommandError},
        {"include.ctl", "LOAD nowhere.ctl\n",
         "Processing input file...\nERROR: Unable to open include file nowhere.ctl: No such file or directory\n",
         ExitOtherError},
        {"loop.ctl", "LOAD loop.ctl\n", "Processing input file...\nERROR: The file loop.ctl includes itself.\n",
         ExitCommandError},
    };
    for (const auto& c : cases) {
        dir.Write(c.name, c.text);
        // The second argument is passed to show it is ignored.
        auto outcome = RunKestro({c.name, "second-argument-is-ignored"}, dir.Path());
        EXPECT_EQ(outcome.Output, c.output) << c.name;
        EXPECT_EQ(outcome.Status, c.status) << c.name;
        EXPECT_EQ(outcome.Errors, "") << c.name;
    }
}

// Under de_DE.UTF-8, whose decimal separator is a comma, 0.5 must still read as a number, so the
// run reaches the missing ResultsFilename error.
TEST(KestroProgram, NumbersReadTheSameInAnyLocale) {
    TempFolder dir;
    dir.Write("t.ctl", "Commands\nRun CFG -Threshold 0.5 -LatinHypercubePoints 10 -CFGFilename a\n");
    for (const char* locale : {"C", "C.UTF-8", "de_DE.UTF-8"}) {
        // LC_ALL overrides every other locale variable, so each pass runs under exactly the named
        // locale.
        setenv("LC_ALL", locale, 1);
        auto outcome = RunKestro({"t.ctl"}, dir.Path());
        EXPECT_EQ(outcome.Output, Banner + "ERROR:  To Run a CFG, you must provide a ResultsFilename.\n") << locale;
    }
    // Restores the environment so later tests do not run under the last locale.
    unsetenv("LC_ALL");
}
