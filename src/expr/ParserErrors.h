#pragma once
// The error classes of the expression engine. Compile errors carry the line and
// column (from 1) where the statement compiler met them.
#include <cstddef>
#include <cstdint>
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

// An evaluation that spent its steps. No EXCEPT part of the script handles it.
class EStepBudgetSpent : public EMathParserError {
public:
    EStepBudgetSpent()
        : EMathParserError("The formula ran more than " + std::to_string(MaxStepsPerEvaluation) +
                           " loop steps in one evaluation") {}
    std::string ClassName() const override { return "EStepBudgetSpent"; }
};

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
