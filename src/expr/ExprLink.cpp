#include "expr/ExprLink.h"

#include <algorithm>

#include "expr/ParserErrors.h"

namespace kestro {

namespace {
void Erase(std::vector<TExprLink*>& list, TExprLink* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

// Sets a guard flag for the time of a call, also when the call raises.
class TGuard {
public:
    explicit TGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TGuard() { flag_ = false; }

private:
    bool& flag_;
};
}  // namespace

TExprLink::~TExprLink() { Unlink(); }

void TExprLink::AddUse(TExprLink* user, TExprLink* provider) {
    // A use already recorded was checked for cycles when it was added.
    if (user && provider && std::find(user->uses_.begin(), user->uses_.end(), provider) != user->uses_.end())
        return;
    if (provider && (provider == user || provider->DependsOn(user)))
        throw EMathParserError("Circular reference: " + provider->OwnerName());
    if (!provider || !user) return;
    if (std::find(user->uses_.begin(), user->uses_.end(), provider) == user->uses_.end()) {
        user->uses_.push_back(provider);
        provider->usedBy_.push_back(user);
    }
}

void TExprLink::RemoveUse(TExprLink* provider) {
    if (!provider) return;
    Erase(uses_, provider);
    Erase(provider->usedBy_, this);
}

void TExprLink::RemoveUser(TExprLink* user) {
    if (user) user->RemoveUse(this);
}

void TExprLink::ClearUses() {
    while (!uses_.empty()) RemoveUse(uses_.back());
}

void TExprLink::ResetDependents() {
    while (!usedBy_.empty()) {
        TExprLink* user = usedBy_.front();
        if (!user) {
            usedBy_.erase(usedBy_.begin());
            continue;
        }
        user->RemoveUse(this);
        user->DependencyRemoved();
    }
}

void TExprLink::Unlink() {
    ClearUses();
    ResetDependents();
}

bool TExprLink::DependsOn(const TExprLink* target) const {
    for (const TExprLink* use : uses_)
        if (use == target || use->DependsOn(target)) return true;
    return false;
}

TExprLink* TExprLink::FindUseOf(const void* component) const {
    if (!component) return nullptr;
    for (TExprLink* use : uses_)
        if (use->GetComponent() == component) return use;
    return nullptr;
}

void TExprLink::DependencyRemoved() {
    if (inDependencyRemoved_) return;
    TGuard guard(inDependencyRemoved_);
    if (owner_) owner_->LinkDependencyRemoved(*this);
}

}  // namespace kestro
