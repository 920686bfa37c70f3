// The optional function groups: date, variant and string, conversion, file, system and
// dataset functions called from formulas, and the functions that refuse to run.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ExprTestSupport.h"
#include "expr/GroupSupport.h"
#include "expr/HostRefs.h"

namespace kestro::test {

namespace {

// One table row: a formula written with single-quoted strings, and the text its value must convert
// to.
struct TCase {
    const char* Formula;
    const char* Expected;  // the value as text
};

// Formulas here write their string constants in single quotes; the language's are double.
std::string Q(std::string text) {
    // Every single quote becomes a double one, so a formula here cannot hold a literal single
    // quote. The quotes in QuotedStr's expected text come from the function, not from the formula.
    for (char& ch : text)
        if (ch == '\'') ch = '"';
    return text;
}

void ExpectCases(TParserFixture& f, std::initializer_list<TCase> cases) {
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Formula);
        // Compares through ToString, so each case checks the printed form, for dates the
        // month/day/year text.
        EXPECT_EQ(f.Eval(Q(c.Formula)).ToString(), c.Expected);
    }
}

// The formula compiles, and its run stops with the error that refuses the function name.
void ExpectRefused(TParserFixture& f, const std::string& name, const std::string& formula) {
    SCOPED_TRACE(formula);
    f.parser.SetExpressionText(Q(formula));
    // Compiling with the refused function must succeed; only Execute may refuse it, which is the
    // difference from ExpectRefusedWhenCompiled.
    EXPECT_NO_THROW(f.parser.Compile(false));
    try {
        f.parser.Execute();
        ADD_FAILURE() << "ran";
    } catch (const EFunctionRefused& e) {
        EXPECT_EQ(std::string(e.what()), "Function not allowed in formulas: " + name);
        // The refusal must also be catchable as EMathParserError, so callers that catch the
        // parser's general error type see it.
        EXPECT_NE(dynamic_cast<const EMathParserError*>(&e), nullptr);
    }
}

// The formula does not compile: the call of the function is refused, naming it.
void ExpectRefusedWhenCompiled(TParserFixture& f, const std::string& name, const std::string& formula) {
    SCOPED_TRACE(formula);
    f.parser.SetExpressionText(Q(formula));
    try {
        // Here Compile itself must throw. e.Name carries the refused name apart from the message
        // text.
        f.parser.Compile(false);
        ADD_FAILURE() << "compiled";
    } catch (const EFunctionRefused& e) {
        EXPECT_EQ(std::string(e.what()), "Function not allowed in formulas: " + name);
        EXPECT_EQ(e.Name, name);
    }
}

}  // namespace

TEST(Groups, RegisteredWithTheirGroups) {
    TEPRegFuncs reg;
    // Each setter is paired with the number of functions its group adds. Switching a group off
    // must remove exactly that many, and switching it on again must restore the count.
    const std::pair<void (TEPRegFuncs::*)(bool), int> groups[] = {{&TEPRegFuncs::SetDateFuncs, 15},
                                                                  {&TEPRegFuncs::SetDBFuncs, 8},
                                                                  {&TEPRegFuncs::SetVariantAndStringFuncs, 49},
                                                                  {&TEPRegFuncs::SetConvertFuncs, 26},
                                                                  {&TEPRegFuncs::SetFileFuncs, 39},
                                                                  {&TEPRegFuncs::SetSystemFuncs, 20}};
    for (auto [setter, size] : groups) {
        int before = reg.FuncList().Count();
        (reg.*setter)(false);
        EXPECT_EQ(before - reg.FuncList().Count(), size);
        (reg.*setter)(true);
        EXPECT_EQ(reg.FuncList().Count(), before);
    }
    EXPECT_EQ(reg.FuncList().FindFunction("IncMonth")->ArgCount, 2);
    // Format reports -1: it takes a varying number of arguments, as its calls in Conversions with
    // two to five of them show.
    EXPECT_EQ(reg.FuncList().FindFunction("Format")->ArgCount, -1);
    EXPECT_EQ(reg.FuncList().FindFunction("DecodeTime")->ArgCount, 5);
    EXPECT_EQ(reg.FuncList().FindFunction("VarType")->Category, fct_Variant);
    EXPECT_EQ(reg.FuncList().FindFunction("Trim")->Category, fct_String);
    // With the date group off, DATE is no longer found by name, and FindFunction gives null for
    // it.
    reg.SetDateFuncs(false);
    EXPECT_EQ(reg.FuncList().FindFunction("DATE"), nullptr);
}

