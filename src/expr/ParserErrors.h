#pragma once
// The error classes of the expression engine. Compile errors carry the line and
// column (from 1) where the statement compiler met them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/Exception.h"

namespace kestro {

class EMathParserError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EMathParserError"; }
    int Line = 0;
    int Column = 0;
};

class ESyntaxError : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "ESyntaxError"; }
};

class EMissMatchingBracket : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EMissMatchingBracket"; }
};

class EBadName : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EBadName"; }
};

// A text nested deeper than the compiler takes (see the bounds below).
class ETooDeeplyNested : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "ETooDeeplyNested"; }
};

// Formulas come from files that others write. The compiler and the evaluator recurse
// once per level of nesting, so a text nested beyond these bounds is refused at compile
// time rather than left to exhaust the stack: brackets inside brackets (round or square,
// a call's brackets too), forms inside forms (an operator's operands, a negation, an
// argument; the operands of a run of one operator nest one inside the next, so a sum of
// n terms nests n - 1 deep) and statements inside statements (blocks, branches, loop
// bodies).
inline constexpr int MaxBracketNesting = 256;
inline constexpr int MaxFormNesting = 1000;
inline constexpr int MaxStatementNesting = 256;
// The compiler analyses an expression by reading parts of its text again and again; the
// characters it reads for one expression are bounded as well, so that no text (one
// long run of subtractions, say) keeps it busy for long.
inline constexpr size_t MaxFormWork = size_t{16} * 1000 * 1000;

// A loop of a script may never end (WHILE 1 DO ..., FOR i := 1 TO 2E9 DO ...): one
// evaluation, with the evaluations it calls, runs at most this many loop iterations.
// Health impact and valuation formulas run once per cell, population group and draw,
// millions of times in a run; those in use are expressions without loops, and a loop over
// the ages or the days of a year takes a few hundred steps. Ten million steps take about
// a second, so a formula that comes near the budget could not finish a run anyway, while
// a loop without end stops within a second.
inline constexpr int64_t MaxStepsPerEvaluation = int64_t{10} * 1000 * 1000;

// Strings and arrays have no bound of their own (S := S + S doubles a string at every
// step), so one evaluation, with the evaluations it calls, makes at most this many bytes
// of them: every string it makes or copies counts its characters (a concatenation, a
// built-in function's text, an assignment, an argument handed to a function), and every
// array it makes, or copies before changing it, counts its elements at the size of a
// value (64 bytes), whatever it frees meanwhile. The formulas in use make none; a script
// that works on a few texts or on an array of the days of a year makes some kilobytes.
// 32 MB take some milliseconds to make, so a formula that came near the budget in each
// of a run's millions of evaluations could not finish a run anyway, while one that would
// fill the memory stops within a fraction of a second, on each thread that runs formulas
// having made no more than the budget. Built-in functions that build a value piece by
// piece or at once (Concat, StringReplace, Format, FormatDateTime, SetLength,
// VarArrayCreate, VarArrayRedim, ...) stop before they make what would pass it.
inline constexpr size_t MaxBytesPerEvaluation = size_t{32} * 1024 * 1024;

// An evaluation that spent one of its budgets: the run ends, and no EXCEPT part of the
// script, nor an expression variable that takes its formula's errors for Null, handles it.
class EBudgetSpent : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EBudgetSpent"; }
};

// An evaluation that spent its steps.
class EStepBudgetSpent : public EBudgetSpent {
public:
    EStepBudgetSpent()
        : EBudgetSpent("The formula ran more than " + std::to_string(MaxStepsPerEvaluation) +
                       " loop steps in one evaluation") {}
    std::string ClassName() const override { return "EStepBudgetSpent"; }
};

// An evaluation that made its bytes of strings and arrays.
class EMemoryBudgetSpent : public EBudgetSpent {
public:
    EMemoryBudgetSpent()
        : EBudgetSpent("The formula made more than " + std::to_string(MaxBytesPerEvaluation) +
                       " bytes of strings and arrays in one evaluation") {}
    std::string ClassName() const override { return "EMemoryBudgetSpent"; }
};

// A call that a formula may not make: of a name that is no function it can call
// (EUnknownFunction), or of a function that formulas may not run (EFunctionRefused,
// expr/GroupSupport.h). Name is the function's name as the formula writes it.
class ECallRefused : public EMathParserError {
public:
    ECallRefused(const std::string& message, const std::string& name) : EMathParserError(message), Name(name) {}
    std::string ClassName() const override { return "ECallRefused"; }
    std::string Name;
};

// A call of a name that is neither a function of the formula's registry nor a user
// function: refused when the formula is compiled, so that no formula runs with a
// misspelt function.
class EUnknownFunction : public ECallRefused {
public:
    explicit EUnknownFunction(const std::string& name)
        : ECallRefused("The formula calls the unknown function \"" + name + "\"", name) {}
    std::string ClassName() const override { return "EUnknownFunction"; }
};

// The message of an error E of a formula, as a command ends with it: Subject, which says
// what the formula is and what befell it ("The function \"...\" of health impact function
// NAME stopped"), a colon and E's text; after a call the formula may not make (an
// ECallRefused), NamesLine (the names the formula can use) on a line of its own.
std::string FormulaErrorMessage(const std::string& subject, const std::exception& e, const std::string& namesLine);

class EFuncParamsError : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EFuncParamsError"; }
};

// Registration errors of the script class registry.
class EParserError : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EParserError"; }
};

class EParserInternalError : public EMathParserError {
public:
    EParserInternalError() : EMathParserError("Internal error") {}
    std::string ClassName() const override { return "EParserInternalError"; }
};

// Carries BREAK out of a loop body.
class EBreakCycle : public Exception {
public:
    EBreakCycle() : Exception("BREAK cycle encountered!") {}
    std::string ClassName() const override { return "EBreakCycle"; }
};

// The exception class that scripts create and raise through the script classes.
class EScriptException : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EScriptException"; }
};

}  // namespace kestro
