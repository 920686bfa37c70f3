#pragma once
// The compiled form of one text and its run. A text compiles once into statements and
// operation chains over value cells; a run walks them with no name lookup and no
// allocation outside the routines.
//
// Assigning the text again discards the compiled form as callers see it; the parsed form
// of every text is kept nevertheless (one per distinct text) and brought back when the
// same text is compiled again while no name it could resolve has changed: constants,
// result cells, parameter slots, script and event variables are reset as a fresh compile
// would leave them, and a text that failed raises the same error again.
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "expr/ExprLink.h"
#include "expr/HostRefs.h"
#include "expr/ParserErrors.h"
#include "expr/ParserOperation.h"
#include "expr/ParserScanner.h"
#include "expr/RegFuncs.h"
#include "expr/Variables.h"
#include "platform/ScopeGuard.h"

namespace kestro {

class TEPRegFuncs;
class TEPUserLib;

enum TStatementKind : int {
    skAssign = 0,
    skIf = 1,
    skForTo = 2,
    skForDownto = 3,
    skWhile = 4,
    skRepeat = 5,
    skBreak = 6,
    skTryFinally = 7,
    skTryExcept = 8
};

struct TScriptStatement {
    int Kind = skAssign;
    Variant* Target = nullptr;
    TVariable* TargetVariable = nullptr;
    TParserOperation* First = nullptr;   // right side, condition or FOR start
    TParserOperation* Second = nullptr;  // FOR limit
    std::vector<TScriptStatement*> FirstList;
    std::vector<TScriptStatement*> SecondList;
    // After an assignment to a holder's variable: the variables the running text reads,
    // brought up to date before a later statement reads their cells.
    TVarRefs* Refresh = nullptr;
};

// Everything one compile of a text makes.
struct TCompiledForm {
    TStringLines Lines;
    TStringLines Expanded;  // the lines after alias expansion: what the compiler reads
    uint64_t Generation = 0;
    bool Failed = false;
    std::exception_ptr Error;
    std::string ErrorMessage;
    int ErrorLine = 0, ErrorColumn = 0;

    std::deque<Variant> Pool;
    std::deque<Variant> Params;
    int ParamCount = 0;
    std::deque<TParserOperation> Operations;
    std::deque<TScriptStatement> StatementStore;
    std::vector<TScriptStatement*> Statements;
    // The one statement of a text that is a single expression (its value goes to RESULT).
    TScriptStatement* Expression = nullptr;
    std::unique_ptr<TVarsList> ScriptVars;
    std::unique_ptr<TVarsList> EventVars;
    std::unique_ptr<TVarRefs> UsedVars;
    Variant* ResultCell = nullptr;
    // Where a text that is one expression leaves its value instead of RESULT, when the host
    // keeps the value itself (see TEvalHost::HostResultCell).
    Variant* ExpressionTarget = nullptr;
    // The text may give another value for the same inputs, or change values it does not
    // own (a call of a routine not known to be pure, an assignment to a holder's variable,
    // an element write): its used variables are reset and calculated around every run.
    // Otherwise only the variables whose value comes from outside are reset before a run,
    // and an expression variable is calculated again only when one of its inputs changed.
    bool Volatile = false;
    // Constants handed to routines that may write their arguments, with their values.
    std::vector<std::pair<Variant*, Variant>> WritableConstants;
    // The used variables whose value is not a plain value (expressions, events, fields),
    // as the value types stood at ActiveGeneration: a run brings only these up to date.
    std::vector<TVariable*> ActiveVars;
    uint64_t ActiveGeneration = 0;
    // The cells a fresh compile leaves at the byte 0: the operation results, and the
    // parameter slots and event variables. Every operation of a text that is not volatile
    // writes its result before any other reads it, so only the slots need resetting
    // when such a text is brought back.
    std::vector<Variant*> ResultCells;
    std::vector<Variant*> SlotCells;
    bool ResetsCells = false;  // whether any of these, a constant or a script variable needs it
    // One line that is one expression, neither volatile nor with parameters, and brought back
    // with no cell to reset: assigning its text again while it is in use changes nothing.
    bool Rerunnable = false;
    // Rerunnable, and its line a text without line breaks: the one line that assigning that
    // text makes, so that the text alone finds the form (see TakeKeptForm).
    bool TextLine = false;

