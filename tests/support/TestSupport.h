#pragma once
// Helpers every test folder shares: a temporary folder, the message of the
// exception a call raises, and a file's bytes. All test helpers live in the
// namespace kestro::test.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kestro::test {

// A fresh folder under the system's temporary folder (or under parent),
// removed with its content when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kestro", const std::string& parent = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing '/'.
    const std::string& Path() const { return FPath; }
    // The full path of name inside the folder.
    std::string File(const std::string& name) const { return FPath + "/" + name; }
    // Writes text to name inside the folder (making the folders on its way)
    // and returns its full path.
    std::string Write(const std::string& name, const std::string& text) const;
    // Leaves the folder in place when the object goes (to look at after a failure).
    void Keep() { FKeep = true; }

private:
    std::string FPath;
    bool FKeep = false;
};

// Holds an exclusive lock on a file while it lives, so that only one of the
// test processes that run at once makes a shared fixture.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int FFd;
};

// Standard output, standard error and exit status of a program (a path, or
// a name looked up in PATH) run with args in folder cwd, with environment
// added to this process's own; status 127 when it cannot be started, 128 +
// the signal that ended it. A limit of address space above 0 (bytes) bounds
// the program as ulimit -v would.
struct ProgramOutcome {
    std::string Output;
    std::string Errors;
    int Status = -1;
};
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& environment = {}, uint64_t addressSpace = 0);

// The same of a program's main function (its arguments bound in) called in
// this process, in folder cwd: what it writes to standard output and error
// and what it returns. Far cheaper than starting the program; keep a
// RunProgram for what only the process shows (its exit status, a crash).
ProgramOutcome RunInProcess(const std::function<int()>& main, const std::string& cwd);

// How a call run in a process of its own ended: what it returned (its low
// eight bits), or the signal that ended it (SIGALRM when it ran out of time).
struct BoundedOutcome {
    int Status = -1;  // -1 when a signal ended it
    int Signal = 0;
};
// Runs call(i) for each i below count in a child process (forked, so it sees
// this process's state), each call with its standard output and error written
// to outputFile(i), ended by SIGALRM after seconds and given an address space
// of what the child holds when the call begins and extraAddressSpace bytes
// more, so a fault in it (a crash, a hang, an allocation without bound) ends
// the child alone. The calls run one after another in one child, which saves a
// process start per call; a call that ends the child (an exception that
// escapes it ends the child with SIGABRT) is given that end as its outcome,
// and a new child carries on with the next call.
std::vector<BoundedOutcome> RunBoundedEach(size_t count, const std::function<int(size_t)>& call, unsigned seconds,
                                           int64_t extraAddressSpace,
                                           const std::function<std::string(size_t)>& outputFile);

// The message of the exception that call raises; "(no exception)" when it
// returns.
std::string MessageOf(const std::function<void()>& call);

// The folders of this build: the source tree, the build folder, the tests' own data
// (tests/data) and the template database made from the schema. Only the file that
// defines these knows the paths, so every other file compiles to the same object
// wherever the tree and its build lie, and the compiler cache serves one clone's
// build to another.
const std::string& SourceFolder();
const std::string& BuildFolder();
const std::string& TestDataFolder();
const std::string& BuiltTemplateDatabase();

// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& name);
// Writes the bytes as the whole of a file, making the folders on its way.
void WriteWholeFile(const std::string& name, const std::string& bytes);

// A list of texts written inline: Keys({"Mean", "Median"}).
inline std::vector<std::string> Keys(std::initializer_list<const char*> keys) { return {keys.begin(), keys.end()}; }

// An example of README.md as a user reads it: the indented block (without
// its four blanks of indent, lines ending in LF) that follows the line
// "<!-- readme-example: NAME -->". Raises std::runtime_error when the README
// has no such example, so a renamed or lost example fails its test.
std::string ReadmeExample(const std::string& name);

// The base of the cases of a parameterised test: Name (letters and digits
// only) names the test, and the test output prints the case as its name.
//
//   struct WindowCase : test::NamedCase { ... };
//   INSTANTIATE_TEST_SUITE_P(Metric, WindowCases, ::testing::Values(WindowCase{"OneHour", ...}),
//                            test::CaseName());
struct NamedCase {
    const char* Name;
};

inline std::ostream& operator<<(std::ostream& out, const NamedCase& c) { return out << c.Name; }

// The name generator of INSTANTIATE_TEST_SUITE_P for NamedCase parameters.
struct CaseName {
    template <class TParamInfo>
    std::string operator()(const TParamInfo& info) const {
        return info.param.Name;
    }
};

}  // namespace kestro::test
