#pragma once
// A copy of the sample library that kestro_makedb makes once per build, for
// each test program, opened as the shared library before each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "db/ConfigurationMaker.h"
#include "objects/base/dGlobals.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "objects/library/RunContext.h"
#include "platform/FirebirdDb.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"

namespace kestro::test {

// Runs kestro_makedb on the folder; its exit status.
inline int MakeLibrary(const std::string& folder) {
    return RunProgram(kestro::test::BuildFolder() + "/kestro_makedb", {folder}, folder).Status;
}

// Every line of a program's output is an error line.
inline void ExpectEveryLineAnError(const std::string& output) {
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_EQ(line.rfind("ERROR:", 0), 0u) << line;
        start = end == std::string::npos ? output.size() : end + 1;
    }
}

// "Key = " and the pieces, written over continued lines (each beginning with
// a blank, which the reader joins with one blank) so that no line is longer
// than the reader takes.
inline std::string ContinuedKey(const std::string& key, const std::vector<std::string>& pieces) {
    std::string text = key + " =", line;
    for (const std::string& piece : pieces) {
        if (line.size() + piece.size() > 150) {
            text += " " + line + "\n";
            line.clear();
        }
        line += piece;
    }
    return text + " " + line + "\n";
}

// Formula pieces for ContinuedKey: a sum of Terms terms, and Beta inside
// Depth pairs of brackets (deep ones go beyond what the compiler takes).
inline std::vector<std::string> Sum(int terms) {
    std::vector<std::string> pieces{"Beta"};
    pieces.insert(pieces.end(), terms - 1, "+Beta");
    return pieces;
}
inline std::vector<std::string> Bracketed(int depth) {
    std::vector<std::string> pieces(depth, "(");
    pieces.push_back("Beta");
    pieces.insert(pieces.end(), depth, ")");
    return pieces;
}

// A faulty description for kestro_makeconfig, in a table of cases.
struct TFaultyDescription : NamedCase {
    std::string Text;
    std::string Place;       // the section and key the message names
    std::string Shows = {};  // what else the message holds (what the library holds for a name not found)
};

class SampleLibraryFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp = std::make_unique<TempFolder>("kestro-sample");
        folder = temp->Path() + "/";
        std::filesystem::copy_file(SampleLibraryFolder() + "/Kestro40.fdb", folder + "Kestro40.fdb");
        SampleShapefilesInPlace();
    }
    static void TearDownTestSuite() { temp.reset(); }
    void SetUp() override {
        FreeGlobals();
        DatabasePath = folder;
        ASSERT_NE(GetDatabaseConnection(), nullptr) << DatabaseConnectionError();
        setup = GetSetupCollection().FindByName("North Carolina");
        ASSERT_NE(setup, nullptr);
    }
    void TearDown() override { FreeGlobals(); }

    // The context a command hands down once North Carolina is the active setup,
    // with the threads the settings allow (0: one per core).
    TRunContext Context(unsigned threads = 0) const { return LibraryContext(setup, threads); }

    // kestro_makeconfig on the library, run in this process in workingFolder.
    // The maker opens the library itself and closes it at the end: the
    // fixture's connection is closed meanwhile and opened again afterwards.
    ProgramOutcome MakeConfig(const std::string& description, const std::string& output,
                              const std::string& workingFolder) {
        FreeGlobals();
        ProgramOutcome outcome = RunInProcess(
            [&] {
                return RunConfigurationMaker({description, output, folder});
            },
            workingFolder);
        SampleLibraryFixture::SetUp();
        return outcome;
    }

    // The same through the program kestro_makeconfig itself, for what only
    // the process shows (its exit status). The embedded engine lets one
    // process at a time open the library.
    ProgramOutcome MakeConfigProgram(const std::string& description, const std::string& output,
                                     const std::string& workingFolder) {
        FreeGlobals();
        ProgramOutcome outcome = RunProgram(kestro::test::BuildFolder() + "/kestro_makeconfig",
                                            {description, output, folder}, workingFolder);
        SampleLibraryFixture::SetUp();
        return outcome;
    }

    // Each case, written to NAME.ini in out and made into out/kept.EXTENSION,
    // which holds a previous file: status 1, an output of error lines only
    // that begins with "ERROR: DESCRIPTION, [Section] Key: " and holds what the
    // case shows, and the previous file left as it was. The cases are made in
    // this process on the fixture's library, which stays open from one to the
    // next; the first is made once more through the program itself, which
    // opens the library as a run does, for its exit status.
    void ExpectFaultyDescriptionsRefused(std::span<const TFaultyDescription> cases, const std::string& extension,
                                         const TempFolder& out) {
        const std::string kept = "kept" + extension, output = out.File(kept);
        const std::string previous = "the previous file";
        auto expectRefused = [&](const TFaultyDescription& c, const std::string& description,
                                 const ProgramOutcome& made) {
            EXPECT_EQ(made.Status, 1);
            EXPECT_EQ(made.Output.rfind("ERROR: " + description + ", " + c.Place, 0), 0u) << made.Output;
            EXPECT_NE(made.Output.find(c.Shows), std::string::npos) << made.Output;
            ExpectEveryLineAnError(made.Output);
            EXPECT_EQ(ReadWholeFile(output), previous);
        };
        for (const TFaultyDescription& c : cases) {
            SCOPED_TRACE(c.Name);
            const std::string description = out.Write(std::string(c.Name) + ".ini", c.Text);
            out.Write(kept, previous);
            expectRefused(
                c, description,
                RunInProcess([&] { return RunConfigurationMakerInOpenLibrary(description, output); }, out.Path()));
        }
        SCOPED_TRACE("the program");
        out.Write(kept, previous);
        const std::string description = out.File(std::string(cases[0].Name) + ".ini");
        expectRefused(cases[0], description, MakeConfigProgram(description, output, out.Path()));
    }

    // The grid code looks for shapefiles beside the running program: the
    // sample library's are put there once per suite.
    static void SampleShapefilesInPlace() {
        namespace fs = std::filesystem;
        fs::create_directories(GetShapefileFolder());
        for (const auto& entry : fs::directory_iterator(SampleLibraryFolder() + "/Shapefiles")) {
            const fs::path to = GetShapefileFolder() + entry.path().filename().string();
            if (fs::exists(to)) continue;
            // Tests run in parallel: each copies under a name of its own and renames.
            const std::string part = to.string() + ".part" + std::to_string(::getpid());
            fs::copy_file(entry.path(), part, fs::copy_options::overwrite_existing);
            fs::rename(part, to);
        }
    }

    static inline std::unique_ptr<TempFolder> temp;
    static inline std::string folder;
    TbSetup* setup = nullptr;
};

}  // namespace kestro::test
