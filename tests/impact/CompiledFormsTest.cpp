#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "expr/Parser.h"
#include "impact/functions/CompiledForms.h"
#include "impact/functions/FormulaNames.h"
#include "impact/functions/LogLinearTerm.h"
#include "impact/sampling/RandomSource.h"
#include "platform/TextCompare.h"

namespace kestro {
namespace {

// ------------------------------------------------------------------ helpers

// One observation with everything a form reads; setup variables by name.
struct TFormCase {
    float Beta = 0, Q0 = 0, Q1 = 0;
    double A = 0, B = 0, C = 0;
    float Pop = 0, Incidence = 0, Prevalence = 0;
    std::map<std::string, float> Variables;  // keyed by the name as the form writes it, upper case

    float Variable(const std::string& name) const {
        std::string key;
        for (char c : name) key += UpperAsciiChar(c);
        auto it = Variables.find(key);
        return it == Variables.end() ? 0.0f : it->second;
    }
};

// The compiled path of Entry on Case, with the slots filled as the engine fills them.
float Compiled(const TFormEntry& entry, const TFormCase& c) {
    TFormInputs in;
    in.A = c.A;
    in.B = c.B;
    in.C = c.C;
    in.Population = c.Pop;
    in.Incidence = c.Incidence;
    in.Prevalence = c.Prevalence;
    for (size_t k = 0; k < entry.Variables.size(); ++k) in.Variables[k] = c.Variable(entry.Variables[k]);
    return entry.Path(in, c.Beta, c.Q0, c.Q1);
}

// The expression path as the health impact engine runs it: the formula
// variables registered, DELTAQ the expression Q1 - Q0, the text renamed
// before it is compiled, every other identifier a variable read from the
// setup variables under its written name, unknown names 0.
class TExpressionPath {
public:
    TExpressionPath() {
        FParser.SetRegFuncs(&FRegFuncs);
        FParser.SetUserVars(&FVars);
        FParser.OnVariable = [](TCustomParser&, const std::string&) { return Variant::FromDouble(0); };
    }

    float Evaluate(const std::string& formText, const TFormCase& c) {
        FVars.ClearVariables();
        Set("A", c.A);
        Set("B", c.B);
        Set("C", c.C);
        Set("POP", c.Pop);
        Set("Incidence", c.Incidence);
        Set("Prevalence", c.Prevalence);
        Set("Beta", c.Beta);
        Set("Q0", c.Q0);
        Set("Q1", c.Q1);
        TVariable* deltaQ = FVars.GetVariable("DELTAQ");
        deltaQ->SetValueType(vvExpression);
        deltaQ->SetExpression("Q1 - Q0");
        TRenamedIdentifiers renamed;
        const std::string text = ReplaceToInIdentifiers(formText, &renamed);
        FParser.SetExpressionText(text);
        FParser.Compile(true);
        std::vector<std::string> names;
        TVarsList& events = FParser.GetEventVariables();
        for (int i = 0; i < events.Count(); ++i) names.push_back(events.Names(i));
        for (const std::string& name : names) Set(name, c.Variable(WrittenName(renamed, name)));
        FParser.SetExpressionText(text);
        return static_cast<float>(FParser.ExecuteReal());
    }

private:
    void Set(const std::string& name, double value) { FVars.GetVariable(name)->SetValue(Variant::FromDouble(value)); }

