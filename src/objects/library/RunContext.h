#pragma once
// What a command hands to the grid and health impact code it runs, instead of
// that code reaching for the state of the process: the library it works on
// and the setup chosen in it. The command layer makes it (the control file's
// SetActiveSetup chooses the setup); a configuration keeps the context it was
// made or read with and hands it to its functions. The number of threads and
// the random source of a run are handed down apart: the command passes the one
// the settings allow, and the run owns its random source.
namespace kestro {

class TFbConnection;
class TLibrary;
class TbSetup;

struct TRunContext {
    // The library connection; nullptr when no library is named.
    TFbConnection* Connection = nullptr;
    // The active setup, an item of the library's setup collection; nullptr
    // before one is chosen.
    TbSetup* Setup = nullptr;
    // The library's shared collections (population configurations, endpoint
    // groups, races, genders), on Connection; nullptr outside a library, where
    // what is looked up in them is not found.
    TLibrary* Library = nullptr;
};

}  // namespace kestro
