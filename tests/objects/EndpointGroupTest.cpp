/*
 * Tests the endpoint group entity, its collection, and the endpoints each group owns, against rows
 * the fixture inserts. A group loads its endpoints on first request and reloads them whenever the
 * group itself loads. Insert, update, revert and delete on the group carry through to those
 * endpoints. The stream form writes every key, but reading resolves the group and its endpoints by
 * name in the current library, so keys in a file never pick rows. An object can also hold a
 * connection of its own, which finds nothing until it is connected.
 */
#include "objects/entities/bEndpointGroup.h"

#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "support/StreamBytes.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {
using test::Int32Bytes;
using test::StringBytes;

class EndpointGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetDatabaseConnection(), nullptr) << DatabaseConnectionError();
        // Keys far from the generators' so that a key taken from a stream would show.
        Exec("INSERT INTO EndpointGroups VALUES (10, 'Mortality')");
        Exec("INSERT INTO EndpointGroups VALUES (11, 'Asthma')");
        Exec("INSERT INTO EndpointGroups VALUES (12, 'Mortality')");  // a second group of a taken name
        Exec("INSERT INTO Endpoints VALUES (20, 10, 'Mortality, All Cause')");
        Exec("INSERT INTO Endpoints VALUES (21, 10, 'Mortality, Cardiopulmonary')");
        Exec("INSERT INTO Endpoints VALUES (22, 11, 'Asthma Exacerbation')");
    }
    // Each fixture insert must touch exactly one row; otherwise the test stops and names the
    // statement.
    void Exec(const std::string& sql) { ASSERT_EQ(FSql.ExecSQL(sql), 1) << sql; }
    int32_t Count(const std::string& table) {
        return FSql.OpenQuery("SELECT COUNT(*) AS N FROM " + table).FieldByName("N").AsInteger();
    }

    test::TestDatabase db;
    // Declared after db so the test database exists before the connection is taken.
    TDbObject FSql{GetDatabaseConnection()};
    TFbConnection* conn() { return GetDatabaseConnection(); }
};

TEST_F(EndpointGroupTest, TheCollectionKeepsTheFirstGroupOfANameAndLoadsEndpointsOnDemand) {
    TbEndpointGroupCollection groups(conn());
    // There are three group rows but only two entries: the second 'Mortality' row, key 12, is
    // dropped and key 10 is kept.
    ASSERT_EQ(groups.Count(), 2);
    // Lookup by name ignores case.
    TbEndpointGroup* mortality = groups.FindByName("MORTALITY");
    ASSERT_NE(mortality, nullptr);
    EXPECT_EQ(mortality->GetID(), 10);
    TbEndpointCollection& endpoints = mortality->GetEndpoints();
    // GetEndpoints hands back the same collection each time; it is loaded once, on demand.
    EXPECT_EQ(&endpoints, &mortality->GetEndpoints());
    ASSERT_EQ(endpoints.Count(), 2);
    TbEndpoint* allCause = endpoints.FindByName("mortality, all cause");
    ASSERT_NE(allCause, nullptr);
    EXPECT_EQ(allCause->GetID(), 20);
    EXPECT_EQ(allCause->Rec.EndpointGroupID, 10);
    // Endpoint 22 belongs to group 11, so it is not in this group's list.
    EXPECT_EQ(endpoints.FindByName("Asthma Exacerbation"), nullptr);
}

TEST_F(EndpointGroupTest, AnUnstoredGroupHasNoEndpointsUntilItLoads) {
    TbEndpointGroup group(conn());
    // A group that was never loaded or stored has an empty endpoint list.
    EXPECT_EQ(group.GetEndpoints().Count(), 0);
    ASSERT_TRUE(group.LoadByName("Asthma"));
    EXPECT_EQ(group.GetEndpoints().Count(), 1);  // a load reloads the endpoints it has
    // A failed load clears the group: its name becomes empty and its endpoints are dropped.
    EXPECT_FALSE(group.LoadByID(999));
    EXPECT_EQ(group.GetName(), "");
    EXPECT_EQ(group.GetEndpoints().Count(), 0);
}

