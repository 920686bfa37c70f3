/*
 * Implements the base rules of the business-object hierarchy. Insert and update are decided by
 * whether the key is -1, and SameAs lets an unsaved object match any other. The two owned bases
 * write their owner's ID into the row before applying the base rule.
 */
#include "objects/db/BusinessObject.h"

namespace kestro {

bool TBusinessObject::Insert() { return GetID() == -1; }

bool TBusinessObject::Update() { return GetID() != -1; }

bool TBusinessObject::Revert() { return true; }

bool TBusinessObject::SameAs(const TBusinessObject& compared) const {
    return GetID() == compared.GetID() || GetID() == -1 || compared.GetID() == -1;
}

bool TBusinessObject::DeleteAndClear() {
    bool deleted = Delete();
    if (deleted) Clear();
    return deleted;
}

bool TNamedBusinessObject::SameAs(const TBusinessObject& compared) const {
    auto* named = dynamic_cast<const TNamedBusinessObject*>(&compared);
    return TBusinessObject::SameAs(compared) && named && named->GetName() == GetName();
}

void TNamedBusinessObject::Assign(const TBusinessObject& source) {
    if (auto* named = dynamic_cast<const TNamedBusinessObject*>(&source)) SetName(named->GetName());
}

namespace {

// Without an owner there is no key to store the row under: both rules refuse.
template <class Self>
bool OwnedRule(Self& self, TBusinessObject* owner, bool baseRule) {
    if (!owner) return false;
    self.SetOwnerID(owner->GetID());
    // The owner's ID is copied even when the result is false. An owner with ID 7 and an unsaved
    // object give true; an owner still at -1 writes -1 into the row and the operation is refused.
    return baseRule && owner->GetID() != -1;
}

}  // namespace

bool TOwnedNamedBusinessObject::Insert() { return OwnedRule(*this, Owner, TBusinessObject::Insert()); }
bool TOwnedNamedBusinessObject::Update() { return OwnedRule(*this, Owner, TBusinessObject::Update()); }
bool TOwnedBusinessObject::Insert() { return OwnedRule(*this, Owner, TBusinessObject::Insert()); }
bool TOwnedBusinessObject::Update() { return OwnedRule(*this, Owner, TBusinessObject::Update()); }

}  // namespace kestro
