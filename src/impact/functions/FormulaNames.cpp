/*
 * Turns formula texts and setup variable names into what the expression engine reads, and back,
 * and builds the error lines about names. ReplaceToInIdentifiers renames each "to" inside an
 * identifier before a compile and records the renamed identifiers, so that WrittenName can map a
 * name the parser reports back to the formula's spelling. NamesRead compiles a formula that way
 * and collects the names it reads; FormulaReads and ReadsAsTheName build on it.
 * WhyNoFormulaCanName checks a setup variable's characters, then the kind's own names, then
 * compiles the name alone; the three message functions assemble their lines from its answers.
 */
#include "impact/functions/FormulaNames.h"

#include <algorithm>
#include <optional>

#include "expr/Parser.h"
#include "expr/ParserScanner.h"
#include "expr/RegFuncs.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// ASCII only: accented letters and bytes above 127 are neither letters nor digits, so
// WhyNoFormulaCanName reports them as other characters.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// The identifier with every run of letters that reads "to" replaced, when the
// identifier is more than that run.
std::string RenameIdentifier(std::string_view word) {
    // The word is walked in runs: each non-letter is copied alone and each run of letters is
    // judged whole. POPULATION18TO64 splits into POPULATION, 1, 8, TO, 6, 4, and the TO run
    // becomes _2_, giving POPULATION18_2_64.
    std::string result;
    size_t i = 0;
    while (i < word.size()) {
        if (!IsLetter(word[i])) {
            result += word[i++];
            continue;
        }
        size_t j = i;
        while (j < word.size() && IsLetter(word[j])) ++j;
        const std::string_view run = word.substr(i, j - i);
        // The size test keeps a bare "to", the keyword of FOR ... TO, as written; a longer run
        // such as Total never equals "to" and is copied unchanged.
        if (SameText(run, "to") && run.size() < word.size())
            result += "_2_";
        else
            result += run;
        i = j;
    }
    return result;
}

// The names the formula reads as values, none of them known beforehand, as
// the formula writes them; none for a formula that does not compile.
std::optional<std::vector<std::string>> NamesRead(std::string_view formula) {
    // A fresh parser with empty user variables binds no name, so every name the formula reads
    // comes back through GetEventVariables.
    TEPRegFuncs functions;
    functions.RefuseOutsideInputs();  // as a run's engine refuses them
    TEPVars variables;
    TExParser parser;
    parser.SetRegFuncs(&functions);
    parser.SetUserVars(&variables);
    TRenamedIdentifiers renamed;
    // The renaming has to come before the compile, or the scanner splits POPULATION18TO64. Renamed
    // keeps the mapping that is undone below.
    parser.SetExpressionText(ReplaceToInIdentifiers(formula, &renamed));
    try {
        parser.Compile(true);
    } catch (const Exception&) {
        return std::nullopt;
    }
    TVarsList& events = parser.GetEventVariables();
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(events.Count()));
    // Each reported name is turned back into its written spelling, so POPULATION18_2_64 is
    // returned as POPULATION18TO64 and can be found among the setup variables.
    for (int i = 0; i < events.Count(); ++i) names.push_back(WrittenName(renamed, events.Names(i)));
    return names;
}

// Whether the name alone, as a formula writes it, compiles to the one name
// that the formula reads from its setup variables.
bool ReadsAsTheName(const std::string& name) {
    const std::optional<std::vector<std::string>> names = NamesRead(name);
    // The name alone must read exactly one name, equal to itself ignoring case. A word the
    // language takes as its own, or splits, fails either the count or the comparison.
    return names && names->size() == 1 && SameText(names->front(), name);
}

// Why the formula language does not read the name as a name of a setup
// variable: it is one of its words, or holds one as a run of letters (a "to"
// there is renamed, so it is no such word), or it is a name it keeps.
std::string WordOfTheLanguage(const std::string& name) {
    if (IsReservedWord(name)) return "is a word of the formula language";
    // Walks the runs of letters, and a non-letter moves on by one through the max. For
    // rate_if_high the runs are rate, if and high; IF is reserved, so the answer is "holds "if",
    // ...".
    for (size_t i = 0; i < name.size();) {
        size_t j = i;
        while (j < name.size() && IsLetter(name[j])) ++j;
        const std::string_view run = std::string_view(name).substr(i, j - i);
        if (!run.empty() && !SameText(run, "to") && IsReservedWord(run))
            return "holds \"" + std::string(run) + "\", a word of the formula language";
        i = std::max(j, i + 1);
    }
    // Reached when neither the whole name nor any run of letters is a reserved word, but the
    // compile still did not read the name as itself.
    return "is a name the formula language keeps for itself";
}

}  // namespace

bool FormulaReads(std::string_view formula, std::string_view name) {
    const std::optional<std::vector<std::string>> names = NamesRead(formula);
    // A formula that does not compile counts as reading every name, so no name is ruled out on its
    // account.
    return !names || std::any_of(names->begin(), names->end(), [&](const std::string& n) { return SameText(n, name); });
}

