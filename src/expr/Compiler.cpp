// Expression and statement compilers. The expression compiler works on text: it decides
// what a (sub-)expression is by trying the forms of the language in a fixed order on the
// trimmed text and splits at operators found outside strings. Every sub-expression that
// is not a plain operand becomes one operation over value cells.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "expr/EvalObj.h"
#include "expr/GroupSupport.h"
#include "expr/ParserErrors.h"
#include "expr/RegFuncs.h"
#include "expr/Routines.h"
#include "expr/ScriptClasses.h"
#include "expr/UserLib.h"

namespace kestro {

namespace {

using TTextView = std::string_view;
constexpr size_t NoPosition = TTextView::npos;

TTextView Trim(TTextView s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Scanning from the right, "(" counts +1 and ")" -1 outside strings; the count may never
// rise above 0 and must end at 0.
bool BracketsBalanced(TTextView s) {
    int count = 0;
    bool inString = false;
    for (size_t i = s.size(); i-- > 0;) {
        char c = s[i];
        if (c == '"')
            inString = !inString;
        else if (!inString) {
            if (c == '(')
                ++count;
            else if (c == ')')
                --count;
            if (count > 0) return false;
        }
    }
    return count == 0;
}

// Position of the bracket that closes the one at open (same kind), outside strings.
size_t MatchingClose(TTextView s, size_t open, char o, char c) {
    int depth = 0;
    bool inString = false;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '"')
            inString = !inString;
        else if (!inString) {
            if (s[i] == o)
                ++depth;
            else if (s[i] == c && --depth == 0)
                return i;
        }
    }
    return NoPosition;
}

// A reading of a text from the left: whether the place it stands at is inside a string,
// and whether the text before it is balanced in round brackets outside strings (the depth
// there is 0 and never fell below it).
struct TLeftReading {
    bool InString = false, Fell = false;
    int64_t Depth = 0;

    void Pass(char c) {
        if (c == '"')
            InString = !InString;
        else if (!InString && c == '(')
            ++Depth;
        else if (!InString && c == ')' && --Depth < 0)
            Fell = true;
    }
    bool BalancedBefore() const { return Depth == 0 && !Fell; }
};

// The occurrences of an operator (a word, or a run of signs) or a comma outside strings,
// one after another, found in one reading of the text from the left; at each, whether the
// text before it is balanced in round brackets. A text split at an occurrence where it is
// not has a left part that no form takes, so such occurrences are passed over without
// analysing that part: an argument list of n arguments, or an operator inside brackets,
// costs the length of the text, not n times it.
class TOccurrences {
public:
    TOccurrences(TTextView text, TTextView what, bool word) : FText(text), FWhat(what), FWord(word) {}

    size_t Next() {
        if (FFound) Pass();  // the occurrence found last
        FFound = true;
        for (; FAt + FWhat.size() <= FText.size(); Pass())
            if (!FReading.InString && Matches()) return FAt;
        return NoPosition;
    }
    bool BalancedBefore() const { return FReading.BalancedBefore(); }

private:
    bool Matches() const {
        if (!FWord) return FText.compare(FAt, FWhat.size(), FWhat) == 0;
        if (!SameText(FText.substr(FAt, FWhat.size()), FWhat)) return false;
        const bool before = FAt > 0 && IsWordChar(FText[FAt - 1]);
        const bool after = FAt + FWhat.size() < FText.size() && IsWordChar(FText[FAt + FWhat.size()]);
        return !before && !after;
    }
    void Pass() { FReading.Pass(FText[FAt++]); }

    TTextView FText, FWhat;
    bool FWord;
    size_t FAt = 0;
    bool FFound = false;
    TLeftReading FReading;
};

bool IsParamName(TTextView s, int& n) {
    if (s.size() < 2 || s[0] != '%') return false;
    long v = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > 1000000) return false;
    }
    n = static_cast<int>(v);
    return true;
}

struct TOperand {
    Variant* Cell = nullptr;
    TParserOperation* Op = nullptr;  // the operation that produces Cell, if any
    bool IsConstant = false;
};

enum TResolveKind { rkNone, rkParam, rkVariable, rkScript, rkEvent };

class TExprCompiler {
public:
    TExprCompiler(TCompiledForm& form, TEvalObj& eval) : FForm(form), FEval(eval) {
        TEvalHost* host = eval.Host();
        FVariables = host ? host->HostVariables() : nullptr;
        FRegFuncs = host ? host->HostRegFuncs() : nullptr;
        FUserLib = host ? host->HostUserLib() : nullptr;
        FHasEvents = host && host->HostHasEventVariables();
    }

    int Line = 0, Column = 0;

    // Compiles one expression into a chain; its value goes to target when given.
    TParserOperation* CompileExpression(TTextView text, Variant* target, TOperand* value = nullptr) {
        std::string trimmed(Trim(text));
        FFirstFailed.clear();
        FMemo.clear();
        FWork = 0;
        if (!BracketsBalanced(trimmed))
            throw EMissMatchingBracket("Missing brackets in expression. Expression: " + trimmed);
        FOps.clear();
        TOperand result;
        if (!Analyze(trimmed, 0, true, true, 0, &result)) ThrowSyntax(trimmed);
        if (!result.Op) {
            // A single operand: one copy into the target (or onto itself).
            TParserOperation* op = NewOp(opCopy, 0, "");
            AddArg(op, result.Cell);
            op->Result = target ? target : result.Cell;
            result.Op = op;
            result.Cell = op->Result;
        } else if (target) {
            result.Op->Result = target;
            result.Cell = target;
        }
        if (value) *value = result;
        return Link();
    }