    TEPRegFuncs FRegFuncs;
    TEPVars FVars;
    TExParser FParser;
};

// Distance in units of the last place of Single; NaNs are equal to each other.
int64_t UlpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    if (a == b) return 0;
    auto key = [](float x) {
        int32_t i;
        std::memcpy(&i, &x, sizeof i);
        return i < 0 ? int64_t{INT32_MIN} - i : int64_t{i};
    };
    return std::llabs(key(a) - key(b));
}

const std::string LogLinearText = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";

// The whole text of a band form: its head, then one branch per band
// "((Q1>=k) and (Q1<k+1))" (the first band of some forms written without
// blanks) with Value times the band's factor, then Value from the last edge on.
std::string BandText(const std::string& head, bool tightFirstBand, int first, const std::vector<std::string>& factors,
                     const std::string& value) {
    std::string text = head;
    for (size_t k = 0; k < factors.size(); ++k) {
        const std::string lo = std::to_string(first + static_cast<int>(k));
        const std::string hi = std::to_string(first + 1 + static_cast<int>(k));
        text += k == 0 ? "else if " : " else if ";
        text += k == 0 && tightFirstBand ? "((Q1>=" + lo + ")and(Q1<" + hi + "))"
                                         : "((Q1>=" + lo + ") and (Q1<" + hi + "))";
        text += " then Result := " + value + "*" + factors[k];
    }
    return text + " else if (Q1>=" + std::to_string(first + static_cast<int>(factors.size())) +
           ") then Result := " + value;
}

// The full texts of the prefix entries (their table texts are beginnings).
std::string FullText(const TFormEntry& entry) {
    if (!entry.Prefix) return std::string(entry.Text);
    const std::string window = "if ((Q1<A) or (Q1>B)) then Result :=0 ";
    const std::vector<std::string> fifths = {"0", "0.2", "0.4", "0.6", "0.8"};
    switch (entry.Index) {
        case 18:
            return BandText("if (Q1<5) then Result := 0 ", true, 5,
                            {"0.01", "0.05", "0.10", "0.18", "0.28", "0.41", "0.56", "0.72", "0.88", "0.97"},
                            LogLinearText);
        case 25:
            return BandText(window, true, 5, fifths, LogLinearText);
        case 26:
            return BandText(window, false, 0, fifths, LogLinearText);
        case 122:
            return BandText(window, false, 0, fifths, LogLinearText + "*(1-poor25_99)");
        case 123:
            return BandText(window, false, 0, fifths, LogLinearText + "*poor25_99");
        case 124:
            return BandText(window, true, 5, fifths, LogLinearText + "*(1-poor25_99)");
        case 125:
            return BandText(window, true, 5, fifths, LogLinearText + "*poor25_99");
        default:
            ADD_FAILURE() << "no full text for prefix entry " << entry.Index;
            return "";
    }
}

// A realistic observation: shares and rates between 0 and 1, concentrations
// up to 40, a Beta of either sign.
TFormCase RandomCase(TRandomSource& random, const std::vector<std::string>& variables) {
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.Real(); };
    TFormCase c;
    c.Beta = static_cast<float>(uniform(0.0001, 0.02) * (random.Below(4) == 0 ? -1 : 1));
    c.Q1 = static_cast<float>(uniform(0, 40));
    c.Q0 = static_cast<float>(uniform(0, 40));
    c.A = uniform(0.01, 0.99);
    c.B = uniform(1, 30);
    c.C = uniform(0, 20);
    c.Pop = static_cast<float>(uniform(0, 100000));
    c.Incidence = static_cast<float>(uniform(0, 0.1));
    c.Prevalence = static_cast<float>(uniform(0, 0.5));
    for (const std::string& name : variables) {
        std::string key;
        for (char ch : name) key += UpperAsciiChar(ch);
        c.Variables[key] = static_cast<float>(uniform(0.01, 1));
    }
    return c;
}

struct TTableParam {
    const char* Name;
    const std::vector<TFormEntry>& (*Table)();
};
void PrintTo(const TTableParam& p, std::ostream* os) { *os << p.Name; }

// ------------------------------------------------------------------ tables

TEST(CompiledForms, TablesHoldEveryKnownForm) {
    ASSERT_EQ(FunctionForms().size(), 136u);
    ASSERT_EQ(BaselineForms().size(), 54u);
    std::vector<int32_t> prefixes;
    for (const TFormEntry& e : FunctionForms()) {
        EXPECT_TRUE(e.Path) << e.Index;
        if (!e.Prefix) continue;
        prefixes.push_back(e.Index);
        // The beginnings of the band forms: 255 characters, 246 for the
        // entries with a population share; the whole band text begins with
        // its entry.
        EXPECT_EQ(e.Text.size(), e.Index < 100 ? 255u : 246u) << e.Index;
        EXPECT_EQ(FullText(e).substr(0, e.Text.size()), e.Text) << e.Index;
    }
    EXPECT_EQ(prefixes, (std::vector<int32_t>{18, 25, 26, 122, 123, 124, 125}));
    for (const TFormEntry& e : BaselineForms()) EXPECT_FALSE(e.Prefix) << e.Index;
}

