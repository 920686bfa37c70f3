/*
 * Tests TStructuredStorage, a compound file of nested folders and streams. Files are built through
 * CreateFolder and CreateStream, then opened in Read mode and checked by name, by bytes, by an
 * outside reader and by their error messages. A Create-mode storage replaces the file at its path
 * when closed or when it leaves scope normally. An exception while it is in scope, or a call to
 * Discard, keeps the previous file, and no temporary file stays behind. The last tests cover
 * TGIS_LayerSS, which stores a shapefile's three files in a stream as length-prefixed blocks and
 * writes them back out.
 */
#include "objects/storage/StructuredStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/System.h"
#include "support/FullDisk.h"
#include "support/StreamBytes.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::PatternBytes;
using test::ReadWholeFile;
using test::WriteWholeFile;

namespace fs = std::filesystem;

using test::MessageOf;

class StructuredStorageTest : public testing::Test {
protected:
    // Files of the folder other than the ones named: temporary files left behind.
    std::vector<std::string> FilesIn() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
        // Sorting lets the result be compared with a fixed list whatever order the directory
        // gives. Every entry is listed, so a leftover temporary file fails that comparison.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Each test gets a fresh folder, and Dir ends with a slash so file names can be appended
    // directly.
    test::TempFolder Temp{"storage"};
    std::string Dir = Temp.Path() + "/";
};

// A file with nested folders and a stream larger than one sector block.
void WriteSample(const std::string& path) {
    TStructuredStorage root(path, TStorageMode::Create);
    root.CreateStream("Log")->WriteString("root log");
    TStructuredStorage* grid = root.CreateFolder("TGrid");
    // An ASSERT in a void helper returns only from the helper; the calling test then carries on.
    ASSERT_NE(grid, nullptr);
    auto big = grid->CreateStream("Values");
    big->Write(PatternBytes(10000, 1).data(), 10000);
    TStructuredStorage* inner = grid->CreateFolder("Definition");
    ASSERT_NE(inner, nullptr);
    inner->CreateStream("MetaData")->Write("abc", 3);
    inner->CreateStream("Empty");
    // After Close the file is complete on disk, ready to be opened in Read mode.
    root.Close();
}

TEST_F(StructuredStorageTest, ReadsBackFoldersAndStreamsInAnyLetterCase) {
    std::string path = Dir + "sample.aqg";
    WriteSample(path);
    // Only the finished file is in the folder; nothing temporary remains.
    EXPECT_EQ(FilesIn(), std::vector<std::string>{"sample.aqg"});

    TStructuredStorage root(path, TStorageMode::Read);
    EXPECT_EQ(root.Mode(), TStorageMode::Read);
    // Names are found regardless of letter case: the stream was created as Log and the folder as
    // TGrid.
    auto log = root.OpenStream("LOG");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->ReadString(), "root log");
    TStructuredStorage* grid = root.OpenFolder("tgrid");
    // Opening the same folder again under another case gives back the same pointer.
    EXPECT_EQ(root.OpenFolder("TGRID"), grid);
    auto big = grid->OpenStream("Values");
    ASSERT_NE(big, nullptr);
    // The buffer is sized from the stream's Size, so ReadBuffer takes the whole stream.
    std::string bytes(static_cast<size_t>(big->Size()), '\0');
    big->ReadBuffer(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, PatternBytes(10000, 1));
    auto meta = grid->OpenFolder("Definition")->OpenStream("MetaData");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->Size(), 3);
    EXPECT_EQ(grid->OpenFolder("Definition")->OpenStream("Empty")->Size(), 0);
}

