// The APV maker: an aggregation, pooling and valuation configuration built
// from an INI description (README.md, "Making APV configurations").
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <utility>

#include "ConfigurationMaker.h"
#include "DescriptionReader.h"
#include "core/Grid.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/apv/PoolingTree.h"
#include "impact/apv/Valuation.h"
#include "impact/apv/ValuationFunctions.h"
#include "impact/cfg/Configuration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/functions/LibraryLookup.h"
#include "objects/db/HeldRows.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bIncomeGrowthAdjustment.h"
#include "objects/entities/bQALY.h"
#include "objects/entities/bSetup.h"
#include "objects/entities/bValuationFunction.h"
#include "objects/library/CmdGlobals.h"
#include "platform/EmptyValue.h"
#include "platform/Interrupt.h"

namespace kestro {

namespace {

// The keys an [APV] section may hold. Make checks the section against this list with CheckKeys
// before Settings reads any key from it.
const char* const ApvKeys[] = {"Setup",
                               "CFGFile",
                               "CFGRFile",
                               "IncidenceAggregation",
                               "ValuationAggregation",
                               "QALYAggregation",
                               "RandomSeed",
                               "QALYRandomSeed",
                               "CurrencyYear",
                               "InflationDataSet",
                               "SetupVariableDataSet",
                               "IncomeGrowthDataSet",
                               "IncomeGrowthYear",
                               "LagAdjustment",
                               "SortIncidencePercentiles",
                               "AdvancedPoolingMethod",
                               "MonteCarloIterations",
                               "SkipQALYWeights"};

// The numbered keys of a window section; the lists of valuations in
// incidence windows only.
const char* const NodeKeys[] = {"Node",       "Method",     "Weights",       "AdvancedMethod",
                                "Iterations", "Valuations", "QALYValuations"};
// The keys that fill valuation lists. ApplyNodes accepts them only in an [Incidence Window NAME]
// section. In the pass without lists, it skips any node that sets nothing but these.
const char* const ListKeys[] = {"Valuations", "QALYValuations"};

// Tells whether Word is one of ListKeys, compared with SameText. ApplyNodes uses it to reject
// "Valuations N" and "QALYValuations N" in windows other than incidence windows.
bool IsListKey(const std::string& word) {
    for (const char* key : ListKeys)
        if (SameText(word, key)) return true;
    return false;
}

// A written-out valuation function: the key and the record field it sets.
struct TValuationKey {
    // The key's name as it is written in a [Valuation NAME] section.
    const char* Key;
    // Writes the key's text into the record. It is null for keys that ValuationFunction reads
    // itself (FromLibrary, DistA, CustomValues), so its loop skips them.
    std::function<void(TValuationFunctionRecord&, const std::string&)> Set;
};

// Builds a setter that copies the text unchanged into a string member, reached through the pointer
// to member Field.
template <class T>
TValuationKey TextKey(const char* key, std::string T::*field) {
    return {key, [field](T& r, const std::string& v) { r.*field = v; }};
}
// Builds a setter that reads the text with FiniteNumber and narrows it to float. A conversion
// error it raises reaches the EConvertError catch in ValuationFunction, which names the key.
template <class T>
TValuationKey SingleKey(const char* key, float T::*field) {
    return {key, [field](T& r, const std::string& v) { r.*field = static_cast<float>(FiniteNumber(v)); }};
}
// Builds a setter that reads the text with TextToInt32 into a 32-bit integer member.
template <class T>
TValuationKey IntegerKey(const char* key, int32_t T::*field) {
    return {key, [field](T& r, const std::string& v) { r.*field = TextToInt32(v); }};
}

// The keys a written valuation section may hold, in the order CheckKeys receives them. The vector
// is a function-local static, built once on the first call and shared by every later call.
const std::vector<TValuationKey>& ValuationKeys() {
    using R = TValuationFunctionRecord;
    static const std::vector<TValuationKey> keys = {
        {"FromLibrary", nullptr},
        TextKey("EndpointGroup", &R::EndpointGroup),
        TextKey("Endpoint", &R::Endpoint),
        TextKey("Qualifier", &R::Qualifier),
        TextKey("Reference", &R::Reference),
        IntegerKey("StartAge", &R::StartAge),
        IntegerKey("EndAge", &R::EndAge),
        TextKey("Function", &R::FunctionalForm),
        SingleKey("A", &R::A),
        TextKey("NameA", &R::NameA),
        {"DistA", nullptr},
        {"CustomValues", nullptr},
        SingleKey("P1A", &R::P1A),
        SingleKey("P2A", &R::P2A),
        SingleKey("B", &R::B),
        TextKey("NameB", &R::NameB),
        SingleKey("C", &R::C),
        TextKey("NameC", &R::NameC),
        SingleKey("D", &R::D),
        TextKey("NameD", &R::NameD),
    };
    return keys;
}

// A written-out QALY valuation: the key and the field it sets.
struct TQALYKey {
    // The key's name as it is written in a [QALY Valuation NAME] section.
    const char* Key;
    // Writes the key's text into the valuation. It is null for FromLibrary, which QALYValuation
    // handles before any setter runs.
    std::function<void(TQALYValuation&, const std::string&)> Set;
};

// Builds a setter for a string of the embedded QALY dataset record. It writes into q.QALYDataSet,
// not into the valuation's own fields.
TQALYKey QALYText(const char* key, std::string TQALYDataSetRecord::*field) {
    return {key, [field](TQALYValuation& q, const std::string& v) { q.QALYDataSet.*field = v; }};
}
// Builds a setter for an integer field of the valuation itself, read with TextToInt32.
TQALYKey QALYInteger(const char* key, int32_t TQALYValuation::*field) {
    return {key, [field](TQALYValuation& q, const std::string& v) { q.*field = TextToInt32(v); }};
}

// The keys a written QALY valuation section may hold, built once like ValuationKeys.
const std::vector<TQALYKey>& QALYKeys() {
    using Q = TQALYDataSetRecord;
    static const std::vector<TQALYKey> keys = {
        {"FromLibrary", nullptr},
        QALYText("DataSetName", &Q::Name),
        QALYText("EndpointGroup", &Q::EndpointGroup),
        QALYText("Endpoint", &Q::Endpoint),
        QALYText("Qualifier", &Q::Qualifier),
        QALYText("Description", &Q::Description),
        QALYInteger("StartAge", &TQALYValuation::StartAge),
        QALYInteger("EndAge", &TQALYValuation::EndAge),
        {"Values",
         [](TQALYValuation& q, const std::string& v) {
             // Values and ValueCount are set together, so the count always equals the number of
             // values parsed. For example, "0.8, 0.6" gives a count of 2, provided Numbers splits
             // it that way.
             q.Values = Numbers(v);
             q.ValueCount = static_cast<int32_t>(q.Values.size());
         }},
        {"Multiplier",
         [](TQALYValuation& q, const std::string& v) { q.Multiplier = static_cast<float>(FiniteNumber(v)); }},
    };
    return keys;
}

// Joins a key path with " | " for messages. For example, {"Mortality", "All Cause"} gives
// "Mortality | All Cause", and an empty path gives an empty text.
std::string PathText(const TStringArray& path) {
    std::string text;
    for (const std::string& key : path) text += (text.empty() ? "" : " | ") + key;
    return text;
}

// Every node of the tree with its key path, depth-first.
void CollectNodes(TPoolingNode& node, const TStringArray& parentPath,
                  std::vector<std::pair<TStringArray, TPoolingNode*>>& nodes) {
    // A node can span several levels. It adds its own keys from the parent's depth up to its
    // KeyCount. For example, parent path {A} with KeyCount 3 gives {A, GetKey(1), GetKey(2)}.
    TStringArray path = parentPath;
    for (int32_t level = static_cast<int32_t>(parentPath.size()); level < node.KeyCount(); ++level)
        path.push_back(node.GetKey(level));
    // The node is pushed before its children, so the list is in pre-order, parent first.
    nodes.emplace_back(path, &node);
    for (int32_t i = 0; i < node.ChildCount(); ++i) CollectNodes(*node.GetChild(i), path, nodes);
}

// Paths match only if they are equally long and each key matches under SameText. A prefix of a
// path therefore never matches it.
bool SamePath(const TStringArray& a, const TStringArray& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameText(a[i], b[i])) return false;
    return true;
}

// Finds the code whose text is Text by trying each code from 0 to N-1 through toText. It returns
// 0xFF when none matches, so N must be the number of codes toText names (3 and 8 at the call
// sites).
template <size_t N>
uint8_t CodeOfText(const std::string& text, std::string (*toText)(uint8_t)) {
    for (size_t code = 0; code < N; ++code)
        if (SameText(toText(static_cast<uint8_t>(code)), text)) return static_cast<uint8_t>(code);
    return 0xFF;
}

// The lists a window's "Valuations N" and "QALYValuations N" fill, one per
// pooled result of its incidence tree; nullptr for a kind not filled.
struct TNodeLists {
    // The configuration's valuation lists of one incidence tree, indexed by pooled-result row.
    std::vector<std::unique_ptr<TValuationCollectionAndCRFunction>>* Valuations = nullptr;
    // The configuration's QALY valuation lists of one incidence tree, indexed the same way.
    std::vector<std::unique_ptr<TQALYValuationCollectionAndCRFunction>>* QALYValuations = nullptr;
};

// Turns one description into a TApvConfiguration. Make sorts the sections into the member lists
// below, which later steps search by name. FUsedWindows records each valuation or QALY window that
// some incidence window claimed, so unclaimed ones can be refused at the end.
class TApvMaker : public TDescriptionReader {
public:
    using TDescriptionReader::TDescriptionReader;

