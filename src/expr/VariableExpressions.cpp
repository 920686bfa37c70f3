// The parts of a variable that calculate through its evaluator (the TEvalObj that
// compiles and runs its expression); the lists and the holder are in Variables.cpp.
#include <algorithm>

#include "expr/EvalObj.h"
#include "expr/ParserErrors.h"
#include "expr/ParserScanner.h"
#include "expr/RegFuncs.h"
#include "expr/Variables.h"
#include "platform/ScopeGuard.h"

namespace kestro {

// ---- TVariable ------------------------------------------------------------------

// The variable's evaluator compiles against the holder's variables and registry.
class TVariable::THost : public TEvalHost {
public:
    explicit THost(TVariable& owner) : FOwner(owner) {}
    TVarsList* HostVariables() override { return FOwner.FHolder ? &FOwner.FHolder->List() : nullptr; }
    TEPRegFuncs* HostRegFuncs() override { return FOwner.FHolder ? FOwner.FHolder->RegFuncs() : nullptr; }
    bool HostCanCompile() const override { return !FOwner.FHolder || !FOwner.FHolder->List().InUpdate(); }
    const void* HostComponent() const override { return &FOwner; }
    Variant* HostResultCell() override { return &FOwner.FValue; }

private:
    TVariable& FOwner;
};

TVariable::TVariable(const std::string& name, const std::string& descr) : FName(name), FDescr(descr) {}

TVariable::~TVariable() {
    // Freed while in a list (by whoever freed it): the list lets go of it without freeing
    // it a second time.
    if (FList) static_cast<void>(FList->Remove(this).release());
    FCalculated = false;
    FEvaluator.reset();
    FLink.Unlink();
    FValue.Clear();
}

TEvalObj& TVariable::MakeEvaluator() {
    FHost = std::make_unique<THost>(*this);
    FEvaluator = std::make_unique<TEvalObj>(FHost.get(), this);
    FEvaluator->Name = FName;
    return *FEvaluator;
}

void TVariable::SetVarName(const std::string& name) {
    if (SameText(name, FName)) return;
    if (FHolder && FHolder->FindVariable(name)) throw EBadName("Duplicated identifier");
    if (FList)
        FList->Rename(*this, name);
    else
        Rename(name);
    BumpNameSpace();
    FLink.ResetDependents();
}

Variant TVariable::GetValue() {
    Calculate();
    return FValue;
}

void TVariable::SetValue(const Variant& value) {
    FValue = value;
    ValueChanged();
}

void TVariable::SetValueType(TVarValueType type) {
    if (type == FValueType) return;
    FValueType = type;
    BumpValueTypes();
    Recalculate();
}

std::string TVariable::GetExpression() const { return FEvaluator ? FEvaluator->JoinedText() : std::string(); }

void TVariable::SetExpression(const std::string& text) {
    BumpNameSpace();
    Evaluator().SetText(text);
    if (FValueType == vvExpression) Recalculate();
}

void TVariable::SetOnCalcValue(TCalcVarEvent handler) {
    FOnCalcValue = std::move(handler);
    Recalculate();
}

void TVariable::SetSaveResult(bool value) {
    if (value == FSaveResult) return;
    FSaveResult = value;
    if (value) Calculate();
}

void TVariable::Assign(TVariable& source) {
    SetVarName(source.FName);
    FDescr = source.FDescr;
    if (FValueType != source.FValueType) BumpValueTypes();
    FValueType = source.FValueType;
    if (source.FEvaluator || FEvaluator)
        Evaluator().SetLines(source.FEvaluator ? source.FEvaluator->Lines() : TStringLines{});
    FValue = source.FValue;
    ++FVersion;
    FSaveResult = source.FSaveResult;
    FOnCalcValue = source.FOnCalcValue;
    Reset();
}

void TVariable::Reset() {
    FCalculated = false;
    FPlainForm = nullptr;
    FSetOver = false;
    FLink.ResetUsers();
}

void TVariable::Recalculate() {
    Reset();
    Calculate();
}

namespace {
const Variant ExpressionParameter = Variant::FromInt(0);
}

// Whether the value of an expression is still that of its inputs: none of the variables
// it reads changed since it was calculated, and none takes its value from outside (an
// event, a field, a volatile expression), which a run asks again. A volatile expression
// keeps its value while no variable of its holder changed (one without a holder, which
// reads no variables, calculates at every read). An input whose calculation fails counts
// as changed: the expression is calculated again from what the failure left.
inline bool TVariable::InputsUnchanged() {
    const TCompiledForm* form = FEvaluator ? FEvaluator->CompiledForm() : nullptr;
    if (!form || form != FInputsForm) return false;
    if (form->Volatile) return FHolder && FHolderVersions == FHolder->VersionSum();
    const TVarRefs& used = *form->UsedVars;
    uint64_t stamp = 0;
    for (int i = 0; i < used.Count(); ++i) {
        TVariable* v = used.Variables(i);
        if (v->FValueType != vvValue) {
            if (v->NeedsReset()) return false;
            if (!CalculatedUnlessFormulaError([v] { v->Calculate(); })) return false;
        }
        stamp += v->FVersion;
    }
    return stamp == FInputsStamp;
}

void TVariable::CalculateNow() {
    if (FHolder && FHolder->List().InUpdate()) return;
    if (FValueType == vvExpression) {
        if (UpdatePlainExpression()) return;
        if (FCalculated && InputsUnchanged()) return;
        CalculateExpression();
        return;
    }
    {
        const TScopeFailure failed([this] {
            FValue.SetNull();
            ++FVersion;
        });
        switch (FValueType) {
            case vvDBField:
                FValue.SetNull();  // no data field is bound in this program
                break;
            case vvOnEvent:
                FValue = FOnCalcValue ? FOnCalcValue(*this) : Variant::Null();
                break;
            default:
                FCalculated = true;
                return;
        }
    }
    ++FVersion;
    FCalculated = true;
}

void TVariable::CalculateExpression() {
    FCalculated = false;
    FPlainForm = nullptr;
    TEvalObj& evaluator = Evaluator();
    if (!FUsesEvaluator) {
        TExprLink::AddUse(&FLink, &evaluator.Link());
        FUsesEvaluator = true;
    }
    {
        const TScopeFailure failed([this] {
            FValue.SetNull();
            ++FVersion;
        });
        FValue = evaluator.Run(&ExpressionParameter, 1);
    }
    // What the value was calculated from (the run brought those up to date).
    const TCompiledForm* form = evaluator.CompiledForm();
    FInputsForm = form;
    if (form && !form->Volatile) {
        const TVarRefs& used = *form->UsedVars;
        FInputsStamp = 0;
        for (int i = 0; i < used.Count(); ++i) FInputsStamp += used.Variables(i)->FVersion;
    }
    ++FVersion;
    // Taken after the variable's own version moved, which is part of the sum.
    if (form && form->Volatile && FHolder) FHolderVersions = FHolder->VersionSum();
    FCalculated = true;
    if (evaluator.PlainExpressionForm() == form && form->ResultCell == &FValue) {
        FPlainForm = const_cast<TCompiledForm*>(form);
        FPlainTypes = ValueTypeGeneration();
    }
}

void TVariable::LinkDependencyRemoved(TExprLink&) {
    FLink.ClearUses();
    FUsesEvaluator = false;
    Reset();
}

void TVariable::Rename(const std::string& name) {
    FName = name;
    if (FEvaluator) FEvaluator->Name = name;
}

void TVariable::InvalidateIfUses(const TEPRegFuncs* registry) {
    if (FEvaluator && FEvaluator->Link().FindUseOf(registry)) FEvaluator->Invalidate();
}

}  // namespace kestro
