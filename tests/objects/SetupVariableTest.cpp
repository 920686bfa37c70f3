#include "objects/entities/bSetupVariable.h"

#include "SetupLibraryFixture.h"
#include "objects/db/BulkImport.h"

#include <algorithm>
#include <tuple>

namespace kestro {
namespace {

using test::Bytes;
using Cells = std::vector<std::tuple<int32_t, int32_t, float>>;

class SetupVariableTest : public test::SetupLibraryTest {
protected:
    // The stored dataset "Vars" (key 90) of the fixture.
    TbSetupVariableDataSet vars{conn, &setup};
    void SetUp() override {
        SetupLibraryTest::SetUp();
        ASSERT_TRUE(vars.LoadByName("Vars"));
    }

    // Stores a global variable with a value and a gridded one with cells.
    void StoreTwo() {
        auto global = std::make_unique<TbSetupVariable>(conn, &vars);
        global->SetName("Median Income");
        global->SetGlobalValue(1.5f);
        auto gridded = std::make_unique<TbSetupVariable>(conn, &vars);
        gridded->SetName("Temperature");
        gridded->Rec.GridDefinition = "County";
        gridded->SetGeographicValues(TbSetupVariable::MakeGeographicValues({{1, 2, 10.5f}, {3, 4, -2.f}, {5, 6, 0.f}}));
        ASSERT_TRUE(vars.GetVariables().Add(std::move(global)));
        ASSERT_TRUE(vars.GetVariables().Add(std::move(gridded)));
        vars.GetVariables().Commit();
    }