    // Reads the sections in a fixed order. It chooses the setup and reads [APV] first, because
    // every window needs the stored functions and datasets. It then reads the incidence windows in
    // description order, builds the QALY trees from their pooled results, and finally refuses any
    // window left unclaimed.
    std::unique_ptr<TApvConfiguration> Make(const std::vector<TDescriptionSection>& sections) {
        const TDescriptionSection* settings = nullptr;
        std::vector<const TDescriptionSection*> incidenceWindows;
        for (const TDescriptionSection& s : sections) {
            // A second [APV] section replaces the first, since only the last one is kept. The
            // longer "... Window " prefixes are tried before the bare "Valuation " prefix, so a
            // window section is not taken for a valuation section.
            if (SameText(Trimmed(s.Name), "APV"))
                settings = &s;
            else if (!NameAfter(s.Name, "Incidence Window ").empty())
                incidenceWindows.push_back(&s);
            else if (!NameAfter(s.Name, "Valuation Window ").empty())
                FValuationWindows.push_back(&s);
            else if (!NameAfter(s.Name, "QALY Window ").empty())
                FQALYWindows.push_back(&s);
            else if (!NameAfter(s.Name, "QALY Valuation ").empty())
                FQALYSections.push_back(&s);
            else if (!NameAfter(s.Name, "Valuation ").empty())
                FValuationSections.push_back(&s);
            else
                throw EDescriptionError(FFileName + ", [" + s.Name +
                                        "]: not a section of an APV description ([APV], [Incidence Window NAME], "
                                        "[Valuation Window NAME], [QALY Window NAME], [Valuation NAME] or "
                                        "[QALY Valuation NAME]).");
        }
        // The description must hold an [APV] section.
        if (!settings) throw EDescriptionError(FFileName + ": the section [APV] is missing.");
        // Only the listed keys are allowed. The setup is chosen next, because Settings and the
        // windows look up grid definitions and datasets through FSetup.
        CheckKeys(*settings, ApvKeys);
        ChooseSetup(*settings);
        // The configuration is made with the reader's Context(), the same one used for the CFG
        // loaded in Functions.
        auto c = std::make_unique<TApvConfiguration>(Context());
        Settings(*settings, *c);
        for (const TDescriptionSection* window : incidenceWindows) {
            // Checked once per window, so a description with many windows can be stopped between
            // them.
            CheckInterrupt();
            IncidenceWindow(*window, *c);
        }
        // A QALY window pools the QALY values of each pooled incidence result.
        c->BuildDefaultQALYTrees();
        // QALY tree t is paired by position with incidence tree t and incidence window t. Each
        // pooled result r of the incidence tree becomes an element of the QALY tree with index r.
        for (int32_t t = 0; t < c->QALYTrees().Count(); ++t) {
            TPoolingTree& incidence = *c->IncidenceTrees().GetItem(t);
            for (int32_t r = 0; r < incidence.PooledLeafNodeCount(); ++r)
                c->QALYTrees().GetItem(t)->AddElement(incidence.GetPooledLeafNode(r)->Keys, r);
            // Only the QALY list pointer is set, so this pass applies only the window's
            // "QALYValuations N" keys, to the QALY lists of tree t.
            TNodeLists lists;
            lists.QALYValuations = &c->QALYLists()[static_cast<size_t>(t)];
            ApplyNodes(*incidenceWindows[static_cast<size_t>(t)], incidence, &lists);
        }
        // A QALY window is found by the name of its QALY tree, and WindowNamed marks it as used.
        // Its Node, Method and other settings are applied without lists.
        for (int32_t t = 0; t < c->QALYTrees().Count(); ++t)
            if (const TDescriptionSection* window =
                    WindowNamed(FQALYWindows, "QALY Window ", c->QALYTrees().GetItem(t)->PoolingWindowName()))
                ApplyNodes(*window, *c->QALYTrees().GetItem(t), nullptr);
        // Any valuation or QALY window that no incidence window claimed is refused. Its name is
        // cut after the prefix of its own kind.
        for (const auto* windows : {&FValuationWindows, &FQALYWindows})
            for (const TDescriptionSection* window : *windows)
                if (!FUsedWindows.count(window))
                    Fail(*window, "",
                         "no [Incidence Window " +
                             NameAfter(window->Name, windows == &FQALYWindows ? "QALY Window " : "Valuation Window ") +
                             "] comes before it.");
        // The defaults are set again now that every tree has been added.
        c->SetDefaultAdvancedPoolingMethod(c->DefaultAdvancedPoolingMethod());
        c->SetDefaultMonteCarloIterations(c->DefaultMonteCarloIterations());
        return c;
    }

private:
    // The grid definition of the setup named by Key. It returns nullptr when the key is absent,
    // which leaves that aggregation unset. An unknown name is refused with a list of the setup's
    // definitions.
    TbGridDefinition* Definition(const TDescriptionSection& section, const char* key) {
        const TDescriptionKey* k = Find(section, key);
        if (!k) return nullptr;
        TbGridDefinition* definition = FSetup->GetGridDefinitions().FindByName(k->Value);
        if (!definition)
            Fail(section, key,
                 Listed("the setup \"" + FSetup->GetName() + "\" has no grid definition \"" + k->Value + "\".",
                        "grid definition", FSetup->GetGridDefinitions()));
        return definition;
    }

