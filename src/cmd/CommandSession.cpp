#include "cmd/CommandSession.h"

#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"

namespace kestro {

TbSetup* TCommandSession::ActiveSetup() const {
    return FActiveSetupID ? GetSetupCollection().FindByID(*FActiveSetupID) : nullptr;
}

}  // namespace kestro
