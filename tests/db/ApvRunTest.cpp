// The aggregation, pooling and valuation run on the sample library: a small
// run checked number by number, the same figures on any number of threads,
// the valuation trees prepared for the run, the configuration results and
// their functions, and the faults that end a run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>

#include "SampleLibraryFixture.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/results/MissingResult.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bGridDefinition.h"
#include "support/TestSupport.h"

namespace kestro::test {
namespace {
using test::Keys;

std::unique_ptr<TCRFunction> Function(const std::string& author, const std::string& group = "Mortality") {
    auto f = std::make_unique<TCRFunction>();
    TCRFunctionRecord& r = f->FunctionRecord().Rec;
    r.EndpointGroup = group, r.Endpoint = group;
    r.Pollutant = "PM2.5", r.Metric = "D24HourMean", r.Author = author;
    r.FunctionalForm = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
    f->StartAge = 30, f->EndAge = 99;
    return f;
}

std::unique_ptr<TValuation> Valuation(const std::string& qualifier, float a, const char* form = "A*AllGoodsIndex") {
    auto function = std::make_shared<TbValuationFunction>();
    function->Rec.FunctionalForm = form;
    function->Rec.A = a;
    function->Rec.Qualifier = qualifier;
    function->Rec.StartAge = 30, function->Rec.EndAge = 99;
    auto valuation = std::make_unique<TValuation>();
    valuation->SetFunction(function);
    valuation->SetName(qualifier);
    return valuation;
}

std::unique_ptr<TPopulationResult> Result(double pointEstimate, std::vector<float> percentiles) {
    return TPopulationResult::FromSingles(std::move(percentiles), pointEstimate, 0, 0, 0);
}

class ApvRunTest : public SampleLibraryFixture {
protected:
    TempFolder Out{"apvrun"};
    TbGridDefinition* tenth = nullptr;

    void SetUp() override {
        SampleLibraryFixture::SetUp();
        tenth = setup->GetGridDefinitions().FindByName("Tenth Degree");
        ASSERT_NE(tenth, nullptr);
    }

    // Results of two functions "One" and "Two" of the endpoint group Group.
    std::unique_ptr<TConfigurationResultsGrid> Incidence(TbGridDefinition* definition, const std::string& group) {
        auto grid = std::make_unique<TConfigurationResultsGrid>(definition);
        grid->Infos().GetKeys() = Keys({"Endpoint Group", "Author"});
        for (const char* author : {"One", "Two"}) {
            TResultInfo& info = grid->Infos().AddNew();
            info.SetValue("Endpoint Group", group);
            info.SetValue("Author", author);
        }
        grid->SetPercentileCount(2);
        return grid;
    }

    // One window pooling "One" and "Two" with subjective weights 1 and 3,
    // each pooled result valued by the valuations of Valued (A each, the
    // function Form); its run on the threads of its context.
    std::unique_ptr<TApvConfiguration> Configuration(std::vector<float> valued = {1000},
                                                     const char* group = "Mortality",
                                                     const char* form = "A*AllGoodsIndex", unsigned threads = 1) {
        auto c = std::make_unique<TApvConfiguration>(Context(threads));
        c->StoredCRFunctions().Add(Function("One"));
        c->StoredCRFunctions().Add(Function("Two"));
        auto tree = std::make_unique<TPoolingTree>();
        tree->SetPoolingWindowName("Mortality window");
        tree->LevelNames() = Keys({"Endpoint Group", "Author"});
        tree->AddElement(Keys({group, "One"}), 0);
        tree->AddElement(Keys({group, "Two"}), 1);
        tree->GetNode(0)->SetPoolingMethod(pmSubjectiveWeights);
        tree->GetNode(0)->SetWeights({1, 3});
        c->IncidenceTrees().Add(std::move(tree));
        auto list = std::make_unique<TValuationCollectionAndCRFunction>();
        list->SetCRFunction(Function("Pooled"));
        for (size_t i = 0; i < valued.size(); ++i) list->Add(Valuation("V" + std::to_string(i + 1), valued[i], form));
        c->ValuationLists().emplace_back().push_back(std::move(list));
        auto valuationTree = std::make_unique<TPoolingTree>();
        valuationTree->SetPoolingWindowName("Mortality window");
        valuationTree->LevelNames() = Keys({"Endpoint Group"});
        valuationTree->AddElement(Keys({group}), 0);
        c->ValuationTrees().Add(std::move(valuationTree));
        c->CurrencyYear = 2021;  // AllGoodsIndex 1.025
        c->InflationDataSetName = "NC Inflation";
        c->RandomSeed = 12345;
        return c;
    }

