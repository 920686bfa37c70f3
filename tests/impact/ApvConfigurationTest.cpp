// The aggregation, pooling and valuation configuration and the APV file.
#include "impact/apv/ApvConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ResultTestSupport.h"
#include "core/GridTestSupport.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/storage/Stream.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::Keys;

using test::MessageOf;

// The two streams that the stream helpers read and change in an APV file.
const std::vector<std::string> APVStreams = {"TApvConfiguration", "Log"};

// These functions differ only in author; they fill the stored functions and both valuation lists.
std::unique_ptr<TCRFunction> AuthorFunction(const std::string& author) {
    auto f = std::make_unique<TCRFunction>();
    TCRFunctionRecord& r = f->FunctionRecord().Rec;
    r.EndpointGroup = "Mortality", r.Endpoint = "Mortality, All Cause";
    r.Pollutant = "PM2.5", r.Metric = "D24HourMean", r.Author = author;
    r.FunctionalForm = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
    r.Beta = 0.005;
    f->StartAge = 30, f->EndAge = 99;
    return f;
}

// Two functions pooled in one window: "Mortality" > "Mortality, All Cause" > authors.
std::unique_ptr<TPoolingTree> Tree(const std::string& window) {
    // The tree has three levels and two leaves that differ only in author; the later QALY lists
    // follow the leaf order, so leaf 1 names "Two".
    auto tree = std::make_unique<TPoolingTree>();
    tree->SetPoolingWindowName(window);
    tree->LevelNames() = Keys({"Endpoint Group", "Endpoint", "Author"});
    tree->AddElement(Keys({"Mortality", "Mortality, All Cause", "One"}), 0);
    tree->AddElement(Keys({"Mortality", "Mortality, All Cause", "Two"}), 1);
    return tree;
}

// The function is shared, and A scales the all-goods index.
std::unique_ptr<TValuation> Valuation(const std::string& name, float a) {
    auto function = std::make_shared<TbValuationFunction>();
    function->Rec.FunctionalForm = "A*AllGoodsIndex";
    function->Rec.A = a;
    function->Rec.Qualifier = "VSL";
    function->Rec.StartAge = 30, function->Rec.EndAge = 99;
    auto valuation = std::make_unique<TValuation>();
    valuation->SetFunction(function);
    valuation->SetName(name);
    return valuation;
}

// Every part of the configuration holds something.
std::unique_ptr<TApvConfiguration> Full(TbGridDefinition& incidence, TbGridDefinition& valuation) {
    auto c = std::make_unique<TApvConfiguration>();
    c->LogInfo.BaselineAQG = "base.aqg", c->LogInfo.PopulationYear = 2020, c->LogInfo.LatinHypercubePoints = 20;
    c->ConfigurationResultsFileName = "old.cfgr";
    // One log entry for a.cfgr, copying the configuration's own log info.
    c->LogInfos.push_back({"a.cfgr", c->LogInfo});
    c->GridDefinitionName = "County";
    c->StoredCRFunctions().Add(AuthorFunction("One"));
    c->StoredCRFunctions().Add(AuthorFunction("Two"));
    // The incidence and QALY aggregations share the State definition, so both read back as
    // "State".
    c->SetIncidenceAggregation(&incidence);
    c->SetValuationAggregation(&valuation);
    c->IncidenceTrees().Add(Tree("Mortality window"));
    auto list = std::make_unique<TValuationCollectionAndCRFunction>();
    list->SetCRFunction(AuthorFunction("Pooled"));
    list->Add(Valuation("VSL", 7.4e6f));
    list->Add(Valuation("Half", 3.7e6f));
    // emplace_back creates window 0's list, which GetValuations(0, 0) reaches.
    c->ValuationLists().emplace_back().push_back(std::move(list));
    c->ValuationTrees().Add(Tree("Valuation window"));
    auto qaly = std::make_unique<TQALYValuationCollectionAndCRFunction>();
    qaly->SetCRFunction(AuthorFunction("QALY"));
    auto q = std::make_unique<TQALYValuation>();
    // ValueCount matches the two values.
    q->StartAge = 30, q->EndAge = 99, q->ValueCount = 2, q->Values = {1.5f, 2.5f}, q->Multiplier = 3;
    qaly->Add(std::move(q));
    c->QALYLists().emplace_back().push_back(std::move(qaly));
    c->QALYTrees().Add(Tree("QALY window"));
    c->SetQALYAggregation(&incidence);
    // The damage test finds these bytes: a one-byte method of 2, then 700, then the seed 17 and
    // currency year 2010 written right after them.
    c->SetDefaultAdvancedPoolingMethod(2);
    c->SetDefaultMonteCarloIterations(700);
    c->RandomSeed = 17, c->CurrencyYear = 2010, c->QALYRandomSeed = 5;
    c->SortIncidenceLHPs = false, c->SkipQALYWeights = false;
    c->SetupVariableDataSetName = "Variables", c->InflationDataSetName = "Inflation";
    c->IGAFDataSetName = "Income Growth", c->IGAFYear = 2020;
    // The test reads back the mean, the distribution, P2 and the endpoint groups of these entries.
    c->IncomeGrowthFactors.push_back({-1, 0, 1.25f, "Normal", 0.1f, 0.2f, "Mortality"});
    c->IncomeGrowthFactors.push_back({-1, 0, 1.5f, "None", 0, 0, "Chronic Bronchitis"});
    c->LagAdjustmentText = "0.9";
    return c;
}

