/*
 * Tests TClientDataSet against XML datapacket files written into a temporary folder. Each test
 * sets FileName to the written file and calls Open, then checks row reading, field lookup that
 * ignores case, Locate, null for an absent attribute and Close. The error test checks that a file
 * that is no dataset, or one that is missing, raises EClientDataSetError and leaves the set
 * inactive.
 */
#include "platform/ClientDataSet.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestro {
namespace {

class ClientDataSetTest : public ::testing::Test {
protected:
    // Every call writes the same name, so each case replaces the file of the case before it.
    std::string Write(const std::string& text) { return Temp.Write("Factors.xml", text); }
    test::TempFolder Temp{"cds"};
    // Relies on Temp being declared above it, since members are built in declaration order.
    std::string folder = Temp.Path() + "/";
};

const char* const Factors = R"(<?xml version="1.0" standalone="yes"?>
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="SITE" fieldtype="i4"/><FIELD attrname="Q1" fieldtype="r8"/><FIELD attrname="Q2" fieldtype="r8"/>
<FIELD attrname="NOTE" fieldtype="string" WIDTH="20"/>
</FIELDS><PARAMS/></METADATA><ROWDATA>
<ROW SITE="10730023" Q1="1.05" Q2="0.98" NOTE="Birmingham"/>
<ROW SITE="371190041" Q1="0" NOTE="Charlotte &amp; co"/>
</ROWDATA></DATAPACKET>)";

TEST_F(ClientDataSetTest, ReadsRowsAndLocatesBySite) {
    TClientDataSet ds;
    ds.FileName = Write(Factors);
    EXPECT_FALSE(ds.Active());
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 2u);
    // Lowercase "site" finds SITE, and right after Open the current row is the first one.
    EXPECT_EQ(ds.FieldByName("site").AsInteger(), 10730023);

    ASSERT_TRUE(ds.Locate("SITE", int64_t(371190041)));
    EXPECT_EQ(ds.FieldByName("Q1").AsDouble(), 0.0);
    EXPECT_TRUE(ds.FieldByName("Q2").IsNull());  // attribute absent
    EXPECT_EQ(ds.FieldByName("NOTE").AsString(), "Charlotte & co");
    // A double finds the integer SITE value too.
    ASSERT_TRUE(ds.Locate("SITE", 10730023.0));
    EXPECT_EQ(ds.FieldByName("Q1").AsDouble(), 1.05);
    // A Locate that matches nothing returns false and leaves the set at Eof.
    EXPECT_FALSE(ds.Locate("SITE", int64_t(1)));
    EXPECT_TRUE(ds.Eof());

    ds.Close();
    EXPECT_FALSE(ds.Active());
    // Close also drops the rows that were read.
    EXPECT_EQ(ds.RecordCount(), 0u);
}

TEST_F(ClientDataSetTest, AFileThatIsNotADatasetIsAClearError) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"not xml at all", "Cannot read the dataset file "},
        {"<DATAPACKET><ROWDATA/></DATAPACKET>", " is not a client dataset"},
        {"<OTHER><METADATA><FIELDS/></METADATA><ROWDATA/></OTHER>", " is not a client dataset"},
        {R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="SITE" fieldtype="i4"/></FIELDS></METADATA>
            <ROWDATA><ROW SITE="12x"/></ROWDATA></DATAPACKET>)",
         "The value \"12x\" of field SITE in "},
    };
    for (const Case& c : cases) {
        TClientDataSet ds;
        ds.FileName = Write(c.text);
        try {
            ds.Open();
            ADD_FAILURE() << c.text;
        } catch (const EClientDataSetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(ds.Active());
    }
    // A file that does not exist raises the same error type as a damaged one.
    TClientDataSet missing;
    missing.FileName = folder + "none.xml";
    EXPECT_THROW(missing.Open(), EClientDataSetError);
}

}  // namespace
}  // namespace kestro
