// Health impact function instances: what their formulas use, the report
// fields, the log, comparison, the stream form with its version gates, and
// the rate tables over a library's incidence rates.
#include "impact/functions/CRFunction.h"

#include <gtest/gtest.h>

#include <limits>

#include "ResultTestSupport.h"
#include "core/GridTestSupport.h"
#include "impact/apv/ValuationFunctions.h"
#include "objects/SetupLibraryFixture.h"
#include "objects/entities/bIncidence.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bSetup.h"
#include "objects/storage/KestroLog.h"
#include "support/FunctionStreams.h"

namespace kestro {
namespace {

using test::MessageOf;

// A function as the sample library's PM2.5 mortality function.
std::unique_ptr<TCRFunction> SampleFunction() {
    // Every test below starts from this function, so texts expected elsewhere come from these
    // values. Examples are "Mortality, All Cause (Krewski et al. 2009)" built from Endpoint,
    // Author and YYear, the dataset name "Vars", the EJ group "EJ" and the trailing value 7.
    auto f = std::make_unique<TCRFunction>();
    // r is a reference into the function's own record, so each assignment below changes the
    // function rather than a copy.
    TCRFunctionRecord& r = f->FunctionRecord().Rec;
    // Comma operators chain several assignments into one statement; each pair is still a plain
    // assignment.
    r.EndpointGroup = "Mortality", r.Endpoint = "Mortality, All Cause";
    r.Pollutant = "PM2.5", r.Metric = "D24HourMean", r.SeasonalMetric = "QuarterlyMean";
    // Statistic 1 is what GetField and the log report as "Mean".
    r.MetricStatistic = 1;
    r.Author = "Krewski et al.", r.YYear = 2009, r.Location = "116 U.S. cities", r.Qualifier = "ACS cohort";
    r.OtherPollutants = "none", r.Reference = "HEI Research Report 140";
    // This formula names Incidence, so a function read back from a stream reports UsesIncidence.
    r.FunctionalForm = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
    r.BaselineFunctionalForm = "Incidence*POP";
    // DistBeta 1 is reported as "Normal" by both GetField and the log.
    r.Beta = 0.005826891, r.DistBeta = 1, r.P1Beta = 0.000962763, r.P2Beta = 0;
    r.A = 1.5, r.NameA = "alpha", r.B = 2.5, r.NameB = "beta", r.C = 10, r.NameC = "Threshold";
    // The record's percentile of 3 survives a stream read only for versions from 30001 on.
    r.Percentile = 3;
    f->DataSetName = "NC Health Impact Functions";
    f->Race = "WHITE", f->Ethnicity = "NON-HISPANIC", f->Gender = "FEMALE";
    f->StartAge = 30, f->EndAge = 99;
    f->IncidenceDataSetName = "Mortality Incidence", f->PrevalenceDataSetName = "Prevalence";
    f->VariableDataSetName = "Vars";
    // TrailingValue is written only by the newest form, so older forms read it back as 0.
    f->Version = 2, f->EJGroup = "EJ", f->FunctionGroup = "Group", f->TrailingValue = 7;
    // The custom values {1, 2, 3} must round-trip through every stream version.
    f->SetCustomValues({1, 2, 3});
    return f;
}

// One formula case. Variables is the exact list SetupVariableNames must return, so its order and
// lack of duplicates are part of the expectation.
struct TFormulaCase : test::NamedCase {
    const char* Function;
    const char* Baseline;
    bool Incidence, Prevalence;
    std::vector<std::string> Variables;
};

// Parameterised over TFormulaCase, one run per named case.
class FunctionFormulas : public ::testing::TestWithParam<TFormulaCase> {};

// Both formulas are set, parsed once, then queried for incidence, prevalence and setup variables.
TEST_P(FunctionFormulas, TellWhatARunMustSupply) {
    const TFormulaCase& c = GetParam();
    TCRFunction f;
    f.FunctionRecord().Rec.FunctionalForm = c.Function;
    f.FunctionRecord().Rec.BaselineFunctionalForm = c.Baseline;
    f.ParseExpressions();
    EXPECT_EQ(f.UsesIncidence(), c.Incidence);
    EXPECT_EQ(f.UsesPrevalence(), c.Prevalence);
    // The vector comparison also checks order. "WordsContainingTo" expects "potato" before
    // "Total", although 'T' sorts before 'p' in plain byte order, so the names come back ordered
    // without regard to case.
    EXPECT_EQ(f.SetupVariableNames(), c.Variables);
    // UsesVariables must hold exactly when at least one setup variable was found.
    EXPECT_EQ(f.UsesVariables(), !c.Variables.empty());
}

// A name read from the baseline formula counts as well: in "PrevalenceInTheBaselineOnly"
// Prevalence sits only in the baseline, and in "SortedAndOnce" Incidence sits only there. The
// names A, B, C, Beta, Q0, Q1, DELTAQ and POP are never setup variables.
INSTANTIATE_TEST_SUITE_P(
    Cases, FunctionFormulas,
    ::testing::Values(
        TFormulaCase{"LogLinear", "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", "Incidence*POP", true, false, {}},
        TFormulaCase{"SetupVariable", "median_income*Beta*DELTAQ*POP", "", false, false, {"median_income"}},
        TFormulaCase{"PrevalenceInTheBaselineOnly", "A*B*C*Beta*Q0*Q1*POP", "Prevalence*POP", false, true, {}},
        // "to" inside an identifier is renamed for the parser; the name stays
        // as written. Words that only contain "to" are left alone.
        TFormulaCase{"NameWithTo", "POPULATION18TO64*Beta*DELTAQ", "", false, false, {"POPULATION18TO64"}},
        TFormulaCase{"WordsContainingTo", "Total*Beta + potato", "", false, false, {"potato", "Total"}},
        TFormulaCase{"SortedAndOnce", "zeta*alpha*zeta", "alpha*Incidence", true, false, {"alpha", "zeta"}}),
    test::CaseName());

// The same broken text, with its bracket left open, goes first into the main formula and then into
// the baseline formula, and each parse must fail.
TEST(FunctionFormula, ThatDoesNotCompileNamesTheFunctionAndWhichFormula) {
    for (bool baseline : {false, true}) {
        // A fresh function for each pass keeps the first pass's broken formula out of the second.
        auto f = SampleFunction();
        (baseline ? f->FunctionRecord().Rec.BaselineFunctionalForm : f->FunctionRecord().Rec.FunctionalForm) =
            "Beta*(DELTAQ";
        try {
            f->ParseExpressions();
            // Reached only when ParseExpressions returned without throwing.
            ADD_FAILURE() << "the formula compiled";
        } catch (const EFormulaError& e) {
            // Baseline tells which of the two formulas failed to compile.
            EXPECT_EQ(e.Baseline, baseline);
            const std::string message = e.what();
            // rfind with position 0 returns 0 only when the message begins with "The ".
            EXPECT_EQ(message.rfind("The ", 0), 0u) << message;
            // The function is named by its endpoint, then author and year in brackets.
            EXPECT_NE(message.find("Mortality, All Cause (Krewski et al. 2009)"), std::string::npos) << message;
            EXPECT_NE(message.find("Beta*(DELTAQ"), std::string::npos) << message;
        }
    }
}

// CheckSetupVariables compares the names the parsed formulas read with a dataset's variables and
// throws a message naming the first unknown one.
TEST(FunctionSetupVariables, AnUnknownNameEndsTheRunSayingSoAndListingTheNamesTheFormulasCanUse) {
    auto f = SampleFunction();
    // Neither Income_Elasticity nor Median_Income is a formula name, so both must come from the
    // variable dataset.
    f->FunctionRecord().Rec.FunctionalForm = "Beta*DELTAQ*POP*Income_Elasticity*Median_Income";
    f->ParseExpressions();
    // Names match without regard to case: "MEDIAN_INCOME" and "income_elasticity" satisfy the
    // formula's spellings. A surplus variable such as "other" is no error.
    EXPECT_NO_THROW(f->CheckSetupVariables({"MEDIAN_INCOME", "income_elasticity", "other"}));
    // This fixed list of formula names is repeated in every message below.
    const std::string formulaNames =
        "The names it can use: Q0 (control), Q1 (baseline), DELTAQ (Q1 - Q0), POP, Incidence, Prevalence, Beta, A, "
        "B, C, the built-in functions (EXP, LN, ...)";
    // A name the dataset lacks; the dataset's variables listed.
    EXPECT_EQ(MessageOf([&] {
                  // Income_Elasticity is missing here. The message names it, then lists the
                  // dataset's variables in the order given.
                  f->CheckSetupVariables({"Median_Income", "Other"});
              }),
              "Health impact function Mortality, All Cause (Krewski et al. 2009) uses the unknown name "
              "\"Income_Elasticity\": it is no formula name and no setup variable of the dataset \"Vars\".\n" +
                  formulaNames + " and the setup variables of \"Vars\": Median_Income, Other.");
    // With an empty dataset the list is replaced by a sentence saying the dataset holds no setup
    // variables.
    EXPECT_NE(MessageOf([&] { f->CheckSetupVariables({}); })
                  .find(formulaNames + "; the dataset \"Vars\" holds no setup variables."),
              std::string::npos);
    // A variable no formula can name is left out of the list and told on a line of its own.
    EXPECT_EQ(MessageOf([&] {
                  // "Median Income" and "pop" cannot be written in a formula. They are left out of
                  // the usable list and named on an extra line, each with its reason.
                  f->CheckSetupVariables({"Median_Income", "Median Income", "pop"});
              }),
              "Health impact function Mortality, All Cause (Krewski et al. 2009) uses the unknown name "
              "\"Income_Elasticity\": it is no formula name and no setup variable of the dataset \"Vars\".\n" +
                  formulaNames +
                  " and the setup variables of \"Vars\": Median_Income.\nThe setup variables of \"Vars\" that no "
                  "health impact formula can name: \"Median Income\" (it holds a blank), \"pop\" (it is the "
                  "formula's own POP).");
    // When no variable of the dataset is usable, the message ends with its own sentence instead of
    // an empty list.
    EXPECT_NE(MessageOf([&] { f->CheckSetupVariables({"Median Income"}); })
                  .find(formulaNames + "; the dataset \"Vars\" holds no setup variable that a health impact formula "
                                       "can name.\n"),
              std::string::npos);
    // A typo of a formula name in a function without a variable dataset.
    f->VariableDataSetName.clear();
    // DELTA is a near miss of DELTAQ. With VariableDataSetName cleared, the message says the
    // function names no setup variable dataset.
    f->FunctionRecord().Rec.FunctionalForm = "Beta*DELTA*POP";
    f->ParseExpressions();
    EXPECT_EQ(MessageOf([&] { f->CheckSetupVariables({}); }),
              "Health impact function Mortality, All Cause (Krewski et al. 2009) uses the unknown name "
              "\"DELTA\": it is no formula name, and the function names no setup variable dataset.\n" +
                  formulaNames + " and the setup variables of a VariableDataSet.");
}

// A formula names a setup variable by writing its name; a name it cannot
// write is told with why. What is said agrees with what a formula that
// writes the name reads: the name itself, or not that setup variable.
TEST(FunctionSetupVariables, ANameNoFormulaCanWriteIsToldWithWhy) {
    // Each pair is a name and the reason WhyNoFormulaCanName gives for it; an empty reason means a
    // formula can name it.
    const std::pair<const char*, const char*> cases[] = {
        {"median_income", ""},
        {"POPULATION18TO64", ""},  // TO inside a name is renamed, and read back
        {"x_div_y", ""},           // DIV is an operator only as a word of its own
        {"Now", ""},               // a function's name without brackets
        {"_x2", ""},
        {"Median Income", "holds a blank"},
        {"income-elasticity", "holds \"-\""},
        {"2x", "begins with a digit"},
        {"Gr\xc3\xb6\xc3\x9f", "holds a character other than the letters A to Z, digits and underscores"},
        {"pop", "is the formula's own POP"},
        {"Incidence", "is the formula's own Incidence"},
        {"PI", "is a word of the formula language"},
        {"div", "is a word of the formula language"},
        {"end_date", "holds \"end\", a word of the formula language"},
        {"days_to_end", "holds \"end\", a word of the formula language"},
        {"Result", "is a name the formula language keeps for itself"},
    };
    // Each name is checked twice: alone, and as written inside a real formula.
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        // The check of the name by itself, against the health impact formula names.
        EXPECT_EQ(WhyNoFormulaCanName(name, HealthImpactFormulas), why);
        auto f = SampleFunction();
        // The name is appended to the main formula and the baseline is cleared, so only this
        // formula can contribute setup variables.
        f->FunctionRecord().Rec.FunctionalForm = "Beta*DELTAQ*POP*" + std::string(name);
        f->FunctionRecord().Rec.BaselineFunctionalForm.clear();
        bool readsTheName = false;
        try {
            f->ParseExpressions();
            // The name counts as read only when the single setup variable found is the name
            // exactly as written. This is why POPULATION18TO64 must come back unchanged after its
            // internal renaming.
            readsTheName = f->SetupVariableNames() == std::vector<std::string>{name};
        } catch (const Exception&) {
            readsTheName = false;  // the formula does not compile
        }
        // This ties the two checks together: an empty reason holds exactly when the formula reads
        // the name.
        EXPECT_EQ(readsTheName, std::string(why).empty());
    }
    // A valuation formula has names of its own, and POP is none of them.
    EXPECT_EQ(WhyNoFormulaCanName("POP", ValuationFormulas), "");
    // "wageindex" collides with WageIndex regardless of case.
    EXPECT_EQ(WhyNoFormulaCanName("wageindex", ValuationFormulas), "is the formula's own WageIndex");
    // When every variable can be named, the extra line is the empty string, so callers can append
    // it unconditionally.
    EXPECT_EQ(VariablesNoFormulaCanNameLine("Vars", {"x", "median_income"}, HealthImpactFormulas), "");
}

TEST(FunctionFields, GiveTheReportTextsAndTakeTextBack) {
    auto f = SampleFunction();
    // Keys are matched loosely: "endpoint group", "DistBeta" and "beta distribution" all resolve.
    // An unknown key yields "" rather than throwing.
    const std::pair<const char*, const char*> expected[] = {
        {"DataSet", "NC Health Impact Functions"},
        {"endpoint group", "Mortality"},
        {"Seasonal Metric", "QuarterlyMean"},
        {"Metric Statistic", "Mean"},
        {"Year", "2009"},
        {"Race", "WHITE"},
        {"Start Age", "30"},
        {"End Age", "99"},
        {"Function", "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP"},
        {"Baseline Function", "Incidence*POP"},
        {"Variable DataSet", "Vars"},
        {"Beta", "0.005826891"},
        {"P1Beta", "0.000962763"},
        {"C", "10"},
        {"DistBeta", "Normal"},
        {"beta distribution", "Normal"},
        {"NameC", "Threshold"},
        {"Percentile", "3"},
        {"Version", "2"},
        {"EJGroup", "EJ"},
        {"No Such Field", ""},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(f->GetField(key), value) << key;
    // For the sample function, every key of the result report has a non-empty value.
    for (const std::string& key : CRFunctionResultKeys) EXPECT_NE(f->GetField(key), "") << key;
    // Pins the report at 31 keys, so adding or removing one must update this count.
    EXPECT_EQ(CRFunctionResultKeys.size(), 31u);

    // Text is trimmed before it is stored.
    f->SetField("Author", "  Smith  ");
    EXPECT_EQ(f->GetField("author"), "Smith");
    // The distribution is parsed from text, here in lower case.
    f->SetField("Beta Distribution", "triangular");
    EXPECT_EQ(f->GetBetaDistribution(), dsTriangular);
    // An unrecognised statistic stores 0 rather than failing.
    f->SetField("Metric Statistic", "no such statistic");
    EXPECT_EQ(f->GetMetricStatistic(), 0);
    f->SetField("End Age", "64");
    EXPECT_EQ(f->EndAge, 64);
    f->SetField("P2Beta", "1.5e-3");
    EXPECT_EQ(f->GetP2Beta(), 1.5e-3);
    // "Percentile" writes OwnPercentile. GetPercentile still returns the record's 3, so the two
    // values are kept apart.
    f->SetField("Percentile", "5");
    EXPECT_EQ(f->OwnPercentile, 5);
    EXPECT_EQ(f->GetPercentile(), 3);
    // An unknown key is ignored without an exception.
    f->SetField("Unknown", "ignored");
    // Numbers take a dot as the decimal sign, so "0,5" and "thirty" raise EConvertError.
    EXPECT_THROW(f->SetField("Beta", "0,5"), EConvertError);
    EXPECT_THROW(f->SetField("Start Age", "thirty"), EConvertError);
}

// SameAs ignores some fields and compares others; both sets are pinned here.
TEST(FunctionComparison, LooksAtTheDescriptiveFieldsAndTheWholeAgeRange) {
    auto a = SampleFunction();
    // A fresh copy must compare equal to its source.
    auto b = TCRFunction::CreateCopy(*a);
    EXPECT_TRUE(a->SameAs(*b));
    // Author case, DataSetName, Version and MetricStatistic all differ after these lines, yet
    // SameAs still holds.
    b->FunctionRecord().Rec.Author = "KREWSKI ET AL.";
    b->DataSetName = "Another dataset";
    b->Version = 9;
    b->FunctionRecord().Rec.MetricStatistic = 4;
    EXPECT_TRUE(a->SameAs(*b));
    // Each entry changes exactly one field that SameAs must notice.
    struct TChange {
        const char* Name;
        std::function<void(TCRFunction&)> Apply;
    } changes[] = {
        {"EndAge", [](TCRFunction& f) { f.EndAge = 64; }},
        {"StartAge", [](TCRFunction& f) { f.StartAge = 25; }},
        {"Beta", [](TCRFunction& f) { f.FunctionRecord().Rec.Beta *= 2; }},
        {"Distribution", [](TCRFunction& f) { f.FunctionRecord().Rec.DistBeta = 2; }},
        {"Percentile", [](TCRFunction& f) { f.FunctionRecord().Rec.Percentile = 0; }},
        {"FunctionGroup", [](TCRFunction& f) { f.FunctionGroup = "other"; }},
        {"Gender", [](TCRFunction& f) { f.Gender = "MALE"; }},
    };
    // Each change is applied to its own copy, so only one field differs per check.
    for (const TChange& c : changes) {
        auto changed = TCRFunction::CreateCopy(*a);
        c.Apply(*changed);
        EXPECT_FALSE(a->SameAs(*changed)) << c.Name;
    }
}

TEST(FunctionLog, ListsTheFieldsInItsOrderAndLeavesEmptyTextsOut) {
    auto f = SampleFunction();
    // With NameB cleared, "Name B" must be missing from the log while "Name A" and "Name C" stay.
    f->FunctionRecord().Rec.NameB.clear();
    auto log = f->CreateLog();
    std::vector<std::string> names;
    for (int32_t i = 0; i < log->ValueCount(); ++i) names.push_back(log->ValueName(i));
    // The expected order runs from Percentile back to the dataset name, and "Name B" is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"Percentile",
                                               "Name C",
                                               "C",
                                               "B",
                                               "Name A",
                                               "A",
                                               "P2Beta",
                                               "P1Beta",
                                               "Beta Distribution",
                                               "Beta",
                                               "Variable DataSet",
                                               "Prevalence DataSet",
                                               "Incidence DataSet",
                                               "Functional Form",
                                               "Baseline Functional Form",
                                               "End Age",
                                               "Start Age",
                                               "Gender",
                                               "Race",
                                               "Ethnicity",
                                               "Reference",
                                               "Qualifier",
                                               "Other Pollutants",
                                               "Location",
                                               "Year",
                                               "Author",
                                               "Metric Statistic",
                                               "Seasonal Metric",
                                               "Metric",
                                               "Pollutant",
                                               "Endpoint",
                                               "Endpoint Group",
                                               "CRFunction DataSet"}));
    EXPECT_EQ(log->GetValue("Beta"), "0.005826891");
    // A numeric 0 is still logged; only empty texts are left out.
    EXPECT_EQ(log->GetValue("P2Beta"), "0");
    EXPECT_EQ(log->GetValue("Beta Distribution"), "Normal");
    EXPECT_EQ(log->GetValue("Metric Statistic"), "Mean");
}

