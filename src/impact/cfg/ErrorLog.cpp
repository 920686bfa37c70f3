/*
 * Writes fault lines into a temporary file made on the first Write, counting them. Commit then
 * either commits that file or removes any file already under the log's name.
 */
#include "impact/cfg/ErrorLog.h"

#include <filesystem>

#include "platform/AtomicFile.h"

namespace kestro {

TErrorLog::TErrorLog(std::string fileName) : FFileName(std::move(fileName)) {}

TErrorLog::~TErrorLog() = default;

std::string TErrorLog::NameFor(const std::string& resultsFile) {
    std::filesystem::path path(resultsFile);
    path.replace_extension();
    return path.string() + ".errors.txt";
}

void TErrorLog::Write(const std::string& line) {
    if (!FFile) FFile = std::make_unique<TAtomicTextFile>(FFileName);
    FFile->Write(line + "\r\n");
    ++FCount;
}

void TErrorLog::Commit() {
    if (FFile) {
        FFile->Commit();
        FFile.reset();
        return;
    }
    // A failed removal, including a missing file, is ignored.
    std::error_code ignored;
    std::filesystem::remove(FFileName, ignored);
}

}  // namespace kestro