TEST_F(StructuredStorageTest, AnIndependentReaderFindsTheSameNamesAndBytes) {
    std::string path = Dir + "sample.aqg";
    WriteSample(path);
    std::string script = Dir + "list.py";
    // Using the olefile Python package, the script prints every stream and folder with its
    // slash-joined path, plus each stream's bytes in hex.
    WriteWholeFile(script,
                   "import sys, olefile\n"
                   "ole = olefile.OleFileIO(sys.argv[1])\n"
                   "for entry in ole.listdir(streams=True, storages=True):\n"
                   "    name = '/'.join(entry)\n"
                   "    if ole.get_type(entry) == olefile.STGTY_STREAM:\n"
                   "        print('S', name, ole.openstream(entry).read().hex())\n"
                   "    else:\n"
                   "        print('D', name)\n");
    // stderr is joined to the output, so a failing script's message shows in the assertion text.
    std::string cmd = "/usr/bin/python3 '" + script + "' '" + path + "' 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // A non-zero status, for instance when python3 or olefile is absent or the file is rejected,
    // fails here with the output shown.
    ASSERT_EQ(pclose(pipe), 0) << out;

    // Lowercase hex, two digits per byte, in the form Python's bytes.hex writes.
    auto hex = [](const std::string& s) {
        static const char* digits = "0123456789abcdef";
        std::string h;
        for (unsigned char c : s) {
            h += digits[c >> 4];
            h += digits[c & 15];
        }
        return h;
    };
    // WriteString puts a 4-byte little-endian length before the text, so Log holds 8, 0, 0, 0 and
    // then root log, 12 bytes in all. Folders carry no bytes.
    std::map<std::string, std::string> expected = {
        {"S Log", hex(std::string("\x08\0\0\0root log", 12))}, {"D TGrid", ""},
        {"S TGrid/Values", hex(PatternBytes(10000, 1))},       {"D TGrid/Definition", ""},
        {"S TGrid/Definition/MetaData", hex("abc")},           {"S TGrid/Definition/Empty", ""},
    };
    std::map<std::string, std::string> found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The search starts past the type letter and its blank, so the key runs up to the blank
        // before the hex. An empty stream's hex is empty either way. Folder lines are keyed whole.
        auto second = line.find(' ', 2);
        if (line[0] == 'S')
            found[line.substr(0, second)] = second == std::string::npos ? "" : line.substr(second + 1);
        else
            found[line] = "";
    }
    EXPECT_EQ(found, expected) << out;
}

TEST_F(StructuredStorageTest, OpeningFailuresGiveTheirMessagesAndCreateNothing) {
    std::string missing = Dir + "missing.aqg";
    // A missing file in Read mode gives the plain open message without the storage's own words,
    // and no file is created.
    EXPECT_EQ(MessageOf([&] { TStructuredStorage s(missing, TStorageMode::Read); }),
              "FATAL ERROR: Unable to open file: " + missing + ".");
    EXPECT_FALSE(fs::exists(missing));

    std::string text = Dir + "text.aqg";
    WriteWholeFile(text, "this is not a compound file at all, just some text");
    // One line: the storage's words, then the path and the reason.
    const std::string couldNot = "ERROR: FATAL ERROR: TStructuredStorage object could not be created: ";
    // A file without the compound file signature is refused as damaged.
    EXPECT_EQ(AsErrorLines(MessageOf([&] { TStructuredStorage s(text, TStorageMode::Read); })),
              couldNot + text + " is damaged or not a compound file (No OLE2 signature).");
    // Creating inside a folder that does not exist passes on the system's reason.
    EXPECT_EQ(
        AsErrorLines(MessageOf([&] { TStructuredStorage s(Dir + "no/such/folder/x.aqg", TStorageMode::Create); })),
        couldNot + "Cannot create " + Dir + "no/such/folder/x.aqg: No such file or directory");
    // A folder's own path is refused in both modes, with different wording for Create and Read.
    EXPECT_EQ(AsErrorLines(MessageOf([&] { TStructuredStorage s(Dir, TStorageMode::Create); })),
              couldNot + Dir + " is a folder.");
    EXPECT_EQ(AsErrorLines(MessageOf([&] { TStructuredStorage s(Dir, TStorageMode::Read); })),
              couldNot + "Cannot open " + Dir + ": it is a folder.");
    // None of the failed opens left a file, temporary or otherwise; only the text file written
    // here remains.
    EXPECT_EQ(FilesIn(), std::vector<std::string>{"text.aqg"});
}