// The stream form of a function as an older version wrote it: Version's tag
// (none for 20400), the record, the fields Version has.
std::string OlderFunctionBytes(TCRFunction& f, int32_t version) {
    // This builds the expected bytes field by field, so each version gate here mirrors one the
    // reader must respect.
    TMemoryStream s;
    // Versions above 20400 start with a tag; 20400 itself starts directly with the record.
    if (version > 20400) WriteVersion(test::FunctionVersionTag(version), s);
    // The record is written in the layout of the given version.
    test::WriteOlderFunctionRecord(s, f.Record(), version);
    s.WriteString(f.DataSetName);
    s.WriteString(f.Race);
    // Ethnicity exists from version 20500 on.
    if (version > 20499) s.WriteString(f.Ethnicity);
    s.WriteString(f.Gender);
    s.WriteInt32(f.StartAge);
    s.WriteInt32(f.EndAge);
    s.WriteString(f.IncidenceDataSetName);
    s.WriteString(f.PrevalenceDataSetName);
    s.WriteString(f.VariableDataSetName);
    // An empty string always follows the variable dataset name, in every version.
    s.WriteString("");
    s.WriteInt32(f.Version);
    s.WriteSingleArray(f.GetCustomValues());
    // EJGroup exists from 40003 on.
    if (version > 40002) s.WriteString(f.EJGroup);
    // FunctionGroup and the trailing integer exist from 40004 on.
    if (version > 40003) {
        s.WriteString(f.FunctionGroup);
        s.WriteInt32(f.TrailingValue);
    }
    return s.Bytes();
}

