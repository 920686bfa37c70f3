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
    explicit TBusinessObject(TFbConnection* AConnection) : TConnectedObject(AConnection) {}
    explicit TBusinessObject(OwnConnection own) : TConnectedObject(own) {}

    // The record's key; -1 while the row is not stored.
    virtual int32_t GetID() const = 0;
    // Deletes the row with GetID; the record stays as it was.
    virtual bool Delete() = 0;
    // Sets the record to its defaults and copies it to the saved record.
    virtual void Clear() = 0;
    virtual bool LoadByID(int32_t ID) = 0;
    // Base rule: allowed while the row is not stored.
    virtual bool Insert();
    // Base rule: allowed once the row is stored.
    virtual bool Update();
    virtual bool Revert();
    // True when both IDs are equal or either is -1 (an unsaved object matches any).
    virtual bool SameAs(const TBusinessObject& Other) const;
    // Copies Other's content (not its keys) into this object.
    virtual void Assign(const TBusinessObject& Other) = 0;
    virtual void SaveToStream(TStream& Stream, TProgressForm* Progress = nullptr) = 0;
    virtual void LoadFromStream(TStream& Stream, TProgressForm* Progress = nullptr) = 0;

    // Delete, and Clear when the delete succeeded; the Delete result.
    bool DeleteAndClear();
};

class TNamedBusinessObject : public TBusinessObject {
public:
    using TBusinessObject::TBusinessObject;

    // The inherited test and equal names (exact comparison).
    bool SameAs(const TBusinessObject& Other) const override;
    // Takes Other's name; heirs add their record.
    void Assign(const TBusinessObject& Other) override;

    virtual std::string GetName() const = 0;
    virtual void SetName(const std::string& Name) = 0;
    virtual bool LoadByName(const std::string& Name) = 0;
};

// The owner rules shared by the two owned bases: the owner's ID goes into the
// row first, and nothing is stored while the owner is missing or not stored.
class TOwnerLink {
public:
    explicit TOwnerLink(TBusinessObject* AOwner) : Owner(AOwner) {}
    TBusinessObject* Owner;  // not owned
    int32_t OwnerID() const { return Owner ? Owner->GetID() : -1; }
};

class TOwnedNamedBusinessObject : public TNamedBusinessObject, public TOwnerLink {
public:
    TOwnedNamedBusinessObject(TFbConnection* AConnection, TBusinessObject* AOwner)
        : TNamedBusinessObject(AConnection), TOwnerLink(AOwner) {}
    TOwnedNamedBusinessObject(OwnConnection own, TBusinessObject* AOwner)
        : TNamedBusinessObject(own), TOwnerLink(AOwner) {}

    virtual void SetOwnerID(int32_t ID) = 0;
    bool Insert() override;
    bool Update() override;
    bool SameAs(const TBusinessObject& Other) const override { return TNamedBusinessObject::SameAs(Other); }
    void Assign(const TBusinessObject& Other) override { TNamedBusinessObject::Assign(Other); }
};

class TOwnedBusinessObject : public TBusinessObject, public TOwnerLink {
public:
    TOwnedBusinessObject(TFbConnection* AConnection, TBusinessObject* AOwner)
        : TBusinessObject(AConnection), TOwnerLink(AOwner) {}
    TOwnedBusinessObject(OwnConnection own, TBusinessObject* AOwner) : TBusinessObject(own), TOwnerLink(AOwner) {}

    virtual void SetOwnerID(int32_t ID) = 0;
    bool Insert() override;
    bool Update() override;
};

}  // namespace kestro