    static std::vector<float> Percentiles(const TResult& r) {
        std::vector<float> p;
        for (int32_t i = 0; i < r.GetPercentileCount(); ++i) p.push_back(r.GetPercentile(i));
        return p;
    }
};

// Subjective weights 1 and 3 over two functions: the sample holds one copy of
// the first function's percentiles and three of the second's, cut into two
// bins; the point estimate is 0.25 x 12 + 0.75 x 28 = 24. The valuation
// A x AllGoodsIndex with A = 1000 and the index 1.025 of 2021 gives 24,600
// and 100 percentiles, half 20 x 1025 and half 40 x 1025; income growth of
// 1.25 for "Mortality" scales the valued figures, not the pooled incidence.
TEST_F(ApvRunTest, PooledAndValuedFiguresOfASmallRunByHand) {
    auto configuration = Configuration();
    configuration->IGAFDataSetName = "By hand";
    configuration->SetIncomeGrowthAdjustmentFactor({-1, 2021, 1.25f, "", 0, 0, "Mortality"}, 0);
    auto grid = Incidence(tenth, "Mortality");
    TResultGridCell& cell = grid->CellAt(3, 4);
    cell.GetResults().Add(Result(12, {10, 50}));
    cell.GetResults().Add(Result(28, {20, 40}));
    configuration->ResultsGrids().push_back(std::move(grid));
    configuration->PrepareValuationTrees();

    std::unique_ptr<TAPVConfigurationResult> r = configuration->Run();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->FirstSeed, 12345);
    EXPECT_EQ(r->SecondSeed, 12345);

    TResultGrid& pooled = *r->GetResults(TAPVResultKind::PooledIncidence, 0);
    ASSERT_EQ(pooled.Infos().Count(), 1);
    EXPECT_EQ(pooled.Infos().GetKeys(), Keys({"Endpoint Group", "Author", "Pooling Window"}));
    EXPECT_EQ(pooled.Infos().GetItem(0).GetValue("Endpoint Group"), "Mortality");
    EXPECT_EQ(pooled.Infos().GetItem(0).GetValue("Pooling Window"), "Mortality window");
    TResultCollection& p = pooled.GetResultCell(3, 4)->GetResults();
    ASSERT_EQ(p.Count(), 1);
    EXPECT_EQ(p.GetItem(0).GetPointEstimate(), 24);
    EXPECT_EQ(Percentiles(p.GetItem(0)), (std::vector<float>{20, 40}));

    TResultGrid& valued = *r->GetResults(TAPVResultKind::Valuation, 0);
    EXPECT_EQ(valued.PercentileCount(), 100);
    ASSERT_EQ(valued.Infos().Count(), 1);
    EXPECT_EQ(valued.Infos().GetItem(0).GetValue("ValuationMethod"), "V1 | 30-99");
    TResultCollection& v = valued.GetResultCell(3, 4)->GetResults();
    ASSERT_EQ(v.Count(), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(v.GetItem(0).GetPointEstimate()), 24 * 1025 * 1.25f);
    std::vector<float> expected(100, 20 * 1025 * 1.25f);
    std::fill(expected.begin() + 50, expected.end(), 40 * 1025 * 1.25f);
    EXPECT_EQ(Percentiles(v.GetItem(0)), expected);

    // One valuation in its window: the pooled valuation is that valuation.
    TResultCollection& pv = r->GetResults(TAPVResultKind::PooledValuation, 0)->GetResultCell(3, 4)->GetResults();
    ASSERT_EQ(pv.Count(), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(pv.GetItem(0).GetPointEstimate()), 24 * 1025 * 1.25f);
    EXPECT_EQ(Percentiles(pv.GetItem(0)), expected);