// These flags say which gated fields a stream of Version holds.
struct TGateCase : test::NamedCase {
    int32_t Version;
    bool Ethnicity, EJGroup, FunctionGroup;
};

class FunctionStreamVersions : public ::testing::TestWithParam<TGateCase> {};

TEST_P(FunctionStreamVersions, ReadWhatTheirVersionHolds) {
    const TGateCase& c = GetParam();
    auto source = SampleFunction();
    auto pollutant = test::TestPollutant();
    // The source function holds every field; the bytes keep only what the version allows.
    TMemoryStream in(OlderFunctionBytes(*source, c.Version), "function");
    TCRFunction f;
    // The pollutant passed in is stored on the function, and the metric is found by its name,
    // "D24HourMean".
    f.Read(in, pollutant.get());
    // Nothing may be left unread, which catches a reader gate that disagrees with the writer.
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(f.Ethnicity, c.Ethnicity ? "NON-HISPANIC" : "");
    EXPECT_EQ(f.EJGroup, c.EJGroup ? "EJ" : "");
    EXPECT_EQ(f.FunctionGroup, c.FunctionGroup ? "Group" : "");
    // The trailing value travels with FunctionGroup: 7 when present, otherwise 0.
    EXPECT_EQ(f.TrailingValue, c.FunctionGroup ? 7 : 0);
    EXPECT_EQ(f.EndAge, 99);
    // The record's percentile is read only from version 30001 on.
    EXPECT_EQ(f.GetPercentile(), c.Version >= 30001 ? 3 : 0);
    EXPECT_EQ(f.VariableDataSetName, "Vars");
    EXPECT_EQ(f.GetCustomValues(), (TSingleArray{1, 2, 3}));
    EXPECT_EQ(f.Pollutant, pollutant.get());
    ASSERT_NE(f.Metric, nullptr);
    EXPECT_EQ(f.Metric->GetName(), "D24HourMean");
    ASSERT_NE(f.SeasonalMetric, nullptr);
    EXPECT_TRUE(f.UsesIncidence());
}

