#include "cmd/CommandSession.h"

#include "objects/entities/bSetup.h"
#include "objects/library/Library.h"
#include "platform/ClientDataSet.h"
#include "platform/FirebirdDb.h"
#include "platform/System.h"

namespace kestro {

TCommandSession::TCommandSession() = default;
TCommandSession::TCommandSession(TCommandSession&&) noexcept = default;
// The library's collections (the setups with what each loaded) go before the
// connection they were read on: the members are freed in reverse order.
TCommandSession::~TCommandSession() = default;

TLibrary& TCommandSession::Library() {
    if (!FLibrary) {
        if (!FConnection) FConnection = OpenLibraryConnection(Settings);
        FLibrary = std::make_unique<TLibrary>(*FConnection);
    }
    return *FLibrary;
}

TbSetup* TCommandSession::ActiveSetup() {
    return FActiveSetupID ? Library().Setups().FindByID(*FActiveSetupID) : nullptr;
}

TClientDataSet& TCommandSession::Factors() {
    if (!FFactors) {
        FFactors = std::make_unique<TClientDataSet>();
        FFactors->FileName = ExecutableFolder() + "Factors.xml";
    }
    return *FFactors;
}

}  // namespace kestro
