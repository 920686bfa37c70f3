#pragma once
// Endpoint groups and endpoints: the health outcomes that functions estimate.
// The process keeps one collection of all groups (GetEndpointGroupCollection);
// each group loads its endpoints on the first GetEndpoints and keeps them.
//
// The stream forms carry the keys (files written with them must still read),
// but a key read from a file is never used: objects read from files are
// matched to the library by name.
#include "objects/db/RecordCollection.h"
#include "objects/entities/dEndpointGroup.h"

#include <memory>

namespace kestro {

// Stream form: EndpointID, EndpointGroupID (Int32 each), EndpointName.
class TbEndpoint : public TOwnedNamedRecordObject<TEndpointRecord> {
public:
    using TOwnedNamedRecordObject::TOwnedNamedRecordObject;
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The owner's endpoint of the streamed name, else a new one of that name.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;
};

// The endpoints of a group (owner).
class TbEndpointCollection : public TRecordCollection<TbEndpoint> {
public:
    using TRecordCollection::TRecordCollection;
};

// Stream form: EndpointGroupID (Int32), EndpointGroupName, then the endpoint
// collection (Int32 count, each endpoint's name and its own form).
class TbEndpointGroup : public TNamedRecordObject<TEndpointGroupRecord> {
public:
    explicit TbEndpointGroup(TFbConnection* connection);
    // On a connection of its own (not yet configured or connected).
    explicit TbEndpointGroup(OwnConnection own) : TNamedRecordObject(own) {}
    ~TbEndpointGroup() override;

    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The library's group of the streamed name (else a new one of that name);
    // the streamed endpoints merge into its endpoints by name.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

    // The group's endpoints, loaded on the first call for the current key.
    TbEndpointCollection& GetEndpoints();

protected:
    // A successful load reloads the endpoints when they were asked for.
    void ChildStep(TChildStep step) override { StepChildren(step, FEndpoints); }

private:
    std::unique_ptr<TbEndpointCollection> FEndpoints;
};

// Every endpoint group of the library.
class TbEndpointGroupCollection : public TRecordCollection<TbEndpointGroup> {
public:
    using TRecordCollection::TRecordCollection;
};

}  // namespace kestro
