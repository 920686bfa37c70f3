// Writers on a full disk: each kind of output file of the platform layer written where the
// system refuses its bytes past a size (a file-size limit, which fails a write as a full disk
// does), at every stage of the file: before anything, in the middle and in the last bytes (a
// compound file's block tables and header, shapelib's headers at the close). Every write
// ends with an error naming the file and the system's reason, the earlier file as it was
// and no temporary left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/AtomicFile.h"
#include "platform/CompoundFile.h"
#include "platform/Exception.h"
#include "platform/GISLayer.h"
#include "support/FullDisk.h"
#include "support/StreamBytes.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::PatternBytes;

namespace fs = std::filesystem;

// A compound file of a small stream (in the small blocks), a folder, a stream written as it
// grows (DirectBytes 4096) and a larger one held until the end, with enough elements that
// its directory takes several blocks.
void WriteCompound(const std::string& folder) {
    const std::string target = folder + "/grid.cfb", temp = folder + "/grid.cfb.part";
    try {
        TCompoundFileWriter writer(temp, 4096, target);
        TCompoundNode& log = writer.AddStream(writer.Root(), "Log");
        writer.Append(log, "a log", 5);
        writer.Release(log);
        TCompoundNode& cells = writer.AddFolder(writer.Root(), "Cells");
        TCompoundNode& grown = writer.AddStream(cells, "Grown");
        TCompoundNode& held = writer.AddStream(writer.Root(), "Held");
        for (unsigned i = 0; i < 40; ++i) {
            const std::string piece = PatternBytes(1000 + i, i);
            writer.Append(grown, piece.data(), piece.size());
            writer.Append(held, piece.data(), 300);
        }
        for (unsigned i = 0; i < 24; ++i) {
            TCompoundNode& small = writer.AddStream(cells, "Small" + std::to_string(i));
            const std::string piece = PatternBytes(70 + i, i);
            writer.Append(small, piece.data(), piece.size());
            writer.Release(small);
        }
        writer.Finish();
    } catch (...) {
        fs::remove(temp);
        throw;
    }
    RenameIntoPlace(temp, target);
}

// A compound file past the block tables that fit in its header (over 109 blocks of them).
void WriteLargeCompound(const std::string& folder) {
    const std::string target = folder + "/large.cfb", temp = folder + "/large.cfb.part";
    TCompoundNode root;
    root.IsFolder = true;
    TCompoundNode& stream = *root.Children.emplace_back(std::make_unique<TCompoundNode>());
    stream.Name = "Cells";
    stream.Bytes = PatternBytes(size_t{8} << 20, 3);
    try {
        WriteCompoundFile(temp, root);
    } catch (const ECompoundFileError& e) {
        fs::remove(temp);
        // WriteCompoundFile names the file it writes.
        throw Exception(std::string(e.what()).replace(0, ("Cannot write " + temp).size(), "Cannot write " + target));
    }
    RenameIntoPlace(temp, target);
}

void WriteText(const std::string& folder) {
    TAtomicTextFile file(folder + "/report.csv");
    for (unsigned i = 0; i < 200; ++i) file.Write("row " + std::to_string(i) + "," + PatternBytes(90, i) + "\r\n");
    file.Commit();
}

void WriteShapefile(const std::string& folder) {
    TGISLayer layer;
    layer.AddField("COL", gftNumber, 8, 0);
    layer.AddField("NAME", gftString, 40, 0);
    layer.AddField("VALUE", gftNumber, 20, 6);
    layer.SetProjection("GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]]");
    for (int i = 0; i < 60; ++i) {
        TGISShape& s = layer.AddShape(GISShapePolygon);
        for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {1.0, 0.0}}) s.AddPoint(x + i, y);
        s.SetField("COL", i);
        s.SetField("NAME", "cell " + std::to_string(i));
        s.SetField("VALUE", i * 0.5);
    }
    layer.SaveToShapefile(folder + "/grid.shp");
}

TEST(OutputFilesOnAFullDisk, FailWithTheSystemsReasonAndLeaveTheEarlierFiles) {
    const test::FullDiskCase cases[] = {
        {"compound file", {"grid.cfb"}, WriteCompound, "grid.cfb"},
        {"text file", {"report.csv"}, WriteText, "report.csv"},
        {"shapefile", {"grid.shp", "grid.shx", "grid.dbf", "grid.prj"}, WriteShapefile, "grid.shp"},
    };
    for (const test::FullDiskCase& c : cases) EXPECT_EQ(test::FaultsOnAFullDisk(c, 512), "") << c.Name;
}

// The block tables of a compound file of more than 7 MB go past its header: the last
// bytes written hold them.
TEST(OutputFilesOnAFullDisk, ACompoundFileFailsInItsLastBlocks) {
    const test::FullDiskCase large{"large compound file", {"large.cfb"}, WriteLargeCompound, "large.cfb"};
    EXPECT_EQ(test::FaultsOnAFullDisk(large, int64_t{1} << 20), "");
}

}  // namespace
}  // namespace kestro
