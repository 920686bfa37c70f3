#include "expr/Variables.h"

#include <algorithm>

#include "expr/EvalObj.h"
#include "expr/ParserErrors.h"
#include "expr/ParserScanner.h"
#include "expr/RegFuncs.h"

namespace kestro {

// ---- TVarsList ------------------------------------------------------------------

TVarsList::~TVarsList() { Clear(); }

const std::string& TVarsList::Names(int index) const { return items_[index]->VarName(); }

TVariable* TVarsList::FindVariable(std::string_view name, int& index) const {
    index = -1;
    if (name.empty()) return nullptr;
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const TVariable* v, std::string_view n) { return CompareText(v->name_, n) < 0; });
    if (it == items_.end() || CompareText((*it)->name_, name) != 0) return nullptr;
    index = static_cast<int>(it - items_.begin());
    return *it;
}

TVariable* TVarsList::AddVariable(const std::string& name, const std::string& descr) {
    if (holder_) return holder_->AddVariable(name, descr);
    if (TVariable* v = FindVariable(name)) return v;
    auto v = std::make_unique<TVariable>(name, descr);
    Add(v.get());
    return v.release();
}

void TVarsList::Add(TVariable* variable) {
    auto it = std::lower_bound(items_.begin(), items_.end(), variable->name_,
                               [](const TVariable* v, const std::string& n) { return CompareText(v->name_, n) < 0; });
    if (it != items_.end() && CompareText((*it)->name_, variable->name_) == 0) {
        if (*it == variable || duplicates_ == TDuplicates::Ignore) return;
        throw EBadName("Duplicated identifier");
    }
    items_.insert(it, variable);
    if (owns_ || holder_) variable->list_ = this;
    if (holder_) {
        variable->holder_ = holder_;
        BumpNameSpace();
    }
}

void TVarsList::Remove(TVariable* variable) {
    auto it = std::find(items_.begin(), items_.end(), variable);
    if (it == items_.end()) return;
    items_.erase(it);
    if (variable->list_ == this) variable->list_ = nullptr;
    if (holder_) {
        variable->holder_ = nullptr;
        BumpNameSpace();
    }
}

void TVarsList::RemoveVariable(TVariable* variable) {
    Remove(variable);
    delete variable;
}

void TVarsList::Clear() {
    if (!owns_) {
        items_.clear();
        return;
    }
    while (!items_.empty()) RemoveVariable(items_.back());
}

