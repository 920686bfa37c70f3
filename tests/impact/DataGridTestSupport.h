#pragma once
// A library for the data grid tests: one setup ("Test Setup", ID 1) with
// regular grid definitions and whatever population, incidence and variable
// rows a test stores through Insert. Rows go in by plain SQL with bound
// values, so a test can also store the rows the program must refuse (an ID
// no configuration knows, a negative count, a missing rate).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "impact/datagrids/PopulationConfiguration.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "platform/FirebirdDb.h"
#include "support/TestDatabase.h"

namespace kestro::test {

struct TAgeRow {
    int32_t ID;
    const char* Name;
    int32_t Start, End;
};

class DataGridTest : public ::testing::Test {
protected:
    TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    TDbObject sql{conn};

    void SetUp() override {
        ASSERT_NE(conn, nullptr);
        Insert("Setups (SetupID, SetupName)", {1, std::string("Test Setup")});
    }

    // INSERT INTO Table VALUES (the values, bound).
    void Insert(const std::string& table, const std::vector<TParamValue>& values) {
        std::string marks;
        TParamArray params;
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string name = "P" + std::to_string(i);
            marks += (i ? ", :" : ":") + name;
            params.push_back({name, values[i]});
        }
        ASSERT_EQ(sql.ExecSQL("INSERT INTO " + table + " VALUES (" + marks + ")", params), 1) << table;
    }

    // A regular grid of the setup: Columns x Rows cells from (lat, lon),
    // cpl cells per degree of longitude and rpl per degree of latitude.
    void RegularGrid(int32_t id, const std::string& name, int32_t columns, int32_t rows, double lat = 10,
                     double lon = 10, int32_t cpl = 1, int32_t rpl = 1) {
        Insert("GridDefinitions", {id, 1, name, columns, rows, 0});
        Insert("RegularGridDefinitionDetails", {id, lat, lon, cpl, rpl});
    }

    // A population configuration with its own races, ethnicities, genders
    // (IDs from IDBase + 1 on, in list order) and age ranges.
    void Configuration(int32_t id, const std::string& name, const std::vector<std::string>& races,
                       const std::vector<std::string>& ethnicities, const std::vector<std::string>& genders,
                       const std::vector<TAgeRow>& ages, int32_t idBase = 0) {
        Insert("PopulationConfigurations", {id, name});
        auto link = [&](const char* table, const char* map, const std::vector<std::string>& names) {
            for (size_t i = 0; i < names.size(); ++i) {
                const int32_t key = idBase + static_cast<int32_t>(i) + 1;
                Insert(table, {key, names[i]});
                Insert(map, {id, key});
            }
        };
        link("Races", "PopConfigRaceMap", races);
        link("Ethnicity", "PopConfigEthnicityMap", ethnicities);
        link("Genders", "PopConfigGenderMap", genders);
        for (const TAgeRow& a : ages) Insert("AgeRanges", {a.ID, id, std::string(a.Name), a.Start, a.End});
    }

    // The run's grid "Run" (2 x 1 cells of one degree from 10 N 10 E), "Quarter"
    // (3 x 1 from 9.25 E: run cell 1 lies 0.25 over its cell 1 and 0.75 over
    // its cell 2) and "Elsewhere", a grid of another setup.
    void RunAndQuarterGrids() {
        RegularGrid(1, "Run", 2, 1);
        RegularGrid(2, "Quarter", 3, 1, 10, 9.25);
        Insert("Setups (SetupID, SetupName)", {2, std::string("Other Setup")});
        Insert("GridDefinitions", {3, 2, std::string("Elsewhere"), 2, 1, 0});
        Insert("RegularGridDefinitionDetails", {3, 10.0, 10.0, 1, 1});
    }

    void PopulationDataSet(int32_t id, const std::string& name, int32_t configuration, int32_t grid) {
        Insert("PopulationDataSets", {id, 1, name, configuration, grid});
    }

    // One entry: race, gender and age range IDs, then ethnicity ID.
    void Entry(int32_t dataSet, int32_t year, int32_t column, int32_t row, int32_t race, int32_t ethnicity,
               int32_t gender, int32_t age, TParamValue value) {
        Insert("PopulationEntries", {dataSet, race, gender, age, column, row, year, value, ethnicity});
    }

    TbSetup& TestSetup() {
        TbSetup* setup = GetSetupCollection().FindByName("Test Setup");
        EXPECT_NE(setup, nullptr);
        return *setup;
    }
    TbGridDefinition* Grid(const std::string& name) { return TestSetup().GetGridDefinitions().FindByName(name); }
    // The run context of the test setup in the test's library.
    TRunContext Library() { return LibraryContext(&TestSetup()); }
    TbPopulationConfiguration& StoredConfiguration(const std::string& name) {
        TbPopulationConfiguration* c = GetPopulationConfigurationCollection().FindByName(name);
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    TbPopulationDataSet* DataSet(const std::string& name) {
        return TestSetup().GetPopulationDataSets().FindByName(name);
    }
};

}  // namespace kestro::test
