#pragma once
// Named values that formulas read and scripts write. A TVariable holds one value cell
// that compiled operations reference directly; a TVarsList is a sorted name list of
// variables; a TEPVars owns a list and is handed to a parser as its user variables.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/ExprLink.h"
#include "expr/Variant.h"

namespace kestro {

class TEPVars;
class TEPRegFuncs;
class TEvalObj;
class TVariable;

enum TVarValueType { vvValue = 0, vvDBField = 1, vvExpression = 2, vvOnEvent = 3 };

using TCalcVarEvent = std::function<Variant(TVariable& sender)>;

class TVarsList {
public:
    enum class TDuplicates { Refuse, Ignore };
    // Owns its variables when owns is true; a holder's list reports name changes.
    TVarsList(bool owns, TDuplicates duplicates, TEPVars* holder = nullptr)
        : owns_(owns), duplicates_(duplicates), holder_(holder) {}
    ~TVarsList();
    TVarsList(const TVarsList&) = delete;
    TVarsList& operator=(const TVarsList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TVariable* Variables(int index) const { return items_[index]; }
    const std::string& Names(int index) const;
    TEPVars* Holder() const { return holder_; }

    TVariable* FindVariable(std::string_view name, int& index) const;
    TVariable* FindVariable(std::string_view name) const {
        int index;
        return FindVariable(name, index);
    }
    // The existing variable of that name, or a new one (through the holder when there is one).
    TVariable* AddVariable(const std::string& name, const std::string& descr = "");
    // Adds a variable under its name; a duplicate raises or is ignored as the list says.
    void Add(TVariable* variable);
    // Drops the entry without freeing the variable.
    void Remove(TVariable* variable);
    // Frees the variable and drops its entry.
    void RemoveVariable(TVariable* variable);
    void Clear();
    // Replaces the variables by copies of the source's (names and settings).
    void Assign(TVarsList& source);

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    bool InUpdate() const { return updateCount_ > 0; }
    void CalculateAll();
    void ResetAll();

private:
    friend class TVariable;
    bool owns_;
    TDuplicates duplicates_;
    TEPVars* holder_;
    int updateCount_ = 0;
    std::vector<TVariable*> items_;  // sorted by name without regard to case
};

class TVariable : public TLinkOwner {
public:
    explicit TVariable(const std::string& name = "", const std::string& descr = "");
    ~TVariable() override;
    TVariable(const TVariable&) = delete;
    TVariable& operator=(const TVariable&) = delete;

    // The value cell that compiled operations read and write.
    Variant& Cell() { return value_; }
    TExprLink& Link() { return link_; }
    TEPVars* Holder() const { return holder_; }

    const std::string& VarName() const { return name_; }
    void SetVarName(const std::string& name);
    const std::string& Descr() const { return descr_; }
    void SetDescr(const std::string& descr) { descr_ = descr; }

    Variant GetValue();
    void SetValue(const Variant& value);
    void SetValue(double value) { SetValue(Variant::FromDouble(value)); }
    void ValueChanged();

    TVarValueType ValueType() const { return valueType_; }
    void SetValueType(TVarValueType type);
    std::string GetExpression() const;
    void SetExpression(const std::string& text);
    void SetOnCalcValue(TCalcVarEvent handler);
    bool SaveResult() const { return saveResult_; }
    void SetSaveResult(bool value);
    // Copies the settings of another variable.
    void Assign(TVariable& source);

    bool Calculated() const { return calculated_; }
    void Calculate();
    void Reset();
    void Recalculate();
    TEvalObj& Evaluator();

    void LinkDependencyRemoved(TExprLink&) override;
    void LinkReset(TExprLink&) override { Reset(); }
    void LinkNotify(TExprLink&) override { Calculate(); }
    std::string LinkOwnerName() const override { return name_; }
    const void* LinkComponent() const override { return holder_; }

private:
    friend class TVarsList;
    friend class TEPVars;
    class THost;
    TExprLink link_{this};
    Variant value_;
    std::string name_, descr_;
    TEPVars* holder_ = nullptr;
    TVarsList* list_ = nullptr;  // the list that holds the entry (holder's or an evaluator's)
    TVarValueType valueType_ = vvValue;
    bool calculated_ = false;
    bool saved_ = false;
    bool saveResult_ = false;
    TCalcVarEvent onCalcValue_;
    std::unique_ptr<THost> host_;
    std::unique_ptr<TEvalObj> evaluator_;
};

class TEPVars {
public:
    TEPVars();
    ~TEPVars();
    TEPVars(const TEPVars&) = delete;
    TEPVars& operator=(const TEPVars&) = delete;

    TVarsList& List() { return list_; }
    TVariable* GetVariable(const std::string& name) { return AddVariable(name, ""); }
    TVariable* AddVariable(const std::string& name, const std::string& descr);
    TVariable* FindVariable(std::string_view name, int& index) const { return list_.FindVariable(name, index); }
    TVariable* FindVariable(std::string_view name) const { return list_.FindVariable(name); }
    void ClearVariables();
    // Takes a variable into the list, renaming it A1, A2, ... when its name is taken.
    void Attach(TVariable* variable);
    void Detach(TVariable* variable);

    TEPRegFuncs* RegFuncs() const { return regFuncs_; }
    void SetRegFuncs(TEPRegFuncs* value);
    void BeginUpdate() { list_.BeginUpdate(); }
    void EndUpdate() { list_.EndUpdate(); }
    bool IsIdle() const { return !list_.InUpdate(); }

private:
    TVarsList list_{true, TVarsList::TDuplicates::Refuse, this};
    TEPRegFuncs* regFuncs_ = nullptr;
};

}  // namespace kestro
