#pragma once
// A fresh library with one stored setup (SetupID 1) and the rows that
// functions and variables name: endpoint groups and endpoints, a pollutant
// with a metric and a seasonal metric, functional forms, a grid definition,
// an incidence dataset and a setup variable dataset.
#include "objects/db/BusinessObjectRecord.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace kestro::test {

struct SetupRow {
    int32_t SetupID = -1;
    std::string SetupName;
    static const TRecordLayout<SetupRow>& Layout() {
        static const TRecordLayout<SetupRow> l{
            "Setups",
            {{"SetupID", &SetupRow::SetupID, TFieldRole::Key}, {"SetupName", &SetupRow::SetupName, TFieldRole::Name}}};
        return l;
    }
};

class SetupLibraryTest : public ::testing::Test {
protected:
    TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    TDbObject sql{conn};
    TNamedRecordObject<SetupRow> setup{conn};

    void SetUp() override {
        for (const char* s : {"INSERT INTO Setups VALUES (1, 'Test Setup')",
                              "INSERT INTO GridDefinitions VALUES (5, 1, 'County', 100, 1, 1)",
                              "INSERT INTO EndpointGroups VALUES (10, 'Mortality')",
                              "INSERT INTO Endpoints VALUES (20, 10, 'Mortality, All Cause')",
                              "INSERT INTO EndpointGroups VALUES (11, 'Hospital Admissions')",
                              "INSERT INTO Endpoints VALUES (21, 11, 'HA, Respiratory')",
                              "INSERT INTO Pollutants VALUES (30, 1, 'PM2.5', 1)",
                              "INSERT INTO Metrics VALUES (40, 30, 'D24HourMean', 0)",
                              "INSERT INTO SeasonalMetrics VALUES (50, 40, 'QuarterlyMean')",
                              "INSERT INTO FunctionalForms VALUES (60, '(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP')",
                              "INSERT INTO BaselineFunctionalForms VALUES (61, 'Incidence*POP')",
                              "INSERT INTO ValuationFunctionalForms VALUES (70, 'A*AllGoodsIndex')",
                              "INSERT INTO IncidenceDataSets VALUES (80, 1, 'Mortality Incidence')",
                              "INSERT INTO SetupVariableDataSets VALUES (90, 1, 'Vars')"})
            ASSERT_EQ(sql.ExecSQL(s), 1) << s;
        ASSERT_TRUE(setup.LoadByID(1));
    }

    // The context of the stored setup (SetupID 1), as a command hands it down
    // once the setup is active.
    TRunContext Context() { return LibraryContext(GetSetupCollection().FindByID(1)); }

    int32_t Count(const std::string& from) {
        return sql.OpenQuery("SELECT COUNT(*) AS N FROM " + from).FieldByName("N").AsInteger();
    }
};

// The bytes of a stream written by the steps in fn, for byte-exact checks.
template <class F>
std::string Bytes(F fn) {
    TMemoryStream s;
    fn(s);
    return s.Bytes();
}

}  // namespace kestro::test