    static Cells Read(TFbQuery* q) {
        Cells cells;
        for (; q && !q->Eof(); q->Next())
            cells.emplace_back(q->FieldByName("CColumn").AsInteger(), q->FieldByName("Row").AsInteger(),
                               q->FieldByName("VValue").AsFloat());
        std::sort(cells.begin(), cells.end());
        return cells;
    }
};

// Global variables are stored without a grid definition and must be found
// again by every variable query.
TEST_F(SetupVariableTest, GlobalAndGriddedVariablesAreFoundAgain) {
    StoreTwo();
    EXPECT_EQ(Count("SetupGlobalVariables"), 1);  // the global one got its value row
    EXPECT_EQ(Count("SetupGeographicVariables"), 3);
    sql.ExecSQL("UPDATE SetupGlobalVariables SET VValue = 2.5");

    TbSetupVariableCollection read(conn, &vars);
    ASSERT_EQ(read.Count(), 2);
    TbSetupVariable* global = read.FindByName("median income");
    TbSetupVariable* gridded = read.FindByName("Temperature");
    ASSERT_TRUE(global && gridded);
    EXPECT_EQ(global->Rec.GridDefinition, "");
    EXPECT_FLOAT_EQ(global->GetGlobalValue(), 2.5f);
    EXPECT_EQ(global->GetGeographicValues(), nullptr);
    EXPECT_EQ(gridded->Rec.GridDefinition, "County");
    EXPECT_EQ(gridded->GetGlobalValue(), MissingValue);
    EXPECT_EQ(Read(gridded->GetGeographicValues()), (Cells{{1, 2, 10.5f}, {3, 4, -2.f}, {5, 6, 0.f}}));
    EXPECT_EQ(Read(gridded->GetGeographicValues()).size(), 3u);  // handed out from the first row again

    TbSetupVariable byID(conn, &vars);
    EXPECT_TRUE(byID.LoadByID(global->GetID()));
    EXPECT_EQ(byID.GetName(), "Median Income");
    EXPECT_TRUE(TbSetupVariableCollection(conn, nullptr).Count() == 0);
}

// A value the library leaves empty, or holds no row of, is no number: reading
// one names the column and the variable. A variable made here without a
// value writes none.
TEST_F(SetupVariableTest, GlobalValueNeedsExactlyOneRowWithAValue) {
    StoreTwo();
    TbSetupVariable global(conn, &vars);
    ASSERT_TRUE(global.LoadByName("Median Income"));
    const std::string empty =
        "SetupGlobalVariables.VValue is empty in the library for the setup variable \"Median Income\" of the setup "
        "variable dataset \"Vars\": a number is needed there.";
    for (const char* change : {"UPDATE SetupGlobalVariables SET VValue = NULL", "DELETE FROM SetupGlobalVariables"}) {
        SCOPED_TRACE(change);
        sql.ExecSQL(change);
        try {
            global.GetGlobalValue();
            ADD_FAILURE() << "an empty value was read";
        } catch (const EEmptyValue& e) {
            EXPECT_EQ(std::string(e.what()), empty);
        }
    }
    sql.ExecSQL("INSERT INTO SetupGlobalVariables VALUES (" + std::to_string(global.GetID()) + ", 7)");
    EXPECT_EQ(global.GetGlobalValue(), 7.f);  // asked again while none is held

    auto valueless = std::make_unique<TbSetupVariable>(conn, &vars);
    valueless->SetName("Valueless");
    ASSERT_TRUE(vars.GetVariables().Add(std::move(valueless)));
    vars.GetVariables().Commit();
    EXPECT_EQ(Count("SetupGlobalVariables"), 1);
}

TEST_F(SetupVariableTest, UpdateWritesGlobalValuesOnlyWhenTheyDiffer) {
    StoreTwo();
    sql.ExecSQL("UPDATE SetupGlobalVariables SET VValue = 2.5");
    TbSetupVariable global(conn, &vars);
    ASSERT_TRUE(global.LoadByName("Median Income"));
    EXPECT_TRUE(global.Update());  // never asked for: read, equal, nothing written
    EXPECT_EQ(sql.OpenQuery("SELECT VValue FROM SetupGlobalVariables").FieldByName("VValue").AsFloat(), 2.5f);

    // A value from a stream that differs is written.
    std::string bytes = Bytes([](TStream& s) {
        s.WriteString("Median Income");
        s.WriteString("");
        s.WriteSingle(3.75f);
    });
    TMemoryStream in(bytes, "vars");
    TbSetupVariable streamed(conn, &vars);
    streamed.LoadFromStream(in);
    EXPECT_EQ(streamed.GetID(), global.GetID());
    EXPECT_TRUE(streamed.Update());
    EXPECT_EQ(sql.OpenQuery("SELECT VValue FROM SetupGlobalVariables").FieldByName("VValue").AsFloat(), 3.75f);
    EXPECT_EQ(Bytes([&](TStream& s) { streamed.SaveToStream(s); }), bytes);
}

TEST_F(SetupVariableTest, GriddedStreamRoundTripAndBulkReload) {
    StoreTwo();
    TbSetupVariable gridded(conn, &vars);
    ASSERT_TRUE(gridded.LoadByName("Temperature"));
    std::string bytes = Bytes([&](TStream& s) { gridded.SaveToStream(s); });
    TMemoryStream probe(bytes, "probe");
    EXPECT_EQ(probe.ReadString(), "Temperature");
    EXPECT_EQ(probe.ReadString(), "County");
    EXPECT_EQ(probe.ReadInt32(), 3);
    EXPECT_EQ(bytes.size(), probe.Position() + 3 * 12u);

    // Read into an unstored variable: the cells are held as handed in.
    TbSetupVariable copy(static_cast<TFbConnection*>(nullptr), nullptr);
    TMemoryStream in(bytes, "vars");
    copy.LoadFromStream(in);
    EXPECT_TRUE(copy.GeographicValuesSet());
    EXPECT_EQ(Read(copy.GetGeographicValues()), Read(gridded.GetGeographicValues()));

    // Read into the stored one with other cells: the unchanged row still
    // bulk-loads them, replacing the stored cells.
    std::string changed = Bytes([](TStream& s) {
        s.WriteString("Temperature");
        s.WriteString("County");
        s.WriteInt32(2);
        s.WriteInt32(7);
        s.WriteInt32(8);
        s.WriteSingle(1.25f);
        s.WriteInt32(9);
        s.WriteInt32(10);
        s.WriteSingle(123456.789f);
    });
    TMemoryStream in2(changed, "vars");
    TbSetupVariable target(conn, &vars);
    target.LoadFromStream(in2);
    EXPECT_TRUE(target.Update());
    EXPECT_FALSE(target.GeographicValuesSet());
    EXPECT_EQ(Read(target.GetGeographicValues()), (Cells{{7, 8, 1.25f}, {9, 10, 123456.789f}}));

    // A count of 0 leaves the held cells as they were.
    std::string none = Bytes([](TStream& s) {
        s.WriteString("Temperature");
        s.WriteString("County");
        s.WriteInt32(0);
    });
    TMemoryStream in3(none, "vars");
    copy.LoadFromStream(in3);
    EXPECT_EQ(Read(copy.GetGeographicValues()).size(), 3u);
}

TEST_F(SetupVariableTest, CellsThatDoNotFitLeaveTheStoredOnes) {
    StoreTwo();
    TbSetupVariable gridded(conn, &vars);
    ASSERT_TRUE(gridded.LoadByName("Temperature"));
    gridded.SetGeographicValues(TbSetupVariable::MakeGeographicValues({{1, 1, 1.f}, {123456, 1, 2.f}}));
    EXPECT_THROW(gridded.Update(), EBulkImportError);
    EXPECT_EQ(Count("SetupGeographicVariables"), 3);
    EXPECT_TRUE(gridded.GeographicValuesSet());  // kept for another try
}

TEST_F(SetupVariableTest, DatasetStreamCarriesItsVariables) {
    StoreTwo();
    sql.ExecSQL("UPDATE SetupGlobalVariables SET VValue = 2.5");
    TbSetupVariableDataSetCollection datasets(conn, &setup);
    ASSERT_EQ(datasets.Count(), 1);
    std::string bytes = Bytes([&](TStream& s) { datasets.SaveToStream(s); });

    // Into a setup-less dataset: only names and values.
    TMemoryStream in(bytes, "cfg");
    ASSERT_EQ(in.ReadInt32(), 1);
    EXPECT_EQ(in.ReadString(), "Vars");
    TbSetupVariableDataSet loose(conn, nullptr);
    loose.LoadFromStream(in);
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_EQ(loose.GetID(), -1);
    EXPECT_EQ(loose.GetName(), "Vars");
    ASSERT_EQ(loose.GetVariables().Count(), 2);
    auto* global = loose.GetVariables().FindByName("Median Income");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->GetGlobalValue(), 2.5f);
    auto* gridded = loose.GetVariables().FindByName("Temperature");
    ASSERT_NE(gridded, nullptr);
    EXPECT_EQ(Read(gridded->GetGeographicValues()).size(), 3u);
}

}  // namespace
}  // namespace kestro