TEST_F(StructuredStorageTest, ReadModeRefusesCreatesAndReportsMissingElements) {
    std::string path = Dir + "sample.aqg";
    WriteSample(path);
    TStructuredStorage root(path, TStorageMode::Read);
    const std::string readOnly = "TStructuredStorage object was opened in ReadOnly mode.";
    // Read mode refuses every create, folder or stream alike, with the same message.
    EXPECT_EQ(MessageOf([&] { root.CreateFolder("X"); }), readOnly);
    EXPECT_EQ(MessageOf([&] { root.CreateStream("X"); }), readOnly);
    EXPECT_EQ(MessageOf([&] { root.OpenFolder("Nope"); }), "TStructuredStorage object: Unable to open folder Nope");
    // Log exists but is a stream, so opening it as a folder fails just like a missing name.
    EXPECT_EQ(MessageOf([&] { root.OpenFolder("Log"); }), "TStructuredStorage object: Unable to open folder Log");
    EXPECT_EQ(MessageOf([&] { root.OpenStream("Nope"); }), "TStructuredStorage object: Unable to open stream Nope");
    // A failed open leaves the storage's status code in LastResult.
    EXPECT_EQ(root.LastResult, STG_E_FILENOTFOUND);
    // a folder is not a stream
    EXPECT_EQ(MessageOf([&] { root.OpenStream("TGrid"); }), "TStructuredStorage object: Unable to open stream TGrid");
    auto log = root.OpenStream("Log");
    // A stream from a Read-mode storage cannot be written.
    EXPECT_THROW(log->WriteInt32(1), EStreamError);
}

TEST_F(StructuredStorageTest, CreateModeRefusesDuplicatesAndBadNamesWithoutReplacing) {
    std::string path = Dir + "dup.aqg";
    {
        TStructuredStorage root(path, TStorageMode::Create);
        auto first = root.CreateStream("Data");
        first->WriteString("first");
        // Names must be unique regardless of letter case and across kinds: DATA and the folder
        // data both clash with the stream Data. The existing stream is kept.
        EXPECT_EQ(MessageOf([&] { root.CreateStream("DATA"); }),
                  "TStructuredStorage object: Unable to create stream DATA");
        EXPECT_EQ(root.LastResult, STG_E_FILEALREADYEXISTS);
        EXPECT_EQ(MessageOf([&] { root.CreateFolder("data"); }),
                  "TStructuredStorage object: Unable to create folder data");
        TStructuredStorage* folder = root.CreateFolder("F");
        ASSERT_NE(folder, nullptr);
        // Creating an existing folder again throws, and the first folder stays reachable under any
        // case.
        EXPECT_THROW(root.CreateFolder("f"), Exception);
        EXPECT_EQ(root.OpenFolder("f"), folder);
        // Refused names: empty, ones containing /, \, : or !, and one of 32 characters. Each
        // refused stream name sets LastResult to STG_E_INVALIDNAME.
        for (const char* bad : {"", "a/b", "a\\b", "a:b", "a!b", "abcdefghijklmnopqrstuvwxyz012345"}) {
            EXPECT_THROW(root.CreateStream(bad), Exception) << bad;
            EXPECT_EQ(root.LastResult, STG_E_INVALIDNAME) << bad;
            EXPECT_THROW(root.CreateFolder(bad), Exception) << bad;
        }
        // A stream of this file opened again starts at 0 and sees what was written.
        first->WriteInt32(5);
        // Data now holds 4 + 5 bytes for the string and 4 for the integer, 13 in all. Opened again
        // while the first handle is still open, it already sees the integer.
        auto again = root.OpenStream("data");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->Position(), 0);
        EXPECT_EQ(again->ReadString(), "first");
        EXPECT_EQ(again->ReadInt32(), 5);
    }
    // Leaving the scope without Close still writes the file, so the reread finds the 13 bytes.
    TStructuredStorage reread(path, TStorageMode::Read);
    EXPECT_EQ(reread.OpenStream("Data")->Size(), 13);
}