    TCompiledForm();
    ~TCompiledForm();
};

// What the owner of an evaluator supplies at compile time.
class TEvalHost {
public:
    virtual ~TEvalHost() = default;
    virtual TVarsList* HostVariables() = 0;
    virtual TEPRegFuncs* HostRegFuncs() = 0;
    // Only a parser's evaluator turns unknown names into event variables.
    virtual bool HostHasEventVariables() const { return false; }
    virtual bool HostCanCompile() const { return true; }
    virtual const void* HostComponent() const { return nullptr; }
    // The user library whose functions and aliases the text may use.
    virtual TEPUserLib* HostUserLib() { return nullptr; }
    // The cell where a text that is one expression leaves its value, when the host keeps the
    // value itself (an expression variable its own): the value then needs no copy, and the
    // cell reads the byte 0 while the text runs.
    virtual Variant* HostResultCell() { return nullptr; }
    // Called when the evaluator's lines change, when the host asks for it.
    virtual void HostLinesChanged() {}
    bool WantsLinesChanged = false;
};

using TNotifyEvent = std::function<void(TEvalObj& sender)>;
using TErrorNotifyEvent = std::function<void(TEvalObj& sender, const std::exception& e)>;

// Whether two texts hold the same bytes; a short text is compared a word at a time in place.
inline bool SameBytes(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8 || n > 128) return a == b;
    const char *p = a.data(), *q = b.data();
    auto word = [](const char* at) {
        uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    uint64_t diff = word(p + n - 8) ^ word(q + n - 8);
    for (size_t i = 0; i + 8 <= n; i += 8) diff |= word(p + i) ^ word(q + i);
    return diff == 0;
}

// Runs an operation chain; the value of its last operation (the byte 0 for none).
const Variant& RunChain(TParserOperation* chain);
void RunStatements(const std::vector<TScriptStatement*>& list);

// The Null value (what a text that cannot run gives).
const Variant& NullVariant();

class TEvalObj : public TLinkOwner {
public:
    TEvalObj(TEvalHost* host, void* sender);
    ~TEvalObj() override;
    TEvalObj(const TEvalObj&) = delete;
    TEvalObj& operator=(const TEvalObj&) = delete;

    TExprLink& Link() { return FLink; }
    const TStringLines& Lines() const { return FLines; }
    const std::string& JoinedText() const { return FJoined; }
    // Replaces the lines and compiles at once; on an error the previous lines come back
    // and the error is raised again.
    void SetLines(const TStringLines& lines);
    void SetText(std::string_view text);
    // Replaces the lines; the compiled form is discarded and the next run compiles.
    void AssignLines(const TStringLines& lines);
    void AssignText(std::string_view text) {
        // The common case: the same one-line text as before.
        if (FLines.size() == 1 && std::string_view(FLines[0]) == text)
            SameLinesAssigned();
        else
            AssignOtherText(text);
    }

    void Compile(bool force) {
        if (!force && !FCompiling) {
            if (FCompiled) return;
            // The common case: the text assigned again, its kept form still fits the names.
            TCompiledForm* form = FLinesForm;
            if (form && !form->Failed && !form->ResetsCells && form->Generation == NameSpaceGeneration() &&
                !OnValidating && CanCompile()) {
                FCurrent = form;
                FErrorMark = false;
                FCompiled = true;
                return;
            }
        }
        CompileNow(force);
    }
    void Invalidate();
    // Runs the text with the parameters %0, %1, ...; the value of RESULT.
    Variant Execute(const Variant* params = nullptr, int count = 0) { return Run(params, count); }
    // The same; the value stays valid until the next compile or run.
    const Variant& Run(const Variant* params = nullptr, int count = 0) {
        Compile(false);
        TCompiledForm* form = FCurrent;
        if (!FCompiled || FErrorMark || !form) return NullVariant();
        return RunCompiled(*form, params, count);
    }
    // The form in use when the one-line text is its text and assigning it again, then
    // compiling, would bring back that very form with nothing else changed: nothing watches
    // the evaluator (no validating or invalidated handler, no user of its link, no host that
    // follows its lines), no name changed since it was compiled and its cells need no reset.
    // Otherwise nullptr. For a host that can always compile.
    TCompiledForm* FormOfSameText(std::string_view text) const {
        TCompiledForm* form = FCurrent;
        if (!form || !form->Rerunnable || !FCompiled || FErrorMark || form->Generation != NameSpaceGeneration() ||
            !SameBytes(form->Lines.front(), text) || OnValidating || OnInvalidated || !FLink.UsedBy().empty() ||
            (FHost && FHost->WantsLinesChanged))
            return nullptr;
        return form;
    }
    // The kept form of another one-line text, made the form in use as assigning the text,
    // then compiling, would make it when that brings back a form FormOfSameText would give
    // for the text: the lines become the text and the form is in use. Otherwise nullptr,
    // and nothing changes. Texts taking turns on one evaluator come back this way without
    // their lines made afresh.
    TCompiledForm* TakeKeptForm(std::string_view text);
    // Runs a form that FormOfSameText or TakeKeptForm gave: what RunCompiled does for such a
    // form.
    const Variant& RunSameText(TCompiledForm& form);
    // Runs the form in use: its variables brought up to date, then its statements.
    const Variant& RunCompiled(TCompiledForm& form, const Variant* params = nullptr, int count = 0) {
        if (form.Volatile || form.ActiveGeneration != ValueTypeGeneration())
            PrepareVariables(form);
        else if (form.ActiveVars.size() == 1)
            form.ActiveVars[0]->RefreshForRun();  // the common case: one expression variable
        else if (!form.ActiveVars.empty())
            PrepareVariables(form);
        return RunForm(form, params, count);
    }
    // The compiled form when a run of it needs nothing brought up to date first: compiled
    // without an error, not volatile, one expression without parameters, and every variable
    // it reads a plain value (as its last run found the value types, which have not changed
    // since); otherwise nullptr.
    TCompiledForm* PlainExpressionForm() const {
        TCompiledForm* form = FCurrent;
        if (!FCompiled || FErrorMark || !form || form->Volatile || !form->Expression || form->ParamCount > 0 ||
            !form->ActiveVars.empty() || form->ActiveGeneration != ValueTypeGeneration())
            return nullptr;
        return form;
    }
    // Runs such a form whose value goes to the host's cell (see HostResultCell): what Run
    // does for it, without asking again. On a failure the cell keeps what the run left.
    void RunPlainExpression(TCompiledForm& form);
    int ParamCount();
    // The lines after alias expansion (compiles when needed).
    TStringLines ExpandedLines();
    // Renames the evaluator (user functions and aliases); see TEPUserLib.
    void SetName(const std::string& name);

