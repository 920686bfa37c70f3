/*
 * Keeps variables in lists sorted by name without regard to case, where Place finds both the
 * lookup point and the insertion point. A TVarsList owns its entries and, when it has a holder,
 * sends new names through the holder, stamps each variable with the holder and clears its recorded
 * forms on entry and exit. A TEPVars owns such a list, renames an attached variable whose name is
 * taken, and adds up versions, including those of variables that left, so its sum only grows. Bulk
 * changes sit between BeginUpdate and EndUpdate, which count nesting and reset every variable at
 * the end.
 */
#include "expr/Variables.h"

#include <algorithm>

#include "expr/ParserErrors.h"
#include "expr/ParserScanner.h"
#include "expr/RegFuncs.h"

namespace kestro {

// ---- TVarsList ------------------------------------------------------------------

TVarsList::~TVarsList() { Clear(); }

TVariable* TVarsList::AddVariable(const std::string& name, const std::string& descr) {
    // With a holder, TEPVars::AddVariable decides instead, returning the existing variable or
    // attaching a new one.
    if (FHolder) return FHolder->AddVariable(name, descr);
    if (TVariable* v = FindVariable(name)) return v;
    return Add(std::make_unique<TVariable>(name, descr));
}

TVariable* TVarsList::Add(std::unique_ptr<TVariable> variable) {
    // A match ignoring case can only sit at Place's result, and inserting there keeps the order:
    // with "Alpha" and "Gamma", "beta" goes in at index 1.
    auto it = Place(variable->FName);
    if (it != FItems.end() && CompareText((*it)->FName, variable->FName) == 0) {
        // Returning here drops the incoming unique_ptr, so the new variable is freed and the
        // existing one is handed back.
        if (FDuplicates == TDuplicates::Ignore) return it->get();
        throw EBadName("Duplicated identifier");
    }
    TVariable* added = FItems.insert(it, std::move(variable))->get();
    added->FList = this;
    if (FHolder) {
        added->FHolder = FHolder;
        added->FInputsForm = nullptr;  // what it recorded was another holder's
        added->FPlainForm = nullptr;
        BumpNameSpace();
    }
    return added;
}

std::unique_ptr<TVariable> TVarsList::Remove(TVariable* variable) {
    auto it = std::find_if(FItems.begin(), FItems.end(), [variable](const auto& v) { return v.get() == variable; });
    if (it == FItems.end()) return nullptr;
    std::unique_ptr<TVariable> owned = std::move(*it);
    FItems.erase(it);
    owned->FList = nullptr;
    if (FHolder) {
        // VersionSum stays put: versions 3 and 5 sum to 8, and removing the 5 gives 3 plus 5 left,
        // still 8.
        FHolder->FLeftVersions += owned->FVersion;
        owned->FHolder = nullptr;
        owned->FInputsForm = nullptr;
        owned->FPlainForm = nullptr;
        BumpNameSpace();
    }
    return owned;
}

void TVarsList::Rename(TVariable& variable, const std::string& name) {
    auto from = std::find_if(FItems.begin(), FItems.end(), [&variable](const auto& v) { return v.get() == &variable; });
    if (from == FItems.end()) return;
    auto taken = Place(name);
    // The entry found may be the variable's own, as in a rename that changes case only; that
    // passes.
    if (taken != FItems.end() && taken->get() != &variable && CompareText((*taken)->FName, name) == 0)
        throw EBadName("Duplicated identifier");
    // The entry is taken out and put back at the new name's place, because the name decides its
    // position.
    std::unique_ptr<TVariable> owned = std::move(*from);
    FItems.erase(from);
    owned->Rename(name);
    FItems.insert(Place(name), std::move(owned));
}

// Each removal goes through Remove, so the holder's version sum and the variable's holder fields
// are handled one by one.
void TVarsList::Clear() {
    while (!FItems.empty()) RemoveVariable(FItems.back().get());
}

void TVarsList::Assign(TVarsList& source) {
    // Assigning to itself would empty the source before anything is copied.
    if (&source == this) return;
    BeginUpdate();
    try {
        if (FHolder)
            FHolder->ClearVariables();
        else
            Clear();
        for (int i = 0; i < source.Count(); ++i) {
            TVariable* from = source.Variables(i);
            // Each copy is made by name, through the holder when there is one, and then takes the
            // source's settings.
            AddVariable(from->VarName(), from->Descr())->Assign(*from);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TVarsList::BeginUpdate() {
    // No calculation may take the short way while the list changes (see FPlainForm).
    if (FUpdateCount++ == 0)
        for (const auto& v : FItems) v->FPlainForm = nullptr;
}

void TVarsList::EndUpdate() {
    // An unmatched call leaves the count at zero, and every call resets all variables, even a
    // nested one.
    if (FUpdateCount > 0) --FUpdateCount;
    ResetAll();
}

// ---- TVarRefs -------------------------------------------------------------------

void TVarRefs::Add(TVariable& variable) {
    auto it = Place(variable.VarName());
    // An entry with the same name ignoring case keeps its place, even when it refers to a
    // different variable.
    if (it != FItems.end() && CompareText((*it)->VarName(), variable.VarName()) == 0) return;
    FItems.insert(it, &variable);
}

// ---- TEPVars --------------------------------------------------------------------

TEPVars::TEPVars() = default;

// Empties the list before FList's own destructor runs, so those removals still update
// FLeftVersions.
TEPVars::~TEPVars() { ClearVariables(); }

TVariable* TEPVars::AddVariable(const std::string& name, const std::string& descr) {
    if (TVariable* v = FList.FindVariable(name)) return v;
    return Attach(std::make_unique<TVariable>(name, descr));
}

TVariable* TEPVars::Attach(std::unique_ptr<TVariable> variable) {
    if (FList.FindVariable(variable->FName)) {
        const std::string base = variable->FName;
        // Appends 1, 2, ... until a name is free, ignoring case: "A", with "A" and "A1" taken,
        // becomes "A2".
        for (int n = 1;; ++n) {
            std::string candidate = base + std::to_string(n);
            if (!FList.FindVariable(candidate)) {
                variable->Rename(candidate);
                break;
            }
        }
    }
    return FList.Add(std::move(variable));
}

std::unique_ptr<TVariable> TEPVars::Detach(TVariable* variable) { return FList.Remove(variable); }

uint64_t TEPVars::VersionSum() const {
    uint64_t sum = FLeftVersions;
    for (int i = 0; i < FList.Count(); ++i) sum += FList.Variables(i)->FVersion;
    return sum;
}

void TEPVars::ClearVariables() {
    while (FList.Count() > 0) FList.RemoveVariable(FList.Variables(FList.Count() - 1));
}

void TEPVars::SetRegFuncs(TEPRegFuncs* value) {
    if (value == FRegFuncs) return;
    for (int i = 0; i < FList.Count(); ++i) {
        // The check compares against the old registry, so it has to run before FRegFuncs changes.
        FList.Variables(i)->InvalidateIfUses(FRegFuncs);
    }
    FRegFuncs = value;
    BumpNameSpace();
}

}  // namespace kestro