    // Returns Fallback when the key is absent. Otherwise only True or False is accepted, compared
    // with SameText.
    bool Boolean(const TDescriptionSection& section, const char* key, bool fallback) {
        const TDescriptionKey* k = Find(section, key);
        if (!k) return fallback;
        if (SameText(k->Value, "True")) return true;
        if (SameText(k->Value, "False")) return false;
        Fail(section, key, "write True or False.");
    }

    // The functions of the CFG or CFGR file the APV works on.
    void Functions(const TDescriptionSection& section, TApvConfiguration& c) {
        const TDescriptionKey* cfg = Find(section, "CFGFile");
        const TDescriptionKey* cfgr = Find(section, "CFGRFile");
        // Exactly one of the two keys must be given. The test is true both when both keys are
        // present and when both are missing.
        if (!cfg == !cfgr) Fail(section, "CFGFile", "give either CFGFile or CFGRFile, the file of the functions.");
        try {
            // A CFGR file is only recorded here, and its functions are not copied.
            if (cfgr) {
                c.ConfigurationResultsFileName = cfgr->Value;
                c.SetConfigurationResultsFile(cfgr->Value);
                return;
            }
            // The loaded configuration exists only inside this try block. Its functions are added
            // to the APV's store through TCRFunction::CreateCopy, and its log info becomes the
            // APV's single log entry.
            TConfiguration configuration(Context());
            configuration.LoadFromFile(cfg->Value);
            for (int32_t i = 0; i < configuration.CRFunctions().Count(); ++i)
                c.StoredCRFunctions().Add(TCRFunction::CreateCopy(configuration.CRFunctions().GetItem(i)));
            c.LogInfo = configuration.LogInfo();
            c.LogInfos.assign(1, {"", c.LogInfo});
        } catch (const EDescriptionError&) {
            throw;
        } catch (const Exception& e) {
            Fail(section, cfg ? "CFGFile" : "CFGRFile", e.what());
        }
    }

