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

struct TEngine {
    TEPRegFuncs reg;
    TEPVars vars;
    TExParser parser;
    TVariable *beta, *q0, *q1, *pop, *incidence;
    TEngine() {
        parser.SetRegFuncs(&reg);
        parser.SetUserVars(&vars);
        parser.OnVariable = [](TCustomParser&, const std::string&) { return Variant::FromDouble(0); };
        beta = vars.GetVariable("Beta");
        q0 = vars.GetVariable("Q0");
        q1 = vars.GetVariable("Q1");
        pop = vars.GetVariable("POP");
        incidence = vars.GetVariable("Incidence");
        TVariable* dq = vars.GetVariable("DELTAQ");
        dq->SetValueType(vvExpression);
        dq->SetExpression("Q1 - Q0");
        parser.SetExpressionText(kFormula);
        parser.Compile(true);
    }
    void SetInputs(const TInputs& in) {
        beta->SetValue(in.beta);
        q0->SetValue(in.q0);
        q1->SetValue(in.q1);
        pop->SetValue(in.pop);
        incidence->SetValue(in.incidence);
    }
};

void BM_Engine_TextAssignedEachCall(benchmark::State& state) {
    TEngine e;
    TInputs in;
    for (auto _ : state) {
        in.Step();
        e.SetInputs(in);
        e.parser.SetExpressionText(kFormula);
        benchmark::DoNotOptimize(e.parser.ExecuteReal());
    }
}
BENCHMARK(BM_Engine_TextAssignedEachCall);

void BM_Engine_ForcedRecompileEachCall(benchmark::State& state) {
    TEngine e;
    TInputs in;
    for (auto _ : state) {
        in.Step();
        e.SetInputs(in);
        e.parser.SetExpressionText(kFormula);
        e.parser.Compile(true);
        benchmark::DoNotOptimize(e.parser.ExecuteReal());
    }
}
BENCHMARK(BM_Engine_ForcedRecompileEachCall);

// The same formula with DELTAQ a plain variable set per call, as muParser gets it: the
// engine's own cost without the expression variable Q1 - Q0.
struct TPlainEngine {
    TEPRegFuncs reg;
    TEPVars vars;
    TExParser parser;
    TVariable *beta, *deltaq, *pop, *incidence;
    TPlainEngine() {
        parser.SetRegFuncs(&reg);
        parser.SetUserVars(&vars);
        beta = vars.GetVariable("Beta");
        deltaq = vars.GetVariable("DELTAQ");
        pop = vars.GetVariable("POP");
        incidence = vars.GetVariable("Incidence");
        parser.SetExpressionText(kFormula);
        parser.Compile(true);
    }
    void SetInputs(const TInputs& in) {
        beta->SetValue(in.beta);
        deltaq->SetValue(in.q1 - in.q0);
        pop->SetValue(in.pop);
        incidence->SetValue(in.incidence);
    }
};

void BM_Engine_PlainVariables_TextAssignedEachCall(benchmark::State& state) {
    TPlainEngine e;
    TInputs in;
    for (auto _ : state) {
        in.Step();
        e.SetInputs(in);
        e.parser.SetExpressionText(kFormula);
        benchmark::DoNotOptimize(e.parser.ExecuteReal());
    }
}
BENCHMARK(BM_Engine_PlainVariables_TextAssignedEachCall);

void BM_Engine_PlainVariables_CompiledOnce(benchmark::State& state) {
    TPlainEngine e;
    TInputs in;
    for (auto _ : state) {
        in.Step();
        e.SetInputs(in);
        benchmark::DoNotOptimize(e.parser.ExecuteReal());
    }
}
BENCHMARK(BM_Engine_PlainVariables_CompiledOnce);

void BM_PlainCpp(benchmark::State& state) {
    TInputs in;
    for (auto _ : state) {
        in.Step();
        benchmark::DoNotOptimize(in);
        long double dq = static_cast<long double>(in.q1) - in.q0;
        double r = static_cast<double>((1 - (1 / std::exp(static_cast<long double>(in.beta) * dq))) * in.incidence *
                                       in.pop);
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
