/*
 * Supplies a parser wired to its own function registry and variable list, plus a printer of the
 * compiled tree that lets tests compare structure as text. The fixture's constructor points the
 * parser at both members; members are destroyed in reverse order of declaration, so the parser
 * goes before the registry and variables it points to. TreeText maps each operation's result cell
 * back to the operation that produced it and to variable names. It then rebuilds the formula
 * recursively, starting from the last operation of the first statement.
 */
#pragma once
// A parser with its own registry and variables, and a reader of the compiled tree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "expr/Parser.h"
#include "support/TestSupport.h"

namespace kestro::test {

// Has no gtest base, so tests either hold one directly or combine it with ::testing::Test as
// Compiler does.
struct TParserFixture {
    TEPRegFuncs reg;
    TEPVars vars;
    TExParser parser;

    TParserFixture() {
        parser.SetRegFuncs(&reg);
        parser.SetUserVars(&vars);
    }
    void Set(const std::string& name, const Variant& value) { vars.GetVariable(name)->SetValue(value); }
    void Set(const std::string& name, double value) { Set(name, Variant::FromDouble(value)); }
    // Each call assigns the text anew before executing, so an error state from an earlier text
    // does not carry over; Execute may throw.
    Variant Eval(const std::string& text) {
        parser.SetExpressionText(text);
        return parser.Execute();
    }
    double Real(const std::string& text) { return static_cast<double>(Eval(text).ToReal()); }
};

// The compiled tree of the parser's formula as a fully bracketed text: operators by their
// symbols, calls by name, variables by name, constants by value.
inline std::string TreeText(TExParser& parser, TEPVars& vars) {
    const TCompiledForm* form = parser.Evaluator().CompiledForm();
    // Gives an empty string when nothing is compiled.
    if (!form || form->Statements.empty()) return "";
    // Operands are known only by the address of their Variant cell, so user variables and the
    // formula's event variables are indexed by cell address.
    std::map<const Variant*, std::string> names;
    for (int i = 0; i < vars.List().Count(); ++i) names[&vars.List().Variables(i)->Cell()] = vars.List().Names(i);
    for (int i = 0; i < form->EventVars->Count(); ++i)
        names[&form->EventVars->Variables(i)->Cell()] = form->EventVars->Names(i);
    // Maps each result cell to its producing operation; the last operation in the list yields the
    // statement's value, and printing starts there.
    std::map<const Variant*, const TParserOperation*> producers;
    const TParserOperation* last = nullptr;
    for (const TParserOperation* op = form->Statements[0]->First; op; op = op->Next) {
        producers[op->Result] = op;
        last = op;
    }
    static const std::map<int, std::string> symbols = {
        {opAdd, "+"},   {opSub, "-"},   {opMul, "*"},       {opDivide, "/"}, {opMod, "MOD"},
        {opDiv, "DIV"}, {opLt, "<"},    {opLe, "<="},       {opGt, ">"},     {opGe, ">="},
        {opEq, "="},    {opNe, "<>"},   {opXor, "XOR"},     {opOr, "OR"},    {opAnd, "AND"},
        {opShl, "SHL"}, {opShr, "SHR"}, {opIntPower, "^i"}, {opPower, "^"}};
    std::function<std::string(const Variant*, const TParserOperation*)> text =
        [&](const Variant* cell, const TParserOperation* self) -> std::string {
        // A cell produced by an operation is printed as that operation: opcodes in symbols print
        // infix in brackets, others as prefix forms or as a call by Name, and opCopy is
        // transparent. Otherwise the cell is a named variable or a constant, with strings printed
        // in quotes.
        auto p = producers.find(cell);
        if (p != producers.end() && p->second != self) {
            const TParserOperation* op = p->second;
            auto arg = [&](int i) { return text(op->Args[i], nullptr); };
            auto s = symbols.find(op->Opcode);
            if (s != symbols.end()) return "(" + arg(0) + " " + s->second + " " + arg(1) + ")";
            switch (op->Opcode) {
                case opNeg:
                    return "(-" + arg(0) + ")";
                case opNot:
                    return "(NOT " + arg(0) + ")";
                case opBitNot:
                    return "(~" + arg(0) + ")";
                case opSquare:
                    return "sqr(" + arg(0) + ")";
                case opCube:
                    return "cube(" + arg(0) + ")";
                case opFourth:
                    return "fourth(" + arg(0) + ")";
                case opCopy:
                    return arg(0);
                default: {
                    std::string r = op->Name + "(";
                    for (int i = 0; i < op->ArgCount(); ++i) r += (i ? ", " : "") + arg(i);
                    return r + ")";
                }
            }
        }
        auto n = names.find(cell);
        if (n != names.end()) return n->second;
        return cell->IsString() ? "\"" + cell->StringValue() + "\"" : cell->ToString();
    };
    return text(last->Result, nullptr);
}

}  // namespace kestro::test