    // Resolves the left side of ":=": a cell and the variable that owns it.
    bool AssignTarget(TTextView text, Variant*& cell, TVariable*& variable) {
        std::string name(Trim(text));
        int n;
        variable = nullptr;
        if (IsParamName(name, n)) {
            cell = ParamSlot(n);
            return true;
        }
        if (FVariables) {
            if (TVariable* v = FVariables->FindVariable(name)) {
                UseVariable(v);
                cell = &v->Cell();
                variable = v;
                return true;
            }
        }
        if (TVariable* v = FForm.ScriptVars->FindVariable(name)) {
            cell = &v->Cell();
            variable = v;
            return true;
        }
        if (FHasEvents) {
            if (TVariable* v = FForm.EventVars->FindVariable(name)) {
                cell = &v->Cell();
                variable = v;
                return true;
            }
        }
        if (IsValidIdentifier(name) && !IsReservedWord(name)) {
            variable = FForm.ScriptVars->Add(std::make_unique<TVariable>(name));
            cell = &variable->Cell();
            return true;
        }
        return false;
    }

    // An element write "A[i, ...] := value": the chain computes the value and stores it.
    TParserOperation* CompileElementWrite(TTextView targetText, TTextView valueText) {
        std::string target(Trim(targetText));
        size_t open;
        FMemo.clear();
        FWork = 0;
        if (!SplitIndex(target, open)) return nullptr;
        std::vector<std::string> indices;
        if (!SplitArguments(TTextView(target).substr(open + 1, target.size() - open - 2), indices)) return nullptr;
        std::string arrayText(Trim(TTextView(target).substr(0, open)));
        if (!IsPrimary(arrayText)) return nullptr;
        FOps.clear();
        TParserOperation* write = NewOp(opElementWrite, 0, arrayText);
        FForm.Volatile = true;
        TOperand array;
        Analyze(arrayText, 0, true, true, 1, &array);
        AddArg(write, array.Cell);
        for (const auto& index : indices) {
            TOperand o;
            if (!Analyze(index, 0, true, true, 1, &o)) ThrowSyntax(index);
            AddArg(write, o.Cell);
        }
        TOperand v;
        std::string valueTrimmed(Trim(valueText));
        if (!BracketsBalanced(valueTrimmed))
            throw EMissMatchingBracket("Missing brackets in expression. Expression: " + valueTrimmed);
        if (!Analyze(valueTrimmed, 0, true, true, 1, &v)) ThrowSyntax(valueTrimmed);
        AddArg(write, v.Cell);
        write->Result = NewCell();
        return Link();
    }

private:
    struct TPending {
        TParserOperation* Op;
        int Depth;
    };

    // One more form inside the one being analysed, refused beyond MaxFormNesting.
    class TNestingLevel {
    public:
        explicit TNestingLevel(int& nesting) : FLevel(nesting) {
            if (FLevel >= MaxFormNesting)
                throw ETooDeeplyNested("The expression nests more than " + std::to_string(MaxFormNesting) +
                                       " operations inside one another (a sum of more than " +
                                       std::to_string(MaxFormNesting) + " terms does)");
            ++FLevel;
        }
        ~TNestingLevel() { --FLevel; }
        TNestingLevel(const TNestingLevel&) = delete;
        TNestingLevel& operator=(const TNestingLevel&) = delete;

    private:
        int& FLevel;
    };

    [[noreturn]] void ThrowSyntax(const std::string& text) {
        throw ESyntaxError("Syntax error in expression:\n" + (FFirstFailed.empty() ? text : FFirstFailed));
    }

    Variant* NewCell() {
        FForm.Pool.emplace_back(Variant::FromByte(0));
        return &FForm.Pool.back();
    }

    TParserOperation* NewOp(int opcode, int depth, const std::string& name) {
        FForm.Operations.emplace_back();
        TParserOperation* op = &FForm.Operations.back();
        op->Opcode = opcode;
        op->Name = name;
        op->Line = Line;
        op->Column = Column;
        op->Evaluator = &FEval;
        op->Routine = OperatorRoutine(opcode);
        op->Result = NewCell();
        FForm.ResultCells.push_back(op->Result);
        FOps.push_back({op, depth});
        return op;
    }

    static void AddArg(TParserOperation* op, Variant* cell) {
        op->Args.push_back(cell);
        if (op->Args.size() == 1)
            op->Arg1 = cell;
        else if (op->Args.size() == 2)
            op->Arg2 = cell;
        else if (op->Args.size() == 3)
            op->Arg3 = cell;
    }

    // Links the operations: deepest depth first, creation order within a depth.
    TParserOperation* Link() {
        std::stable_sort(FOps.begin(), FOps.end(),
                         [](const TPending& a, const TPending& b) { return a.Depth > b.Depth; });
        for (size_t i = 0; i + 1 < FOps.size(); ++i) FOps[i].Op->Next = FOps[i + 1].Op;
        if (!FOps.empty()) FOps.back().Op->Next = nullptr;
        TParserOperation* first = FOps.empty() ? nullptr : FOps.front().Op;
        FOps.clear();
        return first;
    }

    Variant* ParamSlot(int n) {
        while (static_cast<int>(FForm.Params.size()) <= n) FForm.Params.emplace_back(Variant::FromByte(0));
        FForm.ParamCount = std::max(FForm.ParamCount, n + 1);
        return &FForm.Params[n];
    }

    void UseVariable(TVariable* v) {
        TExprLink::AddUse(&FEval.Link(), &v->Link());
        FForm.UsedVars->Add(*v);
    }

    TResolveKind ResolveIdentifier(TTextView name, bool build, Variant** cell) {
        int n;
        if (IsParamName(name, n)) {
            if (build) *cell = ParamSlot(n);
            return rkParam;
        }
        if (FVariables) {
            if (TVariable* v = FVariables->FindVariable(name)) {
                if (build) {
                    UseVariable(v);
                    *cell = &v->Cell();
                }
                return rkVariable;
            }
        }
        if (TVariable* v = FForm.ScriptVars->FindVariable(name)) {
            if (build) *cell = &v->Cell();
            return rkScript;
        }
        if (FHasEvents) {
            TVariable* v = FForm.EventVars->FindVariable(name);
            if (!v && IsValidIdentifier(name) && !IsReservedWord(name)) {
                if (!build) return rkEvent;
                v = FForm.EventVars->Add(std::make_unique<TVariable>(std::string(name)));
                v->Cell().SetByte(0);
            }
            if (v) {
                if (build) {
                    FForm.UsedVars->Add(*v);
                    *cell = &v->Cell();
                }
                return rkEvent;
            }
        }
        return rkNone;
    }

