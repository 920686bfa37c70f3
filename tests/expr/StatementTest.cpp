// Scripts: assignments, blocks, IF, FOR, WHILE, REPEAT, BREAK and TRY, and their errors.
#include <gmock/gmock.h>

#include <csignal>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ExprTestSupport.h"
#include "platform/Interrupt.h"

namespace kestro::test {

class Statements : public ::testing::Test, public TParserFixture {
protected:
    void SetUp() override {
        Set("A", 1.0);
        Set("B", 2.0);
    }
};

TEST_F(Statements, RunToTheirValues) {
    const std::pair<const char*, double> cases[] = {
        {"A + B", 3},
        {"RESULT := A + B;", 3},
        {"RESULT := A + B", 3},
        {"X := 1; RESULT := X * 2;", 2},
        {"IF A > 1 THEN RESULT := 1 ELSE RESULT := 2", 2},
        {"IF A < 2 THEN RESULT := 1 ELSE RESULT := 2", 1},
        {"IF A < 2 THEN IF A > 5 THEN RESULT := 1 ELSE RESULT := 3", 3},
        {"IF A > 1 THEN ; RESULT := 4;", 4},
        {"IF A < 2 THEN BEGIN RESULT := 1; RESULT := RESULT + 1; END ELSE RESULT := 9;", 2},
        {"BEGIN RESULT := 1; END", 1},
        {"BEGIN RESULT := 1; END; RESULT := 2;", 1},
        {"FOR I := 1 TO 3 DO RESULT := RESULT + I;", 6},
        {"FOR I := 1 TO 3 DO RESULT := RESULT + I; RESULT := RESULT * 10 + I;", 64},
        {"FOR I := 1.5 TO 2.5 DO RESULT := RESULT + I;", 2},
        {"FOR I := 3 DOWNTO 1 DO RESULT := RESULT * 10 + I;", 321},
        {"FOR I := 1 TO 0 DO RESULT := 99;", 0},
        {"FOR I := 1 TO 10 DO BEGIN TRY IF I = 3 THEN BREAK; EXCEPT END; RESULT := I; END;", 2},
        {"I := 0; WHILE I < 5 DO I := I + 1; RESULT := I;", 5},
        {"I := 0; WHILE 1 DO BEGIN I := I + 1; IF I >= 4 THEN BREAK; END; RESULT := I;", 4},
        {"I := 0; REPEAT I := I + 1; UNTIL I >= 3; RESULT := I;", 3},
        {"TRY RESULT := 1 DIV 0; EXCEPT RESULT := 7; END;", 7},
        {"TRY RESULT := 1; FINALLY RESULT := RESULT + 1; END;", 2},
        {"X := 2; // comment\nRESULT := X { another } * 3;", 6},
        {"B := 5; RESULT := B;", 5},
    };
    for (const auto& [text, value] : cases) {
        Set("B", 2.0);
        EXPECT_EQ(Real(text), value) << text;
    }
}

TEST_F(Statements, ScriptVariablesAndLoopVariable) {
    Eval("FOR I := 1 TO 3 DO RESULT := RESULT + I;");
    TVariable* i = parser.Evaluator().ScriptVariables()->FindVariable("I");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->Cell().ToReal(), 4);
    EXPECT_EQ(i->Cell().Kind(), TVarKind::Double);
    // An assignment to a user variable changes it for everyone.
    Eval("B := 5;");
    EXPECT_EQ(vars.FindVariable("B")->GetValue().ToReal(), 5);
}

TEST_F(Statements, TryFinallyRaisesAfterItsSecondPart) {
    parser.SetExpressionText("TRY RESULT := 1 DIV 0; FINALLY B := 5; END;");
    EXPECT_THROW(parser.Execute(), EDivByZero);
    EXPECT_EQ(vars.FindVariable("B")->GetValue().ToReal(), 5);
}

// A loop that would not end stops when the evaluation has run its budget of loop steps,
// wherever the loop stands: inside an EXCEPT part's TRY, in nested loops that each end.
// Steps are counted per evaluation: a loop within the budget runs to its end every time.
TEST_F(Statements, LoopsStopWhenTheEvaluationSpentItsSteps) {
    const char* endless[] = {
        "WHILE 1 DO X := 1;",
        "FOR I := 1 TO 2E9 DO X := I;",
        "REPEAT X := 1; UNTIL 0;",
        "TRY WHILE 1 DO X := 1; EXCEPT X := 2; END; RESULT := X;",
        "FOR I := 1 TO 4000 DO FOR J := 1 TO 4000 DO X := J;",
    };
    for (const char* text : endless) {
        parser.SetExpressionText(text);
        try {
            parser.Execute();
            ADD_FAILURE() << "ended: " << text;
        } catch (const EStepBudgetSpent& e) {
            EXPECT_EQ(std::string(e.what()), "The formula ran more than " + std::to_string(MaxStepsPerEvaluation) +
                                                 " loop steps in one evaluation")
                << text;
        }
    }
    parser.SetExpressionText("FOR I := 1 TO " + std::to_string(MaxStepsPerEvaluation / 2) + " DO RESULT := I;");
    for (int run = 0; run < 3; ++run) EXPECT_EQ(parser.ExecuteReal(), MaxStepsPerEvaluation / 2) << run;
}

