#pragma once
// Dependency graph of the engine: every compiled expression, variable and registered
// function owns one link. A compiled expression uses the links of what it refers to;
// when one of those changes or goes away, its users are told and discard what they
// compiled. A use that would close a cycle is refused with "Circular reference".
#include <string>
#include <vector>

#include "platform/ScopeGuard.h"

namespace kestro {

class TExprLink;

// What the owner of a link does when the link calls it. Defaults do nothing.
class TLinkOwner {
public:
    virtual ~TLinkOwner() = default;
    virtual void LinkDependencyRemoved(TExprLink&) {}
    virtual void LinkReset(TExprLink&) {}
    virtual void LinkNotify(TExprLink&) {}
    virtual const void* LinkComponent() const { return nullptr; }
    virtual bool LinkCanCompile() const { return true; }
    virtual std::string LinkOwnerName() const { return ""; }
};

class TExprLink {
public:
    explicit TExprLink(TLinkOwner* owner) : FOwner(owner) {}
    ~TExprLink();
    TExprLink(const TExprLink&) = delete;
    TExprLink& operator=(const TExprLink&) = delete;

    TLinkOwner* Owner() const { return FOwner; }
    const std::vector<TExprLink*>& Uses() const { return FUses; }
    const std::vector<TExprLink*>& UsedBy() const { return FUsedBy; }

    static void AddUse(TExprLink* user, TExprLink* provider);
    void AddUser(TExprLink* user) { AddUse(user, this); }
    void RemoveUse(TExprLink* provider);
    void RemoveUser(TExprLink* user);
    void ClearUses();
    void ResetDependents();
    void Unlink();
    bool DependsOn(const TExprLink* target) const;
    TExprLink* FindUseOf(const void* component) const;
    void ResetUsers() {
        for (size_t i = 0; i < FUsedBy.size(); ++i) FUsedBy[i]->Reset();
    }
    void NotifyUsers() {
        for (size_t i = 0; i < FUsedBy.size(); ++i) FUsedBy[i]->Notify();
    }
    const void* GetComponent() const { return FOwner ? FOwner->LinkComponent() : nullptr; }
    bool CanCompile() const { return FOwner ? FOwner->LinkCanCompile() : true; }
    std::string OwnerName() const { return FOwner ? FOwner->LinkOwnerName() : std::string(); }

    // Each runs the owner's handler unless it is already running for this link.
    void DependencyRemoved();
    void Reset() {
        if (FInReset || !FOwner) return;
        FInReset = true;
        const TScopeExit done([this] { FInReset = false; });
        FOwner->LinkReset(*this);
    }
    void Notify() {
        if (FInNotify || !FOwner) return;
        FInNotify = true;
        const TScopeExit done([this] { FInNotify = false; });
        FOwner->LinkNotify(*this);
    }

private:
    TLinkOwner* FOwner;
    std::vector<TExprLink*> FUses;
    std::vector<TExprLink*> FUsedBy;
    bool FInDependencyRemoved = false, FInReset = false, FInNotify = false;
};

}  // namespace kestro
