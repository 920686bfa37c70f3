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

}  // namespace kestro
