#pragma once
// Lexical side of the formula and script language: the statement scanner, keyword and
// identifier rules, constants, and the text helpers the compilers share.
#include <string>
#include <string_view>
#include <vector>

#include "expr/Variant.h"
#include "platform/TextCompare.h"

namespace kestro {

using TStringLines = std::vector<std::string>;

enum TTokenKind : int {
    tkText = 1,
    tkAssign = 2,
    tkSemicolon = 3,
    tkFor = 4,
    tkTo = 5,
    tkDownto = 6,
    tkDo = 7,
    tkBegin = 8,
    tkEnd = 9,
    tkWhile = 10,
    tkRepeat = 11,
    tkUntil = 12,
    tkBreak = 13,
    tkIf = 14,
    tkThen = 15,
    tkElse = 16,
    tkEof = 17,
    tkTry = 18,
    tkFinally = 19,
    tkExcept = 20
};

// Operator table: level = index, in the order the expression compiler tries them.
enum TOperatorLevel : int {
    olOr = 0,
    olXor,
    olAnd,
    olEq,
    olNe,
    olLt,
    olLe,
    olGt,
    olGe,
    olShl,
    olShr,
    olAdd,
    olSub,
    olMul,
    olDiv,
    olMod,
    olSlash,
    olNot,
    olTilde,
    olCount
};
struct TOperatorDef {
    const char* Text;
    bool Word;    // matched as a whole word without regard to case
    bool Prefix;  // NOT and ~
    int Opcode;
};
extern const TOperatorDef OperatorTable[olCount];

bool IsReservedWord(std::string_view name);
bool IsValidIdentifier(std::string_view name);
bool IsWordChar(unsigned char c);

std::string TrimBlanks(std::string_view s);
bool IsHexNumber(std::string_view s);
bool IsInsideString(std::string_view text, size_t pos);
// True inside a string or after a "//" comment start outside strings (comment set then).
bool IsInsideStringOrComment(std::string_view text, size_t pos, bool* comment = nullptr);
size_t FindTextNoCase(std::string_view text, std::string_view what, size_t from = 0);
size_t FindOutsideStrings(std::string_view text, std::string_view what, size_t from = 0);
size_t FindWordOutsideStrings(std::string_view text, std::string_view word, size_t from = 0);
size_t FindWordInCode(std::string_view text, std::string_view word, size_t from = 0);
bool FindWordInLines(const TStringLines& lines, std::string_view name, int& line, int& column);

// Constants of the language (PI, TRUE, FALSE, NULL, UNASSIGNED, dates in single
// quotes, numbers, "$" hexadecimal numbers, strings in double quotes).
bool ParseConstant(std::string_view text, Variant& value);
bool ParseStringConstant(std::string_view text, Variant& value);

// Cuts script lines into (pending text, token) pairs.
class TParserScanner {
public:
    void Start(const TStringLines& lines);
    int NextToken();
    int Token() const { return FToken; }
    const std::string& TokenText() const { return FTokenText; }
    // The trimmed text read since the previous token.
    const std::string& Pending() const { return FTrimmed; }
    std::string StatementText(bool withToken) const;
    void ClearStatement();
    int LineIndex() const { return FLine; }
    int TokenColumn() const { return FColumn; }

private:
    void AppendPart(std::string& to, const std::string& part);
    const TStringLines* FLines = nullptr;
    std::string FPending, FLineText, FStatement, FTokenText, FTrimmed;
    int FToken = 0, FTokenLength = 0, FLine = 0, FColumn = 0;
};

}  // namespace kestro