    // "[name]" or "[form.name]"; "[source].field" with the same forms inside the brackets.
    static bool IsComponentName(TTextView s) {
        if (s.empty()) return false;
        size_t dot = s.find('.');
        auto part = [](TTextView p) {
            if (p.empty() || (p[0] >= '0' && p[0] <= '9')) return false;
            for (char c : p)
                if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
            return true;
        };
        if (dot == NoPosition) return part(s);
        return part(s.substr(0, dot)) && part(s.substr(dot + 1));
    }
    bool ComponentReference(TTextView text, TOperand* out = nullptr) {
        if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
        TTextView inner = text.substr(1, text.size() - 2);
        if (!IsComponentName(inner)) return false;
        // Of the components only the classes of the script class registry exist here.
        if (int32_t classRef = ScriptClassReference(FRegFuncs, std::string(inner))) {
            if (out) *out = Pooled(Variant::FromInt(classRef));
            return true;
        }
        throw EMathParserError("Wrong component: " + std::string(inner));
    }
    bool DataFieldReference(TTextView text) {
        if (text.empty() || text.front() != '[') return false;
        size_t close = text.find(']');
        if (close == NoPosition || close + 2 > text.size() || text[close + 1] != '.') return false;
        TTextView inner = text.substr(1, close - 1);
        if (!IsComponentName(inner) || !IsComponentName(text.substr(close + 2)) ||
            text.substr(close + 2).find('.') != NoPosition)
            return false;
        throw EMathParserError("Wrong DataSource component: " + std::string(inner));
    }

    TOperand Pooled(const Variant& value) {
        FForm.Pool.push_back(value);
        TOperand o;
        o.Cell = &FForm.Pool.back();
        o.IsConstant = true;
        return o;
    }

    bool Bracketed(TTextView text, bool build, int depth, TOperand* out) {
        if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
        if (MatchingClose(text, 0, '(', ')') != text.size() - 1) return false;
        return Analyze(text.substr(1, text.size() - 2), 0, true, true, depth, build ? out : nullptr);
    }

    // The forms of a (sub-)expression. Full expressions have their outer brackets stripped
    // and try every operator row; operands start at a given row and may or may not be
    // negations. Without out, only decides whether the text fits.
    bool Analyze(TTextView text, int fromLevel, bool allowNeg, bool full, int depth, TOperand* out) {
        text = Trim(text);
        if (text.empty() || !BracketsBalanced(text)) return false;
        TNestingLevel level(FNesting);
        // The analysis reads each text it is given a few times over: what it reads in all
        // is bounded too, so that no text keeps the compiler busy for long.
        FWork += text.size();
        if (FWork > MaxFormWork)
            throw ETooDeeplyNested("The expression is too long or nested too deeply to compile");
        bool build = out != nullptr;
        std::string key;
        if (!build) {
            key.reserve(text.size() + 4);
            key.append(text);
            key += '\x01';
            key += static_cast<char>(fromLevel + 1);
            key += allowNeg ? 'n' : '-';
            key += full ? 'f' : 'o';
            auto it = FMemo.find(key);
            if (it != FMemo.end()) return it->second;
        }
        bool fits = AnalyzeForms(text, fromLevel, allowNeg, full, depth, out);
        if (!build) FMemo.emplace(std::move(key), fits);
        return fits;
    }

    bool AnalyzeForms(TTextView text, int fromLevel, bool allowNeg, bool full, int depth, TOperand* out) {
        bool build = out != nullptr;
        if (full) {
            // Outer brackets that close each other go. A text in such brackets fits exactly
            // when the text inside them does (no other form begins with "(" and ends with
            // the ")" that closes it), so they go without asking first: asking would
            // analyse the inside once per pair of brackets around it.
            while (text.size() >= 2 && text.front() == '(' && text.back() == ')' &&
                   MatchingClose(text, 0, '(', ')') == text.size() - 1)
                text = Trim(text.substr(1, text.size() - 2));
            if (text.empty()) return false;
        }
        Variant* cell = nullptr;
        if (ResolveIdentifier(text, build, &cell) != rkNone) {
            if (build) out->Cell = cell;
            return true;
        }
        if (ComponentReference(text, build ? out : nullptr) || DataFieldReference(text)) return true;
        Variant constant;
        if (ParseConstant(text, constant) || ParseStringConstant(text, constant)) {
            if (build) *out = Pooled(constant);
            return true;
        }
        if (!full && Bracketed(text, build, depth, out)) return true;
        if (allowNeg && text.size() > 1 && text[0] == '-' && Negation(text.substr(1), depth, out)) return true;
        for (int level = fromLevel; level < olCount; ++level)
            if (SplitAtOperator(text, level, depth, out)) return true;
        if (Power(text, depth, out)) return true;
        if (Index(text, depth, out)) return true;
        if (Call(text, depth, out)) return true;
        if (Member(text, depth, out)) return true;
        return false;
    }

    bool Negation(TTextView rest, int depth, TOperand* out) {
        rest = Trim(rest);
        if (rest.empty()) return false;
        bool fits = IsBracketedExpr(rest) || ResolveIdentifier(rest, false, nullptr) != rkNone ||
                    DataFieldReference(rest) || IsConstant(rest) || Power(rest, depth, nullptr) ||
                    Index(rest, depth, nullptr) || Call(rest, depth, nullptr) || Member(rest, depth, nullptr);
        if (!fits || !out) return fits;
        TParserOperation* op = NewOp(opNeg, depth, "");
        TOperand operand;
        Analyze(rest, 0, true, true, depth + 1, &operand);
        AddArg(op, operand.Cell);
        out->Cell = op->Result;
        out->Op = op;
        return true;
    }

    bool IsBracketedExpr(TTextView text) {
        return text.size() >= 2 && text.front() == '(' && text.back() == ')' &&
               MatchingClose(text, 0, '(', ')') == text.size() - 1 &&
               Analyze(text.substr(1, text.size() - 2), 0, true, true, 0, nullptr);
    }

    static bool IsConstant(TTextView text) {
        Variant v;
        return ParseConstant(text, v);
    }