// Each case sits on one gate; for example, 40003 adds EJGroup but not yet FunctionGroup.
INSTANTIATE_TEST_SUITE_P(Gates, FunctionStreamVersions,
                         ::testing::Values(TGateCase{"Untagged", 20400, false, false, false},
                                           TGateCase{"WithEthnicity", 20500, true, false, false},
                                           TGateCase{"WithPercentile", 30001, true, false, false},
                                           TGateCase{"Version40002", 40002, true, false, false},
                                           TGateCase{"Version40003", 40003, true, true, false},
                                           TGateCase{"Current", 40004, true, true, true}),
                         test::CaseName());

TEST(FunctionStream, WritesTheCurrentFormAndReadsEveryFieldBack) {
    auto source = SampleFunction();
    TMemoryStream out;
    source->Write(out);
    // Write must produce exactly the 40004 form that OlderFunctionBytes builds.
    EXPECT_EQ(out.Bytes(), OlderFunctionBytes(*source, 40004));
    TMemoryStream in(out.Bytes(), "function");
    TCRFunction back;
    // With no pollutant the metric cannot be resolved, so it stays null (checked below).
    back.Read(in, nullptr);
    EXPECT_TRUE(back.SameAs(*source));
    // Every report field survives the round trip, along with SameAs.
    for (const std::string& key : CRFunctionResultKeys) EXPECT_EQ(back.GetField(key), source->GetField(key)) << key;
    EXPECT_EQ(back.Version, 2);
    EXPECT_EQ(back.Metric, nullptr);

    // A truncated form is a stream error, never a short read.
    for (size_t cut : {size_t{5}, out.Bytes().size() / 2, out.Bytes().size() - 1}) {
        // The bytes are cut at 5, at half their length and one byte short of the end.
        TMemoryStream damaged(out.Bytes().substr(0, cut), "function");
        TCRFunction f;
        // Each cut must raise EStreamError rather than return a partly filled function.
        EXPECT_THROW(f.Read(damaged, nullptr), EStreamError) << cut;
    }
}