// Strings and arrays a formula makes stop when the evaluation has made its budget of
// bytes, whichever way it makes them (operators, built-in functions that build a value
// piece by piece or at once, copies into variables and array elements), before the value
// that would pass the budget is made. The bytes are
// counted per evaluation: a formula within the budget runs to its end every time.
TEST(MemoryBudget, ValuesStopWhenTheEvaluationMadeItsBytes) {
    const std::string spent = "The formula made more than " + std::to_string(MaxBytesPerEvaluation) +
                              " bytes of strings and arrays in one evaluation";
    const std::pair<const char*, const char*> makers[] = {
        {"doubled string", "S := \"a\"; FOR I := 1 TO 40 DO S := S + S;"},
        {"Concat of many", "Concat(M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M)"},
        {"StringReplace", "StringReplace(K, \"a\", K, 1)"},
        {"Format of many directives", "F := \"%0:99999d\"; FOR I := 1 TO 10 DO F := F + F; RESULT := Format(F, 1);"},
        {"FormatDateTime", "F := \"c\"; FOR I := 1 TO 22 DO F := F + F; RESULT := FormatDateTime(F, 1.5);"},
        {"SetLength", "Z := SetLength(S, 20000000); Z := SetLength(T, 20000000);"},
        {"copies into a variable", "FOR I := 1 TO 100 DO T := M;"},
        {"huge array", "VarArrayCreate(0, 9999999, 12)"},
        {"array of many dimensions", "VarArrayCreate(0, 999, 0, 999, 0, 9, 12)"},
        {"nested arrays",
         "A := VarArrayCreate(0, 999, 12); FOR I := 0 TO 999 DO A[I] := VarArrayCreate(0, 99999, 12);"},
        {"VarArrayRedim", "A := VarArrayCreate(0, 0, 12); FOR I := 1 TO 40 DO Z := VarArrayRedim(A, 2 * I * 100000);"},
        {"SetLength of an array", "A := VarArrayCreate(0, 0, 12); FOR I := 1 TO 40 DO Z := SetLength(A, I * 100000);"},
        {"array of strings", "A := VarArrayCreate(0, 999, 256); FOR I := 0 TO 999 DO A[I] := M;"},
        {"VarArrayOf of strings", "VarArrayOf(M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M)"},
        {"copies of an array to change",
         "A := VarArrayCreate(0, 99999, 12); FOR I := 1 TO 100 DO BEGIN B := A; B[0] := I; END;"},
    };
    TParserFixture f;
    f.Set("M", Variant::FromString(std::string(2 * 1024 * 1024, 'm')));
    f.Set("K", Variant::FromString(std::string(10000, 'a')));
    for (const auto& [name, text] : makers) {
        SCOPED_TRACE(name);
        f.parser.SetExpressionText(text);
        try {
            f.parser.Execute();
            ADD_FAILURE() << "ended";
        } catch (const EMemoryBudgetSpent& e) {
            EXPECT_EQ(std::string(e.what()), spent);
        }
    }
    f.parser.SetExpressionText("S := \"a\"; FOR I := 1 TO 20 DO S := S + S; RESULT := Length(S);");
    for (int run = 0; run < 20; ++run) EXPECT_EQ(f.parser.ExecuteReal(), 1 << 20) << run;
}

