// The parser surface: variables, event variables, the dependency links and the reuse of a
// compiled text across assignments of the same text.
#include <gmock/gmock.h>

#include "ExprTestSupport.h"

namespace kestro::test {

// Variables set on the fixture's holder are resolved without asking OnVariable, so A * B gives 2 *
// 3 = 6 and the call counter stays at zero.
TEST(Parser, UserVariablesNeedNoCallback) {
    TParserFixture f;
    f.Set("A", 2.0);
    f.Set("B", 3.0);
    int calls = 0;
    f.parser.OnVariable = [&](TCustomParser&, const std::string&) {
        ++calls;
        return Variant::FromInt(0);
    };
    EXPECT_EQ(f.Real("A * B"), 6);
    EXPECT_EQ(calls, 0);
}

// The handler answers 0.5 for Incidence and 2.0 for any other name, so zeta * Incidence + alpha is
// 2 * 0.5 + 2 = 3.
TEST(Parser, EventVariablesAreAskedInNameOrderAtEveryRun) {
    TParserFixture f;
    std::vector<std::string> asked;
    f.parser.OnVariable = [&](TCustomParser&, const std::string& name) {
        asked.push_back(name);
        return Variant::FromDouble(name == "Incidence" ? 0.5 : 2.0);
    };
    EXPECT_EQ(f.Real("zeta * Incidence + alpha"), 3);
    EXPECT_EQ(asked, (std::vector<std::string>{"alpha", "Incidence", "zeta"}));
    asked.clear();
    // Assigning the same text again and running it twice asks all three names at each run, giving
    // 3 * 2 = 6 calls. Values of event variables are therefore not kept between runs.
    f.parser.SetExpressionText("zeta * Incidence + alpha");
    f.parser.Execute();
    f.parser.Execute();
    EXPECT_EQ(asked.size(), 6u);
}

// Only names that are neither fixture variables, functions nor constants become event variables.
// POP is set, SQRT and ABS are functions and PI is a constant, which leaves three names, listed
// sorted.
TEST(Parser, EventVariablesOfTheCompiledText) {
    TParserFixture f;
    f.Set("POP", 1.0);
    f.parser.SetExpressionText("Incidence * POP + SQRT(Prevalence) + ABS(Other) + PI");
    f.parser.Compile(true);
    TVarsList& events = f.parser.GetEventVariables();
    ASSERT_EQ(events.Count(), 3);
    EXPECT_EQ(events.Names(0), "Incidence");
    EXPECT_EQ(events.Names(1), "Other");
    EXPECT_EQ(events.Names(2), "Prevalence");
    int index;
    // The lookup is given a lower-case name and still finds Incidence at index 0.
    EXPECT_NE(events.FindVariable("incidence", index), nullptr);
    EXPECT_EQ(index, 0);
    // Compiling another text replaces the list instead of adding to it, so only Mortality is left.
    f.parser.SetExpressionText("Mortality * 2");
    f.parser.Compile(true);
    ASSERT_EQ(f.parser.GetEventVariables().Count(), 1);
    EXPECT_EQ(f.parser.GetEventVariables().Names(0), "Mortality");
}

// An empty text evaluates to a zero of kind Byte, not to Null or Empty.
TEST(Parser, EmptyTextGivesZero) {
    TParserFixture f;
    Variant v = f.Eval("");
    EXPECT_EQ(v.Kind(), TVarKind::Byte);
    EXPECT_EQ(v.ToReal(), 0);
}

// Three assignments of the same text fire OnValidating three times but OnInvalidated only twice.
TEST(Parser, SameTextAssignedAgainCompilesAgain) {
    TParserFixture f;
    int validating = 0, invalidated = 0;
    f.parser.SetOnValidating([&](TEvalObj&) { ++validating; });
    f.parser.SetOnInvalidated([&](TEvalObj&) { ++invalidated; });
    f.Set("A", 1.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Real("A + 1"), 2);
    EXPECT_EQ(validating, 3);
    EXPECT_EQ(invalidated, 2);
    // The text was parsed once; the later compiles brought the kept form back.
    EXPECT_EQ(f.parser.Evaluator().ParseCount(), 1);
    // Running again without assigning the text fires no further validation.
    f.parser.Execute();
    EXPECT_EQ(validating, 3);
}

// SetVariables makes the holder match the given list. Old is absent from that list and disappears,
// Keep takes 5 and New 7, so Keep + New is 12.
TEST(Variables, MergedIntoTheParser) {
    TParserFixture f;
    f.Set("Old", 1.0);
    f.Set("Keep", 1.0);
    TEPVars given;
    given.GetVariable("Keep")->SetValue(5.0);
    given.GetVariable("New")->SetValue(7.0);
    f.parser.SetVariables(given.List());
    EXPECT_EQ(f.vars.FindVariable("Old"), nullptr);
    EXPECT_EQ(f.Real("Keep + New"), 12);
    // A list holding the reserved word Mod as a name is refused with EBadName.
    TEPVars bad;
    bad.GetVariable("Mod");
    EXPECT_THROW(f.parser.SetVariables(bad.List()), EBadName);

    // A list built with TDuplicates::Refuse takes both entries through Assign, and its lookup
    // ignores case.
    TVarsList copy(TVarsList::TDuplicates::Refuse);
    copy.Assign(given.List());
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.FindVariable("new")->GetValue().ToReal(), 7);
}