TEST(Groups, Dates) {
    TParserFixture f;
    // Dates are day counts from 30 December 1899, with the time as the fraction. 1 January 2000 is
    // 100 years of 365 days plus 24 leap days plus 2, which gives 36526, and 6:00 is 0.25. For
    // -1.25 the day part is -1, which is 29 December 1899, so EXTRACTDAY gives 29. DAYOFWEEK gives
    // 5 for a Thursday. IncMonth clamps to the month's last day: 31 January plus one month is 29
    // February 2012. DateTimeToFileDate puts the date word (day 1 plus month 1 shifted by 5 gives
    // 33) in the high half: 33 * 65536 = 2162688. 1 January 1980 is day 29221.
    ExpectCases(f, {
                       {"Extended(ENCODEDATE(1899, 12, 30))", "0"},
                       {"Extended(ENCODEDATE(2000, 1, 1))", "36526"},
                       {"EXTRACTYEAR(ENCODEDATE(2012, 10, 18))", "2012"},
                       {"DAYOFWEEK(ENCODEDATE(2012, 10, 18))", "5"},
                       {"EXTRACTMONTH(36526.75)", "1"},
                       {"EXTRACTDAY(-1.25)", "29"},
                       {"IsLeapYear(2000)", "1"},
                       {"IsLeapYear(1900)", "0"},
                       {"Extended(EncodeTime(6, 0, 0, 0))", "0.25"},
                       {"DateToStr(IncMonth(ENCODEDATE(2012, 1, 31), 1))", "2/29/2012"},
                       {"DateToStr(IncMonth(ENCODEDATE(2012, 1, 31), -2))", "11/30/2011"},
                       {"DateTimeToStr(36526.75)", "1/1/2000 18:00:00"},
                       {"VarToStr(ENCODEDATE(2012, 10, 18))", "10/18/2012"},
                       {"VarToStr(VarFromDateTime(1.5))", "12/31/1899 12:00:00"},
                       {"FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', 36526.5)", "2000-01-01 12:00:00.000"},
                       {"FormatDateTime('dddd d mmmm yy h:nn am/pm', 41200.75)", "Thursday 18 October 12 6:00 pm"},
                       {"Extended(StrToDate('10/18/2012'))", "41200"},
                       {"Extended(StrToDateTime('1/1/2000 6:00 PM'))", "36526.75"},
                       {"Extended(StrToTime('12:00'))", "0.5"},
                       {"DateTimeToFileDate(ENCODEDATE(1980, 1, 1))", "2162688"},
                       {"Extended(FileDateToDateTime(2162688))", "29221"},
                   });
    // 2011 has no 29 February and hour 24 is out of range, so both throw EConvertError. Text dates
    // read the month first, so '31/12/2012' fails on month 31.
    EXPECT_THROW(f.Eval("ENCODEDATE(2011, 2, 29)"), EConvertError);
    EXPECT_THROW(f.Eval("EncodeTime(24, 0, 0, 0)"), EConvertError);
    EXPECT_THROW(f.Eval(Q("StrToDate('31/12/2012')")), EConvertError);
    // DATE() gives the Date kind and drops the time of day, so it lies within one day of Now()
    // even if midnight passes between the calls.
    double now = static_cast<double>(f.Eval("Now()").ToReal());
    EXPECT_EQ(f.Eval("DATE()").Kind(), TVarKind::Date);
    EXPECT_NEAR(static_cast<double>(f.Eval("DATE()").ToReal()), std::trunc(now), 1);
}

TEST(Groups, ArgumentsThatReceiveValues) {
    TParserFixture f;
    // Arguments that are names receive values: DecodeDate fills Y, M and D, which gives 2012 *
    // 10000 + 10 * 100 + 18.
    EXPECT_EQ(f.Eval("Z := DecodeDate(ENCODEDATE(2012, 10, 18), Y, M, D); RESULT := Y * 10000 + M * 100 + D").ToInt32(),
              20121018);
    // 0.75 plus 1.5 seconds is 18:00:01.500, so H * 1E6 + S * 1000 + MS is 18000000 + 1000 + 500 =
    // 18001500.
    EXPECT_EQ(f.Eval("Z := DecodeTime(0.75 + 1.5 / 86400, H, N, S, MS); RESULT := H * 1E6 + N * 1E4 + S * 1000 + MS")
                  .ToInt32(),
              18001500);
    // ReplaceDate keeps DT's time and takes the other value's date, giving 200 + 0.25. ReplaceTime
    // keeps DT's date and takes the time 0.5.
    EXPECT_EQ(f.Eval("DT := 100.25; Z := ReplaceDate(DT, 200.5); RESULT := Extended(DT)").ToReal(), 200.25);
    EXPECT_EQ(f.Eval("DT := 100.25; Z := ReplaceTime(DT, 200.5); RESULT := Extended(DT)").ToReal(), 100.5);
    // Positions count from 1. Deleting 3 characters from position 2 of 'abcdef' removes 'bcd', and
    // inserting 'cd' at position 3 of 'abef' gives 'abcdef'.
    EXPECT_EQ(f.Eval(Q("S := 'abcdef'; Z := Delete(S, 2, 3); RESULT := S")).ToString(), "aef");
    EXPECT_EQ(f.Eval(Q("S := 'abef'; Z := Insert('cd', S, 3); RESULT := S")).ToString(), "abcdef");
    EXPECT_EQ(f.Eval(Q("S := 'ab'; Z := SetLength(S, 4); RESULT := Length(S)")).ToInt32(), 4);
    // The doubled '#' inside the quotes becomes a single '#' in the result, and S keeps only what
    // follows the closing quote.
    EXPECT_EQ(f.Eval(Q("S := '#a##b# rest'; T := AnsiExtractQuotedStr(S, '#'); RESULT := T + '|' + S")).ToString(),
              "a#b| rest");
    f.Set("LINES", Variant::FromString("a\nb\r\nc\rd"));
    // A lone LF and a lone CR each become CRLF, and a CRLF already there stays a single CRLF.
    EXPECT_EQ(f.Eval("AdjustLineBreaks(LINES)").ToString(), "a\r\nb\r\nc\r\nd");
    // TextToFloat returns 1 on success and writes the number into V, so 1 * 10 + 1.5 = 11.5. On
    // 'x' it returns 0 and leaves V at 7.
    EXPECT_EQ(f.Eval(Q("V := 7; RESULT := TextToFloat('1.5', V, 0) * 10 + V")).ToReal(), 11.5);
    EXPECT_EQ(f.Eval(Q("V := 7; RESULT := TextToFloat('x', V, 0) * 10 + V")).ToReal(), 7);
    EXPECT_EQ(f.Eval(Q("V := 0; Z := TextToFloat('2.25', V, 1); RESULT := VarType(V)")).ToInt32(), 6);
    EXPECT_THROW(f.Eval(Q("AnsiQuotedStr('a', '')")), EConvertError);
}

