/*
 * Turns the known expression texts of impact forms into native paths. Each source entry pairs a
 * form text with a lambda that rebuilds the text's arithmetic from TTerms in long double and
 * narrows the result to float once, at the end. FunctionForms and BaselineForms build their tables
 * on first call from the two source arrays through MakeTable, which also scans each text for its
 * setup variable names. MatchFunctionForm and MatchBaselineForm look a text up in those tables and
 * return the matching entry or null. A path reads setup variable k from inputs.Variables[k],
 * written to line up with the k-th name SetupVariablesOf finds. In form 19, for example, slot 0 is
 * DAILYWAGEOUTDOOR and slot 4 is POPULATION18TO64.
 */
#include "impact/functions/CompiledForms.h"

#include <cmath>

#include "platform/TextCompare.h"

namespace kestro {

namespace {

using X = long double;

// The names of one form text bound for one observation, in extended
// precision, and the terms the forms share. Each term is written as the
// form texts write it, operation for operation, so that a path and the
// expression engine compute the same value.
struct TTerms {
    // The float arguments and input fields are widened to long double here, before any arithmetic.
    // DeltaQ is therefore Q1 - Q0 taken in extended precision, not a float difference widened
    // afterwards.
    TTerms(const TFormInputs& inputs, float beta, float q0, float q1)
        : Inputs(inputs),
          Beta(beta),
          Q0(q0),
          Q1(q1),
          DeltaQ(Q1 - Q0),
          A(inputs.A),
          B(inputs.B),
          C(inputs.C),
          I(inputs.Incidence),
          P(inputs.Population),
          Prev(inputs.Prevalence) {}

    // Bound to the caller's inputs for the life of one path call only. FORM builds a TTerms inside
    // the lambda and drops it on return, so the reference never outlives the inputs.
    const TFormInputs& Inputs;
    // Members are initialized in declaration order, and DeltaQ's initializer reads Q0 and Q1.
    // Moving DeltaQ above them would make it read uninitialized values.
    X Beta, Q0, Q1, DeltaQ, A, B, C, I, P, Prev;

    // Setup variable slot K.
    X V(int k) const { return Inputs.Variables[static_cast<size_t>(k)]; }

    // MAX(x, y) of the expression language: y only when x < y.
    static X Max(X x, X y) { return x < y ? y : x; }
    // MAX(Q1,C)-MAX(Q0,C): the change above the second threshold C.
    X DeltaAboveC() const { return Max(Q1, C) - Max(Q0, C); }

    // (1-(1/EXP(Beta*DELTAQ)))
    X LogLinear() const { return 1 - 1 / std::exp(Beta * DeltaQ); }
    // (1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))
    X LogLinearAboveC() const { return 1 - 1 / std::exp(Beta * DeltaAboveC()); }
    // (1-EXP(-Beta*DELTAQ))
    X OneMinusExpNegative() const { return 1 - std::exp(-Beta * DeltaQ); }
    // (1-(1/((1-R)*EXP(Beta*DELTAQ)+R)))
    X Logistic(X r) const { return 1 - 1 / ((1 - r) * std::exp(Beta * DeltaQ) + r); }
    // (1-(1/((1-R)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+R)))
    X LogisticAboveC(X r) const { return 1 - 1 / ((1 - r) * std::exp(Beta * DeltaAboveC()) + r); }
    // (R - (R/((1-R)*exp(Beta*DELTAQ)+R)))
    X LogisticShare(X r) const { return r - r / ((1 - r) * std::exp(Beta * DeltaQ) + r); }

    // The band form without a window: 0 below 5, Value times the band's
    // factor for each band [k, k + 1) from 5 to 15, Value from 15 on.
    X Bands5To15(X value) const {
        // One factor per band: factors[k] applies to Q1 in [5 + k, 6 + k), so 0.01 covers [5, 6)
        // and 0.97 covers [14, 15).
        static constexpr double factors[] = {0.01, 0.05, 0.10, 0.18, 0.28, 0.41, 0.56, 0.72, 0.88, 0.97};
        // Tested first, so a Q1 below 5 never reaches the bands.
        if (Q1 < 5) return 0;
        // Example: Q1 = 7.5 fails the tests for k = 0 and k = 1 and meets [7, 8) at k = 2, so the
        // result is value * 0.10.
        for (int k = 0; k < 10; ++k)
            if (Q1 >= 5 + k && Q1 < 6 + k) return value * factors[k];
        // Reached when no band holds, which is Q1 >= 15 for ordinary values. A NaN Q1 also lands
        // here, because each comparison above is false.
        return value;
    }