// Rates of the library's "Mortality Incidence" dataset (80) for the rate tables.
class FunctionRates : public test::SetupLibraryTest {
protected:
    // The base fixture runs first; then the lookup rows that the rate tests rely on are inserted.
    void SetUp() override {
        test::SetupLibraryTest::SetUp();
        // Configuration 7 maps to ASIAN, WHITE and BLACK but not ALL. Its age ranges end at 99,
        // which makes 99 the library's last age.
        for (const char* s :
             {"INSERT INTO Races VALUES (1, 'ALL')", "INSERT INTO Races VALUES (2, 'WHITE')",
              "INSERT INTO Races VALUES (3, 'BLACK')", "INSERT INTO Races VALUES (4, 'ASIAN')",
              "INSERT INTO Genders VALUES (1, 'ALL')", "INSERT INTO Ethnicity VALUES (1, 'ALL')",
              "INSERT INTO PopulationConfigurations VALUES (7, 'Races')", "INSERT INTO PopConfigRaceMap VALUES (7, 4)",
              "INSERT INTO PopConfigRaceMap VALUES (7, 2)", "INSERT INTO PopConfigRaceMap VALUES (7, 3)",
              "INSERT INTO PopConfigGenderMap VALUES (7, 1)", "INSERT INTO PopConfigEthnicityMap VALUES (7, 1)",
              "INSERT INTO AgeRanges VALUES (1, 7, '0TO64', 0, 64)",
              "INSERT INTO AgeRanges VALUES (2, 7, '65UP', 65, 99)"})
            ASSERT_EQ(sql.ExecSQL(s), 1) << s;
        // The configuration is looked up by name, and the test stops if it is missing.
        Races = GetPopulationConfigurationCollection().FindByName("Races");
        ASSERT_NE(Races, nullptr);
    }
    TbPopulationConfiguration* Races = nullptr;

