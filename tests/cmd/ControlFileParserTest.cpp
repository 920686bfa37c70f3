/*
 * Checks how the control-file parser reads a control file and handles what goes wrong. It covers
 * reading lines from a stream (comments, blank lines, line ends, byte-order marks, NUL bytes, LOAD
 * includes and size caps), splitting tokens with quotes and peeking ahead, the VARIABLES section
 * and %name% substitution, reading options into a TParameterReader, the COMMANDS loop with its
 * exact error texts, and two INI settings. Most tests run a whole control text through ProcessText
 * and compare its Error, ErrorClass and Output. The rest drive a TControlFileParser in the order a
 * run uses: ReadControlFile, SetLines, ParseVariables, then token or option reads. SetupLibrary
 * fills the test database with the setup that SetActiveSetup and Create AQG look up.
 */
#include "cmd/CommandTable.h"
#include "cmd/ControlFileParser.h"
#include "cmd/ParameterReader.h"
#include "cmd/ParameterTables.h"
#include "objects/base/KestroCmdException.h"
#include "objects/db/DbObject.h"
#include "objects/library/CmdGlobals.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"

using namespace kestro;
using kestro::test::MessageOf;
using kestro::test::ProcessText;
using kestro::test::TempFolder;

namespace {

// The lines a run prints once it reaches its commands; expected outputs below are this text plus
// whatever the command itself printed before its error.
const std::string Banner = "Processing input file...\nLoading variables...\nProcessing commands...\n";

// A fresh library whose setup "North Carolina" holds one regular grid
// definition and one pollutant, which Create AQG looks up before it reads
// its grid type's options; ChooseSetup makes that setup active.
class SetupLibrary {
public:
    // Every row uses id 1, so the grid definition, its regular-grid details and the pollutant all
    // hang off setup 1, the setup ChooseSetup names. The two names are pasted into the SQL between
    // single quotes; the tests pass plain words such as "County" and "C".
    SetupLibrary(const std::string& gridDefinition, const std::string& pollutant) {
        // The db member is constructed before this body runs, so the inserts go to the test
        // database that the object holds.
        TDbObject sql(GetDatabaseConnection());
        sql.ExecSQL("INSERT INTO Setups VALUES (1, 'North Carolina')");
        sql.ExecSQL("INSERT INTO GridDefinitions VALUES (1, 1, '" + gridDefinition + "', 2, 2, 0)");
        // Details for grid definition 1, the only grid definition inserted above.
        sql.ExecSQL("INSERT INTO RegularGridDefinitionDetails VALUES (1, 35.0, -80.0, 1, 1)");
        sql.ExecSQL("INSERT INTO Pollutants VALUES (1, 1, '" + pollutant + "', 0)");
    }

private:
    // Held as a member so it lives exactly as long as the SetupLibrary, which each test keeps for
    // its whole body.
    kestro::test::TestDatabase db;
};
// Put in front of a command so that Create AQG finds the setup rows; the trailing newline keeps
// the command that follows on its own line.
const std::string ChooseSetup = "SetActiveSetup -ActiveSetup \"North Carolina\"\n";
// The line that follows a word of the COMMANDS section that begins no command.
const std::string CommandChoices =
    "\nERROR: The commands: SetActiveSetup, Create AQG, Run CFG, Run APV, Generate Report, Generate Shapefile (any "
    "letter case).";
// Create AQG prints this line for "-Filename a" only after its common options pass their checks,
// so tests that stop earlier expect no such line.
const std::string CreatingA = "Creating Filtered AQG: a\n";
// The lines that follow the error of a monitor data type that is none of the types.
const std::string MonitorDataTypesLine =
    "\nERROR: The MonitorDataTypes: Library, DatabaseColumns, DatabaseRows, TextFile (any letter case).";

// What a command prints before its error: Create AQG names its file once its
// common options are complete.
std::string PrintedBefore(const std::string& command, const std::string& error) {
    // For example, "Create AQG ModelDirect" fails with "ERROR: To create an AQG, you must provide
    // a Filename." and gets "". "Create AQG -Filename a -GridType C -Pollutant O ModelDirect
    // -DSNName x" fails later on ModelFilename and gets CreatingA. Commands other than Create AQG
    // always get "".
    return command.starts_with("Create AQG") && !error.starts_with("ERROR: To create an AQG,") ? CreatingA : "";
}

// Gives the lines after comments, blank lines and includes are handled, with no variable parsing
// and no tokens taken.
std::vector<std::string> ReadText(const std::string& text) {
    TControlFileParser parser;
    std::istringstream in(text);
    return parser.ReadControlFile(in);
}

// Every token of the lines, as NextToken gives them.
std::vector<std::string> Tokens(const std::vector<std::string>& lines) {
    // SetLines replaces the parser's lines, so the tokens start at the first given line.
    TControlFileParser parser;
    parser.SetLines(lines);
    std::vector<std::string> tokens;
    for (;;) {
        std::string t = parser.NextToken();
        // The loop stops on an empty current line, not on an empty token, because a lone quote
        // yields a real empty token: {"a \"", "b"} must give "a", "", "b".
        if (parser.CurrentLine().empty()) break;
        tokens.push_back(t);
    }
    return tokens;
}

// A parser that has read the VARIABLES section of text.
TControlFileParser WithVariables(const std::string& text) {
    // Follows the run's order, so the returned parser stands at the first line after the section
    // (for example "Commands"), ready for PeekLine or token reads.
    TControlFileParser parser;
    std::istringstream in(text);
    parser.SetLines(parser.ReadControlFile(in));
    parser.ParseVariables();
    return parser;
}

}  // namespace

