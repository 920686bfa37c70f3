/*
 * Tests storing a set of percentages between a source and a target grid definition, together with
 * the entries loaded into it in bulk. Entries reach the database through an external table. The
 * fixture writes rows in the bulk import's line format and declares the table over that file, and
 * InsertPercentageEntries then copies from it. A set is looked up by its ordered pair of grids,
 * and a lookup that finds the set has no entries removes it.
 */
#include "objects/entities/dGridDefinitionPercentages.h"

#include "objects/db/BulkImport.h"
#include "objects/library/CmdGlobals.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestro {
namespace {

class GridDefinitionPercentagesTest : public ::testing::Test {
protected:
    test::TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    // Members are built in order: the test database, then the connection, then the data object
    // that uses it.
    TdGridDefinitionPercentages data{conn};

    // Declares the external table over a file holding these lines.
    void ExternalFile(const std::vector<std::vector<std::string>>& rows) {
        TBulkImport import(conn, BulkGridDefPercentageEntries);
        std::filesystem::create_directories(BulkLoadFolder());
        // Binary mode keeps the line endings that Line produces exactly as they are.
        std::ofstream out(import.FilePath(), std::ios::binary);
        for (const auto& r : rows) out << import.Line(r);
        // Closed before the table is declared so the whole file is on disk.
        out.close();
        ASSERT_TRUE(import.CreateExternalTable());
    }
};

TEST_F(GridDefinitionPercentagesTest, StoredSetIsFoundWithEntriesOfItsState) {
    // PercentageID -1 marks a set not yet stored; 5 and 6 are the source and target grid keys.
    TGridDefinitionPercentageRecord set{-1, 5, 6};
    ASSERT_TRUE(data.InsertPercentageSet(set));
    EXPECT_GE(set.PercentageID, 1);
    std::string id = std::to_string(set.PercentageID);
    // The last field is the normalization state; the three entries have states 0, 2 and 1.
    ExternalFile({{id, "1", "1", "1", "1", "0.75", "0"},
                  {id, "1", "1", "2", "1", "0.25", "2"},
                  {id, "2", "1", "2", "1", "1", "1"}});
    EXPECT_TRUE(data.InsertPercentageEntries());

    TGridDefinitionPercentageRecord found;
    ASSERT_TRUE(data.GetPercentageSet(5, 6, found));
    EXPECT_EQ(found.PercentageID, set.PercentageID);
    EXPECT_EQ(found.SourceGridDefinitionID, 5);
    EXPECT_EQ(found.TargetGridDefinitionID, 6);
    EXPECT_FALSE(data.GetPercentageSet(6, 5, found));  // the pair has a direction

    struct Case {
        uint8_t state;
        size_t rows;
    } cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 1}};
    for (const Case& c : cases) {
        size_t rows = 0;
        for (auto q = data.GetPercentageEntries(set.PercentageID, c.state); !q.Eof(); q.Next()) {
            ++rows;
            if (q.FieldByName("NormalizationState").AsInteger() == 2) {
                EXPECT_FLOAT_EQ(q.FieldByName("Percentage").AsFloat(), 0.25f);
            }
        }
        EXPECT_EQ(rows, c.rows) << int(c.state);
    }
}

TEST_F(GridDefinitionPercentagesTest, SetWithoutEntriesIsRemovedAndAPairIsStoredOnce) {
    TGridDefinitionPercentageRecord set{-1, 5, 6};
    ASSERT_TRUE(data.InsertPercentageSet(set));
    TGridDefinitionPercentageRecord found{-7, -7, -7};
    // With no entries the lookup fails and deletes the empty set, but it has already filled in the
    // key.
    EXPECT_FALSE(data.GetPercentageSet(5, 6, found));
    EXPECT_EQ(found.PercentageID, set.PercentageID);  // read before the entries were looked for
    TDbObject sql(conn);
    EXPECT_EQ(sql.OpenQuery("SELECT COUNT(*) AS N FROM GridDefinitionPercentages").FieldByName("N").AsInteger(), 0);

    // A pair is stored once: a second set for it is refused.
    TGridDefinitionPercentageRecord a{-1, 7, 8}, b{-1, 7, 8};
    ASSERT_TRUE(data.InsertPercentageSet(a));
    ::testing::internal::CaptureStderr();
    // A second set for the same pair is refused and reported on stderr.
    EXPECT_FALSE(data.InsertPercentageSet(b));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sql.OpenQuery("SELECT COUNT(*) AS N FROM GridDefinitionPercentages").FieldByName("N").AsInteger(), 1);

    // An empty file gives no entries, and the copy reports failure.
    ExternalFile({});
    EXPECT_FALSE(data.InsertPercentageEntries());
}

}  // namespace
}  // namespace kestro