// Two streams of several buffers' length read in turn, in pieces of every size, with seeks
// back and forth within and beyond what was read ahead: every piece holds the stored bytes
// and the positions follow the reads; a read at the end gives what is left.
TEST_F(StructuredStorageTest, PiecesOfAnySizeAndSeeksAnywhereReadTheStoredBytes) {
    const std::string path = Dir + "pieces.aqg";
    const std::string first = PatternBytes(300000, 3), second = PatternBytes(150001, 4);
    {
        TStructuredStorage root(path, TStorageMode::Create);
        root.CreateStream("First")->Write(first.data(), first.size());
        root.CreateStream("Second")->Write(second.data(), second.size());
        root.Close();
    }
    TStructuredStorage root(path, TStorageMode::Read);
    // Both streams stay open and are read in turn, so reading one must not disturb the other's
    // position or bytes.
    std::unique_ptr<TStream> streams[] = {root.OpenStream("First"), root.OpenStream("Second")};
    const std::string* stored[] = {&first, &second};
    // (stream, seek to or -1, bytes to read)
    const struct {
        int Stream;
        int64_t SeekTo;
        size_t Count;
    } steps[] = {{0, -1, 4},      {1, -1, 1},     {0, -1, 70000},  {1, -1, 65536}, {0, 10, 3},
                 {1, 65535, 2},   {0, 200000, 8}, {0, 199990, 30}, {1, -1, 100},   {0, 0, 300000},
                 {1, 150000, 10}, {0, 299999, 5}, {1, 3, 131072},  {0, 65536, 1},  {1, -1, 7}};
    for (const auto& step : steps) {
        TStream& stream = *streams[step.Stream];
        const std::string& bytes = *stored[step.Stream];
        if (step.SeekTo >= 0) stream.Seek(step.SeekTo);
        const int64_t at = stream.Position();
        std::string piece(step.Count, '\0');
        const size_t n = stream.Read(piece.data(), piece.size());
        // A read near the end returns only what is left. For example, Second is 150001 bytes long,
        // so seeking to 150000 and asking for 10 gives 1 byte.
        const size_t expected = std::min(step.Count, bytes.size() - static_cast<size_t>(at));
        ASSERT_EQ(n, expected) << "stream " << step.Stream << " at " << at;
        EXPECT_EQ(piece.substr(0, n), bytes.substr(static_cast<size_t>(at), n))
            << "stream " << step.Stream << " at " << at;
        EXPECT_EQ(stream.Position(), at + static_cast<int64_t>(n));
    }
    // Seeking one byte beyond First's 300000 bytes throws.
    EXPECT_THROW(streams[0]->Seek(300001), Exception);
}

// Each OpenStream has its own position, so a partial read on an earlier handle does not move it.
TEST_F(StructuredStorageTest, OpenStreamStartsAtZeroAfterAnEarlierPartialRead) {
    std::string path = Dir + "sample.aqg";
    WriteSample(path);
    TStructuredStorage root(path, TStorageMode::Read);
    auto first = root.OpenStream("Log");
    first->ReadInt32();
    auto second = root.OpenStream("Log");
    EXPECT_EQ(second->Position(), 0);
    EXPECT_EQ(second->ReadString(), "root log");
}

// An empty Create storage dropped at the end of its scope replaces the sample, and Log no longer
// exists.
TEST_F(StructuredStorageTest, CreatingOverAnExistingFileReplacesIt) {
    std::string path = Dir + "sample.aqg";
    WriteSample(path);
    { TStructuredStorage root(path, TStorageMode::Create); }
    TStructuredStorage root(path, TStorageMode::Read);
    EXPECT_THROW(root.OpenStream("Log"), Exception);
    EXPECT_EQ(FilesIn(), std::vector<std::string>{"sample.aqg"});
}