// A line is a comment only when "#" is its first character; lines of only whitespace or control
// bytes such as \x01 are dropped; CRLF, LF and a lone CR each end a line; indentation and trailing
// spaces are kept; a final line needs no line end.
TEST(ControlFileReading, CommentsBlankLinesAndLineEnds) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"# comment\nCommands\n", {"Commands"}},
        {"  # not a comment\n", {"  # not a comment"}},
        {"\n   \n\t\n\x01\nA\n", {"A"}},
        {"Commands\r\nRun CFG\r\n\r\n", {"Commands", "Run CFG"}},
        {"  indented  \n", {"  indented  "}},
        {"#\n#LOAD x\nlast", {"last"}},
        // CR alone ends a line as well; a UTF-8 byte-order mark is no part of the first line.
        {"Commands\rRun CFG\rRun APV", {"Commands", "Run CFG", "Run APV"}},
        {"A\r\rB\r\n\nC\n\rD", {"A", "B", "C", "D"}},
        {"\xEF\xBB\xBF"
         "Commands\nRun CFG\n",
         {"Commands", "Run CFG"}},
        {"\xEF\xBB\xBF"
         "# comment\rA",
         {"A"}},
        {"A\n\xEF\xBB\xBF"
         "B",
         {"A",
          "\xEF\xBB\xBF"
          "B"}},
    };
    // On failure the input text is printed so the failing case can be seen.
    for (const auto& c : cases) EXPECT_EQ(ReadText(c.text), c.lines) << c.text;
}

// The error gives the 1-based line that holds the NUL and names the included file by its path, or
// "the control file" for the main stream; the whole read is refused with a TKestroCmdException.
TEST(ControlFileReading, NulByteIsRefusedWithItsPlace) {
    TempFolder dir;
    // Built with an explicit length of 7 so the NUL stays in the content; from the literal alone
    // the string would end at "A\nB".
    const std::string included = dir.Write("inc.ctl", std::string("A\nB\0C\n", 7));
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {std::string("Commands\nCreate AQG -Filename a.aqg\0.txt\n", 40),
         "ERROR: Line 2 of the control file holds a NUL byte; a control file is text."},
        {"LOAD " + included + "\n", "ERROR: Line 2 of " + included + " holds a NUL byte; a control file is text."},
    };
    for (const auto& c : cases) {
        TControlFileParser parser;
        std::istringstream in(c.text);
        // Captured so anything the parser prints stays out of the test log; the capture is closed
        // after the try/catch so it ends on both paths.
        testing::internal::CaptureStdout();
        try {
            parser.ReadControlFile(in);
            ADD_FAILURE() << "no error";
        } catch (const TKestroCmdException& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        testing::internal::GetCapturedStdout();
    }
}

// Both caps are checked while includes are expanded, and the run is refused as soon as either is
// crossed.
TEST(ControlFileReading, ExpansionIsCappedInLinesAndBytes) {
    TempFolder dir;
    // A file of 1,000 lines and ten more, each including the one before twice: 1,024,000 lines in all.
    std::string thousand;
    // f0 holds 1,000 lines; each f1 to f10 loads the file before it twice, so f10 expands to 1,000
    // × 2^10 = 1,024,000 lines, above the 1,000,000-line cap.
    for (int i = 0; i < 1000; ++i) thousand += "A\n";
    std::string previous = dir.Write("f0.ctl", thousand);
    for (int i = 1; i <= 10; ++i)
        previous = dir.Write("f" + std::to_string(i) + ".ctl", "LOAD " + previous + "\nLOAD " + previous + "\n");
    // One line longer than the bytes a control file may have.
    const std::string huge = dir.Write("huge.ctl", std::string((16 << 20) + 1, 'x'));
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {"LOAD " + previous + "\n", "ERROR: The control file with its includes has more than 1000000 lines."},
        {"LOAD " + huge + "\n",
         "ERROR: The control file with its includes is longer than 16777216 bytes (at " + huge + ")."},
    };
    // ProcessText runs each whole text and catches the error, so only its message is compared.
    for (const auto& c : cases) EXPECT_EQ(ProcessText(c.text).Error, c.error);
}

TEST(Variables, ValueTooLongIsToldAsSuch) {
    // (1 << 20) + 100 = 1,048,676 characters, 100 over the 1,048,576 cap, so the error comes while
    // the VARIABLES section is read.
    const std::string value((1 << 20) + 100, 'v');
    EXPECT_EQ(ProcessText("Variables\n%A% " + value + "\nCommands\n").Error,
              "ERROR: The value of variable %A% is too long: 1048676 characters, at most 1048576.");
    // Values that are each short enough but grow too long together.
    const std::string half((1 << 19) + 10, 'h');
    auto parser = WithVariables("Variables\n%H% " + half + "\n%B% %H%%H%%H%\nCommands\n");
    testing::internal::CaptureStdout();
    try {
        parser.SubstituteVariables("%B%");
        ADD_FAILURE() << "no error";
    } catch (const TKestroCmdException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ERROR: The value \"%B%\" is too long once %H% is substituted (more than "
                  "1048576 characters).");
    }
    testing::internal::GetCapturedStdout();
}

// The ring closes because variable 20000 names (20000 + 1) % 20001 = 0. Substituting any member
// never ends, so the call must throw and not loop or exhaust the stack, even with this many
// variables in the ring.
TEST(Variables, LongCycleIsFoundInOneWalk) {
    // A ring of 20,001 variables, each naming the next.
    const int count = 20001;
    std::string text = "Variables\n";
    for (int i = 0; i < count; ++i)
        text += "%V" + std::to_string(i) + "% x%V" + std::to_string((i + 1) % count) + "%\n";
    auto parser = WithVariables(text + "Commands\n");
    testing::internal::CaptureStdout();
    EXPECT_THROW(parser.SubstituteVariables("a %V17% b"), TKestroCmdException);
    testing::internal::GetCapturedStdout();
    // The parser is still usable after the throw, and a name that is no variable, such as %Q%, is
    // left as it stands.
    EXPECT_EQ(parser.SubstituteVariables("plain %Q%"), "plain %Q%");
}