std::string StreamOf(TApvConfiguration& c) {
    TMemoryStream s("apv");
    // Serializes with Write into memory, so that byte streams can be compared directly.
    c.Write(s);
    return s.Bytes();
}

std::unique_ptr<TApvConfiguration> ReadBack(const std::string& bytes) {
    auto c = std::make_unique<TApvConfiguration>();
    TMemoryStream s(bytes, "apv");
    // Nothing may remain after Read: the reader must take exactly the rows the stream holds.
    c->Read(s);
    EXPECT_EQ(s.Remaining(), 0);
    return c;
}

class ApvFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return Temp.File(name); }
    test::TempFolder Temp{"apv"};
    // Four columns by three rows, whose 4 and 3 the damage test locates after the name.
    std::unique_ptr<TbGridDefinition> Incidence = test::RegularDefinition("State", 4, 3);
    std::unique_ptr<TbGridDefinition> Valuation = test::RegularDefinition("Nation", 1, 1);
};

TEST_F(ApvFileTest, NewConfigurationReadsBackWithTheDefaults) {
    TApvConfiguration fresh;
    fresh.SaveToFile(Path("new.apv"));
    TApvConfiguration c;
    c.LoadFromFile(Path("new.apv"));
    EXPECT_EQ(c.RandomSeed, -1);
    EXPECT_EQ(c.CurrencyYear, 2000);
    EXPECT_EQ(c.DefaultMonteCarloIterations(), 5000);
    EXPECT_EQ(c.DefaultAdvancedPoolingMethod(), 0);
    EXPECT_EQ(c.IGAFYear, -1);
    EXPECT_EQ(c.LagAdjustmentText, "1");
    EXPECT_TRUE(c.SortIncidenceLHPs);
    EXPECT_TRUE(c.SkipQALYWeights);
    EXPECT_EQ(c.IncidenceTrees().Count() + c.ValuationTrees().Count() + c.QALYTrees().Count(), 0);
    EXPECT_TRUE(c.IncomeGrowthFactors.empty());
    EXPECT_EQ(c.IncidenceAggregation(), nullptr);
    // Without an income growth dataset: an empty name and -1 twice before the lag adjustment.
    const std::string bytes = test::ReadStreams(Path("new.apv"), APVStreams)["TApvConfiguration"];
    // By OlderStream's layout, the two integers after the empty name sit where the year and the
    // factor count go. The lag text "1" follows, then the QALY tree count 0 and another zero.
    const std::string tail = test::StringBytes("") + test::Int32Bytes(-1) + test::Int32Bytes(-1) +
                             test::StringBytes("1") + test::Int32Bytes(0) + test::Int32Bytes(0);
    EXPECT_NE(bytes.find(tail), std::string::npos);
}

