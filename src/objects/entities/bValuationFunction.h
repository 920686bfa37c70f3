#pragma once
// Valuation functions and their datasets. The valuation engine writes each
// valuation's function into the APV file in the stream form below and reads
// it back into a TbValuationFunction made with no connection and no owner.
#include "objects/db/RecordCollection.h"
#include "objects/entities/dValuationFunction.h"

namespace kestro {

// Stream form (no version tag, the same in every version): every field of
// the record from EndpointGroup to NameD in record order (ages as Int32,
// coefficients as Single, DistA as one byte), then the custom values (Int32
// count, Singles).
class TbValuationFunction : public TFunctionObject<TValuationFunctionRecord> {
public:
    TbValuationFunction(TFbConnection* connection, TBusinessObject* owner) : TFunctionObject(connection, owner) {}
    TbValuationFunction(OwnConnection own, TBusinessObject* owner) : TFunctionObject(own, owner) {}
    // No connection and no owner: the engine's functions.
    TbValuationFunction() : TFunctionObject(static_cast<TFbConnection*>(nullptr), nullptr) {}

protected:
    // An empty set of values handed in leaves the stored ones.
    bool WritesEmptyCustomValues() const override { return false; }
};

class TbValuationFunctionCollection : public TRecordCollection<TbValuationFunction> {
public:
    using TRecordCollection::TRecordCollection;
};

class TbValuationFunctionDataSet
    : public TParentRecordObject<TValuationFunctionDataSetRecord, TbValuationFunctionCollection> {
public:
    using TParentRecordObject::TParentRecordObject;
    // The dataset's functions, loaded on the first call.
    TbValuationFunctionCollection& GetFunctions() { return Items(); }

protected:
    std::string ItemsText() const override { return "Valuation Functions"; }
};

class TbValuationFunctionDataSetCollection : public TRecordCollection<TbValuationFunctionDataSet> {
public:
    using TRecordCollection::TRecordCollection;
};

}  // namespace kestro
