// File group (7). Names are taken apart with '/' as the folder delimiter. Functions
// that only compute or read (tests, sizes, dates, reading through a handle the engine
// opened for reading) work; those that would change files, folders, the current
// folder, or write into memory through an address refuse to run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <memory>
#include <vector>

#include "expr/GroupSupport.h"
#include "expr/HostRefs.h"
#include "expr/ParserScanner.h"
#include "platform/InputFile.h"

namespace kestro {

namespace {

using namespace types;

// Index i must name a string argument in the function's signature in FileTable.
const std::string& FileArgument(const TNativeCall& c, int i) { return c.Args[i]->StringValue(); }

// A file the engine opened for reading. Its handle is a reference of the host table
// (expr/HostRefs.h): the file is closed when the evaluation that opened it ends (or by
// FileClose), so formulas run cell after cell do not pile up open descriptors.
class TOpenFile : public THostObject {
public:
    // The object takes over fd, and the destructor closes it; copying is deleted so the descriptor
    // is closed once only.
    explicit TOpenFile(int fd) : FFd(fd) {}
    ~TOpenFile() override { ::close(FFd); }
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;
    int Descriptor() const { return FFd; }

private:
    int FFd;
};

// The descriptor of a handle FileOpen gave out, -1 for any other number.
int OpenDescriptor(int32_t handle) {
    // The cast rejects handles that belong to other kinds of host objects, so only numbers
    // FileOpen gave out ever reach a descriptor call.
    const auto* file = dynamic_cast<const TOpenFile*>(hostrefs::FindObject(handle));
    return file ? file->Descriptor() : -1;
}

// Example: "a/b/c.txt" gives 4 and "c.txt" gives 0.
size_t LastDelimiter(const std::string& name) {
    size_t p = name.find_last_of('/');
    return p == std::string::npos ? 0 : p + 1;  // start of the name part
}

// A dot inside a folder part does not count: in "dir.v1/file" the dot at 3 lies before the name
// start at 7, so the size is returned. "a/b.tar.gz" gives 7, the index of the last dot.
size_t ExtensionStart(const std::string& name) {
    size_t p = name.find_last_of('.');
    return p == std::string::npos || p < LastDelimiter(name) ? name.size() : p;
}

// Returns an empty string when getcwd fails, for example when the path is longer than PATH_MAX.
std::string CurrentDir() {
    std::vector<char> buf(PATH_MAX);
    return ::getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

// The full path of a name, its "." and ".." parts resolved without asking the disk.
std::string Expand(const std::string& name) {
    std::string path = !name.empty() && name[0] == '/' ? name : CurrentDir() + "/" + name;
    std::vector<std::string> parts;
    size_t i = 0;
    // Using <= handles the part after the last '/' too. Example: in "/home/u" the name "../x/./y/"
    // gives the parts home, x, y and the result "/home/x/y/".
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // A ".." at the root is dropped, so "/.." becomes "/".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    // An empty result means the root. A trailing '/' on the name is kept so the result still reads
    // as a folder.
    if (out.empty() || (!name.empty() && name.back() == '/')) out += "/";
    return out;
}

// Example: "a/b/c" gives "a/b/" and "c" gives "".
std::string FolderWithDelimiter(const std::string& name) { return name.substr(0, LastDelimiter(name)); }

// An empty name fails without calling stat. stat follows symbolic links, so these tests report on
// the target.
bool Stat(const std::string& name, struct stat& st) { return !name.empty() && ::stat(name.c_str(), &st) == 0; }

void BuiltinAnsiCompareFileName(TNativeCall& c) {
    int r = CompareText(FileArgument(c, 0), FileArgument(c, 1));
    // Any negative or positive result from CompareText is folded to -1 or 1.
    c.Result.SetInt(r < 0 ? -1 : r > 0 ? 1 : 0);
}
void BuiltinAnsiLowerCaseFileName(TNativeCall& c) { c.Result.SetString(LowerAscii(FileArgument(c, 0))); }
void BuiltinAnsiUpperCaseFileName(TNativeCall& c) { c.Result.SetString(UpperAscii(FileArgument(c, 0))); }
void BuiltinChangeFileExt(TNativeCall& c) {
    const std::string& name = FileArgument(c, 0);
    // The new extension is appended as given, dot included: "a/b.txt" with ".md" gives "a/b.md".
    c.Result.SetString(name.substr(0, ExtensionStart(name)) + FileArgument(c, 1));
}
void BuiltinDirectoryExists(TNativeCall& c) {
    struct stat st;
    c.Result.SetBool(Stat(FileArgument(c, 0), st) && S_ISDIR(st.st_mode));
}
void BuiltinFileExists(TNativeCall& c) {
    struct stat st;
    // Anything that is not a folder counts as a file here, devices and FIFOs included.
    c.Result.SetBool(Stat(FileArgument(c, 0), st) && !S_ISDIR(st.st_mode));
}
void BuiltinFileAge(TNativeCall& c) {
    struct stat st;
    // The result is -1 for a missing name and also for a folder.
    c.Result.SetInt(Stat(FileArgument(c, 0), st) && !S_ISDIR(st.st_mode) ? FileTimeToStamp(st.st_mtime) : -1);
}

// Attribute bits: 1 read-only, 2 hidden, 16 folder, 32 archive.
void BuiltinFileGetAttr(TNativeCall& c) {
    const std::string& name = FileArgument(c, 0);
    struct stat st;
    if (!Stat(name, st)) {
        c.Result.SetInt(-1);
        return;
    }
    // Example: a writable regular file "/x/.cfg" gives 32 | 2 = 34.
    int32_t attr = S_ISDIR(st.st_mode) ? 16 : 32;
    // access checks write permission against the real user and group IDs.
    if (::access(name.c_str(), W_OK) != 0) attr |= 1;
    // For a name ending in '/', the index equals the size, and std::string returns '\0' there, so
    // the name is not treated as hidden.
    if (name[LastDelimiter(name)] == '.') attr |= 2;
    c.Result.SetInt(attr);
}

// Opening for reading only (mode bits 0); a mode that allows writing refuses.
void BuiltinFileOpen(TNativeCall& c) {
    // Bits 1 and 2 ask for write access, so a mode of 1, 2 or 3 is refused before the name is
    // looked at.
    if ((c.Args[1]->IntValue() & 3) != 0) RefuseFunction("FileOpen");
    std::string reason;  // a FIFO or a device is no file to read: -1 as for a missing one
    int fd = FileArgument(c, 0).empty() ? -1 : OpenRegularFileDescriptor(FileArgument(c, 0), reason);
    // The host table owns the TOpenFile, so freeing the handle is what closes the descriptor.
    c.Result.SetInt(fd < 0 ? -1 : hostrefs::AddOwned(std::make_unique<TOpenFile>(fd)));
}

void BuiltinFileSearch(TNativeCall& c) {
    const std::string& name = FileArgument(c, 0);
    struct stat st;
    std::string found;
    // The name as given is tried first; only if it is not an existing non-folder are the listed
    // folders searched.
    if (Stat(name, st) && !S_ISDIR(st.st_mode)) {
        found = name;
    } else {
        const std::string& list = FileArgument(c, 1);
        size_t i = 0;
        // Using <= tries the entry after the last ';' too, and the loop stops at the first hit.
        // Example: "x.txt" with "lib;/usr/share" tries "lib/x.txt" and then "/usr/share/x.txt".
        // Empty entries are skipped, and the result is empty when nothing matches.
        while (found.empty() && i <= list.size()) {
            size_t j = list.find(';', i);
            if (j == std::string::npos) j = list.size();
            std::string dir = list.substr(i, j - i);
            if (!dir.empty()) {
                if (dir.back() != '/') dir += '/';
                if (Stat(dir + name, st) && !S_ISDIR(st.st_mode)) found = dir + name;
            }
            i = j + 1;
        }
    }
    c.Result.SetString(found);
}

void BuiltinGetCurrentDir(TNativeCall& c) { c.Result.SetString(CurrentDir()); }
// The drive argument is ignored, because every drive maps to the current folder.
void BuiltinGetDir(TNativeCall& c) { c.Result.SetString(CurrentDir()); }
void BuiltinExcludeTrailingPathDelimiter(TNativeCall& c) {
    std::string s = FileArgument(c, 0);
    // Only one trailing '/' is removed, so "/" becomes "" and "a//" becomes "a/".
    if (!s.empty() && s.back() == '/') s.pop_back();
    c.Result.SetString(s);
}
void BuiltinIncludeTrailingPathDelimiter(TNativeCall& c) {
    std::string s = FileArgument(c, 0);
    // An empty string becomes "/".
    if (s.empty() || s.back() != '/') s += '/';
    c.Result.SetString(s);
}
void BuiltinExpandFileName(TNativeCall& c) {
    // An empty name returns empty rather than the current folder.
    c.Result.SetString(FileArgument(c, 0).empty() ? "" : Expand(FileArgument(c, 0)));
}
void BuiltinExtractFileDir(TNativeCall& c) {
    std::string folder = FolderWithDelimiter(FileArgument(c, 0));
    // The lone "/" of a root path is kept: "/c" gives "/", "a/b/c" gives "a/b", and "c" gives "".
    if (folder.size() > 1) folder.pop_back();
    c.Result.SetString(folder);
}
// Paths here have no drive part, so the result is always empty.
void BuiltinExtractFileDrive(TNativeCall& c) { c.Result.SetString(""); }
void BuiltinExtractFileExt(TNativeCall& c) {
    const std::string& name = FileArgument(c, 0);
    // The result includes the dot, and it is empty when the name part has no dot.
    c.Result.SetString(name.substr(ExtensionStart(name)));
}
void BuiltinExtractFileName(TNativeCall& c) {
    const std::string& name = FileArgument(c, 0);
    c.Result.SetString(name.substr(LastDelimiter(name)));
}
void BuiltinExtractFilePath(TNativeCall& c) { c.Result.SetString(FolderWithDelimiter(FileArgument(c, 0))); }

// The second path relative to the folder of the first.
void BuiltinExtractRelativePath(TNativeCall& c) {
    // A first argument with no folder part is resolved against "./", the current folder.
    std::string base = Expand(FolderWithDelimiter(FileArgument(c, 0)).empty() ? "./" : FolderWithDelimiter(FileArgument(c, 0)));
    std::string dest = Expand(FileArgument(c, 1));
    // Starting at 1 skips the leading '/' that Expand always produces; empty segments are dropped.
    auto split = [](const std::string& p) {
        std::vector<std::string> parts;
        size_t i = 1;
        while (i < p.size()) {
            size_t j = p.find('/', i);
            if (j == std::string::npos) j = p.size();
            if (j > i) parts.push_back(p.substr(i, j - i));
            i = j + 1;
        }
        return parts;
    };
    std::vector<std::string> b = split(base), d = split(dest);
    // Expand never returns an empty string (at least "/"), so back() is always valid.
    const bool destIsFolder = dest.back() == '/';
    // The last part of a file destination is not compared as a folder. Example: base "/a/b/" with
    // dest "/a/b" gives "../b".
    const size_t destFolders = destIsFolder || d.empty() ? d.size() : d.size() - 1;
    size_t common = 0;
    while (common < b.size() && common < destFolders && b[common] == d[common]) ++common;
    std::string out;
    // Example: a first argument of "/p/q/f.txt" with "/p/r/s.txt" shares one part, so this adds
    // one "../" and the next loop adds "r/s.txt", giving "../r/s.txt".
    for (size_t i = common; i < b.size(); ++i) out += "../";
    for (size_t i = common; i < d.size(); ++i) out += d[i] + (i + 1 < d.size() || destIsFolder ? "/" : "");
    c.Result.SetString(out);
}

// No short names on this platform: the full name of an existing file, else nothing.
void BuiltinExtractShortPathName(TNativeCall& c) {
    struct stat st;
    // Folders are accepted too, since only existence is tested.
    c.Result.SetString(Stat(FileArgument(c, 0), st) ? Expand(FileArgument(c, 0)) : "");
}
void BuiltinIsPathDelimiter(TNativeCall& c) {
    const std::string& s = FileArgument(c, 0);
    int32_t i = c.Args[1]->IntValue();
    // The index counts from 1. Example: "a/b" with 2 gives true; 0 or any index past the end gives
    // false.
    c.Result.SetBool(i >= 1 && static_cast<size_t>(i) <= s.size() && s[static_cast<size_t>(i) - 1] == '/');
}

// Drive 0 is the current folder's file system; there are no other drives here.
void DiskSpace(TNativeCall& c, bool free) {
    struct statvfs vfs;
    // Any drive number other than 0, or a failing statvfs, gives -1.
    if (c.Args[0]->IntValue() != 0 || ::statvfs(".", &vfs) != 0) {
        c.Result.SetDouble(-1);
        return;
    }
    // f_bavail counts the blocks open to unprivileged users. Multiplying by the fragment size in
    // double keeps sizes beyond 32 bits.
    double blocks = free ? static_cast<double>(vfs.f_bavail) : static_cast<double>(vfs.f_blocks);
    c.Result.SetDouble(blocks * static_cast<double>(vfs.f_frsize));
}
void BuiltinDiskFree(TNativeCall& c) { DiskSpace(c, true); }
void BuiltinDiskSize(TNativeCall& c) { DiskSpace(c, false); }

void BuiltinFileClose(TNativeCall& c) {
    // Numbers that FileOpen did not give out are ignored, so FileClose never frees other host
    // objects.
    if (OpenDescriptor(c.Args[0]->IntValue()) >= 0) hostrefs::Free(c.Args[0]->IntValue());
}
void BuiltinFileGetDate(TNativeCall& c) {
    int fd = OpenDescriptor(c.Args[0]->IntValue());
    struct stat st;
    c.Result.SetInt(fd >= 0 && ::fstat(fd, &st) == 0 ? FileTimeToStamp(st.st_mtime) : -1);
}
void BuiltinFileSeek(TNativeCall& c) {
    int fd = OpenDescriptor(c.Args[0]->IntValue());
    int origin = c.Args[2]->IntValue();
    // Origins 0, 1 and 2 map to SEEK_SET, SEEK_CUR and SEEK_END; any other origin, or an unknown
    // handle, gives -1 without calling lseek.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    off_t pos = fd >= 0 && whence >= 0 ? ::lseek(fd, c.Args[1]->IntValue(), whence) : -1;
    // A position that does not fit in int32 is reported as -1, the same value as a failed lseek.
    c.Result.SetInt(pos > INT32_MAX ? -1 : static_cast<int32_t>(pos));
}

// These refuse whatever their arguments are; their rows still exist, so the names resolve and the
// refusal happens when the callback runs.
void BuiltinChDir(TNativeCall&) { RefuseFunction("ChDir"); }
void BuiltinCreateDir(TNativeCall&) { RefuseFunction("CreateDir"); }
void BuiltinDeleteFile(TNativeCall&) { RefuseFunction("DeleteFile"); }
void BuiltinFileSetAttr(TNativeCall&) { RefuseFunction("FileSetAttr"); }
void BuiltinForceDirectories(TNativeCall&) { RefuseFunction("ForceDirectories"); }
void BuiltinRemoveDir(TNativeCall&) { RefuseFunction("RemoveDir"); }
void BuiltinRenameFile(TNativeCall&) { RefuseFunction("RenameFile"); }
void BuiltinSetCurrentDir(TNativeCall&) { RefuseFunction("SetCurrentDir"); }
void BuiltinFileRead(TNativeCall&) { RefuseFunction("FileRead"); }
void BuiltinFileSetDate(TNativeCall&) { RefuseFunction("FileSetDate"); }
void BuiltinFileWrite(TNativeCall&) { RefuseFunction("FileWrite"); }

// Each row gives a name, its description, its native callback, an argument signature and a result
// type.
const TBuiltinRow FileTable[] = {
    {"AnsiCompareFileName", bfNative, nullptr, 0, fct_File, "Compares file names based on the current locale",
     BuiltinAnsiCompareFileName, SS, ntInteger},
    {"AnsiLowerCaseFileName", bfNative, nullptr, 0, fct_File, "Converts a file name to lower case",
     BuiltinAnsiLowerCaseFileName, S, ntString},
    {"AnsiUpperCaseFileName", bfNative, nullptr, 0, fct_File, "Converts a file name to upper case",
     BuiltinAnsiUpperCaseFileName, S, ntString},
    {"ChangeFileExt", bfNative, nullptr, 0, fct_File, "Changes the extension of a file name", BuiltinChangeFileExt, SS,
     ntString},
    {"ChDir", bfNative, nullptr, 0, fct_File, "Changes the current directory", BuiltinChDir, S, ntNone},
    {"CreateDir", bfNative, nullptr, 0, fct_File, "Creates a new directory", BuiltinCreateDir, S, ntBool},
    {"DeleteFile", bfNative, nullptr, 0, fct_File, "Deletes a file from disk", BuiltinDeleteFile, S, ntBool},
    {"DirectoryExists", bfNative, nullptr, 0, fct_File, "Determines whether a specified directory exists",
     BuiltinDirectoryExists, S, ntBool},
    {"FileAge", bfNative, nullptr, 0, fct_File, "Returns the date-and-time stamp of a specified file", BuiltinFileAge,
     S, ntInteger},
    {"FileExists", bfNative, nullptr, 0, fct_File, "Tests if a specified file exists", BuiltinFileExists, S, ntBool},
    {"FileGetAttr", bfNative, nullptr, 0, fct_File, "Returns the file attributes of FileName", BuiltinFileGetAttr, S,
     ntInteger},
    {"FileSetAttr", bfNative, nullptr, 0, fct_File, "Sets the file attributes of a specified file", BuiltinFileSetAttr,
     SI, ntInteger},
    {"FileOpen", bfNative, nullptr, 0, fct_File, "Opens a specified file using a specified access mode",
     BuiltinFileOpen, SI, ntInteger},
    {"FileSearch", bfNative, nullptr, 0, fct_File, "Searches a specified DOS path for a file", BuiltinFileSearch, SS,
     ntString},
    {"ForceDirectories", bfNative, nullptr, 0, fct_File,
     "Creates all the directories along a directory path if they do not already exist", BuiltinForceDirectories, S,
     ntBool},
    {"GetCurrentDir", bfNative, nullptr, 0, fct_File, "Returns the name of the current directory", BuiltinGetCurrentDir,
     None, ntString},
    {"GetDir", bfNative, nullptr, 0, fct_File, "Returns the current directory for a specified drive", BuiltinGetDir, B,
     ntString},
    {"RemoveDir", bfNative, nullptr, 0, fct_File, "Deletes an existing empty directory", BuiltinRemoveDir, S, ntBool},
    {"RenameFile", bfNative, nullptr, 0, fct_File, "Changes a file name", BuiltinRenameFile, SS, ntBool},
    {"SetCurrentDir", bfNative, nullptr, 0, fct_File, "Sets the current directory", BuiltinSetCurrentDir, S, ntBool},
    {"ExcludeTrailingPathDelimiter", bfNative, nullptr, 0, fct_File,
     "Returns a path name after removing any backslash character at the end", BuiltinExcludeTrailingPathDelimiter, S,
     ntString},
    {"IncludeTrailingPathDelimiter", bfNative, nullptr, 0, fct_File,
     "Returns a path name after adding a backslash character to the end if it is not already there",
     BuiltinIncludeTrailingPathDelimiter, S, ntString},
    {"ExpandFileName", bfNative, nullptr, 0, fct_File, "Returns the full path name for a relative file name",
     BuiltinExpandFileName, S, ntString},
    {"ExtractFileDir", bfNative, nullptr, 0, fct_File, "Extracts the drive and directory parts from FileName",
     BuiltinExtractFileDir, S, ntString},
    {"ExtractFileDrive", bfNative, nullptr, 0, fct_File, "Returns the drive portion of a file name",
     BuiltinExtractFileDrive, S, ntString},
    {"ExtractFileExt", bfNative, nullptr, 0, fct_File, "Returns the extension portions of a file name",
     BuiltinExtractFileExt, S, ntString},
    {"ExtractFileName", bfNative, nullptr, 0, fct_File, "Extracts the name and extension parts of a file name",
     BuiltinExtractFileName, S, ntString},
    {"ExtractFilePath", bfNative, nullptr, 0, fct_File, "Returns the drive and directory portions of a file name",
     BuiltinExtractFilePath, S, ntString},
    {"ExtractRelativePath", bfNative, nullptr, 0, fct_File,
     "Returns a relative path name, relative to a specific base directory", BuiltinExtractRelativePath, SS, ntString},
    {"ExtractShortPathName", bfNative, nullptr, 0, fct_File, "Converts a file name to the short 8.3 form",
     BuiltinExtractShortPathName, S, ntString},
    {"IsPathDelimiter", bfNative, nullptr, 0, fct_File,
     "Indicates whether the byte at position Index of a string is the backslash character", BuiltinIsPathDelimiter, SI,
     ntBool},
    {"DiskFree", bfNative, nullptr, 0, fct_File, "Returns the number of free bytes on a specified drive",
     BuiltinDiskFree, B, ntVariantRef},
    {"DiskSize", bfNative, nullptr, 0, fct_File, "Returns the size, in bytes, of a specified drive", BuiltinDiskSize, B,
     ntVariantRef},
    {"FileClose", bfNative, nullptr, 0, fct_File, "Closes a specified file", BuiltinFileClose, I, ntNone},
    {"FileGetDate", bfNative, nullptr, 0, fct_File, "Returns a DOS date-time stamp for a specified file",
     BuiltinFileGetDate, I, ntInteger},
    {"FileRead", bfNative, nullptr, 0, fct_File, "Reads a specified number of bytes from a file", BuiltinFileRead, IAI,
     ntInteger},
    {"FileSeek", bfNative, nullptr, 0, fct_File, "Positions the current file pointer in a previously opened file",
     BuiltinFileSeek, III, ntInteger},
    {"FileSetDate", bfNative, nullptr, 0, fct_File, "Sets the DOS time stamp for a specified file", BuiltinFileSetDate,
     II, ntInteger},
    {"FileWrite", bfNative, nullptr, 0, fct_File, "Writes the contents of a buffer to the current position in a file",
     BuiltinFileWrite, IAI, ntInteger},
};

// The functions of the group that ask the file system: whether a file or folder exists,
// its dates, attributes and size, the space of a disk, the current folder (which relative
// names resolve against) and the handles of files opened for reading.
const char* const FileSystemFunctions[] = {
    "DirectoryExists", "DiskFree",  "DiskSize",      "ExpandFileName", "ExtractRelativePath", "ExtractShortPathName",
    "FileAge",         "FileClose", "FileExists",    "FileGetAttr",    "FileGetDate",         "FileOpen",
    "FileSearch",      "FileSeek",  "GetCurrentDir", "GetDir"};

}  // namespace

// The span views a static array, so it stays valid for the whole life of the program.
std::span<const TBuiltinRow> FileRows() { return FileTable; }

// These names are a subset of FileTable: the functions whose results depend on the disk or on the
// current folder.
std::span<const char* const> FileSystemFunctionNames() { return FileSystemFunctions; }

}  // namespace kestro
