#include "impact/functions/FormulaNames.h"

#include "platform/TextCompare.h"

namespace kestro {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// The identifier with every run of letters that reads "to" replaced, when the
// identifier is more than that run.
std::string RenameIdentifier(std::string_view word) {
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
        if (SameText(run, "to") && run.size() < word.size())
            result += "_2_";
        else
            result += run;
        i = j;
    }
    return result;
}

}  // namespace

std::string ReplaceToInIdentifiers(std::string_view text, TRenamedIdentifiers* renamed) {
    std::string result;
    result.reserve(text.size() + 8);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // A string runs to the next double quote and keeps its text.
            size_t j = text.find('"', i + 1);
            j = j == std::string_view::npos ? text.size() : j + 1;
            result += text.substr(i, j - i);
            i = j;
        } else if (IsNameChar(c)) {
            size_t j = i;
            while (j < text.size() && IsNameChar(text[j])) ++j;
            const std::string_view word = text.substr(i, j - i);
            // Numbers (1e5, 18) are not identifiers.
            const std::string name = IsDigit(c) ? std::string(word) : RenameIdentifier(word);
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
    for (const TRenamedIdentifier& r : renamed)
        if (SameText(r.ParserName, parserName)) return r.Written;
    return std::string(parserName);
}

std::string FormulaForMessage(std::string_view formula) {
    if (formula.size() <= 200) return std::string(formula);
    return std::string(formula.substr(0, 100)) + "... (" + std::to_string(formula.size()) + " characters)";
}

std::string UnknownNameMessage(const TFormulaNameUse& use, const std::string& name) {
    std::string text = use.User + " uses the unknown name \"" + name + "\": it is no formula name" +
                       (use.DataSet.empty() ? ", and " + use.DataSetOwner + " names no setup variable dataset."
                                            : " and no setup variable of the dataset \"" + use.DataSet + "\".");
    return text + "\n" + FormulaNamesLine(use, true);
}

std::string FormulaNamesLine(const TFormulaNameUse& use, bool listVariables) {
    std::string text =
        "The names it can use: " + std::string(use.FormulaNames) + ", the built-in functions (EXP, LN, ...)";
    if (use.DataSet.empty()) return text + " and the setup variables of a " + use.DataSetKey + ".";
    if (!listVariables) return text + " and the setup variables of \"" + use.DataSet + "\".";
    if (use.Known.empty()) return text + "; the dataset \"" + use.DataSet + "\" holds no setup variables.";
    text += " and the setup variables of \"" + use.DataSet + "\": ";
    for (size_t i = 0; i < use.Known.size(); ++i) text += (i ? ", " : "") + use.Known[i];
    return text + ".";
}

}  // namespace kestro
