#include "platform/AtomicFile.h"
#include "platform/Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace kestro;
using kestro::test::ReadWholeFile;
using kestro::test::TempFolder;
namespace fs = std::filesystem;

namespace {

void WriteThrough(const std::string& target, const std::string& text) {
    TAtomicTextFile file(target);
    file.Write(text);
    file.Commit();
}

// The names in a folder that are temporaries of ours.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (IsTemporaryName(entry.path().string())) found.push_back(entry.path().filename().string());
    return found;
}

// A process id that no process has: that of a child which has ended.
pid_t EndedProcessId() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(AtomicFile, SymbolicLinkLeadsToTheFileThatGetsTheContent) {
    TempFolder dir;
    const std::string real = dir.Write("data/real.txt", "old");
    const std::string link = dir.File("link.txt");
    fs::create_symlink("data/real.txt", link);
    // A link to a link, and a link to a file that does not exist yet.
    const std::string second = dir.File("second.txt");
    fs::create_symlink(link, second);
    const std::string dangling = dir.File("dangling.txt");
    fs::create_symlink("data/new.txt", dangling);

    WriteThrough(link, "one");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(real), "one");
    WriteThrough(second, "two");
    EXPECT_TRUE(fs::is_symlink(second));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(real), "two");
    WriteThrough(dangling, "three");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ReadWholeFile(dir.File("data/new.txt")), "three");
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
    EXPECT_TRUE(Temporaries(dir.File("data")).empty());
}

TEST(AtomicFile, ExistingFileKeepsItsModeAndNewFileFollowsTheUmask) {
    TempFolder dir;
    for (mode_t mode : {0600, 0640, 0444, 0755}) {
        const std::string target = dir.Write("m" + std::to_string(mode) + ".txt", "old");
        chmod(target.c_str(), mode);
        WriteThrough(target, "new");
        EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
        EXPECT_EQ(ReadWholeFile(target), "new");
    }
    const mode_t mask = umask(027);
    WriteThrough(dir.File("fresh.txt"), "x");
    umask(mask);
    EXPECT_EQ(ModeOf(dir.File("fresh.txt")), 0640u);
}

TEST(AtomicFile, DeviceAndFifoTargetsAreWrittenDirectly) {
    TempFolder dir;
    WriteThrough("/dev/null", "nothing");
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t reader = fork();
    if (reader == 0) {
        // The child reads the pipe into a file and ends.
        {
            std::ifstream in(fifo, std::ios::binary);
            std::ofstream out(dir.File("received"), std::ios::binary);
            out << in.rdbuf();
        }
        _exit(0);
    }
    WriteThrough(fifo, "through the pipe");
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(ReadWholeFile(dir.File("received")), "through the pipe");
}

TEST(AtomicFile, TemporariesOfEndedProcessesGoAndOthersStay) {
    TempFolder dir;
    const std::string target = dir.Write("o3.aqg", "old");
    const std::string stale = target + TemporaryMarker + std::to_string(EndedProcessId()) + "-1083";
    const std::string live = target + TemporaryMarker + std::to_string(getppid()) + "-7";
    const std::string otherTarget = dir.File("pm.aqg") + TemporaryMarker + std::to_string(EndedProcessId()) + "-1";
    const std::string moved = dir.File("o3.aqg.kestro-old-1-1");
    for (const std::string& name : {stale, live, otherTarget, moved}) std::ofstream(name) << "half";
    EXPECT_TRUE(IsTemporaryName(stale));
    EXPECT_FALSE(IsTemporaryName(moved));
    EXPECT_FALSE(IsTemporaryName(dir.Path() + "/o3.aqg"));

    WriteThrough(target, "new");
    EXPECT_EQ(ReadWholeFile(target), "new");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));         // its process may still be writing
    EXPECT_TRUE(fs::exists(otherTarget));  // another target's: its own next write removes it
    EXPECT_TRUE(fs::exists(moved));
}

// The compound-file library's working files that a killed save left (".gsf-save-*") go
// with the next write beside them; one that a process holds open, one changed lately
// (its save may be renaming it) and what is no regular file stay.
TEST(AtomicFile, StaleWorkingFilesOfCompoundSavesGoAndOthersStay) {
    TempFolder dir;
    const std::string target = dir.Write("o3.aqg", "old");
    const auto saveFile = [&](const std::string& name, bool old) {
        const std::string path = dir.Write(std::string(CompoundSaveMarker) + name, "half a compound file");
        if (old) fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(StaleSaveSeconds + 60));
        return path;
    };
    const std::string stale = saveFile("Ab12Cd", true);
    const std::string inUse = saveFile("Ef34Gh", true);
    const std::string recent = saveFile("Ij56Kl", false);
    const std::string folder = dir.File(std::string(CompoundSaveMarker) + "Mn78Op");
    fs::create_directory(folder);
    const int held = ::open(inUse.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    WriteThrough(target, "new");
    ::close(held);
    EXPECT_EQ(ReadWholeFile(target), "new");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(inUse));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::is_directory(folder));
}

// A command's outputs go in place together: a device that refuses its bytes (/dev/full)
// fails the set before a file completed earlier replaces its target.
TEST(AtomicFile, OutputSetPutsNothingInPlaceWhenADeviceRefusesItsFile) {
    TempFolder dir;
    const std::string exported = dir.Write("export.csv", "old");
    {
        TOutputSet outputs;
        WriteThrough(exported, "new");
        WriteThrough("/dev/full", "grid");
        EXPECT_THROW(outputs.Commit(), Exception);
    }
    EXPECT_EQ(ReadWholeFile(exported), "old");
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

TEST(AtomicFile, FailedWriteLeavesTheTargetAndNoTemporary) {
    TempFolder dir;
    const std::string target = dir.Write("keep.txt", "old");
    {
        TAtomicTextFile file(target);
        file.Write("never committed");
    }
    EXPECT_EQ(ReadWholeFile(target), "old");
    fs::create_directory(dir.File("folder"));
    EXPECT_THROW(WriteThrough(dir.File("folder"), "x"), Exception);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}