    void Settings(const TDescriptionSection& section, TApvConfiguration& c) {
        Functions(section, c);
        // Holds for both kinds of file: a file that gives no functions is refused here, before any
        // window keys on them.
        if (c.StoredCRFunctions().Count() == 0) Fail(section, "CFGFile", "the file holds no health impact functions.");
        c.SetIncidenceAggregation(Definition(section, "IncidenceAggregation"));
        c.SetValuationAggregation(Definition(section, "ValuationAggregation"));
        c.SetQALYAggregation(Definition(section, "QALYAggregation"));
        // Each number keeps the configuration's current value when its key is absent.
        c.RandomSeed = Number(section, "RandomSeed", c.RandomSeed, TextToInt32);
        c.QALYRandomSeed = Number(section, "QALYRandomSeed", c.QALYRandomSeed, TextToInt32);
        // CurrencyYear is read before the income growth block, which uses it as the default
        // IncomeGrowthYear.
        c.CurrencyYear = Number(section, "CurrencyYear", c.CurrencyYear, TextToInt32);
        c.SortIncidenceLHPs = Boolean(section, "SortIncidencePercentiles", c.SortIncidenceLHPs);
        c.SkipQALYWeights = Boolean(section, "SkipQALYWeights", c.SkipQALYWeights);
        if (const TDescriptionKey* k = Find(section, "LagAdjustment")) {
            // The value is only checked as a finite number. The configuration keeps the text as
            // written.
            Number(section, "LagAdjustment", 0.0, FiniteNumber);
            c.LagAdjustmentText = k->Value;
        }
        if (const TDescriptionKey* k = Find(section, "InflationDataSet")) {
            TbInflationDataSet* dataSet = FSetup->GetInflationDataSets().FindByName(k->Value);
            if (!dataSet) Fail(section, k->Name, NoDataSet("inflation", k->Value, FSetup->GetInflationDataSets()));
            c.InflationDataSetName = dataSet->GetName();
        }
        if (const TDescriptionKey* k = Find(section, "SetupVariableDataSet")) {
            TbSetupVariableDataSet* dataSet = FSetup->GetSetupVariableDataSets().FindByName(k->Value);
            if (!dataSet)
                Fail(section, k->Name, NoDataSet("setup variable", k->Value, FSetup->GetSetupVariableDataSets()));
            TbSetupVariableCollection& variables = dataSet->GetVariables();
            // A dataset whose variables repeat a name is refused with SameNamesMessage's text.
            if (const std::string same = variables.SameNamesMessage(); !same.empty()) Fail(section, k->Name, same);
            c.SetupVariableDataSetName = dataSet->GetName();
            // The dataset's name and its variable names are kept for CheckFunction. The incidence
            // windows read after Settings check valuation functions against them.
            FSetupVariableDataSetName = c.SetupVariableDataSetName;
            for (int32_t i = 0; i < variables.Count(); ++i) FSetupVariables.push_back(variables.Get(i)->GetName());
        }
        if (const TDescriptionKey* k = Find(section, "IncomeGrowthDataSet")) {
            TpIncomeGrowthAdjustmentDisplayData* read = nullptr;
            try {
                // Loading the display data can raise EEmptyValue, which becomes an error on the
                // IncomeGrowthDataSet key.
                read = &FSetup->GetIncomeGrowthAdjustmentDisplayData();
                read->Load();
            } catch (const EEmptyValue& e) {
                Fail(section, k->Name, e.what());
            }
            TpIncomeGrowthAdjustmentDisplayData& data = *read;
            // An unknown dataset name is refused with the list of dataset names the data holds.
            if (data.FindDataSetID(k->Value) < 0) {
                std::vector<std::string> names;
                for (const TIncomeGrowthAdjustmentDataSetRecord& r : data.DataSetRecords) names.push_back(r.Name);
                Fail(section, k->Name,
                     Listed(NoDataSetText("income growth adjustment", k->Value), "income growth adjustment dataset",
                            names));
            }
            c.IGAFDataSetName = k->Value;
            // Without IncomeGrowthYear, the year is CurrencyYear. For example, CurrencyYear 2015
            // and no IncomeGrowthYear gives IGAFYear 2015.
            c.IGAFYear = Number(section, "IncomeGrowthYear", c.CurrencyYear, TextToInt32);
            // LoadIncomeGrowthFactors returns lines of text, which are printed to standard output
            // one per line.
            for (const std::string& line : c.LoadIncomeGrowthFactors(data)) std::cout << line << "\n";
        } else if (Find(section, "IncomeGrowthYear")) {
            // IncomeGrowthYear alone has no dataset to apply to, so it is refused.
            Fail(section, "IncomeGrowthYear", "give IncomeGrowthDataSet too.");
        }
        if (const TDescriptionKey* k = Find(section, "AdvancedPoolingMethod"))
            c.SetDefaultAdvancedPoolingMethod(AdvancedMethod(section, *k));
        // Iterations also checks the fallback, so the default iteration count must lie in the
        // allowed range too.
        c.SetDefaultMonteCarloIterations(Iterations(section, "MonteCarloIterations", c.DefaultMonteCarloIterations()));
    }

    // A Monte Carlo iteration count, from 1 to MaxMonteCarloIterations.
    int32_t Iterations(const TDescriptionSection& section, const char* key, int32_t fallback) {
        // The range is inclusive at both ends. A value of 0 or MaxMonteCarloIterations + 1 is
        // refused.
        const int32_t iterations = Number(section, key, fallback, TextToInt32);
        if (iterations < 1 || iterations > MaxMonteCarloIterations)
            Fail(section, key, "the count must be from 1 to " + std::to_string(MaxMonteCarloIterations) + ".");
        return iterations;
    }

    uint8_t AdvancedMethod(const TDescriptionSection& section, const TDescriptionKey& k) {
        // Three advanced pooling methods exist, codes 0 to 2. The error text lists all three by
        // name.
        const uint8_t code = CodeOfText<3>(k.Value, AdvancedPoolingMethodToText);
        if (code == 0xFF)
            Fail(section, k.Name,
                 "\"" + k.Value + "\" is not an advanced pooling method (" + AdvancedPoolingMethodToText(0) + ", " +
                     AdvancedPoolingMethodToText(1) + ", " + AdvancedPoolingMethodToText(2) + ").");
        return code;
    }

    const TDescriptionSection* WindowNamed(const std::vector<const TDescriptionSection*>& windows, const char* prefix,
                                           const std::string& name) {
        // The first window with that name is returned and marked as used. A second window of the
        // same name stays unused, and Make refuses it at the end.
        for (const TDescriptionSection* window : windows)
            if (SameText(NameAfter(window->Name, prefix), name)) {
                FUsedWindows.insert(window);
                return window;
            }
        return nullptr;
    }

    // A level is a field of a health impact function that the run keeps.
    void CheckLevel(const TDescriptionSection& section, const std::string& level) {
        // Known means the level matches some field name. Dropped means the matching field is one
        // IsDroppedLevelName marks. The error lists only the kept fields.
        std::vector<std::string> kept;
        bool known = false, dropped = false;
        for (const std::string& name : TCRFunction::FieldNames()) {
            const bool same = SameText(name, level);
            known = known || same;
            if (IsDroppedLevelName(name))
                dropped = dropped || same;
            else
                kept.push_back(name);
        }
        if (!known || dropped)
            Fail(section, "Levels",
                 Listed(dropped ? "a run drops the level \"" + level + "\" (its pooled results would lose it)."
                                : "\"" + level + "\" is not a field of a health impact function.",
                        "level", kept));
    }

