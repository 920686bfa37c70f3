#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/Exception.h"
#include "platform/Interrupt.h"

namespace kestro {

namespace {

// Symbolic links followed before a target is taken for a loop.
constexpr int MaxLinks = 40;

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file gets from the process's umask, read without changing it.
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Umask:")) return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    static std::mutex lock;  // without /proc: umask can only be read by setting it
    std::lock_guard<std::mutex> guard(lock);
    mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// The process id in a temporary name after its marker; 0 when there is none.
pid_t PidInTemporaryName(const std::string& name, size_t markerEnd) {
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data() + markerEnd, name.data() + name.size(), pid);
    return ec == std::errc() && end < name.data() + name.size() && *end == '-' ? pid : 0;
}

// A file of the folder that may be a stale working file of the compound-file library.
struct TSaveFile {
    std::string Path;
    dev_t Device;
    ino_t Inode;
};

// Drops from files every one that a process holds open. False when that cannot be
// told: /proc cannot be read, or a process of this user does not show its open files.
// Processes of other users are passed over: a file they write is theirs, not ours.
bool DropFilesHeldOpen(std::vector<TSaveFile>& files) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool known = true;
    while (const dirent* process = readdir(proc)) {
        if (files.empty() || !known) break;
        const std::string name = process->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string fdFolder = "/proc/" + name + "/fd";
        DIR* fds = opendir(fdFolder.c_str());
        if (!fds) {
            struct stat owner {};
            if (errno != ENOENT && stat(("/proc/" + name).c_str(), &owner) == 0 && owner.st_uid == geteuid())
                known = false;
            continue;
        }
        while (const dirent* fd = readdir(fds)) {
            struct stat st {};
            if (fd->d_name[0] == '.' || stat((fdFolder + "/" + fd->d_name).c_str(), &st) != 0) continue;
            std::erase_if(files, [&](const TSaveFile& f) { return f.Device == st.st_dev && f.Inode == st.st_ino; });
        }
        closedir(fds);
    }
    closedir(proc);
    return known;
}

// Removes the compound-file library's working files in the folder that a save killed
// outright left: regular files of this user named CompoundSaveMarker..., unchanged for
// StaleSaveSeconds, that no process holds open. A save in progress holds its working
// file open from its creation until it is renamed, so such a file has no writer left;
// the age keeps clear of a save between closing its file and renaming it, and of a
// writer on another machine that shares the folder.
void RemoveStaleSaveFiles(const std::string& folder, const std::vector<std::string>& names) {
    std::vector<TSaveFile> files;
    const time_t now = time(nullptr);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            now - st.st_mtime >= StaleSaveSeconds)
            files.push_back({path, st.st_dev, st.st_ino});
    }
    if (files.empty() || !DropFilesHeldOpen(files)) return;
    for (const TSaveFile& file : files) ::unlink(file.Path.c_str());
}

// Removes the temporaries of the file real that processes which no longer run left,
// and the stale working files of the compound-file library beside it.
void RemoveStaleTemporaries(const std::string& real) {
    const std::string folder = FolderOf(real);
    const std::string prefix = NameOf(real) + TemporaryMarker;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> saveFiles;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.starts_with(CompoundSaveMarker)) saveFiles.push_back(name);
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        pid_t pid = PidInTemporaryName(name, prefix.size());
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
    closedir(dir);
    if (!saveFiles.empty()) RemoveStaleSaveFiles(folder, saveFiles);
}

// Writes the bytes of file from into the existing file to, which is no regular file.
void CopyInto(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw Exception("Cannot put " + to + " in place: " + std::strerror(errno));
    int out = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        std::string reason = std::strerror(errno);
        close(in);
        throw Exception("Cannot write " + to + ": " + reason);
    }
    char buffer[65536];
    bool failed = false;
    ssize_t n;
    while (!failed && (n = read(in, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            failed = errno != EINTR;
            continue;
        }
        for (ssize_t done = 0; done < n && !failed;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR) failed = true;
            if (w > 0) done += w;
        }
    }
    std::string reason = failed ? std::strerror(errno) : "";
    close(in);
    if (close(out) != 0 && !failed) {
        failed = true;
        reason = std::strerror(errno);
    }
    if (failed) throw Exception("Cannot write " + to + ": " + reason);
}

}  // namespace

bool IsTemporaryName(const std::string& name) { return NameOf(name).find(TemporaryMarker) != std::string::npos; }

std::string ResolveOutputTarget(const std::string& target) {
    std::string path = target;
    for (int i = 0; i < MaxLinks; ++i) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) return path;
        link.resize(static_cast<size_t>(n));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    throw Exception("Cannot write " + target + ": too many levels of symbolic links");
}

std::string TemporaryNameFor(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    std::string real = ResolveOutputTarget(target);
    struct stat st {};
    if (stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or FIFO is written directly; its content is made in the temporary folder.
        const char* tmp = std::getenv("TMPDIR");
        real = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/kestro-output";
    } else {
        RemoveStaleTemporaries(real);
    }
    return real + TemporaryMarker + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

std::string CreateTemporaryBeside(const std::string& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryNameFor(target);
        // Private while it is written: it takes the target's mode when it is put in place.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            RegisterTemporaryPath(name);
            return name;
        }
        if (errno != EEXIST) throw Exception("Cannot create " + target + ": " + std::strerror(errno));
    }
    throw Exception("Cannot create " + target + ": no free temporary name");
}

