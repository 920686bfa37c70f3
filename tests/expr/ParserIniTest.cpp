// Settings files of variables and of user functions and aliases: loading, the value
// texts, saving and loading back, and files that cannot be taken.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ExprTestSupport.h"
#include "expr/ParserIni.h"

namespace kestro::test {

namespace {

// Write saves the text in binary mode, so the \r\n line endings in kVariables reach the reader as
// written, and it returns the full path that the loaders take.
class IniFiles : public ::testing::Test {
protected:
    test::TempFolder Temp{"kestro_ini"};
    // Members are initialized in declaration order, so Temp is built before dir asks it for its
    // path; putting dir first would read Temp before it exists.
    std::filesystem::path dir = Temp.Path();
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    size_t FilesInDir() const {
        // Counts the folder's entries as the distance from a directory_iterator to the
        // default-constructed end iterator.
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }
};

const char* const kVariables =
    "; settings of the formula variables\r\n"
    "[Other]\r\n"
    "Y=99\r\n"
    "[Variables]\r\n"
    "Y=8\r\n"
    "@Y.DESCR=the base\r\n"
    "@Y.VALUE=$FF\r\n"
    "X=10\r\n"
    "@x.DESCR=twice the base\r\n"
    "@X.TYPE=2\r\n"
    "@X.VALUE=0\r\n"
    "@X.DATASOURCE=\r\n"
    "@X.SAVERESULT=FALSE\r\n"
    "@X.1=T := Y ; T := T * 2;\r\n"
    "  @X.2=RESULT := T\r\n"
    "B=8\r\n"
    "@B.VALUE=true\r\n"
    "W=8\r\n"
    "@W.VALUE=1.0\r\n"
    "S=8\r\n"
    "@S.VALUE=a;b\r\n";

}  // namespace

TEST_F(IniFiles, VariablesLoad) {
    TParserFixture f;
    f.vars.SetRegFuncs(&f.reg);
    f.Set("OLD", 1.0);
    // Loading replaces the whole set of variables, so OLD, set just before, is gone afterwards.
    LoadVariablesFromIniFile(f.vars, Write("vars.ini", kVariables));
    EXPECT_EQ(f.vars.FindVariable("OLD"), nullptr);
    ASSERT_NE(f.vars.FindVariable("X"), nullptr);
    EXPECT_EQ(f.vars.FindVariable("X")->Descr(), "twice the base");
    EXPECT_EQ(f.vars.FindVariable("X")->ValueType(), vvExpression);
    EXPECT_EQ(f.vars.FindVariable("X")->Evaluator().Lines().size(), 2u);
    // Y's value $FF reads as 255. X's two lines compute T = 255 * 2 = 510, so X + 1 gives 511.
    EXPECT_EQ(f.Eval("X + 1").ToInt32(), 511);
    EXPECT_EQ(f.Eval("Y").Kind(), TVarKind::Integer);
    EXPECT_EQ(f.Eval("B").Kind(), TVarKind::Boolean);
    EXPECT_EQ(f.Eval("W").Kind(), TVarKind::Double);
    EXPECT_EQ(f.Eval("S").ToString(), "a;b");
    // A name that is empty or a file that does not exist changes nothing.
    LoadVariablesFromIniFile(f.vars, "");
    // A missing file returns quietly instead of throwing, and X, loaded above, is still there.
    LoadVariablesFromIniFile(f.vars, (dir / "missing.ini").string());
    EXPECT_NE(f.vars.FindVariable("X"), nullptr);
}

TEST_F(IniFiles, ValueTexts) {
    const struct {
        const char* Text;
        TVarKind Kind;
        const char* Value;
    } cases[] = {
        {"12", TVarKind::Integer, "12"},
        {"-3", TVarKind::Integer, "-3"},
        {"2.0", TVarKind::Double, "2"},
        {"1E3", TVarKind::Integer, "1000"},
        {"3000000000", TVarKind::Double, "3000000000"},
        {"FALSE", TVarKind::Boolean, "False"},
        {"$1f", TVarKind::Integer, "31"},
        {"$123456789", TVarKind::String, "$123456789"},
        {"1,5", TVarKind::String, "1,5"},
        {"", TVarKind::String, ""},
    };
    for (const auto& c : cases) {
        // StrToValue picks the kind from the text alone. "1E3" stays Integer 1000, while
        // 3000000000 is too big for Integer and becomes Double. A hex text that is too long and
        // the comma decimal "1,5" fall back to String.
        Variant v = StrToValue(c.Text);
        EXPECT_EQ(v.Kind(), c.Kind) << c.Text;
        EXPECT_EQ(v.ToString(), c.Value) << c.Text;
    }
}

TEST_F(IniFiles, FilesThatCannotBeTaken) {
    TParserFixture f;
    f.Set("KEEP", 1.0);
    // A line longer than the reader takes is an error, and the variables stay.
    std::string longLine = "[Variables]\nA=9\n@A.1=" + std::string(300, '1') + "\n";
    // The 300-digit line is longer than the reader's limit. The load throws before anything is
    // replaced, so KEEP survives.
    EXPECT_THROW(LoadVariablesFromIniFile(f.vars, Write("long.ini", longLine)), EMathParserError);
    EXPECT_NE(f.vars.FindVariable("KEEP"), nullptr);
    // A data source names a component this program does not have.
    try {
        LoadVariablesFromIniFile(f.vars, Write("ds.ini", "[Variables]\nA=8\n@A.DATASOURCE=Form1.Table1\n"));
        // Reached only if the load returned instead of throwing, which marks the test failed.
        ADD_FAILURE();
    } catch (const EMathParserError& e) {
        EXPECT_EQ(std::string(e.what()), "Wrong DataSource component: Form1.Table1");
    }
}

TEST_F(IniFiles, UserFunctionsAndAliases) {
    TParserFixture f;
    TEPUserLib lib;
    lib.SetRegFuncs(&f.reg);
    f.parser.SetUserLib(&lib);
    lib.UserFuncs().Add("Old", {"1"});
    const std::string path = Write("lib.ini",
                                   "[Functions]\n"
                                   "Twice=2\n"
                                   "@Twice.DESCR=doubles\n"
                                   "@Twice.1=%0 * 2\n"
                                   "twice=2\n"
                                   "@twice.1=%0 * 3\n"
                                   "Sum3=3\n"
                                   "@Sum3.1=T := %0 + %1 ; \n"
                                   "@Sum3.2=RESULT := T + %2\n"
                                   "[Aliases]\n"
                                   "Half=2\n"
                                   "@Half.1=0.5\n");
    // The load drops functions defined earlier, such as Old. Of the two Twice entries that differ
    // only in case, it keeps the first.
    LoadUserLibFromIniFile(lib, path);
    EXPECT_EQ(lib.UserFuncs().IndexOf("Old"), -1);
    EXPECT_EQ(lib.UserFuncs().Count(), 2);  // the second Twice is skipped
    EXPECT_EQ(lib.UserFuncs().Items(lib.UserFuncs().IndexOf("Twice"))->Descr, "doubles");
    // Twice(3) = 6 shows that the times-2 body was kept. Sum3(1, 2, 3) = 6 and Half = 0.5, so the
    // total is 12.5.
    EXPECT_EQ(f.Real("Twice(3) + Sum3(1, 2, 3) + Half"), 12.5);
}

}  // namespace kestro::test