    // The incidence tree of the window from the functions' fields under its
    // levels, its nodes' settings and valuations, and its valuation tree.
    void IncidenceWindow(const TDescriptionSection& section, TApvConfiguration& c) {
        // The window builds the incidence tree, its valuation lists and its valuation tree, and
        // adds all three to the configuration in that order.
        const std::string name = NameAfter(section.Name, "Incidence Window ");
        const TDescriptionKey* levels = Find(section, "Levels");
        if (!levels)
            Fail(section, "Levels",
                 "the key is missing: the result columns that key the functions, "
                 "separated by |.");
        auto tree = std::make_unique<TPoolingTree>();
        tree->SetPoolingWindowName(name);
        // Each new tree starts from the configuration's defaults, which include any
        // AdvancedPoolingMethod and MonteCarloIterations given in [APV], since Settings ran first.
        tree->SetAdvancedPoolingMethod(c.DefaultAdvancedPoolingMethod());
        tree->SetMonteCarloIterations(c.DefaultMonteCarloIterations());
        tree->LevelNames() = Split(levels->Value, '|');
        for (const std::string& level : tree->LevelNames()) CheckLevel(section, level);
        // Each stored function i becomes element i of the tree, keyed by its field values under
        // the levels in order. A function with an empty field is refused, numbered from 1 in the
        // message.
        for (int32_t i = 0; i < c.StoredCRFunctions().Count(); ++i) {
            const TCRFunction& f = c.StoredCRFunctions().GetItem(i);
            TStringArray keys;
            for (const std::string& level : tree->LevelNames()) {
                keys.push_back(f.GetField(level));
                if (keys.back().empty())
                    Fail(
                        section, "Levels",
                        "the function " + std::to_string(i + 1) + " \"" + f.Description() + "\" has no " + level + ".");
            }
            tree->AddElement(keys, i);
        }
        // The reference stays valid after the move, because the tree object itself stays where it
        // is while ownership passes to the configuration.
        TPoolingTree& incidence = *tree;
        c.IncidenceTrees().Add(std::move(tree));
        // One list vector per incidence window, in the same order as IncidenceTrees.
        auto& lists = c.ValuationLists().emplace_back();
        // The first pass sets Method, Weights and the other pooling settings. These decide the
        // pooled results, so they must be applied before the lists are sized from
        // PooledLeafNodeCount.
        ApplyNodes(section, incidence, nullptr);
        // Each pooled result r gets list r, holding a function whose fields carry the result's
        // keys under the level names. The loop stops at the shorter of the keys and the level
        // names.
        for (int32_t r = 0; r < incidence.PooledLeafNodeCount(); ++r) {
            auto list = std::make_unique<TValuationCollectionAndCRFunction>();
            auto function = std::make_unique<TCRFunction>(Context());
            const TStringArray& keys = incidence.GetPooledLeafNode(r)->Keys;
            for (size_t k = 0; k < keys.size() && k < incidence.LevelNames().size(); ++k)
                function->SetField(incidence.LevelNames()[k], keys[k]);
            list->SetCRFunction(std::move(function));
            lists.push_back(std::move(list));
        }
        // The second pass applies only "Valuations N", to the lists just made.
        TNodeLists nodeLists;
        nodeLists.Valuations = &lists;
        ApplyNodes(section, incidence, &nodeLists);

        auto valuation = std::make_unique<TPoolingTree>();
        valuation->SetPoolingWindowName(name);
        size_t depth = 0;
        // Only pooled results with at least one valuation join the valuation tree, under their row
        // r. Depth becomes the longest key path among them.
        for (int32_t r = 0; r < incidence.PooledLeafNodeCount(); ++r) {
            if (lists[static_cast<size_t>(r)]->Count() == 0) continue;
            const TStringArray& keys = incidence.GetPooledLeafNode(r)->Keys;
            valuation->AddElement(keys, r);
            depth = std::max(depth, keys.size());
        }
        const TStringArray& names = incidence.LevelNames();
        // The level names are cut to that depth. For example, levels {Endpoint Group, Endpoint,
        // Author} with a longest path of 2 keep {Endpoint Group, Endpoint}. With no valuations,
        // depth is 0 and no names are kept.
        valuation->LevelNames().assign(names.begin(),
                                       names.begin() + static_cast<ptrdiff_t>(std::min(depth, names.size())));
        // A [Valuation Window NAME] with the incidence window's name sets the valuation tree's
        // nodes.
        if (const TDescriptionSection* window = WindowNamed(FValuationWindows, "Valuation Window ", name))
            ApplyNodes(*window, *valuation, nullptr);
        c.ValuationTrees().Add(std::move(valuation));
    }

    // The numbered keys of a window: Node N names a node by its key path
    // (keys separated by |), the other keys N set its pooling; with Lists,
    // only "Valuations N" and "QALYValuations N" are applied (to the lists
    // Lists holds), to the pooled result of that path.
    void ApplyNodes(const TDescriptionSection& section, TPoolingTree& tree, const TNodeLists* lists) {
        std::map<std::string, const TDescriptionKey*> nodes;
        std::map<std::string, std::map<std::string, const TDescriptionKey*>> settings;
        for (const TDescriptionKey& k : section.Keys) {
            // Levels is read by IncidenceWindow, so only an incidence window may hold it.
            if (SameText(k.Name, "Levels") && !NameAfter(section.Name, "Incidence Window ").empty()) continue;
            // The name splits at its last blank. For example, "QALYValuations 12" gives word
            // "QALYValuations" and number "12". A name without a blank, or with a non-digit
            // number, is unknown.
            const size_t blank = k.Name.find_last_of(' ');
            bool known = false;
            if (blank != std::string::npos) {
                const std::string word = Trimmed(k.Name.substr(0, blank)), number = k.Name.substr(blank + 1);
                for (const char* key : NodeKeys)
                    known = known || (SameText(word, key) &&
                                      (!IsListKey(key) || !NameAfter(section.Name, "Incidence Window ").empty()));
                known = known && !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
                if (known) {
                    if (SameText(word, "Node"))
                        nodes[number] = &k;
                    else
                        settings[number][UpperAscii(word)] = &k;
                }
            }
            if (!known) Fail(section, k.Name, "not a key of this section.");
        }
        // A setting whose number has no Node key is refused, naming its first key in upper-cased
        // order.
        for (const auto& [number, keys] : settings)
            if (!nodes.count(number))
                Fail(section, keys.begin()->second->Name, "no key Node " + number + " names the node it sets.");

        // Nodes are handled in text order of their numbers, so "10" comes before "2".
        for (const auto& [number, nodeKey] : nodes) {
            const TStringArray path = Split(nodeKey->Value, '|');
            const auto& mine = settings[number];
            auto setting = [&](const char* word) -> const TDescriptionKey* {
                auto found = mine.find(UpperAscii(word));
                return found == mine.end() ? nullptr : found->second;
            };
            // With lists, only list keys are applied, and only for kinds whose list pointer is
            // set. The node's pooling keys were applied in the earlier pass.
            if (lists) {
                const TDescriptionKey* k = setting("Valuations");
                if (k && lists->Valuations)
                    AddToList(section, *k, path, tree, *lists->Valuations,
                              [&](const std::string& item) { return Valuation(section, *k, item); });
                k = setting("QALYValuations");
                if (k && lists->QALYValuations)
                    AddToList(section, *k, path, tree, *lists->QALYValuations,
                              [&](const std::string& item) { return QALYValuation(section, *k, item); });
                continue;
            }
            size_t listKeys = 0;
            for (const char* key : ListKeys) listKeys += setting(key) ? 1 : 0;
            // A node that sets only list keys needs nothing in this pass, and FindNode is not
            // called for it.
            if (mine.size() == listKeys) continue;
            TPoolingNode* node = FindNode(section, *nodeKey, path, tree);
            if (const TDescriptionKey* k = setting("Weights")) {
                TSingleArray weights;
                // Weights are separated by commas, and each must be a finite number. A bad one is
                // refused, naming the Weights key.
                for (const std::string& w : Split(k->Value, ',')) {
                    try {
                        weights.push_back(static_cast<float>(FiniteNumber(w)));
                    } catch (const EConvertError& e) {
                        Fail(section, k->Name, e.what() + std::string("."));
                    }
                }
                node->SetWeights(weights);
            }
            if (const TDescriptionKey* k = setting("Method")) {
                // Eight pooling methods exist, codes 0 to 7.
                const uint8_t code = CodeOfText<8>(k->Value, PoolingMethodToText);
                if (code == 0xFF) Fail(section, k->Name, "\"" + k->Value + "\" is not a pooling method.");
                node->SetPoolingMethod(code);
            }
            if (const TDescriptionKey* k = setting("AdvancedMethod"))
                node->SetAdvancedPoolingMethod(AdvancedMethod(section, *k));
            if (const TDescriptionKey* k = setting("Iterations"))
                node->SetMonteCarloIterations(Iterations(section, k->Name.c_str(), 0));
        }
    }