    // The QALY grids have columns and no cells; the aggregation definitions
    // default to the results' and show in the saved copy.
    EXPECT_EQ(r->GetResults(TAPVResultKind::QALY, 0)->CellCount(), 0);
    EXPECT_EQ(r->GetResults(TAPVResultKind::QALY, 0)->Infos().GetKeys().back(), "QALY Weights");
    EXPECT_EQ(r->GetResults(TAPVResultKind::PooledQALY, 0)->Infos().Count(), 1);
    EXPECT_EQ(r->Configuration()->IncidenceAggregation(), tenth);
    EXPECT_EQ(r->Configuration()->ValuationAggregation(), tenth);
    EXPECT_EQ(r->Configuration()->QALYAggregation(), tenth);
}

// A cell where the health impact run could not compute function "One" (its
// result -345 throughout): the pooled result of that cell, its value and
// the pooled value are missing, not numbers made from -345, and the
// complete cell beside it keeps its figures.
TEST_F(ApvRunTest, APooledResultWithAMissingInputIsMissingAndSoIsItsValue) {
    auto configuration = Configuration();
    auto grid = Incidence(tenth, "Mortality");
    grid->CellAt(3, 4).GetResults().Add(Result(12, {10, 50}));
    grid->CellAt(3, 4).GetResults().Add(Result(28, {20, 40}));
    grid->CellAt(3, 5).GetResults().Add(CreateMissingResult(2));
    grid->CellAt(3, 5).GetResults().Add(Result(28, {20, 40}));
    configuration->ResultsGrids().push_back(std::move(grid));
    configuration->PrepareValuationTrees();
    std::unique_ptr<TAPVConfigurationResult> r = configuration->Run();
    ASSERT_NE(r, nullptr);

    for (TAPVResultKind kind : {TAPVResultKind::PooledIncidence, TAPVResultKind::Valuation,
                                TAPVResultKind::AggregatedValuation, TAPVResultKind::PooledValuation}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TResultGrid& results = *r->GetResults(kind, 0);
        TResultCollection& complete = results.GetResultCell(3, 4)->GetResults();
        TResultCollection& lacking = results.GetResultCell(3, 5)->GetResults();
        ASSERT_EQ(lacking.Count(), 1);
        EXPECT_TRUE(IsMissingResult(lacking.GetItem(0)));
        EXPECT_EQ(lacking.GetItem(0).GetPercentileCount(), results.PercentileCount());
        EXPECT_FLOAT_EQ(static_cast<float>(complete.GetItem(0).GetPointEstimate()),
                        kind == TAPVResultKind::PooledIncidence ? 24.0f : 24 * 1025.0f);
    }
}

// A figure that comes out beyond single precision, which the results file
// cannot hold, has no number: a pooled or valued result whose point estimate
// has none is missing, as are the results made from it, and one where some
// percentiles have none keeps the others in their places. One warning per
// pooling window and per valuation counts them, on any number of threads.
// Cell (3,4) holds the results of "One" and "Two"; the window pools them by
// Method, each valued by A x AllGoodsIndex (1.025).
TEST_F(ApvRunTest, FiguresBeyondSinglePrecisionAreMissingOrLeftOutAndCounted) {
    struct Case {
        const char* name;
        uint8_t method;
        double point;  // of each function
        std::vector<float> percentiles;
        float a;
        int32_t rows;  // the cells (3,4) and on that hold those results
        bool pooledMissing, valuedMissing;
        std::vector<float> pooled;  // of a pooled result that is not missing
        std::vector<std::string> warnings;
    } cases[] = {
        {"a value beyond single precision",
         pmSubjectiveWeights,
         12,
         {10, 50},
         3e37f,
         1,
         false,
         true,
         {10, 50},
         {"Warning: Valuation \"V1\" of \"Mortality\" in pooling window \"Mortality window\" comes out not a "
          "number (NaN or infinite) in 1 cell, whose result is missing (-345)."}},
        {"a pooled sum beyond single precision",
         pmSumDependent,
         2e38,
         {10, 50},
         1000,
         1,
         true,
         true,
         {},
         {"Warning: The pooled incidence of pooling window \"Mortality window\" comes out not a number (NaN or "
          "infinite) in 1 pooled result, which is missing (-345)."}},
        {"a pooled percentile beyond single precision",
         pmSumDependent,
         12,
         {10, 2e38f},
         1000,
         1,
         false,
         false,
         {20, 20},
         {"Warning: The pooled incidence of pooling window \"Mortality window\" comes out not a number (NaN or "
          "infinite) in 1 of the 2 percentiles of 1 pooled result; their figures come from their other "
          "percentiles."}},
        // The national totals of two cells sum beyond single precision: they weigh nothing, so
        // the weights are equal.
        {"national totals beyond single precision",
         pmFixedEffects,
         2e38,
         {10, 50},
         1e-30f,
         2,
         false,
         false,
         {10, 50},
         {"Warning: The national total of health impact function Mortality (One), from which pooling weighs it, "
          "comes out not a number (NaN or infinite): it is missing (-345) and gives it no weight.",
          "Warning: The national total of health impact function Mortality (Two), from which pooling weighs it, "
          "comes out not a number (NaN or infinite): it is missing (-345) and gives it no weight."}},
        {"figures within single precision", pmSumDependent, 1.5e38, {10, 1.5e38f}, 1, 1, false, false, {20, 3e38f}, {}},
    };
    for (const Case& c : cases)
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
            auto configuration = Configuration({c.a}, "Mortality", "A*AllGoodsIndex", threads);
            configuration->IncidenceTrees().GetItem(0)->GetNode(0)->SetPoolingMethod(c.method);
            auto grid = Incidence(tenth, "Mortality");
            for (int32_t row = 4; row < 4 + c.rows; ++row)
                for (int function = 0; function < 2; ++function)
                    grid->CellAt(3, row).GetResults().Add(Result(c.point, c.percentiles));
            configuration->ResultsGrids().push_back(std::move(grid));
            configuration->PrepareValuationTrees();
            std::unique_ptr<TAPVConfigurationResult> r = configuration->Run();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(configuration->RunWarnings(), c.warnings);
            TResult& pooled =
                r->GetResults(TAPVResultKind::PooledIncidence, 0)->GetResultCell(3, 4)->GetResults().GetItem(0);
            EXPECT_EQ(IsMissingResult(pooled), c.pooledMissing);
            if (!c.pooledMissing) {
                EXPECT_EQ(Percentiles(pooled), c.pooled);
            }
            for (TAPVResultKind kind :
                 {TAPVResultKind::Valuation, TAPVResultKind::AggregatedValuation, TAPVResultKind::PooledValuation}) {
                TResult& value = r->GetResults(kind, 0)->GetResultCell(3, 4)->GetResults().GetItem(0);
                EXPECT_EQ(IsMissingResult(value), c.valuedMissing) << static_cast<int>(kind);
                for (float p : Percentiles(value)) EXPECT_TRUE(std::isfinite(p)) << static_cast<int>(kind);
                EXPECT_LE(std::fabs(value.GetPointEstimate()), std::numeric_limits<float>::max());
            }
        }
}