    // An operand of an operator: a plain operand, a bracketed expression, an operator
    // expression from a row on, a power, an indexed value, a call or a member.
    bool ValidOperand(TTextView text, int fromLevel, bool allowNeg) {
        return Analyze(text, fromLevel, allowNeg, false, 0, nullptr);
    }

    bool SplitAtOperator(TTextView text, int level, int depth, TOperand* out) {
        const TOperatorDef& def = OperatorTable[level];
        const size_t len = std::strlen(def.Text);
        int leftFrom = level + 1, rightFrom = level;
        if (level == olSub) {
            leftFrom = level;
            rightFrom = level + 1;
        } else if (level == olSlash || level == olMod || level == olDiv) {
            leftFrom = olDiv;
            rightFrom = olNot;
        }
        TOccurrences found(text, def.Text, def.Word);
        for (size_t pos = found.Next(); pos != NoPosition; pos = found.Next()) {
            if (def.Prefix) {
                if (pos != 0) continue;
                TTextView operand = Trim(text.substr(len));
                if (!ValidOperand(operand, level, false)) {
                    NoteFailed(operand);
                    continue;
                }
                if (out) {
                    TParserOperation* op = NewOp(def.Opcode, depth, "");
                    TOperand o;
                    Analyze(operand, level, false, false, depth + 1, &o);
                    AddArg(op, o.Cell);
                    out->Cell = op->Result;
                    out->Op = op;
                }
                return true;
            }
            if (pos == 0 || pos + len >= text.size()) continue;
            TTextView left = Trim(text.substr(0, pos)), right = Trim(text.substr(pos + len));
            if (!found.BalancedBefore() || !ValidOperand(left, leftFrom, true)) {
                NoteFailed(left);
                continue;
            }
            if (!ValidOperand(right, rightFrom, false)) {
                NoteFailed(right);
                continue;
            }
            if (out) {
                TParserOperation* op = NewOp(def.Opcode, depth, "");
                TOperand a, b;
                Analyze(left, leftFrom, true, false, depth + 1, &a);
                Analyze(right, rightFrom, false, false, depth + 1, &b);
                AddArg(op, a.Cell);
                AddArg(op, b.Cell);
                out->Cell = op->Result;
                out->Op = op;
            }
            return true;
        }
        return false;
    }

    void NoteFailed(TTextView text) {
        if (FFirstFailed.empty() && !text.empty()) FFirstFailed = std::string(text);
    }

    // Base or exponent of a power: identifier, data-field reference, constant, bracketed
    // expression, indexed value, call or member.
    bool PowerOperand(TTextView text, int depth) {
        text = Trim(text);
        if (text.empty() || !BracketsBalanced(text)) return false;
        return ResolveIdentifier(text, false, nullptr) != rkNone || DataFieldReference(text) || IsConstant(text) ||
               IsBracketedExpr(text) || Index(text, depth, nullptr) || Call(text, depth, nullptr) ||
               Member(text, depth, nullptr);
    }

    bool Power(TTextView text, int depth, TOperand* out) {
        TOccurrences found(text, "^", false);
        for (size_t pos = found.Next(); pos != NoPosition; pos = found.Next()) {
            if (pos == 0 || pos + 1 >= text.size()) continue;
            TTextView base = Trim(text.substr(0, pos)), exponent = Trim(text.substr(pos + 1));
            if (!found.BalancedBefore() || !PowerOperand(base, depth) || !PowerOperand(exponent, depth)) continue;
            if (!out) return true;
            Variant constant;
            int opcode = opPower;
            if (ParseConstant(exponent, constant)) {
                long double e = constant.ToReal();
                long double t = std::trunc(e);
                if (t == e) opcode = t == 2 ? opSquare : t == 3 ? opCube : t == 4 ? opFourth : opIntPower;
            }
            TParserOperation* op = NewOp(opcode, depth, "");
            TOperand b;
            Analyze(base, 0, true, true, depth + 1, &b);
            AddArg(op, b.Cell);
            if (opcode == opPower || opcode == opIntPower) {
                TOperand e;
                Analyze(exponent, 0, true, true, depth + 1, &e);
                AddArg(op, e.Cell);
            }
            out->Cell = op->Result;
            out->Op = op;
            return true;
        }
        return false;
    }

    // Identifier, component or data-field reference, indexed value, call or member.
    bool IsPrimary(TTextView text) {
        text = Trim(text);
        if (text.empty()) return false;
        return ResolveIdentifier(text, false, nullptr) != rkNone || ComponentReference(text) ||
               DataFieldReference(text) || Index(text, 0, nullptr) || Call(text, 0, nullptr) ||
               Member(text, 0, nullptr);
    }

    bool SplitIndex(TTextView text, size_t& open) {
        if (text.size() < 3 || text.back() != ']') return false;
        int depth = 0;
        // A place is inside a string when an odd number of quotes comes before it.
        size_t quotesBefore = static_cast<size_t>(std::count(text.begin(), text.end(), '"'));
        for (size_t i = text.size(); i-- > 0;) {
            if (text[i] == '"') --quotesBefore;
            if (quotesBefore % 2 == 1) continue;
            if (text[i] == ']')
                ++depth;
            else if (text[i] == '[' && --depth == 0) {
                open = i;
                return i > 0;
            }
        }
        return false;
    }

    // Splits an argument text at the first comma whose left part is a valid expression.
    bool SplitArguments(TTextView text, std::vector<std::string>& parts) {
        parts.clear();
        text = Trim(text);
        if (text.empty()) return true;
        size_t start = 0;
        TOccurrences commas(text, ",", false);
        for (size_t pos = commas.Next(); pos != NoPosition; pos = commas.Next()) {
            if (pos == 0 || pos + 1 >= text.size()) return false;
            // The text before the part is balanced (it ends at a comma that ended a part),
            // so the part is balanced exactly when the text up to the comma is.
            if (!commas.BalancedBefore()) continue;
            TTextView left = Trim(text.substr(start, pos - start));
            if (Analyze(left, 0, true, true, 0, nullptr)) {
                parts.emplace_back(left);
                start = pos + 1;
            }
        }
        TTextView last = Trim(text.substr(start));
        if (!Analyze(last, 0, true, true, 0, nullptr)) return false;
        parts.emplace_back(last);
        return true;
    }