TEST(CompiledForms, SetupVariablesInOrderOfFirstAppearance) {
    using V = std::vector<std::string>;
    EXPECT_EQ(FunctionForms()[0].Variables, V{});
    EXPECT_EQ(FunctionForms()[130].Variables, (V{"DAILYWAGEOUTDOOR", "MEDIAN_INCOME", "NATL_MEDIAN_INCOME", "poor18_64",
                                                 "COUNT_FARM_EMPLOYED", "POPULATION18TO64"}));
    EXPECT_EQ(FunctionForms()[134].Variables, (V{"SomeCollege", "CollegeDegree", "PostGraduate"}));
    EXPECT_EQ(FunctionForms()[125].Variables, V{"poor25_99"});
    EXPECT_EQ(FunctionForms()[18].Variables, V{});
    EXPECT_EQ(BaselineForms()[49].Variables, V{"poor6_17"});
    for (const auto* table : {&FunctionForms(), &BaselineForms()})
        for (const TFormEntry& e : *table) EXPECT_LE(e.Variables.size(), size_t{MaxFormVariables}) << e.Text;
}

TEST(CompiledForms, MatchingIgnoresCaseAndFirstMatchWins) {
    struct TMatchCase {
        const char* Name;
        std::string Text;
        bool Baseline;
        int32_t Expected;  // -1: the expression engine
    } cases[] = {
        {"ExactText", "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP*A", false, 1},
        {"LowerCase", "(1-(1/exp(beta*deltaq)))*incidence*pop", false, 0},
        {"MixedCase", "(1-(1/exp(BETA*deltaq)))*INCIDENCE*pop", false, 0},
        {"DuplicateEntryGivesTheFirst", std::string(FunctionForms()[44].Text), false, 0},
        {"OneBlankMoreIsUnknown", "(1-(1/EXP(Beta*DELTAQ))) *Incidence*POP", false, -1},
        {"LongerThanAnEntryIsUnknown", LogLinearText + "*2", false, -1},
        {"BandFormByItsBeginning", FullText(FunctionForms()[18]), false, 18},
        {"BandFormInOtherCase", "IF (q1<5)" + FullText(FunctionForms()[18]).substr(9), false, 18},
        {"BandEntryTextAlone", std::string(FunctionForms()[122].Text), false, 122},
        {"BaselineFormIsNoFunctionForm", "Incidence*POP", false, -1},
        {"BaselineForm", "incidence*pop", true, 0},
        {"BaselineOneBlankMore", "Incidence*POP*A ", true, -1},
        {"BaselineHasNoPrefixEntries", "Incidence*POP*A*B*2", true, -1},
        {"FunctionFormIsNoBaselineForm", LogLinearText, true, -1},
        {"Empty", "", false, -1},
    };
    for (const TMatchCase& c : cases) {
        const TFormEntry* e = c.Baseline ? MatchBaselineForm(c.Text) : MatchFunctionForm(c.Text);
        EXPECT_EQ(e ? e->Index : -1, c.Expected) << c.Name;
    }
}

// ------------------------------------------------------------------ values