// Formulas raising and handling exceptions on several threads at once: each EXCEPT part
// finds its own exception under handling (ExceptObject), raises it again by its reference
// (RaiseExcept) after a nested TRY handled another, and never sees another thread's.
TEST(ScriptExceptions, EachThreadHandlesItsOwn) {
    constexpr int Threads = 6, Rounds = 3000;
    std::vector<std::string> wrong(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t, &wrong] {
            TParserFixture f;
            const std::string mine = "'x" + std::to_string(t) + "' is not a valid integer value";
            const std::string text = "TRY StrToInt(\"x" + std::to_string(t) +
                                     "\"); EXCEPT R := ExceptObject(); TRY X := 1 DIV 0; EXCEPT END; "
                                     "IF ExceptObject() = R THEN RaiseExcept(R); END;";
            for (int i = 0; i < Rounds && wrong[t].empty(); ++i) {
                try {
                    // Assigned before each run, as callers do: a run that failed leaves the
                    // evaluator's error mark, which only an assignment clears.
                    f.parser.SetExpressionText(text);
                    f.parser.Execute();
                    wrong[t] = "no error";
                } catch (const EConvertError& e) {
                    if (e.what() != mine) wrong[t] = e.what();
                } catch (const std::exception& e) {
                    wrong[t] = e.what();
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(wrong[t], "") << "thread " << t;
}

// The reference ExceptObject gives is counted within the evaluation: the same formula reads
// the same numbers however many exceptions the thread's formulas handled before.
TEST_F(Statements, ExceptObjectNumbersCountFromOneInEachEvaluation) {
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Real("TRY X := 1 DIV 0; EXCEPT R := ExceptObject(); END; "
                       "TRY X := 1 DIV 0; EXCEPT RESULT := R * 10 + ExceptObject(); END;"),
                  12)
            << run;
}

// EXCEPT takes a formula's own errors only: an interrupt, a lack of memory, the
// evaluation's spent step or memory budget or a fault of the program ends the run.
TEST_F(Statements, ExceptTakesFormulaErrorsOnly) {
    struct TCase {
        const char* Name;
        std::function<void()> Raise;
        bool Handled;
    };
    const TCase cases[] = {
        {"formula error", [] { throw EConvertError("bad value"); }, true},
        {"failed assertion", [] { throw EAssertionFailed("cell < count"); }, false},
        {"lack of memory", [] { throw std::bad_alloc(); }, false},
        {"interrupt", [] { throw EInterrupted(SIGINT); }, false},
        {"spent step budget", [] { throw EStepBudgetSpent(); }, false},
        {"spent memory budget", [] { throw EMemoryBudgetSpent(); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TParserFixture f;
        f.reg.FuncList().AddNativeFunction(
            "Fails", [](TNativeCall& call) { (*static_cast<const std::function<void()>*>(call.Data))(); },
            const_cast<std::function<void()>*>(&c.Raise), {ntNone}, ntInteger, "", fct_Custom);
        try {
            EXPECT_EQ(f.Eval("TRY RESULT := Fails(); EXCEPT RESULT := 7; END;").ToInt32(), 7);
            EXPECT_TRUE(c.Handled);
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.Handled) << e.what();
        }
    }
}

TEST_F(Statements, CompileErrors) {
    struct TCase {
        const char* Text;
        const char* Message;
    };
    const TCase cases[] = {
        {"IF A > 1 THEN RESULT := 1; ELSE RESULT := 2", "Unexpected token: ELSE"},
        {"BEGIN RESULT := 1 END", "Semicolon expected. Statement: RESULT := 1 END"},
        {"BREAK;", "BREAK not within cycle"},
        {"I := 0; REPEAT I := I + 1 UNTIL I >= 3;", "Semicolon expected. Statement: REPEAT I := I + 1 UNTIL"},
        {"TRY RESULT := 1;", "FINALLY or EXCEPT expected"},
        {"X :=;", "Invalid assignment"},
        {"1 := 2;", "Valid identifier expected: 1"},
        {"FOR 1 := 1 TO 2 DO ;", "Valid identifier expected: 1"},
        {"FOR I = 1 TO 2 DO ;", "Equation - \":=\", expected in statement"},
        {"FOR I := 1 DO X := 1;", "TO expected in statement"},
        {"FOR I := TO 3 DO X := 1;", "Invalid FOR cycle"},
        {"WHILE 1 X := 1;", "DO expected in statement"},
        {"IF 1 RESULT := 1;", "THEN expected in statement"},
        {"IF THEN RESULT := 1;", "Invalid condition"},
        {"END;", "END without BEGIN"},
        {"UNTIL 1;", "UNTIL not expected"},
        {"FINALLY", "FINALLY not expected"},
        {"EXCEPT", "EXCEPT not expected"},
        {"X := 1; X + 1", "Unexpected EOF"},
        {"BEGIN X := 1;", "END expected"},
        {"REPEAT X := 1;", "UNTIL expected"},
        {"X := 1 THEN", "Semicolon expected"},
        {"DO;", "Unexpected token: DO"},
        {"X := 1; BEGIN BEGIN X := 2; END; END;", "BEGIN not expected"},
        {"X := 1 IF", "Semicolon expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        parser.SetExpressionText(c.Text);
        try {
            parser.Compile(true);
            ADD_FAILURE() << "compiled";
        } catch (const ESyntaxError& e) {
            EXPECT_THAT(std::string(e.what()), ::testing::StartsWith(c.Message));
        }
    }
}

TEST_F(Statements, ErrorPositionIsTheToken) {
    parser.SetExpressionText("X := 1;\n  END;");
    try {
        parser.Compile(true);
        FAIL() << "compiled";
    } catch (const ESyntaxError& e) {
        EXPECT_EQ(e.Line, 2);
        EXPECT_EQ(e.Column, 3);
    }
}

}  // namespace kestro::test
