#pragma once
// The compiled form of one text and its run. A text compiles once into statements and
// operation chains over value cells; a run walks them with no name lookup and no
// allocation outside the routines.
//
// Assigning the text again discards the compiled form as callers see it; the parsed form
// of a text is kept nevertheless (a few texts per evaluator) and brought back when the
// same text is compiled again while no name it could resolve has changed: constants,
// result cells, parameter slots, script and event variables are reset as a fresh compile
// would leave them, and a text that failed raises the same error again.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "expr/ExprLink.h"
#include "expr/ParserOperation.h"
#include "expr/ParserScanner.h"
#include "expr/Variables.h"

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
};

// Everything one compile of a text makes.
struct TCompiledForm {
    TStringLines Lines;
    TStringLines Expanded;  // the lines after alias expansion: what the compiler reads
    uint64_t Generation = 0;
    const void* VariablesSource = nullptr;
    const void* RegFuncsSource = nullptr;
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
    std::unique_ptr<TVarsList> ScriptVars;
    std::unique_ptr<TVarsList> EventVars;
    std::unique_ptr<TVarsList> UsedVars;
    Variant* ResultCell = nullptr;
    // Constants handed to routines that may write their arguments, with their values.
    std::vector<std::pair<Variant*, Variant>> WritableConstants;
    std::vector<Variant*> ResultCells;

    TCompiledForm();
    ~TCompiledForm();
};

// What the owner of an evaluator supplies at compile time.
class TEvalHost {
public:
    virtual ~TEvalHost() = default;
    virtual TVarsList* HostVariables() = 0;
    virtual TEPRegFuncs* HostRegFuncs() = 0;
    // Only a parser's evaluator turns unknown names into event variables and functions.
    virtual bool HostHasEventVariables() const { return false; }
    virtual bool HostCanCompile() const { return true; }
    virtual const void* HostComponent() const { return nullptr; }
    // The user library whose functions and aliases the text may use.
    virtual TEPUserLib* HostUserLib() { return nullptr; }
    // Called when the evaluator's lines change.
    virtual void HostLinesChanged() {}
};

using TFunctionEvent =
    std::function<Variant(void* sender, const std::string& funcName, const std::vector<Variant>& funcParams)>;
using TNotifyEvent = std::function<void(TEvalObj& sender)>;
using TErrorNotifyEvent = std::function<void(TEvalObj& sender, const std::exception& e)>;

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
    void AssignText(std::string_view text);

    void Compile(bool force);
    void Invalidate();
    // Runs the text with the parameters %0, %1, ...; the value of RESULT.
    Variant Execute(const Variant* params = nullptr, int count = 0);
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
    TVarsList& EventVariables();
    TVarsList* UsedVariables() { return FCurrent ? FCurrent->UsedVars.get() : nullptr; }
    TVarsList* ScriptVariables() { return FCurrent ? FCurrent->ScriptVars.get() : nullptr; }
    // The compiled form in use (nullptr while not compiled).
    const TCompiledForm* CompiledForm() const { return FCompiled ? FCurrent : nullptr; }
    // How many times a text was parsed (not brought back from a kept form).
    int ParseCount() const { return FParseCount; }

    TFunctionEvent OnFunction;
    TNotifyEvent OnValidating;
    TNotifyEvent OnInvalidated;
    TErrorNotifyEvent OnCompileError;
    TErrorNotifyEvent OnRuntimeError;

    void LinkDependencyRemoved(TExprLink&) override { Invalidate(); }
    void LinkReset(TExprLink&) override;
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
    // Runs the event-function callback for an operation of opcode 29.
    void CallEventFunction(TParserOperation& node);

private:
    void LinesChanged(bool keepForms, bool sameLines = false);
    void ExpandAliases(TCompiledForm& form);
    void FullCompile();
    bool Revive();
    void RecordCompileError(const std::exception& e);
    void DropForms();

    TExprLink FLink{this};
    TEvalHost* FHost;
    void* FSender;
    TStringLines FLines;
    std::string FJoined;
    std::list<std::unique_ptr<TCompiledForm>> FForms;  // most recently compiled first
    TCompiledForm* FCurrent = nullptr;
    bool FCompiled = false;
    bool FErrorMark = false;
    int FErrorLine = 0, FErrorColumn = 0;
    std::string FErrorMessage;
    bool FCompiling = false, FInvalidating = false, FExpanding = false;
    int FParseCount = 0;
    TVarsList FEmptyList{false, TVarsList::TDuplicates::Ignore};
};

// Runs an operation chain; the value of its last operation (the byte 0 for none).
const Variant& RunChain(TParserOperation* chain);
void RunStatements(const std::vector<TScriptStatement*>& list);

// Compiles the lines of an evaluator into the form (statements or one expression).
void CompileScript(TCompiledForm& form, TEvalObj& evaluator);

}  // namespace kestro
