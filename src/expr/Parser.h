#pragma once
// The parser that callers use: set the formula text, give it variables by name (or
// answer unknown names through OnVariable) and a function registry, and execute.
//
// Callers assign the text before every evaluation. Each assignment discards the compiled
// form as the caller sees it (event variables, constants and result cells come back as a
// fresh compile makes them, the error mark is cleared); the text is not parsed again when
// it is one the parser compiled before and no name it resolves has changed since.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "expr/EvalObj.h"
#include "expr/ParserErrors.h"
#include "expr/RegFuncs.h"
#include "expr/UserLib.h"
#include "expr/Variables.h"

namespace kestro {

class TCustomParser;

using TGetVariableEvent = std::function<Variant(TCustomParser& sender, const std::string& varName)>;

class TCustomParser : public TEvalHost {
public:
    TCustomParser();
    ~TCustomParser() override;
    TCustomParser(const TCustomParser&) = delete;
    TCustomParser& operator=(const TCustomParser&) = delete;

    TEvalObj& Evaluator() { return *FEvaluator; }

    // The expression lines.
    const TStringLines& GetExpression() const { return FEvaluator->Lines(); }
    std::string GetText() const { return FEvaluator->JoinedText(); }
    // Assigns the text of the expression lines: the compiled form is discarded and the
    // next Execute or Compile compiles (this is how callers set a formula).
    void SetExpressionText(std::string_view text) { FEvaluator->AssignText(text); }
    // Replaces the expression lines and compiles at once; on a compile error the previous
    // lines come back and the error is raised again.
    void SetExpression(const TStringLines& lines) { FEvaluator->SetLines(lines); }

    TEPRegFuncs* RegFuncs() const { return FRegFuncs; }
    void SetRegFuncs(TEPRegFuncs* value);
    TEPVars* UserVars() const { return FUserVars; }
    void SetUserVars(TEPVars* value);
    TEPUserLib* UserLib() const { return FUserLib; }
    void SetUserLib(TEPUserLib* value);
    // The variables the expression may use: those of UserVars, else of the default holder.
    TVarsList& GetVariables();
    // Merges the given variables into the current ones.
    void SetVariables(TVarsList& value);

    void Invalidate() { FEvaluator->Invalidate(); }
    void Compile(bool force) { FEvaluator->Compile(force); }
    // Identifiers of the compiled text that resolved to no variable, function or constant.
    TVarsList& GetEventVariables() { return FEvaluator->EventVariables(); }
    void ClearEventVariables() { FEvaluator->Invalidate(); }

    virtual Variant Execute(const Variant* params = nullptr, int count = 0) { return Run(params, count); }
    // The same without a copy: the value stays valid until the next compile or run.
    const Variant& Run(const Variant* params = nullptr, int count = 0) {
        FEvaluator->Compile(false);
        if (OnVariable && FEvaluator->EventVariables().Count() > 0) AskEventVariables();
        return FEvaluator->Run(params, count);
    }
    // The result converted to a real, for callers that want a number.
    double ExecuteReal() { return static_cast<double>(Run().ToReal()); }
    // Assigns the text and executes it: SetExpressionText then ExecuteReal in one call. The
    // text in use assigned again goes straight to its run when that changes nothing else, and
    // so does a text whose kept form comes back with nothing else changed.
    double ExecuteReal(std::string_view text) {
        if (TCompiledForm* form = FEvaluator->FormOfSameText(text))
            return static_cast<double>(FEvaluator->RunSameText(*form).ToReal());
        if (TCompiledForm* form = FEvaluator->TakeKeptForm(text))
            return static_cast<double>(FEvaluator->RunSameText(*form).ToReal());
        SetExpressionText(text);
        return ExecuteReal();
    }

    TGetVariableEvent OnVariable;
    void SetOnValidating(TNotifyEvent handler) { FEvaluator->OnValidating = std::move(handler); }
    void SetOnInvalidated(TNotifyEvent handler) { FEvaluator->OnInvalidated = std::move(handler); }
    void SetOnCompileError(TErrorNotifyEvent handler) { FEvaluator->OnCompileError = std::move(handler); }
    void SetOnRuntimeError(TErrorNotifyEvent handler) { FEvaluator->OnRuntimeError = std::move(handler); }

    TVarsList* HostVariables() override { return &GetVariables(); }
    TEPRegFuncs* HostRegFuncs() override { return FRegFuncs; }
    bool HostHasEventVariables() const override { return true; }
    bool HostCanCompile() const final { return true; }
    const void* HostComponent() const override { return this; }
    TEPUserLib* HostUserLib() override { return FUserLib; }

private:
    // Gives each event variable of the compiled text the value OnVariable answers.
    void AskEventVariables();
    std::unique_ptr<TEPVars> FDefaultVars;
    std::unique_ptr<TEvalObj> FEvaluator;
    TEPRegFuncs* FRegFuncs = nullptr;
    TEPVars* FUserVars = nullptr;
    TEPUserLib* FUserLib = nullptr;
};

class TExParser : public TCustomParser {};

}  // namespace kestro
