#pragma once
// The program's entry: the version switches, the control file, the settings
// file and how a run ends.
//
// Exit status: 0 after a clean run and after a version switch; 1 after a
// command error or when no control file is given, or it does not exist or is
// no regular file (each said so); 2 after any other error. Every error is one
// line on standard output.

#include <exception>

namespace kestro {

constexpr int ExitCommandError = 1;
constexpr int ExitOtherError = 2;

int KestroCmdMain(int argc, char** argv);

// Writes the error that ended a run, once, each line beginning with "ERROR:",
// and gives the run's exit status: ExitCommandError for a command error,
// ExitOtherError for any other; a fault of the program (EAssertionFailed) reads
// "ERROR: internal: ...". 0 when the interrupt ended the run (the caller
// reports the interrupt): EInterrupted, or an error that a cancelled
// statement raised while the interrupt was pending.
int EndRunWithError(const std::exception_ptr& error);

}  // namespace kestro
