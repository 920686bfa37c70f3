// A compound file written as it is built has the bytes of the same tree written at once.
#include "platform/CompoundFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/StreamBytes.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::PatternBytes;
using test::ReadWholeFile;

// A writer and, beside it, the same tree kept whole in memory.
struct TMirroredWriter {
    TCompoundFileWriter Writer;
    TCompoundNode Whole;
    std::map<const TCompoundNode*, TCompoundNode*> Mirror;
    TMirroredWriter(const std::string& path, size_t directBytes) : Writer(path, directBytes) {
        Whole.IsFolder = true;
        Mirror[&Writer.Root()] = &Whole;
    }
    TCompoundNode& Add(TCompoundNode& folder, const std::string& name, bool isFolder) {
        TCompoundNode& added = isFolder ? Writer.AddFolder(folder, name) : Writer.AddStream(folder, name);
        auto copy = std::make_unique<TCompoundNode>();
        copy->Name = name;
        copy->IsFolder = isFolder;
        Mirror[&added] = Mirror[&folder]->Children.emplace_back(std::move(copy)).get();
        return added;
    }
    void Append(TCompoundNode& stream, const std::string& bytes) {
        Writer.Append(stream, bytes.data(), bytes.size());
        Mirror[&stream]->Bytes += bytes;
    }
};

// Streams written in turns (several open at once, one growing past the bytes kept in
// memory while later ones wait), a folder that gets a stream after a later sibling was
// made, an empty stream, streams released in another order than they were made: the file
// has the bytes of the finished tree written in one go.
TEST(CompoundFileWriter, WritingAsItIsBuiltGivesTheBytesOfTheWholeTree) {
    test::TempFolder temp("compound");
    const std::string built = temp.Path() + "/built.cfb", whole = temp.Path() + "/whole.cfb";
    {
        TMirroredWriter w(built, 5000);
        TCompoundNode& root = w.Writer.Root();
        TCompoundNode& log = w.Add(root, "Log", false);
        w.Append(log, "short log");
        w.Writer.Release(log);
        TCompoundNode& big = w.Add(root, "Big", false);
        TCompoundNode& index = w.Add(root, "Index", false);
        TCompoundNode& folder = w.Add(root, "Folder", true);
        TCompoundNode& inner = w.Add(folder, "Inner", false);
        TCompoundNode& tail = w.Add(root, "Tail", false);
        w.Add(root, "Empty", false);
        for (unsigned i = 0; i < 40; ++i) {
            const std::string chunk = PatternBytes(700 + i, i), entry = PatternBytes(13, i + 99);
            w.Append(big, chunk);
            w.Append(index, entry);
            if (i % 3 == 0) w.Append(inner, entry.substr(0, 5));
            if (i % 7 == 0) w.Append(tail, chunk.substr(0, 100));
        }
        EXPECT_TRUE(big.InFile);
        EXPECT_FALSE(index.InFile);
        w.Writer.Release(tail);
        w.Writer.Release(index);
        w.Writer.Release(big);
        TCompoundNode& late = w.Add(folder, "Late", false);
        w.Append(late, PatternBytes(9000, 5));
        w.Writer.Finish();
        WriteCompoundFile(whole, w.Whole);
    }
    const std::string bytes = ReadWholeFile(built);
    EXPECT_GT(bytes.size(), 40u * 700);
    EXPECT_EQ(bytes, ReadWholeFile(whole));
    auto reader = TCompoundFolderReader::OpenFile(built);
    auto big = reader->OpenStream("Big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->Size(), 40 * 700 + 39 * 40 / 2);
}

// A stream that waits in memory behind an open one while it grows past a block: its bytes
// are held in blocks, read back and overwritten across their boundaries from any position,
// and the file has the bytes of the whole tree.
TEST(CompoundFileWriter, AStreamWaitingPastABlockIsHeldReadAndRewrittenInPlace) {
    test::TempFolder temp("compound");
    const std::string built = temp.Path() + "/built.cfb", whole = temp.Path() + "/whole.cfb";
    const size_t first = TCompoundNode::FirstBytes, block = TCompoundNode::BlockBytes;
    {
        TMirroredWriter w(built, 5000);
        TCompoundNode& root = w.Writer.Root();
        TCompoundNode& open = w.Add(root, "Open", false);
        TCompoundNode& waiting = w.Add(root, "Waiting", false);
        w.Append(open, "first");
        // Pieces that end short of the first bytes, on their end, across a block and within one.
        for (size_t piece : {first - 3, size_t{3}, block + 17, size_t{1} << 16})
            w.Append(waiting, PatternBytes(piece, 3));
        EXPECT_FALSE(waiting.InFile);
        EXPECT_EQ(waiting.Blocks.size(), 2u);
        EXPECT_EQ(waiting.HeldSize(), static_cast<size_t>(waiting.Size));
        std::string& mirror = w.Mirror[&waiting]->Bytes;
        EXPECT_EQ(waiting.HeldBytes(), mirror);
        for (size_t at : {size_t{0}, first - 2, first + block - 5, mirror.size() - 7}) {
            const std::string patch = PatternBytes(9, static_cast<unsigned>(at));
            const size_t n = std::min(patch.size(), mirror.size() - at);
            waiting.OverwriteHeld(at, patch.data(), n);
            mirror.replace(at, n, patch, 0, n);
            std::string back(12, '\0');
            ASSERT_EQ(waiting.ReadHeld(at > 1 ? at - 1 : 0, back.data(), back.size()),
                      std::min<size_t>(12, mirror.size() - (at > 1 ? at - 1 : 0)));
            back.resize(std::min<size_t>(12, mirror.size() - (at > 1 ? at - 1 : 0)));
            EXPECT_EQ(back, mirror.substr(at > 1 ? at - 1 : 0, 12)) << at;
        }
        w.Writer.Release(waiting);
        w.Append(open, PatternBytes(20000, 4));
        w.Writer.Finish();
        WriteCompoundFile(whole, w.Whole);
    }
    EXPECT_EQ(ReadWholeFile(built), ReadWholeFile(whole));
}

// A writer given up leaves only the file it was given, for the caller to remove. While it
// writes, that file is the only one too (no working file of the library's own beside it),
// so a process killed outright in the middle of a save leaves nothing else either.
TEST(CompoundFileWriter, AWriterGivenUpLeavesNothingElse) {
    test::TempFolder temp("compound");
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
            found.push_back(entry.path().filename().string());
        return found;
    };
    {
        TCompoundFileWriter writer(temp.Path() + "/given-up.cfb", 100);
        TCompoundNode& stream = writer.AddStream(writer.Root(), "Data");
        const std::string bytes = PatternBytes(1000, 1);
        writer.Append(stream, bytes.data(), bytes.size());
        EXPECT_EQ(names(), std::vector<std::string>{"given-up.cfb"});
    }
    EXPECT_EQ(names(), std::vector<std::string>{"given-up.cfb"});
}

}  // namespace
}  // namespace kestro
