#pragma once
// Named values that formulas read and scripts write. A TVariable holds one value cell
// that compiled operations reference directly; a TVarsList is a sorted name list that
// owns its variables, a TVarRefs one that refers to variables others own; a TEPVars
// owns a list and is handed to a parser as its user variables.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/ExprLink.h"
#include "expr/Variant.h"
#include "platform/TextCompare.h"

namespace kestro {

class TEPVars;
class TEPRegFuncs;
struct TCompiledForm;
class TEvalObj;
class TVariable;

enum TVarValueType { vvValue = 0, vvDBField = 1, vvExpression = 2, vvOnEvent = 3 };

// Moves whenever a variable's value type changes. Engines on several threads may change
// types at once; each thread reads at least the value of its own last change, so a form
// prepared against older types is always prepared again.
inline std::atomic<uint64_t>& ValueTypeGenerationCounter() {
    static std::atomic<uint64_t> generation{1};
    return generation;
}
inline uint64_t ValueTypeGeneration() { return ValueTypeGenerationCounter().load(std::memory_order_relaxed); }
inline void BumpValueTypes() { ValueTypeGenerationCounter().fetch_add(1, std::memory_order_relaxed); }

using TCalcVarEvent = std::function<Variant(TVariable& sender)>;

// Variables sorted by name without regard to case, each held as a TEntry: a
// std::unique_ptr in a list that owns them, a plain pointer in one that refers to them.
template <class TEntry>
class TSortedVars {
public:
    TSortedVars() = default;
    TSortedVars(const TSortedVars&) = delete;
    TSortedVars& operator=(const TSortedVars&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TVariable* Variables(int index) const { return &*FItems[index]; }
    const std::string& Names(int index) const { return FItems[index]->VarName(); }

    TVariable* FindVariable(std::string_view name, int& index) const {
        index = -1;
        if (name.empty()) return nullptr;
        auto it = Place(name);
        if (it == FItems.end() || CompareText((*it)->VarName(), name) != 0) return nullptr;
        index = static_cast<int>(it - FItems.begin());
        return &**it;
    }
    TVariable* FindVariable(std::string_view name) const {
        int index;
        return FindVariable(name, index);
    }

    void CalculateAll() {
        for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->Calculate();
    }
    void ResetAll() {
        for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->Reset();
    }

protected:
    ~TSortedVars() = default;
    // The first entry whose name is not before name.
    typename std::vector<TEntry>::const_iterator Place(std::string_view name) const {
        return std::lower_bound(FItems.begin(), FItems.end(), name,
                                [](const TEntry& v, std::string_view n) { return CompareText(v->VarName(), n) < 0; });
    }

    std::vector<TEntry> FItems;
};

// A list that owns its variables. A variable in it knows the list, and leaves it when it
// is freed; a holder's list also reports name changes to the holder.
class TVarsList : public TSortedVars<std::unique_ptr<TVariable>> {
public:
    enum class TDuplicates { Refuse, Ignore };
    explicit TVarsList(TDuplicates duplicates, TEPVars* holder = nullptr) : FDuplicates(duplicates), FHolder(holder) {}
    ~TVarsList();

    TEPVars* Holder() const { return FHolder; }

    // The existing variable of that name, or a new one (through the holder when there is one).
    TVariable* AddVariable(const std::string& name, const std::string& descr = "");
    // Takes a variable in under its name and gives it back. A duplicate raises, or is
    // ignored as the list says: the variable is freed and the one of that name given back.
    TVariable* Add(std::unique_ptr<TVariable> variable);
    // Takes the variable's entry out and hands the variable over (empty when it is not here).
    std::unique_ptr<TVariable> Remove(TVariable* variable);
    // Frees the variable and drops its entry.
    void RemoveVariable(TVariable* variable) { Remove(variable); }
    void Clear();
    // Replaces the variables by copies of the source's (names and settings).
    void Assign(TVarsList& source);

    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return FUpdateCount > 0; }

private:
    friend class TVariable;
    // Renames a variable of the list (TVariable::Rename), keeping the order; a name another
    // variable of the list has raises EBadName and changes nothing.
    void Rename(TVariable& variable, const std::string& name);
    TDuplicates FDuplicates;
    TEPVars* FHolder;
    int FUpdateCount = 0;
};

// A list of variables that others own (the variables a compiled text reads); a name it
// holds already is ignored.
class TVarRefs : public TSortedVars<TVariable*> {
public:
    TVarRefs() = default;
    void Add(TVariable& variable);
};

class TVariable : public TLinkOwner {
public:
    explicit TVariable(const std::string& name = "", const std::string& descr = "");
    ~TVariable() override;
    TVariable(const TVariable&) = delete;
    TVariable& operator=(const TVariable&) = delete;

    // The value cell that compiled operations read and write.
    Variant& Cell() { return FValue; }
    TExprLink& Link() { return FLink; }
    TEPVars* Holder() const { return FHolder; }

    const std::string& VarName() const { return FName; }
    void SetVarName(const std::string& name);
    const std::string& Descr() const { return FDescr; }
    void SetDescr(const std::string& descr) { FDescr = descr; }

    Variant GetValue();
    // Sets the value. An expression variable that reads it finds the change when it is
    // next read (a run brings the variables it reads up to date first) and calculates
    // again, once however many of its inputs changed in between.
    void SetValue(const Variant& value);
    void SetValue(double value) {
        FValue.SetDouble(value);
        ValueChanged();
    }
    void ValueChanged() {
        if (FValueType != vvValue) {
            FSetOver = true;
            FPlainForm = nullptr;
        }
        ++FVersion;
    }

