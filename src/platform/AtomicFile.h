#pragma once
// Output files that appear under their name only when complete: the content
// goes to a temporary file beside the target, which is renamed into place by
// Commit. A file that is never committed is removed, so a failed write leaves
// neither a half-written target nor a stray temporary, and the previous file of
// that name stays as it was.
//
// The target is the real file: a symbolic link is followed, so the link stays
// and the file it leads to gets the new content. An existing file keeps its
// mode (and its owner and group where the process may set them). A target
// that exists and is no regular file (a device such as /dev/null, a FIFO) is
// written directly once the content is complete.
//
// Temporary names are "<target>.kestro-tmp-<pid>-<n>" (a shapefile set puts
// its extension after them). A temporary of a process that no longer runs (one
// killed outright) is removed by the next process that writes that target. So is a
// working file that the compound-file library (libgsf) left beside it when a save of
// an earlier version of the program was killed (".gsf-save-*"): one of this user that
// no process holds open and that has not changed for StaleSaveSeconds.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// The marker every temporary name holds.
inline constexpr const char* TemporaryMarker = ".kestro-tmp-";
// The beginning of the compound-file library's working file names, and how long such
// a file stays unchanged before it may be taken for a leftover.
inline constexpr const char* CompoundSaveMarker = ".gsf-save-";
inline constexpr int StaleSaveSeconds = 60;

// True for a name (with or without folders) of one of our temporaries.
bool IsTemporaryName(const std::string& name);

// The file a write to target reaches: symbolic links followed (a link to a
// file that does not exist yet leads to that file); target itself otherwise.
std::string ResolveOutputTarget(const std::string& target);

// A new name for temporaries of target, beside its real file, that no file
// has yet (the file is not created). Stale temporaries of the target left by
// processes that no longer run are removed first.
std::string TemporaryNameFor(const std::string& target);

// A new empty file with a temporary name for target. Raises Exception naming
// target when the folder does not let us create one. The file is registered
// for removal by a forced stop (platform/Interrupt.h).
std::string CreateTemporaryBeside(const std::string& target);

// Puts the complete file from in place of to (see above); on failure removes
// from and raises Exception naming to. A run interrupted before removes from and
// raises EInterrupted (platform/Interrupt.h: TCommitSection). Inside an open
// TOutputSet the file waits for the set's Commit.
void RenameIntoPlace(const std::string& from, const std::string& to);

// Removes a temporary that will not be put in place.
void RemoveTemporary(const std::string& path);

// The outputs of one command that must appear together or not at all. While a set is
// open on a thread, the files that writers put in place there (RenameIntoPlace) wait
// complete under their temporary names; Commit puts them all in place at once (the
// command is complete), and a set closed without Commit removes them, so a command that
// fails after one of its files was complete leaves every previous file as it was. A
// set opened inside another hands its files on to the outer one.
class TOutputSet {
public:
    TOutputSet();
    ~TOutputSet();
    TOutputSet(const TOutputSet&) = delete;
    TOutputSet& operator=(const TOutputSet&) = delete;
    // Puts the waiting files in place: those whose target is no regular file (a
    // device, whose writing may fail) first, then the others in the order they were
    // complete. Raises EInterrupted, with none in place, when the run was
    // interrupted before.
    void Commit();
    // The file that holds what was written for target: its waiting temporary, or
    // target itself when no open set holds one.
    static std::string WaitingFile(const std::string& target);

private:
    friend void RenameIntoPlace(const std::string& from, const std::string& to);
    TOutputSet* FOuter;
    std::vector<std::pair<std::string, std::string>> FWaiting;  // temporary, target
};

// Writes bytes as the whole content of the file path (made, or emptied), every write and
// the close checked; returns the system's reason when a byte did not reach the file or the
// close failed, and nothing when all went well.
std::string WriteFileContent(const std::string& path, const std::string& bytes);

class TAtomicTextFile {
public:
    explicit TAtomicTextFile(std::string target);
    ~TAtomicTextFile();
    TAtomicTextFile(const TAtomicTextFile&) = delete;
    TAtomicTextFile& operator=(const TAtomicTextFile&) = delete;

    // After a failed write, later ones write nothing: Commit reports the first failure.
    void Write(const std::string& text);
    // Flushes, closes and renames the file into place; raises Exception naming the
    // target and the system's reason when a write failed (a full disk), or the flush
    // or the close did: the target is then as it was and the temporary removed.
    void Commit();
    const std::string& Target() const { return FTarget; }

private:
    std::string FTarget;
    std::string FTemp;
    std::FILE* FFile = nullptr;
    int FError = 0;  // the reason (errno) of the first write that failed
};

}  // namespace kestro