void TVarsList::Assign(TVarsList& source) {
    if (&source == this) return;
    BeginUpdate();
    try {
        if (holder_)
            holder_->ClearVariables();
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

void TVarsList::EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
    ResetAll();
}

void TVarsList::CalculateAll() {
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->Calculate();
}

void TVarsList::ResetAll() {
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->Reset();
}

// ---- TVariable ------------------------------------------------------------------

// The variable's evaluator compiles against the holder's variables and registry.
class TVariable::THost : public TEvalHost {
public:
    explicit THost(TVariable& owner) : owner_(owner) {}
    TVarsList* HostVariables() override { return owner_.holder_ ? &owner_.holder_->List() : nullptr; }
    TEPRegFuncs* HostRegFuncs() override { return owner_.holder_ ? owner_.holder_->RegFuncs() : nullptr; }
    bool HostCanCompile() const override { return !owner_.holder_ || !owner_.holder_->List().InUpdate(); }
    const void* HostComponent() const override { return &owner_; }

private:
    TVariable& owner_;
};

TVariable::TVariable(const std::string& name, const std::string& descr) : name_(name), descr_(descr) {}

TVariable::~TVariable() {
    if (list_) list_->Remove(this);
    calculated_ = false;
    evaluator_.reset();
    link_.Unlink();
    value_.Clear();
}

TEvalObj& TVariable::Evaluator() {
    if (!evaluator_) {
        host_ = std::make_unique<THost>(*this);
        evaluator_ = std::make_unique<TEvalObj>(host_.get(), this);
        evaluator_->Name = name_;
    }
    return *evaluator_;
}

void TVariable::SetVarName(const std::string& name) {
    if (SameText(name, name_)) return;
    if (holder_ && holder_->FindVariable(name)) throw EBadName("Duplicated identifier");
    TVarsList* list = list_;
    if (list) list->Remove(this);
    name_ = name;
    if (evaluator_) evaluator_->Name = name;
    if (list) list->Add(this);
    BumpNameSpace();
    link_.ResetDependents();
}

Variant TVariable::GetValue() {
    Calculate();
    return value_;
}

void TVariable::SetValue(const Variant& value) {
    value_ = value;
    ValueChanged();
}

void TVariable::ValueChanged() {
    saved_ = false;
    link_.ResetUsers();
    link_.NotifyUsers();
}

void TVariable::SetValueType(TVarValueType type) {
    if (type == valueType_) return;
    valueType_ = type;
    Recalculate();
}

std::string TVariable::GetExpression() const { return evaluator_ ? evaluator_->JoinedText() : std::string(); }

void TVariable::SetExpression(const std::string& text) {
    BumpNameSpace();
    Evaluator().SetText(text);
    if (valueType_ == vvExpression) Recalculate();
}

void TVariable::SetOnCalcValue(TCalcVarEvent handler) {
    onCalcValue_ = std::move(handler);
    Recalculate();
}

void TVariable::SetSaveResult(bool value) {
    if (value == saveResult_) return;
    saveResult_ = value;
    if (value) Calculate();
}

void TVariable::Assign(TVariable& source) {
    SetVarName(source.name_);
    descr_ = source.descr_;
    valueType_ = source.valueType_;
    if (source.evaluator_ || evaluator_) Evaluator().SetLines(source.evaluator_ ? source.evaluator_->Lines() : TStringLines{});
    value_ = source.value_;
    saveResult_ = source.saveResult_;
    onCalcValue_ = source.onCalcValue_;
    Reset();
}

void TVariable::Reset() {
    calculated_ = false;
    saved_ = false;
    link_.ResetUsers();
}

void TVariable::Recalculate() {
    Reset();
    Calculate();
}

void TVariable::Calculate() {
    if (holder_ && holder_->List().InUpdate()) return;
    if (calculated_) return;
    try {
        switch (valueType_) {
            case vvDBField: value_.SetNull(); break;  // no data field is bound in this program
            case vvExpression: {
                TEvalObj& evaluator = Evaluator();
                TExprLink::AddUse(&link_, &evaluator.Link());
                const Variant zero = Variant::FromInt(0);
                value_ = evaluator.Execute(&zero, 1);
                break;
            }
            case vvOnEvent: value_ = onCalcValue_ ? onCalcValue_(*this) : Variant::Null(); break;
            case vvValue: break;
        }
    } catch (...) {
        value_.SetNull();
        throw;
    }
    calculated_ = true;
    link_.NotifyUsers();
}

void TVariable::LinkDependencyRemoved(TExprLink&) {
    link_.ClearUses();
    Reset();
}

// ---- TEPVars --------------------------------------------------------------------

TEPVars::TEPVars() = default;

TEPVars::~TEPVars() { ClearVariables(); }

TVariable* TEPVars::AddVariable(const std::string& name, const std::string& descr) {
    if (TVariable* v = list_.FindVariable(name)) return v;
    auto v = std::make_unique<TVariable>(name, descr);
    Attach(v.get());
    return v.release();
}

void TEPVars::Attach(TVariable* variable) {
    if (list_.FindVariable(variable->name_)) {
        const std::string base = variable->name_;
        for (int n = 1;; ++n) {
            std::string candidate = base + std::to_string(n);
            if (!list_.FindVariable(candidate)) {
                variable->name_ = candidate;
                if (variable->evaluator_) variable->evaluator_->Name = candidate;
                break;
            }
        }
    }
    if (variable->list_) variable->list_->Remove(variable);
    list_.Add(variable);
}

void TEPVars::Detach(TVariable* variable) { list_.Remove(variable); }

void TEPVars::ClearVariables() {
    while (list_.Count() > 0) list_.RemoveVariable(list_.Variables(list_.Count() - 1));
}

void TEPVars::SetRegFuncs(TEPRegFuncs* value) {
    if (value == regFuncs_) return;
    for (int i = 0; i < list_.Count(); ++i) {
        TVariable* v = list_.Variables(i);
        if (v->evaluator_ && v->evaluator_->Link().FindUseOf(regFuncs_)) v->evaluator_->Invalidate();
    }
    regFuncs_ = value;
    BumpNameSpace();
}

}  // namespace kestro