// The handler sees the line of the failing statement: the DIV by zero is on the second line of the
// text, so ErrorLine is 2.
TEST(Parser, RunTimeErrorsAreReported) {
    TParserFixture f;
    std::string reported;
    f.parser.SetOnRuntimeError([&](TEvalObj& e, const std::exception& error) {
        reported = error.what();
        EXPECT_EQ(e.ErrorLine(), 2);
    });
    f.parser.SetExpressionText("X := 1;\nRESULT := X DIV 0;");
    // After the handler has run, the exception still reaches the caller, and the evaluator keeps
    // its error mark.
    EXPECT_THROW(f.parser.Execute(), EDivByZero);
    EXPECT_EQ(reported, "Division by zero");
    EXPECT_TRUE(f.parser.Evaluator().ErrorMark());
}

// GetVariable ignores case, so POP and pop return the same object.
TEST(Variables, HolderRules) {
    TEPVars vars;
    TVariable* pop = vars.GetVariable("POP");
    EXPECT_EQ(vars.GetVariable("pop"), pop);
    // Attaching a second POP renames it POP1 instead of failing. Renaming it afterwards to a name
    // already held, in any case, throws EBadName.
    TVariable* second = vars.Attach(std::make_unique<TVariable>("POP"));
    EXPECT_EQ(second->VarName(), "POP1");
    EXPECT_THROW(second->SetVarName("pop"), EBadName);
    second->SetVarName("Other");
    EXPECT_EQ(vars.FindVariable("other"), second);
    // Detached, the variable is handed over and leaves the holder; attached again, it comes back.
    std::unique_ptr<TVariable> taken = vars.Detach(second);
    ASSERT_EQ(taken.get(), second);
    EXPECT_EQ(taken->Holder(), nullptr);
    EXPECT_EQ(vars.FindVariable("Other"), nullptr);
    EXPECT_EQ(vars.Attach(std::move(taken)), second);
    EXPECT_EQ(second->Holder(), &vars);
    // Detaching nullptr returns nullptr and changes nothing.
    EXPECT_EQ(vars.Detach(nullptr), nullptr);
    TVariable* ev = vars.GetVariable("Ev");
    // A vvOnEvent variable reads as Null until it has an OnCalcValue handler; after that, each
    // read returns the handler's value.
    ev->SetValueType(vvOnEvent);
    EXPECT_TRUE(ev->GetValue().IsNull());
    ev->SetOnCalcValue([](TVariable&) { return Variant::FromInt(9); });
    EXPECT_EQ(ev->GetValue().ToReal(), 9);
}