    bool Index(TTextView text, int depth, TOperand* out) {
        size_t open;
        if (!SplitIndex(text, open)) return false;
        TTextView arrayText = Trim(text.substr(0, open));
        if (!IsPrimary(arrayText)) return false;
        std::vector<std::string> indices;
        if (!SplitArguments(text.substr(open + 1, text.size() - open - 2), indices) || indices.empty()) return false;
        if (!out) return true;
        TParserOperation* op = NewOp(opElementRead, depth, std::string(arrayText));
        TOperand a;
        Analyze(arrayText, 0, true, true, depth + 1, &a);
        AddArg(op, a.Cell);
        for (const auto& index : indices) {
            TOperand o;
            Analyze(index, 0, true, true, depth + 1, &o);
            AddArg(op, o.Cell);
        }
        out->Cell = op->Result;
        out->Op = op;
        return true;
    }

    bool Call(TTextView text, int depth, TOperand* out) {
        if (text.size() < 3 || text.back() != ')') return false;
        size_t open = FindOutsideStrings(text, "(", 0);
        if (open == NoPosition || open == 0) return false;
        if (MatchingClose(text, open, '(', ')') != text.size() - 1) return false;
        std::string name(Trim(text.substr(0, open)));
        TFuncObj* func = FRegFuncs ? FRegFuncs->FuncList().FindFunction(name) : nullptr;
        TEvalObj* userFunc = nullptr;
        if (!func && FUserLib) {
            int index = FUserLib->UserFuncs().IndexOf(name);
            if (index >= 0) userFunc = FUserLib->UserFuncs().Items(index);
        }
        // Any other name in call form is a call, which the build refuses below.
        if (!func && !userFunc && (!IsValidIdentifier(name) || IsReservedWord(name))) return false;
        std::vector<std::string> args;
        if (!SplitArguments(text.substr(open + 1, text.size() - open - 2), args)) return false;
        int expected = func ? func->ArgCount : userFunc ? userFunc->ParamCount() : -1;
        if (expected != -1 && expected != static_cast<int>(args.size()))
            throw EFuncParamsError("Arguments mismatching " + std::string(text));
        if (!out) return true;
        // A call the formula may not make ends the compilation: a formula never runs with a
        // function it cannot call (a misspelt one would otherwise have to give some value).
        if (!func && !userFunc) throw EUnknownFunction(name);
        if (func && TEPRegFuncs::Refuses(*func)) throw EFunctionRefused(func->Name());
        int opcode = func ? (func->CallKind == 3 ? opMethodFunction : opFunction) : opUserFunction;
        TParserOperation* op = NewOp(opcode, depth, name);
        if (!func || opcode == opMethodFunction || !IsPureRoutine(func->Callback)) FForm.Volatile = true;
        if (userFunc) {
            TExprLink::AddUse(&FEval.Link(), &userFunc->Link());
            op->Function = userFunc;
            op->Routine = RunUserFunction;
        } else {
            TExprLink::AddUse(&FEval.Link(), &func->Link());
            op->Function = func;
            op->Extra = func->Data;
            op->Routine = opcode == opMethodFunction ? RunMethodFunction : func->Callback;
            if (!op->Routine) throw EParserInternalError();
        }
        for (const auto& arg : args) {
            TOperand o;
            Analyze(arg, 0, true, true, depth + 1, &o);
            AddArg(op, o.Cell);
            // A registered routine may write its arguments: keep the constants it gets.
            if (o.IsConstant && func) FForm.WritableConstants.emplace_back(o.Cell, *o.Cell);
        }
        out->Cell = op->Result;
        out->Op = op;
        return true;
    }

    // An object member "Left.Name" or "Left.Name(args)": Left is a primary or the name of
    // a registered script class; the call goes to the registry's CreateObject (when Name
    // is a constructor of a script class) or ExecObjMethod.
    bool Member(TTextView text, int depth, TOperand* out) {
        TMemberParts parts;
        if (!SplitMember(text, parts)) return false;
        const bool create = IsScriptConstructor(FRegFuncs, parts.Name);
        TFuncObj* func = FRegFuncs->FuncList().FindFunction(create ? "CreateObject" : "ExecObjMethod");
        if (!func) return false;
        if (!out) return true;
        const int opcode = create ? opObjectCreate : func->CallKind == 3 ? opObjectMember : opObjectRead;
        TParserOperation* op = MemberCall(func, opcode, parts, depth);
        out->Cell = op->Result;
        out->Op = op;
        return true;
    }

public:
    bool IsPropertyTarget(TTextView text) {
        FMemo.clear();
        FWork = 0;
        TMemberParts parts;
        return SplitMember(Trim(text), parts);
    }

    // A property write "Left.Name[(args)] := value": SetObjProp with the value last.
    TParserOperation* CompilePropertyWrite(TTextView targetText, TTextView valueText) {
        FMemo.clear();
        FWork = 0;
        TMemberParts parts;
        if (!SplitMember(Trim(targetText), parts)) return nullptr;
        TFuncObj* func = FRegFuncs->FuncList().FindFunction("SetObjProp");
        if (!func) return nullptr;
        FOps.clear();
        TParserOperation* op = MemberCall(func, opObjectWrite, parts, 1);
        std::string valueTrimmed(Trim(valueText));
        if (!BracketsBalanced(valueTrimmed))
            throw EMissMatchingBracket("Missing brackets in expression. Expression: " + valueTrimmed);
        TOperand v;
        if (!Analyze(valueTrimmed, 0, true, true, 2, &v)) ThrowSyntax(valueTrimmed);
        AddArg(op, v.Cell);
        return Link();
    }

private:
    struct TMemberParts {
        std::string Left, Name;
        std::vector<std::string> Args;
        int32_t ClassRef = 0;
    };

