#pragma once
// A program started in the background, as a shell starts it, with its
// standard output and error in a file: for tests that act while it runs
// (send it a signal once it shows it is working).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace kestro::test {

// How long a started program may take to show it is working, and to end
// once signalled. Both are far beyond what a healthy run needs; they only
// keep a broken build from hanging the test.
inline constexpr auto StartLimit = std::chrono::seconds(120);
inline constexpr auto EndLimit = std::chrono::seconds(20);

// A program started in a folder with its standard output in a file.
class TStartedProgram {
public:
    TStartedProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd)
        : FOutput(cwd + "/.started-stdout-" + std::to_string(++started)) {
        FPid = fork();
        if (FPid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(127);
            // The program starts as a shell would start it: the database engine
            // of this test process may have changed the signals' handling.
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int out = open(FOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<std::string> copies{program};
            copies.insert(copies.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~TStartedProgram() {
        if (FPid > 0 && !FEnded) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }

    std::string Output() const { return ReadWholeFile(FOutput); }

    // Waits until the output holds text; false when the program ended first or the limit passed.
    bool WaitForOutput(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + StartLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Output().find(text) != std::string::npos) return true;
            if (Ended()) return Output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Signal(int signal) { kill(FPid, signal); }

    // Waits until the program holds a file of that name open; false when it
    // ended first or the limit passed.
    bool WaitForOpenFile(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + StartLimit;
        while (std::chrono::steady_clock::now() < deadline && !Ended()) {
            std::error_code ec;
            for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(FPid) + "/fd", ec)) {
                std::error_code gone;
                if (std::filesystem::read_symlink(fd.path(), gone).filename() == name) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The exit status once the program ended within the limit; -1 when it did not.
    int WaitForEnd(std::chrono::seconds limit = EndLimit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return FEnded ? FStatus : -1;
    }

private:
    bool Ended() {
        if (FEnded) return true;
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) != FPid) return false;
        FEnded = true;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    static inline int started = 0;  // each program's output goes to a file of its own
    std::string FOutput;
    pid_t FPid = -1;
    bool FEnded = false;
    int FStatus = -1;
};

}  // namespace kestro::test
