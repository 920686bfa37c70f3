/*
 * Writes endpoints and endpoint groups to streams and reads them back. Objects read from a stream
 * are matched to the library by name, and a group creates its endpoint collection on first use.
 */
#include "objects/entities/bEndpointGroup.h"

#include "objects/storage/Stream.h"

namespace kestro {

// ---------------------------------------------------------------- endpoints

void TbEndpoint::SaveToStream(TStream& stream, TProgressForm*) {
    stream.WriteInt32(Rec.EndpointID);
    stream.WriteInt32(Rec.EndpointGroupID);
    stream.WriteString(Rec.EndpointName);
}

void TbEndpoint::LoadFromStream(TStream& stream, TProgressForm*) {
    // Read only to move past them.
    stream.ReadInt32();  // keys of the library that wrote the file
    stream.ReadInt32();
    std::string name = stream.ReadString();
    // No endpoint of that name: this object takes the name as a new one.
    if (!LoadByName(name)) SetName(name);
}

// ---------------------------------------------------------------- groups

TbEndpointGroup::TbEndpointGroup(TFbConnection* connection) : TNamedRecordObject(connection) {}

TbEndpointGroup::~TbEndpointGroup() = default;

TbEndpointCollection& TbEndpointGroup::GetEndpoints() {
    // Made on the first call with this group as owner; later calls return the same collection.
    if (!FEndpoints) FEndpoints = std::make_unique<TbEndpointCollection>(Connection(), this);
    return *FEndpoints;
}

void TbEndpointGroup::SaveToStream(TStream& stream, TProgressForm* progress) {
    stream.WriteInt32(Rec.EndpointGroupID);
    stream.WriteString(Rec.EndpointGroupName);
    // The endpoints follow the group's fields, and LoadFromStream reads them in the same order.
    GetEndpoints().SaveToStream(stream, progress);
}

void TbEndpointGroup::LoadFromStream(TStream& stream, TProgressForm* progress) {
    stream.ReadInt32();  // the key of the library that wrote the file
    std::string name = stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    GetEndpoints().LoadFromStream(stream, progress);
}

}  // namespace kestro