TEST(Groups, Strings) {
    TParserFixture f;
    // CompareStr gives the difference of the first unequal characters, 'a' minus 'c' = -2.
    // CompareText ignores case, so 'b' against 'A' gives 1, while AnsiCompareStr gives only -1.
    // With 3 as its last argument StringReplace replaces every 'X' though 'x' was asked for; with
    // 0 it replaces only the first exact match. Copy past the end gives an empty string, and
    // Length counts the characters of a number's text.
    ExpectCases(f, {
                       {"AnsiCompareStr('a', 'b')", "-1"},
                       {"AnsiCompareText('ABC', 'abc')", "0"},
                       {"CompareStr('a', 'c')", "-2"},
                       {"CompareText('b', 'A')", "1"},
                       {"AnsiSameText('Abc', 'aBC')", "1"},
                       {"AnsiSameStr('Abc', 'aBC')", "0"},
                       {"AnsiPos('cd', 'abcdef')", "3"},
                       {"Pos('x', 'abc')", "0"},
                       {"AnsiQuotedStr('it', '#')", "#it#"},
                       {"QuotedStr('a')", "'a'"},
                       {"Concat('a', 1, 2.5)", "a12.5"},
                       {"Copy('abcdef', 2, 3)", "bcd"},
                       {"Copy('abc', 5, 1)", ""},
                       {"IsDelimiter('-,', 'a,b', 2)", "1"},
                       {"LastDelimiter('.', 'a.b.c')", "4"},
                       {"Length(12345)", "5"},
                       {"StringReplace('aXbXc', 'x', '-', 3)", "a-b-c"},
                       {"StringReplace('aXbXc', 'X', '-', 0)", "a-bXc"},
                       {"Trim('  a b ')", "a b"},
                       {"TrimLeft('  a ')", "a "},
                       {"TrimRight('  a ')", "  a"},
                       {"UpperCase('aBc')", "ABC"},
                       {"AnsiLowerCase('aBc')", "abc"},
                       {"Str(1.5)", " 1.50000000000000000E+0000"},
                       {"Str(2.5, 6, 2)", "  2.50"},
                   });
}

TEST(Groups, Variants) {
    TParserFixture f;
    // VarArrayCreate takes pairs of low and high bounds, then a type code, so two pairs give two
    // dimensions. VarArrayOf() with no items has high bound -1, below its low bound 0. VarAsType
    // with code 3 turns 3.5 into 4 and its VarType reads back as 3.
    ExpectCases(f, {
                       {"VarArrayHighBound(VarArrayCreate(0, 4, 12), 1)", "4"},
                       {"VarIsEmpty(VarArrayCreate(0, 4))", "1"},
                       {"VarArrayDimCount(VarArrayCreate(1, 2, 0, 3, 5))", "2"},
                       {"VarType(VarArrayCreate(0, 1, 5))", "8197"},
                       {"VarArrayLowBound(VarArrayOf(1, 2, 3), 1)", "0"},
                       {"VarArrayHighBound(VarArrayOf(), 1)", "-1"},
                       {"VarType(1.5)", "5"},
                       {"VarType('a')", "256"},
                       {"VarType(VarAsType(3.7, 3))", "3"},
                       {"VarAsType(3.5, 3)", "4"},
                       {"VarToStr(VarAsType('12', 5) + 1)", "13"},
                       {"VarIsNull(VarAsType(1, 1))", "1"},
                       {"VarIsArray(VarArrayOf(1))", "1"},
                       {"VarType(VarFromDateTime(2))", "7"},
                   });
    // VarArrayRedim changes the array held in A, so the high bound read afterwards is the new 5.
    EXPECT_EQ(
        f.Eval("A := VarArrayCreate(0, 1, 12); Z := VarArrayRedim(A, 5); RESULT := VarArrayHighBound(A, 1)").ToInt32(),
        5);
    // VarClear empties V in place. VarCopy and VarCast write into V and W, and adding the string
    // 'x' to 2.5 concatenates them.
    EXPECT_EQ(f.Eval("V := 1; Z := VarClear(V); RESULT := VarIsEmpty(V)").ToInt32(), 1);
    EXPECT_EQ(f.Eval(Q("Z := VarCopy(V, 'x'); Z := VarCast(W, 2.5, 8); RESULT := V + W")).ToString(), "x2.5");
    // An unknown type code throws EVariantError instead of returning a value.
    EXPECT_THROW(f.Eval("VarAsType(1, 9999)"), EVariantError);
}

