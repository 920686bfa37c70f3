/*
 * Tests a log tree in which each node holds name=value lines and named child logs, with names
 * matched ignoring case. The tests cover setting and removing values and children, deep copies,
 * the binary stream form and rejection of damaged streams. They also cover TKestroLoggingObject,
 * which keeps its log in a Log stream next to the object's own streams in a structured storage
 * file. TSampleObject stands in for such an object: it adds its own stream and log value and can
 * fail partway through a save.
 */
#include "objects/storage/KestroLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/TestSupport.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const TKestroLog& log) {
    TMemoryStream s;
    log.SaveToStream(s);
    return s.Bytes();
}

// Lines and children in order, children in brackets: a whole tree in one text.
std::string Dump(const TKestroLog& log) {
    std::string out;
    for (const auto& line : log.Lines()) out += line + ";";
    for (int32_t i = 0; i < log.ChildCount(); ++i)
        out += log.ChildName(i) + "[" + Dump(*log.FindChild(log.ChildName(i))) + "]";
    return out;
}

// Builds three levels: root values, a Pollutant child with its own Seasons child, and a childless
// Empty child.
std::unique_ptr<TKestroLog> SampleTree() {
    auto root = std::make_unique<TKestroLog>();
    root->SetValue("Name", "Baseline");
    root->SetValue("Year", "2020");
    auto pollutant = std::make_unique<TKestroLog>();
    pollutant->SetValue("Name", "Ozone");
    auto season = std::make_unique<TKestroLog>();
    season->SetValue("Season 1", "0-364");
    pollutant->SetChild("Seasons", std::move(season));
    root->SetChild("Pollutant", std::move(pollutant));
    root->SetChild("Empty", std::make_unique<TKestroLog>());
    return root;
}

TEST(KestroLogTest, SetValueReplacesInPlaceIgnoringCaseAndDeletesOnEmpty) {
    TKestroLog log;
    log.SetValue("year", "1990");
    log.SetValue("Other", "a=b=c");
    // Replaces the year line in its first position and takes the new spelling, so the line becomes
    // Year=2020.
    log.SetValue("Year", "2020");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Year=2020", "Other=a=b=c"}));
    // Only the first = separates the name, so a=b=c survives as the whole value.
    EXPECT_EQ(log.GetValue("OTHER"), "a=b=c");
    EXPECT_EQ(log.ValueName(1), "Other");
    EXPECT_EQ(log.GetValue("missing"), "");
    // An empty value deletes the line. On a name that is absent it does nothing.
    log.SetValue("YEAR", "");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Other=a=b=c"}));
    log.SetValue("absent", "");
    EXPECT_EQ(log.ValueCount(), 1);
    EXPECT_THROW(log.ValueName(1), ERangeError);
    EXPECT_THROW(log.ChildName(0), ERangeError);
}

TEST(KestroLogTest, SetChildReplacesAndMovesToTheEnd) {
    TKestroLog log;
    log.SetChild("A", std::make_unique<TKestroLog>());
    log.SetChild("B", std::make_unique<TKestroLog>());
    auto replacement = std::make_unique<TKestroLog>();
    replacement->SetValue("x", "1");
    // Replaces A, ignoring case, but moves the child to the end under the new spelling a.
    log.SetChild("a", std::move(replacement));
    EXPECT_EQ(Dump(log), "B[]a[x=1;]");
    EXPECT_EQ(log.FindChild("A")->GetValue("X"), "1");
    EXPECT_EQ(log.FindChild("C"), nullptr);
}

