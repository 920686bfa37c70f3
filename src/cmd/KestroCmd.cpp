#include "cmd/KestroCmd.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "cmd/CommandText.h"
#include "cmd/ControlFileParser.h"
#include "objects/base/KestroCmdException.h"
#include "platform/InputFile.h"
#include "platform/Interrupt.h"
#include "platform/MemoryShortage.h"

namespace kestro {

namespace {

bool IsVersionSwitch(const std::string& arg) {
    return arg == "-Version" || arg == "-version" || arg == "-V" || arg == "-v";
}

// Why the argument cannot be run as a control file; empty when it can. A folder or a
// FIFO exists, so it is named for what it is rather than as a missing file.
std::string ControlFileProblem(const std::string& name) {
    if (name.empty()) return "No control file given. Usage: kestro CONTROL_FILE, or kestro -v for the version.";
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(name, ec);
    if (std::filesystem::is_regular_file(status)) return "";
    if (std::filesystem::is_directory(status)) return "Unable to open control file " + name + ": it is a folder.";
    if (std::filesystem::exists(status))
        return "Unable to open control file " + name + ": " + NotRegularFileReason + ".";
    return "File does not exist - " + name;
}

void RunControlFile(const std::string& fileName) {
    std::ifstream file(fileName);
    if (!file) throw EInOutError("Unable to open " + fileName + ": " + std::strerror(errno));
    TControlFileParser parser;
    parser.ReadSettings();
    parser.Process(file, fileName);
}

}  // namespace

int EndRunWithError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TKestroCmdException& e) {
        // The remaining commands are skipped.
        WriteErrorLines(e.what());
        return InterruptRequested() ? 0 : ExitCommandError;
    } catch (const EInterrupted&) {
        // Every output file in the making removed its temporary while the run unwound.
        return 0;
    } catch (const std::bad_alloc&) {
        WriteErrorLines("Out of memory.");
        return ExitOtherError;
    } catch (const EAssertionFailed& e) {
        // A fault of the program, not of its input: said so, whatever else happened.
        WriteErrorLines(std::string("internal: ") + e.what());
        return ExitOtherError;
    } catch (const std::exception& e) {
        // A database statement that the interrupt cancelled fails with an error of its own.
        if (InterruptRequested()) return 0;
        WriteErrorLines(e.what());
        return ExitOtherError;
    } catch (...) {
        WriteErrorLines("Unknown error.");
        return ExitOtherError;
    }
}

int KestroCmdMain(int argc, char** argv) {
    // Before the database engine starts threads or installs handlers of its own.
    try {
        InstallInterruptHandling();
    } catch (...) {
        return EndRunWithError(std::current_exception());
    }
    CountAllocationFailuresAsShortage();
    // Numbers are written and read with '.' whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    std::string arg = argc > 1 ? argv[1] : "";
    if (IsVersionSwitch(arg)) {
        WriteLine("Version 4.0.65 Compiled 10/18/2012");
        return 0;
    }
    if (const std::string problem = ControlFileProblem(arg); !problem.empty()) {
        WriteErrorLines(problem);
        return ExitCommandError;
    }
    try {
        RunControlFile(arg);
    } catch (...) {
        if (int status = EndRunWithError(std::current_exception())) {
            LeaveIfShortOfMemory(status);
            return status;
        }
    }
    // A signal that came while the run ended is reported as an interrupt all the same.
    if (int signal = InterruptSignal()) {
        if (TakeInterruptReport()) WriteErrorLines(EInterrupted(signal).what());
        return InterruptExitStatus(signal);
    }
    return 0;
}

}  // namespace kestro
