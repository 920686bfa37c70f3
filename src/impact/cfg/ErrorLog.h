#pragma once
// The log of numeric faults of a health impact run: one line per function and
// cell whose terms came out NaN or infinite, beside the results file as
// RESULTS.errors.txt (the results file's name without its extension). The
// file appears only when there was a fault and only once the run's results
// are saved: lines go to a temporary file first, so a run that fails leaves
// the log of an earlier run of the same results as it was, and a run without
// faults writes none (and takes away the earlier run's log of those results,
// which no longer describes them).
#include <cstdint>
#include <memory>
#include <string>

namespace kestro {

class TAtomicTextFile;

class TErrorLog {
public:
    explicit TErrorLog(std::string fileName);
    ~TErrorLog();
    TErrorLog(const TErrorLog&) = delete;
    TErrorLog& operator=(const TErrorLog&) = delete;

    // The log's name for a results file: "out/pm.cfgr" gives "out/pm.errors.txt".
    static std::string NameFor(const std::string& resultsFile);

    const std::string& FileName() const { return FFileName; }
    // Appends the line (CR LF ended).
    void Write(const std::string& line);
    int64_t Count() const { return FCount; }

    // After the results are saved: the log in place when there were faults,
    // else an earlier log of that name removed.
    void Commit();

private:
    std::string FFileName;
    std::unique_ptr<TAtomicTextFile> FFile;
    int64_t FCount = 0;
};

}  // namespace kestro