// An array variable holds its own elements: changing a copy, whatever the
// way, leaves the array it was copied from as it was, and a host's array
// handed to a formula comes back unchanged.
TEST(Groups, ArrayCopiesAreIndependent) {
    TParserFixture f;
    // Whichever way B is changed, A must still hold 1 at index 0 with high bound 1, giving 1 * 10
    // + 1 = 11.
    for (const char* change : {"B[0] := 9", "SetLength(B, 1)", "Z := VarArrayRedim(B, 0)"}) {
        SCOPED_TRACE(change);
        EXPECT_EQ(f.Eval(std::string("A := VarArrayOf(1, 2); B := A; ") + change +
                         "; RESULT := A[0] * 10 + VarArrayHighBound(A, 1)")
                      .ToInt32(),
                  11);
    }
    Variant host = f.Eval("VarArrayOf(4, 5)");
    f.Set("H", host);
    // Assigning an element of the host's array inside a formula changes only the formula's copy;
    // the host Variant still reads 5.
    EXPECT_EQ(f.Eval("H[1] := 7; RESULT := H[1]").ToInt32(), 7);
    EXPECT_EQ(host.ArrayValue()->Items[1].ToInt32(), 5);
}

TEST(Groups, Conversions) {
    TParserFixture f;
    // FormatFloat rounds halves away from zero ('0' of 999.5 gives 1000), and a value that rounds
    // to zero prints with no minus sign. FormatCurr rounds 1.005 up to 1.01 because currency keeps
    // exactly four decimals, as CurrToStr(1.23456) giving 1.2346 shows. Infinity and NaN print as
    // INF and NAN in FormatFloat but as +Inf and Nan in Str. StrToInt reads '$' as hex and ignores
    // spaces: 31 + 10 = 41. IntToHex of -1 gives all 8 digits of its 32-bit form though 1 digit
    // was asked for. Extended and Integer give 0 for text that is no number.
    ExpectCases(f, {
                       {"FloatToStr(1.5)", "1.5"},
                       {"FloatToStr(1/3)", "0.333333333333333"},
                       {"FloatToStr(1.5E20)", "1.5E20"},
                       {"FloatToStrF(1234.5678, 2, 15, 2)", "1234.57"},
                       {"FloatToStrF(1234.5678, 3, 15, 1)", "1,234.6"},
                       {"FloatToStrF(1234.6, 1, 4, 2)", "1.235E+03"},
                       {"FloatToStrF(-2, 4, 15, 2)", "($2.00)"},
                       {"FormatFloat('#,##0.00', 1234567.891)", "1,234,567.89"},
                       {"FormatFloat('0.###', 2.5)", "2.5"},
                       {"FormatFloat('000', 7)", "007"},
                       {"FormatFloat('0.00;(0.00)', -3.14159)", "(3.14)"},
                       {"FormatFloat('0.0E+00', 12345)", "1.2E+04"},
                       {"FormatFloat('0.0E+00', EXP(100000))", "INF"},
                       {"FormatFloat('0.0E+00', -EXP(100000))", "-INF"},
                       {"FormatFloat('0.0E+00', EXP(100000) - EXP(100000))", "NAN"},
                       {"FormatCurr('#,##0.00', 12345.5)", "12,345.50"},
                       {"FormatCurr('0.00', 1.005)", "1.01"},
                       {"FormatFloat('0.00', -0.001)", "0.00"},
                       {"FormatFloat('0', 999.5)", "1000"},
                       {"FormatFloat('0.0', 0.05)", "0.1"},
                       {"FloatToStrF(-0.004, 2, 15, 2)", "0.00"},
                       {"FloatToStrF(123456789012, 2, 15, 0)", "123456789012"},
                       {"Str(-2.5, 0, 0)", "-3"},
                       {"Str(EXP(100000))", "+Inf"},
                       {"Str(EXP(100000) - EXP(100000))", "Nan"},
                       {"Format('%d items at %.2f: %s', 3, 1.5, 'ok')", "3 items at 1.50: ok"},
                       {"Format('%5d|%-4s|%x', 42, 'ab', 255)", "   42|ab  |FF"},
                       {"Format('%1:s-%0:s', 'a', 'b')", "b-a"},
                       {"FmtLoadStr(1, 2)", ""},
                       {"FormatMaskText('(000) 000-0000;0;_', '5551234567')", "(555) 123-4567"},
                       {"IntToHex(255, 4)", "00FF"},
                       {"IntToHex(-1, 1)", "FFFFFFFF"},
                       {"IntToStr(-7)", "-7"},
                       {"StrToInt('$1F') + StrToInt(' 10 ')", "41"},
                       {"StrToIntDef('x', 9)", "9"},
                       {"StrToFloat('2.5E1')", "25"},
                       {"VarType(StrToCurr('1.23456'))", "6"},
                       {"CurrToStr(1.23456)", "1.2346"},
                       {"Extended('1.5')", "1.5"},
                       {"Extended('abc')", "0"},
                       {"Integer(2.5)", "2"},
                       {"Integer('x')", "0"},
                   });
    // The strict conversions throw EConvertError for trailing text, a comma as decimal mark, a
    // string for %d, and too few arguments for the format.
    EXPECT_THROW(f.Eval(Q("StrToInt('12a')")), EConvertError);
    EXPECT_THROW(f.Eval(Q("StrToFloat('1,5')")), EConvertError);
    EXPECT_THROW(f.Eval(Q("Format('%d', 'a')")), EConvertError);
    EXPECT_THROW(f.Eval(Q("Format('%d %d', 1)")), EConvertError);
    // A width or precision taken from an argument is bounded as a written one.
    EXPECT_EQ(f.Eval(Q("Length(Format('%*d|%.*d', 100000, 1, 3, 7))")).ToInt32(), 100004);
    // In the call before, 1 is padded to width 100000, then '|' and '007' (precision 3) follow,
    // 100004 characters in all. A width of 100001 lies past the limit and throws, as do a
    // precision of 2000000000 and a written width of 100001.
    EXPECT_THROW(f.Eval(Q("Format('%*d', 100001, 1)")), EConvertError);
    EXPECT_THROW(f.Eval(Q("Format('%.*d', 2000000000, 1)")), EConvertError);
    EXPECT_THROW(f.Eval(Q("Format('%100001d', 1)")), EConvertError);
}