    bool SplitMember(TTextView text, TMemberParts& parts) {
        text = Trim(text);
        if (!FRegFuncs || text.size() < 3 || text.find('.', 1) == NoPosition) return false;
        // The part before a dot is a form of its own, perhaps a member again ("a.b.c").
        TNestingLevel level(FNesting);
        const std::vector<uint8_t> splits = BalancedSplits(text);
        for (size_t dot = text.size() - 1; dot-- > 1;) {
            if (text[dot] != '.' || (splits[dot] & OutsideStrings) == 0) continue;
            if ((splits[dot] & BalancedBefore) == 0 || (splits[dot + 1] & BalancedFrom) == 0) continue;
            std::string left(Trim(text.substr(0, dot)));
            TTextView right = Trim(text.substr(dot + 1));
            if (left.empty() || right.empty()) continue;
            std::string name;
            std::vector<std::string> args;
            if (IsValidIdentifier(right)) {
                name = right;
            } else {
                size_t open = right.find('(');
                if (open == NoPosition || right.back() != ')' ||
                    MatchingClose(right, open, '(', ')') != right.size() - 1)
                    continue;
                name = std::string(Trim(right.substr(0, open)));
                if (!IsValidIdentifier(name) || !SplitArguments(right.substr(open + 1, right.size() - open - 2), args))
                    continue;
            }
            int32_t classRef = IsValidIdentifier(left) ? ScriptClassReference(FRegFuncs, left) : 0;
            if (!classRef && !IsPrimary(left)) continue;
            parts = {left, name, std::move(args), classRef};
            return true;
        }
        return false;
    }

    // What each place of a text is, as the parts a split there would give: outside strings
    // (an even number of quotes before it), the text before it balanced in round brackets
    // (outside strings; as BracketsBalanced finds when the place is outside strings) and
    // the text from it on balanced (as BracketsBalanced finds). One reading each way.
    static constexpr uint8_t OutsideStrings = 1, BalancedBefore = 2, BalancedFrom = 4;
    static std::vector<uint8_t> BalancedSplits(TTextView text) {
        std::vector<uint8_t> splits(text.size() + 1, 0);
        TLeftReading reading;
        for (size_t i = 0;; ++i) {
            if (!reading.InString) splits[i] |= OutsideStrings;
            if (reading.BalancedBefore()) splits[i] |= BalancedBefore;
            if (i == text.size()) break;
            reading.Pass(text[i]);
        }
        // From the right, as BracketsBalanced reads: "(" counts +1 and ")" -1 outside
        // strings, the count never rising above 0.
        bool inString = false, rose = false;
        int64_t depth = 0;
        splits[text.size()] |= BalancedFrom;
        for (size_t i = text.size(); i-- > 0;) {
            const char c = text[i];
            if (c == '"')
                inString = !inString;
            else if (!inString && c == '(' && ++depth > 0)
                rose = true;
            else if (!inString && c == ')')
                --depth;
            if (depth == 0 && !rose) splits[i] |= BalancedFrom;
        }
        return splits;
    }

    TParserOperation* MemberCall(TFuncObj* func, int opcode, const TMemberParts& parts, int depth) {
        TParserOperation* op = NewOp(opcode, depth, parts.Name);
        FForm.Volatile = true;
        TExprLink::AddUse(&FEval.Link(), &func->Link());
        op->Function = func;
        op->Extra = func->Data;
        op->Routine = func->CallKind == 3 ? RunMethodFunction : func->Callback;
        if (!op->Routine) throw EParserInternalError();
        if (parts.ClassRef) {
            op->Target = Pooled(Variant::FromInt(parts.ClassRef)).Cell;
        } else {
            TOperand target;
            Analyze(parts.Left, 0, true, true, depth + 1, &target);
            op->Target = target.Cell;
        }
        for (const auto& arg : parts.Args) {
            TOperand o;
            Analyze(arg, 0, true, true, depth + 1, &o);
            AddArg(op, o.Cell);
            if (o.IsConstant) FForm.WritableConstants.emplace_back(o.Cell, *o.Cell);
        }
        return op;
    }

    TCompiledForm& FForm;
    TEvalObj& FEval;
    TVarsList* FVariables = nullptr;
    TEPRegFuncs* FRegFuncs = nullptr;
    TEPUserLib* FUserLib = nullptr;
    bool FHasEvents = false;
    std::vector<TPending> FOps;
    std::string FFirstFailed;
    std::unordered_map<std::string, bool> FMemo;
    int FNesting = 0;  // forms being analysed, one inside the next
    size_t FWork = 0;  // characters of the texts analysed for the expression so far
};

// ---- Statements -----------------------------------------------------------------

enum TContext { ctxNormal = 0, ctxRepeat = 12, ctxTry = 19, ctxBlock = 9 };

class TStatementCompiler {
public:
    TStatementCompiler(TCompiledForm& form, TEvalObj& eval) : FForm(form), FExpr(form, eval) {}

    void Compile() {
        CheckBracketNesting(FForm.Expanded);
        FScanner.Start(FForm.Expanded);
        try {
            FScanner.NextToken();
            if (FScanner.Token() == tkEof) {
                const std::string text = FScanner.Pending();
                if (text.empty()) return;
                Position();
                if (FForm.ExpressionTarget) FForm.ResultCell = FForm.ExpressionTarget;
                TScriptStatement* s = NewStatement(skAssign);
                s->Target = FForm.ResultCell;
                s->TargetVariable = FForm.ScriptVars->FindVariable("RESULT");
                s->First = FExpr.CompileExpression(text, FForm.ResultCell);
                FForm.Statements.push_back(s);
                FForm.Expression = s;
                return;
            }
            CompileStatements(FForm.Statements, true, ctxNormal, false, false);
        } catch (EMathParserError& e) {
            e.Line = FScanner.LineIndex() + 1;
            e.Column = FScanner.TokenColumn() + 1;
            throw;
        }
    }

private:
    TScriptStatement* NewStatement(int kind) {
        FForm.StatementStore.emplace_back();
        FForm.StatementStore.back().Kind = kind;
        return &FForm.StatementStore.back();
    }

    void Position() {
        FExpr.Line = FScanner.LineIndex();
        FExpr.Column = FScanner.TokenColumn();
    }