// 20,000 unknown options, each with the value "v", on one line; the warning for the last one shows
// that every one was read and skipped, not just the first few.
TEST(Tokens, LongLineOfOptionsReadsEveryOne) {
    // One line with many unknown options: each is skipped with its warning.
    std::string line = "Commands\nSetActiveSetup";
    for (int i = 0; i < 20000; ++i) line += " -Unknown" + std::to_string(i) + " v";
    auto outcome = ProcessText(line + " -ActiveSetup Nowhere\n");
    EXPECT_NE(outcome.Output.find("Warning: Unknown option -Unknown19999 is ignored."), std::string::npos);
}

// Included lines replace the LOAD line, and includes nest: outer.ctl loads inner.ctl. The keyword
// is taken in any case and after leading spaces ("  load"); LoadFile works too. The rest of the
// line is the path, spaces and all ("with blank.ctl"). Comments and CRLF in an included file are
// handled as in the main file.
TEST(ControlFileReading, IncludesTakeThePlaceOfTheirLine) {
    TempFolder dir;
    std::string inner = dir.Write("inner.ctl", "%C% three\r\n# dropped\n");
    std::string outer = dir.Write("outer.ctl", "%B% two\nLOAD " + inner + "\n");
    std::string spaced = dir.Write("with blank.ctl", "%D% four\n");
    auto lines = ReadText("Variables\n%A% one\n  load " + outer + "\nLoadFile " + spaced + "\nCommands\n");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Variables", "%A% one", "%B% two", "%C% three", "%D% four", "Commands"}));
}

TEST(ControlFileReading, IncludeFailures) {
    TempFolder dir;
    // self.ctl loads itself by its own path; a.ctl and b.ctl load each other, with b spelling a's
    // path as "..././a.ctl".
    std::string self = dir.Path() + "/self.ctl";
    dir.Write("self.ctl", "LOAD " + self + "\n");
    std::string a = dir.Path() + "/a.ctl", b = dir.Path() + "/b.ctl";
    dir.Write("a.ctl", "A\nLOAD " + b + "\n");
    dir.Write("b.ctl", "B\nLOAD " + dir.Path() + "/./a.ctl\n");
    struct Case {
        std::string text, error, errorClass;
    };
    // The second case shows that the loop is found even though "./" spells the path differently,
    // and the error names the path as written in the include that closes the loop. Missing,
    // non-regular and unnamed files raise EInOutError, not TKestroCmdException. In the last case
    // the trailing space stays part of the path, so that file does not exist.
    const Case cases[] = {
        {"LOAD " + self, "ERROR: The file " + self + " includes itself.", "TKestroCmdException"},
        {"LOAD " + a, "ERROR: The file " + dir.Path() + "/./a.ctl includes itself.", "TKestroCmdException"},
        {"LOAD " + dir.Path() + "/missing.ctl",
         "ERROR: Unable to open include file " + dir.Path() + "/missing.ctl: No such file or directory", "EInOutError"},
        {"LOAD", "ERROR: The include line \"LOAD\" names no file.", "EInOutError"},
        {"LOAD " + dir.Path(), "ERROR: Unable to open include file " + dir.Path() + ": it is not a regular file.",
         "EInOutError"},
        {"LOAD /dev/zero", "ERROR: Unable to open include file /dev/zero: it is not a regular file.", "EInOutError"},
        {"LOAD " + a + " ", "ERROR: Unable to open include file " + a + " : No such file or directory", "EInOutError"},
    };
    for (const auto& c : cases) {
        // The newline is added here so the cases can end with a path that has a trailing space.
        auto outcome = ProcessText(c.text + "\n");
        EXPECT_EQ(outcome.Error, c.error) << c.text;
        EXPECT_EQ(outcome.ErrorClass, c.errorClass) << c.text;
    }
}

// Whitespace (spaces and tabs) separates tokens. A quote at the start of a token runs to the next
// quote, and text straight after the closing quote starts a new token ("ab" then "cd"). An
// unclosed quote runs to the end of the line, and a lone quote at the end of a line gives an empty
// token. Tokens flow across lines. A quote inside an unquoted token is kept as a character.
TEST(Tokenizer, TokensQuotesAndLines) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {{"Create AQG  -Filename\ta.aqg  "}, {"Create", "AQG", "-Filename", "a.aqg"}},
        {{"-Filename \"C:/My Files/a.aqg\" x"}, {"-Filename", "C:/My Files/a.aqg", "x"}},
        {{"\"ab\"cd"}, {"ab", "cd"}},
        {{"\"unclosed value"}, {"unclosed value"}},
        {{"a \"", "b"}, {"a", "", "b"}},
        {{"Create", "  AQG", "-Filename", "a.aqg"}, {"Create", "AQG", "-Filename", "a.aqg"}},
        {{"x\"y\" z"}, {"x\"y\"", "z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.lines), c.tokens) << c.lines[0];
}

// PeekToken shows the next token without taking it, however often it is called; NextToken gives ""
// once the lines are used up.
TEST(Tokenizer, PeekTokenDoesNotMove) {
    TControlFileParser parser;
    parser.SetLines({"one", "two"});
    EXPECT_EQ(parser.NextToken(), "one");
    EXPECT_EQ(parser.PeekToken(), "two");
    EXPECT_EQ(parser.PeekToken(), "two");
    EXPECT_EQ(parser.NextToken(), "two");
    EXPECT_EQ(parser.NextToken(), "");
}

// PeekToken(n) looks n tokens past the next one across lines, counting a quoted "two a" as one
// token, and gives "" past the end; AtEnd turns true only after the last token is taken.
TEST(Tokenizer, PeekTokenFurtherOnAndTheEnd) {
    TControlFileParser parser;
    parser.SetLines({"one \"two a\"", "  three", "four"});
    EXPECT_FALSE(parser.AtEnd());
    EXPECT_EQ(parser.NextToken(), "one");
    EXPECT_EQ(parser.PeekToken(1), "three");
    EXPECT_EQ(parser.PeekToken(2), "four");
    EXPECT_EQ(parser.PeekToken(3), "");
    EXPECT_EQ(parser.NextToken(), "two a");
    EXPECT_EQ(parser.NextToken(), "three");
    EXPECT_FALSE(parser.AtEnd());
    EXPECT_EQ(parser.NextToken(), "four");
    EXPECT_TRUE(parser.AtEnd());
}

// Entry 0 of Variables() is always present with an empty name; the four lines here add entries 1
// to 4. A value is the rest of the line after the name and its separating spaces, with its
// trailing space and quotes kept; a name alone gives an empty value. A repeated name is kept as
// another entry, not merged. The section ends at "Commands", which is left for the command loop.
TEST(Variables, SectionLines) {
    auto parser =
        WithVariables("Variables\n%Dir% C:/data/ \n%Empty%\n%Spaced%   a b \"c\"\n%Dir% second\nCommands\nRun CFG\n");
    const auto& v = parser.Variables();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].Name, "");
    EXPECT_EQ(v[1].Name, "%Dir%");
    EXPECT_EQ(v[1].Value, "C:/data/ ");
    EXPECT_EQ(v[2].Value, "");
    EXPECT_EQ(v[3].Value, "a b \"c\"");
    EXPECT_EQ(v[4].Value, "second");
    EXPECT_EQ(parser.PeekLine(), "Commands");
}