TEST(Groups, FileNamesAndReads) {
    TParserFixture f;
    test::TempFolder temp("kestro_groups");
    // The files live in a temporary folder, and data.txt holds ten bytes, which the seek below
    // measures.
    std::filesystem::path dir = temp.Path();
    std::string file = (dir / "data.txt").string();
    std::ofstream(file) << "0123456789";
    f.Set("F", Variant::FromString(file));
    f.Set("DIR", Variant::FromString(dir.string()));
    // Path functions work on the text of '/' paths: a dot in a folder name is not an extension,
    // and there is no drive part. ExtractRelativePath works from the folder of its first argument,
    // or from the argument itself when it ends in '/'. FileSearch skips a folder in its ';' list
    // that does not exist. A missing file gives -1 for both attributes and age.
    ExpectCases(f, {
                       {"ChangeFileExt('/a/b.c/name.txt', '.csv')", "/a/b.c/name.csv"},
                       {"ChangeFileExt('/a/b.c/name', '.csv')", "/a/b.c/name.csv"},
                       {"ExtractFileExt('/a/b.c/name')", ""},
                       {"ExtractFileName('/a/b/name.txt')", "name.txt"},
                       {"ExtractFilePath('/a/b/name.txt')", "/a/b/"},
                       {"ExtractFileDir('/a/b/name.txt')", "/a/b"},
                       {"ExtractFileDrive('/a/b')", ""},
                       {"IncludeTrailingPathDelimiter('/a')", "/a/"},
                       {"ExcludeTrailingPathDelimiter('/a/')", "/a"},
                       {"ExpandFileName('/a/./b/../c')", "/a/c"},
                       {"ExtractRelativePath('/a/b/base.txt', '/a/c/d.txt')", "../c/d.txt"},
                       {"ExtractRelativePath('/a/b/base.txt', '/a/b/c.txt')", "c.txt"},
                       {"ExtractRelativePath('/a/b/', '/x/y.txt')", "../../x/y.txt"},
                       {"ExtractRelativePath('/a/b/base.txt', '/a/b/c/d/')", "c/d/"},
                       {"IsPathDelimiter('a/b', 2)", "1"},
                       {"AnsiCompareFileName('ABC', 'abc')", "0"},
                       {"FileExists(F)", "1"},
                       {"FileExists(F + '.missing')", "0"},
                       {"DirectoryExists(DIR)", "1"},
                       {"FileExists(DIR)", "0"},
                       {"FileGetAttr(F + '.missing')", "-1"},
                       {"FileAge(F + '.missing')", "-1"},
                       {"FileSearch('data.txt', '/nonexistent;' + DIR)", file.c_str()},
                       {"ExtractShortPathName(F)", file.c_str()},
                   });
    EXPECT_GT(f.Eval("FileAge(F)").ToInt32(), 0);
    EXPECT_EQ(f.Eval("FileGetAttr(F) AND 16").ToInt32(), 0);
    EXPECT_GT(f.Eval("DiskSize(0)").ToReal(), 0);
    // Seeking 0 from origin 2 returns 10, the file's length, and the same formula closes the
    // handle.
    EXPECT_EQ(f.Eval("H := FileOpen(F, 0); P := FileSeek(H, 0, 2); Z := FileClose(H); RESULT := P").ToInt32(), 10);
    // A number that was never a handle gives -1 instead of throwing.
    EXPECT_EQ(f.Eval("FileSeek(12345, 0, 0)").ToInt32(), -1);
}