// Each step of the run that makes results from others warns of those that
// came out without a number, in its own words: the aggregation of the
// incidence and of the valuations, the national totals that weigh the
// incidence and the valuations, the valuation and the pooling of the
// valuations. Rows cells from (58,20) down, which lie in the state, hold the
// results of "One" and "Two" (both alike); the window pools them with
// subjective weights and values the pooled result with each A of Valued.
// Every figure the run keeps is a number or the mark of a missing result, on
// any number of threads.
TEST_F(ApvRunTest, EveryStepWarnsOfTheResultsItMadeWithoutANumber) {
    const std::string v1 = "\"V1\" of \"Mortality\" in pooling window \"Mortality window\"";
    struct Case {
        const char* name;
        double point;  // of each function in each cell
        std::vector<float> percentiles;
        int32_t rows;
        std::vector<float> valued;
        const char* incidenceAggregation;  // none: the results' own grid
        const char* valuationAggregation;  // none: the incidence's
        uint8_t valuationMethod;           // of the valuation tree's root
        std::vector<std::string> warnings;
    } cases[] = {
        {"an aggregated percentile beyond single precision",
         12,
         {10, 3e38f},
         2,
         {1000},
         "State",
         nullptr,
         pmNone,
         {"Warning: Health impact function Mortality (One) aggregated onto \"State\" comes out not a number (NaN or "
          "infinite) in 1 of the 2 percentiles of 1 cell; their figures come from their other percentiles.",
          "Warning: Health impact function Mortality (Two) aggregated onto \"State\" comes out not a number (NaN or "
          "infinite) in 1 of the 2 percentiles of 1 cell; their figures come from their other percentiles."}},
        {"a percentile of the national totals beyond single precision",
         12,
         {10, 3e38f},
         2,
         {1e-30f},
         nullptr,
         nullptr,
         pmNone,
         {"Warning: The national total of health impact function Mortality (One), from which pooling weighs it, "
          "comes out not a number (NaN or infinite) in 1 of its 2 percentiles, which its weight leaves out.",
          "Warning: The national total of health impact function Mortality (Two), from which pooling weighs it, "
          "comes out not a number (NaN or infinite) in 1 of its 2 percentiles, which its weight leaves out."}},
        {"valued percentiles beyond single precision",
         12,
         {10, 2e38f},
         1,
         {1000},
         nullptr,
         nullptr,
         pmNone,
         {"Warning: Valuation " + v1 +
          " comes out not a number (NaN or infinite) in 50 of the 100 percentiles of 1 cell; their figures come "
          "from their other percentiles."}},
        {"values aggregated and totalled beyond single precision",
         2e35,
         {10, 50},
         2,
         {1000},
         nullptr,
         "State",
         pmNone,
         {"Warning: Valuation " + v1 +
              " aggregated onto \"State\" comes out not a number (NaN or infinite) in 1 cell, whose result is "
              "missing (-345).",
          "Warning: The national total of valuation " + v1 +
              ", from which pooling weighs it, comes out not a number (NaN or infinite): it is missing (-345) and "
              "gives it no weight."}},
        {"pooled values beyond single precision",
         2e35,
         {10, 50},
         1,
         {1000, 1000},
         nullptr,
         nullptr,
         pmSumDependent,
         {"Warning: The pooled valuation of pooling window \"Mortality window\" comes out not a number (NaN or "
          "infinite) in 1 pooled result, which is missing (-345)."}},
    };
    for (const Case& c : cases)
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
            auto configuration = Configuration(c.valued, "Mortality", "A*AllGoodsIndex", threads);
            if (c.incidenceAggregation)
                configuration->SetIncidenceAggregation(setup->GetGridDefinitions().FindByName(c.incidenceAggregation));
            if (c.valuationAggregation)
                configuration->SetValuationAggregation(setup->GetGridDefinitions().FindByName(c.valuationAggregation));
            auto grid = Incidence(tenth, "Mortality");
            for (int32_t row = 20; row < 20 + c.rows; ++row)
                for (int function = 0; function < 2; ++function)
                    grid->CellAt(58, row).GetResults().Add(Result(c.point, c.percentiles));
            configuration->ResultsGrids().push_back(std::move(grid));
            configuration->PrepareValuationTrees();
            configuration->ValuationTrees().GetItem(0)->GetNode(0)->SetPoolingMethod(c.valuationMethod);
            std::unique_ptr<TAPVConfigurationResult> r = configuration->Run();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(configuration->RunWarnings(), c.warnings);
            for (TResultGrid* made :
                 {r->AggregatedIncidenceResults(), r->GetResults(TAPVResultKind::PooledIncidence, 0),
                  r->GetResults(TAPVResultKind::Valuation, 0), r->GetResults(TAPVResultKind::AggregatedValuation, 0),
                  r->GetResults(TAPVResultKind::PooledValuation, 0)})
                made->ForEachCell([&](TGridCell& cell) {
                    TResultCollection& results = static_cast<TResultGridCell&>(cell).GetResults();
                    for (int32_t i = 0; i < results.Count(); ++i) {
                        const TResult& result = results.GetItem(i);
                        if (IsMissingResult(result)) continue;
                        EXPECT_TRUE(IsSingleNumber(result.GetPointEstimate()));
                        for (int32_t p = 0; p < result.GetPercentileCount(); ++p)
                            EXPECT_TRUE(IsSingleNumber(result.GetPercentile(p)));
                    }
                });
        }
}