// Worked by hand: L = (1 - e^(-Beta x DELTAQ)) x Incidence x POP.
TEST(CompiledForms, WorkedExamples) {
    const double l = (1 - std::exp(-0.005 * 2.0)) * 0.01 * 1000;  // 0.0995017
    auto withQ1 = [](float q1, double a, double b) {
        TFormCase c;
        c.Beta = 0.005f;
        c.Q1 = q1;
        c.Q0 = q1 - 2;
        c.A = a;
        c.B = b;
        c.Incidence = 0.01f;
        c.Pop = 1000;
        return c;
    };
    auto lAt = [](const TFormCase& c) {
        return (1 - std::exp(-static_cast<double>(c.Beta) * (double(c.Q1) - double(c.Q0)))) * c.Incidence * c.Pop;
    };
    struct TValueCase {
        const char* Name;
        int32_t Entry;
        bool Baseline;
        TFormCase Case;
        double Expected;
        double Tolerance;
    } cases[] = {
        {"LogLinear", 0, false, withQ1(12, 0, 0), 0.0995, 5e-5},
        {"ClosedWindowLowerEdge", 24, false, withQ1(5, 5, 10), lAt(withQ1(5, 5, 10)), 1e-7},
        {"ClosedWindowUpperEdge", 24, false, withQ1(10, 5, 10), lAt(withQ1(10, 5, 10)), 1e-7},
        {"ClosedWindowBelow", 24, false, withQ1(4.9f, 5, 10), 0, 0},
        {"ClosedWindowAbove", 24, false, withQ1(10.1f, 5, 10), 0, 0},
        {"OpenWindowLowerEdge", 16, false, withQ1(5, 5, 10), 0, 0},
        {"BandsMiddle", 18, false, withQ1(9.5f, 0, 0), 0.28 * lAt(withQ1(9.5f, 0, 0)), 1e-8},
        {"BandsTop", 18, false, withQ1(15, 0, 0), lAt(withQ1(15, 0, 0)), 1e-7},
        {"BandsBelowFirst", 18, false, withQ1(4.99f, 0, 0), 0, 0},
        {"WindowBands", 26, false, withQ1(2.5f, 0, 100), 0.4 * lAt(withQ1(2.5f, 0, 100)), 1e-8},
        {"QuadraticOverA", 20, false,
         [] {
             TFormCase c;
             c.Beta = 0.005f, c.Q1 = 12, c.Q0 = 10, c.Pop = 1000, c.A = 0.3;
             return c;
         }(),
         733.33, 0.005},
        {"WorkLossWithoutBaselineValue", 19, false,
         [] {
             TFormCase c;
             c.Beta = 0.005f, c.Q1 = 0, c.Q0 = -1, c.Pop = 1000;
             c.Variables = {{"DAILYWAGEOUTDOOR", 100},
                            {"MEDIAN_INCOME", 1},
                            {"NATL_MEDIAN_INCOME", 1},
                            {"COUNT_FARM_EMPLOYED", 1},
                            {"POPULATION18TO64", 1}};
             return c;
         }(),
         0, 0},
        // d = 0.01 x (max(12, 11) - max(10, 11)) = 0.01; (1 - 1/(0.98 e^d + 0.02)) x 0.02 x 1000.
        {"LogisticAboveSecondThreshold", 11, false,
         [] {
             TFormCase c;
             c.Beta = 0.01f, c.Q1 = 12, c.Q0 = 10, c.C = 11, c.Incidence = 0.02f, c.Pop = 1000;
             return c;
         }(),
         (1 - 1 / (0.98 * std::exp(0.01) + 0.02)) * 0.02 * 1000, 1e-5},
        {"BaselineWithShare", 49, true,
         [] {
             TFormCase c;
             c.Incidence = 0.02f, c.B = 2, c.Pop = 1000, c.A = 1;
             c.Variables = {{"POOR6_17", 0.25f}};
             return c;
         }(),
         7.5, 1e-5},
    };
    EXPECT_NEAR(l, 0.0995, 5e-5);
    for (const TValueCase& c : cases) {
        const TFormEntry& e = (c.Baseline ? BaselineForms() : FunctionForms())[static_cast<size_t>(c.Entry)];
        EXPECT_NEAR(Compiled(e, c.Case), c.Expected, c.Tolerance) << c.Name;
    }
}

// Every known form, compiled path against the expression engine on the same
// random observations: equal within one unit of the last place of Single.
class CompiledAgainstExpression : public ::testing::TestWithParam<TTableParam> {};