TEST_F(ApvFileTest, EveryPartReadsBackAndSavesTheSameBytes) {
    auto saved = Full(*Incidence, *Valuation);
    saved->SaveToFile(Path("full.apv"));
    TApvConfiguration c;
    c.LoadFromFile(Path("full.apv"));

    EXPECT_EQ(c.ConfigurationResultsFileName, "old.cfgr");
    ASSERT_EQ(c.LogInfos.size(), 1u);
    EXPECT_EQ(c.LogInfos[0].CFGRFilename, "a.cfgr");
    EXPECT_EQ(c.LogInfos[0].ConfigurationLogInfo.PopulationYear, 2020);
    EXPECT_EQ(c.GridDefinitionName, "County");
    ASSERT_EQ(c.StoredCRFunctions().Count(), 2);
    // Compares the whole function, not just its author.
    EXPECT_TRUE(c.StoredCRFunctions().GetItem(1).SameAs(saved->StoredCRFunctions().GetItem(1)));
    ASSERT_NE(c.IncidenceAggregation(), nullptr);
    EXPECT_EQ(c.IncidenceAggregation()->Rec.GridDefinitionName, "State");
    EXPECT_EQ(c.IncidenceAggregation()->Rec.Columns, 4);
    EXPECT_EQ(c.ValuationAggregation()->Rec.GridDefinitionName, "Nation");
    EXPECT_EQ(c.QALYAggregation()->Rec.GridDefinitionName, "State");
    ASSERT_EQ(c.IncidenceTrees().Count(), 1);
    EXPECT_EQ(c.IncidenceTrees().GetItem(0)->PoolingWindowName(), "Mortality window");
    EXPECT_EQ(c.IncidenceTrees().GetItem(0)->PooledLeafNodeCount(), 2);  // no pooling method: each function
    TValuationCollectionAndCRFunction* list = c.GetValuations(0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->CRFunction()->FunctionRecord().Rec.Author, "Pooled");
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetItem(1)->Name(), "Half");
    EXPECT_EQ(list->GetItem(1)->GetA(), 3.7e6f);
    // An out-of-range window or list index gives nullptr instead of throwing.
    EXPECT_EQ(c.GetValuations(0, 1), nullptr);
    EXPECT_EQ(c.GetValuations(1, 0), nullptr);
    EXPECT_EQ(c.GetValuations(-1, 0), nullptr);
    TQALYValuationCollectionAndCRFunction* qaly = c.GetQALYValuations(0, 0);
    ASSERT_NE(qaly, nullptr);
    EXPECT_EQ(qaly->GetItem(0)->Values, (TSingleArray{1.5f, 2.5f}));
    EXPECT_EQ(c.QALYTrees().GetItem(0)->PoolingWindowName(), "QALY window");
    EXPECT_EQ(c.DefaultAdvancedPoolingMethod(), 2);
    EXPECT_EQ(c.DefaultMonteCarloIterations(), 700);
    // The valuation tree was added before Full set the defaults, yet it reads back with 700.
    EXPECT_EQ(c.ValuationTrees().GetItem(0)->MonteCarloIterations(), 700);
    EXPECT_EQ(c.RandomSeed, 17);
    EXPECT_EQ(c.CurrencyYear, 2010);
    EXPECT_EQ(c.QALYRandomSeed, 5);
    EXPECT_FALSE(c.SortIncidenceLHPs);
    EXPECT_FALSE(c.SkipQALYWeights);
    EXPECT_EQ(c.SetupVariableDataSetName, "Variables");
    EXPECT_EQ(c.InflationDataSetName, "Inflation");
    EXPECT_EQ(c.IGAFDataSetName, "Income Growth");
    EXPECT_EQ(c.IGAFYear, 2020);
    ASSERT_EQ(c.IncomeGrowthFactors.size(), 2u);
    EXPECT_EQ(c.IncomeGrowthFactors[0].Mean, 1.25f);
    EXPECT_EQ(c.IncomeGrowthFactors[0].P2, 0.2f);
    EXPECT_EQ(c.IncomeGrowthFactors[0].Distribution, "Normal");
    EXPECT_EQ(c.IncomeGrowthFactors[1].EndpointGroups, "Chronic Bronchitis");
    EXPECT_EQ(c.LagAdjustmentText, "0.9");

    // What was read writes the bytes it was read from; so does a copy, which
    // outlives its source and keeps its defaults on every tree.
    const std::string bytes = StreamOf(*saved);
    EXPECT_EQ(StreamOf(c), bytes);
    // A copy of what was read must write the same bytes as the original.
    auto copy = TApvConfiguration::CreateCopy(c);
    EXPECT_EQ(StreamOf(*copy), bytes);
    auto copyOfSaved = TApvConfiguration::CreateCopy(*saved);
    // The source is destroyed before the copy writes its stream.
    saved.reset();
    EXPECT_EQ(StreamOf(*copyOfSaved), bytes);
    EXPECT_EQ(copyOfSaved->QALYTrees().GetItem(0)->AdvancedPoolingMethod(), 2);
    // A copy starts with no result grids.
    EXPECT_TRUE(copyOfSaved->ResultsGrids().empty());
}