// Where the results of one pooled function are missing in a cell and those
// of the other are not, the pooling combines figures over different people
// when it combines cells: an aggregation onto another grid, or the national
// totals behind fixed-effects weights. The run names the node once, with the
// cells and people each function covers; pooling cell by cell (subjective
// weights on the results' own grid) combines none, and inputs missing in the
// same cells cover the same; on any number of threads.
TEST_F(ApvRunTest, NodesThatPoolInputsOfUnequalCoverageAreNamedOnce) {
    const std::string warning =
        "Warning: Pooling window \"Mortality window\" pools inputs of unequal coverage at node \"Mortality\": "
        "\"One\" has results in 2 cells (300 people), \"Two\" in 3 cells (600 people); its pooled figures "
        "combine results over different people.";
    struct Case {
        const char* name;
        uint8_t method;
        const char* aggregation;  // none: the results' own grid
        bool bothMissing;         // (3,5) lacks both functions' results, not One's alone
        std::vector<std::string> warnings;
    } cases[] = {
        {"fixed effects weigh by totals", pmFixedEffects, nullptr, false, {warning}},
        {"an aggregation combines cells", pmSubjectiveWeights, "State", false, {warning}},
        {"subjective weights cell by cell", pmSubjectiveWeights, nullptr, false, {}},
        {"inputs missing in the same cells", pmFixedEffects, "State", true, {}},
    };
    for (const Case& c : cases)
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
            auto configuration = Configuration({1000}, "Mortality", "A*AllGoodsIndex", threads);
            configuration->IncidenceTrees().GetItem(0)->GetNode(0)->SetPoolingMethod(c.method);
            if (c.aggregation)
                configuration->SetIncidenceAggregation(setup->GetGridDefinitions().FindByName(c.aggregation));
            auto grid = Incidence(tenth, "Mortality");
            for (int32_t row : {4, 5, 6}) {
                TResultCollection& results = grid->CellAt(58, row + 16).GetResults();
                results.Add(row == 5 ? CreateMissingResult(2)
                                     : TPopulationResult::FromSingles({10, 50}, 12, 0, 150, 1));
                results.Add(row == 5 && c.bothMissing ? CreateMissingResult(2)
                                                      : TPopulationResult::FromSingles({20, 40}, 28, 0, 200, 1));
            }
            configuration->ResultsGrids().push_back(std::move(grid));
            configuration->PrepareValuationTrees();
            ASSERT_NE(configuration->Run(), nullptr);
            EXPECT_EQ(configuration->RunWarnings(), c.warnings);
        }
}

// A valuation that reads a gridded setup variable values a cell as if the
// variable were 0 where none of its values reached: the run says so once
// per valuation and variable, counting the cells valued, and says which rows
// of the variable were skipped (once, though each window reads them). The
// dataset "Incomes" holds "median_income" at (3,4) and beyond the grid, and
// "Households" at (3,4) and (3,5), which makes (3,5) a cell without income.
TEST_F(ApvRunTest, CellsValuedWithoutAGriddedVariableAreCountedInAWarning) {
    TDbObject sql(setup->Connection());
    ASSERT_EQ(sql.ExecSQL("INSERT INTO SetupVariableDataSets SELECT NEXT VALUE FOR Seq_SetupVariableDataSets, "
                          "SetupID, 'Incomes' FROM Setups WHERE SetupName = 'North Carolina'"),
              1);
    for (const char* name : {"median_income", "Households"})
        ASSERT_EQ(sql.ExecSQL(std::string("INSERT INTO SetupVariables SELECT NEXT VALUE FOR Seq_SetupVariables, "
                                          "d.SetupVariableDataSetID, '") +
                              name +
                              "', g.GridDefinitionID FROM SetupVariableDataSets d JOIN GridDefinitions g ON "
                              "g.SetupID = d.SetupID WHERE d.SetupVariableDataSetName = 'Incomes' AND "
                              "g.GridDefinitionName = 'Tenth Degree'"),
                  1);
    // The sample's "NC Variables" holds a median_income too.
    const std::string incomes =
        "SetupVariableDataSetID = (SELECT SetupVariableDataSetID FROM SetupVariableDataSets "
        "WHERE SetupVariableDataSetName = 'Incomes')";
    const std::string id =
        "(SELECT SetupVariableID FROM SetupVariables WHERE " + incomes + " AND SetupVariableName = '";
    for (const std::string& values : {id + "median_income'), 3, 4, 52000", id + "median_income'), 999, 999, 1",
                                      id + "Households'), 3, 4, 1", id + "Households'), 3, 5, 1"})
        ASSERT_EQ(sql.ExecSQL("INSERT INTO SetupGeographicVariables SELECT " + values + " FROM RDB$DATABASE"), 1);
    FreeGlobals();  // the setup read its datasets before
    SampleLibraryFixture::SetUp();
    tenth = setup->GetGridDefinitions().FindByName("Tenth Degree");

    auto configuration = Configuration({1000}, "Mortality", "median_income*WageIndex");
    configuration->SetupVariableDataSetName = "Incomes";
    auto grid = Incidence(tenth, "Mortality");
    for (int32_t row : {4, 5}) {
        grid->CellAt(3, row).GetResults().Add(Result(12, {10, 50}));
        grid->CellAt(3, row).GetResults().Add(Result(28, {20, 40}));
    }
    configuration->ResultsGrids().push_back(std::move(grid));
    configuration->PrepareValuationTrees();
    std::unique_ptr<TAPVConfigurationResult> r = configuration->Run();
    // The other tests of the suite share the library.
    TDbObject after(setup->Connection());
    after.ExecSQL(
        "DELETE FROM SetupGeographicVariables WHERE SetupVariableID IN (SELECT SetupVariableID FROM "
        "SetupVariables WHERE " +
        incomes + ")");
    after.ExecSQL("DELETE FROM SetupVariables WHERE " + incomes);
    after.ExecSQL("DELETE FROM SetupVariableDataSets WHERE SetupVariableDataSetName = 'Incomes'");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(configuration->RunWarnings(),
              (std::vector<std::string>{
                  "Warning: 1 gridded values of setup variable \"median_income\" were skipped: 0 could not be read, "
                  "1 lie outside grid definition \"Tenth Degree\", 0 are missing values.",
                  "Warning: Setup variable \"median_income\" has no value in 1 cell valued by valuation \"V1\" of "
                  "pooling window \"Mortality window\"; it counts as 0 there."}));
    TResultGrid& valued = *r->GetResults(TAPVResultKind::Valuation, 0);
    EXPECT_GT(valued.GetResultCell(3, 4)->GetResults().GetItem(0).GetPointEstimate(), 0);
    EXPECT_EQ(valued.GetResultCell(3, 5)->GetResults().GetItem(0).GetPointEstimate(), 0);
}

