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

// A formula as an error line quotes it: a text of more than 200 characters (a
// formula that does not compile may be any length) is cut to its first 100 and
// "... (N characters)".
std::string FormulaForMessage(std::string_view formula);

// What a formula name unknown to its formula is checked against, and how the
// error tells it.
struct TFormulaNameUse {
    std::string User;           // what uses it: "Health impact function X"
    std::string DataSetOwner;   // what names the setup variable dataset: "the function"
    std::string DataSetKey;     // the key that names one: "VariableDataSet"
    std::string DataSet;        // the dataset named; empty: none
    const char* FormulaNames;   // the names every such formula can use, as a user reads them
    std::vector<std::string> Known;  // the dataset's setup variables
};

// The error of the name Name that Use's formula reads and that is neither a
// formula name nor a known setup variable: its first line says that the name
// is unknown and what uses it, its second lists the names the formula can use.
std::string UnknownNameMessage(const TFormulaNameUse& use, const std::string& name);

// The line that lists the names Use's formula can use ("The names it can use:
// ..."): the formula names, the built-in functions and the setup variables,
// those of Use's dataset each by name when ListVariables (Known holds them),
// else the dataset by its name.
std::string FormulaNamesLine(const TFormulaNameUse& use, bool listVariables);

}  // namespace kestro
