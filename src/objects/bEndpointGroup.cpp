/*
 * Models endpoint groups read from the database, each owning an endpoint collection. The
 * collection is built on the first call to GetEndpoints and from then on follows the group: it is
 * reloaded after a successful load, and cleared, committed and reverted with the group. The stream
 * form writes keys and names, but reading skips the keys and looks each object up by name, keeping
 * only the name when the database lacks it. The group collection loads every group, while an
 * endpoint collection loads the endpoints of its owning group.
 */
#include "objects/bEndpointGroup.h"

#include "objects/Stream.h"

namespace kestro {

// ---------------------------------------------------------------- endpoints

void TbEndpoint::SaveToStream(TStream& Stream, TProgressForm*) {
    // The order here, two keys and then the name, is the order LoadFromStream reads back.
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

TbEndpointCollection::TbEndpointCollection(TFbConnection* AConnection, TBusinessObject* AOwner)
    : TOwnedNamedBusinessObjectCollection(AConnection, AOwner), Data(AConnection) {
    Load();
}

std::unique_ptr<TBusinessObject> TbEndpointCollection::CreateItem() {
    return std::make_unique<TbEndpoint>(Connection(), Owner);
}

void TbEndpointCollection::Load() {
    Clear();
    if (!Owner) return;
    TEndpointRecordArray recs;
    Data.GetAll(Owner->GetID(), recs);
    for (const TEndpointRecord& rec : recs) {
        auto item = std::make_unique<TbEndpoint>(Connection(), Owner);
        // Each endpoint is read again by its name rather than taken from the listed record.
        item->LoadByName(rec.EndpointName);
        // The item is released to the collection only when it was added; a refused item is freed
        // by its unique_ptr.
        if (AddLoadedNamed(item.get())) item.release();
    }
}

// ---------------------------------------------------------------- groups

TbEndpointGroup::TbEndpointGroup(TFbConnection* AConnection) : TNamedRecordObject(AConnection) {}

TbEndpointGroup::~TbEndpointGroup() = default;

TbEndpointCollection& TbEndpointGroup::GetEndpoints() {
    if (!FEndpoints) FEndpoints = std::make_unique<TbEndpointCollection>(Connection(), this);
    return *FEndpoints;
}

bool TbEndpointGroup::Reload(bool found) {
    // A collection that has not been built yet is left alone; it loads itself when GetEndpoints
    // first creates it.
    if (found && FEndpoints) FEndpoints->Load();
    return found;
}

bool TbEndpointGroup::LoadByID(int32_t ID) { return Reload(TNamedRecordObject::LoadByID(ID)); }

bool TbEndpointGroup::LoadByName(const std::string& Name) { return Reload(TNamedRecordObject::LoadByName(Name)); }

void TbEndpointGroup::ClearChildren() {
    if (FEndpoints) FEndpoints->Clear();
}

void TbEndpointGroup::CommitChildren() {
    if (FEndpoints) FEndpoints->Commit();
}

void TbEndpointGroup::RevertChildren() {
    if (FEndpoints) FEndpoints->Revert();
}

void TbEndpointGroup::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    Stream.WriteInt32(Rec.EndpointGroupID);
    Stream.WriteString(Rec.EndpointGroupName);
    // GetEndpoints builds and loads the collection if needed, so the endpoints are written even if
    // they were never read before.
    GetEndpoints().SaveToStream(Stream, Progress);
}

void TbEndpointGroup::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    Stream.ReadInt32();  // the key of the library that wrote the file
    std::string name = Stream.ReadString();
    if (!LoadByName(name)) SetName(name);
    // The streamed endpoints go into the collection of the group that was just looked up or named.
    GetEndpoints().LoadFromStream(Stream, Progress);
}

// ---------------------------------------------------------------- collection

TbEndpointGroupCollection::TbEndpointGroupCollection(TFbConnection* AConnection)
    : TNamedBusinessObjectCollection(AConnection), Data(AConnection) {
    Load();
}

std::unique_ptr<TBusinessObject> TbEndpointGroupCollection::CreateItem() {
    return std::make_unique<TbEndpointGroup>(Connection());
}

void TbEndpointGroupCollection::Load() {
    Clear();
    TEndpointGroupRecordArray recs;
    Data.GetAll(-1, recs);
    for (const TEndpointGroupRecord& rec : recs) {
        auto item = std::make_unique<TbEndpointGroup>(Connection());
        item->LoadByID(rec.EndpointGroupID);
        if (AddLoadedNamed(item.get())) item.release();
    }
}

}  // namespace kestro