// Throwing while the new storage is in scope leaves the old file unchanged, byte for byte.
TEST_F(StructuredStorageTest, AnExceptionWhileBuildingLeavesThePreviousFile) {
    std::string path = Dir + "sample.aqg";
    WriteSample(path);
    std::string before = ReadWholeFile(path);
    try {
        TStructuredStorage root(path, TStorageMode::Create);
        root.CreateStream("Log")->WriteString("half");
        throw Exception("failed half way");
    } catch (const Exception&) {}
    EXPECT_EQ(ReadWholeFile(path), before);
    {
        TStructuredStorage root(path, TStorageMode::Create);
        // Discard also drops what was being built and keeps the old file.
        root.Discard();
    }
    EXPECT_EQ(ReadWholeFile(path), before);
    // Neither abandoned build leaves a temporary file behind.
    EXPECT_EQ(FilesIn(), std::vector<std::string>{"sample.aqg"});
}

// Damaged files: cut at many lengths or with bytes flipped, a file either
// fails to open with the storage message, or reads with clear errors; it
// never crashes or hangs.
TEST_F(StructuredStorageTest, TruncatedAndBitFlippedFilesFailCleanly) {
    std::string path = Dir + "sample.aqg";
    WriteSample(path);
    const std::string good = ReadWholeFile(path);
    // Reads the Log string and all of TGrid/Values, so damage anywhere in them surfaces as an
    // exception.
    auto readAll = [](const std::string& file) {
        TStructuredStorage root(file, TStorageMode::Read);
        std::string total;
        total += root.OpenStream("Log")->ReadString();
        auto values = root.OpenFolder("TGrid")->OpenStream("Values");
        std::string bytes(static_cast<size_t>(values->Size()), '\0');
        values->ReadBuffer(bytes.data(), bytes.size());
        return total + bytes;
    };
    std::string damaged = Dir + "damaged.aqg";
    int opened = 0;
    // Cuts at 0, 100, 511, 512 and 1536 bytes, at half the file and one byte short of it.
    std::vector<std::string> variants;
    for (size_t cut :
         {size_t(0), size_t(100), size_t(511), size_t(512), size_t(1536), good.size() / 2, good.size() - 1})
        variants.push_back(good.substr(0, cut));
    // One bit is flipped every 97 bytes, the bit chosen by the offset modulo 8, so flips land at
    // many places and bit positions.
    for (size_t i = 0; i < good.size(); i += 97) {
        std::string flipped = good;
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
        variants.push_back(flipped);
    }
    for (const auto& bytes : variants) {
        WriteWholeFile(damaged, bytes);
        // Only Exception is caught; any other exception type escapes and fails the test.
        try {
            readAll(damaged);
            ++opened;
        } catch (const Exception&) {
            // a clear error is what we want
        }
    }
    EXPECT_GT(opened, 0);  // most flips hit stream content, which the storage cannot tell
}