TEST(Variables, WithoutCommandsLineAndWithoutSection) {
    // The section word is matched in any case, and a section with no COMMANDS line runs to the
    // end: the empty-named entry plus %A% makes 2.
    auto onlyVariables = WithVariables("VARIABLES\n%A% 1\n");
    EXPECT_EQ(onlyVariables.Variables().size(), 2u);
    // With no VARIABLES section, only the empty-named entry exists and no line is taken.
    auto noSection = WithVariables("Commands\n%A% 1\n");
    EXPECT_EQ(noSection.Variables().size(), 1u);
    EXPECT_EQ(noSection.PeekLine(), "Commands");
}

// A name must begin and end with "%" around at least one character, so "Dir%", "%Dir", "%" and
// "Run" are each refused with the whole token in the message.
TEST(Variables, BadNamesEndTheRun) {
    const std::string names[] = {"Dir%", "%Dir", "%", "Run"};
    for (const auto& name : names) {
        auto outcome = ProcessText("Variables\n" + name + " value\nCommands\n");
        EXPECT_EQ(outcome.Error, "ERROR: Unexpected token in VARIABLES section: " + name);
        // Raising the error writes nothing: the entry writes it when the run ends.
        EXPECT_EQ(outcome.Output, "Processing input file...\nLoading variables...\n");
    }
}

