#pragma once
// Writers on a full disk without root: a child process whose writes fail past a file-size
// limit as they fail on a full disk, and the cases of a writer run there at every stage of
// its files.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestro::test {

// Makes this process's writes past limit bytes of any file fail, as writes to a full
// disk do: such a write fails with EFBIG ("File too large") where a full disk gives
// ENOSPC (the signal it raises is ignored); a limit below 0 lifts it. For a child process (ChildOutcome), where
// the limit reaches no file but those of the writer under test: the embedded engine's
// files do not take one (a program that opens a library ends by SIGBUS under a limit).
void LimitFileSize(int64_t limit);

// A writer of output files, run on a full disk (FaultsOnAFullDisk).
struct FullDiskCase {
    std::string Name;
    std::vector<std::string> Files;                 // the files it writes, in the folder it is given
    std::function<void(const std::string&)> Write;  // writes them in that folder
    std::string Named;                              // the file its error names, of Files
    std::function<void()> Prepare = {};             // when given, run before each write, without a limit
};

// Runs the case's writer in a child process over earlier files of its names, under each of
// FailingLimits(size, step), size the largest of its files as written without a limit; the
// faults seen, one a line (empty when there are none). Under every limit the write must end
// with an error that names the folder's file Named and the system's reason ("File too
// large", the limit's ENOSPC), leave the earlier files as they were and nothing else beside
// them; without a limit it must write them.
std::string FaultsOnAFullDisk(const FullDiskCase& c, int64_t step);

// File-size limits under size bytes that stop a file of that size at every stage: before
// its first byte, after one, every step bytes on the way and in each of its last 16 blocks
// of 512 bytes (where a compound file's tables go), the last byte among them.
std::vector<int64_t> FailingLimits(int64_t size, int64_t step);

// Runs call in a child process (forked, so it sees this process's state; call must not
// use the library, whose engine's threads the child lacks) and returns the text call
// returned there, or a text saying how the child ended when it did not return (it is
// ended by SIGALRM after five minutes).
std::string ChildOutcome(const std::function<std::string()>& call);

}  // namespace kestro::test