TEST(ShapefileInStreamTest, ThreeBlocksRoundTripAndSkip) {
    test::TempFolder temp{"shape"};
    std::string dir = temp.Path() + "/";
    std::string source = dir + "src.shp";
    WriteWholeFile(source, PatternBytes(300, 2));
    WriteWholeFile(dir + "src.shx", PatternBytes(5, 3));
    WriteWholeFile(dir + "src.dbf", "");
    TMemoryStream stream;
    TGIS_LayerSS layer;
    // Each of the .shp, .shx and .dbf files becomes a 4-byte length and its bytes, giving 4 + 300,
    // 4 + 5 and 4 + 0, then the 4-byte 42.
    layer.SaveShapefileToStream(source, stream);
    stream.WriteInt32(42);
    EXPECT_EQ(stream.Size(), 4 + 300 + 4 + 5 + 4 + 0 + 4);

    stream.Seek(0);
    // Skip reads the three lengths and moves past their bytes, leaving the position at the 42.
    TGIS_LayerSS::SkipShapefileInStream(stream);
    EXPECT_EQ(stream.ReadInt32(), 42);

    stream.Seek(0);
    // The files are written beside the target under its base name with .shx and .dbf; the empty
    // .dbf block still yields an empty file.
    layer.LoadShapefileFromStream(stream, dir + "copy.shp");
    EXPECT_EQ(ReadWholeFile(dir + "copy.shp"), PatternBytes(300, 2));
    EXPECT_EQ(ReadWholeFile(dir + "copy.shx"), PatternBytes(5, 3));
    EXPECT_TRUE(fs::exists(dir + "copy.dbf"));
    EXPECT_EQ(fs::file_size(dir + "copy.dbf"), 0u);

    // Three empty files are three zero counts.
    TMemoryStream empty(std::string(12, '\0'), "empty");
    TGIS_LayerSS::SkipShapefileInStream(empty);
    EXPECT_EQ(empty.Position(), 12);

    // A block cut short writes no file at all.
    std::string cut = stream.Bytes().substr(0, 4 + 300 + 4 + 2);
    // The .shx block claims 5 bytes but has 2, so loading throws EStreamError and bad.shp never
    // appears. Skipping fails the same way.
    TMemoryStream truncated(cut, "grid.cfgr/TGrid");
    EXPECT_THROW(layer.LoadShapefileFromStream(truncated, dir + "bad.shp"), EStreamError);
    EXPECT_FALSE(fs::exists(dir + "bad.shp"));
    TMemoryStream truncatedSkip(cut, "grid.cfgr/TGrid");
    EXPECT_THROW(TGIS_LayerSS::SkipShapefileInStream(truncatedSkip), EStreamError);

    // A source shapefile that does not exist cannot be saved.
    EXPECT_THROW(layer.SaveShapefileToStream(dir + "none.shp", stream), Exception);
}

// A grid's shapefile taken out of its stream onto a full disk: at every stage of its files
// the three fail together, naming the file and the system's reason, and the earlier ones stay.
TEST(ShapefileInStreamTest, OnAFullDiskTheEarlierFilesStay) {
    test::TempFolder temp{"shape"};
    const std::string source = temp.File("src.shp");
    WriteWholeFile(source, PatternBytes(9000, 2));
    WriteWholeFile(temp.File("src.shx"), PatternBytes(3000, 3));
    WriteWholeFile(temp.File("src.dbf"), PatternBytes(5000, 4));
    TMemoryStream stream;
    TGIS_LayerSS().SaveShapefileToStream(source, stream);
    const test::FullDiskCase copy{"embedded shapefile",
                                  {"copy.shp", "copy.shx", "copy.dbf"},
                                  [&](const std::string& dir) {
                                      // Each run loads from the start, so the stream is rewound;
                                      // an earlier run leaves it at the end.
                                      stream.Seek(0);
                                      TGIS_LayerSS().LoadShapefileFromStream(stream, dir + "/copy.shp");
                                  },
                                  "copy.shp"};
    EXPECT_EQ(test::FaultsOnAFullDisk(copy, 512), "");
}

TEST(ShapefileInStreamTest, OnlyPlainBaseNamesAreAccepted) {
    for (const char* good : {"County", "us.county", "a..b", "My Grid 2"}) EXPECT_NO_THROW(CheckShapefileBaseName(good));
    // Dots inside a name are allowed. Refused are . and .. alone, any path separator, an absolute
    // path and an embedded NUL. The NUL case gives its length so the string keeps all three
    // characters.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "../etc/passwd", "a/b", "a\\b", "/abs", std::string("a\0b", 3)})
        EXPECT_THROW(CheckShapefileBaseName(bad), Exception) << bad;
}

}  // namespace
}  // namespace kestro