    // The node of the tree whose key path is Path (every level it spans).
    TPoolingNode* FindNode(const TDescriptionSection& section, const TDescriptionKey& key, const TStringArray& path,
                           TPoolingTree& tree) {
        // All nodes of every root are collected on each call. The first whose path matches exactly
        // is returned. Otherwise the error lists every path, separated by "; ".
        std::vector<std::pair<TStringArray, TPoolingNode*>> all;
        for (int32_t i = 0; i < tree.NodeCount(); ++i) CollectNodes(*tree.GetNode(i), {}, all);
        std::string known;
        for (const auto& [p, n] : all) {
            if (SamePath(p, path)) return n;
            known += (known.empty() ? "" : "; ") + PathText(p);
        }
        Fail(section, key.Name, "the window has no node \"" + PathText(path) + "\"; its nodes are: " + known + ".");
    }

    // The items of Key, separated by |, each made by Make and added to the
    // list of the pooled result of Path.
    template <class List, class MakeItem>
    void AddToList(const TDescriptionSection& section, const TDescriptionKey& key, const TStringArray& path,
                   TPoolingTree& tree, std::vector<std::unique_ptr<List>>& lists, MakeItem make) {
        TPoolingNode* node = FindNode(section, key, path, tree);
        // The row is the last pooled result whose node is this one. A node that pools into no
        // result of its own is refused.
        int32_t row = -1;
        for (int32_t r = 0; r < tree.PooledLeafNodeCount(); ++r)
            if (tree.GetPooledLeafNode(r)->Node == node) row = r;
        if (row < 0)
            Fail(section, key.Name,
                 "the node \"" + PathText(path) +
                     "\" gives no pooled result: give it a Method, or value the nodes "
                     "below it.");
        // Each item separated by | is made by Make and added to that row's list, in order of
        // writing.
        for (const std::string& item : Split(key.Value, '|')) lists[static_cast<size_t>(row)]->Add(make(item));
    }

    // "DATASET:N" (N from 1): the dataset's name and N; False for an item
    // without a colon.
    bool LibraryItem(const TDescriptionSection& section, const std::string& key, const std::string& item,
                     std::string& name, int32_t& n) {
        // The last colon splits the item. For example, "My Set:3" gives name "My Set" and n 3. The
        // range of n is left to the callers.
        const size_t colon = item.rfind(':');
        if (colon == std::string::npos) return false;
        name = Trimmed(item.substr(0, colon));
        try {
            n = TextToInt32(Trimmed(item.substr(colon + 1)));
        } catch (const EConvertError& e) {
            Fail(section, key, e.what() + std::string("."));
        }
        return true;
    }

    // The section of Sections named Item after Prefix; an error naming Key
    // of Section when there is none.
    const TDescriptionSection& WrittenSection(const std::vector<const TDescriptionSection*>& sections,
                                              const char* prefix, const TDescriptionSection& section,
                                              const TDescriptionKey& key, const std::string& item) {
        // When several sections share the name, the last one in the description is used.
        const TDescriptionSection* written = nullptr;
        for (const TDescriptionSection* s : sections)
            if (SameText(NameAfter(s->Name, prefix), item)) written = s;
        if (!written)
            Fail(section, key.Name,
                 "\"" + item + "\" is neither DATASET:N nor the name of a [" + prefix + item + "] section.");
        return *written;
    }

    // The valuation of one item of "Valuations N": "DATASET:N" for a
    // function of the library, or the name of a [Valuation NAME] section.
    std::unique_ptr<TValuation> Valuation(const TDescriptionSection& section, const TDescriptionKey& key,
                                          const std::string& item) {
        auto valuation = std::make_unique<TValuation>();
        valuation->SetFunction(ValuationFunction(section, key, item));
        // The valuation is named by the item text as written, whether it came from a library row
        // or from a section name.
        valuation->SetName(item);
        return valuation;
    }

