/*
 * Keeps the two-way use lists of links in step: each use is stored both in the user's FUses and in
 * the provider's FUsedBy, and every add or remove changes both. AddUse refuses a provider that
 * already depends, directly or through other links, on the user. Unlink, which the destructor
 * runs, drops the link's own uses first and then detaches every user, telling each one through
 * DependencyRemoved.
 */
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
    explicit TGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TGuard() { FFlag = false; }

private:
    bool& FFlag;
};
}  // namespace

TExprLink::~TExprLink() { Unlink(); }

// A duplicate returns before the cycle check, so each pair appears at most once in both lists, and
// Erase only ever needs to remove one entry.
void TExprLink::AddUse(TExprLink* user, TExprLink* provider) {
    // A use already recorded was checked for cycles when it was added.
    if (user && provider && std::find(user->FUses.begin(), user->FUses.end(), provider) != user->FUses.end()) return;
    // Example: A uses B and B uses C, so AddUse(C, A) finds that A depends on C through B and
    // throws.
    if (provider && (provider == user || provider->DependsOn(user)))
        throw EMathParserError("Circular reference: " + provider->OwnerName());
    if (!provider || !user) return;
    if (std::find(user->FUses.begin(), user->FUses.end(), provider) == user->FUses.end()) {
        user->FUses.push_back(provider);
        provider->FUsedBy.push_back(user);
    }
}

void TExprLink::RemoveUse(TExprLink* provider) {
    if (!provider) return;
    Erase(FUses, provider);
    Erase(provider->FUsedBy, this);
}

void TExprLink::RemoveUser(TExprLink* user) {
    if (user) user->RemoveUse(this);
}

void TExprLink::ClearUses() {
    while (!FUses.empty()) RemoveUse(FUses.back());
}

// Each pass shrinks FUsedBy, because user->RemoveUse(this) erases that user from it; a null entry
// is erased directly so the loop still ends.
void TExprLink::ResetDependents() {
    while (!FUsedBy.empty()) {
        TExprLink* user = FUsedBy.front();
        if (!user) {
            FUsedBy.erase(FUsedBy.begin());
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

// Depth-first walk over FUses; it stays finite because AddUse never lets a cycle form.
bool TExprLink::DependsOn(const TExprLink* target) const {
    for (const TExprLink* use : FUses)
        if (use == target || use->DependsOn(target)) return true;
    return false;
}

TExprLink* TExprLink::FindUseOf(const void* component) const {
    if (!component) return nullptr;
    for (TExprLink* use : FUses)
        if (use->GetComponent() == component) return use;
    return nullptr;
}

// The guard flag is cleared even when the owner's handler throws, so one failure does not block
// later notices.
void TExprLink::DependencyRemoved() {
    if (FInDependencyRemoved) return;
    TGuard guard(FInDependencyRemoved);
    if (FOwner) FOwner->LinkDependencyRemoved(*this);
}

}  // namespace kestro
