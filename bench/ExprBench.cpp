// The formula engine as the health impact run calls it: the inputs of a cell set, the
// function's text assigned, then executed. Each benchmark measures the engine beside the
// same formula in plain C++ (long double, the engine's arithmetic) and through muParser
// (double), all reading the same inputs and each computing DELTAQ = Q1 - Q0 itself. The
// health impact benchmarks also measure the plain C++ with each operation's result kept as
// a double ("plain_kept"), as the engine keeps it: its arithmetic without its bookkeeping.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "expr/Parser.h"

#ifdef KESTRO_HAVE_MUPARSER
#include <muParser.h>
#endif

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace expr_bench {
namespace {

using namespace kestro;
using kestro::bench::CompareInRounds;
using kestro::bench::TContender;

constexpr int Batch = 2000;

// Inputs of one call: a table of random cells that every contender walks in the same order.
struct TCell {
    double Beta, Q0, Q1, Pop, Incidence, A, B, C, D, E;
};

const std::vector<TCell>& Cells() {
    static const std::vector<TCell> cells = [] {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<TCell> out(Batch);
        for (TCell& c : out) {
            c.Beta = 0.0005 + 0.002 * u(random);
            c.Q0 = 5 + 10 * u(random);
            c.Q1 = c.Q0 + 4 * u(random) - 2;
            c.Pop = 100 + 5000 * u(random);
            c.Incidence = 0.001 + 0.01 * u(random);
            c.A = u(random), c.B = u(random), c.C = 2 * u(random), c.D = 10 * u(random), c.E = 1 + u(random);
        }
        return out;
    }();
    return cells;
}

const std::string HealthImpactText = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
const std::string ABCDEText = "A*exp(B*C)+D/E";

// The engine set up as the health impact run sets it up: the function's variables in a
// holder, DELTAQ either the expression variable Q1 - Q0 or a plain variable.
struct TEngine {
    TEPRegFuncs Reg;
    TEPVars Vars;
    TExParser Parser;
    bool ExpressionDeltaQ;
    TVariable *Beta, *Q0, *Q1, *DeltaQ, *Pop, *Incidence, *A, *B, *C, *D, *E;
    double Sum = 0;

    explicit TEngine(bool expressionDeltaQ) : ExpressionDeltaQ(expressionDeltaQ) {
        Parser.SetRegFuncs(&Reg);
        Parser.SetUserVars(&Vars);
        Parser.OnVariable = [](TCustomParser&, const std::string&) { return Variant::FromDouble(0); };
        Beta = Vars.GetVariable("Beta");
        Q0 = Vars.GetVariable("Q0");
        Q1 = Vars.GetVariable("Q1");
        Pop = Vars.GetVariable("POP");
        Incidence = Vars.GetVariable("Incidence");
        DeltaQ = Vars.GetVariable("DELTAQ");
        A = Vars.GetVariable("A"), B = Vars.GetVariable("B"), C = Vars.GetVariable("C");
        D = Vars.GetVariable("D"), E = Vars.GetVariable("E");
        if (expressionDeltaQ) {
            DeltaQ->SetValueType(vvExpression);
            DeltaQ->SetExpression("Q1 - Q0");
        }
    }
    void SetHealthImpactInputs(const TCell& c) {
        Beta->SetValue(c.Beta);
        if (ExpressionDeltaQ) {
            Q0->SetValue(c.Q0);
            Q1->SetValue(c.Q1);
        } else {
            DeltaQ->SetValue(c.Q1 - c.Q0);
        }
        Pop->SetValue(c.Pop);
        Incidence->SetValue(c.Incidence);
    }
    // One cell as the health impact run evaluates it: inputs, then the text assigned and
    // executed in one call.
    void HealthImpact(const TCell& c, const std::string& text) {
        SetHealthImpactInputs(c);
        Sum += Parser.ExecuteReal(text);
    }
    void ABCDE(const TCell& c) {
        A->SetValue(c.A), B->SetValue(c.B), C->SetValue(c.C), D->SetValue(c.D), E->SetValue(c.E);
        Sum += Parser.ExecuteReal();
    }
};

double PlainHealthImpact(const TCell& c) {
    const long double deltaQ = static_cast<long double>(c.Q1) - c.Q0;
    return static_cast<double>((1 - (1 / std::exp(static_cast<long double>(c.Beta) * deltaQ))) * c.Incidence * c.Pop);
}
// The same formula with each operation's result kept as a double, as the engine keeps every
// result in its cell (stored, then read again), in the engine's order of operations: the same
// results, and the least the engine's own arithmetic costs.
long double Kept(long double x) {
    double cell = static_cast<double>(x);
    asm volatile("" : "+m"(cell));  // the value goes through memory, as a cell's does
    return cell;
}
double KeptHealthImpact(const TCell& c) {
    const long double deltaQ = Kept(static_cast<long double>(c.Q1) - c.Q0);
    const long double e = Kept(std::exp(Kept(static_cast<long double>(c.Beta) * deltaQ)));
    // The engine multiplies Incidence by POP first.
    return static_cast<double>(Kept(Kept(1 - Kept(1 / e)) * Kept(static_cast<long double>(c.Incidence) * c.Pop)));
}
double PlainABCDE(const TCell& c) {
    return static_cast<double>(static_cast<long double>(c.A) * std::exp(static_cast<long double>(c.B) * c.C) +
                               static_cast<long double>(c.D) / c.E);
}

TContender Plain(double (*formula)(const TCell&), const char* name = "plain") {
    return {name, [formula] {
                double sum = 0;
                for (const TCell& c : Cells()) {
                    benchmark::DoNotOptimize(&c);
                    sum += formula(c);
                }
                benchmark::DoNotOptimize(sum);
            }};
}

#ifdef KESTRO_HAVE_MUPARSER
// muParser over doubles bound to the inputs, which are copied in before each call.
struct TMuParser {
    double Beta = 0, Q0 = 0, Q1 = 0, Pop = 0, Incidence = 0, A = 0, B = 0, C = 0, D = 0, E = 0;
    mu::Parser P;
    explicit TMuParser(const std::string& text) {
        P.DefineVar("Beta", &Beta), P.DefineVar("Q0", &Q0), P.DefineVar("Q1", &Q1);
        P.DefineVar("POP", &Pop), P.DefineVar("Incidence", &Incidence);
        P.DefineVar("A", &A), P.DefineVar("B", &B), P.DefineVar("C", &C), P.DefineVar("D", &D), P.DefineVar("E", &E);
        P.SetExpr(text);
    }
    void Set(const TCell& c) {
        Beta = c.Beta, Q0 = c.Q0, Q1 = c.Q1, Pop = c.Pop, Incidence = c.Incidence;
        A = c.A, B = c.B, C = c.C, D = c.D, E = c.E;
    }
};

TContender MuParser(const std::string& text) {
    auto m = std::make_shared<TMuParser>(text);
    return {"muparser", [m] {
                double sum = 0;
                for (const TCell& c : Cells()) {
                    m->Set(c);
                    sum += m->P.Eval();
                }
                benchmark::DoNotOptimize(sum);
            }};
}
// DELTAQ written out, since muParser has no variables computed from other variables.
const std::string MuHealthImpactText = "(1-(1/exp(Beta*(Q1-Q0))))*Incidence*POP";
#endif

std::vector<TContender> WithMuParser(std::vector<TContender> contenders, [[maybe_unused]] const std::string& text) {
#ifdef KESTRO_HAVE_MUPARSER
    contenders.push_back(MuParser(text));
#endif
    return contenders;
}

// The health impact form with DELTAQ the expression variable Q1 - Q0, the text assigned
// before every call.
void ExprHealthImpactDeltaQExpression(benchmark::State& state) {
    auto engine = std::make_shared<TEngine>(true);
    TContender run{"engine", [engine] {
                       for (const TCell& c : Cells()) engine->HealthImpact(c, HealthImpactText);
                   }};
#ifdef KESTRO_HAVE_MUPARSER
    const std::string mu = MuHealthImpactText;
#else
    const std::string mu;
#endif
    CompareInRounds(state, Batch,
                    WithMuParser({Plain(PlainHealthImpact), run, Plain(KeptHealthImpact, "plain_kept")}, mu));
    benchmark::DoNotOptimize(engine->Sum);
}
BENCHMARK(ExprHealthImpactDeltaQExpression)->Iterations(400);

// The same with DELTAQ a plain variable that the caller sets.
void ExprHealthImpactDeltaQPlain(benchmark::State& state) {
    auto engine = std::make_shared<TEngine>(false);
    TContender run{"engine", [engine] {
                       for (const TCell& c : Cells()) engine->HealthImpact(c, HealthImpactText);
                   }};
    CompareInRounds(state, Batch, {Plain(PlainHealthImpact), run, Plain(KeptHealthImpact, "plain_kept")});
    benchmark::DoNotOptimize(engine->Sum);
}
BENCHMARK(ExprHealthImpactDeltaQPlain)->Iterations(400);

// A*exp(B*C)+D/E compiled once, the five inputs set before every call.
void ExprAExpBCPlusDOverECompiledOnce(benchmark::State& state) {
    auto engine = std::make_shared<TEngine>(false);
    engine->Parser.SetExpressionText(ABCDEText);
    TContender run{"engine", [engine] {
                       for (const TCell& c : Cells()) engine->ABCDE(c);
                   }};
    CompareInRounds(state, Batch, WithMuParser({Plain(PlainABCDE), run}, ABCDEText));
    benchmark::DoNotOptimize(engine->Sum);
}
BENCHMARK(ExprAExpBCPlusDOverECompiledOnce)->Iterations(400);

// Ten functions taking turns on one parser, as ten health impact functions share one
// engine, beside the same parser given one text. "parses" counts the texts parsed while
// timed: kept compiled forms make it 0.
void ExprTenTextsAlternating(benchmark::State& state) {
    std::vector<std::string> texts;
    texts.reserve(10);
    for (int i = 0; i < 10; ++i)
        texts.push_back("(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*" + std::to_string(i + 1) + ".5");
    auto one = std::make_shared<TEngine>(true);
    auto ten = std::make_shared<TEngine>(true);
    for (const auto& t : texts) ten->HealthImpact(Cells()[0], t);
    const int parsedBefore = ten->Parser.Evaluator().ParseCount();
    TContender oneText{"one_text", [one, &texts] {
                           for (const TCell& c : Cells()) one->HealthImpact(c, texts[0]);
                       }};
    TContender tenTexts{"ten_texts", [ten, &texts] {
                            size_t i = 0;
                            for (const TCell& c : Cells()) ten->HealthImpact(c, texts[i++ % texts.size()]);
                        }};
    CompareInRounds(state, Batch, {oneText, tenTexts});
    state.counters["parses"] = ten->Parser.Evaluator().ParseCount() - parsedBefore;
}
BENCHMARK(ExprTenTextsAlternating)->Iterations(200);

// A function and its baseline taking turns on one parser, as the health impact run
// evaluates a function whose two forms are both left to the engine, beside the same
// parser given the function alone.
void ExprFunctionAndBaselineTakingTurns(benchmark::State& state) {
    const std::string baseline = "Incidence*POP*(1+Beta)";
    auto one = std::make_shared<TEngine>(true);
    auto two = std::make_shared<TEngine>(true);
    TContender oneText{"one_text", [one] {
                           for (const TCell& c : Cells()) one->HealthImpact(c, HealthImpactText);
                       }};
    TContender twoTexts{"two_texts", [two, baseline] {
                            bool function = true;
                            for (const TCell& c : Cells()) {
                                two->HealthImpact(c, function ? HealthImpactText : baseline);
                                function = !function;
                            }
                        }};
    CompareInRounds(state, Batch, {oneText, twoTexts});
}
BENCHMARK(ExprFunctionAndBaselineTakingTurns)->Iterations(200);

// What a parse costs: the text compiled afresh at every call (forced), beside muParser
// setting its text at every call.
void ExprHealthImpactForcedCompile(benchmark::State& state) {
    auto engine = std::make_shared<TEngine>(true);
    constexpr int kCalls = 100;
    TContender run{"engine", [engine] {
                       for (int i = 0; i < kCalls; ++i) {
                           engine->SetHealthImpactInputs(Cells()[static_cast<size_t>(i)]);
                           engine->Parser.SetExpressionText(HealthImpactText);
                           engine->Parser.Compile(true);
                           engine->Sum += engine->Parser.ExecuteReal();
                       }
                   }};
    std::vector<TContender> contenders{run};
#ifdef KESTRO_HAVE_MUPARSER
    auto m = std::make_shared<TMuParser>(MuHealthImpactText);
    contenders.insert(contenders.begin(), {"muparser", [m] {
                                               double sum = 0;
                                               for (int i = 0; i < kCalls; ++i) {
                                                   m->Set(Cells()[static_cast<size_t>(i)]);
                                                   m->P.SetExpr(MuHealthImpactText);
                                                   sum += m->P.Eval();
                                               }
                                               benchmark::DoNotOptimize(sum);
                                           }});
#endif
    CompareInRounds(state, kCalls, contenders);
}
BENCHMARK(ExprHealthImpactForcedCompile)->Iterations(50);

// Compiling beside the length of the text: MAX of N arguments, each a number times a
// bracketed sum, compiled afresh (forced) and run, beside plain C++ that reads the same
// text once (each argument's number parsed, its product kept when it is the largest).
// Per argument both stay flat as N grows while compiling takes time in line with the
// text; a step that reads the text again for every argument shows as a ratio that
// doubles with N.
void ExprCompileLongArgumentList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto text = std::make_shared<std::string>("MAX(");
    for (int i = 0; i < n; ++i) *text += (i ? "," : "") + std::to_string(i % 997) + "*(A+1)";
    *text += ")";
    auto engine = std::make_shared<TEngine>(false);
    engine->A->SetValue(1.0);
    auto plainSum = std::make_shared<double>(0);
    TContender plain{"plain", [text, plainSum] {
                         const char* p = text->data() + 4;
                         const char* end = text->data() + text->size();
                         double best = -HUGE_VAL;
                         while (p < end) {
                             double v = 0;
                             p = std::from_chars(p, end, v).ptr;
                             int depth = 0;  // to the comma after the argument, outside its brackets
                             for (; p < end && !(depth == 0 && (*p == ',' || *p == ')')); ++p)
                                 depth += *p == '(' ? 1 : *p == ')' ? -1 : 0;
                             best = std::max(best, v * (1.0 + 1.0));
                             ++p;
                         }
                         *plainSum += best;
                     }};
    TContender compile{"engine", [engine, text] {
                           engine->Parser.SetExpressionText(*text);
                           engine->Parser.Compile(true);
                           engine->Sum += engine->Parser.ExecuteReal();
                       }};
    CompareInRounds(state, n, {plain, compile});
    benchmark::DoNotOptimize(*plainSum);
}
BENCHMARK(ExprCompileLongArgumentList)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Iterations(5);

}  // namespace

}  // namespace expr_bench
