#pragma once
// The program's entry: the version switches, the control file, the settings
// file and how a run ends.
//
// Exit status: 0 after a clean run and after a version switch; 1 after a
// command error or when the control file does not exist; 2 after any other
// error. Every error is one line on standard output.

namespace kestro {

constexpr int ExitCommandError = 1;
constexpr int ExitOtherError = 2;

int KestroCmdMain(int argc, char** argv);

}  // namespace kestro
