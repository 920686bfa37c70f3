/*
 * Sets up the connection holder, which either borrows the caller's connection or creates one that
 * the object owns.
 */
#include "objects/db/ConnectedObject.h"

#include "platform/FirebirdDb.h"

namespace kestro {

TConnectedObject::TConnectedObject(TFbConnection* connection) : FConnection(connection) {}

TConnectedObject::TConnectedObject(OwnConnection) : FConnection(std::make_unique<TFbConnection>()) {}

TConnectedObject::~TConnectedObject() = default;

}  // namespace kestro