void RemoveTemporary(const std::string& path) {
    ::unlink(path.c_str());
    UnregisterTemporaryPath(path);
}

namespace {

// The output set open on this thread, if any.
thread_local TOutputSet* OpenSet = nullptr;

// Puts the file in place at once (see RenameIntoPlace).
void PlaceFile(const std::string& from, const std::string& to) {
    try {
        std::string real = ResolveOutputTarget(to);
        struct stat st {};
        if (stat(real.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) throw Exception("Cannot put " + to + " in place: it is a folder");
            if (!S_ISREG(st.st_mode)) {
                CopyInto(from, real);
                RemoveTemporary(from);
                return;
            }
            // The owner first: a change of owner clears the set-id bits the mode then restores.
            if (st.st_uid != geteuid() || st.st_gid != getegid()) {
                int ignored = chown(from.c_str(), st.st_uid, st.st_gid);
                (void)ignored;
            }
            chmod(from.c_str(), st.st_mode & 07777);
        } else {
            chmod(from.c_str(), NewFileMode());
        }
        if (std::rename(from.c_str(), real.c_str()) != 0)
            throw Exception("Cannot put " + to + " in place: " + std::strerror(errno));
        UnregisterTemporaryPath(from);
    } catch (const Exception&) {
        RemoveTemporary(from);
        throw;
    }
    NoteFileWritten(to);
}

}  // namespace

void RenameIntoPlace(const std::string& from, const std::string& to) {
    if (OpenSet) {
        OpenSet->FWaiting.emplace_back(from, to);
        return;
    }
    TCommitSection section;
    if (section.Interrupted()) {
        RemoveTemporary(from);
        throw EInterrupted(section.Signal());
    }
    PlaceFile(from, to);
}

TOutputSet::TOutputSet() : FOuter(OpenSet) { OpenSet = this; }

TOutputSet::~TOutputSet() {
    if (OpenSet == this) OpenSet = FOuter;
    for (const auto& [temp, target] : FWaiting) RemoveTemporary(temp);
}

std::string TOutputSet::WaitingFile(const std::string& target) {
    for (TOutputSet* set = OpenSet; set; set = set->FOuter)
        for (auto it = set->FWaiting.rbegin(); it != set->FWaiting.rend(); ++it)
            if (it->second == target) return it->first;
    return target;
}

void TOutputSet::Commit() {
    if (OpenSet == this) OpenSet = FOuter;
    std::vector<std::pair<std::string, std::string>> waiting = std::move(FWaiting);
    FWaiting.clear();
    if (FOuter) {  // the outer set puts them in place with its own
        for (auto& file : waiting) FOuter->FWaiting.push_back(std::move(file));
        return;
    }
    // A target that is no regular file goes first: a device is written by copying, which
    // can fail (/dev/full), and a folder is refused, where renaming a complete file into
    // place hardly fails; so a failure leaves the other targets as they were.
    std::stable_partition(waiting.begin(), waiting.end(), [](const std::pair<std::string, std::string>& file) {
        try {
            struct stat st {};
            return stat(ResolveOutputTarget(file.second).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        } catch (const Exception&) {
            return true;  // a loop of links: its placing fails, before any other is placed
        }
    });
    TCommitSection section;
    auto removeFrom = [&](size_t first) {
        for (size_t i = first; i < waiting.size(); ++i) RemoveTemporary(waiting[i].first);
    };
    if (section.Interrupted()) {
        removeFrom(0);
        throw EInterrupted(section.Signal());
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
        try {
            PlaceFile(waiting[i].first, waiting[i].second);
        } catch (...) {
            removeFrom(i + 1);  // PlaceFile removed its own
            throw;
        }
    }
}

TAtomicTextFile::TAtomicTextFile(std::string target) : FTarget(std::move(target)) {
    FTemp = CreateTemporaryBeside(FTarget);
    FFile = std::fopen(FTemp.c_str(), "wb");
    if (!FFile) {
        std::string reason = std::strerror(errno);
        RemoveTemporary(FTemp);
        throw Exception("Cannot create " + FTarget + ": " + reason);
    }
}

TAtomicTextFile::~TAtomicTextFile() {
    if (FFile) {
        std::fclose(FFile);
        RemoveTemporary(FTemp);
    }
}

void TAtomicTextFile::Write(const std::string& text) {
    if (!FFile) throw Exception("Cannot write " + FTarget + ": the file is closed");
    if (FError || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), FFile) != text.size()) FError = errno ? errno : EIO;
}

void TAtomicTextFile::Commit() {
    if (!FFile) throw Exception("Cannot write " + FTarget + ": the file is closed");
    if (!FError && std::fflush(FFile) != 0) FError = errno ? errno : EIO;
    // Linux lets go of the file whatever fclose reports; an earlier failure stands.
    if (std::fclose(FFile) != 0 && !FError) FError = errno ? errno : EIO;
    FFile = nullptr;
    if (FError) {
        RemoveTemporary(FTemp);
        throw Exception("Cannot write " + FTarget + ": " + std::strerror(FError));
    }
    RenameIntoPlace(FTemp, FTarget);
}

std::string WriteFileContent(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    int error = 0;
    for (size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            error = n == 0 ? EIO : errno;
    }
    if (close(fd) != 0 && !error) error = errno;
    return error ? std::strerror(error) : "";
}

}  // namespace kestro
