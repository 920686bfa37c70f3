/*
 * Simulates a full disk without root by running writers in a forked child under an RLIMIT_FSIZE
 * limit. LimitFileSize sets or lifts the soft limit, and FailingLimits chooses where to cut a
 * file. FaultsOnAFullDisk first writes the files unlimited to learn their largest size. It then,
 * inside a ChildOutcome child, writes over placeholder files under each limit and collects every
 * deviation as a line. ChildOutcome brings back the child's text through a pipe, adding how the
 * child ended when it failed.
 */
#include "support/FullDisk.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace kestro::test {

// SIGXFSZ is ignored because its default action ends the process. Ignored, a write past the limit
// fails with EFBIG instead.
void LimitFileSize(int64_t limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit bound{};
    ::getrlimit(RLIMIT_FSIZE, &bound);
    // Only the soft limit changes. A negative limit raises it back to the unchanged hard limit.
    bound.rlim_cur = limit < 0 ? bound.rlim_max : static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) throw std::runtime_error("Cannot limit the size of files");
}

std::vector<int64_t> FailingLimits(int64_t size, int64_t step) {
    // Example: size 1000 with step 300 gives 300, 600 and 900 from the step loop. The tail loop
    // starts at max(0, 1000 - 8192) = 0 and adds 0 and 512. The result is {0, 1, 300, 512, 600,
    // 900, 999}. Step must be positive, or the step loop never ends.
    std::set<int64_t> limits{0, 1, size - 1};
    for (int64_t at = step; at < size; at += step) limits.insert(at);
    for (int64_t at = std::max<int64_t>(0, size - 16 * 512); at < size; at += 512) limits.insert(at);
    // For a size of 0, size - 1 is -1, which is removed here.
    limits.erase(-1);
    return {limits.begin(), limits.end()};
}

namespace {

// The names in folder other than those listed.
std::string OthersIn(const std::string& folder, const std::vector<std::string>& listed) {
    // Each name is prefixed with a space, so the result can be appended directly after "left".
    std::string others;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) others += " " + name;
    }
    return others;
}

}  // namespace

std::string FaultsOnAFullDisk(const FullDiskCase& c, int64_t step) {
    const auto write = [&c](const std::string& folder) {
        if (c.Prepare) c.Prepare();
        c.Write(folder);
    };
    // The unlimited run happens in this process only to learn the largest file size.
    TempFolder made("full-disk");
    write(made.Path());
    int64_t size = 0;
    for (const std::string& file : c.Files) size = std::max<int64_t>(size, fs::file_size(made.File(file)));
    return ChildOutcome([&] {
        TempFolder dir("full-disk");
        // The "earlier <name>" contents let the checks tell whether a file was replaced.
        for (const std::string& file : c.Files) dir.Write(file, "earlier " + file);
        std::string faults;
        for (int64_t limit : FailingLimits(size, step)) {
            // Prepare runs before the limit is set, so anything it writes is not cut.
            if (c.Prepare) c.Prepare();
            LimitFileSize(limit);
            const std::string message = MessageOf([&] { c.Write(dir.Path()); });
            LimitFileSize(-1);
            const std::string at = "at " + std::to_string(limit) + " of " + std::to_string(size) + " bytes: ";
            // The message must name the target file and carry EFBIG's text.
            if (message.find(dir.File(c.Named)) == std::string::npos ||
                message.find("File too large") == std::string::npos)
                faults += at + "the error is \"" + message + "\"\n";
            for (const std::string& file : c.Files)
                if (ReadWholeFile(dir.File(file)) != "earlier " + file) faults += at + file + " was replaced\n";
            if (const std::string others = OthersIn(dir.Path(), c.Files); !others.empty())
                faults += at + "left" + others + "\n";
        }
        // A last unlimited write into the same folder must succeed ("(no exception)" from
        // MessageOf) and replace every placeholder.
        const std::string message = MessageOf([&] { write(dir.Path()); });
        if (message != "(no exception)") faults += "without a limit: " + message + "\n";
        for (const std::string& file : c.Files)
            if (ReadWholeFile(dir.File(file)) == "earlier " + file)
                faults += "without a limit: " + file + " was not written\n";
        return faults;
    });
}

std::string ChildOutcome(const std::function<std::string()>& call) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("Cannot make a pipe");
    // Flushing before fork keeps buffered output from being printed twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("Cannot start a child process");
    // The alarm ends a hung child. _exit skips the exit handlers and static destructors of the
    // copied state, and a failed pipe write shows as status 1.
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(300);
        std::string text;
        try {
            text = call();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so read returns 0 once the child exits; otherwise
    // this loop would never end.
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Whatever text arrived before the child ended is kept ahead of the note on how it ended.
    if (WIFSIGNALED(status)) return text + "(the child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    if (WEXITSTATUS(status) != 0)
        return text + "(the child ended with status " + std::to_string(WEXITSTATUS(status)) + ")";
    return text;
}

}  // namespace kestro::test
