#pragma once
// The base of every object that talks to the setup database: it holds the
// connection its statements run on, and owns it when it made it itself.
#include "objects/base/MaybeOwned.h"

namespace kestro {

class TFbConnection;

class TConnectedObject {
public:
    // Runs on Connection, which the caller keeps (may be nullptr: the
    // object then reports a failure on every database call).
    explicit TConnectedObject(TFbConnection* connection);
    // Makes a connection of its own, not yet configured or connected, and
    // frees it on destruction.
    struct OwnConnection {};
    explicit TConnectedObject(OwnConnection);
    virtual ~TConnectedObject();
    TConnectedObject(const TConnectedObject&) = delete;
    TConnectedObject& operator=(const TConnectedObject&) = delete;

    TFbConnection* Connection() const { return FConnection.Get(); }
    bool OwnsConnection() const { return FConnection.Owns(); }

private:
    TMaybeOwned<TFbConnection> FConnection;
};

}  // namespace kestro