TEST(KestroLogTest, CopyAndAssignAreDeepAndAppend) {
    auto source = SampleTree();
    auto copy = TKestroLog::CreateCopy(*source);
    // Changing the source after the copy leaves the copy's nested child untouched.
    source->FindChild("Pollutant")->SetValue("Name", "PM2.5");
    EXPECT_EQ(copy->FindChild("Pollutant")->GetValue("Name"), "Ozone");
    TKestroLog target;
    target.SetValue("Kept", "1");
    // Assign appends to the existing values and children instead of clearing them first.
    target.Assign(*copy);
    EXPECT_EQ(Dump(target), "Kept=1;" + Dump(*copy));
    target.Assign(target);  // assigning a log to itself doubles it, it does not loop
    // Kept plus the copy's Name and Year make 3 values, which doubling turns into 6.
    EXPECT_EQ(target.ValueCount(), 6);
}

TEST(KestroLogTest, StreamFormMatchesTheDocumentedBytes) {
    // An empty log is two zero 32-bit counts, values then children, the same pair the deep stream
    // below closes with.
    EXPECT_EQ(Bytes(TKestroLog()), std::string(8, '\0'));
    TKestroLog log;
    log.SetValue("A", "1");
    log.SetChild("C", std::make_unique<TKestroLog>());
    const std::string expected("\x01\0\0\0\x03\0\0\0A=1\x01\0\0\0\x01\0\0\0C\0\0\0\0\0\0\0\0", 28);
    EXPECT_EQ(Bytes(log), expected);
}

TEST(KestroLogTest, NestedTreeRoundTripsAndLoadingReplaces) {
    auto tree = SampleTree();
    TMemoryStream s;
    tree->SaveToStream(s);
    // Loading reads exactly the log's bytes, so this trailing integer stays in place.
    s.WriteInt32(99);  // what follows the log in the stream stays unread
    TKestroLog loaded;
    // This value is discarded because loading replaces the whole content.
    loaded.SetValue("Old", "gone");
    s.Seek(0);
    loaded.LoadFromStream(s);
    EXPECT_EQ(s.ReadInt32(), 99);
    EXPECT_EQ(Dump(loaded), Dump(*tree));
    s.Seek(0);
    loaded.LoadFromStream(s);
    EXPECT_EQ(Dump(loaded), Dump(*tree));  // twice is still once
}

TEST(KestroLogTest, DamagedStreamsRaiseAndLeaveTheLogAsItWas) {
    const std::string good = Bytes(*SampleTree());
    TKestroLog log;
    log.SetValue("Kept", "yes");
    // Every truncation raises. The loop reuses one log, which the later check shows was never
    // altered.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        TMemoryStream s(good.substr(0, cut), "results.apvr/Log");
        EXPECT_THROW(log.LoadFromStream(s), EStreamError) << cut;
    }
    // Flipping the top bit of any count or length byte makes it absurd.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // Not every flip must raise, but any error raised has to name the stream it came from.
        bad[i] = static_cast<char>(bad[i] ^ 0x80);
        TMemoryStream s(bad, "results.apvr/Log");
        try {
            TKestroLog other;
            other.LoadFromStream(s);
        } catch (const EStreamError& e) {
            EXPECT_NE(std::string(e.what()).find("results.apvr/Log"), std::string::npos);
        }
    }
    EXPECT_EQ(Dump(log), "Kept=yes;");

    // Children nested far deeper than any real log.
    TMemoryStream deep("", "deep");
    // Nests 5000 children, each with no values and one child named c. Loading refuses this depth
    // with an error.
    for (int i = 0; i < 5000; ++i) {
        deep.WriteInt32(0);
        deep.WriteInt32(1);
        deep.WriteString("c");
    }
    deep.WriteInt32(0);
    deep.WriteInt32(0);
    deep.Seek(0);
    EXPECT_THROW(log.LoadFromStream(deep), EStreamError);
}

// A logging object with a stream of its own, as the grids and configurations have.
class TSampleObject : public TKestroLoggingObject {
public:
    std::string Content = "content";
    bool FailWhileSaving = false;
    // Adds Content after the base values, which is why it follows Version in the reloaded log.
    void UpdateLog() override {
        TKestroLoggingObject::UpdateLog();
        GetLog().SetValue("Content", Content);
    }
    void SaveToStorage(TStructuredStorage& storage) override {
        auto s = storage.CreateStream("Sample");
        s->WriteString(Content);
        // Throws after its stream has been created and written, so the save fails midway.
        if (FailWhileSaving) throw Exception("disk on fire");
        TKestroLoggingObject::SaveToStorage(storage);
    }
    void LoadFromStorage(TStructuredStorage& storage) override {
        // Reads its own stream before the base class reads the log.
        Content = storage.OpenStream("Sample")->ReadString();
        TKestroLoggingObject::LoadFromStorage(storage);
    }
};