TEST(Variables, ExpressionVariableFollowsItsInputs) {
    TParserFixture f;
    f.Set("Q0", 10.0);
    f.Set("Q1", 12.5);
    TVariable* dq = f.vars.GetVariable("DELTAQ");
    dq->SetValueType(vvExpression);
    dq->SetExpression("Q1 - Q0");
    // DELTAQ is 12.5 - 10 = 2.5, and the parser sees it as a variable: 2.5 * 2 = 5.
    EXPECT_EQ(dq->GetValue().ToReal(), 2.5);
    EXPECT_EQ(f.Real("DELTAQ * 2"), 5);
    // DELTAQ follows Q0 as soon as it changes: 12.5 - 12 = 0.5. Once the text is assigned again,
    // the parser gives 0.5 * 2 = 1.
    f.Set("Q0", 12.0);
    EXPECT_EQ(dq->GetValue().ToReal(), 0.5);
    f.parser.SetExpressionText("DELTAQ * 2");
    EXPECT_EQ(f.parser.ExecuteReal(), 1);
    // An expression may only name variables its holder already has.
    TVariable* bad = f.vars.GetVariable("Bad");
    EXPECT_THROW(bad->SetExpression("Q2 - Q0"), ESyntaxError);
    // A refused expression leaves the variable with an empty expression.
    EXPECT_EQ(bad->GetExpression(), "");
}

TEST(Variables, ClearedVariablesBecomeEventVariables) {
    TParserFixture f;
    f.Set("A", 2.0);
    EXPECT_EQ(f.Real("A * 3"), 6);
    // Clearing the holder drops the compiled form. On the next run A * 3 is compiled again with A
    // unknown, so A becomes the single event variable and the run gives 0.
    f.vars.ClearVariables();
    EXPECT_FALSE(f.parser.Evaluator().Compiled());
    EXPECT_EQ(f.parser.ExecuteReal(), 0);
    EXPECT_EQ(f.parser.GetEventVariables().Count(), 1);
}

TEST(Links, CircularReferences) {
    // Links a, b and c have no owner and take no part in the checks below.
    TExprLink a(nullptr), b(nullptr), c(nullptr);
    struct TNamed : TLinkOwner {
        std::string name;
        explicit TNamed(std::string n) : name(std::move(n)) {}
        std::string LinkOwnerName() const override { return name; }
    } na("A"), nb("B"), nc("C");
    TExprLink la(&na), lb(&nb), lc(&nc);
    // AddUse records both sides: la uses lb, and lb uses lc. A repeated AddUse adds nothing, so
    // each side holds one entry.
    TExprLink::AddUse(&la, &lb);
    TExprLink::AddUse(&lb, &lc);
    TExprLink::AddUse(&lb, &lc);
    EXPECT_EQ(lb.Uses().size(), 1u);
    EXPECT_EQ(lc.UsedBy().size(), 1u);
    try {
        // Closing the loop from lc back to la throws with the name of la's owner, and leaves lc
        // with no uses.
        TExprLink::AddUse(&lc, &la);
        FAIL() << "no cycle found";
    } catch (const EMathParserError& e) {
        EXPECT_STREQ(e.what(), "Circular reference: A");
    }
    EXPECT_TRUE(lc.Uses().empty());
    EXPECT_EQ(la.FindUseOf(nullptr), nullptr);
    // ResetDependents on lb empties its UsedBy and also removes lb from la's Uses, so the link is
    // cut on both sides.
    lb.ResetDependents();
    EXPECT_TRUE(lb.UsedBy().empty());
    EXPECT_TRUE(la.Uses().empty());
}

// X already depends on Y. Giving Y an expression that names X would close a loop, so it throws.
// Only the message prefix is checked, because the test does not fix which name is reported.
TEST(Links, ExpressionVariablesRefuseCycles) {
    TParserFixture f;
    TVariable* x = f.vars.GetVariable("X");
    TVariable* y = f.vars.GetVariable("Y");
    x->SetValueType(vvExpression);
    x->SetExpression("Y + 1");
    y->SetValueType(vvExpression);
    try {
        y->SetExpression("X + 1");
        FAIL() << "no cycle found";
    } catch (const EMathParserError& e) {
        EXPECT_THAT(std::string(e.what()), ::testing::StartsWith("Circular reference: "));
    }
}

// Each step assigns the text and executes; a step may first change something.
struct TStep {
    // Before, when set, runs on the fixture ahead of the text assignment; a null Before is
    // skipped.
    std::function<void(TParserFixture&)> Before;
    std::string Text;
};