TEST_P(CompiledAgainstExpression, EveryFormWithinOneUlp) {
    TExpressionPath expression;
    TRandomSource random(20240601);
    for (const TFormEntry& e : GetParam().Table()) {
        const std::string text = FullText(e);
        for (int n = 0; n < 72; ++n) {
            TFormCase c = RandomCase(random, e.Variables);
            // The last cases put Q1 on the window ends A and B, on the
            // threshold C, on 0 and just beside them.
            if (n >= 64) {
                static const float edges[] = {5,
                                              10,
                                              7,
                                              0,
                                              std::nextafter(5.0f, 0.0f),
                                              std::nextafter(10.0f, 20.0f),
                                              std::nextafter(7.0f, 0.0f),
                                              -0.0f};
                c.A = 5, c.B = 10, c.C = 7;
                c.Q1 = edges[n - 64];
            }
            const float compiled = Compiled(e, c);
            const float evaluated = expression.Evaluate(text, c);
            ASSERT_LE(UlpDistance(compiled, evaluated), 1)
                << GetParam().Name << " form " << e.Index << ": " << text << "\n compiled " << compiled
                << ", expression " << evaluated << " (Beta " << c.Beta << ", Q1 " << c.Q1 << ", Q0 " << c.Q0 << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, CompiledAgainstExpression,
                         ::testing::Values(TTableParam{"FunctionForms", FunctionForms},
                                           TTableParam{"BaselineForms", BaselineForms}),
                         [](const ::testing::TestParamInfo<TTableParam>& testInfo) {
                             return std::string(testInfo.param.Name);
                         });

// The band forms at every band edge and just below it: the factor of the band
// table times L (times the population share), the same as the expression engine.
TEST(CompiledForms, BandFormsAtTheirEdges) {
    struct TBandCase {
        int32_t Entry;
        int First;
        std::vector<double> Factors;  // factor of band [First + k, First + k + 1); 1 from the last edge on
        bool Window;                  // 0 outside [A, B]
        int Share;                    // 0 none, 1 times (1 - poor25_99), 2 times poor25_99
    };
    const std::vector<double> fifths = {0, 0.2, 0.4, 0.6, 0.8};
    const TBandCase bands[] = {
        {18, 5, {0.01, 0.05, 0.10, 0.18, 0.28, 0.41, 0.56, 0.72, 0.88, 0.97}, false, 0},
        {25, 5, fifths, true, 0},
        {26, 0, fifths, true, 0},
        {122, 0, fifths, true, 1},
        {123, 0, fifths, true, 2},
        {124, 5, fifths, true, 1},
        {125, 5, fifths, true, 2},
    };
    TExpressionPath expression;
    for (const TBandCase& band : bands) {
        const TFormEntry& e = FunctionForms()[static_cast<size_t>(band.Entry)];
        const std::string text = FullText(e);
        for (int edge = -1; edge <= 17; ++edge) {
            for (float q1 : {static_cast<float>(edge), std::nextafter(static_cast<float>(edge), -1e9f)}) {
                TFormCase c;
                c.Beta = 0.01f, c.Q1 = q1, c.Q0 = q1 - 3, c.Incidence = 0.05f, c.Pop = 5000;
                c.A = 0.5, c.B = 8.25;
                c.Variables["POOR25_99"] = 0.3f;
                const double l = (1 - 1 / std::exp(0.01 * 3)) * 0.05 * 5000 *
                                 (band.Share == 1   ? 0.7
                                  : band.Share == 2 ? 0.3
                                                    : 1);
                const int k = static_cast<int>(std::floor(q1)) - band.First;
                double factor = k < 0 ? 0 : k >= static_cast<int>(band.Factors.size()) ? 1 : band.Factors[size_t(k)];
                if (band.Window && (q1 < c.A || q1 > c.B)) factor = 0;
                const float compiled = Compiled(e, c);
                EXPECT_NEAR(compiled, factor * l, 1e-4 * l) << "form " << e.Index << " at Q1 = " << q1;
                EXPECT_LE(UlpDistance(compiled, expression.Evaluate(text, c)), 1)
                    << "form " << e.Index << " at Q1 = " << q1;
            }
        }
    }
}

// A path reads only its record and arguments: the result does not depend on
// slots beyond its variables or on Host.
TEST(CompiledForms, PathsReadOnlyTheirSlots) {
    TFormInputs in;
    in.Population = 1000, in.Incidence = 0.01f, in.A = 0.5;
    in.Variables[0] = 0.25f;
    const TFormEntry& e = FunctionForms()[105];  // ...*poor
    const float before = e.Path(in, 0.005f, 10, 12);
    in.Variables[1] = 99, in.Variables[7] = -1;
    int host = 0;
    in.Host = &host;
    EXPECT_EQ(e.Path(in, 0.005f, 10, 12), before);
    EXPECT_NEAR(before, 0.0995017 * 0.25, 1e-6);
}

// The log-linear term from the double factor is the extended path's Single
// bit for bit: typical changes, changes so small that the extended factor is
// mostly cancellation (many terms settled the extended way), factors beyond
// the double range of the margin, negative changes and Betas, no change.
TEST(CompiledForms, LogLinearTermFromDoubleIsTheExtendedPathsBitForBit) {
    struct TRange {
        const char* Name;
        float BetaLow, BetaHigh, DeltaLow, DeltaHigh;
        bool SomeExtended;  // terms settled the extended way are expected
    };
    const TRange ranges[] = {
        {"typical", -0.002f, 0.03f, -3, 12, false},
        {"tiny change", 0.001f, 0.02f, -1e-5f, 1e-5f, true},
        {"large Beta x DELTAQ", 0.2f, 1.5f, -30, 30, true},
        {"no change", 0.004f, 0.004f, 0, 0, false},
    };
    const TFormPath extended = FunctionForms()[0].Path;
    TRandomSource random(424242);
    auto between = [&](float low, float high) { return low + static_cast<float>(random.Real()) * (high - low); };
    for (const TRange& r : ranges) {
        int32_t mismatches = 0, settledExtended = 0;
        for (int32_t i = 0; i < 200000; ++i) {
            const float beta = between(r.BetaLow, r.BetaHigh), q0 = between(1, 40);
            const float q1 = q0 + between(r.DeltaLow, r.DeltaHigh);
            TFormInputs in;
            in.Incidence = between(1e-5f, 0.5f);
            in.Population = between(0, 2e6f);
            const TLogLinearFactor f = FastLogLinearFactor(beta, q0, q1);
            const float term = LogLinearTerm(f, beta, q0, q1, in.Incidence, in.Population);
            const float want = extended(in, beta, q0, q1);
            if (std::memcmp(&term, &want, sizeof term) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << r.Name << ": Beta " << beta << " Q0 " << q0 << " Q1 " << q1 << ": " << term
                              << " against " << want;
            const double t = f.Factor * in.Incidence * in.Population, m = std::fabs(t) * f.Margin;
            if (!(static_cast<float>(t - m) == static_cast<float>(t + m))) ++settledExtended;
        }
        EXPECT_EQ(mismatches, 0) << r.Name;
        if (r.SomeExtended)
            EXPECT_GT(settledExtended, 0) << r.Name;
        else
            EXPECT_LT(settledExtended, 10) << r.Name;
    }
}

// ------------------------------------------------------------------ names

TEST(FormulaNames, ToBecomesUnderscoreTwoOnlyInsideIdentifiers) {
    struct TNameCase {
        const char* Name;
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"BetweenDigits", "POP*POPULATION18TO64", "POP*POPULATION18_2_64"},
        {"AnyCase", "population18to64+Population18To64", "population18_2_64+Population18_2_64"},
        {"BetweenUnderscores", "A_TO_B", "A__2__B"},
        {"AtTheStart", "to_x+x_to", "_2__x+x__2_"},
        {"InsideAWordStays", "Total*potato/TOMATO18", "Total*potato/TOMATO18"},
        {"KeywordStays", "for i := 1 to 10 do Result := i", "for i := 1 to 10 do Result := i"},
        {"StringsStay", "\"18to64\"+X18TO64", "\"18to64\"+X18_2_64"},
        {"NumbersStay", "1e5*2", "1e5*2"},
    };
    for (const TNameCase& c : cases) EXPECT_EQ(ReplaceToInIdentifiers(c.Text), c.Expected) << c.Name;

    TRenamedIdentifiers renamed;
    ReplaceToInIdentifiers("POPULATION18TO64/POPULATION18TO64*total", &renamed);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(WrittenName(renamed, "population18_2_64"), "POPULATION18TO64");
    // A name that was written with _2_ is not turned into TO.
    EXPECT_EQ(WrittenName(renamed, "poor_2_"), "poor_2_");
}

// The work-loss forms read POPULATION18TO64: the compiled path under the
// written name, the expression path under the renamed one whose value comes
// from the written name; both give the same value.
TEST(FormulaNames, RenamedSetupVariableReadsTheSameValueOnBothPaths) {
    TFormCase c;
    c.Beta = 0.002f, c.Q1 = 20, c.Q0 = 15, c.Pop = 800;
    c.Variables = {{"DAILYWAGEOUTDOOR", 120},
                   {"MEDIAN_INCOME", 50000},
                   {"NATL_MEDIAN_INCOME", 45000},
                   {"COUNT_FARM_EMPLOYED", 30},
                   {"POPULATION18TO64", 500}};
    const TFormEntry& e = FunctionForms()[19];
    const double expected = 0.002 * (5.0 / 20) * 120 * (50000.0 / 45000) * 800 * (30.0 / 500);
    EXPECT_NEAR(Compiled(e, c), expected, 1e-5 * expected);
    TExpressionPath expression;
    EXPECT_LE(UlpDistance(Compiled(e, c), expression.Evaluate(std::string(e.Text), c)), 1);
    // Without a baseline value the form has no else part: 0 on both paths.
    c.Q1 = 0;
    EXPECT_EQ(Compiled(e, c), 0.0f);
    EXPECT_EQ(expression.Evaluate(std::string(e.Text), c), 0.0f);
}

}  // namespace
}  // namespace kestro