// The stream of a configuration of one incidence tree as a file of Version
// wrote it: the rows that version had, each with the value Full gives it.
std::string OlderStream(int32_t version, const TPoolingTree& tree, int32_t qalyTrees) {
    TMemoryStream s("older");
    // Versions at or below UntaggedVersion have no tag. Above it, the version is zero-padded to
    // nine digits, so 20401 gives "X@X@000020401".
    if (version > UntaggedVersion) {
        std::string digits = std::to_string(version);
        s.WriteString("X@X@" + std::string(9 - digits.size(), '0') + digits);
    }
    TConfigurationLogInfo info;
    info.BaselineAQG = "old.aqg", info.PopulationYear = 2005;
    WriteConfigurationLogInfo(info, s);
    s.WriteString("first.cfgr");
    // From 20403 on, a zero LogInfos count and a grid definition name follow. Earlier files have
    // only the one CFGR name, which the reader turns into a single LogInfos entry.
    if (version >= 20403) {
        s.WriteInt32(0);
        s.WriteString("County");
    }
    s.WriteInt32(0);  // functions
    // The byte is 0 because there is no aggregation.
    s.WriteByte(0);   // no incidence aggregation
    s.WriteInt32(1);
    tree.SaveToStream(s);
    s.WriteInt32(0);  // valuation lists
    s.WriteByte(0);
    s.WriteInt32(0);  // valuation trees
    // The default pooling method is 1, then 900 Monte Carlo iterations, seed 42 and currency year
    // 2005, as the test expects.
    s.WriteByte(1);
    s.WriteInt32(900);
    s.WriteInt32(42);
    s.WriteInt32(2005);
    // Before 20405 this row is absent, and SortIncidenceLHPs stays true.
    if (version >= 20405) s.WriteBoolean(false);
    s.WriteString("Variables");
    s.WriteString("Inflation");
    // From 20401 on, the income growth rows hold a name, a year, a count of one factor, that
    // factor's five fields, then the lag text.
    if (version >= 20401) {
        s.WriteString("Growth");
        s.WriteInt32(2015);
        s.WriteInt32(1);
        s.WriteSingle(1.1f), s.WriteSingle(0), s.WriteSingle(0), s.WriteString("None"), s.WriteString("Mortality");
        s.WriteString("0.5");
    }
    if (version >= 20402) {
        // From 20402 on: the QALY trees, a zero list count, no aggregation and QALY seed 8.
        s.WriteInt32(qalyTrees);
        for (int32_t i = 0; i < qalyTrees; ++i) tree.SaveToStream(s);
        s.WriteInt32(0);
        s.WriteByte(0);
        s.WriteInt32(8);  // QALY seed
    }
    // From 30002 on, SkipQALYWeights is stored as false; without it the value stays true.
    if (version >= 30002) s.WriteBoolean(false);
    return s.Bytes();
}