    // A rate of mortality (group 10, endpoint 20) for the ages and race.
    void AddRate(int32_t id, int32_t startAge, int32_t endAge, const char* raceID, bool prevalence = false) {
        // The race id is spliced into the SQL text, while id, ages and the prevalence flag are
        // bound. Dataset 80 matches the comment above the class.
        ASSERT_EQ(
            sql.ExecSQL(
                "INSERT INTO IncidenceRates VALUES (:ID, 80, 5, 10, 20, " + std::string(raceID) +
                    ", NULL, NULL, :S, :E, :P)",
                {{"ID", int64_t(id)}, {"S", int64_t(startAge)}, {"E", int64_t(endAge)}, {"P", int64_t(prevalence)}}),
            1);
    }

    // Ethnicity and Gender are cleared so that only race and ages decide which rates match.
    std::unique_ptr<TCRFunction> Function(int32_t startAge, int32_t endAge, const std::string& race) {
        auto f = SampleFunction();
        // The context gives the function access to the library that holds the rates.
        f->SetContext(Context());
        f->Race = race;
        f->Ethnicity = f->Gender = "";
        f->StartAge = startAge, f->EndAge = endAge;
        f->PopulationConfiguration = Races;
        return f;
    }
};

TEST_F(FunctionRates, TablesTakeTheExactRateThenOverlappingOnesThenCoveringGroups) {
    // 101 is ALL for ages 0-17, 102 is ALL for 18-99, 103 is WHITE for 0-99, and 104 is an ALL
    // prevalence rate for 0-99.
    AddRate(101, 0, 17, "1");
    AddRate(102, 18, 99, "1");
    AddRate(103, 0, 99, "2");
    AddRate(104, 0, 99, "1", true);

    // Race empty: every race of the configuration, sorted; the "ALL" rates
    // match an empty race in the overlap pass, age by age.
    auto all = Function(0, 99, "");
    // The races come out sorted, although the configuration maps them as ASIAN, WHITE, BLACK.
    EXPECT_EQ(all->GetRaces(), (std::vector<std::string>{"ASIAN", "BLACK", "WHITE"}));
    // The count is 3 because prevalence rate 104 is not an incidence rate.
    EXPECT_EQ(all->GetIncidenceRateCount(), 3);
    const TRateTable& table = all->IncidenceRateTable();
    EXPECT_EQ(table.Races(), 3);
    // Ages 0 to 99 inclusive give 100 entries.
    EXPECT_EQ(table.Ages(), 100);
    EXPECT_TRUE(table.IsComplete());
    // The first argument indexes GetRaces and the last is an age. For the WHITE row at age 18 this
    // function takes the ALL rate 102, not WHITE's 103.
    EXPECT_EQ(all->GetIncidenceRate(0, 0, 0, 17)->GetID(), 101);
    EXPECT_EQ(all->GetIncidenceRate(2, 0, 0, 18)->GetID(), 102);
    // Race index 3 is past the three races, and age 100 is past 99; both raise ERangeError.
    EXPECT_THROW(all->GetIncidenceRate(3, 0, 0, 18), ERangeError);
    EXPECT_THROW(all->GetIncidenceRate(0, 0, 0, 100), ERangeError);
    // The rates themselves keep their texts.
    EXPECT_EQ(all->GetIncidenceRateItem(0)->Race(), "ALL");

    // The function's own race and ages: the exact pass.
    auto white = Function(0, 99, "WHITE");
    EXPECT_EQ(white->GetRaces(), (std::vector<std::string>{"WHITE"}));
    // 103 matches both race and ages exactly, so it wins over the ALL rates.
    EXPECT_EQ(white->GetIncidenceRate(0, 0, 0, 50)->GetID(), 103);

    // An "ALL" rate over the whole span serves another race in the loose pass.
    auto black = Function(30, 99, "BLACK");
    // No BLACK rate exists. The ALL rate 102 covers 30-99 entirely, so it serves both ends.
    EXPECT_EQ(black->GetIncidenceRate(0, 0, 0, 30)->GetID(), 102);
    EXPECT_EQ(black->GetIncidenceRate(0, 0, 0, 99)->GetID(), 102);

    // Prevalence rates come from the prevalence dataset only.
    black->PrevalenceDataSetName = "Mortality Incidence";
    // Only 104 carries the prevalence flag, so the count is 1.
    EXPECT_EQ(black->GetPrevalenceRateCount(), 1);
    EXPECT_EQ(black->GetPrevalenceRate(0, 0, 0, 40)->GetID(), 104);

    // No dataset: no rates, every entry empty.
    auto none = Function(0, 9, "WHITE");
    // A dataset name matching nothing leaves the tables empty and incomplete.
    none->IncidenceDataSetName = "Absent";
    EXPECT_EQ(none->GetIncidenceRateCount(), 0);
    EXPECT_EQ(none->GetIncidenceRate(0, 0, 0, 5), nullptr);
    EXPECT_FALSE(none->IncidenceRateTable().IsComplete());

    // A copy shares the rates and the built tables.
    auto copy = TCRFunction::CreateCopy(*all);
    // Equal pointers show the copy returns the very same rate objects.
    EXPECT_EQ(copy->GetIncidenceRate(1, 0, 0, 0), all->GetIncidenceRate(1, 0, 0, 0));
}

