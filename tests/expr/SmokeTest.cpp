/*
 * Runs one health-impact formula end to end and checks both its value and the printed parse tree.
 */
#include "ExprTestSupport.h"

namespace kestro::testing {

TEST(ExprSmoke, EvaluatesHealthImpactFormula) {
    TParserFixture f;
    f.Set("Beta", 0.01);
    f.Set("Q0", 10.0);
    f.Set("Q1", 12.0);
    f.Set("POP", 1000.0);
    TVariable* dq = f.vars.GetVariable("DELTAQ");
    dq->SetValueType(vvExpression);
    dq->SetExpression("Q1 - Q0");
    f.parser.OnVariable = [](TCustomParser&, const std::string&) { return Variant::FromDouble(0.5); };
    double r = f.Real("(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP");
    // DELTAQ evaluates to 12 - 10 = 2, and the callback supplies 0.5 for Incidence, the one name
    // left unset, so the value is (1 - 1/e^0.02) * 0.5 * 1000.
    EXPECT_NEAR(r, (1 - 1 / std::exp(0.01 * 2)) * 0.5 * 1000, 1e-12);
    EXPECT_EQ(TreeText(f.parser, f.vars), "((1 - (1 / EXP((Beta * DELTAQ)))) * (Incidence * POP))");
}

}  // namespace kestro::testing