// A file a formula opens is closed when its evaluation ends: formulas run cell after cell
// leave no descriptor open, and a handle kept from an earlier evaluation finds nothing.
TEST(Groups, FilesOpenedCloseWithTheirEvaluation) {
    TParserFixture f;
    test::TempFolder temp("kestro_open_files");
    const std::string file = (std::filesystem::path(temp.Path()) / "data.txt").string();
    std::ofstream(file) << "0123456789";
    f.Set("F", Variant::FromString(file));
    // Counts the process's open descriptors by listing /proc/self/fd, so this test needs Linux.
    auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    // Each of the 2000 evaluations opens the file without closing it. The count must end where it
    // started, so each evaluation closed what it opened.
    const auto before = openDescriptors();
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(f.Eval("H := FileOpen(F, 0); RESULT := FileSeek(H, 0, 2)").ToInt32(), 10) << i;
    EXPECT_EQ(openDescriptors(), before);
    // The handle number outlives its evaluation as a value, but it then refers to nothing, so
    // seeking through it gives -1.
    const int32_t kept = f.Eval("FileOpen(F, 0)").ToInt32();
    EXPECT_GT(kept, 0);
    f.Set("H", Variant::FromInt(kept));
    EXPECT_EQ(f.Eval("FileSeek(H, 0, 2)").ToInt32(), -1);
}

TEST(Groups, SystemFunctions) {
    TParserFixture f;
    // MakeResult(1, 4, 5) builds a result whose severity, facility and code read back as 1, 4 and
    // 5, and Failed reports it. Random(0) gives 0, and Random(10) stays within 0 to 9.
    ExpectCases(f, {
                       {"Succeeded(0)", "1"},
                       {"Failed(MakeResult(1, 4, 5))", "1"},
                       {"ResultCode(MakeResult(1, 4, 5))", "5"},
                       {"ResultFacility(MakeResult(1, 4, 5))", "4"},
                       {"ResultSeverity(MakeResult(1, 4, 5))", "1"},
                       {"Random(0)", "0"},
                   });
    int r = f.Eval("Random(10)").ToInt32();
    EXPECT_TRUE(r >= 0 && r < 10);
    // Memory blocks are the engine's own, addressed by the references it gave out.
    EXPECT_EQ(f.Eval("A := AllocMem(8); B := AllocMem(8); RESULT := CompareMem(A, B, 8)").ToInt32(), 1);
    // After P grows to 16 bytes, comparing those 16 bytes with themselves gives 1, and FreeMem
    // sets P to 0, so R * 10 + P is 10.
    EXPECT_EQ(f.Eval("P := AllocMem(4); Z := ReallocMem(P, 16); R := CompareMem(P, P, 16); Z := FreeMem(P, 0); "
                     "RESULT := R * 10 + P")
                  .ToInt32(),
              10);
    // CompareMem throws EMathParserError for numbers the engine never handed out and for lengths
    // past a block's size (5 bytes of a 4-byte block). ReallocMem rejects a P that is no
    // reference.
    EXPECT_THROW(f.Eval("CompareMem(123456, 123457, 4)"), EMathParserError);
    EXPECT_THROW(f.Eval("A := AllocMem(4); RESULT := CompareMem(A, A, 5)"), EMathParserError);
    EXPECT_THROW(f.Eval("P := 99999; ReallocMem(P, 4)"), EMathParserError);
}

// What a formula allocates goes when its evaluation ends, so a formula run cell after
// cell does not pile up memory; one evaluation holds a bounded amount.
TEST(Groups, MemoryOfAFormulaGoesWithItsEvaluation) {
    TParserFixture f;
    const int32_t block = f.Eval("AllocMem(16)").ToInt32();
    EXPECT_NE(block, 0);
    // The number left over from a finished evaluation finds no object among the host references.
    EXPECT_EQ(hostrefs::FindObject(block), nullptr);
    // 100 evaluations of 8 MB each: far beyond what one evaluation may hold together.
    for (int i = 0; i < 100; ++i) ASSERT_NO_THROW(f.Eval("P := AllocMem(8000000)")) << i;
    // A single evaluation allocating 8 MB a hundred times passes its own limit and throws. The
    // evaluation after it can still allocate, so the failed one's blocks were released.
    EXPECT_THROW(f.Eval("I := 0; WHILE I < 100 DO BEGIN P := AllocMem(8000000); I := I + 1 END"), EMathParserError);
    EXPECT_NO_THROW(f.Eval("P := AllocMem(8000000)"));
}