    std::string Suffix(bool withToken) const {
        std::string text = FScanner.StatementText(withToken);
        return text.empty() ? std::string() : ". Statement: " + text;
    }
    [[noreturn]] void Fail(const std::string& message, bool withToken = true) {
        throw ESyntaxError(message + Suffix(withToken));
    }

    static bool IsTerminator(int token, bool elseEnds) {
        return token == tkSemicolon || token == tkEof || (elseEnds && token == tkElse);
    }
    void ExpectTerminator(bool elseEnds) {
        if (!IsTerminator(FScanner.Token(), elseEnds)) Fail("Semicolon expected");
    }

    TParserOperation* CompileCondition() {
        const std::string condition = FScanner.Pending();
        if (condition.empty()) Fail("Invalid condition");
        Position();
        return FExpr.CompileExpression(condition, nullptr);
    }

    // A loop body or branch: one statement, or a block when it begins with BEGIN.
    void CompileBody(std::vector<TScriptStatement*>& out, bool elseEnds, bool breakAllowed) {
        FScanner.NextToken();
        CompileStatements(out, FScanner.Token() == tkBegin, ctxNormal, elseEnds, breakAllowed);
    }

    // Compiles statements into out until the end of what the context opened: one statement
    // (loop false), a BEGIN ... END block, the body of REPEAT up to UNTIL, the guarded part of
    // TRY up to FINALLY or EXCEPT, or the whole script up to its end. elseEnds: an ELSE
    // ends the statement (a THEN branch); breakAllowed: inside a loop.
    void CompileStatements(std::vector<TScriptStatement*>& out, bool loop, int context, bool elseEnds,
                           bool breakAllowed) {
        if (FStatementNesting >= MaxStatementNesting)
            throw ETooDeeplyNested("The script nests more than " + std::to_string(MaxStatementNesting) +
                                   " statements inside one another");
        ++FStatementNesting;
        struct TLeave {
            int& Nesting;
            ~TLeave() { --Nesting; }
        } leave{FStatementNesting};
        bool blockOpen = false;
        while (true) {
            const int token = FScanner.Token();
            const std::string pending = FScanner.Pending();
            if (StartsStatement(token) && !pending.empty()) Fail("Semicolon expected", false);
            switch (token) {
                case tkAssign:
                    CompileAssignment(out, pending, elseEnds);
                    break;
                case tkSemicolon:
                    if (!pending.empty()) out.push_back(ExpressionStatement(pending));
                    break;
                case tkFor:
                    CompileFor(out, elseEnds);
                    break;
                case tkBegin:
                    if (blockOpen || context != ctxNormal) Fail("BEGIN not expected");
                    blockOpen = true;
                    elseEnds = false;
                    loop = true;
                    break;
                case tkEnd:
                    if (blockOpen || context == ctxBlock) {
                        FScanner.NextToken();
                        return;
                    }
                    Fail("END without BEGIN");
                case tkWhile:
                    CompileWhile(out, elseEnds);
                    break;
                case tkRepeat:
                    CompileRepeat(out, elseEnds);
                    break;
                case tkUntil:
                    if (context == ctxRepeat) {
                        FScanner.NextToken();
                        return;
                    }
                    Fail("UNTIL not expected");
                case tkBreak:
                    if (!breakAllowed) Fail("BREAK not within cycle");
                    out.push_back(NewStatement(skBreak));
                    FScanner.NextToken();
                    ExpectTerminator(elseEnds);
                    break;
                case tkIf:
                    CompileIf(out, elseEnds, breakAllowed);
                    break;
                case tkElse:
                    if (blockOpen || context != ctxNormal || !elseEnds)
                        Fail("Unexpected token: " + FScanner.TokenText());
                    if (!pending.empty()) out.push_back(ExpressionStatement(pending));
                    break;
                case tkTry:
                    CompileTry(out, elseEnds, breakAllowed);
                    break;
                case tkFinally:
                case tkExcept:
                    if (context == ctxTry) return;
                    Fail(token == tkFinally ? "FINALLY not expected" : "EXCEPT not expected");
                case tkEof:
                    if (blockOpen || context == ctxBlock) Fail("END expected");
                    if (context == ctxRepeat) Fail("UNTIL expected");
                    if (context == ctxTry) Fail("FINALLY or EXCEPT expected");
                    if (!pending.empty()) Fail("Unexpected EOF");
                    return;
                default:
                    Fail("Unexpected token: " + FScanner.TokenText());
            }
            if (!loop) return;
            FScanner.ClearStatement();
            FScanner.NextToken();
        }
    }

    // The words that begin a statement or end a block: text before one of them is an
    // expression statement that lacks its semicolon.
    static bool StartsStatement(int token) {
        switch (token) {
            case tkFor:
            case tkBegin:
            case tkEnd:
            case tkWhile:
            case tkRepeat:
            case tkUntil:
            case tkBreak:
            case tkIf:
            case tkTry:
            case tkFinally:
            case tkExcept:
                return true;
            default:
                return false;
        }
    }

    // "target := value": a variable, an element "A[i, ...]" or a property of an object. A
    // semicolon after it ends the ELSE branch the statement may close.
    void CompileAssignment(std::vector<TScriptStatement*>& out, const std::string& target, bool& elseEnds) {
        Position();
        Variant* cell = nullptr;
        TVariable* variable = nullptr;
        const bool plain = FExpr.AssignTarget(target, cell, variable);
        const bool property = !plain && !IsElementTarget(target) && FExpr.IsPropertyTarget(target);
        if (!plain && !IsElementTarget(target) && !property) throw ESyntaxError("Valid identifier expected: " + target);
        FScanner.NextToken();
        ExpectTerminator(elseEnds);
        const std::string value = FScanner.Pending();
        if (value.empty()) Fail("Invalid assignment");
        TScriptStatement* s = NewStatement(skAssign);
        if (plain) {
            s->Target = cell;
            s->TargetVariable = variable;
            WritesVariable(*s);
            s->First = FExpr.CompileExpression(value, cell);
        } else if (property) {
            s->First = FExpr.CompilePropertyWrite(target, value);
            if (!s->First) throw ESyntaxError("Valid identifier expected: " + target);
        } else {
            s->First = FExpr.CompileElementWrite(target, value);
            if (!s->First) throw ESyntaxError("Valid identifier expected: " + target);
        }
        out.push_back(s);
        if (elseEnds && FScanner.Token() == tkSemicolon) elseEnds = false;
    }

