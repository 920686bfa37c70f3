#include "support/CmdTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "cmd/ControlFileParser.h"

namespace kestro::test {

ParseOutcome ProcessText(const std::string& text) {
    ParseOutcome outcome;
    TControlFileParser parser;
    std::istringstream in(text);
    testing::internal::CaptureStdout();
    try {
        parser.Process(in);
    } catch (const std::exception& e) {
        outcome.Error = e.what();
        outcome.ErrorClass = ExceptionClassName(e);
    }
    outcome.Output = testing::internal::GetCapturedStdout();
    return outcome;
}

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    std::string outName = cwd + "/.stdout", errName = cwd + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::string name = program;
        std::vector<char*> argv{name.data()};
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(name.c_str(), argv.data());
        _exit(127);
    }
    ProgramOutcome outcome;
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.Output = ReadWholeFile(outName);
    outcome.Errors = ReadWholeFile(errName);
    std::filesystem::remove(outName);
    std::filesystem::remove(errName);
    return outcome;
}

ProgramOutcome RunKestro(const std::vector<std::string>& args, const std::string& cwd) {
    return RunProgram(std::string(KESTRO_BINARY_DIR) + "/kestro", args, cwd);
}

}  // namespace kestro::test
