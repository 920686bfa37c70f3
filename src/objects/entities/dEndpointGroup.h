#pragma once
// Endpoint groups and their endpoints as stored: the tables EndpointGroups
// and Endpoints. Groups belong to no setup; each group owns its endpoints.
#include "objects/db/BusinessObjectRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

struct TEndpointGroupRecord {
    int32_t EndpointGroupID = -1;
    std::string EndpointGroupName;
    static const TRecordLayout<TEndpointGroupRecord>& Layout();
};
using TEndpointGroupRecordArray = std::vector<TEndpointGroupRecord>;

struct TEndpointRecord {
    int32_t EndpointID = -1;
    int32_t EndpointGroupID = -1;
    std::string EndpointName;
    static const TRecordLayout<TEndpointRecord>& Layout();
};
using TEndpointRecordArray = std::vector<TEndpointRecord>;

// Every field compared exactly.
inline bool SameEndpointGroupRecord(const TEndpointGroupRecord& a, const TEndpointGroupRecord& b) {
    return SameRecord(a, b);
}
inline bool SameEndpointRecord(const TEndpointRecord& a, const TEndpointRecord& b) { return SameRecord(a, b); }

// Reads by key and by name take the first row; the lists come in the order
// the database returns them.
using TdEndpointGroup = TTableDbObject<TEndpointGroupRecord>;
using TdEndpoint = TTableDbObject<TEndpointRecord>;

}  // namespace kestro
