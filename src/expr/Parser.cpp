#include "expr/Parser.h"

#include "expr/ParserScanner.h"

namespace kestro {

TCustomParser::TCustomParser() : defaultVars_(std::make_unique<TEPVars>()) {
    SetEngineFloatingPointEnvironment();
    evaluator_ = std::make_unique<TEvalObj>(this, this);
}

TCustomParser::~TCustomParser() {
    evaluator_.reset();
    defaultVars_.reset();
}

TVarsList& TCustomParser::GetVariables() { return userVars_ ? userVars_->List() : defaultVars_->List(); }

void TCustomParser::SetRegFuncs(TEPRegFuncs* value) {
    if (value == regFuncs_) return;
    if (regFuncs_ && evaluator_->Link().FindUseOf(regFuncs_)) Invalidate();
    regFuncs_ = value;
}

void TCustomParser::SetUserVars(TEPVars* value) {
    if (value == userVars_) return;
    TEPVars* previous = userVars_ ? userVars_ : defaultVars_.get();
    if (evaluator_->Link().FindUseOf(previous)) Invalidate();
    userVars_ = value;
}

void TCustomParser::SetUserLib(TEPUserLib* value) {
    if (value == userLib_) return;
    if (userLib_ && evaluator_->Link().FindUseOf(userLib_)) Invalidate();
    userLib_ = value;
    BumpNameSpace();
}

void TCustomParser::SetVariables(TVarsList& value) {
    TVarsList& current = GetVariables();
    bool added = false;
    current.BeginUpdate();
    try {
        for (int i = 0; i < value.Count(); ++i) {
            TVariable* source = value.Variables(i);
            TVariable* target = current.FindVariable(source->VarName());
            if (!target) {
                const std::string& name = source->VarName();
                if (!IsValidIdentifier(name) || IsReservedWord(name))
                    throw EBadName("Invalid identifier name: " + name);
                target = current.AddVariable(name);
                added = true;
            }
            target->Assign(*source);
        }
        for (int i = current.Count() - 1; i >= 0; --i) {
            TVariable* v = current.Variables(i);
            if (!value.FindVariable(v->VarName())) current.RemoveVariable(v);
        }
    } catch (...) {
        current.EndUpdate();
        throw;
    }
    current.EndUpdate();
    if (added) Invalidate();
}

Variant TCustomParser::Execute(const Variant* params, int count) {
    evaluator_->Compile(false);
    if (OnVariable) {
        TVarsList& events = evaluator_->EventVariables();
        for (int i = 0; i < events.Count(); ++i) {
            TVariable* v = events.Variables(i);
            v->SetValue(OnVariable(*this, v->VarName()));
        }
    }
    return evaluator_->Execute(params, count);
}

}  // namespace kestro
