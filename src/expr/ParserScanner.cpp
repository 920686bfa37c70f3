/*
 * Splits script lines into statement pieces and supplies the word and constant rules that the
 * compilers share. TParserScanner walks the lines and keeps its position between calls. NextToken
 * skips comments, copies strings and other text into a pending buffer, and stops at the next ":=",
 * ";" or keyword. It leaves the text before that stop in Pending() and appends both the text and
 * the token to a running statement text. The free functions test identifiers and reserved words,
 * search text while skipping double-quoted strings and, if asked, "//" comments, and turn constant
 * texts into Variant values.
 */
#include "expr/ParserScanner.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "expr/ParserErrors.h"

namespace kestro {

// Indexed by TOperatorLevel, so the entries must stay in that enum's order; each opcode is the
// matching TOpcode value, e.g. "OR" gives 21, opOr.
const TOperatorDef OperatorTable[olCount] = {
    {"OR", true, false, 21},  {"XOR", true, false, 20}, {"AND", true, false, 22}, {"=", false, false, 18},
    {"<>", false, false, 19}, {"<", false, false, 14},  {"<=", false, false, 15}, {">", false, false, 16},
    {">=", false, false, 17}, {"SHL", true, false, 25}, {"SHR", true, false, 26}, {"+", false, false, 3},
    {"-", false, false, 4},   {"*", false, false, 5},   {"DIV", true, false, 8},  {"MOD", true, false, 7},
    {"/", false, false, 6},   {"NOT", true, true, 23},  {"~", false, true, 24},
};

namespace {

struct TKeyword {
    const char* Text;
    int Token;
};
// Statement keywords; KeywordToken and IsReservedWord scan this list one by one, without regard to
// case.
const TKeyword Keywords[] = {
    {"BEGIN", tkBegin},   {"BREAK", tkBreak}, {"DO", tkDo},           {"DOWNTO", tkDownto},
    {"ELSE", tkElse},     {"END", tkEnd},     {"FOR", tkFor},         {"IF", tkIf},
    {"REPEAT", tkRepeat}, {"TO", tkTo},       {"THEN", tkThen},       {"UNTIL", tkUntil},
    {"WHILE", tkWhile},   {"TRY", tkTry},     {"FINALLY", tkFinally}, {"EXCEPT", tkExcept},
};
// Words that are not statement keywords but still may not serve as names: the word operators and
// the named constants that ParseConstant knows.
const char* const OtherReserved[] = {"DIV", "MOD", "XOR",  "OR",    "AND",  "NOT",       "SHL",
                                     "SHR", "PI",  "TRUE", "FALSE", "NULL", "UNASSIGNED"};

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Gives 0 for a run that is no keyword; the token kinds start at 1, so 0 never stands for a token.
int KeywordToken(std::string_view run) {
    for (const auto& k : Keywords)
        if (SameText(run, k.Text)) return k.Token;
    return 0;
}

}  // namespace

bool IsReservedWord(std::string_view name) {
    // Any operator character makes the name reserved, e.g. "a+b", before the word lists are
    // checked.
    if (name.find_first_of("+-*/^~><=") != std::string_view::npos) return true;
    for (const auto& k : Keywords)
        if (SameText(name, k.Text)) return true;
    for (const char* w : OtherReserved)
        if (SameText(name, w)) return true;
    return false;
}

bool IsValidIdentifier(std::string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = name[i];
        // Letters, "_" and bytes from 192 up may stand anywhere, and digits only after the first
        // character: "_a1" passes, "1a" fails.
        bool ok = IsAsciiLetter(c) || c == '_' || c >= 192 || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

bool IsWordChar(unsigned char c) { return (c >= '0' && c <= '9') || IsAsciiLetter(c) || c == '_' || c >= 192; }

std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

bool IsHexNumber(std::string_view s) {
    // "$" followed by one to eight hexadecimal digits: "$FF" passes, while "$" alone and
    // "$123456789" fail.
    if (s.size() < 2 || s.size() >= 10 || s[0] != '$') return false;
    for (size_t i = 1; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

bool IsInsideString(std::string_view text, size_t pos) {
    // Counts the double quotes before pos, and an odd count means pos is inside a string; a
    // doubled quote inside a string adds two and leaves the parity as it was.
    size_t quotes = 0;
    for (size_t i = 0; i < pos && i < text.size(); ++i)
        if (text[i] == '"') ++quotes;
    return quotes % 2 == 1;
}

bool IsInsideStringOrComment(std::string_view text, size_t pos, bool* comment) {
    bool inString = false;
    if (comment) *comment = false;
    for (size_t i = 0; i < pos && i < text.size(); ++i) {
        if (text[i] == '"')
            inString = !inString;
        else if (!inString && text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/' && i + 1 < pos) {
            // Reached only when the second slash also lies before pos, so a position between the
            // two slashes still counts as code.
            if (comment) *comment = true;
            return true;
        }
    }
    return inString;
}

size_t FindTextNoCase(std::string_view text, std::string_view what, size_t from) {
    if (what.empty() || what.size() > text.size()) return std::string_view::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i)
        if (SameText(text.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

size_t FindOutsideStrings(std::string_view text, std::string_view what, size_t from) {
    // Works out the string state at from first, so a search that starts inside a string skips to
    // its end; unlike FindWord, the match here is case-sensitive and needs no word boundary.
    bool inString = IsInsideString(text, from);
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        if (!inString && text.compare(i, what.size(), what) == 0) return i;
        if (text[i] == '"') inString = !inString;
    }
    return std::string_view::npos;
}

namespace {
size_t FindWord(std::string_view text, std::string_view word, size_t from, bool stopAtComment) {
    bool inString = IsInsideString(text, from);
    for (size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        // With stopAtComment the search ends at the first "//" outside strings, so a word in a
        // trailing comment is not found.
        if (!inString && stopAtComment && c == '/' && i + 1 < text.size() && text[i + 1] == '/')
            return std::string_view::npos;
        if (!inString && i + word.size() <= text.size() && SameText(text.substr(i, word.size()), word)) {
            // The match must not touch another word character on either side: a search for "TO"
            // skips "TOTAL" and "AUTO".
            bool before = i > 0 && IsWordChar(text[i - 1]);
            bool after = i + word.size() < text.size() && IsWordChar(text[i + word.size()]);
            if (!before && !after) return i;
        }
        if (c == '"') inString = !inString;
    }
    return std::string_view::npos;
}
}  // namespace

size_t FindWordOutsideStrings(std::string_view text, std::string_view word, size_t from) {
    return FindWord(text, word, from, false);
}

size_t FindWordInCode(std::string_view text, std::string_view word, size_t from) {
    return FindWord(text, word, from, true);
}

bool FindWordInLines(const TStringLines& lines, std::string_view name, int& line, int& column) {
    for (int l = line; l < static_cast<int>(lines.size()); ++l) {
        // Only the starting line is searched from column, and later lines from their start. On
        // success, line and column point at the hit, so to find the next one the caller must move
        // column past it, or the same hit comes back again.
        size_t from = l == line ? static_cast<size_t>(column) : 0;
        size_t at = FindWordInCode(lines[l], name, from);
        if (at != std::string_view::npos) {
            line = l;
            column = static_cast<int>(at);
            return true;
        }
    }
    return false;
}

bool ParseStringConstant(std::string_view text, Variant& value) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '"') {
            // A doubled quote stands for one quote and must be followed by at least the closing
            // quote; a lone quote makes the parse return false.
            if (i + 2 < text.size() && text[i + 1] == '"') {
                out += '"';
                ++i;
            } else {
                return false;  // a lone double quote inside
            }
        } else {
            out += text[i];
        }
    }
    value.SetString(std::move(out));
    return true;
}

bool ParseConstant(std::string_view text, Variant& value) {
    if (text.empty()) return false;
    if (SameText(text, "PI")) {
        value.SetDouble(M_PI);
        return true;
    }
    if (SameText(text, "-PI")) {
        value.SetDouble(-M_PI);
        return true;
    }
    if (SameText(text, "TRUE")) {
        value.SetBool(true);
        return true;
    }
    if (SameText(text, "FALSE")) {
        value.SetBool(false);
        return true;
    }
    if (SameText(text, "NULL")) {
        value.SetNull();
        return true;
    }
    if (SameText(text, "UNASSIGNED")) {
        value.Clear();
        return true;
    }
    // Two to twelve characters in single quotes are taken as a date, and a failure here returns
    // false without trying the other forms.
    if (text.size() <= 12 && text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        // A date in the short form month/day/year.
        std::string inner(text.substr(1, text.size() - 2));
        int m, d, y, used = 0;
        if (std::sscanf(inner.c_str(), "%d/%d/%d%n", &m, &d, &y, &used) == 3 &&
            used == static_cast<int>(inner.size())) {
            // Two-digit years are mapped to a century: 49 gives 2049 and 50 gives 1950.
            if (y < 100) y += y < 50 ? 2000 : 1900;
            double date;
            if (EncodeDateValue(y, m, d, date)) {
                value.SetDate(date);
                return true;
            }
        }
        return false;
    }
    if (IsHexNumber(text)) {
        // Eight digits at most fit in 32 unsigned bits, and the result is then stored as a signed
        // integer, so "$FFFFFFFF" wraps to -1.
        uint32_t v = static_cast<uint32_t>(std::strtoul(std::string(text.substr(1)).c_str(), nullptr, 16));
        value.SetInt(static_cast<int32_t>(v));
        return true;
    }
    std::string s(text);
    long double x;
    if (ParseRealText(s, x)) {
        // Only a text without a decimal point whose value is whole and below 2147483647 in
        // magnitude becomes an integer: "12" gives 12, while "12.0" and "2147483647" give doubles.
        bool hasPoint = s.find('.') != std::string::npos;
        if (!hasPoint && x == std::trunc(x) && std::fabs(x) < 2147483647.0L)
            value.SetInt(static_cast<int32_t>(x));
        else
            value.SetDouble(static_cast<double>(x));
        return true;
    }
    return false;
}

void TParserScanner::Start(const TStringLines& lines) {
    // Only the address of the lines is kept, so they must stay alive and unchanged while NextToken
    // is called.
    FLines = &lines;
    FPending.clear();
    FLineText.clear();
    FStatement.clear();
    FTokenText.clear();
    FTrimmed.clear();
    FToken = 0;
    FTokenLength = 0;
    FLine = 0;
    FColumn = 0;
}

void TParserScanner::AppendPart(std::string& to, const std::string& part) {
    if (part.empty()) return;
    // Parts are joined with one space, and empty parts are dropped so that no doubled spaces
    // appear.
    if (!to.empty()) to += ' ';
    to += part;
}

void TParserScanner::ClearStatement() {
    FStatement.clear();
    FTokenText.clear();
}

std::string TParserScanner::StatementText(bool withToken) const {
    std::string s = TrimBlanks(FStatement);
    // The current token is added only after some text, so a statement that so far holds nothing
    // gives an empty string even with withToken.
    if (withToken && !s.empty() && !FTokenText.empty()) s += " " + FTokenText;
    return s;
}

int TParserScanner::NextToken() {
    // The previous token joins the statement before scanning goes on, so FStatement holds every
    // piece and token since ClearStatement.
    AppendPart(FStatement, FTokenText);
    FTokenText.clear();
    FPending.clear();
    const TStringLines& lines = *FLines;
    const int count = static_cast<int>(lines.size());
    // Scanning resumes right after the previous token on the current line; on the first call both
    // values are 0.
    size_t pos = static_cast<size_t>(FColumn) + static_cast<size_t>(FTokenLength);
    FTokenLength = 0;
    // Local to one call: a "{...}" comment may run over several lines, but no token can end inside
    // it because nothing is matched there.
    bool inBrace = false;
    // A line end closes the current line's text, which is trimmed and joined to the pending text
    // with one space.
    auto lineBreak = [&]() {
        AppendPart(FPending, TrimBlanks(FLineText));
        FLineText.clear();
        ++FLine;
        pos = 0;
    };
    auto finishEof = [&]() {
        FToken = tkEof;
        // The end of the script stands after the last character of the last line.
        FLine = count > 0 ? count - 1 : 0;
        FColumn = count > 0 ? static_cast<int>(lines[FLine].size()) : 0;
        FTokenLength = 0;
    };
    while (true) {
        if (FLine >= count) {
            finishEof();
            break;
        }
        const std::string& cur = lines[FLine];
        if (pos >= cur.size()) {
            lineBreak();
            continue;
        }
        unsigned char c = cur[pos];
        if (inBrace) {
            if (c == '}') inBrace = false;
            ++pos;
            continue;
        }
        if (c == '\t') {
            FLineText += ' ';
            ++pos;
        } else if (c == '"') {
            FLineText += '"';
            ++pos;
            // A string is copied up to its closing quote without any check for comments or
            // keywords; when it runs over a line end, the break becomes one space, and lineBreak's
            // trimming drops the blanks around it.
            while (true) {
                if (FLine >= count) {
                    throw ESyntaxError("The string exceeds the end of the script. Expression: ");
                }
                const std::string& l = lines[FLine];
                if (pos >= l.size()) {
                    lineBreak();
                    if (FLine >= count) throw ESyntaxError("The string exceeds the end of the script. Expression: ");
                    continue;
                }
                char ch = l[pos++];
                FLineText += ch;
                if (ch == '"') break;
            }
        } else if (c == '/' && pos + 1 < cur.size() && cur[pos + 1] == '/') {
            // A "//" comment ends the scan of this line.
            pos = cur.size();
        } else if (c == '{') {
            inBrace = true;
            ++pos;
        } else if (c == ':' && pos + 1 < cur.size() && cur[pos + 1] == '=') {
            FToken = tkAssign;
            FColumn = static_cast<int>(pos);
            FTokenLength = 2;
            FTokenText = ":=";
            break;
        } else if (c == ';') {
            FToken = tkSemicolon;
            FColumn = static_cast<int>(pos);
            FTokenLength = 1;
            FTokenText = ";";
            break;
        } else if (IsAsciiLetter(c)) {
            size_t end = pos;
            while (end < cur.size() && IsAsciiLetter(cur[end])) ++end;
            std::string_view run(cur.data() + pos, end - pos);
            int kw = KeywordToken(run);
            if (kw) {
                FToken = kw;
                FColumn = static_cast<int>(pos);
                FTokenLength = static_cast<int>(run.size());
                FTokenText = std::string(run);
                break;
            }
            FLineText.append(run);
            pos = end;
        } else {
            FLineText += static_cast<char>(c);
            ++pos;
        }
    }
    // At the end of the script, a last line with no text adds nothing, so the pending text gets no
    // trailing empty part.
    if (FToken != tkEof || !FLineText.empty()) {
        AppendPart(FPending, TrimBlanks(FLineText));
        FLineText.clear();
    }
    // FTrimmed is what Pending() returns; it joins the statement after the previous token and
    // before this one.
    FTrimmed = TrimBlanks(FPending);
    AppendPart(FStatement, FTrimmed);
    return FToken;
}

}  // namespace kestro