// Names match only in their exact case, so %DIR% and %dir% stay as written. A substituted value is
// substituted again (%Top% gives %File%%Ext%, then /data/base.aqg.csv). With a repeated name the
// first definition wins (.csv, not .txt). A lone "%" and empty text come back unchanged.
TEST(Variables, SubstitutionCaseRules) {
    auto parser = WithVariables(
        "Variables\n%Dir% /data/\n%File% %Dir%base.aqg\n%Ext% .csv\n%Ext% .txt\n%Top% %File%%Ext%\nCommands\n");
    struct Case {
        std::string text, result;
    };
    const Case cases[] = {
        {"%Dir%file", "/data/file"},
        {"%DIR%file", "%DIR%file"},
        {"%Dir%%DIR%", "/data//data/"},
        {"%dir%x%Dir%", "/data/x/data/"},
        {"%File%", "/data/base.aqg"},
        {"a%Ext%", "a.csv"},
        {"%Top%", "/data/base.aqg.csv"},
        {"100%", "100%"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parser.SubstituteVariables(c.text), c.result) << c.text;
}

// Any loop is an error, whether a variable names itself, two name each other, or the text reaches
// a loop through another variable. The error names the variable met in the given text, not the one
// that loops: "%A%" reaches the %B%/%C% loop and the message names %A%.
TEST(Variables, SubstitutionThatNeverEndsIsAnError) {
    struct Case {
        std::string variables, text, name;
    };
    const Case cases[] = {
        {"%A% x%A%", "%A%", "%A%"},
        {"%A% %A%", "%A%", "%A%"},
        {"%A% %B%\n%B% %A%", "%B%", "%B%"},
        {"%A% %B%\n%B% %A%", "x%A%y", "%A%"},
        {"%A% %B%\n%B% %C%\n%C% %B%", "%A%", "%A%"},
        {"%A% %A%%A%", "%A%", "%A%"},
    };
    // A new parser for each case, so variables from one case never reach another.
    for (const auto& c : cases) {
        auto parser = WithVariables("Variables\n" + c.variables + "\nCommands\n");
        testing::internal::CaptureStdout();
        try {
            parser.SubstituteVariables(c.text);
            ADD_FAILURE() << c.variables;
        } catch (const TKestroCmdException& e) {
            EXPECT_EQ(std::string(e.what()), "ERROR: The substitution of variable " + c.name + " in \"" + c.text +
                                                 "\" does not end; a variable refers to itself.");
        }
        testing::internal::GetCapturedStdout();
    }
}

// Option names match in any case. The value is the next token even when it starts with "-"
// (-Filename -GridType gives the value "-GridType"). A repeated option keeps the last value. An
// unknown option is warned about and skipped together with its value. Values are substituted
// (%Dir%). An empty quoted value still counts as set. Reading stops at the first token that is no
// option and leaves it for the caller ("ModelDirect", "Run", "x").
TEST(Options, ReadParametersTable) {
    struct Case {
        std::vector<std::string> lines;
        std::string filename, gridType;  // values after reading; "-" when not set
        std::string next;                // the token after the options
        std::string output;
    };
    const Case cases[] = {
        {{"-Filename a.aqg -GridType County ModelDirect"}, "a.aqg", "County", "ModelDirect", ""},
        {{"-Filename", "  a.aqg", "-gridtype", "County"}, "a.aqg", "County", "", ""},
        {{"-Filename -GridType County"}, "-GridType", "-", "County", ""},
        {{"-Filename a -FILENAME b"}, "b", "-", "", ""},
        {{"-Filname a.aqg -GridType C x"}, "-", "C", "x", "Warning: Unknown option -Filname is ignored.\n"},
        {{"-Filename %Dir%a.aqg"}, "/d/a.aqg", "-", "", ""},
        {{"-Filename \"Run\" Run CFG"}, "Run", "-", "Run", ""},
        {{"-Filename Run x"}, "Run", "-", "x", ""},
        {{"-Filename \"\" x"}, "", "-", "x", ""},
    };
    for (const auto& c : cases) {
        // SetLines replaces only the lines; the %Dir% variable read here is still used by the
        // "%Dir%a.aqg" case.
        TControlFileParser parser = WithVariables("Variables\n%Dir% /d/\n");
        parser.SetLines(c.lines);
        TParameterReader reader;
        // The reader knows only the options of CreateAQGParameters, so -Filname is unknown and
        // warned about.
        reader.AddParameters(CreateAQGParameters);
        testing::internal::CaptureStdout();
        parser.ReadParameters(reader);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.lines[0];
        EXPECT_EQ(reader.IsSet("-Filename") ? reader.Value("-Filename") : "-", c.filename) << c.lines[0];
        EXPECT_EQ(reader.IsSet("-GridType") ? reader.Value("-GridType") : "-", c.gridType) << c.lines[0];
        EXPECT_EQ(parser.NextToken(), c.next) << c.lines[0];
    }
}

// An option at the end of a line is not given the first word of the next command, in any command's
// case, nor at the end of the input; either way a TKestroCmdException names the option.
TEST(Options, MissingValueIsReportedNotTakenFromTheNextCommand) {
    const std::string cases[] = {
        "Run CFG -CFGFilename a.cfg -ResultsFilename\nRun APV -APVFilename x",
        "Run CFG -CFGFilename a.cfg -ResultsFilename\ngenerate report AuditTrail",
        "Run CFG -CFGFilename a.cfg -ResultsFilename\nSetActiveSetup -ActiveSetup x",
        "Run CFG -CFGFilename a.cfg -ResultsFilename\nCreate AQG -Filename x",
        "Run CFG -CFGFilename a.cfg -ResultsFilename",
    };
    for (const auto& text : cases) {
        auto outcome = ProcessText("Commands\n" + text + "\n");
        EXPECT_EQ(outcome.Error, "ERROR: The option -ResultsFilename has no value.") << text;
        EXPECT_EQ(outcome.ErrorClass, "TKestroCmdException");
    }
}

// A case whose output is "-" must run to the end. A case with an error compares that error, and
// the output too when one is given. A case with neither expects the run to stop as not available,
// with a TKestroCmdException.
TEST(CommandLoop, CommandWordsReachTheirHandlers) {
    // A command that is built reaches its handler when it runs or its own
    // first error names the input; the others end the run as not available.
    // Create AQG first finds its grid definition and pollutant in the active
    // setup, so the library holds them.
    SetupLibrary library("County", "Ozone");
    // References to the namespace constants, only to shorten the case lines.
    const std::string& setup = ChooseSetup;
    const std::string& creating = CreatingA;
    struct Case {
        std::string command, name;
        std::string error = {};
        std::string output = {};  // printed before the error
    };
    // Command words match in any case ("create aqg", "RUN apv", "monitorrollback"), and a command
    // may span lines with indentation, as MonitorModelRelative does. Generate Report AuditTrail
    // runs without ChooseSetup.
    const Case cases[] = {
        {setup, "SetActiveSetup", "", "-"},
        {setup + "create aqg -Filename a -GridType County -Pollutant Ozone ModelDirect -ModelFilename m.csv",
         "Create AQG ModelDirect", "ERROR: Unable to read input file: m.csv", creating},
        {setup + "Create AQG -Filename a -GridType County -Pollutant Ozone MonitorDirect -MonitorDataType TextFile "
                 "-InterpolationMethod VNA -MonitorFile m.txt",
         "Create AQG MonitorDirect", "ERROR: Unable to open the monitor text file m.txt.", creating},
        {setup + "Create AQG -Filename a -GridType County -Pollutant Ozone\n MonitorModelRelative\n -MonitorDataType "
                 "Library -InterpolationMethod ClosestMonitor -MonitorYear 2000 -ScalingMethod \"Model Adjustment\" "
                 "-BaseYearFileName b.csv",
         "Create AQG MonitorModelRelative",
         "ERROR: The MonitorDataSet:  does not exist.\nERROR: The MonitorDataSets that exist: none.", creating},
        {setup + "Create AQG -Filename a -GridType County -Pollutant Ozone monitorrollback -RollbackGridType State",
         "Create AQG MonitorRollback",
         "ERROR: Wrong Monitor Data Type: -MonitorDataType\nERROR: The command gives no -MonitorDataType." +
             MonitorDataTypesLine,
         creating},
        {setup + "Run CFG -CFGFilename a.cfg -ResultsFilename a.cfgr", "Run CFG",
         "ERROR: FATAL ERROR: Unable to open file: a.cfg."},
        {setup + "RUN apv -APVFilename a.apv -ResultsFilename a.apvr", "Run APV",
         "ERROR: FATAL ERROR: Unable to open file: a.apv."},
        {"Generate Report AuditTrail -InputFile a -ReportFile b", "Generate Report AuditTrail",
         "ERROR: FATAL ERROR: Unable to open file: a."},
        {setup + "Generate Report CFGR -InputFile a -ReportFile b -GridFields Column,Row", "Generate Report CFGR",
         "ERROR: FATAL ERROR: Unable to open file: a."},
        {setup + "Generate Report APVR -InputFile a -ReportFile b -ResultType Valuation", "Generate Report APVR",
         "ERROR: FATAL ERROR: Unable to open file: a."},
        {setup + "Generate Shapefile APV -InputFile a -ShapeFile b -ResultType Valuation", "Generate Shapefile APV",
         "ERROR: FATAL ERROR: Unable to open file: a."},
        {setup + "Generate Shapefile CFG -InputFile a -ShapeFile b", "Generate Shapefile CFG",
         "ERROR: FATAL ERROR: Unable to open file: a."},
        {setup + "Generate Shapefile AQG -InputFile a -ShapeFile b", "Generate Shapefile AQG",
         "ERROR: FATAL ERROR: Unable to open file: a."},
    };
    for (const auto& c : cases) {
        auto outcome = ProcessText("Commands\n" + c.command + "\n");
        if (c.output == "-") {  // runs to the end
            EXPECT_EQ(outcome.Error, "") << c.command;
            EXPECT_EQ(outcome.Output, Banner) << c.command;
            continue;
        }
        if (!c.error.empty()) {
            EXPECT_EQ(outcome.Error, c.error) << c.command;
            if (!c.output.empty()) {
                EXPECT_EQ(outcome.Output, Banner + c.output) << c.command;
            }
            continue;
        }
        std::string error = "ERROR: The command " + c.name + " is not available in this build.";
        EXPECT_EQ(outcome.Error, error) << c.command;
        EXPECT_EQ(outcome.ErrorClass, "TKestroCmdException");
        EXPECT_EQ(outcome.Output, Banner + c.output) << c.command;
    }
}

// The error names the word where matching failed: "Grid" after Create, "XYZ" after Run, or the
// first word for an unknown command. A "#" that is not in column one is a token, not a comment. An
// option with no command before it is an unexpected word.
TEST(CommandLoop, UnexpectedWords) {
    // The lines of the words that the places after Generate Report, Generate Shapefile and the options of Create
    // AQG take.
    const std::string Reports = "\nERROR: The reports of Generate Report: AuditTrail, CFGR, APVR (any letter case).";
    const std::string Shapefiles = "\nERROR: The shapefiles of Generate Shapefile: APV, CFG, AQG (any letter case).";
    const std::string GridTypes =
        "\nERROR: The grid types of Create AQG: ModelDirect, MonitorDirect, MonitorModelRelative, MonitorRollback (any "
        "letter case).";
    struct Case {
        std::string text, error, errorClass;
    };
    // A missing report word gives an empty name after the colon. After Create AQG a command word
    // on the next line ("Run") is not taken as a grid type, and Create AQG errors are headed by
    // "Control File Parsing Error.".
    const Case cases[] = {
        {"Commands\nCreate Grid", "ERROR: Unexpected token in COMMANDS section: Grid" + CommandChoices,
         "TKestroCmdException"},
        {"Commands\nRun XYZ", "ERROR: Unexpected token in COMMANDS section: XYZ" + CommandChoices,
         "TKestroCmdException"},
        {"Commands\nGenerate Map", "ERROR: Unexpected token in COMMANDS section: Map" + CommandChoices,
         "TKestroCmdException"},
        {"Commands\nFrobnicate now", "ERROR: Unexpected token in COMMANDS section: Frobnicate" + CommandChoices,
         "TKestroCmdException"},
        {"Commands\n  # remark", "ERROR: Unexpected token in COMMANDS section: #" + CommandChoices,
         "TKestroCmdException"},
        {"Commands\n-Filename a", "ERROR: Unexpected token in COMMANDS section: -Filename" + CommandChoices,
         "TKestroCmdException"},
        {"Commands\nGenerate Report Summary", "ERROR: Unexpected token following GENERATE REPORT: Summary" + Reports,
         "TKestroCmdException"},
        {"Commands\nGenerate Report", "ERROR: Unexpected token following GENERATE REPORT: " + Reports,
         "TKestroCmdException"},
        {"Commands\nGenerate Shapefile Map", "ERROR: Unexpected token following GENERATE SHAPEFILE: Map" + Shapefiles,
         "TKestroCmdException"},
        {"Commands\nCreate AQG -Filename a -GridType C -Pollutant O Grid",
         "ERROR: Control File Parsing Error.\nERROR: Unexpected token following CREATE AQG: Grid" + GridTypes,
         "TKestroCmdException"},
        {"Commands\nCreate AQG -Filename a -GridType C -Pollutant O\nRun CFG",
         "ERROR: Control File Parsing Error.\nERROR: Unexpected token following CREATE AQG: Run" + GridTypes,
         "TKestroCmdException"},
        {"Commands\nCreate AQG -Filename a -GridType C -Pollutant O",
         "ERROR: Control File Parsing Error.\nERROR: Unexpected end of the control file following CREATE AQG." +
             GridTypes,
         "TKestroCmdException"},
    };
    for (const auto& c : cases) {
        auto outcome = ProcessText(c.text + "\n");
        EXPECT_EQ(outcome.Error, c.error) << c.text;
        EXPECT_EQ(outcome.ErrorClass, c.errorClass) << c.text;
    }
}

// RequireCommandEnd accepts the end of the input or the start of any command, matched in any case
// and across lines; any other word raises the COMMANDS error with the given sections line added.
// It takes no tokens either way, which the check below confirms.
TEST(CommandLoop, OptionalWordsEndWhereTheInputEndsOrACommandBegins) {
    // What follows the sections of MonitorRollback, and the error (after the
    // line of the sections) when the command does not end there.
    const std::string sections = "The sections of MonitorRollback: RollbackOptions (any letter case).";
    struct Case {
        std::vector<std::string> lines;
        std::string word;  // the word the error names; empty: the command ends
    };
    // The quoted "Run CFG" is one token, and no command word, so it is refused under its whole
    // text.
    const Case cases[] = {
        {{}, ""},
        {{"Run CFG -CFGFilename a"}, ""},
        {{"  generate", "REPORT APVR"}, ""},
        {{"SetActiveSetup"}, ""},
        {{"RollbakOptions -Percentage 25", "Run CFG"}, "RollbakOptions"},
        {{"Run CGF -CFGFilename a"}, "CGF"},
        {{"\"Run CFG\""}, "Run CFG"},
    };
    for (const auto& c : cases) {
        TControlFileParser parser;
        parser.SetLines(c.lines);
        std::string error;
        try {
            RequireCommandEnd(parser, sections);
        } catch (const TKestroCmdException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.word.empty() ? ""
                                        : "ERROR: Unexpected token in COMMANDS section: " + c.word +
                                              "\nERROR: " + sections + CommandChoices)
            << c.word;
        if (!c.lines.empty()) {
            EXPECT_EQ(parser.PeekToken(), Tokens(c.lines).front());  // nothing was taken
        }
    }
}

// Without a VARIABLES section the first line is skipped as a header unless it begins a command,
// and a command found there may span lines ("  run" then "CFG"). After a VARIABLES section a
// command needs a COMMANDS line first, otherwise its first word is refused as a bad variable name.
// An empty text and a lone COMMANDS line both end without error, and variables are substituted
// into option values.
TEST(CommandLoop, HeaderLine) {
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        // Without a VARIABLES section the first line is a header unless it is a command.
        {"Run CFG -CFGFilename a", "ERROR:  To Run a CFG, you must provide a ResultsFilename."},
        {"  run\nCFG -CFGFilename a", "ERROR:  To Run a CFG, you must provide a ResultsFilename."},
        {"Begin\nRun CFG -CFGFilename a", "ERROR:  To Run a CFG, you must provide a ResultsFilename."},
        {"Commands\nFrobnicate", "ERROR: Unexpected token in COMMANDS section: Frobnicate" + CommandChoices},
        {"Commands", ""},
        {"", ""},
        {"Variables\n%A% 1\nRun CFG", "ERROR: Unexpected token in VARIABLES section: Run"},
        {"Variables\n%A% x.cfg\n", ""},
        {"Variables\n%A% x.cfg\ncommands\nRun CFG -CFGFilename %A%",
         "ERROR:  To Run a CFG, you must provide a ResultsFilename."},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessText(c.text + "\n").Error, c.error) << c.text;
}

