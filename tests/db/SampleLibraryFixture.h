#pragma once
// The sample library made by kestro_makedb once per test program, and opened
// as the shared library before each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "objects/base/dGlobals.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"

namespace kestro::test {

// Runs kestro_makedb on the folder; its exit status.
inline int MakeLibrary(const std::string& folder) {
    return RunProgram(std::string(KESTRO_BINARY_DIR) + "/kestro_makedb", {folder}, folder).Status;
}

class SampleLibraryFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string program = std::string(KESTRO_BINARY_DIR) + "/kestro_makedb";
        ASSERT_TRUE(std::filesystem::exists(program)) << program << " is built with the rest of the project";
        temp = std::make_unique<TempFolder>("kestro-sample");
        folder = temp->Path() + "/";
        ASSERT_EQ(MakeLibrary(folder), 0);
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

    // kestro_makeconfig on the library in WorkingFolder. The embedded engine
    // lets one process at a time open the library: this one closes it while
    // the program runs and opens it again afterwards.
    ProgramOutcome MakeConfig(const std::string& description, const std::string& output,
                              const std::string& workingFolder) {
        FreeGlobals();
        ProgramOutcome outcome = RunProgram(std::string(KESTRO_BINARY_DIR) + "/kestro_makeconfig",
                                            {description, output, folder}, workingFolder);
        SampleLibraryFixture::SetUp();
        return outcome;
    }

    // The grid code looks for shapefiles beside the running program.
    static void CountyShapefileInPlace() {
        namespace fs = std::filesystem;
        fs::create_directories(GetShapefileFolder());
        for (const char* ext : {".shp", ".shx", ".dbf"}) {
            const fs::path to = GetShapefileFolder() + "NC_County" + ext;
            if (fs::exists(to)) continue;
            // Tests run in parallel: each copies under a name of its own and renames.
            const std::string part = to.string() + ".part" + std::to_string(::getpid());
            fs::copy_file(std::string(KESTRO_BINARY_DIR) + "/Shapefiles/NC_County" + ext, part,
                          fs::copy_options::overwrite_existing);
            fs::rename(part, to);
        }
    }

    static inline std::unique_ptr<TempFolder> temp;
    static inline std::string folder;
    TbSetup* setup = nullptr;
};

}  // namespace kestro::test
