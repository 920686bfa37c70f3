#pragma once
// What the commands of one control file share and keep from one command to
// the next: the library the settings name (attached on its first use, with
// its shared collections), the setup that SetActiveSetup chose and the
// monitor factors file. The control-file parser holds it for its run
// (TControlFileParser::Session()); a command reads it through
// RequireActiveSetup and RequireRunContext (cmd/CommandTable.h) and hands
// what it runs a TRunContext made from it.
#include <cstdint>
#include <memory>
#include <optional>

#include "objects/library/LibrarySettings.h"

namespace kestro {

class TbSetup;
class TClientDataSet;
class TFbConnection;
class TLibrary;

class TCommandSession {
public:
    TCommandSession();
    TCommandSession(TCommandSession&&) noexcept;
    ~TCommandSession();
    TCommandSession& operator=(TCommandSession&&) = delete;

    // Where the library is: the settings file's (TControlFileParser::ReadSettings).
    // Changes take effect only before the library is first used.
    TLibrarySettings Settings;

    // The library the settings name, attached on the first call; the same
    // object on every later call. Raises TKestroCmdException as
    // OpenLibraryConnection when it cannot be attached.
    TLibrary& Library();

    // The setup of that ID in the library becomes the active one.
    void SetActiveSetupID(int32_t setupId) { FActiveSetupID = setupId; }
    // The library's setup of the ID last chosen, an item of its setup
    // collection; nullptr before the first choice (the library is not read
    // then) and when no setup has it.
    TbSetup* ActiveSetup();

    // The dataset of the file "Factors.xml" in the program's folder (per-site
    // quarterly factors: fields "SITE", "Q1" to "Q4") that library monitors
    // are filtered with, made on the first call with its file name set and not
    // opened; its users open and close it.
    TClientDataSet& Factors();

private:
    std::unique_ptr<TFbConnection> FConnection;
    std::unique_ptr<TLibrary> FLibrary;  // on FConnection, freed before it (declared after it)
    std::optional<int32_t> FActiveSetupID;
    std::unique_ptr<TClientDataSet> FFactors;
};

}  // namespace kestro
