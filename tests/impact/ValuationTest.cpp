#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "expr/ParserErrors.h"
#include "impact/apv/Valuation.h"
#include "impact/apv/ValuationFunctions.h"
#include "impact/sampling/MedianBinner.h"
#include "objects/DataSetTestSupport.h"
#include "objects/entities/bInflation.h"
#include "objects/storage/Stream.h"
#include "support/TestSupport.h"

namespace kestro::test {
namespace {

struct ValuationInputs {
    std::string Text;
    float A = 0;
    uint8_t DistA = dsNone;
    float P1A = 0, P2A = 0, B = 0, C = 0, D = 0;
};

std::unique_ptr<TValuation> MakeValuation(const ValuationInputs& inputs) {
    auto function = std::make_shared<TbValuationFunction>();
    TValuationFunctionRecord& rec = function->Rec;
    rec.FunctionalForm = inputs.Text;
    rec.A = inputs.A;
    rec.DistA = inputs.DistA;
    rec.P1A = inputs.P1A;
    rec.P2A = inputs.P2A;
    rec.B = inputs.B;
    rec.C = inputs.C;
    rec.D = inputs.D;
    rec.Qualifier = "Work loss";
    rec.StartAge = 18;
    rec.EndAge = 64;
    auto valuation = std::make_unique<TValuation>();
    valuation->SetFunction(function);
    valuation->SetName("V");
    return valuation;
}

std::unique_ptr<TPopulationResult> Incidence(int32_t n, double pointEstimate = 40) {
    std::vector<float> percentiles(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        percentiles[static_cast<size_t>(i)] = 10.0f + 3.0f * static_cast<float>((i * 7) % n);
    return TPopulationResult::FromSingles(std::move(percentiles), pointEstimate, 0, 0, 0);
}

TCellVariables Cell(float medianIncome, float totalIncome = 0) {
    return [=](const std::string& name) -> float {
        if (name == "median_income") return medianIncome;
        if (name == "total_income") return totalIncome;
        return -1;
    };
}

void ExpectClose(const TPopulationResult& a, const TPopulationResult& b, const std::string& what) {
    EXPECT_NEAR(a.GetPointEstimate(), b.GetPointEstimate(), 1e-6 * std::abs(b.GetPointEstimate())) << what;
    ASSERT_EQ(a.GetPercentileCount(), b.GetPercentileCount()) << what;
    for (int32_t i = 0; i < a.GetPercentileCount(); ++i)
        EXPECT_NEAR(a.GetPercentile(i), b.GetPercentile(i), 1e-6f * std::abs(b.GetPercentile(i)) + 1e-9f)
            << what << ", percentile " << i;
}

// A setup's stored inflation dataset with the indices of 2010.
class ValuationFunctionsTest : public DataSetTest {
protected:
    std::unique_ptr<TbInflationDataSet> Inflation() {
        auto ds = std::make_unique<TbInflationDataSet>(conn, &setup);
        ds->SetName("CPI-U");
        ds->SetEntries(Rows({"Year", "AllGoodsIndex", "MedicalCostIndex", "WageIndex"},
                            {{"2000", "0.5", "0.25", "0.75"}, {"2010", "1.25", "1.5", "0.75"}}));
        EXPECT_TRUE(ds->Insert());
        return ds;
    }
};

// Every built-in form against the expression engine on the same formula
// written so that it matches no form; with A fixed and with A drawn.
TEST_F(ValuationFunctionsTest, BuiltInFormsMatchTheExpressionPath) {
    auto inflation = Inflation();
    TValuationFunctions functions(inflation.get(), 2010, "");
    EXPECT_EQ(functions.AllGoodsIndex(), 1.25);
    EXPECT_EQ(functions.MedicalCostIndex(), 1.5);
    EXPECT_EQ(functions.WageIndex(), 0.75);
    struct Case {
        int32_t form;
        const char* text;
        const char* expression;
    };
    const Case cases[] = {
        {0, "AllGoodsIndex", "AllGoodsIndex + 0"},
        {1, "A*AllGoodsIndex", "A * AllGoodsIndex"},
        {2, "A*MedicalCostIndex", "A * MedicalCostIndex"},
        {3, "A*B*AllGoodsIndex", "A * B * AllGoodsIndex"},
        {4, "A*B*C*AllGoodsIndex", "A * B * C * AllGoodsIndex"},
        {5, "A*MedicalCostIndex+B*WageIndex", "A * MedicalCostIndex + B * WageIndex"},
        {6, "A*MedicalCostIndex+B*(median_income/(52*5))*WageIndex",
         "A * MedicalCostIndex + B * (median_income / (52 * 5)) * WageIndex"},
        {7, "A*WageIndex", "A * WageIndex"},
        // Form 8 divides by 260 although its text does not.
        {8, "median_income*WageIndex", "median_income / 260 * WageIndex"},
    };
    const TCellVariables cell = Cell(41600);
    for (const Case& c : cases) {
        EXPECT_EQ(ValuationFormOf(c.text), c.form);
        EXPECT_EQ(ValuationFormOf(c.expression), -1);
        for (uint8_t dist : {uint8_t(dsNone), uint8_t(dsNormal), uint8_t(dsTriangular)}) {
            ValuationInputs inputs{c.text, 120, dist, 30, 80, 2.5f, 0.4f, 0};
            if (dist == dsTriangular) inputs = {c.text, 120, dist, 60, 200, 2.5f, 0.4f, 0};
            auto builtIn = MakeValuation(inputs);
            inputs.Text = c.expression;
            auto expression = MakeValuation(inputs);
            for (int32_t n : {1, 20, 100}) {
                auto result = Incidence(n);
                auto a = functions.ValueResult(*builtIn, *result, cell, 3, 4);
                auto b = functions.ValueResult(*expression, *result, cell, 3, 4);
                EXPECT_EQ(a->GetPercentileCount(), 100);
                ExpectClose(*a, *b,
                            std::string(c.text) + ", distribution " + std::to_string(dist) + ", " + std::to_string(n) +
                                " percentiles");
            }
        }
    }
}

// A stored dataset without the currency year is an error naming both, with
// the years it holds; no dataset (or one not stored) keeps the indices at 1.
TEST_F(ValuationFunctionsTest, InflationAndLagAdjustment) {
    auto inflation = Inflation();
    try {
        TValuationFunctions functions(inflation.get(), 2005, "");
        FAIL() << "no error";
    } catch (const EValuationError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The inflation dataset \"CPI-U\" has no entry for the currency year 2005.\n"
                  "The currency years that \"CPI-U\" holds: 2000, 2010.");
    }
    TValuationFunctions older(inflation.get(), 2000, "0.907");
    EXPECT_EQ(older.AllGoodsIndex(), 0.5);
    EXPECT_EQ(older.LagAdjustment(), 0.907);
    TbInflationDataSet unsaved(conn, &setup);
    TValuationFunctions none(&unsaved, 2005, "");
    EXPECT_EQ(none.WageIndex(), 1.0);
    EXPECT_THROW(TValuationFunctions(nullptr, 2010, "abc"), EConvertError);

    // LagAdjustment reaches expression texts only.
    TValuationFunctions lagged(nullptr, 2010, "0.5");
    auto valuation = MakeValuation({"A*LagAdjustment", 10});
    auto result = Incidence(4, 2);
    auto valued = lagged.ValueResult(*valuation, *result, {}, 1, 1);
    EXPECT_EQ(valued->GetPointEstimate(), 10);
}

// The Part's worked cases.
TEST(ValuationFunctions, WorkedCases) {
    TValuationFunctions functions(nullptr, 2010, "");
    EXPECT_EQ(functions.AllGoodsIndex(), 1.0);

    // Form 1 in lower case, A = 2 fixed: 100 percentiles times 2, sorted.
    auto result = Incidence(100, 5);
    auto valued = functions.ValueResult(*MakeValuation({"a*allgoodsindex", 2}), *result, {}, 1, 1);
    EXPECT_EQ(valued->GetPointEstimate(), 10);
    std::vector<float> expected = result->Percentiles();
    for (float& v : expected) v *= 2;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(valued->Percentiles(), expected);
    EXPECT_EQ(valued->GetBaseline(), 0);

    // Form 0 and 8 ignore A and its distribution; form 8 with median income
    // 52000 and WageIndex 1: multiplier 200.
    auto eight = functions.ValueResult(*MakeValuation({"median_income*WageIndex", 7, dsNormal, 1, 1}), *result,
                                       Cell(52000), 1, 1);
    EXPECT_EQ(eight->GetPointEstimate(), 1000);
    auto zero = functions.ValueResult(*MakeValuation({"AllGoodsIndex", 7, dsNormal, 1, 1}), *result, {}, 1, 1);
    std::vector<float> sorted = result->Percentiles();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(zero->Percentiles(), sorted);

    // 20 percentiles with a distributed A: 100 x 20 products cut into 100.
    auto twenty = Incidence(20, 5);
    auto drawn = MakeValuation({"A*WageIndex", 100, dsUniform, 50, 150});
    auto v = functions.ValueResult(*drawn, *twenty, {}, 1, 1);
    std::vector<float> sample;
    for (int i = 0; i < 100; ++i) {
        const double a = 50 + 100 * ((i + 0.5) / 100);
        for (float p : twenty->Percentiles()) sample.push_back(static_cast<float>(p * a));
    }
    std::vector<float> medians(100);
    BinMedians(sample, 100, medians.data());
    EXPECT_EQ(v->GetPercentileCount(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(v->GetPercentile(i), medians[static_cast<size_t>(i)], 1e-3) << i;
    EXPECT_EQ(v->GetPointEstimate(), 500);
}

// Setup variables: an identifier holding "to" is looked up under its written
// name, an unknown one reads -1; a valued cell without a variable cell is an
// error naming the variable and the cell wherever a variable is read.
TEST(ValuationFunctions, SetupVariablesOfTheCell) {
    TValuationFunctions functions(nullptr, 2010, "");
    auto result = Incidence(3, 2);
    auto total = functions.ValueResult(*MakeValuation({"total_income / 1000"}), *result, Cell(0, 5000), 1, 1);
    EXPECT_EQ(total->GetPointEstimate(), 10);
    auto unknown = functions.ValueResult(*MakeValuation({"other_var * 3"}), *result, Cell(0), 1, 1);
    EXPECT_EQ(unknown->GetPointEstimate(), -6);

    for (const char* text :
         {"median_income*WageIndex", "A*MedicalCostIndex+B*(median_income/(52*5))*WageIndex", "A * median_income"}) {
        try {
            functions.ValueResult(*MakeValuation({text, 1}), *result, {}, 12, 34);
            FAIL() << text;
        } catch (const EValuationError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The valuation reads the setup variable \"median_income\" in cell (column 12, row 34), "
                      "where the setup-variable grid holds no values.")
                << text;
        }
    }
    // Forms that read no variable need no cell.
    EXPECT_EQ(functions.ValueResult(*MakeValuation({"A*WageIndex", 3}), *result, {}, 1, 1)->GetPointEstimate(), 6);
}

// A valuation function that calls a function it may not call (a misspelt name, or one
// that asks the file system, draws random numbers or reads another state kept apart from
// its inputs) is refused when it is checked before a run, naming the function, the
// valuation and the function called, and listing the names it can use.
TEST(ValuationFunctions, FunctionThatCallsAFunctionItMayNotCallIsRefusedBeforeTheRun) {
    const std::pair<std::string, std::string> cases[] = {
        {"A*ABSS(1)", "The formula calls the unknown function \"ABSS\""},
        {"A * FileExists(\"/etc/passwd\")", "Function not allowed in formulas: FileExists"},
        {"DiskFree(0) * WageIndex", "Function not allowed in formulas: DiskFree"},
        {"A * (0.5 + Random(1000) / 1000)", "Function not allowed in formulas: Random"},
        {"Randomize(); RESULT := A;", "Function not allowed in formulas: Randomize"},
        {"P := 0; Z := ReallocMem(P, 8); RESULT := A + P;", "Function not allowed in formulas: ReallocMem"},
    };
    for (const auto& [text, why] : cases)
        EXPECT_EQ(MessageOf([&] {
                      CheckValuationNames(*MakeValuation({text, 1}), {"Median_Income"}, "NC Variables");
                  }),
                  "The function \"" + text + "\" of valuation \"V\" does not compile: " + why +
                      "\nThe names it can use: A, B, C, D, AllGoodsIndex, MedicalCostIndex, WageIndex, LagAdjustment, "
                      "the built-in functions (EXP, LN, ...) and the setup variables of \"NC Variables\".");
}

// A valuation function whose loop would not end, whose strings or arrays would fill the
// memory or whose value has the wrong type for a function stops the valuation with an
// error naming the function and the valuation.
TEST(ValuationFunctions, FunctionThatStopsIsAnErrorNamingIt) {
    TValuationFunctions functions(nullptr, 2010, "");
    auto result = Incidence(3, 2);
    const std::pair<std::string, std::string> cases[] = {
        {"WHILE 1 DO X := 1;",
         "The formula ran more than " + std::to_string(MaxStepsPerEvaluation) + " loop steps in one evaluation"},
        {"S := \"a\"; FOR I := 1 TO 40 DO S := S + S; RESULT := A;",
         "The formula made more than " + std::to_string(MaxBytesPerEvaluation) +
             " bytes of strings and arrays in one evaluation"},
        {"A * Length(UpperCase(VarArrayCreate(0, 1, 12)))",
         "Could not convert variant of type (Array) into type (String)"},
        {"A * Length(Format(\"%2000000000d\", 1))", "Format '%2000000000d' invalid or incompatible with argument"},
    };
    for (const auto& [text, why] : cases)
        EXPECT_EQ(MessageOf([&] {
                      functions.ValueResult(*MakeValuation({text, 1}), *result, {}, 1, 1);
                  }),
                  "The function \"" + text + "\" of valuation \"V\" stopped: " + why);
}

// Before a run, every name a valuation's function reads is a valuation name
// or a setup variable of the APV's dataset (in any letter case); the two
// built-in forms of median_income read that variable. Any other name is an
// error that says it is unknown and lists what the function can use.
TEST(ValuationFunctions, AnUnknownNameIsRefusedBeforeTheRunListingTheNamesItCanUse) {
    const std::vector<std::string> known = {"Median_Income", "Income_Elasticity"};
    for (const char* text : {"A*AllGoodsIndex", "A*B*C*D*MedicalCostIndex*WageIndex*LagAdjustment",
                             "median_income*WageIndex", "A*POWER(MEDIAN_INCOME, income_elasticity)"})
        EXPECT_NO_THROW(CheckValuationNames(*MakeValuation({text}), known, "NC Variables")) << text;
    const std::string usable =
        "\nThe names it can use: A, B, C, D, AllGoodsIndex, MedicalCostIndex, WageIndex, LagAdjustment, the built-in "
        "functions (EXP, LN, ...)";
    EXPECT_EQ(MessageOf([&] { CheckValuationNames(*MakeValuation({"A*Median_Incme"}), known, "NC Variables"); }),
              "Valuation \"V\" (function \"A*Median_Incme\") uses the unknown name \"Median_Incme\": it is no "
              "formula name and no setup variable of the dataset \"NC Variables\"." +
                  usable + " and the setup variables of \"NC Variables\": Median_Income, Income_Elasticity.");
    EXPECT_EQ(MessageOf([&] { CheckValuationNames(*MakeValuation({"median_income*WageIndex"}), {}, ""); }),
              "Valuation \"V\" (function \"median_income*WageIndex\") uses the unknown name "
              "\"median_income\": it is no formula name, and the APV names no setup variable dataset." +
                  usable + " and the setup variables of a SetupVariableDataSet.");
}

TEST(Valuation, CopyStreamAndDescription) {
    auto valuation = MakeValuation({"A*AllGoodsIndex", 2, dsCustom, 0, 0, 1});
    valuation->Function()->SetCustomValues({1, 2, 3});
    auto copy = TValuation::CreateCopy(*valuation);
    EXPECT_EQ(copy->Function(), valuation->Function());  // shared
    EXPECT_EQ(copy->GetCustomValues(), (TSingleArray{1, 2, 3}));
    EXPECT_EQ(copy->GetDescription(), "Work loss | 18-64");
    EXPECT_EQ(copy->DrawCount(), 100);

    TMemoryStream stream;
    copy->SaveToStream(stream);
    stream.Seek(0);
    TValuation back;
    back.LoadFromStream(stream);
    EXPECT_EQ(stream.Remaining(), 0);
    EXPECT_EQ(back.Name(), "V");
    EXPECT_EQ(back.GetFunctionText(), "A*AllGoodsIndex");
    EXPECT_EQ(back.GetDistributionA(), dsCustom);
    EXPECT_EQ(back.GetB(), 1);
    EXPECT_EQ(back.GetCustomValues(), (TSingleArray{1, 2, 3}));
    EXPECT_EQ(back.GetDescription(), "Work loss | 18-64");
    // The custom values drawn for A: three values cut into 100 draws.
    TValuationFunctions functions(nullptr, 2010, "");
    auto result = Incidence(1, 1);
    auto valued = functions.ValueResult(back, *result, {}, 1, 1);
    EXPECT_EQ(valued->GetPercentile(0), 1 * result->GetPercentile(0));
    EXPECT_EQ(valued->GetPercentile(99), 3 * result->GetPercentile(0));

    TValuationCollection list;
    EXPECT_EQ(list.AddCopy(back), 0);
    EXPECT_EQ(list.GetItem(0)->Function(), back.Function());
    EXPECT_THROW(list.GetItem(1), ERangeError);
}

}  // namespace
}  // namespace kestro::test
