#pragma once
// The program's entry: version switches, the control file, the settings file
// and how a run ends.

namespace kestro {

int KestroCmdMain(int argc, char** argv);

}  // namespace kestro