TEST(ApvVersions, EachVersionReadsTheRowsItHasAndDefaultsTheRest) {
    struct TCase {
        const char* Name;
        int32_t Version;
        int32_t QALYTrees;
        bool HasLogInfos, HasSort, HasGrowth, HasQALY, HasSkip;
    } cases[] = {
        {"Untagged", 20400, 0, false, false, false, false, false},
        {"IncomeGrowth", 20401, 0, false, false, true, false, false},
        {"QALYWithoutTrees", 20402, 0, false, false, true, true, false},
        {"QALYWithTrees", 20402, 1, false, false, true, true, false},
        {"LogInfos", 20403, 1, true, false, true, true, false},
        {"SortLHPs", 20405, 1, true, true, true, true, false},
        {"SkipQALYWeights", 30002, 1, true, true, true, true, true},
        {"Current", 40004, 1, true, true, true, true, true},
    };
    auto tree = Tree("W");
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        auto c = ReadBack(OlderStream(k.Version, *tree, k.QALYTrees));
        // A file that has the LogInfos row gives the empty list it stored. An older file turns its
        // single CFGR name into one entry.
        ASSERT_EQ(c->LogInfos.size(), k.HasLogInfos ? 0u : 1u);
        if (!k.HasLogInfos) {
            EXPECT_EQ(c->LogInfos[0].CFGRFilename, "first.cfgr");
            EXPECT_EQ(c->LogInfos[0].ConfigurationLogInfo.BaselineAQG, "old.aqg");
        }
        EXPECT_EQ(c->GridDefinitionName, k.HasLogInfos ? "County" : "");
        EXPECT_EQ(c->LogInfo.PopulationYear, 2005);
        EXPECT_EQ(c->DefaultAdvancedPoolingMethod(), 1);
        EXPECT_EQ(c->DefaultMonteCarloIterations(), 900);
        EXPECT_EQ(c->RandomSeed, 42);
        // A file without the row keeps the default, true.
        EXPECT_EQ(c->SortIncidenceLHPs, !k.HasSort);
        EXPECT_EQ(c->InflationDataSetName, "Inflation");
        EXPECT_EQ(c->IGAFDataSetName, k.HasGrowth ? "Growth" : "");
        EXPECT_EQ(c->IGAFYear, k.HasGrowth ? 2015 : -1);
        EXPECT_EQ(c->IncomeGrowthFactors.size(), k.HasGrowth ? 1u : 0u);
        // Without income growth rows, the lag keeps its default "1".
        EXPECT_EQ(c->LagAdjustmentText, k.HasGrowth ? "0.5" : "1");
        EXPECT_EQ(c->QALYRandomSeed, k.HasQALY ? 8 : -1);
        EXPECT_EQ(c->SkipQALYWeights, !k.HasSkip);
        ASSERT_EQ(c->IncidenceTrees().Count(), 1);
        if (!k.HasQALY) {
            EXPECT_EQ(c->QALYTrees().Count(), 0);
        } else {
            // A file without QALY trees gets one empty default tree per
            // incidence tree, and a list per pooled result naming its keys.
            ASSERT_EQ(c->QALYTrees().Count(), 1);
            TPoolingTree& q = *c->QALYTrees().GetItem(0);
            EXPECT_EQ(q.PoolingWindowName(), "W");
            if (k.QALYTrees == 0) {
                EXPECT_EQ(q.NodeCount(), 0);
                // The default tree copies the incidence tree's window name and levels. It also
                // takes the file's default method 1 and 900 iterations.
                EXPECT_EQ(q.LevelNames(), Keys({"Endpoint Group", "Endpoint", "Author"}));
                EXPECT_EQ(q.AdvancedPoolingMethod(), 1);
                EXPECT_EQ(q.MonteCarloIterations(), 900);
                TQALYValuationCollectionAndCRFunction* list = c->GetQALYValuations(0, 0);
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(list->Count(), 0);
                EXPECT_EQ(list->CRFunction()->FunctionRecord().Rec.EndpointGroup, "Mortality");
                EXPECT_EQ(list->CRFunction()->FunctionRecord().Rec.Endpoint, "Mortality, All Cause");
                // The list for leaf 1 names the function of that leaf.
                EXPECT_EQ(c->GetQALYValuations(0, 1)->CRFunction()->FunctionRecord().Rec.Author, "Two");
            } else {
                EXPECT_EQ(q.NodeCount(), 1);
            }
        }
    }
}

