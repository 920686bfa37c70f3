// The always-present functions: arithmetic, rounding, aggregates, powers, IIF, ordinal
// sets and the current exception. Reals are computed in extended precision and stored
// as doubles; floating-point faults give NaN or infinities.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "expr/BuiltinTables.h"
#include "expr/HostRefs.h"
#include "expr/ParserErrors.h"
#include "expr/RealMath.h"
#include "expr/ScriptExceptions.h"
#include "platform/ThreadOwned.h"

namespace kestro {

namespace {

using TExtended = long double;
// Long double precision, used by ARG.
constexpr TExtended Pi = 3.14159265358979323846264338327950288L;

// Converts argument i to extended precision, and SetReal stores the result.
inline TExtended Real(const TParserOperation& n, int i) { return n.Args[i]->ToReal(); }
inline void SetReal(TParserOperation& n, TExtended x) { n.Result->SetReal(x); }

void BuiltinSqr(TParserOperation& n) {
    TExtended x = Real(n, 0);
    SetReal(n, x * x);
}
void BuiltinSqrt(TParserOperation& n) { SetReal(n, std::sqrt(Real(n, 0))); }
void BuiltinAbs(TParserOperation& n) { SetReal(n, std::fabs(Real(n, 0))); }
// Truncates toward zero, so -2.7 gives -2.
void BuiltinTrunc(TParserOperation& n) { SetReal(n, std::trunc(Real(n, 0))); }
void BuiltinFrac(TParserOperation& n) {
    TExtended x = Real(n, 0);
    // The fraction keeps the sign of x, so -2.7 gives about -0.7.
    SetReal(n, x - std::trunc(x));
}

void BuiltinRound(TParserOperation& n) {
    TExtended x = Real(n, 0);
    TExtended i = std::trunc(x);
    TExtended f = x - i;
    // f lies in (-1, 1), so f + 1 lies in (0, 2). Under the default rounding mode, 2.5 gives
    // nearbyint(1.5) = 2 and a result of 3, while -2.5 gives nearbyint(0.5) = 0 and a result of
    // -3. Halves of x therefore go away from zero.
    TExtended r = std::nearbyint(f + 1);  // halves to the even neighbour
    SetReal(n, i + r - 1);
}

void BuiltinCeil(TParserOperation& n) {
    TExtended x = Real(n, 0);
    int64_t t = Trunc64(x);
    // Raises the truncated value for a positive fraction, so 2.1 gives 3 and -2.1 gives -2. Only
    // the low 32 bits of the 64-bit value are kept.
    if (x - std::trunc(x) > 0) ++t;
    n.Result->SetInt(static_cast<int32_t>(static_cast<uint32_t>(t)));
}

void BuiltinFloor(TParserOperation& n) {
    TExtended x = Real(n, 0);
    int64_t t = Trunc64(x);
    // Lowers the truncated value for a negative fraction, so -2.1 gives -3.
    if (x - std::trunc(x) < 0) --t;
    n.Result->SetInt(static_cast<int32_t>(static_cast<uint32_t>(t)));
}

const Variant& IntegerZero() {
    // One shared integer zero, used by every comparison below.
    static const Variant zero = Variant::FromInt(0);
    return zero;
}

void BuiltinSign(TParserOperation& n) {
    const Variant& x = n.Arg(0);
    // The result kind depends on the sign: negative gives the integer -1, positive gives the
    // currency value 1 (10000 units), and any other comparison outcome gives currency 0.
    if (VarCompare(x, IntegerZero()) == -1)
        n.Result->SetInt(-1);
    else if (VarCompare(x, IntegerZero()) == 1)
        n.Result->SetCurrencyUnits(10000);
    else
        n.Result->SetCurrencyUnits(0);
}

void BuiltinZero(TParserOperation& n) {
    static const Variant currencyZero = Variant::FromCurrencyUnits(0);
    // The result is currency 0 or currency 1, whatever the kind of the argument.
    n.Result->SetCurrencyUnits(VarCompare(n.Arg(0), currencyZero) == 0 ? 0 : 10000);
}

void StepArgument(TParserOperation& n, bool up) {
    static const Variant one = Variant::FromByte(1);
    Variant t;
    if (up)
        VarAdd(t, n.Arg(0), one);
    else
        VarSub(t, n.Arg(0), one);
    // Writes the new value back into argument 0 (INC and DEC rows carry the trailing true flag).
    // The copy is made before the move, because the move empties t.
    n.Arg(0) = t;
    *n.Result = std::move(t);
}
void BuiltinInc(TParserOperation& n) { StepArgument(n, true); }
void BuiltinDec(TParserOperation& n) { StepArgument(n, false); }

void BuiltinRadius(TParserOperation& n) {
    TExtended a = Real(n, 0), b = Real(n, 1);
    SetReal(n, std::sqrt(a * a + b * b));
}

void BuiltinArg(TParserOperation& n) {
    const Variant& x1 = n.Arg(0);
    const Variant& x2 = n.Arg(1);
    int c = VarCompare(x1, IntegerZero());
    // For a nonzero x1 the result is atan(x2/x1), plus Pi when x1 is negative, so x1 = -1 and x2 =
    // 0 gives Pi. The range is (-Pi/2, 3Pi/2).
    if (c == -1 || c == 1) {
        Variant q;
        VarDiv(q, x2, x1);
        TExtended a = std::atan(q.ToReal());
        SetReal(n, c == -1 ? a + Pi : a);
    } else {
        // When x1 is zero, the result is Pi/2 only if x2 is positive. Otherwise, including x2 = 0,
        // it is -Pi/2.
        SetReal(n, VarCompare(x2, IntegerZero()) == 1 ? Pi / 2 : -Pi / 2);
    }
}

void BuiltinSum(TParserOperation& n) {
    // Starts from a byte zero, so with no arguments the sum is 0. The result kind follows VarAdd.
    Variant acc = Variant::FromByte(0);
    for (int i = 0; i < n.ArgCount(); ++i) VarAdd(acc, acc, n.Arg(i));
    *n.Result = std::move(acc);
}

void BuiltinAvg(TParserOperation& n) {
    Variant acc = Variant::FromByte(0);
    if (n.ArgCount() > 0) {
        for (int i = 0; i < n.ArgCount(); ++i) VarAdd(acc, acc, n.Arg(i));
        // Divides the Variant sum by the count. With no arguments the result stays 0.
        VarDiv(acc, acc, Variant::FromInt(n.ArgCount()));
    }
    *n.Result = std::move(acc);
}

void BuiltinProd(TParserOperation& n) {
    // With no arguments the product is 0, not 1.
    Variant acc = Variant::FromByte(n.ArgCount() > 0 ? 1 : 0);
    for (int i = 0; i < n.ArgCount(); ++i) VarMul(acc, acc, n.Arg(i));
    *n.Result = std::move(acc);
}

void Extreme(TParserOperation& n, int replaceWhen) {
    // With no arguments the result is left untouched. On ties the earliest argument is kept,
    // because only a strict compare result replaces it.
    if (n.ArgCount() == 0) return;
    int best = 0;
    for (int i = 1; i < n.ArgCount(); ++i)
        if (VarCompare(n.Arg(best), n.Arg(i)) == replaceWhen) best = i;
    *n.Result = n.Arg(best);
}
void BuiltinMax(TParserOperation& n) { Extreme(n, -1); }
void BuiltinMin(TParserOperation& n) { Extreme(n, 1); }

void BuiltinPower(TParserOperation& n) { SetReal(n, GeneralPower(Real(n, 0), Real(n, 1))); }

void BuiltinIPower(TParserOperation& n) {
    TExtended x = Real(n, 0);
    // The exponent is truncated, and only its low 32 bits are kept.
    int32_t e = static_cast<int32_t>(static_cast<uint32_t>(Trunc64(Real(n, 1))));
    SetReal(n, WholePower(x, e));
}

// Any argument that does not compare equal to integer zero selects A.
void BuiltinIif(TParserOperation& n) { *n.Result = VarCompare(n.Arg(0), IntegerZero()) != 0 ? n.Arg(1) : n.Arg(2); }

void BuiltinDeclareSet(TParserOperation& n) {
    // Gives the arguments the ordinals 0, 1, 2, … in order.
    for (int i = 0; i < n.ArgCount(); ++i) n.Arg(i).SetInt(i);
}

void BuiltinSetOf(TParserOperation& n) {
    uint32_t mask = 0;
    // Sets one bit per ordinal modulo 32, so (1, 3) gives 10, and 33 sets the same bit as 1.
    for (int i = 0; i < n.ArgCount(); ++i) mask |= 1u << (n.Arg(i).ToInt32() & 31);
    n.Result->SetInt(static_cast<int32_t>(mask));
}

void BuiltinExceptObject(TNativeCall& call) { call.Result.SetInt(CurrentExceptionRef()); }
void BuiltinRaiseExcept(TNativeCall& call) { RaiseExceptionRef(call.Args[0]->ToInt32()); }

// Parameter type lists: none for ExceptObject, and one cardinal reference for RaiseExcept.
const uint8_t NoParams[] = {ntNone};
const uint8_t OneRef[] = {ntCardinal};

const TBuiltinRow CoreTable[] = {
    {"SQR", bfNode, BuiltinSqr, 1, fct_Arithm, "Returns square value for x ( = x ^ 2)"},
    {"SQRT", bfNode, BuiltinSqrt, 1, fct_Arithm, "Returns square root value for x"},
    {"ABS", bfNode, BuiltinAbs, 1, fct_Arithm, "Returns absolute value of x"},
    {"TRUNC", bfNode, BuiltinTrunc, 1, fct_Arithm, "Returns integer part of x (same as INT(x))"},
    {"INT", bfNode, BuiltinTrunc, 1, fct_Arithm, "Returns integer part of x "},
    {"FRAC", bfNode, BuiltinFrac, 1, fct_Arithm, "Returns fractional part value of x"},
    {"ROUND", bfNode, BuiltinRound, 1, fct_Arithm, "Rounds x to the nearest integer value"},
    {"CEIL", bfNode, BuiltinCeil, 1, fct_Arithm, "Returns 'ceil' integer value of x"},
    {"FLOOR", bfNode, BuiltinFloor, 1, fct_Arithm, "Returns 'floor' integer value of x"},
    {"SIGN", bfNode, BuiltinSign, 1, fct_Arithm, "Returns sign value of x (=1 if x>0; =0 if x=0; =-1 if x<0)"},
    {"ZERO", bfNode, BuiltinZero, 1, fct_Arithm, "if x=0 returns 0 else returns 1"},
    {"DEC",
     bfNode,
     BuiltinDec,
     1,
     fct_Arithm,
     "Decrements a value of x by 1 and returns a new value",
     nullptr,
     {},
     0,
     true},
    {"INC",
     bfNode,
     BuiltinInc,
     1,
     fct_Arithm,
     "Increments a value of x by 1 and returns a new value",
     nullptr,
     {},
     0,
     true},
    {"RADIUS", bfNode, BuiltinRadius, 2, fct_Arithm, "Returns radius value of x1 and x2 (=sqrt(sqr(x1)+sqr(x2)))"},
    {"ARG", bfNode, BuiltinArg, 2, fct_Arithm, "Returns argument(phase) value of x1 and x2"},
    {"AVG", bfNode, BuiltinAvg, -1, fct_Aggregate,
     "Returns average value of unlimited number of arguments - x1, x2, x3 ..."},
    {"MAX", bfNode, BuiltinMax, -1, fct_Aggregate,
     "Returns maximum value of unlimited number of arguments - x1, x2, x3 ..."},
    {"MIN", bfNode, BuiltinMin, -1, fct_Aggregate, "Returns minimum value of input values x1, x2, x3 ..."},
    {"SUM", bfNode, BuiltinSum, -1, fct_Aggregate, "Returns sum of unlimited number of arguments - x1, x2, x3 ..."},
    {"PROD", bfNode, BuiltinProd, -1, fct_Aggregate,
     "Returns product of unlimited number of arguments - x1, x2, x3..."},
    {"POWER", bfNode, BuiltinPower, 2, fct_Arithm, "Raises x to a power of y (y is a floating point value)"},
    {"IPOWER", bfNode, BuiltinIPower, 2, fct_Arithm, "Raises x to a power of y (y is an integer value)"},
    {"IIF", bfNode, BuiltinIif, 3, fct_Logical, "if L<>0 then returns A else returns B"},
    {"DECLARESET", bfNode, BuiltinDeclareSet, -1, fct_System, "Declares an ordinal set"},
    {"SETOF", bfNode, BuiltinSetOf, -1, fct_System, "Makes and returns a set of set type values"},
    {"ExceptObject", bfNative, nullptr, 0, fct_System,
     "Returns a reference to the object associated with the current exception", BuiltinExceptObject, NoParams,
     ntCardinal},
    {"RaiseExcept", bfNative, nullptr, 1, fct_System, "Raises an exception class", BuiltinRaiseExcept, OneRef, ntNone},
};

// Exceptions under handling, innermost last, with their references (counted per
// evaluation, hostrefs::TEvaluationScope::NextExceptionRef). Each thread keeps its own: an
// EXCEPT part and what it calls (ExceptObject, RaiseExcept, a user function) run on the
// thread that caught the exception, while formulas of a run are evaluated on several
// threads at once.
struct THandledExceptions {
    // Each entry pairs the reference handed to scripts with the exception it stands for.
    std::vector<std::pair<int32_t, std::exception_ptr>> Stack;
};
thread_local TThreadOwned<THandledExceptions> OwnHandled;

}  // namespace

std::span<const TBuiltinRow> CoreRows() { return CoreTable; }

THandledException::THandledException(std::exception_ptr e) {
    // Pushes onto this thread's stack. The destructor pops in reverse order, so nested handlers
    // unwind correctly.
    OwnHandled.Get().Stack.emplace_back(hostrefs::TEvaluationScope::NextExceptionRef(), std::move(e));
}

// Made by the constructor on this thread.
THandledException::~THandledException() { OwnHandled.IfMade()->Stack.pop_back(); }

// Gives 0 when this thread has no exception under handling.
int32_t CurrentExceptionRef() {
    const THandledExceptions* handled = OwnHandled.IfMade();
    return handled == nullptr || handled->Stack.empty() ? 0 : handled->Stack.back().first;
}

void RaiseExceptionRef(int32_t ref) {
    const THandledExceptions* handled = OwnHandled.IfMade();
    // Reference 0 never matches. The stack is searched from the oldest entry.
    if (handled != nullptr)
        for (const auto& entry : handled->Stack)
            if (entry.first == ref && ref != 0) std::rethrow_exception(entry.second);
    // A reference not found on this thread raises "Invalid object reference".
    throw EMathParserError("Invalid object reference");
}

}  // namespace kestro
