#pragma once
// Business objects: the in-memory form of one row of the setup library. Each
// keeps the row as edited and the row as last stored, writes the difference
// back on request, can undo edits, and writes itself into and reads itself
// from a stream (streams carry names and values, never database IDs).
//
// The four bases fix the operations and their base rules; every entity class
// derives from one of them, usually through TRecordObject (RecordObject.h),
// which supplies the operations from the entity's record layout.
//
// Construction: a C++ constructor cannot reach an heir's Clear. TRecordObject
// clears its record in its constructor; a class that adds state of its own
// (child collections) sets it up in its own constructor.
#include "objects/db/ConnectedObject.h"

#include <cstdint>
#include <string>

namespace kestro {

class TStream;
class TProgressForm;

class TBusinessObject : public TConnectedObject {
public:
    explicit TBusinessObject(TFbConnection* connection) : TConnectedObject(connection) {}
    explicit TBusinessObject(OwnConnection own) : TConnectedObject(own) {}

    // The record's key; -1 while the row is not stored.
    virtual int32_t GetID() const = 0;
    // Deletes the row with GetID; the record stays as it was.
    virtual bool Delete() = 0;
    // Sets the record to its defaults and copies it to the saved record.
    virtual void Clear() = 0;
    virtual bool LoadByID(int32_t id) = 0;
    // Base rule: allowed while the row is not stored.
    virtual bool Insert();
    // Base rule: allowed once the row is stored.
    virtual bool Update();
    virtual bool Revert();
    // True when both IDs are equal or either is -1 (an unsaved object matches any).
    virtual bool SameAs(const TBusinessObject& compared) const;
    // Copies Other's content (not its keys) into this object.
    virtual void Assign(const TBusinessObject& source) = 0;
    virtual void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) = 0;
    virtual void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) = 0;

    // Delete, and Clear when the delete succeeded; the Delete result.
    bool DeleteAndClear();
};

class TNamedBusinessObject : public TBusinessObject {
public:
    using TBusinessObject::TBusinessObject;

    // The inherited test and equal names (exact comparison).
    bool SameAs(const TBusinessObject& compared) const override;
    // Takes Other's name; heirs add their record.
    void Assign(const TBusinessObject& source) override;

    virtual std::string GetName() const = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual bool LoadByName(const std::string& name) = 0;
};

// The owner rules shared by the two owned bases: the owner's ID goes into the
// row first, and nothing is stored while the owner is missing or not stored.
class TOwnerLink {
public:
    explicit TOwnerLink(TBusinessObject* owner) : Owner(owner) {}
    TBusinessObject* Owner;  // not owned
    int32_t OwnerID() const { return Owner ? Owner->GetID() : -1; }
};

class TOwnedNamedBusinessObject : public TNamedBusinessObject, public TOwnerLink {
public:
    TOwnedNamedBusinessObject(TFbConnection* connection, TBusinessObject* owner)
        : TNamedBusinessObject(connection), TOwnerLink(owner) {}
    TOwnedNamedBusinessObject(OwnConnection own, TBusinessObject* owner)
        : TNamedBusinessObject(own), TOwnerLink(owner) {}

    virtual void SetOwnerID(int32_t id) = 0;
    bool Insert() override;
    bool Update() override;
    bool SameAs(const TBusinessObject& compared) const override { return TNamedBusinessObject::SameAs(compared); }
    void Assign(const TBusinessObject& source) override { TNamedBusinessObject::Assign(source); }
};

class TOwnedBusinessObject : public TBusinessObject, public TOwnerLink {
public:
    TOwnedBusinessObject(TFbConnection* connection, TBusinessObject* owner)
        : TBusinessObject(connection), TOwnerLink(owner) {}
    TOwnedBusinessObject(OwnConnection own, TBusinessObject* owner) : TBusinessObject(own), TOwnerLink(owner) {}

    virtual void SetOwnerID(int32_t id) = 0;
    bool Insert() override;
    bool Update() override;
};

}  // namespace kestro
