/*
 * Builds the Firebird fixtures the tests open: a template database made once from the schema, a
 * sample library made once per build of kestro_makedb, an engine root that allows shared access,
 * and a database copy for each test. Files shared under the build folder are made while a FileLock
 * is held and moved into place by rename, so a process running at the same time either finds the
 * finished result or waits for it. UsePrivateLockFolder runs before each step that may load the
 * engine, so the engine's lock files go to the user's own folder.
 */
#include "support/TestDatabase.h"

#include "objects/library/CmdGlobals.h"
#include "objects/library/Library.h"
#include "platform/FirebirdSchema.h"

#include <firebird/Interface.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace kestro::test {

// The braces fill TRunContext in its field order (connection, setup, library, threads), and the
// connection is the shared library's own, so the context and the library use one connection.
TRunContext LibraryContext(TbSetup* setup, unsigned threads) {
    TLibrary& library = SharedLibrary();
    return {&library.Connection(), setup, &library, threads};
}

void UsePrivateLockFolder() {
    // A FIREBIRD_LOCK already set wins, and setenv below is also told not to overwrite it; the uid
    // keeps users apart, e.g. uid 1000 gives kestro-firebird-1000 under the temporary folder.
    if (std::getenv("FIREBIRD_LOCK")) return;
    std::string folder = (fs::temp_directory_path() / ("kestro-firebird-" + std::to_string(::getuid()))).string();
    fs::create_directories(folder);
    ::setenv("FIREBIRD_LOCK", folder.c_str(), 0);
}


std::string TemplateDatabase() {
    // Kept for the rest of the process after the first call; empty means not found yet.
    static std::string cached;
    if (!cached.empty()) return cached;
    // Normally the build made it; otherwise one test process makes it here.
    if (fs::exists(kestro::test::BuiltTemplateDatabase())) return cached = kestro::test::BuiltTemplateDatabase();
    std::string schemaPath = kestro::test::SourceFolder() + "/db/schema.sql";
    std::string schema = ReadWholeFile(schemaPath);
    fs::path dir = fs::path(kestro::test::BuildFolder()) / "test-databases";
    fs::create_directories(dir);
    // The name carries a hash of the schema text, so an edited schema makes a new template instead
    // of reusing an old one.
    std::string name = "schema-" + std::to_string(std::hash<std::string>{}(schema)) + ".fdb";
    fs::path target = dir / name;
    FileLock lock((dir / "lock").string());
    // Checked again while holding the lock: another process may have made the file while this one
    // waited.
    if (!fs::exists(target)) {
        TempFolder work("kestro-schema");
        std::string db = work.File("template.fdb");
        UsePrivateLockFolder();
        CreateDatabaseFromSchema(db, schemaPath, work.Path() + "/", false);
        // Copied under a .tmp name and then renamed, so the target name never shows a half-written
        // file.
        fs::path temp = dir / (name + ".tmp");
        fs::copy_file(db, temp, fs::copy_options::overwrite_existing);
        fs::rename(temp, target);
    }
    cached = target.string();
    return cached;
}

std::string SampleLibraryFolder() {
    const fs::path makedb = fs::path(kestro::test::BuildFolder()) / "kestro_makedb";
    // The modification time of kestro_makedb names the folder, so rebuilding kestro_makedb leads
    // to a new folder.
    const auto stamp = static_cast<uint64_t>(fs::last_write_time(makedb).time_since_epoch().count());
    const fs::path root = fs::path(kestro::test::BuildFolder()) / "test-databases";
    fs::create_directories(root);
    const fs::path folder = root / ("sample-" + std::to_string(stamp));
    FileLock lock((root / "sample.lock").string());
    if (fs::exists(folder / "Shapefiles")) return folder.string();  // the folder is renamed into place complete
    // Libraries of earlier builds are of no more use.
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().rfind("sample-", 0) == 0) fs::remove_all(entry.path());
    // Made inside root, so the rename at the end stays within one file system.
    TempFolder work("kestro-makedb", root.string());
    const ProgramOutcome made = RunProgram(makedb.string(), {work.Path() + "/"}, kestro::test::BuildFolder());
    if (made.Status != 0)
        throw std::runtime_error("kestro_makedb ended with status " + std::to_string(made.Status) + ": " + made.Output +
                                 made.Errors);
    UsePrivateLockFolder();
    SetForcedWrites(work.File("Kestro40.fdb"), false);
    // Only the shapefiles themselves: other test programs may write the folder meanwhile.
    fs::create_directories(work.File("Shapefiles"));
    for (const auto& entry : fs::directory_iterator(fs::path(kestro::test::BuildFolder()) / "Shapefiles")) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".shp" || extension == ".shx" || extension == ".dbf" || extension == ".prj")
            fs::copy_file(entry.path(), fs::path(work.File("Shapefiles")) / entry.path().filename());
    }
    // Renamed only once everything is in it, which is what the Shapefiles check above relies on.
    fs::rename(work.Path(), folder);
    return folder.string();
}

std::string SharedAccessEngineRoot() {
    // Built once per process by the static below, on the first call; its TempFolder lives until
    // the process ends.
    struct TRoot {
        TempFolder Temp{"kestro-engine"};
        std::string Folder = Temp.Path() + "/";
        TRoot() {
            // Each entry of the engine's own root folder is reproduced: firebird.conf copied with
            // the server mode appended, intl copied whole, and every other entry linked.
            auto* config = Firebird::fb_get_master_interface()->getConfigManager();
            const fs::path system = config->getRootDirectory();
            for (const fs::directory_entry& entry : fs::directory_iterator(system)) {
                const fs::path to = fs::path(Folder) / entry.path().filename();
                if (entry.path().filename() == "firebird.conf") {
                    std::ofstream(to) << ReadWholeFile(entry.path().string()) << "\nServerMode = SuperClassic\n";
                } else if (entry.path().filename() == "intl") {
                    // The engine checks that its character-set modules are where it looks; links are not enough.
                    fs::copy(entry.path(), to, fs::copy_options::recursive);
                } else {
                    fs::create_symlink(entry.path(), to);
                }
            }
        }
    };
    static TRoot root;
    return root.Folder;
}

TestDatabase::TestDatabase() {
    UsePrivateLockFolder();
    std::string templ = TemplateDatabase();
    // copy_file fails if the target exists; the folder is freshly made, so it does not exist yet.
    fs::copy_file(templ, Path());
    fs::create_directories(BulkFolder());
    // Run before DatabasePath moves, so no state tied to an earlier database carries over to this
    // one.
    FreeGlobals();
    DatabasePath = FFolder;
    SetBulkLoadFolder(BulkFolder());
}

TestDatabase::~TestDatabase() {
    // The bulk-load folder is cleared because this one goes away with FTemp.
    FreeGlobals();
    SetBulkLoadFolder("");
}

}  // namespace kestro::test
