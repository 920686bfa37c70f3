// A run of a compiled formula allocates nothing: variables set, the same text assigned
// again, executed, as the health impact engine calls it per cell.
#include <atomic>
#include <cstdlib>
#include <new>

#include "ExprTestSupport.h"

namespace {
std::atomic<long> gAllocations{0};
}

// The sanitizers bring their own allocator; counting works in the normal build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_COUNT_ALLOCATIONS 0
#else
#define KESTRO_COUNT_ALLOCATIONS 1
void* operator new(std::size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace kestro::test {

TEST(Allocation, RepeatedEvaluationAllocatesNothing) {
    if (!KESTRO_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under the sanitizers";
    TParserFixture f;
    const std::string formula = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP + MAX(A, 2) + ROUND(Q0)";
    TVariable* beta = f.vars.GetVariable("Beta");
    TVariable* q0 = f.vars.GetVariable("Q0");
    TVariable* q1 = f.vars.GetVariable("Q1");
    TVariable* pop = f.vars.GetVariable("POP");
    f.vars.GetVariable("A")->SetValue(1.0);
    TVariable* dq = f.vars.GetVariable("DELTAQ");
    dq->SetValueType(vvExpression);
    dq->SetExpression("Q1 - Q0");
    f.parser.OnVariable = [](TCustomParser&, const std::string&) { return Variant::FromDouble(0.25); };
    f.parser.SetExpressionText(formula);
    f.parser.Execute();
    double sum = 0;
    const long before = gAllocations.load();
    for (int i = 0; i < 100; ++i) {
        beta->SetValue(0.001 * i);
        q0->SetValue(8.0);
        q1->SetValue(9.0 + i);
        pop->SetValue(100.0 + i);
        f.parser.SetExpressionText(formula);
        sum += f.parser.ExecuteReal();
    }
    EXPECT_EQ(gAllocations.load() - before, 0);
    EXPECT_GT(sum, 0);
}

// Nor does a function and its baseline taking turns, each text assigned and executed in one
// call, as the engine calls a function whose forms are both evaluated by the parser.
TEST(Allocation, TextsTakingTurnsAllocateNothing) {
    if (!KESTRO_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under the sanitizers";
    TParserFixture f;
    const std::string function = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*A";
    const std::string baseline = "Incidence*POP*(1 + A)";
    TVariable* beta = f.vars.GetVariable("Beta");
    TVariable* q0 = f.vars.GetVariable("Q0");
    TVariable* q1 = f.vars.GetVariable("Q1");
    f.vars.GetVariable("POP")->SetValue(1000.0);
    f.vars.GetVariable("Incidence")->SetValue(0.01);
    f.vars.GetVariable("A")->SetValue(1.0);
    TVariable* dq = f.vars.GetVariable("DELTAQ");
    dq->SetValueType(vvExpression);
    dq->SetExpression("Q1 - Q0");
    double sum = f.parser.ExecuteReal(function) + f.parser.ExecuteReal(baseline);
    const long before = gAllocations.load();
    for (int i = 0; i < 100; ++i) {
        beta->SetValue(0.001 * i);
        q0->SetValue(8.0);
        q1->SetValue(9.0 + i);
        sum += f.parser.ExecuteReal(function);
        sum += f.parser.ExecuteReal(baseline);
    }
    EXPECT_EQ(gAllocations.load() - before, 0);
    EXPECT_GT(sum, 0);
    EXPECT_EQ(f.parser.Evaluator().ParseCount(), 2);
}

}  // namespace kestro::test
