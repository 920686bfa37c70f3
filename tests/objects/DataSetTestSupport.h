#pragma once
// Shared pieces of the dataset tests: a fresh database with one stored setup
// row that owns the datasets, rows held in memory, and counts of stored rows.
#include "objects/db/BusinessObject.h"
#include "objects/db/DbObject.h"
#include "objects/db/HeldRows.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "support/OwnerStandIn.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro::test {

// Stands for the setup that owns the datasets: its key is a Setups row.
using OwnerRow = test::TOwnerStandIn;

class DataSetTest : public ::testing::Test {
protected:
    TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    TDbObject sql{conn};
    OwnerRow setup{AddSetup("North Carolina", 1)};
    OwnerRow otherSetup{AddSetup("Elsewhere", 2)};

    int32_t AddSetup(const std::string& name, int32_t id) {
        sql.ExecSQL("INSERT INTO Setups (SetupID, SetupName) VALUES (:ID, :Name)",
                    {{"ID", int64_t(id)}, {"Name", name}});
        return id;
    }
    int32_t Count(const std::string& from) {
        return sql.OpenQuery("SELECT COUNT(*) AS N FROM " + from).FieldByName("N").AsInteger();
    }
    static std::unique_ptr<TMemDataSet> Rows(std::vector<std::string> names,
                                             std::vector<std::vector<std::string>> rows) {
        auto set = std::make_unique<TMemDataSet>(std::move(names));
        for (auto& r : rows) set->AppendRow(std::move(r));
        return set;
    }
};

}  // namespace kestro::test