    // The valuation function of the library that Item ("DATASET:N") names, and
    // in Row its library row as a message names it; nullptr for an item that
    // names none.
    std::shared_ptr<TbValuationFunction> LibraryFunction(const TDescriptionSection& section, const std::string& key,
                                                         const std::string& item, std::string& row) {
        std::string name;
        int32_t n = 0;
        if (!LibraryItem(section, key, item, name, n)) return nullptr;
        // The dataset must exist in the setup. Otherwise the error lists the setup's valuation
        // function datasets.
        TbValuationFunctionDataSet* dataSet = FSetup->GetValuationFunctionDataSets().FindByName(name);
        if (!dataSet)
            Fail(section, key, NoDataSet("valuation function", name, FSetup->GetValuationFunctionDataSets()));
        TbValuationFunctionCollection& library = dataSet->GetFunctions();
        // N counts from 1. For example, a dataset of 4 functions accepts 1 to 4, and 5 is refused
        // with the list "1 "Endpoint" (Qualifier)", and so on.
        if (n < 1 || n > library.Count()) {
            // Each by its number, endpoint and qualifier.
            std::vector<std::string> held;
            for (int32_t i = 0; i < library.Count(); ++i) {
                const TValuationFunctionRecord& r = library.Get(i)->Rec;
                held.push_back(std::to_string(i + 1) + " \"" + r.Endpoint + "\" (" + r.Qualifier + ")");
            }
            Fail(section, key,
                 "the dataset \"" + dataSet->GetName() + "\" holds " + std::to_string(library.Count()) +
                     " valuation functions, none numbered " + std::to_string(n) + ".\n" +
                     NamesThatExistLine("valuation function", Joined(held)));
        }
        TbValuationFunction& source = *library.Get(n - 1);
        row = TValuationFunctionRecord::RowText(source.Rec) + " of " + TValuationFunctionRecord::OwnerKind + " \"" +
              dataSet->GetName() + "\"";
        auto function = std::make_shared<TbValuationFunction>();
        // The new function takes the row's record and custom values. Its ID and DataSetID are set
        // to -1 instead of the library row's ids.
        function->Rec = source.Rec;
        function->Rec.ID = -1;
        function->Rec.DataSetID = -1;
        function->SetCustomValues(source.GetCustomValues());
        return function;
    }

    std::shared_ptr<TbValuationFunction> ValuationFunction(const TDescriptionSection& section,
                                                           const TDescriptionKey& key, const std::string& item) {
        std::string row;
        // A library item is checked like a written one. Its function text is checked, the numbers
        // the row leaves empty must be available, and its distribution must fit A.
        if (auto function = LibraryFunction(section, key.Name, item, row)) {
            CheckFunction(section, key.Name, item, function->Rec.FunctionalForm);
            TakeFromLibrary(section, key.Name, function, row);
            if (const std::string fault = DistributionFault(function).second; !fault.empty())
                Fail(section, key.Name, "the valuation \"" + item + "\": " + fault);
            return function;
        }
        const TDescriptionSection& written = WrittenSection(FValuationSections, "Valuation ", section, key, item);
        CheckKeys(written, ValuationKeys());
        auto function = std::make_shared<TbValuationFunction>();
        // FromLibrary gives the starting function. The section's own keys then override its fields
        // in the order they are written.
        if (const TDescriptionKey* k = Find(written, "FromLibrary")) {
            auto library = LibraryFunction(written, k->Name, k->Value, row);
            if (!library) Fail(written, k->Name, "write the dataset's name, a colon and a number.");
            function = library;
        }
        TValuationFunctionRecord& rec = function->Rec;
        for (const TDescriptionKey& k : written.Keys) {
            if (SameText(k.Name, "FromLibrary")) continue;
            if (SameText(k.Name, "DistA")) {
                // A distribution name is accepted only if converting it to a distribution and back
                // gives the same text. The unknown-distribution text is cleared once a known one
                // is set.
                if (!SameText(DistributionToText(TextToDistribution(k.Value)), k.Value))
                    Fail(written, k.Name, "\"" + k.Value + "\" is not a distribution.");
                rec.DistA = TextToDistribution(k.Value);
                rec.UnknownDistA.clear();
                continue;
            }
            try {
                // CustomValues also matches an entry with a null setter in ValuationKeys, so the
                // loop below changes nothing more for it.
                if (SameText(k.Name, "CustomValues")) function->SetCustomValues(Numbers(k.Value));
                for (const TValuationKey& v : ValuationKeys())
                    if (SameText(v.Key, k.Name) && v.Set) v.Set(rec, k.Value);
            } catch (const EConvertError& e) {
                Fail(written, k.Name, e.what() + std::string("."));
            }
        }
        if (Trimmed(rec.FunctionalForm).empty()) Fail(written, "Function", "the key is missing (or give FromLibrary).");
        CheckFunction(written, "Function", item, rec.FunctionalForm);
        // Only a function taken from the library has a row to check for empty numbers.
        if (!row.empty()) TakeFromLibrary(written, "FromLibrary", function, row);
        if (rec.EndAge < rec.StartAge) Fail(written, "EndAge", "the end age lies below the start age.");
        if (const auto [faultKey, fault] = DistributionFault(function); !fault.empty())
            Fail(written, faultKey == ValuationDistributionKeys.CustomValues ? faultKey : Origin(written, faultKey),
                 fault);
        return function;
    }

    // The numbers that the function's library row (Row) leaves empty, as the
    // valuation reads them (TValuation::TakeFromLibrary): one it reads is
    // refused, naming the section and Key that took the function.
    void TakeFromLibrary(const TDescriptionSection& section, const std::string& key,
                         const std::shared_ptr<TbValuationFunction>& function, const std::string& row) {
        // A throwaway valuation runs the same reading the run does. The callback reports which
        // names the section writes itself, so those are not needed from the row.
        TValuation valuation;
        valuation.SetFunction(function);
        try {
            valuation.TakeFromLibrary(row, [&](const std::string& name) { return Find(section, name) != nullptr; });
        } catch (const EEmptyValue& e) {
            Fail(section, key, e.what());
        }
    }

    // What keeps A from being drawn from the distribution of Function, as Run
    // APV checks it before the first cell: the key whose value is outside the
    // distribution's domain and what is wrong; empty texts when nothing does.
    static std::pair<std::string, std::string> DistributionFault(const std::shared_ptr<TbValuationFunction>& function) {
        // Static, and it builds its own throwaway valuation. Both library and written functions
        // are checked the same way.
        TValuation valuation;
        valuation.SetFunction(function);
        try {
            valuation.CheckDistributionA();
        } catch (const EDistributionError& e) {
            return {e.Key(), e.what()};
        }
        return {};
    }

    // The function Text of the valuation Item, compiled and its names checked
    // as Run APV does before the first cell: what the run refuses there (a
    // call of a function the function may not call, a text nested deeper than
    // the engine takes, a name that is neither a valuation name nor a setup
    // variable of the APV's dataset) is refused here, naming Key of Section.
    void CheckFunction(const TDescriptionSection& section, const std::string& key, const std::string& item,
                       const std::string& text) {
        try {
            // The check uses the setup variables remembered by Settings, which are empty when
            // [APV] names no setup variable dataset.
            CheckValuationNames(item, text, FSetupVariables, FSetupVariableDataSetName);
        } catch (const EValuationError& e) {
            Fail(section, key, e.what());
        }
    }

