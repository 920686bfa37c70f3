// A health impact formula evaluated per call as the health impact engine calls it: the
// variables set, the formula text assigned, then executed. Beside it the same formula as
// plain C++ and through muParser.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "expr/Parser.h"

#ifdef KESTRO_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

using namespace kestro;

const std::string kFormula = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";

// Inputs that change from call to call.
struct TInputs {
    double beta = 0.0012, q0 = 8.0, q1 = 9.5, pop = 1250.0, incidence = 0.0081;
    void Step() {
        beta += 1e-7;
        q1 += 1e-4;
        pop += 1.0;
    }
};

// The engine as the health impact engine sets it up. With expressionDeltaQ, DELTAQ is the
// expression variable Q1 - Q0 (as the health impact engine defines it); otherwise DELTAQ
// is a plain variable set per call, as muParser gets it.
struct TEngine {
    TEPRegFuncs reg;
    TEPVars vars;
    TExParser parser;
    bool expressionDeltaQ;
    TVariable *beta, *q0, *q1, *deltaq, *pop, *incidence;
    explicit TEngine(bool withExpressionDeltaQ) : expressionDeltaQ(withExpressionDeltaQ) {
        parser.SetRegFuncs(&reg);
        parser.SetUserVars(&vars);
        parser.OnVariable = [](TCustomParser&, const std::string&) { return Variant::FromDouble(0); };
        beta = vars.GetVariable("Beta");
        q0 = vars.GetVariable("Q0");
        q1 = vars.GetVariable("Q1");
        pop = vars.GetVariable("POP");
        incidence = vars.GetVariable("Incidence");
        deltaq = vars.GetVariable("DELTAQ");
        if (expressionDeltaQ) {
            deltaq->SetValueType(vvExpression);
            deltaq->SetExpression("Q1 - Q0");
        }
        parser.SetExpressionText(kFormula);
        parser.Compile(true);
    }
    void SetInputs(const TInputs& in) {
        beta->SetValue(in.beta);
        if (expressionDeltaQ) {
            q0->SetValue(in.q0);
            q1->SetValue(in.q1);
        } else {
            deltaq->SetValue(in.q1 - in.q0);
        }
        pop->SetValue(in.pop);
        incidence->SetValue(in.incidence);
    }
};

enum class TAssign { Never, Text, TextAndForcedCompile };

void RunEngine(benchmark::State& state, bool expressionDeltaQ, TAssign assign) {
    TEngine e(expressionDeltaQ);
    TInputs in;
    for (auto _ : state) {
        in.Step();
        e.SetInputs(in);
        if (assign != TAssign::Never) e.parser.SetExpressionText(kFormula);
        if (assign == TAssign::TextAndForcedCompile) e.parser.Compile(true);
        benchmark::DoNotOptimize(e.parser.ExecuteReal());
    }
}

void BM_Engine_TextAssignedEachCall(benchmark::State& state) { RunEngine(state, true, TAssign::Text); }
BENCHMARK(BM_Engine_TextAssignedEachCall);

void BM_Engine_ForcedRecompileEachCall(benchmark::State& state) {
    RunEngine(state, true, TAssign::TextAndForcedCompile);
}
BENCHMARK(BM_Engine_ForcedRecompileEachCall);

void BM_Engine_PlainVariables_TextAssignedEachCall(benchmark::State& state) { RunEngine(state, false, TAssign::Text); }
BENCHMARK(BM_Engine_PlainVariables_TextAssignedEachCall);

void BM_Engine_PlainVariables_CompiledOnce(benchmark::State& state) { RunEngine(state, false, TAssign::Never); }
BENCHMARK(BM_Engine_PlainVariables_CompiledOnce);

void BM_PlainCpp(benchmark::State& state) {
    TInputs in;
    for (auto _ : state) {
        in.Step();
        benchmark::DoNotOptimize(in);
        long double dq = static_cast<long double>(in.q1) - in.q0;
        double r =
            static_cast<double>((1 - (1 / std::exp(static_cast<long double>(in.beta) * dq))) * in.incidence * in.pop);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PlainCpp);

#ifdef KESTRO_HAVE_MUPARSER
// muParser bound to doubles that the inputs are copied into before each call.
struct TMuParser {
    double beta = 0, deltaq = 0, pop = 0, incidence = 0;
    const std::string text = "(1-(1/exp(Beta*DELTAQ)))*Incidence*POP";
    mu::Parser p;
    TMuParser() {
        p.DefineVar("Beta", &beta);
        p.DefineVar("DELTAQ", &deltaq);
        p.DefineVar("POP", &pop);
        p.DefineVar("Incidence", &incidence);
        p.SetExpr(text);
    }
    void SetInputs(const TInputs& in) {
        beta = in.beta;
        deltaq = in.q1 - in.q0;
        pop = in.pop;
        incidence = in.incidence;
    }
};

void BM_MuParser(benchmark::State& state) {
    TInputs in;
    TMuParser m;
    for (auto _ : state) {
        in.Step();
        m.SetInputs(in);
        benchmark::DoNotOptimize(m.p.Eval());
    }
}
BENCHMARK(BM_MuParser);

void BM_MuParser_TextAssignedEachCall(benchmark::State& state) {
    TInputs in;
    TMuParser m;
    for (auto _ : state) {
        in.Step();
        m.SetInputs(in);
        m.p.SetExpr(m.text);
        benchmark::DoNotOptimize(m.p.Eval());
    }
}
BENCHMARK(BM_MuParser_TextAssignedEachCall);
#endif

}  // namespace