// Runs the steps once with the kept forms and once with a forced compile after every
// assignment; both must give the same values and the same errors.
void ExpectCachedEqualsRecompiled(const std::vector<TStep>& steps) {
    // Each run builds a fresh fixture in which OnVariable answers 3 for Ask and 0 otherwise, and Z
    // starts at 0. Each step is recorded as Null, as kind:text, or as error:message, so values,
    // kinds and error texts are all compared.
    auto run = [&](bool force) {
        TParserFixture f;
        f.parser.OnVariable = [](TCustomParser&, const std::string& name) {
            return Variant::FromDouble(name == "Ask" ? 3.0 : 0.0);
        };
        f.Set("Z", 0.0);
        std::vector<std::string> out;
        for (const auto& step : steps) {
            if (step.Before) step.Before(f);
            f.parser.SetExpressionText(step.Text);
            try {
                if (force) f.parser.Compile(true);
                Variant v = f.parser.Execute();
                out.push_back(v.IsNull() ? "Null" : VarKindName(v.Kind()) + std::string(":") + v.ToString());
            } catch (const std::exception& e) {
                out.push_back(std::string("error:") + e.what());
            }
        }
        return std::make_pair(out, f.parser.Evaluator().ParseCount());
    };
    auto [cached, cachedParses] = run(false);
    auto [forced, forcedParses] = run(true);
    EXPECT_EQ(cached, forced);
    // The run with kept forms must parse strictly fewer times, which shows the kept forms were
    // brought back instead of parsed again.
    EXPECT_LT(cachedParses, forcedParses);
}

TEST(CompileCache, SameResultsAsRecompiling) {
    // set builds a Before step that assigns the value to the named variable on the fixture.
    auto set = [](const char* name, double value) { return [=](TParserFixture& f) { f.Set(name, value); }; };
    // A constant changed by INC, and an event variable changed by INC.
    ExpectCachedEqualsRecompiled({{nullptr, "INC(1) * 10"},
                                  {nullptr, "INC(1) * 10"},
                                  {nullptr, "INC(E)"},
                                  {nullptr, "INC(E)"},
                                  {nullptr, "INC(1) * 10"}});
    // A variable added after the first compile takes the name over from the event variable.
    ExpectCachedEqualsRecompiled(
        {{nullptr, "Ask * 2"}, {nullptr, "Ask * 2"}, {set("Ask", 10), "Ask * 2"}, {nullptr, "Ask * 2"}});
    // A run-time error, then the same text again, then a fixed input.
    ExpectCachedEqualsRecompiled(
        {{nullptr, "1 DIV Z"}, {nullptr, "1 DIV Z"}, {set("Z", 1), "1 DIV Z"}, {nullptr, "1 DIV Z"}});
    // Script variables start empty, result cells start at 0, two texts alternate.
    ExpectCachedEqualsRecompiled({{nullptr, "X := X + 1; RESULT := X;"},
                                  {nullptr, "INC(MAX()) * 10"},
                                  {nullptr, "INC(MAX()) * 10"},
                                  {nullptr, "X := X + 1; RESULT := X;"},
                                  {nullptr, "Y := SUM(Y, 2); RESULT := Y;"},
                                  {nullptr, "X := X + 1; RESULT := X;"},
                                  {nullptr, "Y := SUM(Y, 2); RESULT := Y;"}});
    // A text that fails to compile fails again with the same message.
    ExpectCachedEqualsRecompiled({{nullptr, "A +"}, {nullptr, "A +"}, {set("A", 1), "A + 1"}, {nullptr, "A +"}});
}

// A text that fails to compile is parsed once. Each assignment followed by Execute still throws
// ESyntaxError and calls the compile-error handler again, so two tries give two reports and
// ParseCount stays at 1.
TEST(CompileCache, FailedCompileIsReportedEachTime) {
    TParserFixture f;
    int reported = 0;
    f.parser.SetOnCompileError([&](TEvalObj&, const std::exception& e) {
        ++reported;
        EXPECT_STREQ(e.what(), "Syntax error in expression:\nA +");
    });
    for (int i = 0; i < 2; ++i) {
        f.parser.SetExpressionText("A +");
        EXPECT_THROW(f.parser.Execute(), ESyntaxError);
    }
    EXPECT_EQ(reported, 2);
    EXPECT_EQ(f.parser.Evaluator().ParseCount(), 1);
}

}  // namespace kestro::test