    // A QALY valuation of the N-th age range (by start age) of a QALY
    // dataset of the library: its strings, the range's ages, its value as the
    // one value and the multiplier (with ReadValue; without, a description
    // that gives the values replaces it). A value the library leaves empty is
    // refused, naming Key of Section.
    std::unique_ptr<TQALYValuation> LibraryQALY(const TDescriptionSection& section, const std::string& key,
                                                const std::string& item, bool readValue = true) {
        std::string name;
        int32_t n = 0;
        // Every row is read, even after row N, so that the range check and its list of age ranges
        // see them all.
        if (!LibraryItem(section, key, item, name, n)) return nullptr;
        TbQALYDataSet* dataSet = FSetup->GetQALYDataSets().FindByName(name);
        if (!dataSet) Fail(section, key, NoDataSet("QALY", name, FSetup->GetQALYDataSets()));
        auto q = std::make_unique<TQALYValuation>();
        q->QALYDataSet = dataSet->Rec;
        q->QALYDataSet.ID = -1;
        q->QALYDataSet.SetupID = -1;
        int32_t count = 0;
        std::vector<std::string> ranges;  // each by its number and ages
        if (TDataSet* rows = dataSet->GetEntries()) {
            const int start = FindFieldOf(*rows, {"StartAge", "Start Age"});
            const int end = FindFieldOf(*rows, {"EndAge", "End Age"});
            const int value = FindFieldOf(*rows, {"QALY", "Value"});
            for (; !rows->Eof(); rows->Next()) {
                ranges.push_back(std::to_string(++count) + " (ages " + std::to_string(FieldInt32(*rows, start)) +
                                 " to " + std::to_string(FieldInt32(*rows, end)) + ")");
                if (count == n) {
                    q->StartAge = FieldInt32(*rows, start);
                    q->EndAge = FieldInt32(*rows, end);
                    try {
                        // Without ReadValue the value is 0, so a library row with an empty value
                        // is not refused when the section gives Values itself.
                        q->Values = {readValue ? FieldSingle(*rows, value) : 0.0f};
                    } catch (const EEmptyValue& e) {
                        Fail(section, key,
                             e.Of("the age range " + ranges.back() + " of the QALY dataset \"" + dataSet->GetName() +
                                  "\"")
                                 .what());
                    }
                }
            }
        }
        // This also refuses a dataset with no entries, since count stays 0. Values[0] below is
        // therefore only read after row N was found.
        if (n < 1 || n > count)
            Fail(section, key,
                 "the QALY dataset \"" + dataSet->GetName() + "\" holds " + std::to_string(count) +
                     " age ranges, none numbered " + std::to_string(n) + ".\n" +
                     NamesThatExistLine("age range", Joined(ranges)));
        q->ValueCount = 1;
        // The library gives one value, and it also serves as the multiplier.
        q->Multiplier = q->Values[0];
        return q;
    }

    // The QALY valuation of one item of "QALYValuations N": "DATASET:N" for
    // an age range of a QALY dataset, or the name of a [QALY Valuation NAME]
    // section.
    std::unique_ptr<TQALYValuation> QALYValuation(const TDescriptionSection& section, const TDescriptionKey& key,
                                                  const std::string& item) {
        if (auto q = LibraryQALY(section, key.Name, item)) return q;
        const TDescriptionSection& written = WrittenSection(FQALYSections, "QALY Valuation ", section, key, item);
        // These keys are refused before CheckKeys, so the message says why instead of only calling
        // them unknown.
        for (const char* kept : {"DrawCount", "RandomDraws"})
            if (const TDescriptionKey* k = Find(written, kept))
                Fail(written, k->Name,
                     "the APV file keeps no draw count or draw mode of a QALY valuation; its valuations take 100 "
                     "Latin hypercube draws.");
        CheckKeys(written, QALYKeys());
        auto q = std::make_unique<TQALYValuation>();
        if (const TDescriptionKey* k = Find(written, "FromLibrary")) {
            // When the section gives Values, the library value is not read, and the Values key
            // replaces it.
            q = LibraryQALY(written, k->Name, k->Value, !Find(written, "Values"));
            if (!q) Fail(written, k->Name, "write the QALY dataset's name, a colon and a number.");
        }
        // Keys are applied in the order written, so a later key overrides what FromLibrary gave.
        for (const TDescriptionKey& k : written.Keys)
            for (const TQALYKey& entry : QALYKeys())
                if (SameText(entry.Key, k.Name) && entry.Set) try {
                        entry.Set(*q, k.Value);
                    } catch (const EConvertError& e) {
                        Fail(written, k.Name, e.what() + std::string("."));
                    }
        if (q->Values.empty()) Fail(written, "Values", "the key is missing (or give FromLibrary).");
        if (q->EndAge < q->StartAge) Fail(written, "EndAge", "the end age lies below the start age.");
        // Left out, the multiplier of the point estimate is the mean value.
        if (!Find(written, "Multiplier")) {
            long double sum = 0;
            for (float v : q->Values) sum += v;
            // Values is not empty here, so the division is defined. For example, values {0.8, 0.6}
            // give a multiplier of 0.7.
            q->Multiplier = static_cast<float>(sum / static_cast<long double>(q->Values.size()));
        }
        return q;
    }

    // The sections of each kind in description order, filled by Make and searched by name later.
    std::vector<const TDescriptionSection*> FValuationWindows, FQALYWindows, FValuationSections, FQALYSections;
    // The windows that WindowNamed returned, used by Make to refuse the rest.
    std::set<const TDescriptionSection*> FUsedWindows;
    std::string FSetupVariableDataSetName;     // the APV's, empty while it names none
    std::vector<std::string> FSetupVariables;  // the names of its setup variables
};

}  // namespace

// A description is an APV description when any section, trimmed, is named APV.
bool IsApvDescription(const std::vector<TDescriptionSection>& sections) {
    for (const TDescriptionSection& s : sections)
        if (SameText(Trimmed(s.Name), "APV")) return true;
    return false;
}

std::unique_ptr<TApvConfiguration> MakeApvConfiguration(const std::vector<TDescriptionSection>& sections,
                                                        const std::string& fileName) {
    // A new maker serves each call, so its section lists and remembered variables start empty
    // every time.
    return TApvMaker(fileName).Make(sections);
}

}  // namespace kestro