// A function's rate tables, and its groups with them, hold the ages of the library alone:
// from its start age (0 for a negative one) to its end age, which past the library's last
// age (99, the end of the "Races" configuration's oldest range) ends there, however large:
// 100 (the end age of a function that names none) and the largest integer give the table
// of 99. A table of no age is empty. A rate is the function's own (the exact pass) when its
// ages are the function's as both are written.
TEST_F(FunctionRates, TablesHoldTheAgesOfTheLibraryAlone) {
    // 102 and 103 now end at 100, past the library's last age, and WHITE also has 104 for 0-49.
    AddRate(101, 0, 17, "1");
    AddRate(102, 18, 100, "1");
    AddRate(103, 0, 100, "2");
    AddRate(104, 0, 49, "2");
    constexpr int32_t largest = std::numeric_limits<int32_t>::max(), smallest = std::numeric_limits<int32_t>::min();
    const struct {
        int32_t StartAge, EndAge;
        // Expected bounds. For {100, 120} and {50, 40} the last lies below the first, so the table
        // is empty.
        int32_t FirstAge, LastAge;  // those of the table, which holds none when Last lies below First
    } cases[] = {
        {0, 99, 0, 99},   {0, 100, 0, 99},     {30, largest, 30, 99}, {smallest, largest, 0, 99},      {-5, 10, 0, 10},
        {99, 99, 99, 99}, {100, 120, 100, 99}, {50, 40, 50, 40},      {largest, largest, largest, 99},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.StartAge) + " to " + std::to_string(c.EndAge);
        auto f = Function(c.StartAge, c.EndAge, "");
        EXPECT_EQ(f->FirstAge(), c.FirstAge) << name;
        EXPECT_EQ(f->LastAge(), c.LastAge) << name;
        // Clamping at 0 turns negative spans into empty tables: for {100, 120} the count is 99 -
        // 100 + 1 = 0, and for {-5, 10} it is 11.
        const int32_t ages = std::max(c.LastAge - c.FirstAge + 1, 0);
        EXPECT_EQ(f->IncidenceRateTable().Ages(), ages) << name;
        EXPECT_EQ(f->PrevalenceRateTable().Ages(), ages) << name;
        // One past the last age always throws, even for an empty table.
        EXPECT_THROW(f->GetIncidenceRate(0, 0, 0, c.LastAge + 1), ERangeError) << name;
        if (ages == 0) continue;
        EXPECT_TRUE(f->IncidenceRateTable().IsComplete()) << name;
        // Ages up to 17 fall in 101, later ones in 102. For 30 to largest, both ends 30 and 99
        // give 102; for -5 to 10, both 0 and 10 give 101.
        EXPECT_EQ(f->GetIncidenceRate(0, 0, 0, c.LastAge)->GetID(), c.LastAge > 17 ? 102 : 101) << name;
        EXPECT_EQ(f->GetIncidenceRate(0, 0, 0, c.FirstAge)->GetID(), c.FirstAge > 17 ? 102 : 101) << name;
        EXPECT_THROW(f->GetIncidenceRate(0, 0, 0, c.FirstAge - 1), ERangeError) << name;
    }

    // A rate of ages 0-100 is the own rate of a function of those ages, and one of several
    // overlapping rates for a function of ages 0-99 (the later wins).
    EXPECT_EQ(Function(0, 100, "WHITE")->GetIncidenceRate(0, 0, 0, 10)->GetID(), 103);
    // For 0-99 no rate matches exactly. Both 103 and 104 cover age 10, and the later one, 104,
    // wins.
    EXPECT_EQ(Function(0, 99, "WHITE")->GetIncidenceRate(0, 0, 0, 10)->GetID(), 104);
    // At age 60 only 103 covers, because 104 ends at 49.
    EXPECT_EQ(Function(0, 99, "WHITE")->GetIncidenceRate(0, 0, 0, 60)->GetID(), 103);
}

}  // namespace
}  // namespace kestro