    // The band forms within the window [A, B]: outside it 0; inside, Value
    // times 0, 0.2, 0.4, 0.6 and 0.8 in the five bands [k, k + 1) from First,
    // Value from First + 5 on, and 0 below First, where no branch holds.
    X WindowBands(int first, X value) const {
        // The first band [First, First + 1) has factor 0, so Q1 in that band yields 0, the same as
        // the text's "*0" branch.
        static constexpr double factors[] = {0, 0.2, 0.4, 0.6, 0.8};
        // The window is closed at both ends: Q1 equal to A or to B is inside. This test runs
        // before the bands, so a band lying outside [A, B] never applies.
        if (Q1 < A || Q1 > B) return 0;
        // Example: First = 5, A = 0, B = 20, Q1 = 6.3 gives k = 1, the band [6, 7), so the result
        // is value * 0.2.
        for (int k = 0; k < 5; ++k)
            if (Q1 >= first + k && Q1 < first + k + 1) return value * factors[k];
        // With First = 0 this applies from Q1 = 5 on, and with First = 5 from Q1 = 10 on. Either
        // way it still needs Q1 <= B.
        if (Q1 >= first + 5) return value;
        // Q1 inside the window but below First. For example, First = 5 and Q1 = 3 with A = 0
        // returns 0 here.
        return 0;
    }
};

// A path from the value of its form text written with the terms above.
#define FORM(expression)                                                     \
    [](const TFormInputs& inputs, float beta, float q0, float q1) -> float { \
        const TTerms f(inputs, beta, q0, q1);                                \
        return static_cast<float>(expression);                               \
    }

// One row of a source table, in the layout MakeTable copies into a TFormEntry.
struct TFormSource {
    // The form text as matched. For prefix entries it is only the leading part of a longer text.
    const char* Text;
    // When true, Match also accepts any longer text that begins with Text.
    bool Prefix;
    // Computes the whole form for one observation. For prefix entries this includes the branches
    // past the stored prefix.
    TFormPath Path;
};

// The known forms in table order; each text is matched as it stands, blanks
// included. The prefix entries are the beginnings of long band forms whose
// paths compute the whole form. Entries 0 and 44 hold the same text; the
// first match wins.
// clang-format off
const TFormSource FunctionFormSources[] = {
    // 0
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", false,
     FORM(f.LogLinear() * f.I * f.P)},
    // 1
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*A", false,
     FORM(f.LogLinear() * f.I * f.P * f.A)},
    // 2
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*A*B", false,
     FORM(f.LogLinear() * f.I * f.P * f.A * f.B)},
    // 3
    {"(1-(1/EXP(Beta*DELTAQ)))*A*POP", false,
     FORM(f.LogLinear() * f.A * f.P)},
    // 4
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP", false,
     FORM(f.LogLinearAboveC() * f.I * f.P)},
    // 5
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*A*POP", false,
     FORM(f.LogLinearAboveC() * f.A * f.P)},
    // 6
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP", false,
     FORM(f.Logistic(f.I) * f.I * f.P)},
    // 7
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP", false,
     FORM(f.Logistic(f.A) * f.A * f.P)},
    // 8
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*B", false,
     FORM(f.Logistic(f.A) * f.A * f.P * f.B)},
    // 9
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*(1-Prevalence)", false,
     FORM(f.Logistic(f.I) * f.I * f.P * (1 - f.Prev))},
    // 10
    {"(1-(1/((1-Incidence*A)*EXP(Beta*DeltaQ)+Incidence*A)))*Incidence*A*POP", false,
     FORM(f.Logistic(f.I * f.A) * f.I * f.A * f.P)},
    // 11
    {"(1-(1/((1-Incidence)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence)))*Incidence*POP", false,
     FORM(f.LogisticAboveC(f.I) * f.I * f.P)},
    // 12
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P)},
    // 13
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP*B", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P * f.B)},
    // 14
    {"(1-(1/((1-Incidence)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence)))*Incidence*POP*(1-Prevalence)", false,
     FORM(f.LogisticAboveC(f.I) * f.I * f.P * (1 - f.Prev))},
    // 15
    {"(1-(1/((1-Incidence*A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence*A)))*Incidence*A*POP", false,
     FORM(f.LogisticAboveC(f.I * f.A) * f.I * f.A * f.P)},
    // 16
    {"if ((Q1>A) and  (Q1<=B)) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP else result := 0", false,
     FORM(f.Q1 > f.A && f.Q1 <= f.B ? f.LogLinear() * f.I * f.P : 0)},
    // 17
    {"if (Q1>A) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP else result := 0", false,
     FORM(f.Q1 > f.A ? f.LogLinear() * f.I * f.P : 0)},
    // 18
    {"if (Q1<5) then Result := 0 else if ((Q1>=5)and(Q1<6)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*0.01 else if ((Q1>=6) and (Q1<7)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*0.05 else if ((Q1>=7) and (Q1<8)) then Result := (1-(1/EXP(", true,
     FORM(f.Bands5To15(f.LogLinear() * f.I * f.P))},
    // 19
    {"if (Q1 <> 0) then Result := Beta*((Q1-Q0)/Q1)*DAILYWAGEOUTDOOR*(MEDIAN_INCOME/NATL_MEDIAN_INCOME)*POP*(COUNT_FARM_EMPLOYED/POPULATION18TO64)", false,
     FORM(f.Q1 != 0 ? f.Beta * ((f.Q1 - f.Q0) / f.Q1) * f.V(0) * (f.V(1) / f.V(2)) * f.P * (f.V(3) / f.V(4)) : 0)},
    // 20
    {"((Beta)*(sqr(Q1)-sqr(Q0))*POP)/A", false,
     FORM((f.Beta * (f.Q1 * f.Q1 - f.Q0 * f.Q0) * f.P) / f.A)},
    // 21
    {"(Beta/A)*DELTAQ*POP", false,
     FORM((f.Beta / f.A) * f.DeltaQ * f.P)},
    // 22
    {"Beta*C*DELTAQ*Incidence/B*POP*A", false,
     FORM(f.Beta * f.C * f.DeltaQ * f.I / f.B * f.P * f.A)},
    // 23
    {"Beta", false,
     FORM(f.Beta)},
    // 24
    {"if ((Q1>=A) and  (Q1<=B)) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP else result := 0", false,
     FORM(f.Q1 >= f.A && f.Q1 <= f.B ? f.LogLinear() * f.I * f.P : 0)},
    // 25
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else if ((Q1>=5)and(Q1<6)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*0 else if ((Q1>=6) and (Q1<7)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*0.2 else if ((Q1>=7) and (Q1<8)) then Result := (1-", true,
     FORM(f.WindowBands(5, f.LogLinear() * f.I * f.P))},
    // 26
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else if ((Q1>=0) and (Q1<1)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*0 else if ((Q1>=1) and (Q1<2)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*0.2 else if ((Q1>=2) and (Q1<3)) then Result := (", true,
     FORM(f.WindowBands(0, f.LogLinear() * f.I * f.P))},
    // 27
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", false,
     FORM(f.Q1 < f.A || f.Q1 > f.B ? 0 : f.LogLinear() * f.I * f.P)},
    // 28
    {"if ((Q1<=A) or (Q1>B)) then Result :=0 else Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", false,
     FORM(f.Q1 <= f.A || f.Q1 > f.B ? 0 : f.LogLinear() * f.I * f.P)},
    // 29
    {"POP/365", false,
     FORM(f.P / 365)},
    // 30
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*B", false,
     FORM(f.LogLinear() * f.I * f.P * f.B)},
    // 31
    {"if (Q1>A) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*B else result := 0", false,
     FORM(f.Q1 > f.A ? f.LogLinear() * f.I * f.P * f.B : 0)},
    // 32
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*C", false,
     FORM(f.LogLinear() * f.I * f.P * f.C)},
    // 33
    {"if ((Q1>A) and  (Q1<=B)) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*C else result := 0", false,
     FORM(f.Q1 > f.A && f.Q1 <= f.B ? f.LogLinear() * f.I * f.P * f.C : 0)},
    // 34
    {"if (Q1>A) then result := (1-(1/((1-Incidence)*EXP(Beta*DELTAQ)+Incidence)))*Incidence*POP*B else result := 0", false,
     FORM(f.Q1 > f.A ? f.Logistic(f.I) * f.I * f.P * f.B : 0)},
    // 35
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*A", false,
     FORM(f.Logistic(f.I) * f.I * f.P * f.A)},
    // 36
    {"if ((Q1>A) and  (Q1<=B)) then result := (1-(1/((1-Incidence)*EXP(Beta*DELTAQ)+Incidence)))*Incidence*POP*C else result := 0", false,
     FORM(f.Q1 > f.A && f.Q1 <= f.B ? f.Logistic(f.I) * f.I * f.P * f.C : 0)},
    // 37
    {"(1-EXP(-Beta*DELTAQ))*A*POP*B", false,
     FORM(f.OneMinusExpNegative() * f.A * f.P * f.B)},
    // 38
    {"(1-EXP(-Beta*DELTAQ))*Incidence*POP", false,
     FORM(f.OneMinusExpNegative() * f.I * f.P)},
    // 39
    {"(A - (A/((1-A)*exp(Beta*DELTAQ)+A)))*POP", false,
     FORM(f.LogisticShare(f.A) * f.P)},
    // 40
    {"(A - (A/((1-A)*exp(Beta*DELTAQ)+A)))*POP*B", false,
     FORM(f.LogisticShare(f.A) * f.P * f.B)},
    // 41
    {"(Incidence - (Incidence/((1-Incidence)*exp(Beta*DELTAQ)+Incidence)))*POP", false,
     FORM(f.LogisticShare(f.I) * f.P)},
    // 42
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP*Prevalence", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P * f.Prev)},
    // 43
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*Prevalence", false,
     FORM(f.Logistic(f.A) * f.A * f.P * f.Prev)},
    // 44
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", false,
     FORM(f.LogLinear() * f.I * f.P)},
    // 45
    {"(1-(1/EXP(Beta*DELTAQ)))*Prevalence*POP", false,
     FORM(f.LogLinear() * f.Prev * f.P)},
    // 46
    {"(A - (A/((1-A)*exp(Beta*DELTAQ)+A)))*POP*Prevalence", false,
     FORM(f.LogisticShare(f.A) * f.P * f.Prev)},
    // 47
    {"(1-EXP(-Beta*DELTAQ))*A*POP*Prevalence", false,
     FORM(f.OneMinusExpNegative() * f.A * f.P * f.Prev)},
    // 48
    {"((Beta)*(sqr(Q1)-sqr(Q0))*POP*(1-poor))/A", false,
     FORM((f.Beta * (f.Q1 * f.Q1 - f.Q0 * f.Q0) * f.P * (1 - f.V(0))) / f.A)},
    // 49
    {"((Beta)*(sqr(Q1)-sqr(Q0))*POP*poor)/A", false,
     FORM((f.Beta * (f.Q1 * f.Q1 - f.Q0 * f.Q0) * f.P * f.V(0)) / f.A)},
    // 50
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP*(1-poor6_14)", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P * (1 - f.V(0)))},
    // 51
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP*(1-poor6_17)*Prevalence", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P * (1 - f.V(0)) * f.Prev)},
    // 52
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP*(1-poor6_14)*B", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P * (1 - f.V(0)) * f.B)},
    // 53
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP*poor6_14*B", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P * f.V(0) * f.B)},
    // 54
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP*poor6_14", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P * f.V(0))},
    // 55
    {"(1-(1/((1-A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+A)))*A*POP*poor6_17*Prevalence", false,
     FORM(f.LogisticAboveC(f.A) * f.A * f.P * f.V(0) * f.Prev)},
    // 56
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*(1-poor6_14)", false,
     FORM(f.Logistic(f.A) * f.A * f.P * (1 - f.V(0)))},
    // 57
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*(1-poor6_14)*B", false,
     FORM(f.Logistic(f.A) * f.A * f.P * (1 - f.V(0)) * f.B)},
    // 58
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*(1-poor6_17)*Prevalence", false,
     FORM(f.Logistic(f.A) * f.A * f.P * (1 - f.V(0)) * f.Prev)},
    // 59
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*poor6_14", false,
     FORM(f.Logistic(f.A) * f.A * f.P * f.V(0))},
    // 60
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*poor6_14*B", false,
     FORM(f.Logistic(f.A) * f.A * f.P * f.V(0) * f.B)},
    // 61
    {"(1-(1/((1-A)*EXP(Beta*DeltaQ)+A)))*A*POP*poor6_17*Prevalence", false,
     FORM(f.Logistic(f.A) * f.A * f.P * f.V(0) * f.Prev)},
    // 62
    {"(1-(1/((1-Incidence)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence)))*Incidence*POP*(1-poor0_4)", false,
     FORM(f.LogisticAboveC(f.I) * f.I * f.P * (1 - f.V(0)))},
    // 63
    {"(1-(1/((1-Incidence)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence)))*Incidence*POP*(1-poor25_99)*(1-Prevalence)", false,
     FORM(f.LogisticAboveC(f.I) * f.I * f.P * (1 - f.V(0)) * (1 - f.Prev))},
    // 64
    {"(1-(1/((1-Incidence)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence)))*Incidence*POP*(1-poor6_14)", false,
     FORM(f.LogisticAboveC(f.I) * f.I * f.P * (1 - f.V(0)))},
    // 65
    {"(1-(1/((1-Incidence)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence)))*Incidence*POP*poor0_4", false,
     FORM(f.LogisticAboveC(f.I) * f.I * f.P * f.V(0))},
    // 66
    {"(1-(1/((1-Incidence)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence)))*Incidence*POP*poor25_99*(1-Prevalence)", false,
     FORM(f.LogisticAboveC(f.I) * f.I * f.P * f.V(0) * (1 - f.Prev))},
    // 67
    {"(1-(1/((1-Incidence)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence)))*Incidence*POP*poor6_14", false,
     FORM(f.LogisticAboveC(f.I) * f.I * f.P * f.V(0))},
    // 68
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*(1-poor)*A", false,
     FORM(f.Logistic(f.I) * f.I * f.P * (1 - f.V(0)) * f.A)},
    // 69
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*(1-poor0_4)", false,
     FORM(f.Logistic(f.I) * f.I * f.P * (1 - f.V(0)))},
    // 70
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*(1-poor25_99)*(1-Prevalence)", false,
     FORM(f.Logistic(f.I) * f.I * f.P * (1 - f.V(0)) * (1 - f.Prev))},
    // 71
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*(1-poor6_14)", false,
     FORM(f.Logistic(f.I) * f.I * f.P * (1 - f.V(0)))},
    // 72
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*poor*A", false,
     FORM(f.Logistic(f.I) * f.I * f.P * f.V(0) * f.A)},
    // 73
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*poor0_4", false,
     FORM(f.Logistic(f.I) * f.I * f.P * f.V(0))},
    // 74
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*poor25_99*(1-Prevalence)", false,
     FORM(f.Logistic(f.I) * f.I * f.P * f.V(0) * (1 - f.Prev))},
    // 75
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*POP*poor6_14", false,
     FORM(f.Logistic(f.I) * f.I * f.P * f.V(0))},
    // 76
    {"(1-(1/((1-Incidence*A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence*A)))*Incidence*A*POP*(1-poor18_99)", false,
     FORM(f.LogisticAboveC(f.I * f.A) * f.I * f.A * f.P * (1 - f.V(0)))},
    // 77
    {"(1-(1/((1-Incidence*A)*EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))+Incidence*A)))*Incidence*A*POP*poor18_99", false,
     FORM(f.LogisticAboveC(f.I * f.A) * f.I * f.A * f.P * f.V(0))},
    // 78
    {"(1-(1/((1-Incidence*A)*EXP(Beta*DeltaQ)+Incidence*A)))*Incidence*A*POP*(1-poor18_99)", false,
     FORM(f.Logistic(f.I * f.A) * f.I * f.A * f.P * (1 - f.V(0)))},
    // 79
    {"(1-(1/((1-Incidence*A)*EXP(Beta*DeltaQ)+Incidence*A)))*Incidence*A*POP*poor18_99", false,
     FORM(f.Logistic(f.I * f.A) * f.I * f.A * f.P * f.V(0))},
    // 80
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*A*POP*(1-poor18_64)", false,
     FORM(f.LogLinearAboveC() * f.A * f.P * (1 - f.V(0)))},
    // 81
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*A*POP*poor18_64", false,
     FORM(f.LogLinearAboveC() * f.A * f.P * f.V(0))},
    // 82
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*(1-poor0_17)", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * (1 - f.V(0)))},
    // 83
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*(1-poor0_64)", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * (1 - f.V(0)))},
    // 84
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*(1-poor18_64)", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * (1 - f.V(0)))},
    // 85
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*(1-poor25_99)", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * (1 - f.V(0)))},
    // 86
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*(1-poor65up)", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * (1 - f.V(0)))},
    // 87
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*poor0_17", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * f.V(0))},
    // 88
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*poor0_64", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * f.V(0))},
    // 89
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*poor18_64", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * f.V(0))},
    // 90
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*poor25_99", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * f.V(0))},
    // 91
    {"(1-(1/EXP(Beta*(MAX(Q1,C)-MAX(Q0,C)))))*Incidence*POP*poor65up", false,
     FORM(f.LogLinearAboveC() * f.I * f.P * f.V(0))},
    // 92
    {"(1-(1/EXP(Beta*DELTAQ)))*A*POP*(1-poor18_64)", false,
     FORM(f.LogLinear() * f.A * f.P * (1 - f.V(0)))},
    // 93
    {"(1-(1/EXP(Beta*DELTAQ)))*A*POP*poor18_64", false,
     FORM(f.LogLinear() * f.A * f.P * f.V(0))},
    // 94
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor)", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 95
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor)*A", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)) * f.A)},
    // 96
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor0_17)", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 97
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor0_4)", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 98
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor0_64)", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 99
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor18_64)", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 100
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor18_99)*A", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)) * f.A)},
    // 101
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99)", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 102
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor5_34)", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 103
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor65up)", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 104
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor6_17)*A*B", false,
     FORM(f.LogLinear() * f.I * f.P * (1 - f.V(0)) * f.A * f.B)},
    // 105
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 106
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor*A", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0) * f.A)},
    // 107
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor0_17", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 108
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor0_4", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 109
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor0_64", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 110
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor18_64", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 111
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor18_99*A", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0) * f.A)},
    // 112
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 113
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor5_34", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 114
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor65up", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 115
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor6_17*A*B", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0) * f.A * f.B)},
    // 116
    {"Beta*C*DELTAQ*Incidence/B*POP*(1-poor6_17)*A", false,
     FORM(f.Beta * f.C * f.DeltaQ * f.I / f.B * f.P * (1 - f.V(0)) * f.A)},
    // 117
    {"Beta*C*DELTAQ*Incidence/B*POP*poor6_17*A", false,
     FORM(f.Beta * f.C * f.DeltaQ * f.I / f.B * f.P * f.V(0) * f.A)},
    // 118
    {"if ((Q1<=A) or (Q1>B)) then Result :=0 else Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99)", false,
     FORM(f.Q1 <= f.A || f.Q1 > f.B ? 0 : f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 119
    {"if ((Q1<=A) or (Q1>B)) then Result :=0 else Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99", false,
     FORM(f.Q1 <= f.A || f.Q1 > f.B ? 0 : f.LogLinear() * f.I * f.P * f.V(0))},
    // 120
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99)", false,
     FORM(f.Q1 < f.A || f.Q1 > f.B ? 0 : f.LogLinear() * f.I * f.P * (1 - f.V(0)))},
    // 121
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99", false,
     FORM(f.Q1 < f.A || f.Q1 > f.B ? 0 : f.LogLinear() * f.I * f.P * f.V(0))},
    // 122
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else if ((Q1>=0) and (Q1<1)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99)*0 else if ((Q1>=1) and (Q1<2)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99)*0.2 else if ", true,
     FORM(f.WindowBands(0, f.LogLinear() * f.I * f.P * (1 - f.V(0))))},
    // 123
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else if ((Q1>=0) and (Q1<1)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99*0 else if ((Q1>=1) and (Q1<2)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99*0.2 else if ((Q1>=2)", true,
     FORM(f.WindowBands(0, f.LogLinear() * f.I * f.P * f.V(0)))},
    // 124
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else if ((Q1>=5)and(Q1<6)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99)*0 else if ((Q1>=6) and (Q1<7)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99)*0.2 else if ((", true,
     FORM(f.WindowBands(5, f.LogLinear() * f.I * f.P * (1 - f.V(0))))},
    // 125
    {"if ((Q1<A) or (Q1>B)) then Result :=0 else if ((Q1>=5)and(Q1<6)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99*0 else if ((Q1>=6) and (Q1<7)) then Result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99*0.2 else if ((Q1>=7) a", true,
     FORM(f.WindowBands(5, f.LogLinear() * f.I * f.P * f.V(0)))},
    // 126
    {"if ((Q1>=A) and  (Q1<=B)) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99) else result := 0", false,
     FORM(f.Q1 >= f.A && f.Q1 <= f.B ? f.LogLinear() * f.I * f.P * (1 - f.V(0)) : 0)},
    // 127
    {"if ((Q1>=A) and  (Q1<=B)) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99 else result := 0", false,
     FORM(f.Q1 >= f.A && f.Q1 <= f.B ? f.LogLinear() * f.I * f.P * f.V(0) : 0)},
    // 128
    {"if ((Q1>A) and  (Q1<=B)) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(1-poor25_99) else result := 0", false,
     FORM(f.Q1 > f.A && f.Q1 <= f.B ? f.LogLinear() * f.I * f.P * (1 - f.V(0)) : 0)},
    // 129
    {"if ((Q1>A) and  (Q1<=B)) then result := (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*poor25_99 else result := 0", false,
     FORM(f.Q1 > f.A && f.Q1 <= f.B ? f.LogLinear() * f.I * f.P * f.V(0) : 0)},
    // 130
    {"if (Q1 <> 0) then Result := Beta*((Q1-Q0)/Q1)*DAILYWAGEOUTDOOR*(MEDIAN_INCOME/NATL_MEDIAN_INCOME)*POP*(1-poor18_64)*(COUNT_FARM_EMPLOYED/POPULATION18TO64)", false,
     FORM(f.Q1 != 0 ? f.Beta * ((f.Q1 - f.Q0) / f.Q1) * f.V(0) * (f.V(1) / f.V(2)) * f.P * (1 - f.V(3)) * (f.V(4) / f.V(5)) : 0)},
    // 131
    {"if (Q1 <> 0) then Result := Beta*((Q1-Q0)/Q1)*DAILYWAGEOUTDOOR*(MEDIAN_INCOME/NATL_MEDIAN_INCOME)*POP*poor18_64*(COUNT_FARM_EMPLOYED/POPULATION18TO64)", false,
     FORM(f.Q1 != 0 ? f.Beta * ((f.Q1 - f.Q0) / f.Q1) * f.V(0) * (f.V(1) / f.V(2)) * f.P * f.V(3) * (f.V(4) / f.V(5)) : 0)},
    // 132
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*NoHSDiploma", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 133
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*HSDiploma", false,
     FORM(f.LogLinear() * f.I * f.P * f.V(0))},
    // 134
    {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*(SomeCollege+CollegeDegree+PostGraduate)", false,
     FORM(f.LogLinear() * f.I * f.P * (f.V(0) + f.V(1) + f.V(2)))},
    // 135
    {"(1-(1/((1-Incidence)*EXP(Beta*DeltaQ)+Incidence)))*Incidence*A*POP", false,
     FORM(f.Logistic(f.I) * f.I * f.A * f.P)},
};

// Same layout and matching rules as the function table, with no prefix entries. Many entries are
// the trailing factors of a function form. For example, entry 0 "Incidence*POP" is function form 0
// without its (1-(1/EXP(Beta*DELTAQ))) factor.
const TFormSource BaselineFormSources[] = {
    // 0
    {"Incidence*POP", false,
     FORM(f.I * f.P)},
    // 1
    {"Incidence*POP*A", false,
     FORM(f.I * f.P * f.A)},
    // 2
    {"Incidence*POP*A*B", false,
     FORM(f.I * f.P * f.A * f.B)},
    // 3
    {"A*POP", false,
     FORM(f.A * f.P)},
    // 4
    {"A*POP*B", false,
     FORM(f.A * f.P * f.B)},
    // 5
    {"Incidence*POP*(1-Prevalence)", false,
     FORM(f.I * f.P * (1 - f.Prev))},
    // 6
    {"if ((Q1>A) and  (Q1<=B)) then result := Incidence*POP else result := 0", false,
     FORM(f.Q1 > f.A && f.Q1 <= f.B ? f.I * f.P : 0)},
    // 7
    {"if (Q1>A) then result := Incidence*POP else result := 0", false,
     FORM(f.Q1 > f.A ? f.I * f.P : 0)},
    // 8
    {"DAILYWAGEOUTDOOR*(MEDIAN_INCOME/NATL_MEDIAN_INCOME)*POP*(COUNT_FARM_EMPLOYED/POPULATION18TO64)", false,
     FORM(f.V(0) * (f.V(1) / f.V(2)) * f.P * (f.V(3) / f.V(4)))},
    // 9
    {"Incidence/B*POP*A", false,
     FORM(f.I / f.B * f.P * f.A)},
    // 10
    {"Incidence", false,
     FORM(f.I)},
    // 11
    {"Prevalence", false,
     FORM(f.Prev)},
    // 12
    {"A*POP*Prevalence", false,
     FORM(f.A * f.P * f.Prev)},
    // 13
    {"A*POP*(1-poor18_64)", false,
     FORM(f.A * f.P * (1 - f.V(0)))},
    // 14
    {"A*POP*(1-poor6_14)", false,
     FORM(f.A * f.P * (1 - f.V(0)))},
    // 15
    {"A*POP*(1-poor6_14)*B", false,
     FORM(f.A * f.P * (1 - f.V(0)) * f.B)},
    // 16
    {"A*POP*(1-poor6_17)*Prevalence", false,
     FORM(f.A * f.P * (1 - f.V(0)) * f.Prev)},
    // 17
    {"A*POP*poor18_64", false,
     FORM(f.A * f.P * f.V(0))},
    // 18
    {"A*POP*poor6_14", false,
     FORM(f.A * f.P * f.V(0))},
    // 19
    {"A*POP*poor6_14*B", false,
     FORM(f.A * f.P * f.V(0) * f.B)},
    // 20
    {"A*POP*poor6_17*Prevalence", false,
     FORM(f.A * f.P * f.V(0) * f.Prev)},
    // 21
    {"DAILYWAGEOUTDOOR*(MEDIAN_INCOME/NATL_MEDIAN_INCOME)*POP*(1-poor18_64)*(COUNT_FARM_EMPLOYED/POPULATION18TO64)", false,
     FORM(f.V(0) * (f.V(1) / f.V(2)) * f.P * (1 - f.V(3)) * (f.V(4) / f.V(5)))},
    // 22
    {"DAILYWAGEOUTDOOR*(MEDIAN_INCOME/NATL_MEDIAN_INCOME)*POP*poor18_64*(COUNT_FARM_EMPLOYED/POPULATION18TO64)", false,
     FORM(f.V(0) * (f.V(1) / f.V(2)) * f.P * f.V(3) * (f.V(4) / f.V(5)))},
    // 23
    {"Incidence*POP*(1-poor)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 24
    {"Incidence*POP*(1-poor)*A", false,
     FORM(f.I * f.P * (1 - f.V(0)) * f.A)},
    // 25
    {"Incidence*POP*(1-poor0_17)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 26
    {"Incidence*POP*(1-poor0_4)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 27
    {"Incidence*POP*(1-poor0_64)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 28
    {"Incidence*POP*(1-poor18_64)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 29
    {"Incidence*POP*(1-poor18_99)*A", false,
     FORM(f.I * f.P * (1 - f.V(0)) * f.A)},
    // 30
    {"Incidence*POP*(1-poor25_99)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 31
    {"Incidence*POP*(1-poor25_99)*(1-Prevalence)", false,
     FORM(f.I * f.P * (1 - f.V(0)) * (1 - f.Prev))},
    // 32
    {"Incidence*POP*(1-poor5_34)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 33
    {"Incidence*POP*(1-poor65up)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 34
    {"Incidence*POP*(1-poor6_14)", false,
     FORM(f.I * f.P * (1 - f.V(0)))},
    // 35
    {"Incidence*POP*(1-poor6_17)*A*B", false,
     FORM(f.I * f.P * (1 - f.V(0)) * f.A * f.B)},
    // 36
    {"Incidence*POP*poor", false,
     FORM(f.I * f.P * f.V(0))},
    // 37
    {"Incidence*POP*poor*A", false,
     FORM(f.I * f.P * f.V(0) * f.A)},
    // 38
    {"Incidence*POP*poor0_17", false,
     FORM(f.I * f.P * f.V(0))},
    // 39
    {"Incidence*POP*poor0_4", false,
     FORM(f.I * f.P * f.V(0))},
    // 40
    {"Incidence*POP*poor0_64", false,
     FORM(f.I * f.P * f.V(0))},
    // 41
    {"Incidence*POP*poor18_64", false,
     FORM(f.I * f.P * f.V(0))},
    // 42
    {"Incidence*POP*poor18_99*A", false,
     FORM(f.I * f.P * f.V(0) * f.A)},
    // 43
    {"Incidence*POP*poor25_99", false,
     FORM(f.I * f.P * f.V(0))},
    // 44
    {"Incidence*POP*poor25_99*(1-Prevalence)", false,
     FORM(f.I * f.P * f.V(0) * (1 - f.Prev))},
    // 45
    {"Incidence*POP*poor5_34", false,
     FORM(f.I * f.P * f.V(0))},
    // 46
    {"Incidence*POP*poor65up", false,
     FORM(f.I * f.P * f.V(0))},
    // 47
    {"Incidence*POP*poor6_14", false,
     FORM(f.I * f.P * f.V(0))},
    // 48
    {"Incidence*POP*poor6_17*A*B", false,
     FORM(f.I * f.P * f.V(0) * f.A * f.B)},
    // 49
    {"Incidence/B*POP*(1-poor6_17)*A", false,
     FORM(f.I / f.B * f.P * (1 - f.V(0)) * f.A)},
    // 50
    {"Incidence/B*POP*poor6_17*A", false,
     FORM(f.I / f.B * f.P * f.V(0) * f.A)},
    // 51
    {"Incidence*POP*NoHSDiploma", false,
     FORM(f.I * f.P * f.V(0))},
    // 52
    {"Incidence*POP*HSDiploma", false,
     FORM(f.I * f.P * f.V(0))},
    // 53
    {"Incidence*POP*(SomeCollege+CollegeDegree+PostGraduate)", false,
     FORM(f.I * f.P * (f.V(0) + f.V(1) + f.V(2)))},
};
// clang-format on

#undef FORM

// Only ASCII letters and the underscore start a word. A digit cannot, so number literals are never
// taken for names.
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Digits may continue a word, which keeps names such as poor6_14 or POPULATION18TO64 in one piece.
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// The words of a form text that are neither formula variables, functions nor
// keywords: the setup variables, in order of first appearance.
std::vector<std::string> SetupVariablesOf(std::string_view text) {
    // Words that belong to the expression language itself, compared with SameText like the formula
    // variables. A word here is never reported as a setup variable.
    static constexpr std::string_view keywords[] = {"EXP", "MAX", "sqr", "if", "then", "else", "and", "or", "result"};
    // Holds each name once, in order of first appearance. That order is the slot order the paths
    // read through V.
    std::vector<std::string> names;
    size_t i = 0;
    while (i < text.size()) {
        // Operators, blanks, parentheses and dots are skipped one at a time until a word begins.
        if (!IsIdentifierChar(text[i])) {
            ++i;
            continue;
        }
        // The scan takes the longest run of identifier characters starting at i, so the word ends
        // at the first operator or blank.
        size_t j = i;
        while (j < text.size() && IsIdentifierChar(text[j])) ++j;
        // A view into text. It is copied into a string only when kept, by emplace_back.
        const std::string_view word = text.substr(i, j - i);
        // A word starting with a digit is part of a number. For example, 0.01 splits at the dot
        // into "0" and "01", and both are skipped here.
        bool known = !IsIdentifierStart(word[0]) || IsFormulaVariable(word);
        for (std::string_view w : keywords) known = known || SameText(word, w);
        // A repeated name is dropped after its first appearance. A text naming poor twice still
        // gives one slot.
        for (const std::string& name : names) known = known || SameText(word, name);
        // Example: "Incidence*POP*(SomeCollege+CollegeDegree+PostGraduate)" yields SomeCollege,
        // CollegeDegree and PostGraduate, matching V(0), V(1) and V(2) in form 134.
        if (!known) names.emplace_back(word);
        // Resumes after the word's last character, so each character is examined once and the scan
        // ends for any input.
        i = j;
    }
    return names;
}

// Builds the runtime table in source order, so the table order, and with it the first-match rule
// of Match, follows the source array.
template <size_t N>
std::vector<TFormEntry> MakeTable(const TFormSource (&sources)[N]) {
    std::vector<TFormEntry> table;
    table.reserve(N);
    for (size_t i = 0; i < N; ++i) {
        TFormEntry entry;
        // Index is the entry's position in its own table. The function and baseline tables each
        // count from 0.
        entry.Index = static_cast<int32_t>(i);
        entry.Text = sources[i].Text;
        entry.Prefix = sources[i].Prefix;
        entry.Path = sources[i].Path;
        // Scans only the stored Text. For prefix entries the names come from the prefix alone, for
        // example poor25_99 in entries 122 to 125.
        entry.Variables = SetupVariablesOf(entry.Text);
        table.push_back(std::move(entry));
    }
    return table;
}

// Linear scan in table order that returns the first hit, or null if no entry matches. With the
// same text at entries 0 and 44, entry 0 is always the one returned.
const TFormEntry* Match(const std::vector<TFormEntry>& table, std::string_view text) {
    for (const TFormEntry& entry : table) {
        // A full-text comparison through SameText, tried for every entry, prefix entries included.
        // A text equal to a stored prefix therefore matches here.
        if (SameText(text, entry.Text)) return &entry;
        // The size test keeps substr within range and limits this branch to texts strictly longer
        // than the prefix. Only the first Text.size() characters of the incoming text are
        // compared.
        if (entry.Prefix && text.size() > entry.Text.size() && SameText(text.substr(0, entry.Text.size()), entry.Text))
            return &entry;
    }
    return nullptr;
}

}  // namespace

// The table is built on the first call by a function-local static, whose initialization C++ runs
// once even under concurrent first calls. The reference stays valid for the rest of the program.
const std::vector<TFormEntry>& FunctionForms() {
    static const std::vector<TFormEntry> table = MakeTable(FunctionFormSources);
    return table;
}

// Built and kept the same way as FunctionForms, from BaselineFormSources.
const std::vector<TFormEntry>& BaselineForms() {
    static const std::vector<TFormEntry> table = MakeTable(BaselineFormSources);
    return table;
}

// Returns a pointer into the static table, so it never dangles, or null when no function form
// matches the text.
const TFormEntry* MatchFunctionForm(std::string_view text) { return Match(FunctionForms(), text); }
// Same lookup as MatchFunctionForm, against the baseline table.
const TFormEntry* MatchBaselineForm(std::string_view text) { return Match(BaselineForms(), text); }

// True only for the ten names the forms read through named TTerms members, compared with SameText.
// SetupVariablesOf uses it to keep these names out of the setup variable list.
bool IsFormulaVariable(std::string_view name) {
    static constexpr std::string_view names[] = {"A",  "B",      "C",   "Beta",      "Q0",
                                                 "Q1", "DELTAQ", "POP", "Incidence", "Prevalence"};
    for (std::string_view n : names)
        if (SameText(name, n)) return true;
    return false;
}

}  // namespace kestro
