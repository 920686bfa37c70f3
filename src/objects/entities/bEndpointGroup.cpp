#include "objects/entities/bEndpointGroup.h"

#include "objects/storage/Stream.h"

namespace kestro {

// ---------------------------------------------------------------- endpoints

void TbEndpoint::SaveToStream(TStream& Stream, TProgressForm*) {
    Stream.WriteInt32(Rec.EndpointID);
    Stream.WriteInt32(Rec.EndpointGroupID);
    Stream.WriteString(Rec.EndpointName);
}

void TbEndpoint::LoadFromStream(TStream& Stream, TProgressForm*) {
    Stream.ReadInt32();  // keys of the library that wrote the file
    Stream.ReadInt32();
    std::string name = Stream.ReadString();
    if (!LoadByName(name)) SetName(name);
}

// ---------------------------------------------------------------- groups

TbEndpointGroup::TbEndpointGroup(TFbConnection* AConnection) : TNamedRecordObject(AConnection) {}

TbEndpointGroup::~TbEndpointGroup() = default;

TbEndpointCollection& TbEndpointGroup::GetEndpoints() {
    if (!FEndpoints) FEndpoints = std::make_unique<TbEndpointCollection>(Connection(), this);
    return *FEndpoints;
}

void TbEndpointGroup::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    Stream.WriteInt32(Rec.EndpointGroupID);
    Stream.WriteString(Rec.EndpointGroupName);
    GetEndpoints().SaveToStream(Stream, Progress);
}

void TbEndpointGroup::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    Stream.ReadInt32();  // the key of the library that wrote the file
    std::string name = Stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    GetEndpoints().LoadFromStream(Stream, Progress);
}

}  // namespace kestro
