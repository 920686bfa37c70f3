// The always-present functions: arithmetic, rounding, aggregates, powers, IIF, ordinal
// sets and the current exception. Reals are computed in extended precision and stored
// as doubles; floating-point faults give NaN or infinities.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "expr/BuiltinTables.h"
#include "expr/ParserErrors.h"
#include "expr/RealMath.h"
#include "expr/ScriptExceptions.h"

namespace kestro {

namespace {

using ld = long double;
constexpr ld kPi = 3.14159265358979323846264338327950288L;

inline ld Real(const TParserOperation& n, int i) { return n.Args[i]->ToReal(); }
inline void SetReal(TParserOperation& n, ld x) { n.Result->SetReal(x); }

void FSqr(TParserOperation& n) {
    ld x = Real(n, 0);
    SetReal(n, x * x);
}
void FSqrt(TParserOperation& n) { SetReal(n, std::sqrt(Real(n, 0))); }
void FAbs(TParserOperation& n) { SetReal(n, std::fabs(Real(n, 0))); }
void FTrunc(TParserOperation& n) { SetReal(n, std::trunc(Real(n, 0))); }
void FFrac(TParserOperation& n) {
    ld x = Real(n, 0);
    SetReal(n, x - std::trunc(x));
}

void FRound(TParserOperation& n) {
    ld x = Real(n, 0);
    ld i = std::trunc(x);
    ld f = x - i;
    ld r = std::nearbyint(f + 1);  // halves to the even neighbour
    SetReal(n, i + r - 1);
}

void FCeil(TParserOperation& n) {
    ld x = Real(n, 0);
    int64_t t = Trunc64(x);
    if (x - std::trunc(x) > 0) ++t;
    n.Result->SetInt(static_cast<int32_t>(static_cast<uint32_t>(t)));
}

void FFloor(TParserOperation& n) {
    ld x = Real(n, 0);
    int64_t t = Trunc64(x);
    if (x - std::trunc(x) < 0) --t;
    n.Result->SetInt(static_cast<int32_t>(static_cast<uint32_t>(t)));
}

const Variant& IntegerZero() {
    static const Variant zero = Variant::FromInt(0);
    return zero;
}

void FSign(TParserOperation& n) {
    const Variant& x = n.Arg(0);
    if (VarCompare(x, IntegerZero()) == -1)
        n.Result->SetInt(-1);
    else if (VarCompare(x, IntegerZero()) == 1)
        n.Result->SetCurrencyUnits(10000);
    else
        n.Result->SetCurrencyUnits(0);
}

void FZero(TParserOperation& n) {
    static const Variant currencyZero = Variant::FromCurrencyUnits(0);
    n.Result->SetCurrencyUnits(VarCompare(n.Arg(0), currencyZero) == 0 ? 0 : 10000);
}

void StepArgument(TParserOperation& n, bool up) {
    static const Variant one = Variant::FromByte(1);
    Variant t;
    if (up)
        VarAdd(t, n.Arg(0), one);
    else
        VarSub(t, n.Arg(0), one);
    n.Arg(0) = t;
    *n.Result = std::move(t);
}
void FInc(TParserOperation& n) { StepArgument(n, true); }
void FDec(TParserOperation& n) { StepArgument(n, false); }

void FRadius(TParserOperation& n) {
    ld a = Real(n, 0), b = Real(n, 1);
    SetReal(n, std::sqrt(a * a + b * b));
}

void FArg(TParserOperation& n) {
    const Variant& x1 = n.Arg(0);
    const Variant& x2 = n.Arg(1);
    int c = VarCompare(x1, IntegerZero());
    if (c == -1 || c == 1) {
        Variant q;
        VarDiv(q, x2, x1);
        ld a = std::atan(q.ToReal());
        SetReal(n, c == -1 ? a + kPi : a);
    } else {
        SetReal(n, VarCompare(x2, IntegerZero()) == 1 ? kPi / 2 : -kPi / 2);
    }
}

void FSum(TParserOperation& n) {
    Variant acc = Variant::FromByte(0);
    for (int i = 0; i < n.ArgCount(); ++i) VarAdd(acc, acc, n.Arg(i));
    *n.Result = std::move(acc);
}

void FAvg(TParserOperation& n) {
    Variant acc = Variant::FromByte(0);
    if (n.ArgCount() > 0) {
        for (int i = 0; i < n.ArgCount(); ++i) VarAdd(acc, acc, n.Arg(i));
        VarDiv(acc, acc, Variant::FromInt(n.ArgCount()));
    }
    *n.Result = std::move(acc);
}

void FProd(TParserOperation& n) {
    Variant acc = Variant::FromByte(n.ArgCount() > 0 ? 1 : 0);
    for (int i = 0; i < n.ArgCount(); ++i) VarMul(acc, acc, n.Arg(i));
    *n.Result = std::move(acc);
}

void Extreme(TParserOperation& n, int replaceWhen) {
    if (n.ArgCount() == 0) return;
    int best = 0;
    for (int i = 1; i < n.ArgCount(); ++i)
        if (VarCompare(n.Arg(best), n.Arg(i)) == replaceWhen) best = i;
    *n.Result = n.Arg(best);
}
void FMax(TParserOperation& n) { Extreme(n, -1); }
void FMin(TParserOperation& n) { Extreme(n, 1); }

void FPower(TParserOperation& n) { SetReal(n, GeneralPower(Real(n, 0), Real(n, 1))); }

void FIPower(TParserOperation& n) {
    ld x = Real(n, 0);
    int32_t e = static_cast<int32_t>(static_cast<uint32_t>(Trunc64(Real(n, 1))));
    SetReal(n, WholePower(x, e));
}

void FIif(TParserOperation& n) { *n.Result = VarCompare(n.Arg(0), IntegerZero()) != 0 ? n.Arg(1) : n.Arg(2); }

void FDeclareSet(TParserOperation& n) {
    for (int i = 0; i < n.ArgCount(); ++i) n.Arg(i).SetInt(i);
}

void FSetOf(TParserOperation& n) {
    uint32_t mask = 0;
    for (int i = 0; i < n.ArgCount(); ++i) mask |= 1u << (n.Arg(i).ToInt32() & 31);
    n.Result->SetInt(static_cast<int32_t>(mask));
}

void FExceptObject(TNativeCall& call) { call.Result.SetInt(CurrentExceptionRef()); }
void FRaiseExcept(TNativeCall& call) { RaiseExceptionRef(call.Args[0]->ToInt32()); }

const uint8_t kNoParams[] = {ntNone};
const uint8_t kOneRef[] = {ntCardinal};

const TBuiltinRow kCoreRows[] = {
    {"SQR", bfNode, FSqr, 1, fct_Arithm, "Returns square value for x ( = x ^ 2)"},
    {"SQRT", bfNode, FSqrt, 1, fct_Arithm, "Returns square root value for x"},
    {"ABS", bfNode, FAbs, 1, fct_Arithm, "Returns absolute value of x"},
    {"TRUNC", bfNode, FTrunc, 1, fct_Arithm, "Returns integer part of x (same as INT(x))"},
    {"INT", bfNode, FTrunc, 1, fct_Arithm, "Returns integer part of x "},
    {"FRAC", bfNode, FFrac, 1, fct_Arithm, "Returns fractional part value of x"},
    {"ROUND", bfNode, FRound, 1, fct_Arithm, "Rounds x to the nearest integer value"},
    {"CEIL", bfNode, FCeil, 1, fct_Arithm, "Returns 'ceil' integer value of x"},
    {"FLOOR", bfNode, FFloor, 1, fct_Arithm, "Returns 'floor' integer value of x"},
    {"SIGN", bfNode, FSign, 1, fct_Arithm, "Returns sign value of x (=1 if x>0; =0 if x=0; =-1 if x<0)"},
    {"ZERO", bfNode, FZero, 1, fct_Arithm, "if x=0 returns 0 else returns 1"},
    {"DEC", bfNode, FDec, 1, fct_Arithm, "Decrements a value of x by 1 and returns a new value", nullptr, {}, 0, true},
    {"INC", bfNode, FInc, 1, fct_Arithm, "Increments a value of x by 1 and returns a new value", nullptr, {}, 0, true},
    {"RADIUS", bfNode, FRadius, 2, fct_Arithm, "Returns radius value of x1 and x2 (=sqrt(sqr(x1)+sqr(x2)))"},
    {"ARG", bfNode, FArg, 2, fct_Arithm, "Returns argument(phase) value of x1 and x2"},
    {"AVG", bfNode, FAvg, -1, fct_Aggregate, "Returns average value of unlimited number of arguments - x1, x2, x3 ..."},
    {"MAX", bfNode, FMax, -1, fct_Aggregate, "Returns maximum value of unlimited number of arguments - x1, x2, x3 ..."},
    {"MIN", bfNode, FMin, -1, fct_Aggregate, "Returns minimum value of input values x1, x2, x3 ..."},
    {"SUM", bfNode, FSum, -1, fct_Aggregate, "Returns sum of unlimited number of arguments - x1, x2, x3 ..."},
    {"PROD", bfNode, FProd, -1, fct_Aggregate, "Returns product of unlimited number of arguments - x1, x2, x3..."},
    {"POWER", bfNode, FPower, 2, fct_Arithm, "Raises x to a power of y (y is a floating point value)"},
    {"IPOWER", bfNode, FIPower, 2, fct_Arithm, "Raises x to a power of y (y is an integer value)"},
    {"IIF", bfNode, FIif, 3, fct_Logical, "if L<>0 then returns A else returns B"},
    {"DECLARESET", bfNode, FDeclareSet, -1, fct_System, "Declares an ordinal set"},
    {"SETOF", bfNode, FSetOf, -1, fct_System, "Makes and returns a set of set type values"},
    {"ExceptObject", bfNative, nullptr, 0, fct_System,
     "Returns a reference to the object associated with the current exception", FExceptObject, kNoParams, ntCardinal},
    {"RaiseExcept", bfNative, nullptr, 1, fct_System, "Raises an exception class", FRaiseExcept, kOneRef, ntNone},
};

// Exceptions under handling, innermost last, with their references.
std::vector<std::pair<int32_t, std::exception_ptr>>& HandledStack() {
    static std::vector<std::pair<int32_t, std::exception_ptr>> stack;
    return stack;
}
int32_t gNextExceptionRef = 0;

}  // namespace

std::span<const TBuiltinRow> CoreRows() { return kCoreRows; }

THandledException::THandledException(std::exception_ptr e) {
    if (++gNextExceptionRef <= 0) gNextExceptionRef = 1;
    HandledStack().emplace_back(gNextExceptionRef, std::move(e));
}

THandledException::~THandledException() { HandledStack().pop_back(); }

int32_t CurrentExceptionRef() { return HandledStack().empty() ? 0 : HandledStack().back().first; }

void RaiseExceptionRef(int32_t ref) {
    for (auto& entry : HandledStack())
        if (entry.first == ref && ref != 0) std::rethrow_exception(entry.second);
    throw EMathParserError("Invalid object reference");
}

}  // namespace kestro
