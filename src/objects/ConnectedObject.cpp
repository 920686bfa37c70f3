/*
 * Wraps a database connection that is either borrowed from the caller or created by the object
 * itself; the destructor deletes it only in the second case.
 */
#include "objects/ConnectedObject.h"

#include "platform/FirebirdDb.h"

namespace kestro {

TConnectedObject::TConnectedObject(TFbConnection* AConnection) : FConnection(AConnection), FOwnsConnection(false) {}

TConnectedObject::TConnectedObject(OwnConnection) : FConnection(new TFbConnection), FOwnsConnection(true) {}

TConnectedObject::~TConnectedObject() {
    if (FOwnsConnection) delete FConnection;
}

}  // namespace kestro
