#pragma once
// Dependency graph of the engine: every compiled expression, variable and registered
// function owns one link. A compiled expression uses the links of what it refers to;
// when one of those changes or goes away, its users are told and discard what they
// compiled. A use that would close a cycle is refused with "Circular reference".
#include <string>
#include <vector>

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
    explicit TExprLink(TLinkOwner* owner) : owner_(owner) {}
    ~TExprLink();
    TExprLink(const TExprLink&) = delete;
    TExprLink& operator=(const TExprLink&) = delete;

    TLinkOwner* Owner() const { return owner_; }
    const std::vector<TExprLink*>& Uses() const { return uses_; }
    const std::vector<TExprLink*>& UsedBy() const { return usedBy_; }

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
        for (size_t i = 0; i < usedBy_.size(); ++i) usedBy_[i]->Reset();
    }
    void NotifyUsers() {
        for (size_t i = 0; i < usedBy_.size(); ++i) usedBy_[i]->Notify();
    }
    const void* GetComponent() const { return owner_ ? owner_->LinkComponent() : nullptr; }
    bool CanCompile() const { return owner_ ? owner_->LinkCanCompile() : true; }
    std::string OwnerName() const { return owner_ ? owner_->LinkOwnerName() : std::string(); }

    // Each runs the owner's handler unless it is already running for this link.
    void DependencyRemoved();
    void Reset() {
        if (inReset_ || !owner_) return;
        inReset_ = true;
        try {
            owner_->LinkReset(*this);
        } catch (...) {
            inReset_ = false;
            throw;
        }
        inReset_ = false;
    }
    void Notify() {
        if (inNotify_ || !owner_) return;
        inNotify_ = true;
        try {
            owner_->LinkNotify(*this);
        } catch (...) {
            inNotify_ = false;
            throw;
        }
        inNotify_ = false;
    }

private:
    TLinkOwner* owner_;
    std::vector<TExprLink*> uses_;
    std::vector<TExprLink*> usedBy_;
    bool inDependencyRemoved_ = false, inReset_ = false, inNotify_ = false;
};

}  // namespace kestro