namespace {

// A dataset of three rows held as a position. Eof is true on the last row and Bof on the first,
// and Prior and Next stop at the ends instead of moving past them.
class TListDataset : public TScriptDataset {
public:
    int Pos = -1, Size = 3;
    bool Active = false;
    // The comma operator lets Open both mark the dataset active and put it on the first row.
    void Open() override { Active = true, Pos = 0; }
    void Close() override { Active = false; }
    void First() override { Pos = 0; }
    void Last() override { Pos = Size - 1; }
    void Prior() override { Pos = Pos > 0 ? Pos - 1 : 0; }
    void Next() override { Pos = Pos < Size - 1 ? Pos + 1 : Size - 1; }
    bool Bof() const override { return Pos == 0; }
    bool Eof() const override { return Pos == Size - 1; }
};

}  // namespace

TEST(Groups, DatasetsOnlyByReferencesHandedOut) {
    TParserFixture f;
    TListDataset ds;
    // Formulas reach the dataset only through the number AddShared returns, which DS holds as an
    // integer.
    int32_t ref = hostrefs::AddShared(&ds);
    f.Set("DS", Variant::FromInt(ref));
    // DLAST moves to row 2, where Eof is true and Bof false: 1 * 10 + 0 = 10.
    EXPECT_EQ(f.Eval("Z := DOPEN(DS); Z := DLAST(DS); RESULT := DEOF(DS) * 10 + DBOF(DS)").ToInt32(), 10);
    EXPECT_TRUE(ds.Active);
    // DFIRST, DNEXT and DPRIOR go to rows 0, 1 and 0, so Bof is 1.
    EXPECT_EQ(f.Eval("Z := DFIRST(DS); Z := DNEXT(DS); Z := DPRIOR(DS); RESULT := DBOF(DS)").ToInt32(), 1);
    f.Eval("DCLOSE(DS)");
    EXPECT_FALSE(ds.Active);
    // A number that is no reference, or a reference that is gone, does nothing.
    EXPECT_EQ(f.Eval("R := 5; R := DEOF(DS + 1); RESULT := R").ToInt32(), 5);
    EXPECT_EQ(f.Eval("R := 5; R := DEOF(0); RESULT := R").ToInt32(), 5);
    // After Forget the same number no longer reaches the dataset: DOPEN does not open it and R
    // keeps 5.
    hostrefs::Forget(&ds);
    EXPECT_EQ(f.Eval("R := 5; Z := DOPEN(DS); R := DEOF(DS); RESULT := R").ToInt32(), 5);
    EXPECT_FALSE(ds.Active);
}

// Each function that would change files, folders or memory through an address, create
// an automation object or show a message box compiles, refuses when run with an error
// naming it, and leaves the disk as it was.
TEST(Groups, RefusedFunctions) {
    // F and DIR point into a temporary folder holding keep.txt, with owner write permission, and a
    // subfolder. Any change a refused function made would show in the checks after the loop.
    test::TempFolder temp("kestro_refused");
    std::filesystem::path dir = temp.Path();
    std::filesystem::create_directories(dir / "sub");
    std::string file = (dir / "keep.txt").string();
    std::ofstream(file) << "keep";
    ::chmod(file.c_str(), 0644);
    // The working folder is recorded so the checks can show that ChDir and SetCurrentDir did not
    // move it.
    const std::string cwd = std::filesystem::current_path().string();
    // FileOpen with mode 2 is refused here, while FileNamesAndReads opens with mode 0, so the
    // refusal depends on the mode argument.
    const std::pair<const char*, std::string> calls[] = {
        {"ChDir", "ChDir(DIR)"},
        {"CreateDir", "CreateDir(DIR + '/new')"},
        {"DeleteFile", "DeleteFile(F)"},
        {"FileSetAttr", "FileSetAttr(F, 1)"},
        {"FileOpen", "FileOpen(F, 2)"},
        {"ForceDirectories", "ForceDirectories(DIR + '/x/y')"},
        {"RemoveDir", "RemoveDir(DIR + '/sub')"},
        {"RenameFile", "RenameFile(F, F + '.moved')"},
        {"SetCurrentDir", "SetCurrentDir(DIR)"},
        {"FileRead", "FileRead(FileOpen(F, 0), 4096, 4)"},
        {"FileSetDate", "FileSetDate(FileOpen(F, 0), 0)"},
        {"FileWrite", "FileWrite(1, 4096, 4)"},
        {"CreateComObject", "CreateComObject('{00000000-0000-0000-0000-000000000000}')"},
        {"CreateOleObject", "CreateOleObject('Some.Application')"},
        {"CoInitialize", "CoInitialize(0)"},
        {"CoUnInitialize", "CoUnInitialize()"},
        {"ShowMessage", "ShowMessage('hello')"},
        {"MessageBox", "MessageBox(0, 'text', 'caption', 0)"},
        {"MessageDlg", "MessageDlg('text', 0, 4, 0)"},
        {"FillChar", "FillChar(4096, 16, 0)"},
        {"VarArrayLock", "VarArrayLock(VarArrayOf(1, 2))"},
        {"VarArrayUnlock", "VarArrayUnlock(VarArrayOf(1, 2))"},
    };
    for (const auto& [name, formula] : calls) {
        // Each call gets a fresh fixture, so no call inherits state from the one before.
        TParserFixture f;
        f.Set("F", Variant::FromString(file));
        f.Set("DIR", Variant::FromString(dir.string()));
        ExpectRefused(f, name, formula);
    }
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file + ".moved"));
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    EXPECT_TRUE(std::filesystem::exists(dir / "sub"));
    // chmod 0644 gave the owner write permission, and it must still be set, so FileSetAttr left
    // the file as it was.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::owner_write);
    // The file must still read 'keep', so no write reached it.
    std::ifstream in(file);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

