// Expression variables are calculated when a run reads them and one of their inputs changed
// since, once however many inputs changed; every value read is the one a calculation from
// the current inputs gives.
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "ExprTestSupport.h"

namespace kestro::test {

namespace {

// A routine the engine does not know to be pure: a text that calls it is volatile.
std::atomic<int> twiceCalls{0};
void Twice(TParserOperation& n) {
    ++twiceCalls;
    n.Result->SetReal(2 * n.Args[0]->ToReal());
}

// The variables of a health impact function, with DELTAQ computed from Q0 and Q1 and
// RATIO from DELTAQ in turn.
struct TEngine : TParserFixture {
    TVariable *DeltaQ, *Ratio;
    TEngine() {
        reg.FuncList().AddFunction("TWICE", Twice, 1, "", fct_Custom);
        vars.SetRegFuncs(&reg);
        for (const char* name : {"Q0", "Q1", "Beta", "POP", "Incidence"}) Set(name, 1.0);
        DeltaQ = Define("DELTAQ", "Q1 - Q0");
        Ratio = Define("RATIO", "DELTAQ / Q0");
    }
    TVariable* Define(const std::string& name, const std::string& text) {
        TVariable* v = vars.GetVariable(name);
        v->SetValueType(vvExpression);
        v->SetExpression(text);
        return v;
    }
    // The result as "Kind:text", or the error's message.
    std::string Outcome(const std::string& text) {
        parser.SetExpressionText(text);
        try {
            return Describe(parser.Execute());
        } catch (const std::exception& e) {
            return std::string("error:") + e.what();
        }
    }
    // The same through the one call that assigns the text and executes it, as a real in hex
    // (every bit shown), or the error's message.
    std::string RealOutcome(const std::string& text) {
        try {
            return Hex(parser.ExecuteReal(text));
        } catch (const std::exception& e) {
            return std::string("error:") + e.what();
        }
    }
    // The same through the two calls, assigning the text and then executing it.
    std::string TwoCallOutcome(const std::string& text) {
        try {
            parser.SetExpressionText(text);
            return Hex(parser.ExecuteReal());
        } catch (const std::exception& e) {
            return std::string("error:") + e.what();
        }
    }
    static std::string Hex(double d) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a", d);
        return buffer;
    }
    static std::string Describe(const Variant& v) {
        return v.IsNull() ? "Null" : VarKindName(v.Kind()) + std::string(":") + v.ToString();
    }
    int64_t Runs(TVariable* v) { return v->Evaluator().RunCount(); }
};

// Random changes of the inputs of a health impact function, the same for every engine given:
// at each step some inputs keep their value, the others get a number, a whole number, now
// and then a text or a zero.
struct TRandomInputs {
    std::mt19937 Random;
    std::uniform_real_distribution<double> U{-2.0, 6.0};
    std::uniform_int_distribution<int> Pick{0, 9};
    explicit TRandomInputs(unsigned seed) : Random(seed) {}
    void Change(int step, std::initializer_list<TEngine*> engines) {
        for (const char* name : {"Q0", "Q1", "Beta", "POP", "Incidence"}) {
            const int p = Pick(Random);
            if (p > 3) continue;
            Variant value = Variant::FromDouble(U(Random));
            if (p == 1) value = Variant::FromInt(static_cast<int32_t>(U(Random)));
            if (p == 2 && step % 50 == 7) value = Variant::FromString("abc");
            if (p == 3 && step % 7 == 0) value = Variant::FromDouble(0);
            for (TEngine* engine : engines) engine->Set(name, value);
        }
    }
};

}  // namespace

