#include "objects/base/KestroCmdException.h"
#include "objects/base/Progress.h"
#include "objects/base/VersionInfo.h"
#include "objects/base/dGlobals.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace kestro;
namespace fs = std::filesystem;

TEST(TVersionInfo, FormatVersionLeavesTheBuildOut) {
    struct Case {
        uint64_t version;
        const char* text;
    };
    const Case cases[] = {
        {0x0004000000410000ull, "4.0.65"},
        {0x0004000000410007ull, "4.0.65"},
        {0, "0.0.0"},
        {0xFFFFFFFFFFFF0000ull, "65535.65535.65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(TVersionInfo::FormatVersion(c.version), c.text);
}

TEST(TVersionInfo, ReadsTheRecordOfTheRunningProgram) {
    TVersionInfo info("/proc/self/exe");
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.GetFileVersion(), 0x0004000000410000ull);
}

TEST(TVersionInfo, FilesWithoutARecordAreNotValid) {
    // A missing file, a text file, an ELF program without the record, and this
    // program cut short inside its section headers.
    test::TempFolder temp("kestro-version");
    const std::string& dir = temp.Path();
    std::ofstream(dir + "/text") << "not a program";
    {
        std::ifstream self("/proc/self/exe", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
        std::ofstream(dir + "/cut", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 100));
    }
    for (std::string file : {dir + "/missing", dir + "/text", std::string("/bin/true"), dir + "/cut", dir}) {
        TVersionInfo info(file);
        EXPECT_FALSE(info.Valid()) << file;
        EXPECT_EQ(info.GetFileVersion(), 0u) << file;
    }
}

TEST(GetShapefilePath, FolderBesideTheProgramUnlessFullPath) {
    std::string exeFolder = fs::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(GetShapefileFolder(), exeFolder + "Shapefiles/");
    EXPECT_EQ(GetShapefilePath("Counties", false), exeFolder + "Shapefiles/Counties.shp");
    EXPECT_EQ(GetShapefilePath("/data/Counties.shp", true), "/data/Counties.shp");
}

TEST(GetProgressForm, ThereIsNoProgressWindow) { EXPECT_EQ(GetProgressForm(), nullptr); }

TEST(ErrorLines, EveryLineBeginsWithError) {
    struct Case {
        std::string message, lines;
    };
    const Case cases[] = {
        {"ERROR: As it stands.", "ERROR: As it stands."},
        {"FATAL ERROR: Unable to open file: a.aqg.", "ERROR: FATAL ERROR: Unable to open file: a.aqg."},
        {"FATAL ERROR: TStructuredStorage object could not be created.\nERROR: /x/a.aqg: No such file or directory",
         "ERROR: FATAL ERROR: TStructuredStorage object could not be created.\nERROR: /x/a.aqg: No such file or "
         "directory"},
        {"Damaged text table t.csv\nline 3", "ERROR: Damaged text table t.csv\nERROR: line 3"},
        {"std::bad_alloc", "ERROR: std::bad_alloc"},
    };
    for (const auto& c : cases) EXPECT_EQ(AsErrorLines(c.message), c.lines) << c.message;
}