class KestroLoggingObjectTest : public testing::Test {
protected:
    // Counts every entry in the temporary folder, so a leftover temporary file would show up.
    size_t FileCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(Dir), {})); }
    test::TempFolder Temp{"logging"};
    std::string Dir = Temp.Path() + "/";
};

TEST_F(KestroLoggingObjectTest, SavesAndLoadsTheLogWithTheObjectsStreams) {
    std::string path = Dir + "object.cfg";
    TSampleObject saved;
    saved.GetLog().SetValue("Version", "4.0");
    saved.SaveToFile(path);

    TSampleObject loaded;
    loaded.GetLog().SetValue("Stale", "x");
    // The stale value is dropped on load.
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Content, "content");
    EXPECT_EQ(Dump(loaded.GetLog()), "Version=4.0;Content=content;");
    loaded.LoadFromFile(path);
    // A second load of the same file still yields two values, not four.
    EXPECT_EQ(loaded.GetLog().ValueCount(), 2);

    auto log = TKestroLoggingObject::LoadLogFromFile(path);
    EXPECT_EQ(Dump(*log), "Version=4.0;Content=content;");
}

TEST_F(KestroLoggingObjectTest, AnEmptyLogFileReadsAsAnEmptyLog) {
    std::string path = Dir + "empty.cfg";
    TKestroLoggingObject().SaveToFile(path);
    auto log = TKestroLoggingObject::LoadLogFromFile(path);
    EXPECT_EQ(log->ValueCount(), 0);
    EXPECT_EQ(log->ChildCount(), 0);
    TStructuredStorage storage(path, TStorageMode::Read);
    // The empty log is still written, as its 8-byte form.
    EXPECT_EQ(storage.OpenStream("Log")->Size(), 8);
}

TEST_F(KestroLoggingObjectTest, AFailedSaveKeepsThePreviousFileAndLeavesNoOther) {
    std::string path = Dir + "object.cfg";
    TSampleObject first;
    first.SaveToFile(path);
    TSampleObject second;
    second.Content = "second";
    second.FailWhileSaving = true;
    EXPECT_THROW(second.SaveToFile(path), Exception);
    // The failed save leaves only the original file, with its first content intact.
    EXPECT_EQ(FileCount(), 1u);
    TSampleObject loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Content, "content");
}

TEST_F(KestroLoggingObjectTest, MissingFilesAndStreamsGiveClearErrors) {
    std::string missing = Dir + "missing.cfg";
    try {
        TKestroLoggingObject::LoadLogFromFile(missing);
        ADD_FAILURE();
    } catch (const Exception& e) {
        // The message carries the path and a fixed prefix and ending.
        EXPECT_EQ(std::string(e.what()), "FATAL ERROR: Unable to open file: " + missing + ".");
    }
    std::string noLog = Dir + "nolog.cfg";
    {
        // Creates a storage file with a stream but no Log stream. Both load paths then raise.
        TStructuredStorage storage(noLog, TStorageMode::Create);
        storage.CreateStream("Other");
    }
    TKestroLoggingObject object;
    EXPECT_THROW(object.LoadFromFile(noLog), Exception);
    EXPECT_THROW(TKestroLoggingObject::LoadLogFromFile(noLog), Exception);
    // Saving into a folder that does not exist raises instead of creating the folder.
    EXPECT_THROW(TKestroLoggingObject().SaveToFile(Dir + "no/such/folder.cfg"), Exception);
}

}  // namespace
}  // namespace kestro
