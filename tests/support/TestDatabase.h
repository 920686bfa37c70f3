#pragma once
// A fresh setup database for one test: an embedded Firebird database made from
// db/schema.sql in a temporary folder of its own, removed with the object. It
// writes without forced writes: nothing needs it to outlive a crash of the test.
//
//   kestro::test::TestDatabase db;       // DatabasePath now names db.Folder()
//   auto* conn = kestro::GetDatabaseConnection();
//
// The schema runs once per build (isql-fb into build/test-databases, see
// tests/CMakeLists.txt); each test database is a copy of that template, so
// several test processes can run at once without sharing a database. The
// engine's lock files go to a folder of the user's own (FIREBIRD_LOCK).
#include <string>

#include "objects/library/RunContext.h"
#include "support/TestSupport.h"

namespace kestro {
class TbSetup;
}

namespace kestro::test {

class TestDatabase {
public:
    // Copies the template into a new temporary folder, points DatabasePath
    // at it and makes its "bulk" subfolder the bulk-load folder.
    TestDatabase();
    // Closes the process-wide connection; the folder goes with the object.
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // The folder, with a trailing '/'.
    const std::string& Folder() const { return FFolder; }
    // The database file, Folder() + "Kestro40.fdb".
    std::string Path() const { return FFolder + "Kestro40.fdb"; }
    // The bulk-load folder, without a trailing '/'.
    std::string BulkFolder() const { return FFolder + "bulk"; }

private:
    TempFolder FTemp{"kestro-db"};
    std::string FFolder = FTemp.Path() + "/";
};

// The context a command hands down with Setup active: the connection and the
// library of the test's database (opened on the first use), Setup, and the
// threads its settings would allow (0: one per core).
TRunContext LibraryContext(TbSetup* setup, unsigned threads = 0);

// A Firebird root folder of this test run in which the embedded engine lets
// several processes open one database at once (the system's files, with
// "ServerMode = SuperClassic" added to a copy of its firebird.conf). A child
// process uses it when the environment variable FIREBIRD names it before the
// process first loads the client library.
std::string SharedAccessEngineRoot();

// The embedded engine keeps its lock files in one folder per system, owned
// by whoever used it first; the tests keep theirs in a folder of the user's
// own (FIREBIRD_LOCK, which the programs they start inherit), so that they
// run whoever used the engine before. Only databases of the tests themselves
// are opened this way.
void UsePrivateLockFolder();

// The template database made from db/schema.sql (by the build, or on first
// use when the build did not).
std::string TemplateDatabase();

// The folder (without a trailing '/') of the sample library of this build:
// its database Kestro40.fdb, which kestro_makedb makes on first use (one
// process at a time, under a lock; a new build of kestro_makedb makes it
// again; its forced writes are off), and a copy of the shapefiles kestro_makedb writes beside itself in
// Shapefiles/. Tests copy the database rather than run kestro_makedb.
std::string SampleLibraryFolder();

}  // namespace kestro::test
