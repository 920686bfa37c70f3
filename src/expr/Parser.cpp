/*
 * Sets up the parser and handles swapping its variable holder, function registry and user library.
 * Each setter discards the compiled form only when that form used the object being replaced, then
 * calls BumpNameSpace. SetVariables merges a given list into the current one inside an update
 * bracket. AskEventVariables fills each unresolved name from OnVariable before a run.
 */
#include "expr/Parser.h"

#include "expr/ParserScanner.h"

namespace kestro {

TCustomParser::TCustomParser() : FDefaultVars(std::make_unique<TEPVars>()) {
    SetEngineFloatingPointEnvironment();
    FEvaluator = std::make_unique<TEvalObj>(this, this);
}

// Resets in the order the members would be destroyed anyway: the evaluator before the default
// variable holder.
TCustomParser::~TCustomParser() {
    FEvaluator.reset();
    FDefaultVars.reset();
}

TVarsList& TCustomParser::GetVariables() { return FUserVars ? FUserVars->List() : FDefaultVars->List(); }

void TCustomParser::SetRegFuncs(TEPRegFuncs* value) {
    if (value == FRegFuncs) return;
    if (FRegFuncs && FEvaluator->Link().FindUseOf(FRegFuncs)) Invalidate();
    FRegFuncs = value;
    BumpNameSpace();
}

void TCustomParser::SetUserVars(TEPVars* value) {
    if (value == FUserVars) return;
    // With no user holder set, the compiled form resolved its names in the default holder, so that
    // is the one checked for use.
    TEPVars* previous = FUserVars ? FUserVars : FDefaultVars.get();
    if (FEvaluator->Link().FindUseOf(previous)) Invalidate();
    FUserVars = value;
    BumpNameSpace();
}

void TCustomParser::SetUserLib(TEPUserLib* value) {
    if (value == FUserLib) return;
    if (FUserLib && FEvaluator->Link().FindUseOf(FUserLib)) Invalidate();
    FUserLib = value;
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
                // A name is checked only when it would be added; names already in the current list
                // are just assigned.
                if (!IsValidIdentifier(name) || IsReservedWord(name))
                    throw EBadName("Invalid identifier name: " + name);
                target = current.AddVariable(name);
                added = true;
            }
            target->Assign(*source);
        }
        // Walks backwards so that removing a variable shifts no index still to be visited.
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

void TCustomParser::AskEventVariables() {
    TVarsList& events = FEvaluator->EventVariables();
    for (int i = 0; i < events.Count(); ++i) {
        TVariable* v = events.Variables(i);
        v->SetValue(OnVariable(*this, v->VarName()));
    }
}

}  // namespace kestro
