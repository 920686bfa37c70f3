#pragma once
// The names of health impact and valuation formulas as the expression engine
// sees them. Its scanner takes a run of letters between digits or underscores
// for a keyword, so the setup variable POPULATION18TO64 would read as
// POPULATION18, TO, 64. Before a formula is compiled every such "to" inside an
// identifier becomes "_2_" (POPULATION18_2_64); a "to" that is a word of its
// own (the keyword of FOR ... TO) or part of a longer run of letters (Total)
// stays as written, and so does the text of strings. The record of renamed
// identifiers leads from a name the parser reports back to the name as the
// formula writes it, under which the setup variable is looked up.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct TRenamedIdentifier {
    std::string ParserName;  // the identifier as the parser sees it
    std::string Written;     // the identifier as the formula writes it
};
using TRenamedIdentifiers = std::vector<TRenamedIdentifier>;

// Text with "to" replaced inside identifiers as described above; each renamed
// identifier is listed once in Renamed when it is given.
std::string ReplaceToInIdentifiers(std::string_view text, TRenamedIdentifiers* renamed = nullptr);

// The written name of a parser name (compared ignoring case); a name that was
// not renamed comes back as it is.
std::string WrittenName(const TRenamedIdentifiers& renamed, std::string_view parserName);

// Whether the formula reads the name (compared without regard to case) as a
// value: a formula of any kind, none of whose names is known beforehand. True
// for a formula that does not compile, which says nothing of what it reads.
bool FormulaReads(std::string_view formula, std::string_view name);

// A formula as an error line quotes it: a text of more than 200 characters (a
// formula that does not compile may be any length) is cut to its first 100 and
// "... (N characters)".
std::string FormulaForMessage(std::string_view formula);

// The names a kind of formula reads besides setup variables (Beta, POP, ...)
// and what messages call such formulas ("health impact formula").
struct TFormulaKind {
    std::span<const char* const> OwnNames;
    const char* Name;
};

// A formula names a setup variable by writing its name as an identifier:
// letters, digits and underscores, not beginning with a digit, that the
// formula language does not read as words of its own (no keyword, constant
// or word operator such as IF, PI or DIV, and no keyword as a run of letters
// between digits and underscores, as IF in rate_if_high; a "to" there is
// renamed, above) and that is none of the formula's own names in any letter
// case (a setup variable POP is not the formula's POP). Why no formula of the
// kind can name the setup variable Name, in words that follow "it" ("holds a
// blank"); empty when a formula names it by writing it (the name alone is
// compiled to see that the language reads it so).
std::string WhyNoFormulaCanName(const std::string& name, const TFormulaKind& kind);

// The line that tells the setup variables of the dataset that no formula of
// the kind can name, each with why: "The setup variables of "DATASET" that no
// health impact formula can name: "Median Income" (it holds a blank), ...";
// empty when a formula can name every one of Names.
std::string VariablesNoFormulaCanNameLine(const std::string& dataSet, const std::vector<std::string>& names,
                                          const TFormulaKind& kind);

// What a formula name unknown to its formula is checked against, and how the
// error tells it.
struct TFormulaNameUse {
    std::string User;           // what uses it: "Health impact function X"
    std::string DataSetOwner;   // what names the setup variable dataset: "the function"
    std::string DataSetKey;     // the key that names one: "VariableDataSet"
    std::string DataSet;        // the dataset named; empty: none
    const char* FormulaNames;   // the names every such formula can use, as a user reads them
    TFormulaKind Kind;          // the formula's own names, which setup variables cannot be
    std::vector<std::string> Known;  // the dataset's setup variables
};

// The error of the name Name that Use's formula reads and that is neither a
// formula name nor a known setup variable: its first line says that the name
// is unknown and what uses it, its second lists the names the formula can use
// and a third, when the dataset holds any, the setup variables that no formula
// can name (VariablesNoFormulaCanNameLine).
std::string UnknownNameMessage(const TFormulaNameUse& use, const std::string& name);

// The line that lists the names Use's formula can use ("The names it can use:
// ..."): the formula names, the built-in functions and the setup variables,
// those of Use's dataset that a formula can name each by name when
// ListVariables (Known holds them), else the dataset by its name.
std::string FormulaNamesLine(const TFormulaNameUse& use, bool listVariables);

}  // namespace kestro