TEST_F(ApvFileTest, DamagedFilesAreErrorsNamingTheFileAndTheStream) {
    Full(*Incidence, *Valuation)->SaveToFile(Path("d.apv"));
    const std::string good = test::ReadStreams(Path("d.apv"), APVStreams)["TApvConfiguration"];
    // The function count 2 sits right before the first stored function, which starts with the tag
    // string.
    const size_t functionCount = good.find(test::Int32Bytes(2) + test::StringBytes("X@X@000040004"));
    ASSERT_NE(functionCount, std::string::npos);
    const size_t growth = good.find(test::StringBytes("Income Growth"));
    ASSERT_NE(growth, std::string::npos);
    // The factor count follows the income growth name and the four-byte year.
    const size_t factorCount = growth + test::StringBytes("Income Growth").size() + 4;
    struct TCase {
        const char* Name;
        std::function<void(std::string&)> Change;
    } cases[] = {
        {"Truncated", [](std::string& s) { s.resize(s.size() / 2); }},
        {"LastByteMissing", [](std::string& s) { s.pop_back(); }},
        {"FunctionCountBeyondTheStream",
         [&](std::string& s) { s.replace(functionCount, 4, test::Int32Bytes(1 << 20)); }},
        {"NegativeFunctionCount", [&](std::string& s) { s.replace(functionCount, 4, test::Int32Bytes(-3)); }},
        {"FactorCountBeyondTheStream", [&](std::string& s) { s.replace(factorCount, 4, test::Int32Bytes(1 << 26)); }},
        {"StringLengthBeyondTheStream", [](std::string& s) { s.replace(17, 4, test::Int32Bytes(1 << 30)); }},
    };
    // Counts that size loops and allocations, each out of bounds: the Monte Carlo iterations
    // of the defaults, of the first tree and of its first node, and the aggregation's extent.
    // (the advanced method 2 before each of the first two, the seed and currency year after the defaults)
    const std::string method = std::string(1, '\x02');
    // The +1 below skips the method byte to reach the iteration count.
    const size_t defaults = good.find(method + test::Int32Bytes(700) + test::Int32Bytes(17) + test::Int32Bytes(2010));
    const size_t tree = good.find(method + test::Int32Bytes(700) + test::Int32Bytes(1));
    ASSERT_NE(defaults, std::string::npos);
    ASSERT_NE(tree, std::string::npos);
    // The first node's count is the first default iteration count after the tree's method byte and
    // two integers (1 + 4 + 4 = 9 bytes).
    const size_t node = good.find(test::Int32Bytes(DefaultMonteCarloIterations), tree + 9);
    ASSERT_NE(node, std::string::npos);
    // Columns and rows, 4 and 3, follow the "State" name string.
    const size_t columns = good.find(test::StringBytes("State")) + test::StringBytes("State").size();
    ASSERT_EQ(good.substr(columns, 8), test::Int32Bytes(4) + test::Int32Bytes(3));
    // After the extent the grid type, the starting point and the columns per longitude, which
    // the aggregation's centroids divide by.
    const size_t density = columns + 8 + 1 + 8;
    ASSERT_EQ(good.substr(density, 8), test::Int32Bytes(2) + test::Int32Bytes(4));
    struct TBound {
        const char* Name;
        size_t At;
        const char* Problem;
        std::vector<int32_t> Sound;  // of the values below, those that are no damage
    } bounds[] = {{"DefaultIterations", defaults + 1, "default Monte Carlo iteration count of ", {}},
                  {"TreeIterations", tree + 1, "a Monte Carlo iteration count of ", {}},
                  {"NodeIterations", node, "a Monte Carlo iteration count of ", {}},
                  // An empty extent, and one of 1000001 by 3 cells, are sound.
                  {"AggregationColumns", columns, "has ", {0, 1000001}},
                  {"AggregationColumnsPerLongitude", density, "has ", {1000001, 2147483647}}};
    for (const TBound& b : bounds) {
        for (int32_t value : {0, -1, 1000001, 2147483647}) {
            // Values that are sound for a field are skipped. For example, the aggregation columns
            // test only -1 and 2147483647, expecting "has -1" or "has 2147483647" in the message.
            if (std::ranges::find(b.Sound, value) != b.Sound.end()) continue;
            SCOPED_TRACE(std::string(b.Name) + " " + std::to_string(value));
            test::ChangeStream(Path("d.apv"), APVStreams, "TApvConfiguration", [&](std::string& s) {
                s = good;
                s.replace(b.At, 4, test::Int32Bytes(value));
            });
            const std::string message = MessageOf([&] { TApvConfiguration().LoadFromFile(Path("d.apv")); });
            EXPECT_EQ(message.rfind("Damaged APV file " + Path("d.apv") + ":", 0), 0u) << message;
            EXPECT_NE(message.find(Path("d.apv") + "/TApvConfiguration"), std::string::npos) << message;
            // The message must quote the bad value after its problem text.
            EXPECT_NE(message.find(b.Problem + std::to_string(value)), std::string::npos) << message;
        }
    }
    for (const TCase& c : cases) {
        test::ChangeStream(Path("d.apv"), APVStreams, "TApvConfiguration", [&](std::string& s) {
            s = good;
            c.Change(s);
        });
        const std::string message = MessageOf([&] { TApvConfiguration().LoadFromFile(Path("d.apv")); });
        EXPECT_EQ(message.rfind("Damaged APV file " + Path("d.apv") + ":", 0), 0u) << c.Name << ": " << message;
        EXPECT_NE(message.find(Path("d.apv") + "/TApvConfiguration"), std::string::npos) << c.Name << ": " << message;
    }
    // The file is rewritten with only a log stream, which removes the configuration stream.
    test::WriteStreams(Path("d.apv"), {{"Log", ""}});
    EXPECT_EQ(MessageOf([&] { TApvConfiguration().LoadFromFile(Path("d.apv")); }),
              "Damaged APV file " + Path("d.apv") + ": the stream \"TApvConfiguration\" is missing.");
}

