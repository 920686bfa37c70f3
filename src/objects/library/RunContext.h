#pragma once
// What a command hands to the grid and health impact code it runs, instead of
// that code reaching for the state of the process: the library it works on
// and the setup chosen in it. The command layer makes it (the control file's
// SetActiveSetup chooses the setup). The number of threads and the random
// source of a run are handed down apart: the command passes the one the
// settings allow, and the run owns its random source.
namespace kestro {

class TFbConnection;
class TbSetup;

struct TRunContext {
    // The library connection; nullptr when no library is named.
    TFbConnection* Connection = nullptr;
    // The active setup, an item of the library's setup collection; nullptr
    // before one is chosen.
    TbSetup* Setup = nullptr;
};

}  // namespace kestro
