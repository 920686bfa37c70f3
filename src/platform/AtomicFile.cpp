#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

namespace kestro {

std::string CreateTemporaryBeside(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        if (errno != EEXIST) throw Exception("Cannot create " + target + ": " + std::strerror(errno));
    }
    throw Exception("Cannot create " + target + ": no free temporary name");
}

void RenameIntoPlace(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        std::remove(from.c_str());
        throw Exception("Cannot put " + to + " in place: " + reason);
    }
}

TAtomicTextFile::TAtomicTextFile(std::string target) : FTarget(std::move(target)) {
    FTemp = CreateTemporaryBeside(FTarget);
    FFile = std::fopen(FTemp.c_str(), "wb");
    if (!FFile) {
        std::string reason = std::strerror(errno);
        std::remove(FTemp.c_str());
        throw Exception("Cannot create " + FTarget + ": " + reason);
    }
}

TAtomicTextFile::~TAtomicTextFile() {
    if (FFile) {
        std::fclose(FFile);
        std::remove(FTemp.c_str());
    }
}

void TAtomicTextFile::Write(const std::string& text) {
    if (!FFile) throw Exception("Cannot write " + FTarget + ": the file is closed");
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), FFile) != text.size()) FFailed = true;
}

void TAtomicTextFile::Commit() {
    if (!FFile) throw Exception("Cannot write " + FTarget + ": the file is closed");
    bool failed = FFailed || std::fflush(FFile) != 0;
    failed = (std::fclose(FFile) != 0) || failed;
    FFile = nullptr;
    if (failed) {
        std::string reason = std::strerror(errno);
        std::remove(FTemp.c_str());
        throw Exception("Cannot write " + FTarget + ": " + reason);
    }
    RenameIntoPlace(FTemp, FTarget);
}

}  // namespace kestro
