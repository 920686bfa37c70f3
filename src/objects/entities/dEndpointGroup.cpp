/*
 * Maps the EndpointGroups and Endpoints tables onto their records; each layout is built once, on
 * its first call, and is then shared by every reader.
 */
#include "objects/entities/dEndpointGroup.h"

namespace kestro {

const TRecordLayout<TEndpointGroupRecord>& TEndpointGroupRecord::Layout() {
    using R = TEndpointGroupRecord;
    static const TRecordLayout<R> layout{"EndpointGroups",
                                         {{"EndpointGroupID", &R::EndpointGroupID, TFieldRole::Key},
                                          {"EndpointGroupName", &R::EndpointGroupName, TFieldRole::Name}}};
    return layout;
}

const TRecordLayout<TEndpointRecord>& TEndpointRecord::Layout() {
    using R = TEndpointRecord;
    // Marking EndpointGroupID as the Owner ties each endpoint to the group that holds it.
    static const TRecordLayout<R> layout{"Endpoints",
                                         {{"EndpointID", &R::EndpointID, TFieldRole::Key},
                                          {"EndpointGroupID", &R::EndpointGroupID, TFieldRole::Owner},
                                          {"EndpointName", &R::EndpointName, TFieldRole::Name}}};
    return layout;
}

}  // namespace kestro
