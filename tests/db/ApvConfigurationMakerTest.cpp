// kestro_makeconfig making APV files on the sample library: a description
// with every kind of section reads back through the APV reader as written,
// and faulty descriptions end with an error naming the section and the key,
// writing nothing.
#include <cmath>

#include "SampleLibraryFixture.h"
#include "impact/apv/ApvConfiguration.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bGridDefinition.h"
#include "support/TestSupport.h"

namespace kestro::test {
namespace {
using test::Keys;

// Each test gets a fresh temporary folder and, before it runs, a function file pm.cfg made from
// the example configuration. The APV descriptions name that file, so every case here depends on
// SetUp having succeeded.
class ApvConfigurationMakerTest : public SampleLibraryFixture {
protected:
    // Make passes this folder's path to MakeConfig. The descriptions name pm.cfg by bare file
    // name, and SetUp writes that file into this folder.
    TempFolder Out{"makeapv"};

    // Runs the maker on a description file already written to disk. The result carries the exit
    // status and the captured output and error text, which the asserts print on failure.
    ProgramOutcome Make(const std::string& description, const std::string& output) {
        return MakeConfig(description, output, Out.Path());
    }

    // The example health impact configuration, whose two functions the
    // windows pool.
    void SetUp() override {
        // The base fixture runs first, so the library and Context() exist before the maker and the
        // reader use them.
        SampleLibraryFixture::SetUp();
        const std::string text =
            ReadWholeFile(kestro::test::SourceFolder() + "/examples/configurations/pm25_mortality.ini");
        // An assert in SetUp stops the test at once. Without pm.cfg, every APV description would
        // fail at CFGFile instead of at the key it checks.
        ASSERT_EQ(Make(Out.Write("pm.ini", text), Out.File("pm.cfg")).Status, 0);
    }
};

// The smallest valid [APV] section. Most fault cases append a single key to it, so that key is the
// only thing wrong.
const std::string Head = "[APV]\nSetup = North Carolina\nCFGFile = pm.cfg\n";
// Incidence window W with three levels. A node's keys give values at the first levels in order,
// such as the endpoint group and then the endpoint.
const std::string Window = "[Incidence Window W]\nLevels = Endpoint Group | Endpoint | Author\n";

TEST_F(ApvConfigurationMakerTest, DescriptionReadsBackAsWritten) {
    // One description that sets every [APV] key the reader exposes. It also has an incidence, a
    // valuation and a QALY window, and a valuation section that starts from a library function and
    // overrides it.
    const std::string description = Out.Write(
        "apv.ini", Head +
                       "IncidenceAggregation = State\nValuationAggregation = County\nRandomSeed = 7\n"
                       "CurrencyYear = 2021\nInflationDataSet = NC Inflation\nSetupVariableDataSet = NC Variables\n"
                       "IncomeGrowthDataSet = NC Income Growth\nIncomeGrowthYear = 2010\nLagAdjustment = 0.9\n"
                       "SortIncidencePercentiles = False\nSkipQALYWeights = False\n"
                       "AdvancedPoolingMethod = Use Exact Weights for Monte Carlo\nMonteCarloIterations = 700\n\n" +
                       Window +
                       "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Subjective Weights\n"
                       "Weights 1 = 1, 3\nValuations 1 = NC Valuation Functions:1 | Own\n\n"
                       "[Valuation Window W]\nNode 1 = Mortality\nMethod 1 = Sum (Independent)\n"
                       "Iterations 1 = 300\n\n[QALY Window W]\nNode 1 = Mortality\nMethod 1 = Sum (Dependent)\n\n"
                       "[Valuation Own]\nFromLibrary = NC Valuation Functions:1\nQualifier = Fixed VSL\n"
                       "A = 9000000\nDistA = None\nFunction = A*AllGoodsIndex*MEDIAN_INCOME/50000\n");
    const ProgramOutcome made = Make(description, Out.File("w.apv"));
    ASSERT_EQ(made.Status, 0) << made.Output << made.Errors;
    // The income growth dataset lacks groups (Acute Bronchitis, ...) but not
    // Mortality, the one group of the functions: no warning line.
    EXPECT_EQ(made.Output.find("Warning:"), std::string::npos) << made.Output;

    TApvConfiguration c(Context());
    c.LoadFromFile(Out.File("w.apv"));
    // The two health impact functions come from pm.cfg and are stored in the APV file alongside
    // the pooling setup.
    EXPECT_EQ(c.StoredCRFunctions().Count(), 2);
    ASSERT_NE(c.IncidenceAggregation(), nullptr);
    EXPECT_EQ(c.IncidenceAggregation()->GetName(), "State");
    EXPECT_EQ(c.ValuationAggregation()->GetName(), "County");
    // The description names no QALY aggregation, so the reader leaves it null.
    EXPECT_EQ(c.QALYAggregation(), nullptr);
    EXPECT_EQ(c.RandomSeed, 7);
    EXPECT_EQ(c.CurrencyYear, 2021);
    EXPECT_EQ(c.InflationDataSetName, "NC Inflation");
    EXPECT_EQ(c.SetupVariableDataSetName, "NC Variables");
    EXPECT_EQ(c.IGAFDataSetName, "NC Income Growth");
    EXPECT_EQ(c.IGAFYear, 2010);
    ASSERT_EQ(c.IncomeGrowthFactors.size(), 1u);
    EXPECT_EQ(c.IncomeGrowthFactors[0].EndpointGroups, "Mortality");
    // The expected mean is (1.012^10)^0.4, about 1.0489, computed in double and compared as a
    // float.
    EXPECT_FLOAT_EQ(c.IncomeGrowthFactors[0].Mean, static_cast<float>(std::pow(std::pow(1.012, 10), 0.4)));
    // The lag adjustment reads back as its text "0.9", not as a number.
    EXPECT_EQ(c.LagAdjustmentText, "0.9");
    EXPECT_FALSE(c.SortIncidenceLHPs);
    EXPECT_FALSE(c.SkipQALYWeights);
    // The text "Use Exact Weights for Monte Carlo" reads back as apExactMonteCarlo.
    EXPECT_EQ(c.DefaultAdvancedPoolingMethod(), apExactMonteCarlo);
    EXPECT_EQ(c.DefaultMonteCarloIterations(), 700);

    ASSERT_EQ(c.IncidenceTrees().Count(), 1);
    TPoolingTree& incidence = *c.IncidenceTrees().GetItem(0);
    EXPECT_EQ(incidence.PoolingWindowName(), "W");
    EXPECT_EQ(incidence.LevelNames(), Keys({"Endpoint Group", "Endpoint", "Author"}));
    ASSERT_EQ(incidence.NodeCount(), 1);
    TPoolingNode& root = *incidence.GetNode(0);
    // The node's two keys match both functions, so it gets one child per function at the Author
    // level. The two weights 1 and 3 are one per child, in the child order checked below.
    EXPECT_EQ(root.Keys(), Keys({"Mortality", "Mortality, All Cause"}));
    EXPECT_EQ(root.PoolingMethod(), pmSubjectiveWeights);
    EXPECT_EQ(root.Weights(), (TSingleArray{1, 3}));
    ASSERT_EQ(root.ChildCount(), 2);
    EXPECT_EQ(root.GetChild(0)->GetKey(2), "Krewski et al.");
    EXPECT_EQ(root.GetChild(1)->GetKey(2), "Lepeule et al.");
    // Only the root pools anything; its children are the functions themselves.
    ASSERT_EQ(incidence.PooledLeafNodeCount(), 1);

    ASSERT_EQ(c.ValuationLists().size(), 1u);
    ASSERT_EQ(c.ValuationLists()[0].size(), 1u);
    // There is one valuation list with one entry, which pairs the pooled node's function with its
    // valuations.
    TValuationCollectionAndCRFunction& list = *c.ValuationLists()[0][0];
    EXPECT_EQ(list.CRFunction()->GetEndpointGroup(), "Mortality");
    // Item 0 is the library valuation named directly. Item 1 is section "Own", which starts from
    // the same library function and overrides Qualifier, A and DistA.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->GetQualifier(), "VSL, based on 26 value-of-life studies");
    // 8705114 is the library's stored A for this function, the same value the later tests write
    // back after they change the VSL row.
    EXPECT_EQ(list.GetItem(0)->GetA(), 8705114.0);
    EXPECT_EQ(list.GetItem(1)->GetQualifier(), "Fixed VSL");
    EXPECT_EQ(list.GetItem(1)->GetA(), 9000000.0);
    // DistA = None reads back as 0, the value that dsNone also stands for in the test below.
    EXPECT_EQ(list.GetItem(1)->GetDistributionA(), 0);
    // A setup variable of the APV's dataset, in any letter case.
    EXPECT_EQ(list.GetItem(1)->GetFunctionText(), "A*AllGoodsIndex*MEDIAN_INCOME/50000");

    // The valuation window W has one element, Mortality. Its node's Iterations 1 = 300 overrides
    // the [APV] default of 700 for that node only.
    TPoolingTree& valuation = *c.ValuationTrees().GetItem(0);
    EXPECT_EQ(valuation.PoolingWindowName(), "W");
    ASSERT_EQ(valuation.ElementCount(), 1);
    EXPECT_EQ(valuation.GetElement(0)->Keys(), Keys({"Mortality"}));
    EXPECT_EQ(valuation.GetNode(0)->PoolingMethod(), pmSumIndependent);
    EXPECT_EQ(valuation.GetNode(0)->MonteCarloIterations(), 300);
    // The QALY window W keeps its own pooling method, Sum (Dependent), separate from the valuation
    // window's Sum (Independent).
    ASSERT_EQ(c.QALYTrees().Count(), 1);
    EXPECT_EQ(c.QALYTrees().GetItem(0)->PoolingWindowName(), "W");
    EXPECT_EQ(c.QALYTrees().GetItem(0)->ElementCount(), 1);
    EXPECT_EQ(c.QALYTrees().GetItem(0)->GetNode(0)->PoolingMethod(), pmSumDependent);
}

// QALY valuations by age range of a library dataset, written out whole, or
// started from the library and changed; a valuation function drawing A from
// written custom values; the QALY seed.
TEST_F(ApvConfigurationMakerTest, QALYValuationsAndCustomValuesReadBackAsWritten) {
    // A node with one drawn valuation whose A uses a Custom distribution, plus three QALY
    // valuations. The first is library age range 2. The second is written whole in a section. The
    // third starts from library range 3 and changes its qualifier and values.
    const std::string description =
        Out.Write("qaly.ini", Head + "QALYRandomSeed = 11\n" + Window +
                                  "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Subjective Weights\n"
                                  "Weights 1 = 1, 3\nValuations 1 = Drawn\n"
                                  "QALYValuations 1 = NC Asthma QALY:2 | Written | Changed\n\n"
                                  "[Valuation Drawn]\nFunction = A * AllGoodsIndex\nA = 5\nDistA = Custom\n"
                                  "CustomValues = 4, 5, 6.5\n\n"
                                  "[QALY Valuation Written]\nDataSetName = Own\nEndpointGroup = Mortality\n"
                                  "Endpoint = Mortality, All Cause\nQualifier = Life years\nDescription = By hand\n"
                                  "StartAge = 30\nEndAge = 99\nValues = 0.5, 0.25, 1\nMultiplier = 0.6\n\n"
                                  "[QALY Valuation Changed]\nFromLibrary = NC Asthma QALY:3\nQualifier = Older\n"
                                  "Values = 0.08, 0.09\n");
    const ProgramOutcome made = Make(description, Out.File("q.apv"));
    ASSERT_EQ(made.Status, 0) << made.Output << made.Errors;

    TApvConfiguration c(Context());
    c.LoadFromFile(Out.File("q.apv"));
    EXPECT_EQ(c.QALYRandomSeed, 11);
    ASSERT_EQ(c.ValuationLists().size(), 1u);
    ASSERT_EQ(c.ValuationLists()[0].size(), 1u);
    // The only valuation is "Drawn", since the node names no library valuation.
    TValuation& drawn = *c.ValuationLists()[0][0]->GetItem(0);
    EXPECT_EQ(drawn.GetDistributionA(), dsCustom);
    // TSingleArray holds floats, so 6.5 is written as 6.5f.
    EXPECT_EQ(drawn.GetCustomValues(), (TSingleArray{4, 5, 6.5f}));

    ASSERT_EQ(c.QALYLists().size(), 1u);
    ASSERT_EQ(c.QALYLists()[0].size(), 1u);
    TQALYValuationCollectionAndCRFunction& list = *c.QALYLists()[0][0];
    EXPECT_EQ(list.CRFunction()->GetEndpointGroup(), "Mortality");
    // The three QALY items read back in the order QALYValuations 1 lists them.
    ASSERT_EQ(list.Count(), 3);
    // The expected fields of each QALY item. The third keeps the library range's ages 65 to 99 and
    // description but takes the written qualifier and values. Its expected multiplier 0.085 equals
    // the mean of 0.08 and 0.09, as 0.072 equals the single value of range 2.
    struct TExpected {
        std::string Name, EndpointGroup, Endpoint, Qualifier, Description;
        int32_t StartAge, EndAge;
        TSingleArray Values;
        float Multiplier;
    } const expected[] = {
        {"NC Asthma QALY",
         "Asthma",
         "Asthma",
         "Quality-adjusted life years lost per case-year",
         "EQ-5D based weights by age",
         18,
         64,
         {0.072f},
         0.072f},
        {"Own", "Mortality", "Mortality, All Cause", "Life years", "By hand", 30, 99, {0.5f, 0.25f, 1}, 0.6f},
        {"NC Asthma QALY", "Asthma", "Asthma", "Older", "EQ-5D based weights by age", 65, 99, {0.08f, 0.09f}, 0.085f},
    };
    // SCOPED_TRACE adds the item index to any failure inside the loop.
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TQALYValuation& q = *list.GetItem(i);
        const TExpected& e = expected[i];
        EXPECT_EQ(q.QALYDataSet.Name, e.Name);
        EXPECT_EQ(q.QALYDataSet.EndpointGroup, e.EndpointGroup);
        EXPECT_EQ(q.QALYDataSet.Endpoint, e.Endpoint);
        EXPECT_EQ(q.QALYDataSet.Qualifier, e.Qualifier);
        EXPECT_EQ(q.QALYDataSet.Description, e.Description);
        EXPECT_EQ(q.StartAge, e.StartAge);
        EXPECT_EQ(q.EndAge, e.EndAge);
        // ValueCount is stored apart from Values and must match the number of values written.
        EXPECT_EQ(q.ValueCount, static_cast<int32_t>(e.Values.size()));
        EXPECT_EQ(q.Values, e.Values);
        EXPECT_FLOAT_EQ(q.Multiplier, e.Multiplier);
    }
}

TEST_F(ApvConfigurationMakerTest, FaultyDescriptionsNameSectionAndKeyAndWriteNothing) {
    // A node with a method, so it pools something. Valuations and QALY valuations are refused on a
    // node without one, as the "...PoolsNothing" cases show.
    const std::string pooled = Head + Window + "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Fixed Effects\n";
    // valued ends with "Function = A\n". Cases append keys to the Mine section, and one case cuts
    // the last two characters so it can give Function its own text.
    const std::string valued = pooled + "Valuations 1 = Mine\n[Valuation Mine]\nFunction = A\n";
    // An empty QALY section. Cases append the key under check, so a missing Values key is not the
    // error they meet first.
    const std::string qaly = pooled + "QALYValuations 1 = Mine\n[QALY Valuation Mine]\n";
    // Each case has a name, a description, the "[section] key: " prefix the error must start with,
    // and optionally a fragment of the message. The iteration cases refuse 0, negatives, 1000001,
    // the largest int32 and a value beyond int32. Distribution cases expect the key that holds the
    // bad parameter, or FromLibrary when the library function supplied it.
    const TFaultyDescription cases[] = {
        {{"UnknownKey"}, Head + "Colour = red\n", "[APV] Colour: "},
        {{"UnknownSetup"},
         "[APV]\nSetup = Nowhere\nCFGFile = pm.cfg\n",
         "[APV] Setup: ",
         "\nERROR: The setups that exist: \"North Carolina\".\n"},
        {{"NoFunctionFile"}, "[APV]\nSetup = North Carolina\n", "[APV] CFGFile: "},
        {{"FunctionFileThatDoesNotExist"}, "[APV]\nSetup = North Carolina\nCFGFile = none.cfg\n", "[APV] CFGFile: "},
        {{"UnknownAggregation"},
         Head + "IncidenceAggregation = Nowhere\n",
         "[APV] IncidenceAggregation: ",
         "\nERROR: The grid definitions that exist: \"County\", "},
        {{"UnknownInflationDataSet"},
         Head + "InflationDataSet = Nowhere\n",
         "[APV] InflationDataSet: ",
         "\nERROR: The inflation datasets that exist: \"NC Inflation\".\n"},
        {{"UnknownSetupVariableDataSet"},
         Head + "SetupVariableDataSet = Nowhere\n",
         "[APV] SetupVariableDataSet: ",
         "\nERROR: The setup variable datasets that exist: \"NC Variables\".\n"},
        {{"UnknownIncomeGrowthDataSet"},
         Head + "IncomeGrowthDataSet = Nowhere\n",
         "[APV] IncomeGrowthDataSet: ",
         "\nERROR: The income growth adjustment datasets that exist: \"NC Income Growth\".\n"},
        {{"InfiniteLagAdjustment"}, Head + "LagAdjustment = inf\n", "[APV] LagAdjustment: ", "not a finite number"},
        {{"BadSwitch"}, Head + "SkipQALYWeights = yes\n", "[APV] SkipQALYWeights: "},
        {{"BadAdvancedMethod"}, Head + "AdvancedPoolingMethod = Round\n", "[APV] AdvancedPoolingMethod: "},
        {{"NoIterations"}, Head + "MonteCarloIterations = 0\n", "[APV] MonteCarloIterations: "},
        {{"NegativeIterations"}, Head + "MonteCarloIterations = -5\n", "[APV] MonteCarloIterations: "},
        {{"IterationsBeyondTheLimit"}, Head + "MonteCarloIterations = 1000001\n", "[APV] MonteCarloIterations: "},
        {{"IterationsOfTheLargestInt32"}, Head + "MonteCarloIterations = 2147483647\n", "[APV] MonteCarloIterations: "},
        {{"IterationsBeyondInt32"}, Head + "MonteCarloIterations = 99999999999\n", "[APV] MonteCarloIterations: "},
        {{"NodeIterationsBeyondTheLimit"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nIterations 1 = 2147483647\n",
         "[Incidence Window W] Iterations 1: "},
        {{"NoNodeIterations"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nIterations 1 = 0\n",
         "[Incidence Window W] Iterations 1: "},
        {{"NoLevels"}, Head + "[Incidence Window W]\nNode 1 = Mortality\n", "[Incidence Window W] Levels: "},
        {{"LevelAFunctionLacks"},
         Head + "[Incidence Window W]\nLevels = Endpoint Group | Nonsense\n",
         "[Incidence Window W] Levels: ",
         "\"Nonsense\" is not a field of a health impact function.\nERROR: The levels that exist: \"DataSet\", "},
        {{"LevelTheRunDrops"},
         Head + "[Incidence Window W]\nLevels = Endpoint Group | Reference\n",
         "[Incidence Window W] Levels: ",
         "a run drops the level \"Reference\""},
        {{"FunctionGroupLevelTheRunDrops"},
         Head + "[Incidence Window W]\nLevels = FunctionGroup\n",
         "[Incidence Window W] Levels: ",
         "a run drops the level \"FunctionGroup\""},
        {{"UnknownNode"},
         Head + Window + "Node 1 = Asthma\nMethod 1 = Fixed Effects\n",
         "[Incidence Window W] Node 1: "},
        {{"SettingWithoutNode"}, Head + Window + "Method 2 = Fixed Effects\n", "[Incidence Window W] Method 2: "},
        {{"UnknownMethod"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Average\n",
         "[Incidence Window W] Method 1: "},
        {{"WeightThatDoesNotConvert"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nWeights 1 = 1, x\n",
         "[Incidence Window W] Weights 1: "},
        {{"ValuationOfANodeThatPoolsNothing"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nValuations 1 = NC Valuation Functions:1\n",
         "[Incidence Window W] Valuations 1: "},
        {{"InfiniteWeight"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nWeights 1 = 1, inf\n",
         "[Incidence Window W] Weights 1: ",
         "not a finite number"},
        {{"UnknownValuationDataSet"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Fixed Effects\nValuations 1 = X:1\n",
         "[Incidence Window W] Valuations 1: ",
         "\nERROR: The valuation function datasets that exist: \"NC Valuation Functions\".\n"},
        {{"NoSuchValuationNumber"},
         pooled + "Valuations 1 = NC Valuation Functions:9\n",
         "[Incidence Window W] Valuations 1: ",
         "\nERROR: The valuation functions that exist: 1 \"Mortality, All Cause\" ("},
        {{"ValuationSectionMissing"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Fixed Effects\nValuations 1 = Mine\n",
         "[Incidence Window W] Valuations 1: "},
        {{"ValuationWithoutFunction"},
         Head + Window +
             "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Fixed Effects\nValuations 1 = Mine\n"
             "[Valuation Mine]\nA = 3\n",
         "[Valuation Mine] Function: "},
        {{"CustomDistributionWithoutValues"},
         pooled + "Valuations 1 = Mine\n[Valuation Mine]\nFunction = A\nDistA = Custom\n",
         "[Valuation Mine] CustomValues: "},
        // Parameters outside the domain of A's distribution, as Run APV refuses them: the key that
        // holds the value, or FromLibrary where the library's function gave it.
        {{"CustomDistributionOfMissingValues"},
         valued + "DistA = Custom\nCustomValues = -345, -345\n",
         "[Valuation Mine] CustomValues: ",
         "the Custom distribution of A has no value in CustomValues; it must hold at least one (-345 marks a missing "
         "one).\n"},
        {{"NormalOfNegativeDeviation"},
         valued + "DistA = Normal\nP1A = -1\n",
         "[Valuation Mine] P1A: ",
         "P1A: the Normal distribution of A has the standard deviation P1A = -1; it must be a finite number at or "
         "above 0.\n"},
        {{"TriangularOfReversedEnds"},
         valued + "DistA = Triangular\nP1A = 2\nP2A = 1\n",
         "[Valuation Mine] P1A: ",
         "the Triangular distribution of A has the minimum P1A = 2; it must be at or below the maximum P2A = 1.\n"},
        {{"WeibullOfTheLibrarysScaleAndZeroShape"},
         valued + "FromLibrary = NC Valuation Functions:1\nP2A = 0\n",
         "[Valuation Mine] P2A: ",
         "the Weibull distribution of A has the shape P2A = 0; it must be above 0.\n"},
        {{"UniformBelowTheLibrarysMinimum"},
         valued + "FromLibrary = NC Valuation Functions:1\nDistA = Uniform\nP2A = 1\n",
         "[Valuation Mine] FromLibrary: ",
         "the Uniform distribution of A has the minimum P1A = 9648168; it must be at or below the maximum P2A = 1.\n"},
        {{"BetaOfAShapeLeftOut"},
         valued + "DistA = Beta\nP1A = 2\n",
         "[Valuation Mine] P2A: ",
         "the Beta distribution of A has the second shape P2A = 0; it must be above 0.\n"},
        // A Poisson mean, gamma or beta shape beyond what the inverse converges on, as Run APV
        // refuses it before the first cell.
        {{"PoissonOfAHugeMean"},
         valued + "DistA = Poisson\nP1A = 1e30\n",
         "[Valuation Mine] P1A: ",
         "the Poisson distribution of A has the mean P1A = 1e+30; it must be a finite number from 0 to 1e+09.\n"},
        {{"GammaOfAHugeShape"},
         valued + "DistA = Gamma\nP1A = 1e30\nP2A = 1\n",
         "[Valuation Mine] P1A: ",
         "the Gamma distribution of A has the shape P1A = 1e+30; it must be above 0 and at most 1e+10.\n"},
        // Draws beyond single precision at the valuation's 100 points.
        {{"ExponentialOfAHugeMean"},
         valued + "DistA = Exponential\nP1A = 1e38\n",
         "[Valuation Mine] P1A: ",
         "the Exponential distribution of A has the mean P1A = 1e+38, with which its draw at the percentile 0.975 "
         "is 3.688879336175181e+38; every draw must be a finite number in single precision (at most 3.4028235e+38 "
         "in size).\n"},
        {{"CustomValueThatDoesNotConvert"},
         pooled + "Valuations 1 = Mine\n[Valuation Mine]\nFunction = A\nCustomValues = 1, y\n",
         "[Valuation Mine] CustomValues: "},
        {{"CustomValueNotANumber"},
         valued + "CustomValues = 1, nan\n",
         "[Valuation Mine] CustomValues: ",
         "not a finite number"},
        {{"InfiniteA"}, valued + "A = inf\n", "[Valuation Mine] A: ", "not a finite number"},
        // Formulas nested deeper than the compiler takes, as Run APV refuses them.
        {{"ValuationSumOfTwentyThousandTerms"},
         pooled + "Valuations 1 = Mine\n[Valuation Mine]\n" + ContinuedKey("Function", Sum(20000)),
         "[Valuation Mine] Function: ",
         "of valuation \"Mine\" does not compile: The expression is too long or nested too deeply to compile"},
        {{"ValuationOfTwelveThousandBrackets"},
         pooled + "Valuations 1 = Mine\n[Valuation Mine]\n" + ContinuedKey("Function", Bracketed(12000)),
         "[Valuation Mine] Function: ",
         "of valuation \"Mine\" does not compile: The expression nests more than 256 brackets"},
        // A call of a function the valuation may not call, as Run APV refuses it: a
        // misspelt one, or one whose values would change with the number of threads.
        {{"ValuationCallingAnUnknownFunction"},
         pooled + "Valuations 1 = Mine\n[Valuation Mine]\nFunction = A*ABSS(1)\n",
         "[Valuation Mine] Function: ",
         "The function \"A*ABSS(1)\" of valuation \"Mine\" does not compile: The formula calls the unknown function "
         "\"ABSS\"\nERROR: The names it can use: A, B, C, D, AllGoodsIndex, MedicalCostIndex, WageIndex, "
         "LagAdjustment, the built-in functions (EXP, LN, ...) and the setup variables of a SetupVariableDataSet.\n"},
        // A name that is neither a valuation name nor a setup variable of the APV's dataset, as Run APV
        // refuses it, with the names the function can use.
        {{"ValuationReadingAVariableTheDataSetLacks"},
         Head + "SetupVariableDataSet = NC Variables\n" + Window +
             "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Fixed Effects\nValuations 1 = Mine\n"
             "[Valuation Mine]\nFunction = A*median_incom\n",
         "[Valuation Mine] Function: ",
         "Valuation \"Mine\" (function \"A*median_incom\") uses the unknown name \"median_incom\": it is no formula "
         "name and no setup variable of the dataset \"NC Variables\".\nERROR: The names it can use: A, B, C, D, "
         "AllGoodsIndex, MedicalCostIndex, WageIndex, LagAdjustment, the built-in functions (EXP, LN, ...) and the "
         "setup variables of \"NC Variables\": income_elasticity, median_income.\n"},
        {{"ValuationReadingAVariableWithoutDataSet"},
         valued.substr(0, valued.size() - 2) + "median_income*WageIndex\n",
         "[Valuation Mine] Function: ",
         "uses the unknown name \"median_income\": it is no formula name, and the APV names no setup variable "
         "dataset.\nERROR: The names it can use: A, B, C, D, "},
        {{"ValuationDrawingRandomNumbers"},
         pooled + "Valuations 1 = Mine\n[Valuation Mine]\nFunction = A*Random(10)\n",
         "[Valuation Mine] Function: ",
         "does not compile: Function not allowed in formulas: Random\nERROR: The names it can use: A, B, C, D, "},
        {{"P1ABeyondSinglePrecision"}, valued + "P1A = 1e39\n", "[Valuation Mine] P1A: ", "single precision"},
        {{"QALYSeedThatDoesNotConvert"}, Head + "QALYRandomSeed = soon\n", "[APV] QALYRandomSeed: "},
        {{"UnknownQALYDataSet"},
         pooled + "QALYValuations 1 = Nowhere:1\n",
         "[Incidence Window W] QALYValuations 1: ",
         "\nERROR: The QALY datasets that exist: \"NC Asthma QALY\".\n"},
        {{"QALYAgeRangeBeyondTheDataSet"},
         pooled + "QALYValuations 1 = NC Asthma QALY:4\n",
         "[Incidence Window W] QALYValuations 1: ",
         "\nERROR: The age ranges that exist: 1 (ages 0 to 17), 2 (ages 18 to 64), 3 (ages 65 to 99).\n"},
        {{"QALYValuationOfANodeThatPoolsNothing"},
         Head + Window + "Node 1 = Mortality | Mortality, All Cause\nQALYValuations 1 = NC Asthma QALY:1\n",
         "[Incidence Window W] QALYValuations 1: "},
        {{"QALYValuationSectionMissing"},
         pooled + "QALYValuations 1 = Mine\n",
         "[Incidence Window W] QALYValuations 1: "},
        {{"QALYValuationWithoutValues"},
         pooled + "QALYValuations 1 = Mine\n[QALY Valuation Mine]\nQualifier = Q\n",
         "[QALY Valuation Mine] Values: "},
        {{"QALYValueThatDoesNotConvert"},
         pooled + "QALYValuations 1 = Mine\n[QALY Valuation Mine]\nValues = 0.1, x\n",
         "[QALY Valuation Mine] Values: "},
        {{"InfiniteQALYValue"}, qaly + "Values = 0.1, inf\n", "[QALY Valuation Mine] Values: ", "not a finite number"},
        {{"InfiniteQALYMultiplier"},
         qaly + "Values = 0.1\nMultiplier = -inf\n",
         "[QALY Valuation Mine] Multiplier: ",
         "not a finite number"},
        {{"QALYAgesReversed"},
         pooled + "QALYValuations 1 = Mine\n[QALY Valuation Mine]\nValues = 1\nStartAge = 50\nEndAge = 40\n",
         "[QALY Valuation Mine] EndAge: "},
        {{"QALYDrawCountTheFileCannotHold"},
         pooled + "QALYValuations 1 = Mine\n[QALY Valuation Mine]\nValues = 1\nDrawCount = 10\n",
         "[QALY Valuation Mine] DrawCount: "},
        {{"QALYFromLibraryWithoutNumber"},
         pooled + "QALYValuations 1 = Mine\n[QALY Valuation Mine]\nFromLibrary = NC Asthma QALY\n",
         "[QALY Valuation Mine] FromLibrary: "},
        {{"QALYValuationsInAValuationWindow"},
         pooled + "[Valuation Window W]\nNode 1 = Mortality\nQALYValuations 1 = NC Asthma QALY:1\n",
         "[Valuation Window W] QALYValuations 1: "},
        {{"ValuationWindowWithoutIncidenceWindow"}, Head + "[Valuation Window X]\n", "[Valuation Window X] : "},
        {{"UnknownSection"}, Head + "[Windows]\n", "[Windows]: "},
    };
    // Runs every case through the maker and checks each refusal against the prefix and fragment,
    // with ".apv" as the extension of the output that must not be written.
    ExpectFaultyDescriptionsRefused(cases, ".apv", Out);
}

// A valuation function of the library whose stored A distribution cannot be
// drawn from is refused where the description takes it, naming the item, and
// so is a section that starts from it (at FromLibrary); so is one whose point
// value no Single holds (1e39, inf as a Single), which the Weibull draws do not
// read but the point estimate does.
TEST_F(ApvConfigurationMakerTest, LibraryValuationOfAnImpossibleDistributionIsRefused) {
    // Changes the library's VSL valuation row in place. The asserts expect ExecSQL to return 1, so
    // exactly one row must match NameA = 'VSL'.
    auto setVSL = [this](const std::string& assignments) {
        return TDbObject(setup->Connection())
            .ExecSQL("UPDATE ValuationFunctions SET " + assignments + " WHERE NameA = 'VSL'");
    };
    const std::string pooled = Head + Window + "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Fixed Effects\n";
    // Two broken library states. One has a zero Weibull shape. The other has an A of 1e39, which
    // overflows a single-precision float to inf.
    const struct {
        const char* Stored;  // what the library's function holds
        std::string Refusal;
    } stored[] = {
        {"P2A = 0", "the Weibull distribution of A has the shape P2A = 0; it must be above 0.\n"},
        {"A = 1e39", "the Weibull distribution of A has the point value A = inf; it must be a finite number.\n"}};
    // Each state is written, its two cases are run, and the row is put back before the next state.
    for (const auto& library : stored) {
        // If the update touches no row, the assert stops the loop, so the cases never run against
        // an unchanged library.
        ASSERT_EQ(setVSL(library.Stored), 1);
        const TFaultyDescription cases[] = {
            {{"LibraryValuation"},
             pooled + "Valuations 1 = NC Valuation Functions:1\n",
             "[Incidence Window W] Valuations 1: ",
             "Valuations 1: the valuation \"NC Valuation Functions:1\": " + library.Refusal},
            {{"SectionFromTheLibrarysValuation"},
             pooled + "Valuations 1 = Mine\n[Valuation Mine]\nFromLibrary = NC Valuation Functions:1\n",
             "[Valuation Mine] FromLibrary: ",
             library.Refusal}};
        // Adds the stored assignment to any failure, telling the two library states apart.
        SCOPED_TRACE(library.Stored);
        ExpectFaultyDescriptionsRefused(cases, ".apv", Out);
        // The other tests of the suite share the library.
        ASSERT_EQ(setVSL("A = 8705114, P2A = 1.5094"), 1);
    }
}

// A valuation function of the library whose stored DistA names no
// distribution is refused where the description takes it, naming the text and
// the distributions there are, where it was read as None and A's uncertainty
// dropped; a section that gives its own DistA takes the function. An empty
// DistA (or none) is None.
TEST_F(ApvConfigurationMakerTest, LibraryValuationOfAnUnknownDistributionTextIsRefused) {
    // Value as SQL writes it.
    auto setDistA = [this](const std::string& value) {
        // The value is spliced into the SQL unquoted, so callers pass '...' for text or NULL.
        return TDbObject(setup->Connection())
            .ExecSQL("UPDATE ValuationFunctions SET DistA = " + value + " WHERE NameA = 'VSL'");
    };
    // 'Bogus' matches none of the sixteen distribution names the refusal lists.
    ASSERT_EQ(setDistA("'Bogus'"), 1);
    const std::string pooled = Head + Window + "Node 1 = Mortality | Mortality, All Cause\nMethod 1 = Fixed Effects\n";
    const std::string refusal =
        "the library's function has DistA = \"Bogus\", which names no distribution; it must be one of None, Normal, "
        "Triangular, Poisson, Binomial, LogNormal, Uniform, Exponential, Geometric, Weibull, Gamma, Logistic, Beta, "
        "Pareto, Cauchy, Custom.\n";
    // The same refusal is expected in both places. A direct library reference reports it at the
    // window's Valuations key, prefixed with the valuation's name. A section that starts from the
    // library reports it at FromLibrary.
    const TFaultyDescription cases[] = {
        {{"LibraryValuationOfAnUnknownText"},
         pooled + "Valuations 1 = NC Valuation Functions:1\n",
         "[Incidence Window W] Valuations 1: ",
         "Valuations 1: the valuation \"NC Valuation Functions:1\": " + refusal},
        {{"SectionFromTheLibrarysValuation"},
         pooled + "Valuations 1 = Mine\n[Valuation Mine]\nFromLibrary = NC Valuation Functions:1\n",
         "[Valuation Mine] FromLibrary: ",
         refusal}};
    ExpectFaultyDescriptionsRefused(cases, ".apv", Out);
    // A section that gives its own DistA does not read the library's bogus text, so the maker
    // accepts it.
    const ProgramOutcome made =
        Make(Out.Write("own.ini", pooled + "Valuations 1 = Mine\n[Valuation Mine]\nFromLibrary = NC Valuation "
                                           "Functions:1\nDistA = Weibull\n"),
             Out.File("own.apv"));
    EXPECT_EQ(made.Status, 0) << made.Output << made.Errors;
    // Both an empty string and SQL NULL in the library's DistA are accepted and read back as None.
    for (const char* empty : {"''", "NULL"}) {
        EXPECT_EQ(setDistA(empty), 1);
        const ProgramOutcome taken =
            Make(Out.Write("empty.ini", pooled + "Valuations 1 = NC Valuation Functions:1\n"), Out.File("empty.apv"));
        EXPECT_EQ(taken.Status, 0) << empty << taken.Output << taken.Errors;
        // When the maker failed there is no file to load, so the reading checks are skipped for
        // this value.
        if (taken.Status != 0) continue;
        TApvConfiguration read(Context());
        read.LoadFromFile(Out.File("empty.apv"));
        // The only valuation of the only list is the library function, now with no A distribution.
        EXPECT_EQ(read.ValuationLists()[0][0]->GetItem(0)->GetDistributionA(), dsNone) << empty;
    }
    // The other tests of the suite share the library.
    ASSERT_EQ(setDistA("'Weibull'"), 1);
}

// A setup variable dataset that holds two variables of one name (in any letter
// case) is refused where a description names it, as the runs refuse it: a
// formula could not tell which one it reads.
TEST_F(ApvConfigurationMakerTest, SetupVariableDataSetWithTwoVariablesOfOneNameIsRefused) {
    // Adds a second variable named Median_Income to "NC Variables", with ID 901 and a null fourth
    // column. It differs from the existing median_income only in letter case. The INSERT selects
    // the dataset ID by name, so exactly one row is added.
    TDbObject sql(setup->Connection());
    ASSERT_EQ(sql.ExecSQL("INSERT INTO SetupVariables SELECT 901, SetupVariableDataSetID, 'Median_Income', NULL "
                          "FROM SetupVariableDataSets WHERE SetupVariableDataSetName = 'NC Variables'"),
              1);
    // The expected message lists every clashing variable with its ID and grid. The existing one is
    // gridded on County; the added one, with a null fourth column, shows as global.
    const std::string same =
        "The setup variable dataset \"NC Variables\" holds more than one setup variable of one name, which a formula "
        "cannot tell apart (it names a variable in any letter case): \"median_income\" (SetupVariableID 2, gridded "
        "on \"County\"; \"Median_Income\", SetupVariableID 901, global). Rename or remove all but one of each name.\n";
    // The APV maker refuses the clash at the key that names the dataset.
    const TFaultyDescription apv[] = {{{"ApvSetupVariableDataSet"},
                                       Head + "SetupVariableDataSet = NC Variables\n",
                                       "[APV] SetupVariableDataSet: ",
                                       same}};
    // The function file maker refuses the same clash at FromLibrary of a library health impact
    // function, with the same message.
    const TFaultyDescription cfg[] = {
        {{"FunctionFromTheLibrary"},
         "[Configuration]\nSetup = North Carolina\nPollutant = PM2.5\nLatinHypercubePoints = 10\n"
         "[Function K]\nFromLibrary = NC Health Impact Functions:1\n",
         "[Function K] FromLibrary: ",
         same}};
    // Each list runs with the extension of the file its maker would write, ".apv" or ".cfg".
    ExpectFaultyDescriptionsRefused(apv, ".apv", Out);
    ExpectFaultyDescriptionsRefused(cfg, ".cfg", Out);
    // The other tests of the suite share the library.
    ASSERT_EQ(TDbObject(setup->Connection()).ExecSQL("DELETE FROM SetupVariables WHERE SetupVariableID = 901"), 1);
}

}  // namespace
}  // namespace kestro::test