    // "FOR v := first TO|DOWNTO last DO body".
    void CompileFor(std::vector<TScriptStatement*>& out, bool elseEnds) {
        TScriptStatement* s = NewStatement(skForTo);
        FScanner.NextToken();
        if (FScanner.Token() != tkAssign) Fail("Equation - \":=\", expected in statement");
        Position();
        const std::string target = FScanner.Pending();
        if (!FExpr.AssignTarget(target, s->Target, s->TargetVariable))
            throw ESyntaxError("Valid identifier expected: " + target);
        WritesVariable(*s);
        FScanner.NextToken();
        if (FScanner.Token() == tkDownto)
            s->Kind = skForDownto;
        else if (FScanner.Token() != tkTo)
            Fail("TO expected in statement");
        if (FScanner.Pending().empty()) Fail("Invalid FOR cycle");
        Position();
        s->First = FExpr.CompileExpression(FScanner.Pending(), s->Target);
        FScanner.NextToken();
        if (FScanner.Token() != tkDo) Fail("DO expected in statement");
        if (FScanner.Pending().empty()) Fail("Invalid FOR cycle");
        Position();
        s->Second = FExpr.CompileExpression(FScanner.Pending(), nullptr);
        CompileBody(s->FirstList, elseEnds, true);
        ExpectTerminator(elseEnds);
        out.push_back(s);
    }

    // "WHILE condition DO body".
    void CompileWhile(std::vector<TScriptStatement*>& out, bool elseEnds) {
        TScriptStatement* s = NewStatement(skWhile);
        FScanner.NextToken();
        if (FScanner.Token() != tkDo) Fail("DO expected in statement");
        s->First = CompileCondition();
        CompileBody(s->FirstList, elseEnds, true);
        ExpectTerminator(elseEnds);
        out.push_back(s);
    }

    // "REPEAT statements UNTIL condition".
    void CompileRepeat(std::vector<TScriptStatement*>& out, bool elseEnds) {
        TScriptStatement* s = NewStatement(skRepeat);
        FScanner.NextToken();
        CompileStatements(s->FirstList, true, ctxRepeat, false, true);
        s->First = CompileCondition();
        ExpectTerminator(elseEnds);
        out.push_back(s);
    }

    // "IF condition THEN branch [ELSE branch]": an ELSE ends the THEN branch unless it is
    // a block or empty; a semicolon after the statement ends the ELSE branch it may close.
    void CompileIf(std::vector<TScriptStatement*>& out, bool& elseEnds, bool breakAllowed) {
        TScriptStatement* s = NewStatement(skIf);
        FScanner.NextToken();
        if (FScanner.Token() != tkThen) Fail("THEN expected in statement");
        s->First = CompileCondition();
        FScanner.NextToken();
        int branchStart = FScanner.Token();
        CompileStatements(s->FirstList, branchStart == tkBegin, ctxNormal, branchStart != tkSemicolon, breakAllowed);
        ExpectTerminator(true);
        if (FScanner.Token() == tkElse) {
            FScanner.NextToken();
            branchStart = FScanner.Token();
            CompileStatements(s->SecondList, branchStart == tkBegin, ctxNormal, elseEnds && branchStart != tkSemicolon,
                              breakAllowed);
            ExpectTerminator(elseEnds);
        }
        if (FScanner.Token() == tkSemicolon) elseEnds = false;
        out.push_back(s);
    }

    // "TRY statements FINALLY|EXCEPT statements END".
    void CompileTry(std::vector<TScriptStatement*>& out, bool elseEnds, bool breakAllowed) {
        TScriptStatement* s = NewStatement(skTryFinally);
        FScanner.NextToken();
        CompileStatements(s->FirstList, true, ctxTry, false, breakAllowed);
        if (FScanner.Token() == tkExcept) s->Kind = skTryExcept;
        FScanner.NextToken();
        CompileStatements(s->SecondList, true, ctxBlock, false, breakAllowed);
        ExpectTerminator(elseEnds);
        out.push_back(s);
    }

    static bool IsElementTarget(const std::string& text) { return !text.empty() && text.back() == ']'; }

    // A statement that writes a variable of a holder: what reads that variable must learn
    // of the change at once, and the text is volatile.
    void WritesVariable(TScriptStatement& s) {
        if (!s.TargetVariable || !s.TargetVariable->Holder()) return;
        s.Refresh = FForm.UsedVars.get();
        FForm.Volatile = true;
    }

    TScriptStatement* ExpressionStatement(const std::string& text) {
        Position();
        TScriptStatement* s = NewStatement(skAssign);
        s->First = FExpr.CompileExpression(text, nullptr);
        return s;
    }

    // Refuses lines whose brackets (round or square, outside strings) nest deeper than
    // MaxBracketNesting, before anything recurses into them.
    static void CheckBracketNesting(const TStringLines& lines) {
        int depth = 0;
        bool inString = false;  // a string may go on over lines
        for (const std::string& line : lines)
            for (char c : line) {
                if (c == '"')
                    inString = !inString;
                else if (inString)
                    continue;
                else if (c == '(' || c == '[') {
                    if (++depth > MaxBracketNesting)
                        throw ETooDeeplyNested("The expression nests more than " + std::to_string(MaxBracketNesting) +
                                               " brackets inside one another");
                } else if ((c == ')' || c == ']') && depth > 0) {
                    --depth;
                }
            }
    }

    TCompiledForm& FForm;
    TExprCompiler FExpr;
    TParserScanner FScanner;
    int FStatementNesting = 0;  // statement lists being compiled, one inside the next
};

}  // namespace

void CompileScript(TCompiledForm& form, TEvalObj& evaluator) {
    TStatementCompiler compiler(form, evaluator);
    compiler.Compile();
}

}  // namespace kestro
