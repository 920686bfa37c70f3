// Health impact forms evaluated per observation, three ways over the same
// observations: the compiled path through its function pointer, the
// expression engine as the health impact engine drives it (variables set,
// the text assigned, executed), and the same arithmetic as plain C++.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "expr/Parser.h"
#include "impact/functions/CompiledForms.h"
#include "impact/sampling/RandomSource.h"

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace compiled_forms_bench {
namespace {

using namespace kestro;

struct TObservation {
    float Beta, Q0, Q1;
};

// 1024 observations drawn from a fixed seed.
const std::vector<TObservation>& Observations() {
    static const std::vector<TObservation> observations = [] {
        TRandomSource random(42);
        std::vector<TObservation> result(1024);
        for (TObservation& o : result) {
            o.Beta = static_cast<float>(0.001 + 0.01 * random.Real());
            o.Q1 = static_cast<float>(5 + 20 * random.Real());
            o.Q0 = static_cast<float>(o.Q1 - 3 * random.Real());
        }
        return result;
    }();
    return observations;
}

TFormInputs GroupInputs(const TFormEntry& entry) {
    TFormInputs in;
    in.A = 0.4;
    in.B = 20;
    in.C = 8;
    in.Population = 12500;
    in.Incidence = 0.0081f;
    in.Prevalence = 0.12f;
    for (size_t k = 0; k < entry.Variables.size(); ++k) in.Variables[k] = 0.1f + 0.1f * static_cast<float>(k);
    return in;
}

// Entry 0 (log-linear), 11 (logistic above the threshold C), 24 (window),
// 130 (work loss with six setup variables).
const int64_t Entries[] = {0, 11, 24, 130};

void FormCompiledPath(benchmark::State& state) {
    const TFormEntry& entry = FunctionForms()[static_cast<size_t>(state.range(0))];
    const TFormInputs in = GroupInputs(entry);
    const std::vector<TObservation>& obs = Observations();
    size_t i = 0;
    for (auto _ : state) {
        const TObservation& o = obs[i++ & 1023];
        benchmark::DoNotOptimize(entry.Path(in, o.Beta, o.Q0, o.Q1));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormCompiledPath)->ArgsProduct({std::vector<int64_t>(std::begin(Entries), std::end(Entries))});

void FormExpressionEngine(benchmark::State& state) {
    const TFormEntry& entry = FunctionForms()[static_cast<size_t>(state.range(0))];
    const TFormInputs in = GroupInputs(entry);
    TEPRegFuncs reg;
    TEPVars vars;
    TExParser parser;
    parser.SetRegFuncs(&reg);
    parser.SetUserVars(&vars);
    parser.OnVariable = [](TCustomParser&, const std::string&) { return Variant::FromDouble(0); };
    auto set = [&](const std::string& name, double value) {
        vars.GetVariable(name)->SetValue(Variant::FromDouble(value));
    };
    set("A", in.A);
    set("B", in.B);
    set("C", in.C);
    set("POP", in.Population);
    set("Incidence", in.Incidence);
    set("Prevalence", in.Prevalence);
    TVariable* beta = vars.GetVariable("Beta");
    TVariable* q0 = vars.GetVariable("Q0");
    TVariable* q1 = vars.GetVariable("Q1");
    TVariable* deltaQ = vars.GetVariable("DELTAQ");
    deltaQ->SetValueType(vvExpression);
    deltaQ->SetExpression("Q1 - Q0");
    for (size_t k = 0; k < entry.Variables.size(); ++k) set(entry.Variables[k], in.Variables[k]);
    // The forms measured here hold no "to" inside an identifier, so the text
    // goes to the parser as it stands.
    const std::string text(entry.Text);
    const std::vector<TObservation>& obs = Observations();
    size_t i = 0;
    for (auto _ : state) {
        const TObservation& o = obs[i++ & 1023];
        beta->SetValue(Variant::FromDouble(o.Beta));
        q0->SetValue(Variant::FromDouble(o.Q0));
        q1->SetValue(Variant::FromDouble(o.Q1));
        parser.SetExpressionText(text);
        benchmark::DoNotOptimize(static_cast<float>(parser.ExecuteReal()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormExpressionEngine)->ArgsProduct({{0, 11, 24}});

// Entry 0 written out: the reference for the cost of the call and the record.
void FormPlainCppLogLinear(benchmark::State& state) {
    const TFormInputs in = GroupInputs(FunctionForms()[0]);
    const std::vector<TObservation>& obs = Observations();
    size_t i = 0;
    for (auto _ : state) {
        const TObservation& o = obs[i++ & 1023];
        const long double dq = static_cast<long double>(o.Q1) - o.Q0;
        benchmark::DoNotOptimize(static_cast<float>((1 - 1 / std::exp(o.Beta * dq)) * in.Incidence * in.Population));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormPlainCppLogLinear);

}  // namespace

}  // namespace compiled_forms_bench