TEST(CommandLoop, RequiredOptionsInTheirOrder) {
    struct Case {
        std::string command, error;
    };
    // Common options of Create AQG are checked in the order Filename, GridType, Pollutant, and
    // only options given before the grid-type word count: "-Filename a" after ModelDirect leaves
    // Filename unset. The messages are compared letter for letter, spacing and wording as the
    // commands print them.
    const Case cases[] = {
        {"SetActiveSetup", "ERROR: You must provide an Active Setup."},
        {"Create AQG ModelDirect", "ERROR: To create an AQG, you must provide a Filename."},
        {"Create AQG -Pollutant O -GridType C MonitorDirect", "ERROR: To create an AQG, you must provide a Filename."},
        {"Create AQG -Pollutant O -Filename a MonitorDirect", "ERROR: To create an AQG, you must provide a GridType."},
        {"Create AQG -Filename a -GridType C MonitorDirect", "ERROR: To create an AQG, you must provide a Pollutant."},
        {"Create AQG -GridType C -Pollutant O ModelDirect -Filename a",
         "ERROR: To create an AQG, you must provide a Filename."},
        {"Create AQG -Filename a -GridType C -Pollutant O ModelDirect -DSNName x",
         "ERROR: To create a ModelDirect AQG, you must provide a ModelFilename."},
        {"Create AQG -Filename a -GridType C -Pollutant O MonitorDirect -MonitorDataType Excel",
         "ERROR: Wrong Monitor Data Type: -MonitorDataType\nERROR: Excel is not a supported MonitorDataType." +
             MonitorDataTypesLine},
        {"Create AQG -Filename a -GridType C -Pollutant O MonitorDirect -MonitorDataType textfile",
         "ERROR: To create a MonitorDirect AQG, you must specify an InterpolationType."},
        {"Create AQG -Filename a -GridType C -Pollutant O MonitorDirect -MonitorDataType TextFile "
         "-InterpolationMethod VNA -MonitorFilename m.txt",
         "ERROR: To create a MonitorDirect AQG, you must specify either a MonitorYear or a MonitorFile."},
        {"Create AQG -Filename a -GridType C -Pollutant O MonitorModelRelative -MonitorDataType DatabaseRows "
         "-InterpolationMethod VNA -MonitorFile m.csv",
         "ERROR: To create a MonitorModelRelative AQG, you must provide a ScalingMethod."},
        {"Create AQG -Filename a -GridType C -Pollutant O MonitorModelRelative -MonitorDataType DatabaseColumns "
         "-InterpolationMethod VNA -MonitorYear 2000 -ScalingMethod Spatial",
         "ERROR: To create a MonitorModelRelative AQG, you must provide a BaseYearFilename."},
        {"Run CFG", "ERROR:  To Run a CFG, you must provide a CFGFilename."},
        {"Run CFG -ResultsFilename r", "ERROR:  To Run a CFG, you must provide a CFGFilename."},
        {"Run CFG -CFGFilename c", "ERROR:  To Run a CFG, you must provide a ResultsFilename."},
        {"Run APV -ResultsFilename r", "ERROR: To run an APV, you must provide an APVFilename."},
        {"Run APV -APVFilename a", "ERROR: To run an APV, you must provide a ResultsFilename."},
        {"Generate Report AuditTrail -ReportFile r", "ERROR: To generate a report, you must provide an InputFile."},
        {"Generate Report CFGR -InputFile i", "ERROR: To generate a report, you must provide an ReportFile."},
        {"Generate Report APVR -ResultType Valuation -ReportFile r",
         "ERROR: To generate a report, you must provide an InputFile."},
        {"Generate Report APVR -InputFile i -ReportFile r",
         "ERROR: To generate an APVR report, you must provide a ResultType."},
        {"Generate Shapefile APV -ResultType Valuation -ShapeFile s",
         "ERROR: To generate a ShapeFile, you must provide an InputFile."},
        {"Generate Shapefile APV -InputFile i -ResultType Valuation",
         "ERROR: To generate a ShapeFile, you must provide the ShapeFile Name."},
        {"Generate Shapefile APV -InputFile i -ShapeFile s",
         "ERROR: To generate an APVR report, you must provide a ResultType."},
        {"Generate Shapefile CFG -ShapeFile s", "ERROR: To generate a ShapeFile, you must provide an InputFile."},
        {"Generate Shapefile CFG -InputFile i -ReportFile r",
         "ERROR: To generate a ShapeFile, you must provide the ShapeFile name."},
        {"Generate Shapefile AQG -ShapeFile s", "ERROR: To generate a AGQ ShapeFile, you must provide an InputFile."},
        {"Generate Shapefile AQG -InputFile i",
         "ERROR: To generate a AGQ ShapeFile, you must provide the ShapeFile name."},
    };
    // Names "C" and "O" match the -GridType and -Pollutant values of the cases, so Create AQG
    // passes its lookups and reaches its later checks.
    SetupLibrary library("C", "O");
    for (const auto& c : cases) {
        auto outcome = ProcessText("Commands\n" + ChooseSetup + c.command + "\n");
        EXPECT_EQ(outcome.Error, c.error) << c.command;
        // Output is the banner alone, or the banner plus the Create AQG line once its common
        // options passed.
        EXPECT_EQ(outcome.Output, Banner + PrintedBefore(c.command, c.error)) << c.command;
    }
}