// Two valuations of one pooled result: two consecutive rows, and the
// valuation tree's elements numbered as the rows.
TEST_F(ApvRunTest, TwoValuationsGiveConsecutiveRowsAndNumberedElements) {
    auto configuration = Configuration({1000, 2000});
    configuration->PrepareValuationTrees();
    TPoolingTree& tree = *configuration->ValuationTrees().GetItem(0);
    EXPECT_EQ(tree.LevelNames(), Keys({"Endpoint Group", "ValuationMethod"}));
    ASSERT_EQ(tree.ElementCount(), 2);
    EXPECT_EQ(tree.GetElement(0)->Keys(), Keys({"Mortality", "V1"}));
    EXPECT_EQ(tree.GetElement(0)->Index(), 0);
    EXPECT_EQ(tree.GetElement(1)->Keys(), Keys({"Mortality", "V2"}));
    EXPECT_EQ(tree.GetElement(1)->Index(), 1);

    auto grid = Incidence(tenth, "Mortality");
    TResultGridCell& cell = grid->CellAt(1, 1);
    cell.GetResults().Add(Result(12, {10, 50}));
    cell.GetResults().Add(Result(28, {20, 40}));
    configuration->ResultsGrids().push_back(std::move(grid));
    auto r = configuration->Run();
    TResultGrid& valued = *r->GetResults(TAPVResultKind::Valuation, 0);
    ASSERT_EQ(valued.Infos().Count(), 2);
    EXPECT_EQ(valued.Infos().GetItem(0).GetValue("ValuationMethod"), "V1 | 30-99");
    EXPECT_EQ(valued.Infos().GetItem(1).GetValue("ValuationMethod"), "V2 | 30-99");
    TResultCollection& v = valued.GetResultCell(1, 1)->GetResults();
    EXPECT_FLOAT_EQ(static_cast<float>(v.GetItem(0).GetPointEstimate()), 24 * 1025.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(v.GetItem(1).GetPointEstimate()), 24 * 2050.0f);
}

// A window that draws random numbers (an independent sum by sampling) over
// many cells: the same seed gives the same figures on 1 and 4 threads, and
// the valuation pooling, which draws on from where the incidence pooling left
// the run's random source, takes the same numbers too.
TEST_F(ApvRunTest, SameFiguresOnAnyNumberOfThreads) {
    auto run = [&](unsigned threads) {
        auto configuration = Configuration({1000, 3000}, "Mortality", "A*AllGoodsIndex", threads);
        TPoolingNode& node = *configuration->IncidenceTrees().GetItem(0)->GetNode(0);
        node.SetPoolingMethod(pmSumIndependent);
        node.SetMonteCarloIterations(50);
        configuration->PrepareValuationTrees();
        configuration->ValuationTrees().GetItem(0)->GetNode(0)->SetPoolingMethod(pmSumIndependent);
        auto grid = Incidence(tenth, "Mortality");
        for (int32_t c = 1; c <= 12; ++c)
            for (int32_t row = 1; row <= 10; ++row) {
                TResultGridCell& cell = grid->CellAt(c, row);
                cell.GetResults().Add(Result(c, {float(c), float(c + row)}));
                cell.GetResults().Add(Result(row, {float(row), float(2 * row + c)}));
            }
        configuration->ResultsGrids().push_back(std::move(grid));
        auto r = configuration->Run();
        std::vector<float> figures;
        for (TResultGrid* g :
             {r->GetResults(TAPVResultKind::PooledIncidence, 0), r->GetResults(TAPVResultKind::Valuation, 0),
              r->GetResults(TAPVResultKind::PooledValuation, 0)})
            g->ForEachCell([&](TGridCell& cell) {
                TResultCollection& results = static_cast<TResultGridCell&>(cell).GetResults();
                for (int32_t i = 0; i < results.Count(); ++i) {
                    figures.push_back(static_cast<float>(results.GetItem(i).GetPointEstimate()));
                    for (float p : Percentiles(results.GetItem(i))) figures.push_back(p);
                }
            });
        return figures;
    };
    const std::vector<float> one = run(1);
    EXPECT_GT(one.size(), 120u * 100);
    EXPECT_EQ(run(4), one);
    EXPECT_EQ(run(1), one);
}