TEST_F(EndpointGroupTest, InsertUpdateRevertDeleteCarryTheEndpoints) {
    TbEndpointGroup group(conn());
    group.SetName("Hospital Admissions");
    auto first = std::make_unique<TbEndpoint>(conn(), &group);
    first->SetName("HA, All Respiratory");
    ASSERT_TRUE(group.GetEndpoints().Add(std::move(first)));
    // Inserting the group also inserts its endpoints and stamps each with the new group key.
    ASSERT_TRUE(group.Insert());
    const int32_t id = group.GetID();
    EXPECT_GE(id, 1);
    TbEndpoint* stored = group.GetEndpoints().FindByName("HA, All Respiratory");
    EXPECT_GE(stored->GetID(), 1);
    EXPECT_EQ(stored->Rec.EndpointGroupID, id);

    // An unchanged group writes nothing but still commits its endpoints.
    stored->SetName("HA, Respiratory");
    // Update returns true even though the group row is unchanged. The endpoint's rename is still
    // written, as the load below shows.
    EXPECT_TRUE(group.Update());
    TbEndpoint check(conn(), &group);
    EXPECT_TRUE(check.LoadByName("HA, Respiratory"));

    group.SetName("Renamed");
    stored->SetName("Edited");
    // Revert restores both the group's stored name and the endpoint's stored name.
    EXPECT_TRUE(group.Revert());
    EXPECT_EQ(group.GetName(), "Hospital Admissions");
    EXPECT_EQ(stored->GetName(), "HA, Respiratory");

    TbEndpoint orphan(conn(), nullptr);
    orphan.SetName("No group");
    // An endpoint without a group can be neither stored nor loaded.
    EXPECT_FALSE(orphan.Insert());
    EXPECT_FALSE(orphan.LoadByName("HA, Respiratory"));

    EXPECT_TRUE(stored->Delete());
    EXPECT_TRUE(group.Delete());
    // A second delete finds no row and fails.
    EXPECT_FALSE(group.Delete());
    // The tables are back to the three groups and three endpoints the fixture inserted.
    EXPECT_EQ(Count("EndpointGroups"), 3);
    EXPECT_EQ(Count("Endpoints"), 3);
}

TEST_F(EndpointGroupTest, TheStreamFormCarriesKeysThatReadingIgnores) {
    TbEndpointGroup asthma(conn());
    ASSERT_TRUE(asthma.LoadByID(11));
    TMemoryStream stream;
    asthma.SaveToStream(stream);
    const std::string endpoint = Int32Bytes(22) + Int32Bytes(11) + StringBytes("Asthma Exacerbation");
    // The layout is group key, group name and endpoint count, then for each endpoint its name
    // followed by its own key, group key and name.
    EXPECT_EQ(stream.Bytes(),
              Int32Bytes(11) + StringBytes("Asthma") + Int32Bytes(1) + StringBytes("Asthma Exacerbation") + endpoint);

    // A file from another library: its keys name the other group's rows here.
    const std::string foreign = Int32Bytes(10) + StringBytes("Asthma") + Int32Bytes(2) +
                                StringBytes("Asthma Exacerbation") + Int32Bytes(20) + Int32Bytes(10) +
                                StringBytes("Asthma Exacerbation") + StringBytes("Wheeze") + Int32Bytes(21) +
                                Int32Bytes(10) + StringBytes("Wheeze");
    TMemoryStream in(foreign, "file");
    TbEndpointGroup read(conn());
    // Reading looks the group up by the name 'Asthma', so its key is 11 though the file says 10.
    // Endpoints are matched by name: the known one takes key 22, and the new one stays unstored
    // under group 11.
    read.LoadFromStream(in);
    // All bytes are consumed, including the file's endpoint keys that reading skips.
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(read.GetID(), 11);
    TbEndpointCollection& endpoints = read.GetEndpoints();
    ASSERT_EQ(endpoints.Count(), 2);
    EXPECT_EQ(endpoints.FindByName("Asthma Exacerbation")->GetID(), 22);
    TbEndpoint* wheeze = endpoints.FindByName("Wheeze");
    EXPECT_EQ(wheeze->GetID(), -1);
    EXPECT_EQ(wheeze->Rec.EndpointGroupID, 11);

    // Storing what was read touches only this library's rows.
    EXPECT_TRUE(read.Update());
    // The file's key 20 names a Mortality endpoint here; Update left that row unchanged and only
    // inserted Wheeze.
    EXPECT_EQ(FSql.OpenQuery("SELECT EndpointName FROM Endpoints WHERE EndpointID = 20")
                  .FieldByName("EndpointName")
                  .AsString(),
              "Mortality, All Cause");
    EXPECT_GE(wheeze->GetID(), 1);

    // A group the library lacks stays unstored with the file's names.
    TMemoryStream unknown(Int32Bytes(10) + StringBytes("Unknown") + Int32Bytes(0), "file");
    TbEndpointGroup fresh(conn());
    fresh.LoadFromStream(unknown);
    // No group of that name exists here, so the group keeps key -1 and the file's name, with no
    // endpoints because the count read was 0.
    EXPECT_EQ(fresh.GetID(), -1);
    EXPECT_EQ(fresh.GetName(), "Unknown");
    EXPECT_EQ(fresh.GetEndpoints().Count(), 0);
}

TEST_F(EndpointGroupTest, AnObjectOnAConnectionOfItsOwnFindsNothingUntilItIsConnected) {
    // The OwnConnection tag gives the object a connection separate from the shared one.
    TbEndpointGroup own(TConnectedObject::OwnConnection{});
    EXPECT_TRUE(own.OwnsConnection());
    EXPECT_NE(own.Connection(), conn());
    ::testing::internal::CaptureStderr();
    // Until that connection is opened, a load fails and reports on stderr that it is not
    // connected.
    EXPECT_FALSE(own.LoadByID(10));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not connected"), std::string::npos);
}

}  // namespace
}  // namespace kestro
