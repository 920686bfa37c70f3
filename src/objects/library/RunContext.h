#pragma once
// What a command hands to the grid and health impact code it runs, instead of
// that code reaching for the state of the process: the library it works on,
// the setup chosen in it and the number of threads the settings allow. The
// command layer makes it (the control file's SetActiveSetup chooses the setup,
// the settings file gives the threads); a configuration keeps the context it
// was made or read with and hands it to its functions. The random source of a
// run is not part of it: the run owns its source.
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
    // The threads every parallel step of the work uses at most (the settings'
    // [Run] Threads, TLibrarySettings::Threads); 0: one per core. Results do
    // not depend on it.
    unsigned Threads = 0;
};

}  // namespace kestro