// Settings carried from the stored valuation tree to the prepared one, and
// the key match that decides which nodes correspond.
TEST_F(ApvRunTest, PreparedTreesKeepTheStoredNodeSettings) {
    struct Case {
        const char* name;
        TStringArray node, other;
        bool match;
    };
    const Case cases[] = {
        {"same key at the first level", Keys({"Mortality"}), Keys({"mortality", "x"}), true},
        {"different key", Keys({"Mortality"}), Keys({"Asthma"}), false},
        {"key at a deeper level", Keys({"", "One"}), Keys({"", "ONE"}), true},
        {"other lacks the level", Keys({"", "One"}), Keys({"One"}), false},
        {"node without keys", Keys({"", ""}), Keys({"Any"}), true},
    };
    for (const Case& c : cases) {
        auto node = TPoolingNode::CreateFromKeys(c.node, 0);
        auto other = TPoolingNode::CreateFromKeys(c.other, 0);
        EXPECT_EQ(PoolingNodeKeysMatch(*node, *other), c.match) << c.name;
    }

    auto configuration = Configuration({1000, 2000});
    TPoolingTree& stored = *configuration->ValuationTrees().GetItem(0);
    stored.GetNode(0)->SetPoolingMethod(pmSubjectiveWeights);
    stored.GetNode(0)->SetMonteCarloIterations(77);
    stored.SetMonteCarloIterations(99);
    configuration->PrepareValuationTrees();
    TPoolingTree& prepared = *configuration->ValuationTrees().GetItem(0);
    EXPECT_EQ(prepared.MonteCarloIterations(), 99);
    EXPECT_EQ(prepared.PoolingWindowName(), "Mortality window");
    ASSERT_EQ(prepared.NodeCount(), 1);
    EXPECT_EQ(prepared.GetNode(0)->PoolingMethod(), pmSubjectiveWeights);
    EXPECT_EQ(prepared.GetNode(0)->MonteCarloIterations(), 77);
    EXPECT_EQ(prepared.PooledLeafNodeCount(), 1);
}

// The functions of the configuration results must be the APV file's, in
// order: the first that differs is named and the windows stay.
TEST_F(ApvRunTest, ResultsOfOtherFunctionsAreRefusedNamingTheFirstThatDiffers) {
    struct Case {
        const char* name;
        std::vector<const char*> results;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"the same functions", {"One", "Two"}, ""},
        {"the second differs",
         {"One", "Three"},
         "the APV file's function 2 \"Mortality (Two)\" differs from the results' \"Mortality (Three)\"."},
        {"a function more",
         {"One", "Two", "Four"},
         "the results' function 3 \"Mortality (Four)\" is not in the APV file."},
        {"a function less", {"One"}, "the APV file's function 2 \"Mortality (Two)\" is not in the results."},
    };
    for (const Case& c : cases) {
        TConfiguration run;
        for (const char* author : c.results) run.CRFunctions().Add(Function(author));
        TConfigurationResultsGrid grid(tenth);
        grid.SetConfiguration(run);
        grid.AddFunctionColumns();
        const std::string file = Out.File(std::string(c.name) + ".cfgr");
        grid.SaveToFile(file);

        auto configuration = Configuration();
        try {
            configuration->SetConfigurationResultsFile(file);
            EXPECT_EQ(std::string(c.message), "") << c.name;
            configuration->LoadConfigurationResultsGrid(file);
            ASSERT_EQ(configuration->ResultsGrids().size(), 1u);
            EXPECT_EQ(configuration->LogInfos.size(), 1u);
            EXPECT_EQ(configuration->LogInfos[0].CFGRFilename, file);
            EXPECT_EQ(configuration->GridDefinitionName, "Tenth Degree");
        } catch (const EApvRunError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The APV file does not match the configuration results file " + file + ": " + c.message)
                << c.name;
            EXPECT_EQ(configuration->IncidenceTrees().Count(), 1) << c.name;
            EXPECT_EQ(configuration->StoredCRFunctions().Count(), 2) << c.name;
        }
    }
}