TEST(ExpressionVariables, CalculatedOncePerRunAndOnlyWhenAnInputChanged) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<const char*, double>> Set;
        int DeltaQRuns, RatioRuns;
    };
    const TCase cases[] = {
        {"nothing set", {}, 0, 0},
        {"an input of neither", {{"POP", 7}}, 0, 0},
        {"both inputs of DELTAQ", {{"Q0", 2}, {"Q1", 5}}, 1, 1},
        {"one input twice", {{"Q1", 6}, {"Q1", 8}}, 1, 1},
        {"the input RATIO reads itself", {{"Q0", 4}}, 1, 1},
        {"the same value set again", {{"Q1", 8}}, 1, 1},
    };
    TEngine f;
    const std::string text = "DELTAQ * 2 + RATIO + DELTAQ + POP";
    f.Outcome(text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int64_t deltaQ = f.Runs(f.DeltaQ), ratio = f.Runs(f.Ratio);
        for (const auto& [name, value] : c.Set) f.Set(name, value);
        const double q0 = f.vars.FindVariable("Q0")->Cell().DoubleValue();
        const double q1 = f.vars.FindVariable("Q1")->Cell().DoubleValue();
        const double pop = f.vars.FindVariable("POP")->Cell().DoubleValue();
        EXPECT_EQ(f.Real(text), (q1 - q0) * 2 + (q1 - q0) / q0 + (q1 - q0) + pop);
        EXPECT_EQ(f.Runs(f.DeltaQ) - deltaQ, c.DeltaQRuns);
        EXPECT_EQ(f.Runs(f.Ratio) - ratio, c.RatioRuns);
    }
    // Read by itself, an expression variable follows its inputs too.
    f.Set("Q1", 10.0);
    EXPECT_EQ(f.Ratio->GetValue().ToReal(), 1.5);
}

TEST(ExpressionVariables, EventAndVolatileInputsAreAskedAtEveryRun) {
    TEngine f;
    int asked = 0;
    TVariable* ev = f.vars.GetVariable("Ev");
    ev->SetValueType(vvOnEvent);
    ev->SetOnCalcValue([&](TVariable&) { return Variant::FromInt(++asked); });
    f.Define("FromEvent", "Ev + 1");
    f.vars.SetRegFuncs(&f.reg);
    f.Define("Counted", "INC(Q0) * 0 + 1");  // INC writes its argument: volatile
    const int before = asked;
    EXPECT_EQ(f.Real("FromEvent * 10"), (before + 1 + 1) * 10);
    EXPECT_EQ(f.Real("FromEvent * 10"), (before + 2 + 1) * 10);
    TVariable* counted = f.vars.FindVariable("Counted");
    const int64_t runs = f.Runs(counted);
    f.Real("Counted");
    f.Real("Counted");
    EXPECT_EQ(f.Runs(counted) - runs, 2);
}

// A twin engine has every variable reset before each run, so each expression variable is
// calculated afresh at every run, as it always was; both engines see the same changes of
// their inputs (sometimes none, sometimes a whole number, a text or a zero) and must give
// the same outcome at every step.
TEST(ExpressionVariables, SameOutcomesAsCalculatingEveryTime) {
    const std::vector<std::string> texts = {
        "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP",
        "DELTAQ * 2 + RATIO",
        "IIF(DELTAQ > 0, RATIO, -RATIO) + MAX(Q0, Q1)",
        "DELTAQ ^ 2 + SQRT(ABS(RATIO)) - Beta / 3",
        "Q1 := Q1 + 1; RESULT := DELTAQ + RATIO;",
        "IF DELTAQ > 1 THEN RESULT := RATIO ELSE RESULT := DELTAQ DIV 1;",
        "Q0 + \"x\"",
        "1 DIV ROUND(DELTAQ)",
        "VOL * 2 + RATIO",
        "DELTAQ * VOL",
    };
    // A third engine runs each text with the one call that assigns and executes: its real
    // must be that of the eager engine's value, bit for bit.
    TEngine lazy, eager, oneCall;
    for (TEngine* engine : {&lazy, &eager, &oneCall}) engine->Define("VOL", "TWICE(Q1) + DELTAQ");
    TRandomInputs inputs(11);
    for (int step = 0; step < 600; ++step) {
        inputs.Change(step, {&lazy, &eager, &oneCall});
        // Now and then a value set over DELTAQ, another text for it, or Q0 turned into an
        // expression and back, on both engines alike.
        for (TEngine* engine : {&lazy, &eager, &oneCall}) {
            if (step % 37 == 5) engine->DeltaQ->SetValue(Variant::FromDouble(3.5));
            if (step % 53 == 11) engine->DeltaQ->SetExpression(step % 2 ? "Q1 - Q0 * 2" : "Q1 - Q0");
            if (step % 41 == 13) {
                TVariable* q0 = engine->vars.FindVariable("Q0");
                const bool plain = q0->ValueType() == vvValue;
                q0->SetValueType(plain ? vvExpression : vvValue);
                if (plain) q0->SetExpression("Beta * 2");
            }
        }
        const std::string& text = texts[static_cast<size_t>(step) % texts.size()];
        eager.vars.List().ResetAll();
        eager.parser.SetExpressionText(text);
        std::string eagerOutcome, eagerReal;
        try {
            const Variant value = eager.parser.Execute();
            eagerOutcome = TEngine::Describe(value);
            try {
                eagerReal = TEngine::Hex(static_cast<double>(value.ToReal()));
            } catch (const std::exception& e) {
                eagerReal = std::string("error:") + e.what();
            }
        } catch (const std::exception& e) {
            eagerOutcome = eagerReal = std::string("error:") + e.what();
        }
        ASSERT_EQ(lazy.Outcome(text), eagerOutcome) << "step " << step << ": " << text;
        ASSERT_EQ(oneCall.RealOutcome(text), eagerReal) << "step " << step << ": " << text;
        ASSERT_EQ(TEngine::Describe(lazy.DeltaQ->GetValue()), TEngine::Describe(eager.DeltaQ->GetValue()))
            << "step " << step;
    }
}