// A registry that refuses what lies outside a formula's inputs (as health impact and
// valuation runs make them) keeps every function registered; a formula that calls one
// that asks the file system, or reads state kept apart from the formula (the random
// generator, the references of memory blocks), is refused when it compiles, with an
// error naming the function (the first such call in the text), also after its group was
// switched off and on again, while those that only take names apart or compute from
// their arguments still run.
TEST(Groups, OutsideInputsRefused) {
    test::TempFolder temp("kestro_refused_reads");
    const std::string file = (std::filesystem::path(temp.Path()) / "data.txt").string();
    std::ofstream(file) << "0123456789";
    // Each call is listed with the name its refusal must carry. FileSeek appears twice: for
    // FileSeek(FileOpen(F, 0), 0, 2) the error names FileSeek, the first refused call in the text,
    // though FileOpen sits inside it. The memory functions are refused even for a P of 0.
    const std::pair<const char*, const char*> calls[] = {
        {"DirectoryExists", "DirectoryExists(DIR)"},
        {"DiskFree", "DiskFree(0)"},
        {"DiskSize", "DiskSize(0)"},
        {"ExpandFileName", "ExpandFileName('data.txt')"},
        {"ExtractRelativePath", "ExtractRelativePath('base.txt', '/a/c.txt')"},
        {"ExtractShortPathName", "ExtractShortPathName(F)"},
        {"FileAge", "FileAge(F)"},
        {"FileClose", "FileClose(1)"},
        {"FileExists", "FileExists(F)"},
        {"FileGetAttr", "FileGetAttr(F)"},
        {"FileGetDate", "FileGetDate(1)"},
        {"FileSeek", "FileSeek(FileOpen(F, 0), 0, 2)"},
        {"FileOpen", "FileOpen(F, 0)"},
        {"FileSearch", "FileSearch('data.txt', DIR)"},
        {"FileSeek", "FileSeek(1, 0, 2)"},
        {"GetCurrentDir", "GetCurrentDir()"},
        {"GetDir", "GetDir(0)"},
        {"Random", "0.5 + Random(1000) / 1000"},
        {"Randomize", "Randomize()"},
        {"AllocMem", "AllocMem(8)"},
        {"ReallocMem", "P := 0; Z := ReallocMem(P, 8); RESULT := P"},
        {"FreeMem", "P := 0; Z := FreeMem(P, 8); RESULT := P"},
    };
    // On its second pass the loop switches the file and system groups off and on after the refusal
    // is set, so the refusal must also hold for functions registered again.
    for (bool switched : {false, true}) {
        TParserFixture f;
        // The refusal is set on the registry before any formula compiles, and each pass starts
        // from a fresh fixture.
        f.reg.RefuseOutsideInputs();
        EXPECT_TRUE(f.reg.OutsideInputsRefused());
        if (switched) {
            f.reg.SetFileFuncs(false);
            f.reg.SetFileFuncs(true);
            f.reg.SetSystemFuncs(false);
            f.reg.SetSystemFuncs(true);
        }
        f.Set("F", Variant::FromString(file));
        f.Set("DIR", Variant::FromString(temp.Path()));
        for (const auto& [name, formula] : calls) ExpectRefusedWhenCompiled(f, name, formula);
        // Under this setting FileRead is not refused when compiled but is still refused when run,
        // as in RefusedFunctions.
        ExpectRefused(f, "FileRead", "FileRead(1, 4096, 4)");  // refused everywhere when it runs
        // Name handling and computing from arguments still run. CompareMem with length 0 compiles
        // and gives 1, though the memory functions are refused.
        ExpectCases(f, {
                           {"ExtractFileName('/a/b/name.txt')", "name.txt"},
                           {"ChangeFileExt('/a/b.c/name.txt', '.csv')", "/a/b.c/name.csv"},
                           {"IncludeTrailingPathDelimiter('/a')", "/a/"},
                           {"ResultCode(MakeResult(1, 4, 5))", "5"},
                           {"CompareMem(0, 0, 0)", "1"},
                       });
    }
}

}  // namespace kestro::test
