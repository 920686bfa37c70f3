/*
 * Gives tests temporary folders, cross-process file locks, file reading and writing, examples
 * taken from README.md, and ways to run code and capture its output and status: a separate program
 * through fork and exec, a main function inside this process, or a series of calls in forked
 * children under time and memory limits. RunBoundedEach forks a child that runs calls in order and
 * sends back a fixed-size record through a pipe as each one ends. When the pipe closes early, the
 * first call without a record is the one that ended the child, and a new child carries on after
 * it.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kestro::test {

// mkdtemp replaces the six X's and creates the folder, e.g. prefix kestro-db gives
// kestro-db-a1B2c3 under the temporary folder; on failure it throws.
TempFolder::TempFolder(const std::string& prefix, const std::string& parent) {
    std::string pattern =
        ((parent.empty() ? fs::temp_directory_path() : fs::path(parent)) / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a temporary folder");
    FPath = pattern;
}

TempFolder::~TempFolder() {
    if (FKeep) return;
    std::error_code ec;
    // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
    // left as it is.
    fs::remove_all(FPath, ec);
}

std::string TempFolder::Write(const std::string& name, const std::string& text) const {
    fs::path file = fs::path(FPath) / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("Cannot write " + file.string());
    return file.string();
}

// O_CREAT makes the lock file on first use; LOCK_EX blocks until no other process holds the lock,
// and closing the descriptor, also when a process dies, releases it.
FileLock::FileLock(const std::string& path) : FFd(::open(path.c_str(), O_CREAT | O_RDWR, 0644)) {
    if (FFd < 0 || ::flock(FFd, LOCK_EX) != 0) throw std::runtime_error("Cannot lock " + path);
}

FileLock::~FileLock() {
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
}

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& environment, uint64_t addressSpace) {
    TempFolder capture("kestro-run");
    const std::string outputFile = capture.File("stdout"), errorFile = capture.File("stderr");
    // The argument strings are built in the parent; copies must stay alive until execvp, which
    // points into them.
    std::vector<std::string> copies{program};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("Cannot start " + program);
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        // Overwrite is on, so these entries replace any inherited value of the same name.
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        if (addressSpace > 0) {
            rlimit bound{};
            ::getrlimit(RLIMIT_AS, &bound);
            // Capped at the hard limit, because setrlimit refuses a soft limit above it; a refusal
            // exits with 127 like a program that cannot start.
            bound.rlim_cur = std::min<rlim_t>(addressSpace, bound.rlim_max);
            if (::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(127);
        }
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) ::_exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramOutcome outcome;
    // E.g. an exit of 3 gives 3, and a SIGKILL (9) gives 137.
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.Output = ReadWholeFile(outputFile);
    outcome.Errors = ReadWholeFile(errorFile);
    return outcome;
}

ProgramOutcome RunInProcess(const std::function<int()>& main, const std::string& cwd) {
    struct TBack {
        fs::path Folder = fs::current_path();
        ~TBack() { fs::current_path(Folder); }
    } back;
    fs::current_path(cwd);
    ProgramOutcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        outcome.Status = main();
    } catch (...) {
        // Ends both captures before rethrowing, so a later capture can start again.
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        throw;
    }
    outcome.Errors = testing::internal::GetCapturedStderr();
    outcome.Output = testing::internal::GetCapturedStdout();
    return outcome;
}

namespace {

// The bytes the address space of this process takes now.
rlim_t AddressSpaceInUse() {
    // The first field of statm is the total program size in pages: e.g. 50000 pages of 4096 bytes
    // give 204800000; an unreadable file gives 0.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// The child of RunBoundedEach: the calls from first on, each call's index and
// status written to report as it ends.
[[noreturn]] void RunBoundedCalls(size_t first, size_t count, const std::function<int(size_t)>& call, unsigned seconds,
                                  int64_t extraAddressSpace, const std::function<std::string(size_t)>& outputFile,
                                  int report) {
    rlimit bound{};
    ::getrlimit(RLIMIT_AS, &bound);
    for (size_t i = first; i < count; ++i) {
        // Flushed before redirecting, so what the last call left buffered goes to that call's
        // file.
        std::fflush(stdout);
        std::fflush(stderr);
        const int out = ::open(outputFile(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) ::_exit(127);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close(out);
        // The soft limit only: the next call raises it again from what the child then holds.
        bound.rlim_cur = AddressSpaceInUse() + static_cast<rlim_t>(extraAddressSpace);
        ::setrlimit(RLIMIT_AS, &bound);
        ::alarm(seconds);
        int status = 0;
        try {
            status = call(i);
        } catch (...) {
            // abort turns an escaping exception into SIGABRT, so the parent records a signal
            // rather than a status.
            std::abort();
        }
        ::alarm(0);
        std::fflush(stdout);
        std::fflush(stderr);
        // Sixteen bytes: the index and the low eight bits of the status, e.g. a return of 256 is
        // recorded as 0.
        const int64_t record[2] = {static_cast<int64_t>(i), status & 0xFF};
        if (::write(report, record, sizeof record) != static_cast<ssize_t>(sizeof record)) ::_exit(127);
    }
    ::_exit(0);
}

}  // namespace

std::vector<BoundedOutcome> RunBoundedEach(size_t count, const std::function<int(size_t)>& call, unsigned seconds,
                                           int64_t extraAddressSpace,
                                           const std::function<std::string(size_t)>& outputFile) {
    std::vector<BoundedOutcome> outcomes(count);
    for (size_t next = 0; next < count;) {
        int report[2];
        if (::pipe(report) != 0) throw std::runtime_error("Cannot make a pipe");
        // Flushed before fork, so buffered output is not written twice by both processes.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("Cannot start a child process");
        if (pid == 0) {
            ::close(report[0]);
            RunBoundedCalls(next, count, call, seconds, extraAddressSpace, outputFile, report[1]);
        }
        ::close(report[1]);
        int64_t record[2];
        size_t got = 0;
        // A read may bring part of a record; got gathers bytes until the 16 bytes are complete.
        for (ssize_t n; (n = ::read(report[0], reinterpret_cast<char*>(record) + got, sizeof record - got)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            got += static_cast<size_t>(n);
            if (got < sizeof record) continue;
            got = 0;
            outcomes[static_cast<size_t>(record[0])].Status = static_cast<int>(record[1]);
            // The record's index, not a counter, sets where a new child would start.
            next = static_cast<size_t>(record[0]) + 1;
        }
        ::close(report[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Every call reported, so the child ended normally after the last one.
        if (next == count) break;
        // The call that did not report ended the child.
        BoundedOutcome& ended = outcomes[next++];
        // An exit without a record, such as the 127 of a failed open, becomes that call's status.
        if (WIFEXITED(status)) ended.Status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) ended.Signal = WTERMSIG(status);
    }
    return outcomes;
}

std::string MessageOf(const std::function<void()>& call) {
    // Only std::exception is caught; any other thrown type passes through to the caller.
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

std::string ReadWholeFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path(name);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // trunc replaces the whole file, so no bytes of a longer earlier content remain.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadmeExample(const std::string& name) {
    std::istringstream readme(ReadWholeFile(kestro::test::SourceFolder() + "/README.md"));
    const std::string marker = "<!-- readme-example: " + name + " -->";
    std::string line, block;
    bool found = false;
    while (std::getline(readme, line)) {
        // A CR is dropped, so a checkout with CRLF endings still matches the marker and gives LF
        // lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!found) {
            // The marker must match the whole line, after the CR is removed.
            found = line == marker;
            continue;
        }
        // Blank lines before the block are skipped; after it starts, a blank or unindented line
        // ends it, e.g. marker, blank, "    run x", "    y", blank gives "run x\ny\n".
        if (line.rfind("    ", 0) == 0)
            block += line.substr(4) + "\n";
        else if (!line.empty() || !block.empty())
            break;
    }
    if (block.empty()) throw std::runtime_error("README.md has no example \"" + name + "\" (" + marker + ").");
    return block;
}

}  // namespace kestro::test