    bool Compiled() const { return FCompiled; }
    bool ErrorMark() const { return FErrorMark; }
    int ErrorLine() const { return FErrorLine; }
    int ErrorColumn() const { return FErrorColumn; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    std::string Name;
    std::string Descr;
    void* Sender() const { return FSender; }
    TEvalHost* Host() const { return FHost; }

    // Event variables of the compiled form (empty while not compiled).
    TVarsList& EventVariables() { return FCompiled && FCurrent ? *FCurrent->EventVars : FEmptyList; }
    TVarRefs* UsedVariables() { return FCurrent ? FCurrent->UsedVars.get() : nullptr; }
    TVarsList* ScriptVariables() { return FCurrent ? FCurrent->ScriptVars.get() : nullptr; }
    // The compiled form in use (nullptr while not compiled).
    const TCompiledForm* CompiledForm() const { return FCompiled ? FCurrent : nullptr; }
    // How many times a text was parsed (not brought back from a kept form).
    int ParseCount() const { return FParseCount; }
    // How many times compiled statements ran.
    int64_t RunCount() const { return FRunCount; }
    // Whether a run may give another value for the same inputs (see TCompiledForm).
    bool Volatile() const { return !FCompiled || !FCurrent || FErrorMark || FCurrent->Volatile; }

    TNotifyEvent OnValidating;
    TNotifyEvent OnInvalidated;
    TErrorNotifyEvent OnCompileError;
    TErrorNotifyEvent OnRuntimeError;

    void LinkDependencyRemoved(TExprLink&) override { Invalidate(); }
    void LinkReset(TExprLink&) override { FLink.ResetUsers(); }
    void LinkNotify(TExprLink&) override { FLink.NotifyUsers(); }
    const void* LinkComponent() const override { return FHost ? FHost->HostComponent() : nullptr; }
    bool LinkCanCompile() const override { return CanCompile(); }
    std::string LinkOwnerName() const override { return Name; }

    bool CanCompile() const { return FHost ? FHost->HostCanCompile() : true; }
    // Records the position of a failing operation (from 1).
    void SetErrorPosition(int line, int column) {
        FErrorLine = line;
        FErrorColumn = column;
    }

private:
    void CompileNow(bool force);
    void LinesChanged();
    // The lines stay as they are (the same text assigned again): the compiled form leaves
    // use as on a full invalidate, but the parsed forms stay for a later compile.
    void SameLinesAssigned() {
        if (FHost && FHost->WantsLinesChanged) FHost->HostLinesChanged();
        if (FInvalidating) return;
        FCurrent = nullptr;
        if (!FLink.UsedBy().empty()) FLink.ResetUsers();
        const bool was = FCompiled;
        FCompiled = false;
        if (was && OnInvalidated) OnInvalidated(*this);
    }
    void AssignOtherText(std::string_view text);
    void ExpandAliases(TCompiledForm& form);
    void FullCompile();
    bool Revive();
    void RecordCompileError(const std::exception& e);
    void DropForms();
    void KeepForm(std::unique_ptr<TCompiledForm> form);
    void PrepareVariables(TCompiledForm& form);
    void CopyParameters(TCompiledForm& form, const Variant* params, int count);
    void RunFailed(TCompiledForm& form, const std::exception& e);
    const Variant& RunForm(TCompiledForm& form, const Variant* params, int count) {
        if (form.ParamCount > 0) CopyParameters(form, params, count);
        ++FRunCount;
        hostrefs::TEvaluationScope scope;  // what the run makes goes with it
        try {
            form.ResultCell->SetByte(0);
            // A single expression writes RESULT, which no other expression reads.
            if (form.Expression)
                RunChain(form.Expression->First);
            else
                RunStatements(form.Statements);
        } catch (const std::exception& e) {
            RunFailed(form, e);
            throw;
        }
        // What a volatile text may have changed in place (element writes, arguments written
        // by a routine) must not be taken for up to date by the next reader.
        if (form.Volatile) form.UsedVars->ResetAll();
        return *form.ResultCell;
    }

    TExprLink FLink{this};
    TEvalHost* FHost;
    void* FSender;
    TStringLines FLines;
    std::string FJoined;
    // The kept forms are found by their lines, or by a one-line text without making its lines.
    struct TOneLine {
        std::string_view Text;
    };
    struct TLinesHash {
        using is_transparent = void;
        size_t operator()(const TStringLines& lines) const;
        size_t operator()(TOneLine line) const;
    };
    struct TLinesEqual {
        using is_transparent = void;
        bool operator()(const TStringLines& a, const TStringLines& b) const { return a == b; }
        bool operator()(TOneLine a, const TStringLines& b) const { return b.size() == 1 && b[0] == a.Text; }
        bool operator()(const TStringLines& a, TOneLine b) const { return operator()(b, a); }
    };
    std::unordered_map<TStringLines, std::unique_ptr<TCompiledForm>, TLinesHash, TLinesEqual> FForms;
    TCompiledForm* FLinesForm = nullptr;  // the kept form of the current lines, when known
    // The TextLine form that TakeKeptForm last put out of use, while it is kept: two texts
    // taking turns find each other without a lookup.
    TCompiledForm* FOtherForm = nullptr;
    TCompiledForm* FCurrent = nullptr;
    bool FCompiled = false;
    bool FErrorMark = false;
    int FErrorLine = 0, FErrorColumn = 0;
    std::string FErrorMessage;
    bool FCompiling = false, FInvalidating = false, FExpanding = false;
    int FParseCount = 0;
    int64_t FRunCount = 0;
    TVarsList FEmptyList{TVarsList::TDuplicates::Ignore};
};

inline bool TVariable::ValueFromOutside() const {
    switch (FValueType) {
        case vvValue:
            return false;
        case vvExpression:
            return FSetOver || !FEvaluator || FEvaluator->Volatile();
        default:
            return true;
    }
}

// Whether the form of the last calculation still reads plain values only (see FPlainForm),
// and then the sum of their versions, which says whether any changed since.
inline bool TVariable::PlainInputsStamp(uint64_t& stamp) const {
    const TCompiledForm* form = FPlainForm;
    if (!form || FPlainTypes != ValueTypeGeneration() || FEvaluator->ErrorMark()) return false;
    const TVarRefs& used = *form->UsedVars;
    stamp = 0;
    for (int i = 0; i < used.Count(); ++i) stamp += used.Variables(i)->FVersion;
    return true;
}

// Brings an expression variable up to date by the calculation given. A formula's error
// leaves the variable null and the run goes on (false); an evaluation that spent its steps
// or its bytes, an interrupt, a lack of memory or a fault of the program ends the run.
template <class TCalculation>
bool CalculatedUnlessFormulaError(TCalculation&& calculation) {
    try {
        calculation();
        return true;
    } catch (const EBudgetSpent&) {
        throw;
    } catch (const Exception&) {
        return false;
    }
}

// Runs the plain form of the last calculation, which leaves its value in the variable's
// cell; the stamp is that of its inputs now.
inline void TVariable::RecalculatePlain(uint64_t stamp) {
    FCalculated = false;
    // A handler rather than a TScopeFailure, which asks the runtime for the exceptions in
    // flight on entry and exit: this runs whenever an input changed, once per cell of a run.
    try {
        FEvaluator->RunPlainExpression(*FPlainForm);
    } catch (...) {
        FPlainForm = nullptr;
        FValue.SetNull();
        ++FVersion;
        throw;
    }
    // A form that is not volatile changes none of the values it reads.
    FInputsStamp = stamp;
    ++FVersion;
    FCalculated = true;
}

inline void TVariable::RefreshForRun() {
    uint64_t stamp;
    if (!PlainInputsStamp(stamp)) {
        RefreshGenerally();
    } else if (!FCalculated || stamp != FInputsStamp) {
        CalculatedUnlessFormulaError([&] { RecalculatePlain(stamp); });
    }
}

// Compiles the lines of an evaluator into the form (statements or one expression).
void CompileScript(TCompiledForm& form, TEvalObj& evaluator);

}  // namespace kestro
