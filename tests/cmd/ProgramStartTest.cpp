// The program is one process that starts once, however it is started: directly or through
// the dynamic loader, as tools that load a program themselves (valgrind, for one) start it.
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace kestro::test {
namespace {

TEST(ProgramStart, ThroughTheDynamicLoaderTheProgramRunsAsWhenStartedDirectly) {
    const std::string program = kestro::test::BuildFolder() + "/kestro";
    const ProgramOutcome direct = RunProgram(program, {"-v"}, kestro::test::BuildFolder());
    ASSERT_EQ(direct.Status, 0) << direct.Output << direct.Errors;
    ASSERT_EQ(direct.Output.rfind("Version ", 0), 0u) << direct.Output;
    const ProgramOutcome loaded =
        RunProgram("/lib64/ld-linux-x86-64.so.2", {program, "-v"}, kestro::test::BuildFolder());
    EXPECT_EQ(loaded.Status, 0) << loaded.Errors;
    EXPECT_EQ(loaded.Output, direct.Output);
    EXPECT_EQ(loaded.Errors, direct.Errors);
}

}  // namespace
}  // namespace kestro::test
