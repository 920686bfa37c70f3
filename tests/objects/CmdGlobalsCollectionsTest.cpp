/*
 * Tests the process-wide library collections returned by GetEndpointGroupCollection and related
 * functions. Each collection is built and loaded on its first call against the current database,
 * and later calls return the same object without reloading it. The collections go away when the
 * test database ends, so a new database gets new ones. With no database, a call throws
 * TKestroCmdException and writes nothing itself.
 */
#include "objects/library/CmdGlobals.h"

#include "objects/base/KestroCmdException.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bEndpointGroup.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Requires exactly one affected row. An ASSERT inside a void helper only leaves the helper, so the
// test goes on after a failure.
void Exec(const std::string& sql) { ASSERT_EQ(TDbObject(GetDatabaseConnection()).ExecSQL(sql), 1) << sql; }

TEST(ProcessWideCollections, AreCreatedOnceOnFirstUseAndFreedAtShutdown) {
    TbEndpointGroupCollection* first = nullptr;
    {
        test::TestDatabase db;
        Exec("INSERT INTO EndpointGroups VALUES (1, 'Mortality')");
        Exec("INSERT INTO PopulationConfigurations VALUES (1, 'Census')");
        Exec("INSERT INTO Races VALUES (1, 'ALL')");
        Exec("INSERT INTO Genders VALUES (1, 'ALL')");
        first = &GetEndpointGroupCollection();
        EXPECT_EQ(first->Count(), 1);
        // Inserted after the first load, so the count staying at 1 shows that no reload happened.
        Exec("INSERT INTO EndpointGroups VALUES (2, 'Asthma')");
        EXPECT_EQ(&GetEndpointGroupCollection(), first);
        EXPECT_EQ(GetEndpointGroupCollection().Count(), 1);  // loaded once
        EXPECT_EQ(GetPopulationConfigurationCollection().Count(), 1);
        EXPECT_EQ(&GetRaceCollection(), &GetRaceCollection());
        EXPECT_EQ(GetRaceCollection().Count(), 1);
        EXPECT_EQ(GetGenderCollection().Count(), 1);
    }  // shutdown frees them with the connection
    test::TestDatabase other;
    // The first call on the new database builds a fresh, empty collection.
    EXPECT_EQ(GetEndpointGroupCollection().Count(), 0);  // a new collection on the new library
}

TEST(ProcessWideCollections, WithoutALibraryTheyRaiseACommandError) {
    // Runs first so that the call below finds no library to use.
    FreeGlobals();
    ::testing::internal::CaptureStdout();
    try {
        GetEndpointGroupCollection();
        ADD_FAILURE() << "no error";
    } catch (const TKestroCmdException& e) {
        EXPECT_STREQ(e.what(), "ERROR: Invalid database path.");
    }
    // The entry writes the error when it ends the run; raising it writes nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace kestro