// A value is converted and checked while options are read, so the error comes before any
// required-option check: "Run CFG -Threshold 0,1" fails on 0,1, not on its missing CFGFilename.
// Unquoted, Model Adjustment gives the value "Model", which no ScalingMethod matches.
TEST(CommandLoop, ConversionErrorsEndTheRunWhileOptionsAreRead) {
    struct Case {
        std::string command, error, errorClass;
    };
    const Case cases[] = {
        {"Run CFG -PopulationYear 2007.5 -CFGFilename a",
         "ERROR: '2007.5' is not a valid integer value for -PopulationYear.", "EConvertError"},
        {"Run CFG -Threshold 0,1", "ERROR: '0,1' is not a valid floating point value for -Threshold.", "EConvertError"},
        {"Create AQG -Filename a -GridType C -Pollutant O MonitorModelRelative -ScalingMethod Model Adjustment",
         "ERROR:  Model is not a supported ScalingMethod.\nERROR: The ScalingMethods: Temporal, Spatial, Both, "
         "\"Model Adjustment\" (any letter case).",
         "TKestroCmdException"},
        {"Create AQG -Filename a -GridType C -Pollutant O MonitorDirect -InterpolationMethod FixedRadius",
         "ERROR:  FixedRadius is not a supported interpolation type.\nERROR: The InterpolationMethods: ClosestMonitor, "
         "VNA, VNA_Alt (any letter case).",
         "TKestroCmdException"},
    };
    SetupLibrary library("C", "O");
    for (const auto& c : cases) {
        auto outcome = ProcessText("Commands\n" + ChooseSetup + c.command + "\n");
        EXPECT_EQ(outcome.Error, c.error) << c.command;
        EXPECT_EQ(outcome.ErrorClass, c.errorClass) << c.command;
    }
}

