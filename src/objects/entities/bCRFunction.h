#pragma once
// Health impact functions and their datasets. The health impact engine keeps
// a TbCRFunction inside every function of a configuration: it makes one with
// CreateCopy, writes and reads it in the stream form below (part of every
// configuration and result file) and takes its custom Beta values from it.
// The database side is the library's browse and write path.
#include "objects/db/RecordCollection.h"
#include "objects/entities/dCRFunction.h"

#include <memory>

namespace kestro {

// Stream form: the version tag, every field of the record from EndpointGroup
// to Percentile in record order (codes as one byte, YYear, ages and
// Percentile as Int32, the coefficients as Double), then the custom values
// (Int32 count, Singles). Streams older than 20500 lack Ethnicity, older
// than 30001 Percentile; those fields keep their values when read.
class TbCRFunction : public TFunctionObject<TCRFunctionRecord> {
public:
    TbCRFunction(TFbConnection* connection, TBusinessObject* owner) : TFunctionObject(connection, owner) {}
    TbCRFunction(OwnConnection own, TBusinessObject* owner) : TFunctionObject(own, owner) {}
    // No connection and no owner: the engine's functions.
    TbCRFunction() : TFunctionObject(static_cast<TFbConnection*>(nullptr), nullptr) {}

    // A new function on Source's connection and owner with Source's whole
    // record, keys included; its saved record is the cleared one and its
    // custom values are read on demand. Without Source: an empty function
    // with no connection and no owner.
    static std::unique_ptr<TbCRFunction> CreateCopy(const TbCRFunction* source);

    // Race, Ethnicity, Gender, StartAge and EndAge stay as they are.
    void Clear() override;
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    bool CompareField(const TRecordField<TCRFunctionRecord>& f) const override { return ComparedCRFunctionField(f); }
    // The population (race, ethnicity, gender, ages) is no part of a
    // function's identity.
    bool IdentityField(const TRecordField<TCRFunctionRecord>& f) const override;
};

class TbCRFunctionCollection : public TRecordCollection<TbCRFunction> {
public:
    using TRecordCollection::TRecordCollection;
};

class TbCRFunctionDataSet : public TParentRecordObject<TCRFunctionDataSetRecord, TbCRFunctionCollection> {
public:
    using TParentRecordObject::TParentRecordObject;
    // The dataset's functions, loaded on the first call.
    TbCRFunctionCollection& GetFunctions() { return Items(); }

protected:
    std::string ItemsText() const override { return "Health Impact Functions"; }
};

class TbCRFunctionDataSetCollection : public TRecordCollection<TbCRFunctionDataSet> {
public:
    using TRecordCollection::TRecordCollection;
};

}  // namespace kestro