TEST_F(ApvFileTest, LogHoldsTheWindowsAndTheAdvancedSettings) {
    auto c = Full(*Incidence, *Valuation);
    c->UpdateLog();
    c->UpdateLog();  // a second save replaces the entries
    TKestroLog& log = c->GetLog();
    for (const char* title : {"QALY Pooling Windows", "Valuation Pooling Windows", "Incidence Pooling Windows"})
        ASSERT_NE(log.FindChild(title), nullptr) << title;
    EXPECT_NE(log.FindChild("Incidence Pooling Windows")->FindChild("Incidence Pooling Window: Mortality window"),
              nullptr);
    TKestroLog* advanced = log.FindChild("Advanced");
    ASSERT_NE(advanced, nullptr);
    // The income growth factor for Mortality is logged by endpoint group as its mean.
    EXPECT_EQ(advanced->FindChild("Income Growth Adjustment")->GetValue("Mortality"), "1.25");
    EXPECT_EQ(advanced->FindChild("Income Growth Adjustment")->GetValue("DataSet Name"), "Income Growth");
    // The inflation year is the currency year.
    EXPECT_EQ(advanced->FindChild("Inflation Adjustment")->GetValue("Year"), "2010");
    EXPECT_EQ(advanced->GetValue("Long Term Health Effect Lag Adjustment"), "0.9");
    EXPECT_EQ(advanced->GetValue("Skip QALY Weights"), "False");
    EXPECT_EQ(advanced->GetValue("Random Seed"), "17");
    EXPECT_EQ(advanced->GetValue("Default Monte Carlo Iterations"), "700");
    EXPECT_EQ(advanced->GetValue("Sort Incidence LHPs"), "False");
    EXPECT_NE(advanced->FindChild("Incidence Aggregation"), nullptr);
    EXPECT_NE(advanced->FindChild("Valuation Aggregation"), nullptr);
    EXPECT_FALSE(log.GetValue("Version").empty());

    TApvConfiguration plain;
    // A lag of "1" and an empty lag both log an empty value. A plain configuration has no factors
    // or windows, so those children are absent.
    for (const char* lag : {"1", ""}) {
        plain.LagAdjustmentText = lag;
        plain.UpdateLog();
        TKestroLog* a = plain.GetLog().FindChild("Advanced");
        EXPECT_EQ(a->GetValue("Long Term Health Effect Lag Adjustment"), "") << lag;
        EXPECT_EQ(a->FindChild("Income Growth Adjustment"), nullptr);
        EXPECT_EQ(plain.GetLog().FindChild("Incidence Pooling Windows"), nullptr);
    }
}

}  // namespace
}  // namespace kestro