    TVarValueType ValueType() const { return FValueType; }
    void SetValueType(TVarValueType type);
    std::string GetExpression() const;
    void SetExpression(const std::string& text);
    void SetOnCalcValue(TCalcVarEvent handler);
    bool SaveResult() const { return FSaveResult; }
    void SetSaveResult(bool value);
    // Copies the settings of another variable.
    void Assign(TVariable& source);

    // The calculated mark; an expression variable whose inputs changed since it was
    // calculated keeps the mark until it is next read.
    bool Calculated() const { return FCalculated; }
    // Whether a run that reads the variable must reset it first: its value comes from an
    // event or a data field, from a volatile expression, or was set over its expression.
    bool NeedsReset() const { return FValueType != vvValue && ValueFromOutside(); }
    // Brings the value up to date: an expression variable calculates again when it was
    // reset or when one of the variables it reads changed since.
    void Calculate() {
        if (!FCalculated || FValueType == vvExpression) CalculateNow();
    }
    // What a run does with a variable it reads that is not a plain value: resets it when it
    // needs that, then calculates it. An error leaves the value Null and goes no further:
    // the run reads Null.
    [[gnu::always_inline]] inline void RefreshForRun();
    void Reset();
    void Recalculate();
    TEvalObj& Evaluator() { return FEvaluator ? *FEvaluator : MakeEvaluator(); }

    void LinkDependencyRemoved(TExprLink&) override;
    void LinkReset(TExprLink&) override { Reset(); }
    void LinkNotify(TExprLink&) override { Calculate(); }
    std::string LinkOwnerName() const override { return FName; }
    const void* LinkComponent() const override { return FHolder; }

private:
    friend class TVarsList;
    friend class TEPVars;
    class THost;
    bool ValueFromOutside() const;  // defined with TEvalObj
    TEvalObj& MakeEvaluator();
    // The name without the checks of SetVarName (the holder makes it unique).
    void Rename(const std::string& name);
    // Invalidates the evaluator when its form calls functions of the registry.
    void InvalidateIfUses(const TEPRegFuncs* registry);
    void CalculateNow();
    void CalculateExpression();
    bool InputsUnchanged();
    inline bool PlainInputsStamp(uint64_t& stamp) const;
    bool UpdatePlainExpression();
    inline void RecalculatePlain(uint64_t stamp);
    void RefreshGenerally();
    TExprLink FLink{this};
    Variant FValue;
    std::string FName, FDescr;
    TEPVars* FHolder = nullptr;
    TVarsList* FList = nullptr;  // the list that owns the variable (holder's or an evaluator's)
    TVarValueType FValueType = vvValue;
    bool FCalculated = false;
    bool FSetOver = false;  // a value was set over the expression, event or field
    bool FSaveResult = false;
    TCalcVarEvent FOnCalcValue;
    uint64_t FVersion = 0;  // moves whenever the value may have changed
    // Of the last calculation of an expression: the compiled form, the sum of the versions
    // of the variables it read (versions only grow, so the sum moves whenever one of them
    // does) and, for a volatile expression, the sum of the holder's versions.
    const void* FInputsForm = nullptr;
    uint64_t FInputsStamp = 0;
    uint64_t FHolderVersions = 0;
    // The form of the last calculation while it reads plain values only, is neither volatile
    // nor set over and leaves its value in the cell, with the value types as they stood
    // then: the calculation needs no preparing. A reset, a value set over it, a failure or
    // an update of the holder's list clears it.
    TCompiledForm* FPlainForm = nullptr;
    uint64_t FPlainTypes = 0;
    bool FUsesEvaluator = false;  // the link records that the variable uses its evaluator
    std::unique_ptr<THost> FHost;
    std::unique_ptr<TEvalObj> FEvaluator;
};

class TEPVars {
public:
    TEPVars();
    ~TEPVars();
    TEPVars(const TEPVars&) = delete;
    TEPVars& operator=(const TEPVars&) = delete;

    TVarsList& List() { return FList; }
    TVariable* GetVariable(const std::string& name) { return AddVariable(name, ""); }
    TVariable* AddVariable(const std::string& name, const std::string& descr);
    TVariable* FindVariable(std::string_view name, int& index) const { return FList.FindVariable(name, index); }
    TVariable* FindVariable(std::string_view name) const { return FList.FindVariable(name); }
    void ClearVariables();
    // Takes a variable into the list, renaming it A1, A2, ... when its name is taken, and
    // gives it back.
    TVariable* Attach(std::unique_ptr<TVariable> variable);
    // Takes the variable out of the list and hands it over (empty when it is not here).
    std::unique_ptr<TVariable> Detach(TVariable* variable);

    TEPRegFuncs* RegFuncs() const { return FRegFuncs; }
    void SetRegFuncs(TEPRegFuncs* value);
    void BeginUpdate() { FList.BeginUpdate(); }
    void EndUpdate() { FList.EndUpdate(); }
    bool IsIdle() const { return !FList.InUpdate(); }

    // The sum of the versions of the holder's variables, those it held before included:
    // it moves whenever one of them may have changed. It lives in the variables themselves,
    // so it holds whichever thread uses the holder, and setting a value costs nothing more.
    uint64_t VersionSum() const;

private:
    friend class TVarsList;
    TVarsList FList{TVarsList::TDuplicates::Refuse, this};
    TEPRegFuncs* FRegFuncs = nullptr;
    uint64_t FLeftVersions = 0;  // the versions of the variables that left the holder
};

}  // namespace kestro