// The section and key match in any case, spaces and a trailing CR around the value are trimmed,
// and the first Path in the section wins. A missing section, key or file gives "".
TEST(Settings, DatabasePathFromTheIniFile) {
    TempFolder dir;
    struct Case {
        std::string text, path;
    };
    const Case cases[] = {
        {"[Database]\nPath=/srv/kestro/\n", "/srv/kestro/"},
        {"[database]\r\npath = host:/srv/db/ \r\n", "host:/srv/db/"},
        {"[Database]\nUser=SYSDBA\nPath=/a/\nPath=/b/\n", "/a/"},
        {"[Other]\nPath=/x/\n", ""},
        {"[Database]\nUser=x\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, whose name holds a space.
        std::string ini = dir.Write("Kestro 4.0.ini", c.text);
        EXPECT_EQ(TControlFileParser::ReadDatabasePath(ini), c.path) << c.text;
    }
    EXPECT_EQ(TControlFileParser::ReadDatabasePath(dir.Path() + "/missing.ini"), "");
}

// The threads of [Run]: a whole number from 0 (one per core) to the bound; any other value, a
// number beyond the bound too (a step would start a thread per cell), is refused with the bounds.
TEST(Settings, RunThreadsFromTheIniFile) {
    // A missing [Run] section or a missing file gives 0. 1024 is taken and 1025 refused.
    // 2147483648 and 4294967296 are refused rather than wrapping: 4294967296 is 2^32, which a
    // 32-bit unsigned would wrap to 0. An empty value is refused and named as empty.
    TempFolder dir;
    struct Case {
        std::string text;
        unsigned threads;
        const char* refused;  // the value the error names; nullptr when it is taken
    };
    const Case cases[] = {
        {"[Run]\nThreads=4\n", 4, nullptr},
        {"[run]\r\nthreads = 1 \r\n", 1, nullptr},
        {"[Database]\nPath=/a/\n", 0, nullptr},
        {"[Run]\nThreads=0\n", 0, nullptr},
        {"[Run]\nThreads=1024\n", 1024, nullptr},
        {"[Run]\nThreads=four\n", 0, "four"},
        {"[Run]\nThreads=-2\n", 0, "-2"},
        {"[Run]\nThreads=\n", 0, ""},
        {"[Run]\nThreads=1025\n", 0, "1025"},
        {"[Run]\nThreads=100000\n", 0, "100000"},
        {"[Run]\nThreads=2147483648\n", 0, "2147483648"},
        {"[Run]\nThreads=4294967296\n", 0, "4294967296"},
    };
    for (const auto& c : cases) {
        std::string ini = dir.Write("Kestro 4.0.ini", c.text);
        if (c.refused) {
            // MessageOf gives the thrown message; this one has no "ERROR: " prefix, unlike the
            // control-file errors above.
            EXPECT_EQ(MessageOf([&] { TControlFileParser::ReadRunThreads(ini); }),
                      "The setting Threads of section [Run] in " + ini +
                          " is not a number of threads from 0 (one per core) to 1024: " + c.refused)
                << c.text;
            continue;
        }
        EXPECT_EQ(TControlFileParser::ReadRunThreads(ini), c.threads) << c.text;
    }
    EXPECT_EQ(TControlFileParser::ReadRunThreads(dir.Path() + "/missing.ini"), 0u);
}
