/*
 * Reads, writes and deep-copies an APV configuration: the incidence, valuation and QALY pooling
 * trees, the per-window valuation and QALY lists with their CR functions, the aggregation grid
 * definitions and the run settings. Write lays every field into one stream in a fixed order under
 * the current version tag. Read walks the same order, skipping or filling in the fields that a
 * stream's version predates, and reads its counts through ReadCount with the least size of one
 * item. Aggregation definitions read from a stream are owned through FReadDefinitions, while the
 * configuration holds raw pointers to them. UpdateLog turns the settings into the audit log that
 * SaveToStorage stores beside the stream.
 */
#include "impact/apv/ApvConfiguration.h"

#include "impact/cfg/Configuration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bSetup.h"
#include "objects/storage/Stream.h"

namespace kestro {

namespace {

// Versions from which the rows of the stream are present.
constexpr int32_t LogInfosVersion = 20403;
// For example, a stream of version 20402 has the income growth and QALY fields but neither the log
// entry list nor the sort flag.
constexpr int32_t SortLHPsVersion = 20405;
constexpr int32_t IncomeGrowthVersion = 20401;
constexpr int32_t QALYVersion = 20402;
constexpr int32_t SkipQALYWeightsVersion = 30002;

// Least bytes of the items the counts of the stream number.
constexpr size_t MinFunctionBytes = 100;  // tag, record and own fields
// Six 4-byte fields and 8 more bytes give 32 bytes per log entry.
constexpr size_t MinLogInfoBytes = 6 * 4 + 8;
constexpr size_t MinTreeBytes = 8;
// A list is its CR function followed by its 4-byte item count, the way WriteListRows lays it down:
// 100 + 4 = 104.
constexpr size_t MinListBytes = MinFunctionBytes + 4;
constexpr size_t MinValuationBytes = 4;
// Three 4-byte singles plus 4 bytes for each of the two strings give 20.
constexpr size_t MinFactorBytes = 3 * 4 + 2 * 4;

// The layout is the row count, then per row its list count, then per list a function and the item
// count followed by the items. A list without a function still has a default-constructed one
// written, because ReadListRows always reads one function per list. After a round trip, every such
// list therefore carries a function.
template <class List>
void WriteListRows(const TListRows<List>& rows, TStream& stream) {
    stream.WriteInt32(static_cast<int32_t>(rows.size()));
    for (const auto& row : rows) {
        stream.WriteInt32(static_cast<int32_t>(row.size()));
        for (const auto& list : row) {
            if (list->CRFunction())
                list->CRFunction()->Write(stream);
            else
                TCRFunction().Write(stream);
            stream.WriteInt32(list->Count());
            for (int32_t i = 0; i < list->Count(); ++i) list->GetItem(i)->SaveToStream(stream);
        }
    }
}

// Reads rows of lists; AddItem reads one item of the stream into a list.
template <class List, class AddItem>
void ReadListRows(TListRows<List>& rows, TStream& stream, const TRunContext& context, AddItem addItem) {
    const int32_t rowCount = stream.ReadCount(4, "pooling window count");
    for (int32_t t = 0; t < rowCount; ++t) {
        auto& row = rows.emplace_back();
        const int32_t entries = stream.ReadCount(MinListBytes, "pooled result count");
        for (int32_t r = 0; r < entries; ++r) {
            auto list = std::make_unique<List>();
            // Every list read gets a function built in the configuration's context, including
            // lists whose writer stored a default one.
            auto function = std::make_unique<TCRFunction>(context);
            function->Read(stream, nullptr);
            list->SetCRFunction(std::move(function));
            const int32_t count = stream.ReadCount(MinValuationBytes, "valuation count");
            // AddItem must consume exactly one item's bytes, or the next list's function is read
            // from the wrong place.
            for (int32_t i = 0; i < count; ++i) addItem(stream, *list);
            row.push_back(std::move(list));
        }
    }
}

// Only functions that are present are copied, so, unlike a stream round trip, a list without a
// function stays without one. Items go through CopyItem one at a time.
template <class List, class CopyItem>
void CopyListRows(const TListRows<List>& source, TListRows<List>& target, CopyItem copyItem) {
    for (const auto& row : source) {
        auto& copied = target.emplace_back();
        for (const auto& list : row) {
            auto copy = std::make_unique<List>();
            if (list->CRFunction()) copy->SetCRFunction(TCRFunction::CreateCopy(*list->CRFunction()));
            for (int32_t i = 0; i < list->Count(); ++i) copy->Add(copyItem(*list->GetItem(i)));
            copied.push_back(std::move(copy));
        }
    }
}

void WriteTrees(const TPoolingTreeCollection& trees, TStream& stream) {
    stream.WriteInt32(trees.Count());
    for (int32_t i = 0; i < trees.Count(); ++i) trees.GetItem(i)->SaveToStream(stream);
}

void ReadTrees(TPoolingTreeCollection& trees, TStream& stream, int32_t version) {
    const int32_t count = stream.ReadCount(MinTreeBytes, "pooling tree count");
    for (int32_t i = 0; i < count; ++i) {
        // Each tree is read with the stream's version, and RebuildLists runs on it before it joins
        // the collection.
        std::unique_ptr<TPoolingTree> tree = TPoolingTree::LoadFromStream(stream, version);
        tree->RebuildLists();
        trees.Add(std::move(tree));
    }
}

void CopyTrees(const TPoolingTreeCollection& source, TPoolingTreeCollection& target) {
    for (int32_t i = 0; i < source.Count(); ++i) target.Add(TPoolingTree::CreateCopy(*source.GetItem(i)));
}

void CopyFunctions(const TCRFunctionCollection& source, TCRFunctionCollection& target) {
    for (int32_t i = 0; i < source.Count(); ++i) target.Add(TCRFunction::CreateCopy(source.GetItem(i)));
}

// One child per tree, last to first, under Title.
void SetTreeLogs(TKestroLog& log, const TPoolingTreeCollection& trees, const std::string& title,
                 const std::string& childTitle) {
    // With no trees, no title child is set, so an empty window set leaves the log without that
    // heading.
    if (trees.Count() == 0) return;
    auto windows = std::make_unique<TKestroLog>();
    for (int32_t i = trees.Count() - 1; i >= 0; --i)
        windows->SetChild(childTitle + trees.GetItem(i)->PoolingWindowName(), trees.GetItem(i)->BuildLog());
    log.SetChild(title, std::move(windows));
}

std::string BooleanText(bool value) { return value ? "True" : "False"; }

}  // namespace

TApvConfiguration::TApvConfiguration() = default;

TApvConfiguration::TApvConfiguration(const TRunContext& context) : FContext(context) {}

TApvConfiguration::~TApvConfiguration() = default;

// The copy gets the same context. Scalar settings and the raw aggregation pointers are copied as
// they are, while functions, trees and valuation lists are copied deeply.
std::unique_ptr<TApvConfiguration> TApvConfiguration::CreateCopy(const TApvConfiguration& source) {
    auto copy = std::make_unique<TApvConfiguration>(source.FContext);
    TApvConfiguration& c = *copy;
    c.ConfigurationResultsFileName = source.ConfigurationResultsFileName;
    c.LogInfo = source.LogInfo;
    c.RandomSeed = source.RandomSeed;
    c.CurrencyYear = source.CurrencyYear;
    c.QALYRandomSeed = source.QALYRandomSeed;
    c.SortIncidenceLHPs = source.SortIncidenceLHPs;
    c.SetupVariableDataSetName = source.SetupVariableDataSetName;
    c.InflationDataSetName = source.InflationDataSetName;
    c.IGAFDataSetName = source.IGAFDataSetName;
    c.IGAFYear = source.IGAFYear;
    c.LagAdjustmentText = source.LagAdjustmentText;
    c.SkipQALYWeights = source.SkipQALYWeights;
    c.LogInfos = source.LogInfos;
    c.GridDefinitionName = source.GridDefinitionName;
    c.ResultsCRFunctionCount = source.ResultsCRFunctionCount;
    c.IncomeGrowthFactors = source.IncomeGrowthFactors;
    c.FIncidenceAggregation = source.FIncidenceAggregation;
    c.FValuationAggregation = source.FValuationAggregation;
    c.FQALYAggregation = source.FQALYAggregation;
    // The aggregation pointers above point into definitions that ReadDefinition keeps in
    // FReadDefinitions when they were read. Copying this shared list keeps those definitions alive
    // for as long as the copy lives.
    c.FReadDefinitions = source.FReadDefinitions;
    CopyFunctions(source.FStoredCRFunctions, c.FStoredCRFunctions);
    CopyFunctions(source.FResultsCRFunctions, c.FResultsCRFunctions);
    CopyTrees(source.FIncidenceTrees, c.FIncidenceTrees);
    CopyTrees(source.FValuationTrees, c.FValuationTrees);
    CopyTrees(source.FQALYTrees, c.FQALYTrees);
    CopyListRows(source.FValuationLists, c.FValuationLists, [](TValuation& v) { return TValuation::CreateCopy(v); });
    CopyListRows(source.FQALYLists, c.FQALYLists, [](TQALYValuation& v) { return TQALYValuation::CreateCopy(v); });
    // These setters run after the trees are copied, so the copied trees end up with the source's
    // defaults rather than their own method and iteration count.
    c.SetDefaultAdvancedPoolingMethod(source.FDefaultAdvancedPoolingMethod);
    c.SetDefaultMonteCarloIterations(source.FDefaultMonteCarloIterations);
    return copy;
}

// This sets the default and overwrites the method of every tree already in the incidence,
// valuation and QALY collections. Trees added later get it only where the code adding them sets
// it, as BuildDefaultQALYTrees does.
void TApvConfiguration::SetDefaultAdvancedPoolingMethod(uint8_t method) {
    FDefaultAdvancedPoolingMethod = method;
    for (TPoolingTreeCollection* trees : {&FIncidenceTrees, &FValuationTrees, &FQALYTrees})
        for (int32_t i = 0; i < trees->Count(); ++i) trees->GetItem(i)->SetAdvancedPoolingMethod(method);
}

void TApvConfiguration::SetDefaultMonteCarloIterations(int32_t iterations) {
    FDefaultMonteCarloIterations = iterations;
    for (TPoolingTreeCollection* trees : {&FIncidenceTrees, &FValuationTrees, &FQALYTrees})
        for (int32_t i = 0; i < trees->Count(); ++i) trees->GetItem(i)->SetMonteCarloIterations(iterations);
}

namespace {
template <class List>
List* ListAt(const TListRows<List>& rows, int32_t tree, int32_t entry) {
    // An out-of-range tree or entry gives nullptr rather than raising, so GetValuations and
    // GetQALYValuations can be called with any indices.
    if (tree < 0 || tree >= static_cast<int32_t>(rows.size())) return nullptr;
    const auto& row = rows[static_cast<size_t>(tree)];
    if (entry < 0 || entry >= static_cast<int32_t>(row.size())) return nullptr;
    return row[static_cast<size_t>(entry)].get();
}
}  // namespace

TValuationCollectionAndCRFunction* TApvConfiguration::GetValuations(int32_t tree, int32_t entry) const {
    return ListAt(FValuationLists, tree, entry);
}

TQALYValuationCollectionAndCRFunction* TApvConfiguration::GetQALYValuations(int32_t tree, int32_t entry) const {
    return ListAt(FQALYLists, tree, entry);
}

// Trees and lists are cleared together, so the rows of lists stay in step with the trees they
// belong to.
void TApvConfiguration::ClearValuationTrees() {
    FValuationTrees.Clear();
    FValuationLists.clear();
}

void TApvConfiguration::ClearQALYTrees() {
    FQALYTrees.Clear();
    FQALYLists.clear();
}

// This builds one QALY tree per incidence tree, carrying its window name and the default pooling
// method and iteration count. It also builds one QALY list per pooled leaf of that incidence tree.
// Each list's new function has each level name of the incidence tree set to the leaf's key at that
// level. Any QALY trees and lists already present are discarded first.
void TApvConfiguration::BuildDefaultQALYTrees() {
    ClearQALYTrees();
    FQALYLists.resize(static_cast<size_t>(FIncidenceTrees.Count()));
    for (int32_t t = 0; t < FIncidenceTrees.Count(); ++t) {
        TPoolingTree& incidence = *FIncidenceTrees.GetItem(t);
        auto tree = std::make_unique<TPoolingTree>();
        tree->SetAdvancedPoolingMethod(FDefaultAdvancedPoolingMethod);
        tree->SetMonteCarloIterations(FDefaultMonteCarloIterations);
        tree->SetPoolingWindowName(incidence.PoolingWindowName());
        auto& row = FQALYLists[static_cast<size_t>(t)];
        size_t levels = 0;
        const TStringArray& names = incidence.LevelNames();
        for (int32_t r = 0; r < incidence.PooledLeafNodeCount(); ++r) {
            const TStringArray& keys = incidence.GetPooledLeafNode(r)->Keys;
            auto list = std::make_unique<TQALYValuationCollectionAndCRFunction>();
            auto function = std::make_unique<TCRFunction>(FContext);
            // Keys and names pair up only as far as the shorter of the two reaches: keys {A, B}
            // against three level names set two fields.
            for (size_t k = 0; k < keys.size() && k < names.size(); ++k) function->SetField(names[k], keys[k]);
            list->SetCRFunction(std::move(function));
            row.push_back(std::move(list));
            levels = std::max(levels, keys.size());
        }
        // The new tree keeps as many level names as the longest key list of any leaf, capped at
        // the number of names. Names {N1, N2, N3} with leaves of 2 and 1 keys give {N1, N2}.
        tree->LevelNames().assign(names.begin(),
                                  names.begin() + static_cast<ptrdiff_t>(std::min(levels, names.size())));
        FQALYTrees.Add(std::move(tree));
    }
}

// A presence byte is written: 1 followed by the definition, or 0 alone. ReadDefinition rejects any
// other byte.
void TApvConfiguration::WriteDefinition(TbGridDefinition* definition, TStream& stream) {
    stream.WriteByte(definition ? 1 : 0);
    if (definition) definition->SaveToStream(stream);
}

TbGridDefinition* TApvConfiguration::ReadDefinition(TStream& stream) {
    const uint8_t present = stream.ReadByte();
    if (present == 0) return nullptr;
    if (present != 1)
        throw EStreamError("Damaged or truncated data in " + stream.Name() + ": an aggregation flag of " +
                           std::to_string(present) + ".");
    // FReadDefinitions owns the definition through a shared_ptr and only a raw pointer is
    // returned. The definition therefore lives as long as this configuration or any copy made by
    // CreateCopy.
    auto definition = std::make_shared<TbGridDefinition>(FContext.Connection, FContext.Setup);
    FReadDefinitions.push_back(definition);
    definition->LoadFromStream(stream);
    return definition.get();
}

// Every field is written under CurrentVersionTag, including those Read gates by version. Read
// walks the same order, so a field moved here must move there too.
void TApvConfiguration::Write(TStream& stream) {
    WriteVersion(CurrentVersionTag, stream);
    WriteConfigurationLogInfo(LogInfo, stream);
    stream.WriteString(ConfigurationResultsFileName);
    stream.WriteInt32(static_cast<int32_t>(LogInfos.size()));
    for (const TAPVConfigurationLogInfo& entry : LogInfos) {
        WriteConfigurationLogInfo(entry.ConfigurationLogInfo, stream);
        stream.WriteString(entry.CFGRFilename);
    }
    stream.WriteString(GridDefinitionName);
    stream.WriteInt32(FStoredCRFunctions.Count());
    for (int32_t i = 0; i < FStoredCRFunctions.Count(); ++i) FStoredCRFunctions.GetItem(i).Write(stream);
    WriteDefinition(FIncidenceAggregation, stream);
    WriteTrees(FIncidenceTrees, stream);
    WriteListRows(FValuationLists, stream);
    WriteDefinition(FValuationAggregation, stream);
    WriteTrees(FValuationTrees, stream);
    stream.WriteByte(FDefaultAdvancedPoolingMethod);
    stream.WriteInt32(FDefaultMonteCarloIterations);
    stream.WriteInt32(RandomSeed);
    stream.WriteInt32(CurrencyYear);
    stream.WriteBoolean(SortIncidenceLHPs);
    stream.WriteString(SetupVariableDataSetName);
    stream.WriteString(InflationDataSetName);
    // Without an income growth data set, the block is an empty name and two -1 values, the year
    // and the factor count. Read sees the -1 count and reads no factors.
    if (!IGAFDataSetName.empty()) {
        stream.WriteString(IGAFDataSetName);
        stream.WriteInt32(IGAFYear);
        stream.WriteInt32(static_cast<int32_t>(IncomeGrowthFactors.size()));
        for (const TIncomeGrowthAdjustmentFactorsRecord& f : IncomeGrowthFactors) {
            stream.WriteSingle(f.Mean);
            stream.WriteSingle(f.P1);
            stream.WriteSingle(f.P2);
            stream.WriteString(f.Distribution);
            stream.WriteString(f.EndpointGroups);
        }
    } else {
        stream.WriteString("");
        stream.WriteInt32(-1);
        stream.WriteInt32(-1);
    }
    stream.WriteString(LagAdjustmentText);
    WriteTrees(FQALYTrees, stream);
    WriteListRows(FQALYLists, stream);
    WriteDefinition(FQALYAggregation, stream);
    stream.WriteInt32(QALYRandomSeed);
    stream.WriteBoolean(SkipQALYWeights);
}

// Read appends to LogInfos, the stored functions, the trees and the lists without clearing them,
// so it expects a freshly constructed configuration.
void TApvConfiguration::Read(TStream& stream) {
    const int32_t version = ReadVersion(stream);
    ReadConfigurationLogInfo(stream, LogInfo);
    ConfigurationResultsFileName = stream.ReadString();
    if (version >= LogInfosVersion) {
        const int32_t count = stream.ReadCount(MinLogInfoBytes, "log entry count");
        for (int32_t i = 0; i < count; ++i) {
            TAPVConfigurationLogInfo entry;
            ReadConfigurationLogInfo(stream, entry.ConfigurationLogInfo);
            entry.CFGRFilename = stream.ReadString();
            LogInfos.push_back(std::move(entry));
        }
        GridDefinitionName = stream.ReadString();
    } else {
        // Streams before 20403 hold neither the entry list nor the grid definition name. One entry
        // is made from the top-level file name and log info, and GridDefinitionName keeps its
        // value.
        LogInfos.push_back({ConfigurationResultsFileName, LogInfo});
    }
    const int32_t functions = stream.ReadCount(MinFunctionBytes, "function count");
    for (int32_t i = 0; i < functions; ++i) {
        auto function = std::make_unique<TCRFunction>(FContext);
        function->Read(stream, nullptr);
        FStoredCRFunctions.Add(std::move(function));
    }
    FIncidenceAggregation = ReadDefinition(stream);
    ReadTrees(FIncidenceTrees, stream, version);
    ReadListRows(FValuationLists, stream, FContext, [](TStream& s, TValuationCollectionAndCRFunction& list) {
        TValuation read;
        read.LoadFromStream(s);
        list.AddCopy(read);
    });
    FValuationAggregation = ReadDefinition(stream);
    ReadTrees(FValuationTrees, stream, version);
    FDefaultAdvancedPoolingMethod = stream.ReadByte();
    // The count is accepted only within 1 to MaxMonteCarloIterations.
    FDefaultMonteCarloIterations =
        stream.ReadInt32Within(1, MaxMonteCarloIterations, "default Monte Carlo iteration count");
    RandomSeed = stream.ReadInt32();
    CurrencyYear = stream.ReadInt32();
    // Before 20405 the flag is absent, and SortIncidenceLHPs keeps its initial value.
    if (version >= SortLHPsVersion) SortIncidenceLHPs = stream.ReadBoolean();
    SetupVariableDataSetName = stream.ReadString();
    InflationDataSetName = stream.ReadString();
    if (version >= IncomeGrowthVersion) {
        IGAFDataSetName = stream.ReadString();
        IGAFYear = stream.ReadInt32();
        // The count is first read plainly, so the -1 written when there is no data set, or a 0,
        // leaves the factors as they were. A positive count is read again from the same four bytes
        // through ReadCount, with 20 bytes as the least size of one factor, so it gets the same
        // check as the other counts.
        const int32_t count = stream.ReadInt32();
        if (count > 0) {
            stream.Seek(stream.Position() - 4);
            const int32_t factors = stream.ReadCount(MinFactorBytes, "income growth factor count");
            IncomeGrowthFactors.clear();
            for (int32_t i = 0; i < factors; ++i) {
                TIncomeGrowthAdjustmentFactorsRecord f;
                f.Mean = stream.ReadSingle();
                f.P1 = stream.ReadSingle();
                f.P2 = stream.ReadSingle();
                f.Distribution = stream.ReadString();
                f.EndpointGroups = stream.ReadString();
                IncomeGrowthFactors.push_back(std::move(f));
            }
        }
        // The lag adjustment text follows the factor block only in streams from 20401. Older
        // streams leave it at its initial value.
        LagAdjustmentText = stream.ReadString();
    }
    if (version >= QALYVersion) {
        ReadTrees(FQALYTrees, stream, version);
        ReadListRows(FQALYLists, stream, FContext, [](TStream& s, TQALYValuationCollectionAndCRFunction& list) {
            auto read = std::make_unique<TQALYValuation>();
            read->LoadFromStream(s);
            list.Add(std::move(read));
        });
        // A stream without QALY trees gets default trees built from the incidence trees. Because
        // BuildDefaultQALYTrees clears first, any QALY lists just read are replaced.
        if (FQALYTrees.Count() == 0) BuildDefaultQALYTrees();
        FQALYAggregation = ReadDefinition(stream);
        QALYRandomSeed = stream.ReadInt32();
    }
    if (version >= SkipQALYWeightsVersion) SkipQALYWeights = stream.ReadBoolean();
}

// The three window children are set QALY first, then valuation, then incidence. The Advanced child
// holds the income growth and inflation children only when their data set names are set, and holds
// the lag adjustment only when it is neither empty nor "1". The base UpdateLog runs last, after
// Save Date and Version are stamped.
void TApvConfiguration::UpdateLog() {
    TKestroLog& log = GetLog();
    SetTreeLogs(log, FQALYTrees, "QALY Pooling Windows", "QALY Pooling Window: ");
    SetTreeLogs(log, FValuationTrees, "Valuation Pooling Windows", "Valuation Pooling Window: ");
    SetTreeLogs(log, FIncidenceTrees, "Incidence Pooling Windows", "Incidence Pooling Window: ");
    auto advanced = std::make_unique<TKestroLog>();
    if (!IGAFDataSetName.empty()) {
        auto growth = std::make_unique<TKestroLog>();
        for (const TIncomeGrowthAdjustmentFactorsRecord& f : IncomeGrowthFactors)
            growth->SetValue(f.EndpointGroups, FloatToStr(f.Mean));
        growth->SetValue("Year", std::to_string(IGAFYear));
        growth->SetValue("DataSet Name", IGAFDataSetName);
        advanced->SetChild("Income Growth Adjustment", std::move(growth));
    }
    if (!InflationDataSetName.empty()) {
        auto inflation = std::make_unique<TKestroLog>();
        inflation->SetValue("Year", std::to_string(CurrencyYear));
        inflation->SetValue("DataSet Name", InflationDataSetName);
        advanced->SetChild("Inflation Adjustment", std::move(inflation));
    }
    if (!LagAdjustmentText.empty() && LagAdjustmentText != "1")
        advanced->SetValue("Long Term Health Effect Lag Adjustment", LagAdjustmentText);
    advanced->SetValue("Skip QALY Weights", BooleanText(SkipQALYWeights));
    advanced->SetValue("Random Seed", std::to_string(RandomSeed));
    advanced->SetValue("Default Monte Carlo Iterations", std::to_string(FDefaultMonteCarloIterations));
    advanced->SetValue("Default Advanced Pooling Method", AdvancedPoolingMethodToText(FDefaultAdvancedPoolingMethod));
    if (FValuationAggregation) advanced->SetChild("Valuation Aggregation", GridDefinitionLog(*FValuationAggregation));
    if (FIncidenceAggregation) advanced->SetChild("Incidence Aggregation", GridDefinitionLog(*FIncidenceAggregation));
    advanced->SetValue("Sort Incidence LHPs", BooleanText(SortIncidenceLHPs));
    log.SetChild("Advanced", std::move(advanced));
    log.SetValue("Save Date", LogDateNow());
    log.SetValue("Version", GetApplicationVersion());
    TKestroLoggingObject::UpdateLog();
}

void TApvConfiguration::SaveToStorage(TStructuredStorage& storage) {
    // The configuration stream is written before the base class saves the log into the same
    // storage.
    Write(*storage.CreateStream(ApvConfigurationStreamName));
    TKestroLoggingObject::SaveToStorage(storage);
}

void TApvConfiguration::LoadFromStorage(TStructuredStorage& storage) {
    // LoadOwnStreamAndLog is given EApvFileError and the label "APV file" for the stream named
    // ApvConfigurationStreamName. After Read, the stream's remaining bytes are checked with
    // CheckBytesLeft.
    LoadOwnStreamAndLog<EApvFileError>(storage, ApvConfigurationStreamName, "APV file",
                                       [this](TStream& stream) {
        Read(stream);
        stream.CheckBytesLeft();
    });
}

}  // namespace kestro
