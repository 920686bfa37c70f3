#pragma once
// What the commands of one control file keep from one command to the next:
// the setup that SetActiveSetup chose. The control-file parser holds it for
// its run (TControlFileParser::Session()); a command reads it through
// RequireActiveSetup and RequireRunContext (cmd/CommandTable.h) and hands
// what it runs a TRunContext made from it.
#include <cstdint>
#include <optional>

namespace kestro {

class TbSetup;

class TCommandSession {
public:
    // The setup of that ID in the library becomes the active one.
    void SetActiveSetupID(int32_t setupId) { FActiveSetupID = setupId; }
    // The library's setup of the ID last chosen, an item of its setup
    // collection; nullptr before the first choice (the library is not read
    // then) and when no setup has the ID.
    TbSetup* ActiveSetup() const;

private:
    std::optional<int32_t> FActiveSetupID;
};

}  // namespace kestro