std::string WhyNoFormulaCanName(const std::string& name, const TFormulaKind& kind) {
    if (name.empty()) return "is empty";
    // Checks run in order and the first failure is the one reported; in the loop, the first bad
    // character decides the wording.
    if (IsDigit(name[0])) return "begins with a digit";
    for (const char c : name) {
        if (IsNameChar(c)) continue;
        if (c == ' ') return "holds a blank";
        // Printable ASCII is quoted. Control characters, and bytes above 126 (negative where char
        // is signed), get the general wording.
        if (c > ' ' && c < 127) return std::string("holds \"") + c + "\"";
        return "holds a character other than the letters A to Z, digits and underscores";
    }
    // Own names are compared ignoring case, so a setup variable "pop" is refused just like "POP".
    for (const char* own : kind.OwnNames)
        if (SameText(name, own)) return std::string("is the formula's own ") + own;
    // Only names that pass the cheaper checks are compiled. An empty string means a formula can
    // name it.
    return ReadsAsTheName(name) ? std::string() : WordOfTheLanguage(name);
}

std::string VariablesNoFormulaCanNameLine(const std::string& dataSet, const std::vector<std::string>& names,
                                          const TFormulaKind& kind) {
    std::string listed;
    for (const std::string& name : names)
        if (const std::string why = WhyNoFormulaCanName(name, kind); !why.empty())
            listed += (listed.empty() ? "\"" : ", \"") + name + "\" (it " + why + ")";
    // An empty line tells UnknownNameMessage to leave out its third line.
    if (listed.empty()) return listed;
    return "The setup variables of \"" + dataSet + "\" that no " + kind.Name + " can name: " + listed + ".";
}

std::string ReplaceToInIdentifiers(std::string_view text, TRenamedIdentifiers* renamed) {
    std::string result;
    // Each renaming turns two letters into three characters, so the result can outgrow the text
    // slightly.
    result.reserve(text.size() + 8);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // A string runs to the next double quote and keeps its text.
            size_t j = text.find('"', i + 1);
            // An unterminated string runs to the end of the text and is copied unchanged.
            j = j == std::string_view::npos ? text.size() : j + 1;
            result += text.substr(i, j - i);
            i = j;
        } else if (IsNameChar(c)) {
            size_t j = i;
            while (j < text.size() && IsNameChar(text[j])) ++j;
            const std::string_view word = text.substr(i, j - i);
            // Numbers (1e5, 18) are not identifiers.
            const std::string name = IsDigit(c) ? std::string(word) : RenameIdentifier(word);
            // An identifier that appears several times is listed only once, under its parser name,
            // compared exactly.
            if (renamed && name != word) {
                bool listed = false;
                for (const TRenamedIdentifier& r : *renamed) listed = listed || r.ParserName == name;
                if (!listed) renamed->push_back({name, std::string(word)});
            }
            result += name;
            i = j;
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

std::string WrittenName(const TRenamedIdentifiers& renamed, std::string_view parserName) {
    // The first match wins, and case is ignored, so a parser that reports the name in another case
    // still finds it.
    for (const TRenamedIdentifier& r : renamed)
        if (SameText(r.ParserName, parserName)) return r.Written;
    return std::string(parserName);
}

std::string FormulaForMessage(std::string_view formula) {
    // A text of 250 characters becomes its first 100 followed by "... (250 characters)"; one of
    // 200 characters or fewer is returned whole.
    if (formula.size() <= 200) return std::string(formula);
    return std::string(formula.substr(0, 100)) + "... (" + std::to_string(formula.size()) + " characters)";
}

std::string UnknownNameMessage(const TFormulaNameUse& use, const std::string& name) {
    // The first line ends one of two ways, depending on whether the use names a dataset.
    std::string text = use.User + " uses the unknown name \"" + name + "\": it is no formula name" +
                       (use.DataSet.empty() ? ", and " + use.DataSetOwner + " names no setup variable dataset."
                                            : " and no setup variable of the dataset \"" + use.DataSet + "\".");
    text += "\n" + FormulaNamesLine(use, true);
    // The third line is added only when some variable of the dataset cannot be named.
    const std::string unnamed = VariablesNoFormulaCanNameLine(use.DataSet, use.Known, use.Kind);
    return unnamed.empty() ? text : text + "\n" + unnamed;
}

std::string FormulaNamesLine(const TFormulaNameUse& use, bool listVariables) {
    std::string text =
        "The names it can use: " + std::string(use.FormulaNames) + ", the built-in functions (EXP, LN, ...)";
    // Without a dataset, the variables are described by the key that would name one; with one but
    // without ListVariables, by the dataset's name.
    if (use.DataSet.empty()) return text + " and the setup variables of a " + use.DataSetKey + ".";
    if (!listVariables) return text + " and the setup variables of \"" + use.DataSet + "\".";
    if (use.Known.empty()) return text + "; the dataset \"" + use.DataSet + "\" holds no setup variables.";
    std::string named;
    for (const std::string& name : use.Known)
        if (WhyNoFormulaCanName(name, use.Kind).empty()) named += (named.empty() ? "" : ", ") + name;
    if (named.empty())
        return text + "; the dataset \"" + use.DataSet + "\" holds no setup variable that a " + use.Kind.Name +
               " can name.";
    return text + " and the setup variables of \"" + use.DataSet + "\": " + named + ".";
}

}  // namespace kestro