// What ends a run: no results, results on a definition the library lacks
// (no result), and income growth without an "Endpoint Group" column; a
// factor the configuration lacks leaves the group's results as they are.
TEST_F(ApvRunTest, FaultsThatEndARunAndGroupsWithoutAFactor) {
    auto none = Configuration();
    EXPECT_THROW(none->Run(), EApvRunError);

    auto foreign = Configuration();
    TbGridDefinition elsewhere(nullptr);
    elsewhere.Rec = tenth->Rec;
    elsewhere.Rec.GridDefinitionID = -1;
    elsewhere.Rec.GridDefinitionName = "Elsewhere";
    foreign->ResultsGrids().push_back(Incidence(&elsewhere, "Mortality"));
    EXPECT_EQ(foreign->Run(), nullptr);

    auto noGroup = Configuration();
    noGroup->IncidenceTrees().GetItem(0)->LevelNames() = Keys({"Group", "Author"});
    noGroup->IGAFDataSetName = "By hand";
    noGroup->ResultsGrids().push_back(Incidence(tenth, "Mortality"));
    try {
        noGroup->Run();
        FAIL() << "no error";
    } catch (const EApvRunError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The pooled results of the pooling window \"Mortality window\" have no column \"Endpoint "
                  "Group\", which the income growth adjustment reads.");
    }

    // Asthma has no factor: its results keep their values.
    auto asthma = Configuration({1000}, "Asthma");
    asthma->IGAFDataSetName = "By hand";
    asthma->SetIncomeGrowthAdjustmentFactor({-1, 2021, 1.25f, "", 0, 0, "Mortality"}, 0);
    EXPECT_EQ(asthma->GetIncomeGrowthAdjustmentFactor("Asthma"), MissingValue);
    EXPECT_EQ(asthma->GetIncomeGrowthAdjustmentFactor("mortality"), MissingValue);
    auto grid = Incidence(tenth, "Asthma");
    TResultGridCell& cell = grid->CellAt(2, 2);
    cell.GetResults().Add(Result(12, {10, 50}));
    cell.GetResults().Add(Result(28, {20, 40}));
    asthma->ResultsGrids().push_back(std::move(grid));
    asthma->PrepareValuationTrees();
    auto r = asthma->Run();
    ASSERT_NE(r, nullptr);
    TResultCollection& v = r->GetResults(TAPVResultKind::Valuation, 0)->GetResultCell(2, 2)->GetResults();
    EXPECT_FLOAT_EQ(static_cast<float>(v.GetItem(0).GetPointEstimate()), 24 * 1025.0f);

    // Missing values stay missing; a factor of 0 or less changes nothing.
    TResultInfoCollection infos;
    infos.GetKeys() = Keys({"Endpoint Group"});
    for (const char* group : {"Mortality", "Asthma", "Zero"}) infos.AddNew().SetValue("Endpoint Group", group);
    asthma->SetIncomeGrowthAdjustmentFactor({-1, 2021, 0, "", 0, 0, "Zero"}, 1);
    TResultCollection results;
    results.SetResultInfoCollection(&infos);
    for (int i = 0; i < 3; ++i) results.Add(Result(MissingValue, {2, MissingValue}));
    asthma->ApplyIncomeGrowthAdjustment(results);
    EXPECT_EQ(results.GetItem(0).GetPointEstimate(), MissingValue);
    EXPECT_EQ(Percentiles(results.GetItem(0)), (std::vector<float>{2.5f, MissingValue}));
    EXPECT_EQ(Percentiles(results.GetItem(1)), (std::vector<float>{2, MissingValue}));
    EXPECT_EQ(Percentiles(results.GetItem(2)), (std::vector<float>{2, MissingValue}));
}

// Run APV of an APV file without a seed and no -RandomSeed: the run seeds
// from the clock and prints the seed in one line, which the results record.
TEST_F(ApvRunTest, ClockSeedIsPrintedAndRecorded) {
    TConfiguration run;
    for (const char* author : {"One", "Two"}) run.CRFunctions().Add(Function(author));
    TConfigurationResultsGrid grid(tenth);
    grid.SetConfiguration(run);
    grid.AddFunctionColumns();
    grid.SetPercentileCount(2);
    TResultGridCell& cell = grid.CellAt(5, 6);
    cell.GetResults().Add(Result(12, {10, 50}));
    cell.GetResults().Add(Result(28, {20, 40}));
    grid.SaveToFile(Out.File("r.cfgr"));
    auto configuration = Configuration();
    configuration->RandomSeed = -1;
    configuration->IncidenceTrees().GetItem(0)->LevelNames() = Keys({"Endpoint Group", "Author"});
    configuration->SaveToFile(Out.File("c.apv"));

    const int32_t before = TApvConfiguration::ClockSeed();
    ParseOutcome outcome = ProcessText(
        "Commands\nSetActiveSetup -ActiveSetup \"North Carolina\"\nRun APV -APVFilename \"" + Out.File("c.apv") +
        "\" -ResultsFilename \"" + Out.File("r.apvr") + "\" -CFGRFilename \"" + Out.File("r.cfgr") + "\"\n");
    const int32_t after = TApvConfiguration::ClockSeed();
    ASSERT_EQ(outcome.Error, "") << outcome.Output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(outcome.Output, m,
                                  std::regex("\nRandom seed (\\d+) \\(from the clock; give -RandomSeed (\\d+) to "
                                             "repeat this run\\)\\.\n")))
        << outcome.Output;
    EXPECT_EQ(m[1], m[2]);
    const int32_t seed = std::stoi(m[1]);
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
    auto saved = TAPVConfigurationResult::LoadAPVResult(Out.File("r.apvr"), Context());
    EXPECT_EQ(saved->FirstSeed, seed);
    EXPECT_EQ(saved->SecondSeed, seed);
    EXPECT_EQ(saved->Configuration()->RandomSeed, seed);
}

}  // namespace
}  // namespace kestro::test
