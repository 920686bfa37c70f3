#include "expr/Variables.h"

#include <algorithm>

#include "expr/ParserErrors.h"
#include "expr/ParserScanner.h"
#include "expr/RegFuncs.h"

namespace kestro {

// ---- TVarsList ------------------------------------------------------------------

TVarsList::~TVarsList() { Clear(); }

const std::string& TVarsList::Names(int index) const { return FItems[index]->VarName(); }

TVariable* TVarsList::FindVariable(std::string_view name, int& index) const {
    index = -1;
    if (name.empty()) return nullptr;
    auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                               [](const TVariable* v, std::string_view n) { return CompareText(v->FName, n) < 0; });
    if (it == FItems.end() || CompareText((*it)->FName, name) != 0) return nullptr;
    index = static_cast<int>(it - FItems.begin());
    return *it;
}

TVariable* TVarsList::AddVariable(const std::string& name, const std::string& descr) {
    if (FHolder) return FHolder->AddVariable(name, descr);
    if (TVariable* v = FindVariable(name)) return v;
    auto v = std::make_unique<TVariable>(name, descr);
    Add(v.get());
    return v.release();
}

void TVarsList::Add(TVariable* variable) {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), variable->FName,
                               [](const TVariable* v, const std::string& n) { return CompareText(v->FName, n) < 0; });
    if (it != FItems.end() && CompareText((*it)->FName, variable->FName) == 0) {
        if (*it == variable || FDuplicates == TDuplicates::Ignore) return;
        throw EBadName("Duplicated identifier");
    }
    FItems.insert(it, variable);
    if (FOwns || FHolder) variable->FList = this;
    if (FHolder) {
        variable->FHolder = FHolder;
        variable->FInputsForm = nullptr;  // what it recorded was another holder's
        variable->FPlainForm = nullptr;
        BumpNameSpace();
    }
}

void TVarsList::Remove(TVariable* variable) {
    auto it = std::find(FItems.begin(), FItems.end(), variable);
    if (it == FItems.end()) return;
    FItems.erase(it);
    if (variable->FList == this) variable->FList = nullptr;
    if (FHolder) {
        FHolder->FLeftVersions += variable->FVersion;
        variable->FHolder = nullptr;
        variable->FInputsForm = nullptr;
        variable->FPlainForm = nullptr;
        BumpNameSpace();
    }
}

void TVarsList::RemoveVariable(TVariable* variable) {
    Remove(variable);
    delete variable;
}

void TVarsList::Clear() {
    if (!FOwns) {
        FItems.clear();
        return;
    }
    while (!FItems.empty()) RemoveVariable(FItems.back());
}

void TVarsList::Assign(TVarsList& source) {
    if (&source == this) return;
    BeginUpdate();
    try {
        if (FHolder)
            FHolder->ClearVariables();
        else
            Clear();
        for (int i = 0; i < source.Count(); ++i) {
            TVariable* from = source.Variables(i);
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
        for (TVariable* v : FItems) v->FPlainForm = nullptr;
}

void TVarsList::EndUpdate() {
    if (FUpdateCount > 0) --FUpdateCount;
    ResetAll();
}

void TVarsList::CalculateAll() {
    for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->Calculate();
}

void TVarsList::ResetAll() {
    for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->Reset();
}

// ---- TEPVars --------------------------------------------------------------------

TEPVars::TEPVars() = default;

TEPVars::~TEPVars() { ClearVariables(); }

TVariable* TEPVars::AddVariable(const std::string& name, const std::string& descr) {
    if (TVariable* v = FList.FindVariable(name)) return v;
    auto v = std::make_unique<TVariable>(name, descr);
    Attach(v.get());
    return v.release();
}

void TEPVars::Attach(TVariable* variable) {
    if (FList.FindVariable(variable->FName)) {
        const std::string base = variable->FName;
        for (int n = 1;; ++n) {
            std::string candidate = base + std::to_string(n);
            if (!FList.FindVariable(candidate)) {
                variable->Rename(candidate);
                break;
            }
        }
    }
    if (variable->FList) variable->FList->Remove(variable);
    FList.Add(variable);
}

void TEPVars::Detach(TVariable* variable) { FList.Remove(variable); }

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
        FList.Variables(i)->InvalidateIfUses(FRegFuncs);
    }
    FRegFuncs = value;
    BumpNameSpace();
}

}  // namespace kestro