// The one call that assigns a text and executes it does what the two calls do, also where
// assigning the same text again is seen: an invalidated handler, the names asked of an
// unknown name, a text that fails, a name defined or a value type changed in between.
TEST(ExpressionVariables, OneCallAssignsAndExecutesAsTwoCallsDo) {
    struct TCase {
        const char* Name;
        const char* Text;
        std::function<void(TEngine&)> Between;  // done before every call but the first
    };
    const TCase cases[] = {
        {"the same text", "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", nullptr},
        {"an unknown name asked each time", "Unknown * DELTAQ", nullptr},
        {"a text that fails", "DELTAQ +", nullptr},
        {"a run that fails", "Q0 + \"x\"", nullptr},
        {"a name defined in between", "DELTAQ * Later", [](TEngine& f) { f.Set("Later", 2.0); }},
        {"Q0 turned into an expression", "DELTAQ * 3",
         [](TEngine& f) {
             TVariable* q0 = f.vars.FindVariable("Q0");
             q0->SetValueType(vvExpression);
             q0->SetExpression("Beta * 2");
         }},
        {"DELTAQ set over", "DELTAQ * 3", [](TEngine& f) { f.DeltaQ->SetValue(4.5); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEngine one, two;
        int invalidated[2] = {0, 0}, asked[2] = {0, 0};
        TEngine* engines[2] = {&one, &two};
        for (int e = 0; e < 2; ++e) {
            engines[e]->parser.SetOnInvalidated([&invalidated, e](TEvalObj&) { ++invalidated[e]; });
            engines[e]->parser.OnVariable = [&asked, e](TCustomParser&, const std::string&) {
                return Variant::FromDouble(++asked[e]);
            };
        }
        for (int call = 0; call < 4; ++call) {
            for (TEngine* engine : engines) {
                engine->Set("Q1", 3.0 + call);
                if (call > 0 && c.Between) c.Between(*engine);
            }
            EXPECT_EQ(one.RealOutcome(c.Text), two.TwoCallOutcome(c.Text)) << "call " << call;
        }
        EXPECT_EQ(invalidated[0], invalidated[1]);
        EXPECT_EQ(asked[0], asked[1]);
        EXPECT_EQ(one.parser.Evaluator().ParseCount(), two.parser.Evaluator().ParseCount());
        EXPECT_EQ(one.parser.Evaluator().RunCount(), two.parser.Evaluator().RunCount());
    }
    // With nothing watching, each text runs again as it stands for many calls in a row while
    // its inputs change (or not) to numbers, whole numbers, a text or a zero: every real is
    // that of an engine that calculates every variable afresh, bit for bit.
    const char* texts[] = {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", "DELTAQ * 2 + RATIO", "1 DIV ROUND(DELTAQ)"};
    TEngine one, eager;
    TRandomInputs inputs(3);
    for (const char* text : texts)
        for (int call = 0; call < 200; ++call) {
            inputs.Change(call, {&one, &eager});
            eager.vars.List().ResetAll();
            ASSERT_EQ(one.RealOutcome(text), eager.TwoCallOutcome(text)) << text << ", call " << call;
        }
    EXPECT_EQ(one.parser.Evaluator().ParseCount(), 3);
}

// Texts taking turns through the one call do what the two calls do: the same reals bit for
// bit and errors, the same lines, parses, runs, handler calls and names asked, whatever the
// texts (kept forms that come back as they stand, texts that fail to compile or to run,
// volatile texts, unknown names, several lines), whether or not a handler watches, and
// when names change or the kept forms are dropped in between.
TEST(ExpressionVariables, TextsTakingTurnsInOneCallAsInTwo) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Texts;
        bool Watched;                                // an invalidated handler set
        std::function<void(TEngine&, int)> Between;  // done before each call
    };
    const std::string health = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
    const TCase cases[] = {
        {"function and baseline", {health, "Incidence*POP"}, false, nullptr},
        {"three texts, one of them RATIO", {health, "DELTAQ * 2 + RATIO", "1 DIV ROUND(DELTAQ)"}, false, nullptr},
        {"watched", {health, "Incidence*POP"}, true, nullptr},
        {"a text that fails to compile", {health, "DELTAQ +"}, false, nullptr},
        {"a volatile text and an unknown name", {"TWICE(DELTAQ)", health, "Unknown * DELTAQ"}, false, nullptr},
        {"several lines and an empty text", {"RESULT := DELTAQ;\nRESULT := RESULT * 2;", health, ""}, false, nullptr},
        {"names defined and forms dropped in between",
         {health, "Incidence*POP*Later", "DELTAQ * 2"},
         false,
         [](TEngine& f, int call) {
             if (call % 7 == 3) f.Set("Later" + std::to_string(call), 1.0);
             if (call == 20) f.Set("Later", 2.0);
             if (call % 11 == 5) f.parser.Invalidate();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEngine one, two;
        TEngine* engines[2] = {&one, &two};
        int invalidated[2] = {0, 0}, asked[2] = {0, 0};
        for (int e = 0; e < 2; ++e) {
            if (c.Watched) engines[e]->parser.SetOnInvalidated([&invalidated, e](TEvalObj&) { ++invalidated[e]; });
            engines[e]->parser.OnVariable = [&asked, e](TCustomParser&, const std::string&) {
                return Variant::FromDouble(++asked[e]);
            };
        }
        TRandomInputs inputs(11);
        for (int call = 0; call < 120; ++call) {
            inputs.Change(call, {&one, &two});
            if (c.Between)
                for (TEngine* engine : engines) c.Between(*engine, call);
            const std::string& text = c.Texts[static_cast<size_t>(call) % c.Texts.size()];
            ASSERT_EQ(one.RealOutcome(text), two.TwoCallOutcome(text)) << "call " << call;
            ASSERT_EQ(one.parser.GetExpression(), two.parser.GetExpression()) << "call " << call;
            ASSERT_EQ(one.parser.GetText(), two.parser.GetText()) << "call " << call;
            ASSERT_EQ(one.parser.Evaluator().ErrorMark(), two.parser.Evaluator().ErrorMark()) << "call " << call;
        }
        EXPECT_EQ(invalidated[0], invalidated[1]);
        EXPECT_EQ(asked[0], asked[1]);
        EXPECT_EQ(one.parser.Evaluator().ParseCount(), two.parser.Evaluator().ParseCount());
        EXPECT_EQ(one.parser.Evaluator().RunCount(), two.parser.Evaluator().RunCount());
    }
}

// A volatile expression read by itself keeps its value while no variable of its holder
// changed and is calculated again once one did, on whichever thread the change and the read
// happen: the engine is prepared on one thread and used on others in turn, as a run hands
// its engines to the worker threads.
TEST(ExpressionVariables, VolatileExpressionFollowsItsInputsAcrossThreads) {
    TEngine f;
    TVariable* doubled = f.Define("DOUBLED", "TWICE(Q0)");
    struct TStep {
        const char* Name;
        bool OnWorker;
        const char* Set;  // the variable set first, if any
        double Value;
        double Read;  // the value read then (0: none read)
        int Calls;
    };
    const TStep steps[] = {
        {"read where prepared (calculated when defined)", false, nullptr, 0, 2, 0},
        {"read again, nothing set", false, nullptr, 0, 2, 0},
        {"set and read on a worker", true, "Q0", 5, 10, 1},
        {"read back where prepared", false, nullptr, 0, 10, 0},
        {"set on a worker only", true, "Q0", 7, 0, 0},
        {"read where prepared after that", false, nullptr, 0, 14, 1},
        {"another variable of the holder set on a worker", true, "POP", 9, 0, 0},
        {"read where prepared: calculated again", false, nullptr, 0, 14, 1},
        {"set where prepared", false, "Q0", 3, 0, 0},
        {"read on a fresh worker", true, nullptr, 0, 6, 1},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        const int before = twiceCalls;
        double value = 0;
        auto act = [&] {
            if (step.Set) f.Set(step.Set, step.Value);
            if (step.Read != 0) value = static_cast<double>(doubled->GetValue().ToReal());
        };
        if (step.OnWorker)
            std::thread(act).join();
        else
            act();
        EXPECT_EQ(value, step.Read);
        EXPECT_EQ(twiceCalls - before, step.Calls);
    }
}

// Engines on several threads at once, each preparing its own names and texts while the
// others run (as one valuation engine per worker does), give every thread the values of its
// own inputs.
TEST(ExpressionVariables, EnginesOnSeveralThreadsKeepTheirOwnValues) {
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<TEngine>> engines;
    for (int t = 0; t < kThreads; ++t) engines.push_back(std::make_unique<TEngine>());
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            TEngine& f = *engines[static_cast<size_t>(t)];
            TVariable* vol = f.Define("VOL", "TWICE(DELTAQ)");
            for (int i = 0; i < 300; ++i) {
                const double q0 = t * 1000 + i, q1 = q0 + 1 + t;
                f.Set("Q0", q0);
                f.Set("Q1", q1);
                // A new name now and then moves the names every thread's forms resolve against.
                if (i % 50 == 0) f.Set("Extra" + std::to_string(i), 1.0);
                const std::string text = "DELTAQ * 10 + Q0 + VOL * " + std::to_string(i % 3);
                if (f.Real(text) != (q1 - q0) * 10 + q0 + 2 * (q1 - q0) * (i % 3)) ++wrong[static_cast<size_t>(t)];
                if (vol->GetValue().ToReal() != 2 * (q1 - q0)) ++wrong[static_cast<size_t>(t)];
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

// While the holder's list is being updated its expressions keep their values; afterwards
// they follow their inputs again, whether a run or a direct read asks first.
TEST(ExpressionVariables, HeldWhileTheirListIsUpdated) {
    TEngine f;
    f.Set("Q1", 3.0);
    EXPECT_EQ(f.Real("DELTAQ * 1"), 2);
    f.vars.BeginUpdate();
    f.Set("Q1", 10.0);
    EXPECT_EQ(f.Real("DELTAQ * 1"), 2);
    EXPECT_EQ(f.DeltaQ->GetValue().ToReal(), 2);
    f.vars.EndUpdate();
    EXPECT_EQ(f.DeltaQ->GetValue().ToReal(), 9);
    f.Set("Q1", 5.0);
    EXPECT_EQ(f.Real("DELTAQ * 1"), 4);
}

TEST(ExpressionVariables, ScriptAssignmentsReachTheExpressionsItReads) {
    TEngine f;
    f.Set("Q0", 1.0);
    EXPECT_EQ(f.Real("Q1 := 5; X := DELTAQ; Q0 := 2; RESULT := X * 10 + DELTAQ;"), 43);
    EXPECT_EQ(f.DeltaQ->GetValue().ToReal(), 3);
}

// A formula's error leaves an expression variable null and the run goes on; a loop that
// spends the evaluation's steps, or a value that spends its bytes, ends the run, whichever
// way the variable is brought up to date: read alone or beside another, read through
// another expression, read after a statement changed its input.
TEST(ExpressionVariables, ASpentBudgetEndsTheRunThatReadsThem) {
    const std::pair<const char*, std::string> spenders[] = {
        {"WHILE Q1 > 0 DO X := 1;",
         "error:The formula ran more than " + std::to_string(MaxStepsPerEvaluation) + " loop steps in one evaluation"},
        {"S := \"a\"; WHILE Q1 > 0 DO S := S + S;", "error:The formula made more than " +
                                                        std::to_string(MaxBytesPerEvaluation) +
                                                        " bytes of strings and arrays in one evaluation"},
    };
    const char* reads[] = {"ENDLESS", "ENDLESS + RATIO", "DELTAQ", "Q1 := 2; RESULT := ENDLESS;"};
    for (const auto& [spender, spent] : spenders)
        for (const char* text : reads) {
            SCOPED_TRACE(std::string(spender) + " read by " + text);
            TEngine f;
            // Defined where they run well: a definition calculates the variable at once.
            f.Set("Q1", 0.0);
            f.Define("BAD", "1 DIV (Q1 - Q0)");
            f.Define("ENDLESS", spender);
            if (std::string(text) == "DELTAQ") f.Define("DELTAQ", "Q1 - Q0 + ENDLESS");
            f.Set("Q1", 1.0);
            EXPECT_EQ(f.Outcome("BAD"), "Null");
            EXPECT_EQ(f.Outcome(text), spent);
        }
}

// The runs of the engine's common road are evaluations with budgets of their own: an
// expression variable calculated again from plain inputs, and a text of plain values run
// again. Each starts afresh (three runs make more than one budget together), and a value
// that would take one past its bytes ends it.
TEST(ExpressionVariables, PlainRunsAreEvaluationsWithTheirOwnBudget) {
    const std::string spent = "error:The formula made more than " + std::to_string(MaxBytesPerEvaluation) +
                              " bytes of strings and arrays in one evaluation";
    const Variant small = Variant::FromString(std::string(MaxBytesPerEvaluation / 4, 's'));
    const Variant large = Variant::FromString(std::string(MaxBytesPerEvaluation / 2 + 1, 'l'));
    TEngine f;
    f.Set("T", small);
    f.Define("TWICE_T", "T + T");
    for (int run = 0; run < 3; ++run) {
        f.Set("T", small);  // TWICE_T is calculated again
        EXPECT_EQ(f.RealOutcome("(T + T) = T"), TEngine::Hex(0)) << run;
        EXPECT_EQ(f.Outcome("TWICE_T = T"), "Currency:0") << run;
        EXPECT_EQ(f.vars.GetVariable("TWICE_T")->GetValue().StringValue().size(), MaxBytesPerEvaluation / 2) << run;
    }
    f.Set("T", large);
    EXPECT_EQ(f.RealOutcome("(T + T) = T"), spent);
    EXPECT_EQ(f.Outcome("TWICE_T = T"), spent);
}

TEST(CompileCache, TenTextsTakingTurnsAreParsedOnce) {
    TEngine f;
    f.Set("Q0", 2.0);
    f.Set("Q1", 3.0);
    std::vector<std::string> texts;
    for (int i = 1; i <= 10; ++i) texts.push_back("DELTAQ * " + std::to_string(i) + " + RATIO");
    for (int round = 0; round < 5; ++round)
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(f.Real(texts[i]), 1.0 * static_cast<double>(i + 1) + 0.5);
    EXPECT_EQ(f.parser.Evaluator().ParseCount(), 10);
}

}  // namespace kestro::test
