// The evaluator: compiles a text once per assignment (reusing the parsed form of a text
// it has seen while the names it resolves are unchanged), runs statements and operation
// chains, and keeps the error mark and position of the last failure.
#include <algorithm>
#include <cmath>
#include <limits>

#include "expr/EvalObj.h"
#include "expr/ParserErrors.h"
#include "expr/RealMath.h"
#include "expr/RegFuncs.h"
#include "expr/Routines.h"
#include "expr/ScriptExceptions.h"
#include "expr/UserLib.h"
#include "platform/Interrupt.h"
#include "platform/ScopeGuard.h"

namespace kestro {

namespace {

using TExtended = long double;
// Compiled forms kept per evaluator. A run uses a few dozen texts at most; past this many
// the forms that no longer fit the names are dropped first, then all.
constexpr size_t MaxKeptForms = 1024;

const Variant& ByteZero() {
    static const Variant zero = Variant::FromByte(0);
    return zero;
}
const Variant& IntZero() {
    static const Variant zero = Variant::FromInt(0);
    return zero;
}

inline void SetCurrencyFlag(Variant& r, bool value) { r.SetCurrencyUnits(value ? 10000 : 0); }

void RNone(TParserOperation&) {}
void RCopy(TParserOperation& n) {
    if (n.Result != n.Arg1) *n.Result = *n.Arg1;
}

inline bool BothDouble(const Variant& a, const Variant& b) {
    return a.Kind() == TVarKind::Double && b.Kind() == TVarKind::Double;
}

void RNeg(TParserOperation& n) { VarNeg(*n.Result, *n.Arg1); }
void RAdd(TParserOperation& n) {
    TExtended x, y;
    if (RealPair(*n.Arg1, *n.Arg2, x, y))
        n.Result->SetReal(x + y);
    else
        VarAdd(*n.Result, *n.Arg1, *n.Arg2);
}
void RSub(TParserOperation& n) {
    TExtended x, y;
    if (RealPair(*n.Arg1, *n.Arg2, x, y))
        n.Result->SetReal(x - y);
    else
        VarSub(*n.Result, *n.Arg1, *n.Arg2);
}
void RMul(TParserOperation& n) {
    TExtended x, y;
    if (RealPair(*n.Arg1, *n.Arg2, x, y))
        n.Result->SetReal(x * y);
    else
        VarMul(*n.Result, *n.Arg1, *n.Arg2);
}
void RDivide(TParserOperation& n) {
    TExtended x, y;
    if (PlainReal(*n.Arg1, x) && PlainReal(*n.Arg2, y))
        n.Result->SetReal(x / y);
    else
        VarDiv(*n.Result, *n.Arg1, *n.Arg2);
}

void IntegerDivision(TParserOperation& n, bool remainder) {
    int64_t x = Trunc64(n.Arg1->ToReal()), y = Trunc64(n.Arg2->ToReal());
    if (y == 0) throw EDivByZero();
    int64_t r;
    if (y == -1)
        r = remainder ? 0 : static_cast<int64_t>(0ULL - static_cast<uint64_t>(x));
    else
        r = remainder ? x % y : x / y;
    n.Result->SetInt(static_cast<int32_t>(static_cast<uint32_t>(r)));
}
void RMod(TParserOperation& n) { IntegerDivision(n, true); }
void RDiv(TParserOperation& n) { IntegerDivision(n, false); }

void RIntPower(TParserOperation& n) {
    TExtended x = n.Arg1->ToReal();
    int32_t e = static_cast<int32_t>(static_cast<uint32_t>(Trunc64(n.Arg2->ToReal())));
    n.Result->SetReal(WholePower(x, e));
}
void RPower(TParserOperation& n) { n.Result->SetReal(GeneralPower(n.Arg1->ToReal(), n.Arg2->ToReal())); }
void RSquare(TParserOperation& n) {
    TExtended x = n.Arg1->ToReal();
    n.Result->SetReal(x * x);
}
void RCube(TParserOperation& n) {
    Variant t;
    VarMul(t, *n.Arg1, *n.Arg1);
    VarMul(*n.Result, t, *n.Arg1);
}
void RFourth(TParserOperation& n) {
    TExtended x = n.Arg1->ToReal();
    n.Result->SetReal((x * x) * (x * x));
}

void RLt(TParserOperation& n) { SetCurrencyFlag(*n.Result, VarCompare(*n.Arg1, *n.Arg2) == -1); }
void RLe(TParserOperation& n) {
    int c = VarCompare(*n.Arg1, *n.Arg2);
    SetCurrencyFlag(*n.Result, c == -1 || c == 0);
}
void RGt(TParserOperation& n) { SetCurrencyFlag(*n.Result, VarCompare(*n.Arg1, *n.Arg2) == 1); }
void RGe(TParserOperation& n) {
    int c = VarCompare(*n.Arg1, *n.Arg2);
    SetCurrencyFlag(*n.Result, c == 1 || c == 0);
}
void REq(TParserOperation& n) { SetCurrencyFlag(*n.Result, VarCompare(*n.Arg1, *n.Arg2) == 0); }
void RNe(TParserOperation& n) { SetCurrencyFlag(*n.Result, VarCompare(*n.Arg1, *n.Arg2) != 0); }

void RXor(TParserOperation& n) { n.Result->SetInt(n.Arg1->ToInt32() ^ n.Arg2->ToInt32()); }
void ROr(TParserOperation& n) { n.Result->SetInt(n.Arg1->ToInt32() | n.Arg2->ToInt32()); }
void RAnd(TParserOperation& n) { n.Result->SetInt(n.Arg1->ToInt32() & n.Arg2->ToInt32()); }
void RNot(TParserOperation& n) { SetCurrencyFlag(*n.Result, VarCompare(*n.Arg1, IntZero()) == 0); }
void RBitNot(TParserOperation& n) { n.Result->SetInt(~n.Arg1->ToInt32()); }
void RShl(TParserOperation& n) {
    uint32_t a = static_cast<uint32_t>(n.Arg1->ToInt32());
    n.Result->SetInt(static_cast<int32_t>(a << (n.Arg2->ToInt32() & 31)));
}
void RShr(TParserOperation& n) {
    uint32_t a = static_cast<uint32_t>(n.Arg1->ToInt32());
    n.Result->SetInt(static_cast<int32_t>(a >> (n.Arg2->ToInt32() & 31)));
}

// Checks an element access; the index of the element in the array's items.
size_t ElementIndex(TParserOperation& n, int indexCount) {
    const Variant& a = *n.Arg1;
    if (!a.IsArray()) throw ESyntaxError("Returned result is not a variant array: " + n.Name);
    const TVarArray& array = *a.ArrayValue();
    if (static_cast<int>(array.Bounds.size()) != indexCount)
        throw ESyntaxError("Returned variant array has dimensions that do not match required: " + n.Name);
    size_t offset = 0;
    for (int d = 0; d < indexCount; ++d) {
        int32_t i = n.Arg(d + 1).ToInt32();
        auto [lo, hi] = array.Bounds[d];
        if (i < lo || i > hi) throw ESyntaxError("Index in variant array is out of bounds: " + n.Name);
        offset = offset * static_cast<size_t>(hi - lo + 1) + static_cast<size_t>(i - lo);
    }
    return offset;
}
void RElementRead(TParserOperation& n) {
    size_t at = ElementIndex(n, n.ArgCount() - 1);
    *n.Result = n.Arg1->ArrayValue()->Items[at];
}
void RElementWrite(TParserOperation& n) {
    size_t at = ElementIndex(n, n.ArgCount() - 2);
    TVarArray& array = *n.Arg1->MutableArrayValue();
    const Variant& value = n.Arg(n.ArgCount() - 1);
    Variant& item = array.Items[at];
    switch (array.ElementKind) {
        case TVarKind::Empty:
            item = value;
            break;
        case TVarKind::Boolean:
            item.SetBool(value.ToBool());
            break;
        case TVarKind::Byte:
            item.SetByte(static_cast<uint8_t>(value.ToInt32()));
            break;
        case TVarKind::Integer:
            item.SetInt(value.ToInt32());
            break;
        case TVarKind::Double:
            item.SetReal(value.ToReal());
            break;
        case TVarKind::Currency:
            item.SetCurrencyUnits(static_cast<int64_t>(std::nearbyint(value.ToReal() * 10000)));
            break;
        case TVarKind::Date:
            item.SetDate(static_cast<double>(value.ToReal()));
            break;
        case TVarKind::String:
            item.SetString(value.ToString());
            break;
        default:
            item = value;
            break;
    }
}

}  // namespace

TNodeRoutine OperatorRoutine(int opcode) {
    switch (opcode) {
        case opNeg:
            return RNeg;
        case opAdd:
            return RAdd;
        case opSub:
            return RSub;
        case opMul:
            return RMul;
        case opDivide:
            return RDivide;
        case opMod:
            return RMod;
        case opDiv:
            return RDiv;
        case opIntPower:
            return RIntPower;
        case opPower:
            return RPower;
        case opSquare:
            return RSquare;
        case opCube:
            return RCube;
        case opFourth:
            return RFourth;
        case opLt:
            return RLt;
        case opLe:
            return RLe;
        case opGt:
            return RGt;
        case opGe:
            return RGe;
        case opEq:
            return REq;
        case opNe:
            return RNe;
        case opXor:
            return RXor;
        case opOr:
            return ROr;
        case opAnd:
            return RAnd;
        case opNot:
            return RNot;
        case opBitNot:
            return RBitNot;
        case opShl:
            return RShl;
        case opShr:
            return RShr;
        case opElementRead:
            return RElementRead;
        case opElementWrite:
            return RElementWrite;
        case opCopy:
            return RCopy;
        default:
            return RNone;
    }
}

void RunUserFunction(TParserOperation& node) {
    std::vector<Variant> params;
    params.reserve(node.Args.size());
    for (Variant* arg : node.Args) params.push_back(*arg);
    *node.Result = static_cast<TEvalObj*>(node.Function)->Execute(params.data(), static_cast<int>(params.size()));
}

void RunMethodFunction(TParserOperation& node) {
    TFuncObj* func = static_cast<TFuncObj*>(node.Function);
    node.Extra = func->MethodSelf;
    func->Method(func->MethodSelf, node);
}

namespace {

[[gnu::always_inline]] inline const Variant& RunOperations(TParserOperation* chain) {
    if (!chain) return ByteZero();
    TParserOperation* op = chain;
    try {
        while (true) {
            // The arithmetic of plain numbers runs here; everything else through its routine.
            TExtended x, y;
            switch (op->Opcode) {
                case opAdd:
                    if (BothDouble(*op->Arg1, *op->Arg2)) {
                        op->Result->SetReal(static_cast<TExtended>(op->Arg1->DoubleValue()) + op->Arg2->DoubleValue());
                        break;
                    }
                    if (RealPair(*op->Arg1, *op->Arg2, x, y)) {
                        op->Result->SetReal(x + y);
                        break;
                    }
                    op->Routine(*op);
                    break;
                case opSub:
                    if (BothDouble(*op->Arg1, *op->Arg2)) {
                        op->Result->SetReal(static_cast<TExtended>(op->Arg1->DoubleValue()) - op->Arg2->DoubleValue());
                        break;
                    }
                    if (RealPair(*op->Arg1, *op->Arg2, x, y)) {
                        op->Result->SetReal(x - y);
                        break;
                    }
                    op->Routine(*op);
                    break;
                case opMul:
                    if (BothDouble(*op->Arg1, *op->Arg2)) {
                        op->Result->SetReal(static_cast<TExtended>(op->Arg1->DoubleValue()) * op->Arg2->DoubleValue());
                        break;
                    }
                    if (RealPair(*op->Arg1, *op->Arg2, x, y)) {
                        op->Result->SetReal(x * y);
                        break;
                    }
                    op->Routine(*op);
                    break;
                case opDivide:
                    if (PlainReal(*op->Arg1, x) && PlainReal(*op->Arg2, y)) {
                        op->Result->SetReal(x / y);
                        break;
                    }
                    op->Routine(*op);
                    break;
                case opFunction:
                    // EXP, which every exponential form calls, without the call.
                    if (op->Routine == RoutineExp && op->Arg1->Kind() == TVarKind::Double) {
                        op->Result->SetReal(std::exp(static_cast<TExtended>(op->Arg1->DoubleValue())));
                        break;
                    }
                    op->Routine(*op);
                    break;
                default:
                    op->Routine(*op);
                    break;
            }
            if (!op->Next) return *op->Result;
            op = op->Next;
        }
    } catch (...) {
        // A handler rather than a TScopeFailure: the chain's loop is the engine's hottest
        // path, and a handler costs nothing until something throws.
        if (op->Evaluator) op->Evaluator->SetErrorPosition(op->Line + 1, op->Column + 1);
        throw;
    }
}

}  // namespace

const Variant& RunChain(TParserOperation* chain) { return RunOperations(chain); }

// The two runs of the engine's common road, with the chain's loop in place rather than
// called: a text assigned again (the form's one expression variable brought up to date
// first), and an expression variable calculated again from plain inputs.
void TEvalObj::RunPlainExpression(TCompiledForm& form) {
    ++FRunCount;
    hostrefs::TEvaluationScope scope;  // an evaluation too: its budget and what it makes
    try {
        RunOperations(form.Expression->First);
    } catch (const std::exception& e) {
        RunFailed(form, e);
        throw;
    }
}

const Variant& TEvalObj::RunSameText(TCompiledForm& form) {
    if (form.ActiveGeneration != ValueTypeGeneration()) [[unlikely]]
        PrepareVariables(form);
    else if (form.ActiveVars.size() == 1)
        form.ActiveVars[0]->RefreshForRun();
    else if (!form.ActiveVars.empty())
        PrepareVariables(form);
    ++FRunCount;
    hostrefs::TEvaluationScope scope;
    form.ResultCell->SetByte(0);
    try {
        RunOperations(form.Expression->First);
    } catch (const std::exception& e) {
        RunFailed(form, e);
        throw;
    }
    return *form.ResultCell;
}

// The common case of an expression variable, brought up to date without preparing a run:
// the form of its last calculation reads plain values only (see FPlainForm), so the sum of
// their versions says whether any changed. False when the variable is not such a case (the
// general way takes it).
bool TVariable::UpdatePlainExpression() {
    uint64_t stamp;
    if (!PlainInputsStamp(stamp)) return false;
    if (!FCalculated || stamp != FInputsStamp) RecalculatePlain(stamp);
    return true;
}

void TVariable::RefreshGenerally() {
    CalculatedUnlessFormulaError([this] {
        if (NeedsReset()) Reset();
        Calculate();
    });
}

namespace {

// After a statement wrote its target: the variables the running text reads are brought up
// to date, so a later statement reads the new values of the expressions that depend on
// the target (the target keeps the value just written).
void Assigned(const TScriptStatement& s) {
    if (!s.TargetVariable) return;
    s.TargetVariable->ValueChanged();
    if (!s.Refresh) return;
    for (int i = 0; i < s.Refresh->Count(); ++i) {
        TVariable* v = s.Refresh->Variables(i);
        if (v != s.TargetVariable) v->Calculate();
    }
}

// Each iteration of a loop: an interrupt stops it, and so does the evaluation's step budget.
void LoopStep() {
    CheckInterrupt();
    hostrefs::TEvaluationScope::CountStep();
}

void RunFor(const TScriptStatement& s) {
    Variant& v = *s.Target;
    RunChain(s.First);
    v.SetReal(std::nearbyint(v.ToReal()));
    const Variant limit = Variant::FromDouble(static_cast<double>(std::nearbyint(RunChain(s.Second).ToReal())));
    const Variant one = Variant::FromInt(1);
    const bool up = s.Kind == skForTo;
    while (true) {
        int c = VarCompare(v, limit);
        if (!(c == 0 || c == (up ? -1 : 1))) break;
        LoopStep();
        try {
            RunStatements(s.FirstList);
        } catch (const EBreakCycle&) {
            break;
        }
        if (up)
            VarAdd(v, v, one);
        else
            VarSub(v, v, one);
    }
    Assigned(s);
}

void RunStatement(const TScriptStatement& s) {
    switch (s.Kind) {
        case skAssign:
            RunChain(s.First);
            Assigned(s);
            break;
        case skIf:
            RunStatements(RunChain(s.First).ToBool() ? s.FirstList : s.SecondList);
            break;
        case skForTo:
        case skForDownto:
            RunFor(s);
            break;
        case skWhile:
            // A loop of a script may run without end: an interrupt or the step budget stops it.
            while (RunChain(s.First).ToBool()) {
                LoopStep();
                try {
                    RunStatements(s.FirstList);
                } catch (const EBreakCycle&) {
                    break;
                }
            }
            break;
        case skRepeat:
            while (true) {
                LoopStep();
                try {
                    RunStatements(s.FirstList);
                } catch (const EBreakCycle&) {
                    break;
                }
                if (RunChain(s.First).ToBool()) break;
            }
            break;
        case skBreak:
            throw EBreakCycle();
        case skTryFinally:
            try {
                RunStatements(s.FirstList);
            } catch (...) {
                RunStatements(s.SecondList);
                throw;
            }
            RunStatements(s.SecondList);
            break;
        case skTryExcept:
            try {
                RunStatements(s.FirstList);
            } catch (const EBreakCycle&) {
                throw;
            } catch (const EBudgetSpent&) {
                throw;  // a loop that would not end, or a value that would fill the memory, ends the run
            } catch (const Exception&) {
                // A formula's own error; an interrupt, a lack of memory or a fault of
                // the program ends the run, and no script handles that.
                THandledException handled(std::current_exception());
                RunStatements(s.SecondList);
            }
            break;
    }
}

}  // namespace

void RunStatements(const std::vector<TScriptStatement*>& list) {
    for (const TScriptStatement* s : list) RunStatement(*s);
}

// ---- TCompiledForm --------------------------------------------------------------

TCompiledForm::TCompiledForm()
    : ScriptVars(std::make_unique<TVarsList>(TVarsList::TDuplicates::Refuse)),
      EventVars(std::make_unique<TVarsList>(TVarsList::TDuplicates::Ignore)),
      UsedVars(std::make_unique<TVarRefs>()) {}

TCompiledForm::~TCompiledForm() {
    Statements.clear();
    StatementStore.clear();
    Operations.clear();
    UsedVars.reset();
    EventVars.reset();
    ScriptVars.reset();
}

// ---- TEvalObj -------------------------------------------------------------------

TEvalObj::TEvalObj(TEvalHost* host, void* sender) : FHost(host), FSender(sender) {}

TEvalObj::~TEvalObj() {
    OnInvalidated = nullptr;
    Invalidate();
}

namespace {
// The hash of lines so far followed by one more line (a string and its view hash alike).
size_t HashWithLine(size_t h, std::string_view line) { return h * 1000003u ^ std::hash<std::string_view>()(line); }
}  // namespace

size_t TEvalObj::TLinesHash::operator()(const TStringLines& lines) const {
    size_t h = lines.size();
    for (const std::string& line : lines) h = HashWithLine(h, line);
    return h;
}

size_t TEvalObj::TLinesHash::operator()(TOneLine line) const { return HashWithLine(1, line.Text); }

void TEvalObj::DropForms() {
    FCurrent = nullptr;
    FLinesForm = nullptr;
    FOtherForm = nullptr;
    FForms.clear();
}

void TEvalObj::KeepForm(std::unique_ptr<TCompiledForm> form) {
    TCompiledForm* kept = form.get();
    FOtherForm = nullptr;  // it may be the form replaced or dropped here
    auto it = FForms.find(form->Lines);
    if (it != FForms.end()) {
        it->second = std::move(form);
    } else {
        if (FForms.size() >= MaxKeptForms) {
            const uint64_t generation = NameSpaceGeneration();
            std::erase_if(FForms, [&](const auto& entry) { return entry.second->Generation != generation; });
            if (FForms.size() >= MaxKeptForms) FForms.clear();
        }
        FForms.emplace(kept->Lines, std::move(form));
    }
    FLinesForm = kept;
}

void TEvalObj::Invalidate() {
    if (FInvalidating) return;
    FInvalidating = true;
    const TScopeFailure clear([this] { FInvalidating = false; });
    FLink.ClearUses();
    DropForms();
    FLink.ResetUsers();
    bool was = FCompiled;
    FCompiled = false;
    FInvalidating = false;  // the handler may invalidate again
    if (was && OnInvalidated) OnInvalidated(*this);
}

void TEvalObj::LinesChanged() {
    FLinesForm = nullptr;
    FJoined.clear();
    for (const auto& line : FLines) {
        if (!FJoined.empty()) FJoined += ' ';
        FJoined += line;
    }
    SameLinesAssigned();
}

void TEvalObj::AssignLines(const TStringLines& lines) {
    FLines = lines;
    LinesChanged();
}

namespace {
TStringLines SplitLines(std::string_view text) {
    TStringLines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}
}  // namespace

void TEvalObj::AssignOtherText(std::string_view text) { AssignLines(SplitLines(text)); }

TCompiledForm* TEvalObj::TakeKeptForm(std::string_view text) {
    // Nothing may watch the evaluator, which must be free to compile.
    if (FCompiling || FInvalidating || OnValidating || OnInvalidated || !FLink.UsedBy().empty() ||
        (FHost && FHost->WantsLinesChanged) || !CanCompile())
        return nullptr;
    TCompiledForm* form = FOtherForm;
    if (!form || !SameBytes(form->Lines.front(), text)) {
        auto it = FForms.find(TOneLine{text});
        if (it == FForms.end()) return nullptr;
        form = it->second.get();
    }
    // The text is the form's line, which has no line breaks: assigning it makes that line.
    if (!form->TextLine || form->Generation != NameSpaceGeneration()) return nullptr;
    FOtherForm = FCurrent && FCurrent->TextLine && FCurrent != form ? FCurrent : nullptr;
    // What assigning the text and compiling leave: the lines and their joined text, the
    // form of the lines in use.
    FLines.resize(1);
    FLines[0].assign(text);
    FJoined.assign(text);
    FLinesForm = form;
    FCurrent = form;
    FErrorMark = false;
    FCompiled = true;
    return form;
}

void TEvalObj::SetLines(const TStringLines& lines) {
    TStringLines previous = FLines;
    AssignLines(lines);
    if (!CanCompile()) return;
    try {
        Compile(false);
    } catch (...) {
        FLines = previous;
        LinesChanged();
        try {
            Compile(true);
        } catch (const Exception&) {
            // The new text's error is the one raised.
        }
        throw;
    }
}

void TEvalObj::SetText(std::string_view text) { SetLines(SplitLines(text)); }

void TEvalObj::RecordCompileError(const std::exception& e) {
    FErrorMessage = e.what();
    if (auto* pe = dynamic_cast<const EMathParserError*>(&e)) {
        FErrorLine = pe->Line;
        FErrorColumn = pe->Column;
    }
    FErrorMark = true;
    FCompiled = false;
    FCurrent = nullptr;
}

namespace {
// Leaves the cells of a kept form as a fresh compile would.
void ResetCells(TCompiledForm& form) {
    for (auto& [cell, value] : form.WritableConstants) *cell = value;
    if (form.Volatile)
        for (Variant* cell : form.ResultCells) cell->SetByte(0);
    for (Variant* cell : form.SlotCells) cell->SetByte(0);
    // RESULT is set to the byte 0 at the start of every run; other script variables start
    // empty.
    for (int i = 0; i < form.ScriptVars->Count(); ++i) {
        TVariable* v = form.ScriptVars->Variables(i);
        if (&v->Cell() == form.ResultCell) continue;
        v->Cell().Clear();
        v->Reset();
    }
}
}  // namespace

bool TEvalObj::Revive() {
    if (!FLinesForm) {
        auto it = FForms.find(FLines);
        if (it == FForms.end()) return false;
        FLinesForm = it->second.get();
    }
    {
        TCompiledForm& form = *FLinesForm;
        // Hosts bump the generation when they change the variables or registry they give.
        if (form.Generation != NameSpaceGeneration()) {
            // Compiled against names that changed since: a fresh compile replaces it.
            FLinesForm = nullptr;
            return false;
        }
        if (OnValidating) OnValidating(*this);
        if (form.Failed) {
            // The same text against the same names fails the same way.
            FErrorMessage = form.ErrorMessage;
            FErrorLine = form.ErrorLine;
            FErrorColumn = form.ErrorColumn;
            FErrorMark = true;
            FCompiled = false;
            FCurrent = nullptr;
            if (OnInvalidated) OnInvalidated(*this);
            try {
                std::rethrow_exception(form.Error);
            } catch (const std::exception& e) {
                if (OnCompileError) OnCompileError(*this, e);
                throw;
            }
        }
        if (form.ResetsCells) ResetCells(form);
        FCurrent = &form;
        FErrorMark = false;
        FCompiled = true;
        return true;
    }
}

void TEvalObj::FullCompile() {
    if (OnValidating) OnValidating(*this);
    auto form = std::make_unique<TCompiledForm>();
    form->Lines = FLines;
    form->Generation = NameSpaceGeneration();
    TVariable* result = form->ScriptVars->Add(std::make_unique<TVariable>("RESULT"));
    form->ResultCell = &result->Cell();
    form->ExpressionTarget = FHost ? FHost->HostResultCell() : nullptr;
    ++FParseCount;
    try {
        if (!FLines.empty()) {
            form->Expanded = FLines;
            ExpandAliases(*form);
            CompileScript(*form, *this);
        }
    } catch (const std::exception& e) {
        RecordCompileError(e);
        // Keep only what replaying the failure needs.
        auto failed = std::make_unique<TCompiledForm>();
        failed->Lines = FLines;
        failed->Generation = form->Generation;
        failed->Failed = true;
        failed->Error = std::current_exception();
        failed->ErrorMessage = FErrorMessage;
        failed->ErrorLine = FErrorLine;
        failed->ErrorColumn = FErrorColumn;
        form.reset();
        KeepForm(std::move(failed));
        if (OnInvalidated) OnInvalidated(*this);
        if (OnCompileError) OnCompileError(*this, e);
        throw;
    }
    for (Variant& slot : form->Params) form->SlotCells.push_back(&slot);
    for (int i = 0; i < form->EventVars->Count(); ++i)
        form->SlotCells.push_back(&form->EventVars->Variables(i)->Cell());
    form->ResetsCells =
        !form->WritableConstants.empty() || form->Volatile || !form->SlotCells.empty() || form->ScriptVars->Count() > 1;
    form->Rerunnable = !form->ResetsCells && form->Expression && form->ParamCount == 0 && form->Lines.size() == 1;
    form->TextLine =
        form->Rerunnable && !form->Lines[0].empty() && form->Lines[0].find_first_of("\r\n") == std::string::npos;
    FErrorMark = false;
    FCurrent = form.get();
    KeepForm(std::move(form));
    FCompiled = true;
}

void TEvalObj::CompileNow(bool force) {
    if (FCompiling) throw EMathParserError("Circular reference: " + Name);
    if (force) Invalidate();
    if (FCompiled || !CanCompile()) return;
    FCompiling = true;
    const TScopeExit done([this] { FCompiling = false; });
    if (!Revive()) FullCompile();
}

void TEvalObj::ExpandAliases(TCompiledForm& form) {
    TEPUserLib* lib = FHost ? FHost->HostUserLib() : nullptr;
    if (!lib) return;
    TEPExprList& aliases = lib->Aliases();
    bool replaced = true;
    while (replaced) {
        replaced = false;
        for (int a = 0; a < aliases.Count(); ++a) {
            TEvalObj* alias = aliases.Items(a);
            if (alias == this || alias->FExpanding) continue;
            int line = 0, column = 0;
            while (FindWordInLines(form.Expanded, alias->Name, line, column)) {
                TExprLink::AddUse(&FLink, &alias->Link());
                TStringLines inner;
                {
                    alias->FExpanding = true;
                    const TScopeExit expanded([alias] { alias->FExpanding = false; });
                    inner = alias->ExpandedLines();
                }
                const std::string text = form.Expanded[line];
                std::string before = text.substr(0, column);
                std::string after = text.substr(column + alias->Name.size());
                auto at = form.Expanded.begin() + line;
                at = form.Expanded.erase(at);
                int insertAt = line;
                if (!TrimBlanks(before).empty()) {
                    at = form.Expanded.insert(at, before) + 1;
                    ++insertAt;
                }
                at = form.Expanded.insert(at, inner.begin(), inner.end());
                form.Expanded.insert(at + static_cast<long>(inner.size()), after);
                line = insertAt + static_cast<int>(inner.size());
                column = 0;
                replaced = true;
            }
        }
    }
}

TStringLines TEvalObj::ExpandedLines() {
    Compile(false);
    return FCurrent ? FCurrent->Expanded : TStringLines{};
}

void TEvalObj::SetName(const std::string& name) {
    if (SameText(name, Name)) return;
    if (!Name.empty()) {
        if (!IsValidIdentifier(name) || IsReservedWord(name)) throw EBadName("Invalid identifier name: " + name);
        if (TEPUserLib* lib = FHost ? FHost->HostUserLib() : nullptr) {
            if (lib->IsReferenced(this)) throw EMathParserError("This item is referenced by another!");
            int kind;
            if (lib->FindItem(name, kind) >= 0) throw EMathParserError("Duplicated identifier");
        }
    }
    Name = name;
    BumpNameSpace();
    FLink.ResetDependents();
}

int TEvalObj::ParamCount() {
    Compile(false);
    if (FErrorMark) return -1;
    return FCurrent ? FCurrent->ParamCount : 0;
}

// Brings the variables the text reads up to date before a run. A volatile text has every
// one reset and calculated; otherwise only those whose value comes from outside the
// variables (events, data fields, volatile or overwritten expressions) are reset, and an
// expression variable whose inputs did not change keeps its value.
void TEvalObj::PrepareVariables(TCompiledForm& form) {
    CalculatedUnlessFormulaError([&] {
        if (form.Volatile) {
            form.UsedVars->ResetAll();
            form.UsedVars->CalculateAll();
            return;
        }
        // A plain value needs nothing: it is what was set.
        if (form.ActiveGeneration != ValueTypeGeneration()) {
            form.ActiveVars.clear();
            for (int i = 0; i < form.UsedVars->Count(); ++i) {
                TVariable* v = form.UsedVars->Variables(i);
                if (v->ValueType() != vvValue) form.ActiveVars.push_back(v);
            }
            form.ActiveGeneration = ValueTypeGeneration();
        }
        if (form.ActiveVars.size() == 1) {
            form.ActiveVars[0]->RefreshForRun();
            return;
        }
        for (TVariable* v : form.ActiveVars)
            if (v->NeedsReset()) v->Reset();
        for (TVariable* v : form.ActiveVars) v->Calculate();
    });
}

const Variant& NullVariant() {
    static const Variant null = Variant::Null();
    return null;
}

void TEvalObj::CopyParameters(TCompiledForm& form, const Variant* params, int count) {
    const int n = std::min(form.ParamCount, count);
    for (int i = 0; i < n; ++i) form.Params[i] = params[i];
}

void TEvalObj::RunFailed(TCompiledForm& form, const std::exception& e) {
    if (form.Volatile) form.UsedVars->ResetAll();
    FErrorMessage = e.what();
    FErrorMark = true;
    if (OnRuntimeError) OnRuntimeError(*this, e);
}

}  // namespace kestro
