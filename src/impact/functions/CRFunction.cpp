/*
 * Implements a health impact function: a database record (FFunctionRecord) plus its own group,
 * age, dataset and percentile fields, with a collection that either owns functions or only refers
 * to them. Rates are reached lazily: dataset names resolve to incidence datasets of the run
 * context's setup, matching rates are fetched once, and BuildRateTable spreads them into a race ×
 * ethnicity × gender × age table that GetIncidenceRate and GetPrevalenceRate index.
 * ParseExpressions compiles both formulas to learn whether they read Incidence, Prevalence or
 * setup variables, which CheckSetupVariables then checks against the known names. FieldTable maps
 * report column keys to getters and setters for GetField and SetField, and Write and Read keep one
 * stream order whose tail fields depend on the stream's version.
 */
#include "impact/functions/CRFunction.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "expr/Parser.h"
#include "impact/functions/FormulaNames.h"
#include "impact/functions/LibraryLookup.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bIncidence.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bSetup.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "platform/TextCompare.h"

namespace kestro {

// Key names for the beta distribution, passed to UnknownDistribution and CheckDistribution by
// CheckBetaDistribution for their messages.
const TDistributionKeys BetaDistributionKeys{"DistBeta", "Beta", "P1Beta", "P2Beta", "CustomValues"};

// Each of these keys has an entry in FieldTable, so GetField can read every one; "DistBeta" has no
// setter there, so SetField ignores it.
const std::vector<std::string> CRFunctionResultKeys = {"DataSet",
                                                       "Endpoint Group",
                                                       "Endpoint",
                                                       "Pollutant",
                                                       "Metric",
                                                       "Seasonal Metric",
                                                       "Metric Statistic",
                                                       "Author",
                                                       "Year",
                                                       "Location",
                                                       "Other Pollutants",
                                                       "Qualifier",
                                                       "Reference",
                                                       "Race",
                                                       "Ethnicity",
                                                       "Gender",
                                                       "Start Age",
                                                       "End Age",
                                                       "Function",
                                                       "Incidence DataSet",
                                                       "Prevalence DataSet",
                                                       "Beta",
                                                       "DistBeta",
                                                       "P1Beta",
                                                       "P2Beta",
                                                       "A",
                                                       "NameA",
                                                       "B",
                                                       "NameB",
                                                       "C",
                                                       "NameC"};

namespace {

// The names every formula may use besides setup variables.
const char* const FormulaVariables[] = {"A", "B", "C", "Beta", "Q0", "Q1", "POP", "DELTAQ"};
// Those names with Incidence and Prevalence, which a setup variable cannot be.
const char* const FormulaOwnNames[] = {"A", "B", "C", "Beta", "Q0", "Q1", "POP", "DELTAQ", "Incidence", "Prevalence"};
// Those names, with Incidence and Prevalence, as messages list them for a user.
constexpr const char* FormulaNamesText =
    "Q0 (control), Q1 (baseline), DELTAQ (Q1 - Q0), POP, Incidence, Prevalence, Beta, A, B, C";

// The rate's group text as the tables compare it: "ALL" (exact case) covers
// every group, like an empty text. The rate itself is not changed.
std::string GroupOfRate(const std::string& text) { return text == "ALL" ? std::string() : text; }

// Strips only spaces, not tabs; an empty or all-space text gives an empty string, and "  x " gives
// "x".
std::string TrimBlanks(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Linear search that ignores case through SameText.
bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return SameText(s, name); });
}

// Adds Name to the sorted list unless it holds it already (case ignored).
void AddSorted(std::vector<std::string>& list, const std::string& name) {
    // lower_bound needs the list kept in CompareText order, which every insert through this
    // function keeps; a case-only duplicate lands at the found position.
    auto at = std::lower_bound(list.begin(), list.end(), name,
                               [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    // An equal name in another case is treated as present, so "white" is not added after "White".
    if (at != list.end() && SameText(*at, name)) return;
    list.insert(at, name);
}

// One field of the report columns: how GetField reads it and SetField sets it.
struct TFieldAccess {
    const char* Key;
    std::function<std::string(const TCRFunction&)> Get;
    std::function<void(TCRFunction&, const std::string&)> Set;
};

// Plain base-10 text with no padding or grouping.
std::string Decimal(int32_t v) { return std::to_string(v); }

// Built once, on the first call, as a function-local static; FindField scans it in order and
// FieldNames lists keys in this same order.
const std::vector<TFieldAccess>& FieldTable() {
    using F = TCRFunction;
    // Setters that use rec change only the record's values; apart from the pollutant and metric
    // entries, no bound pointer is updated.
    auto rec = [](F& f) -> TCRFunctionRecord& { return f.FunctionRecord().Rec; };
    static const std::vector<TFieldAccess> table = {
        {"DataSet", [](const F& f) { return f.DataSetName; }, [](F& f, const std::string& v) { f.DataSetName = v; }},
        {"Endpoint Group", [](const F& f) { return f.GetEndpointGroup(); },
         [rec](F& f, const std::string& v) { rec(f).EndpointGroup = v; }},
        {"Endpoint", [](const F& f) { return f.GetEndpoint(); },
         [rec](F& f, const std::string& v) { rec(f).Endpoint = v; }},
        {"Pollutant", [](const F& f) { return f.GetPollutantName(); },
         [rec](F& f, const std::string& v) {
             // The record keeps the name even when no pollutant of that name exists in the setup.
             rec(f).Pollutant = v;
             // Without a setup in the run context the pointer becomes null instead of keeping an
             // old pollutant.
             TbSetup* setup = f.Context().Setup;
             // Metric and SeasonalMetric keep their pointers here; setting "Metric" afterwards
             // looks it up under the new pollutant.
             f.Pollutant = setup ? setup->GetPollutants().FindByName(v) : nullptr;
         }},
        {"Metric", [](const F& f) { return f.GetMetricName(); },
         [rec](F& f, const std::string& v) {
             rec(f).Metric = v;
             // With no bound pollutant only the record's name changes and the Metric pointer keeps
             // its value.
             if (f.Pollutant) f.Metric = f.Pollutant->GetMetrics().FindByName(v);
         }},
        {"Seasonal Metric", [](const F& f) { return f.GetSeasonalMetricName(); },
         [rec](F& f, const std::string& v) {
             rec(f).SeasonalMetric = v;
             // Same rule one level down: without a bound metric the SeasonalMetric pointer is left
             // as it was.
             if (f.Metric) f.SeasonalMetric = f.Metric->GetSeasonalMetrics().FindByName(v);
         }},
        {"Metric Statistic", [](const F& f) { return StatisticToText(f.GetMetricStatistic()); },
         [rec](F& f, const std::string& v) { rec(f).MetricStatistic = TextToStatistic(v); }},
        {"Author", [](const F& f) { return f.GetAuthor(); }, [rec](F& f, const std::string& v) { rec(f).Author = v; }},
        {"Year", [](const F& f) { return Decimal(f.GetYear()); },
         [rec](F& f, const std::string& v) { rec(f).YYear = TextToInt32(v); }},
        {"Location", [](const F& f) { return f.GetLocation(); },
         [rec](F& f, const std::string& v) { rec(f).Location = v; }},
        {"Other Pollutants", [](const F& f) { return f.GetOtherPollutants(); },
         [rec](F& f, const std::string& v) { rec(f).OtherPollutants = v; }},
        {"Qualifier", [](const F& f) { return f.GetQualifier(); },
         [rec](F& f, const std::string& v) { rec(f).Qualifier = v; }},
        {"Reference", [](const F& f) { return f.GetReference(); },
         [rec](F& f, const std::string& v) { rec(f).Reference = v; }},
        {"Race", [](const F& f) { return f.Race; }, [](F& f, const std::string& v) { f.Race = v; }},
        {"Ethnicity", [](const F& f) { return f.Ethnicity; }, [](F& f, const std::string& v) { f.Ethnicity = v; }},
        {"Gender", [](const F& f) { return f.Gender; }, [](F& f, const std::string& v) { f.Gender = v; }},
        {"Start Age", [](const F& f) { return Decimal(f.StartAge); },
         [](F& f, const std::string& v) { f.StartAge = TextToInt32(v); }},
        {"End Age", [](const F& f) { return Decimal(f.EndAge); },
         [](F& f, const std::string& v) { f.EndAge = TextToInt32(v); }},
        {"Function", [](const F& f) { return f.GetFunctionalForm(); },
         [rec](F& f, const std::string& v) { rec(f).FunctionalForm = v; }},
        {"Baseline Function", [](const F& f) { return f.GetBaselineFunctionalForm(); },
         [rec](F& f, const std::string& v) { rec(f).BaselineFunctionalForm = v; }},
        {"Incidence DataSet", [](const F& f) { return f.IncidenceDataSetName; },
         [](F& f, const std::string& v) { f.IncidenceDataSetName = v; }},
        {"Prevalence DataSet", [](const F& f) { return f.PrevalenceDataSetName; },
         [](F& f, const std::string& v) { f.PrevalenceDataSetName = v; }},
        {"Variable DataSet", [](const F& f) { return f.VariableDataSetName; },
         [](F& f, const std::string& v) { f.VariableDataSetName = v; }},
        {"Beta", [](const F& f) { return FloatToStr(f.GetBeta()); },
         [rec](F& f, const std::string& v) { rec(f).Beta = TextToDouble(v); }},
        {"P1Beta", [](const F& f) { return FloatToStr(f.GetP1Beta()); },
         [rec](F& f, const std::string& v) { rec(f).P1Beta = TextToDouble(v); }},
        {"P2Beta", [](const F& f) { return FloatToStr(f.GetP2Beta()); },
         [rec](F& f, const std::string& v) { rec(f).P2Beta = TextToDouble(v); }},
        {"A", [](const F& f) { return FloatToStr(f.GetA()); },
         [rec](F& f, const std::string& v) { rec(f).A = TextToDouble(v); }},
        {"B", [](const F& f) { return FloatToStr(f.GetB()); },
         [rec](F& f, const std::string& v) { rec(f).B = TextToDouble(v); }},
        {"C", [](const F& f) { return FloatToStr(f.GetC()); },
         [rec](F& f, const std::string& v) { rec(f).C = TextToDouble(v); }},
        {"Beta Distribution", [](const F& f) { return DistributionToText(f.GetBetaDistribution()); },
         [rec](F& f, const std::string& v) {
             // The text is turned into the record's distribution value by TextToDistribution.
             rec(f).DistBeta = TextToDistribution(v);
             // Clearing the unknown name stops CheckBetaDistribution from reporting a distribution
             // text that a later SetField replaced.
             rec(f).UnknownDistBeta.clear();
         }},
        {"DistBeta", [](const F& f) { return DistributionToText(f.GetBetaDistribution()); }, nullptr},
        {"NameA", [](const F& f) { return f.GetNameA(); }, [rec](F& f, const std::string& v) { rec(f).NameA = v; }},
        {"NameB", [](const F& f) { return f.GetNameB(); }, [rec](F& f, const std::string& v) { rec(f).NameB = v; }},
        {"NameC", [](const F& f) { return f.GetNameC(); }, [rec](F& f, const std::string& v) { rec(f).NameC = v; }},
        {"Version", [](const F& f) { return Decimal(f.Version); },
         [](F& f, const std::string& v) { f.Version = TextToInt32(v); }},
        {"Percentile", [](const F& f) { return Decimal(f.GetPercentile()); },
         [](F& f, const std::string& v) { f.OwnPercentile = TextToInt32(v); }},
        {"EJGroup", [](const F& f) { return f.EJGroup; }, [](F& f, const std::string& v) { f.EJGroup = v; }},
        {"FunctionGroup", [](const F& f) { return f.FunctionGroup; },
         [](F& f, const std::string& v) { f.FunctionGroup = v; }},
    };
    // A reference to the static table, valid for the rest of the program.
    return table;
}

// Returns the first entry whose key matches with case ignored, or null for an unknown key.
const TFieldAccess* FindField(const std::string& key) {
    for (const TFieldAccess& f : FieldTable())
        if (SameText(f.Key, key)) return &f;
    return nullptr;
}

}  // namespace

// Pairs the names a formula may use without a setup variable with the word used for them in
// messages; CheckSetupVariables and FormulaError pass it on.
const TFormulaKind HealthImpactFormulas{FormulaOwnNames, "health impact formula"};

// ---------------------------------------------------------------------------
// Rate tables

TRateTable::TRateTable(int32_t races, int32_t ethnicities, int32_t genders, int32_t ages)
    : FRaces(std::max(races, 0)),
      FEthnicities(std::max(ethnicities, 0)),
      FGenders(std::max(genders, 0)),
      FAges(std::max(ages, 0)),
      FEntries(static_cast<size_t>(FRaces) * FEthnicities * FGenders * FAges, nullptr) {}

// Any index outside its dimension throws; a table built with a zero or negative count has no
// cells, so every lookup in it throws.
size_t TRateTable::IndexOf(int32_t race, int32_t ethnicity, int32_t gender, int32_t ageIndex) const {
    if (race < 0 || race >= FRaces || ethnicity < 0 || ethnicity >= FEthnicities || gender < 0 || gender >= FGenders ||
        ageIndex < 0 || ageIndex >= FAges)
        throw ERangeError("Rate table index [" + std::to_string(race) + "][" + std::to_string(ethnicity) + "][" +
                          std::to_string(gender) + "][" + std::to_string(ageIndex) + "] is outside the table.");
    // Row-major with age varying fastest: with 2 races, 1 ethnicity, 2 genders and 3 ages,
    // [1][0][1][2] gives ((1·1+0)·2+1)·3+2 = 11, the last of 12 cells.
    return ((static_cast<size_t>(race) * FEthnicities + ethnicity) * FGenders + gender) * FAges + ageIndex;
}

// Returns null for a cell that no rate filled; BuildRateTable leaves such gaps.
TbIncidenceRate* TRateTable::At(int32_t race, int32_t ethnicity, int32_t gender, int32_t ageIndex) const {
    return FEntries[IndexOf(race, ethnicity, gender, ageIndex)];
}

// The table only stores the pointer; the rate stays owned by its dataset.
void TRateTable::Set(int32_t race, int32_t ethnicity, int32_t gender, int32_t ageIndex, TbIncidenceRate* rate) {
    FEntries[IndexOf(race, ethnicity, gender, ageIndex)] = rate;
}

// True for a table with no cells, since all_of holds on an empty range.
bool TRateTable::IsComplete() const {
    return std::all_of(FEntries.begin(), FEntries.end(), [](TbIncidenceRate* r) { return r != nullptr; });
}

// ---------------------------------------------------------------------------
// Construction and copy

TCRFunction::TCRFunction(const TRunContext& context)
    : FContext(context), FFunctionRecord(TbCRFunction::CreateCopy(nullptr)) {}

// Members with their own destructors free the record and caches; the rates the tables point to are
// not owned here.
TCRFunction::~TCRFunction() = default;

// The copy gets its own record, but Pollutant, Metric, SeasonalMetric, PopulationConfiguration and
// every rate are shared pointers into the same setup data.
std::unique_ptr<TCRFunction> TCRFunction::CreateCopy(TCRFunction& source) {
    auto copy = std::make_unique<TCRFunction>(source.FContext);
    // CreateCopy of the record is given the source's record, so the copy starts from those stored
    // values.
    copy->FFunctionRecord = TbCRFunction::CreateCopy(source.FFunctionRecord.get());
    // Values handed to the source's record (read from a file) come along.
    if (source.FFunctionRecord->CustomValuesSet())
        copy->FFunctionRecord->SetCustomValues(source.FFunctionRecord->GetCustomValues());
    copy->Pollutant = source.Pollutant;
    copy->Metric = source.Metric;
    copy->SeasonalMetric = source.SeasonalMetric;
    copy->PopulationConfiguration = source.PopulationConfiguration;
    copy->DataSetName = source.DataSetName;
    copy->Race = source.Race;
    copy->Ethnicity = source.Ethnicity;
    copy->Gender = source.Gender;
    copy->StartAge = source.StartAge;
    copy->EndAge = source.EndAge;
    copy->IncidenceDataSetName = source.IncidenceDataSetName;
    copy->PrevalenceDataSetName = source.PrevalenceDataSetName;
    copy->VariableDataSetName = source.VariableDataSetName;
    copy->Version = source.Version;
    copy->TrailingValue = source.TrailingValue;
    copy->EJGroup = source.EJGroup;
    copy->FunctionGroup = source.FunctionGroup;
    copy->FUsesIncidence = source.FUsesIncidence;
    copy->FUsesPrevalence = source.FUsesPrevalence;
    copy->FUsesVariables = source.FUsesVariables;
    // GetCustomValues on the source may first load them from the source's record, so the copy sees
    // the same values either way.
    copy->SetCustomValues(source.GetCustomValues());
    // Copying the parse results lets the copy skip ParseExpressions.
    copy->FSetupVariableNames = source.FSetupVariableNames;
    // Reading the count makes the source fetch its rates if it has not yet; the fetched flags are
    // not copied, so a copy of a function whose list is empty fetches again.
    for (int32_t i = 0; i < source.GetIncidenceRateCount(); ++i)
        copy->FIncidenceRates.push_back(source.GetIncidenceRateItem(i));
    for (int32_t i = 0; i < source.GetPrevalenceRateCount(); ++i)
        copy->FPrevalenceRates.push_back(source.GetPrevalenceRateItem(i));
    // Tables are copied with their rate pointers, so a copy does not rebuild them; the dataset
    // pointers and group lists are not copied and are looked up again on demand.
    copy->FIncidenceRateTable = source.FIncidenceRateTable;
    copy->FIncidenceTableBuilt = source.FIncidenceTableBuilt;
    copy->FPrevalenceRateTable = source.FPrevalenceRateTable;
    copy->FPrevalenceTableBuilt = source.FPrevalenceTableBuilt;
    // The copy keeps the source's effective percentile as its own, whatever GetPercentile derived
    // it from.
    copy->OwnPercentile = source.GetPercentile();
    return copy;
}

// Loads the record's values on first use through SetCustomValues; values already set, e.g. by Read
// or CreateCopy, are kept.
const TSingleArray& TCRFunction::GetCustomValues() {
    if (!FCustomValuesFetched) SetCustomValues(FFunctionRecord->GetCustomValues());
    return FCustomValues;
}

// ---------------------------------------------------------------------------
// Datasets and rates

namespace {

// Null for an empty name or no setup; incidence and prevalence names both search the setup's
// incidence datasets.
TbIncidenceDataSet* FindIncidenceDataSet(const TRunContext& context, const std::string& name) {
    TbSetup* setup = context.Setup;
    return setup && !name.empty() ? setup->GetIncidenceDataSets().FindByName(name) : nullptr;
}

}  // namespace

// Only a found dataset is cached, so a name that fails to resolve is searched again on each call.
TbIncidenceDataSet* TCRFunction::GetIncidenceDataSet() {
    if (!FIncidenceDataSet) FIncidenceDataSet = FindIncidenceDataSet(FContext, IncidenceDataSetName);
    return FIncidenceDataSet;
}

// Prevalence uses its own name but the same lookup and the same retry behaviour as incidence.
TbIncidenceDataSet* TCRFunction::GetPrevalenceDataSet() {
    if (!FPrevalenceDataSet) FPrevalenceDataSet = FindIncidenceDataSet(FContext, PrevalenceDataSetName);
    return FPrevalenceDataSet;
}

// Fetches at most once: a set flag or a non-empty list stops it, while a missing dataset returns
// before setting the flag so a later call can still fetch.
void TCRFunction::FetchRates(std::vector<TbIncidenceRate*>& rates, bool& fetched, TbIncidenceDataSet* dataSet,
                             bool prevalence) {
    if (fetched || !rates.empty() || !dataSet) return;
    TbIncidenceRateCollection& all = dataSet->GetRates();
    // FindFirst/FindNext walk the dataset's rates for this endpoint group and endpoint, keeping
    // the collection's order, which later decides which overlapping rate wins.
    for (TbIncidenceRate* r = all.FindFirst(GetEndpointGroup(), GetEndpoint(), prevalence); r;
         r = all.FindNext(GetEndpointGroup(), GetEndpoint(), prevalence))
        rates.push_back(r);
    fetched = true;
}

// The count triggers the fetch, so callers need no separate load step.
int32_t TCRFunction::GetIncidenceRateCount() {
    FetchRates(FIncidenceRates, FIncidenceRatesFetched, GetIncidenceDataSet(), false);
    return static_cast<int32_t>(FIncidenceRates.size());
}

// An index outside the list gives null rather than throwing, unlike TRateTable.
TbIncidenceRate* TCRFunction::GetIncidenceRateItem(int32_t index) {
    const int32_t count = GetIncidenceRateCount();
    return index >= 0 && index < count ? FIncidenceRates[static_cast<size_t>(index)] : nullptr;
}

int32_t TCRFunction::GetPrevalenceRateCount() {
    FetchRates(FPrevalenceRates, FPrevalenceRatesFetched, GetPrevalenceDataSet(), true);
    return static_cast<int32_t>(FPrevalenceRates.size());
}

// Same as the incidence item: out-of-range indexes give null.
TbIncidenceRate* TCRFunction::GetPrevalenceRateItem(int32_t index) {
    const int32_t count = GetPrevalenceRateCount();
    return index >= 0 && index < count ? FPrevalenceRates[static_cast<size_t>(index)] : nullptr;
}

// kind: 0 races, 1 ethnicities, 2 genders.
const std::vector<std::string>& TCRFunction::GroupList(std::vector<std::string>& list, bool& built,
                                                       const std::string& own, int kind) {
    // Built once; a list built while PopulationConfiguration was null stays empty even if one is
    // set later.
    if (built) return list;
    built = true;
    list.clear();
    // A function restricted to one group has a one-entry list, so its tables have a single cell in
    // that dimension.
    if (!own.empty()) {
        list.push_back(own);
        return list;
    }
    if (!PopulationConfiguration) return list;
    // Generic lambda, since races, ethnicities and genders come as different collection types that
    // all offer Count and Get.
    auto names = [&](auto& collection) {
        for (int32_t i = 0; i < collection.Count(); ++i) {
            const std::string name = collection.Get(i)->GetName();
            // Races are sorted and deduplicated ignoring case; ethnicities and genders keep the
            // configuration's order and any duplicates.
            if (kind == 0)
                AddSorted(list, name);
            else
                list.push_back(name);
        }
    };
    if (kind == 0)
        names(PopulationConfiguration->Races());
    else if (kind == 1)
        names(PopulationConfiguration->Ethnicities());
    else
        names(PopulationConfiguration->Genders());
    return list;
}

// Index i of this list is the race index GetIncidenceRate and GetPrevalenceRate expect.
const std::vector<std::string>& TCRFunction::GetRaces() { return GroupList(FRaces, FRacesBuilt, Race, 0); }
const std::vector<std::string>& TCRFunction::GetEthnicities() {
    return GroupList(FEthnicities, FEthnicitiesBuilt, Ethnicity, 1);
}
const std::vector<std::string>& TCRFunction::GetGenders() { return GroupList(FGenders, FGendersBuilt, Gender, 2); }

// A negative StartAge counts as 0, so index 0 of the age dimension is age 0.
int32_t TCRFunction::FirstAge() const { return std::max(StartAge, 0); }

// Ages beyond the library's last function age are cut off.
int32_t TCRFunction::LastAge() const { return std::min(EndAge, LastFunctionAge(FContext.Library)); }

// Sizes the table from the group lists and the age span: ages 30 to 99 give 70 ages with age 30 at
// index 0; an EndAge below StartAge gives no ages and so no cells.
void TCRFunction::BuildRateTable(TRateTable& table, const std::vector<TbIncidenceRate*>& rates) {
    const int32_t first = FirstAge(), last = LastAge();
    table = TRateTable(static_cast<int32_t>(GetRaces().size()), static_cast<int32_t>(GetEthnicities().size()),
                       static_cast<int32_t>(GetGenders().size()), last >= first ? last - first + 1 : 0);
    // Strict matching wants the rate's group text equal to the function's own, case ignored; loose
    // matching also takes a rate whose group is empty or "ALL".
    auto sameGroup = [this](const TbIncidenceRate& r, bool loose) {
        auto match = [loose](const std::string& rateText, const std::string& own) {
            const std::string group = GroupOfRate(rateText);
            // With the function's Race "White", a rate for "ALL" fails the strict pass but matches
            // in the loose one; with an empty function Race it matches both.
            return (loose && group.empty()) || SameText(group, own);
        };
        return match(r.Race(), Race) && match(r.Ethnicity(), Ethnicity) && match(r.Gender(), Gender);
    };
    // The ages a rate shares with the function's, within those that exist.
    auto fillAges = [&](TbIncidenceRate* rate) {
        // The rate fills the same age span in every race, ethnicity and gender cell, clipped to
        // the function's ages.
        const int32_t from = std::max(rate->StartAge(), first), to = std::min(rate->EndAge(), last);
        for (int32_t race = 0; race < table.Races(); ++race)
            for (int32_t eth = 0; eth < table.Ethnicities(); ++eth)
                for (int32_t gender = 0; gender < table.Genders(); ++gender)
                    for (int32_t age = from; age <= to; ++age) table.Set(race, eth, gender, age - first, rate);
    };
    // Exact pass: a rate of the function's own ages (as both are written) and
    // group fills everything.
    for (TbIncidenceRate* r : rates)
        if (r->StartAge() == StartAge && r->EndAge() == EndAge && sameGroup(*r, false)) {
            fillAges(r);
            return;
        }
    // Overlap passes: rates of the same group, then of a covering group,
    // fill the ages they share with the function; later rates win.
    for (bool loose : {false, true}) {
        bool matched = false;
        for (TbIncidenceRate* r : rates) {
            // A rate that misses [first, last] entirely is skipped; ages no rate covers stay null
            // in the table.
            if (r->EndAge() < first || r->StartAge() > last || !sameGroup(*r, loose)) continue;
            fillAges(r);
            matched = true;
        }
        if (matched) return;
    }
}

// The table is built once, so if the dataset could not be found at that moment the cached table
// stays empty of rates.
const TRateTable& TCRFunction::IncidenceRateTable() {
    if (!FIncidenceTableBuilt) {
        // The call loads FIncidenceRates, which BuildRateTable reads directly.
        GetIncidenceRateCount();
        BuildRateTable(FIncidenceRateTable, FIncidenceRates);
        FIncidenceTableBuilt = true;
    }
    return FIncidenceRateTable;
}

const TRateTable& TCRFunction::PrevalenceRateTable() {
    if (!FPrevalenceTableBuilt) {
        GetPrevalenceRateCount();
        BuildRateTable(FPrevalenceRateTable, FPrevalenceRates);
        FPrevalenceTableBuilt = true;
    }
    return FPrevalenceRateTable;
}

// Takes a real age and turns it into a table index: with FirstAge 30, age 45 reads index 15; an
// age outside the function's range throws from IndexOf.
TbIncidenceRate* TCRFunction::GetIncidenceRate(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex,
                                               int32_t age) {
    return IncidenceRateTable().At(raceIndex, ethnicityIndex, genderIndex, age - FirstAge());
}

TbIncidenceRate* TCRFunction::GetPrevalenceRate(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex,
                                                int32_t age) {
    return PrevalenceRateTable().At(raceIndex, ethnicityIndex, genderIndex, age - FirstAge());
}

// ---------------------------------------------------------------------------
// Formulas

void TCRFunction::ParseExpressions() {
    // Results are assigned only after both formulas compile, so a compile error leaves the
    // previous results unchanged.
    std::vector<std::string> names;
    bool usesIncidence = false, usesPrevalence = false;
    TEPRegFuncs functions;
    functions.RefuseOutsideInputs();  // as a run's engine (TCRFunctions) refuses them
    TEPVars variables;
    // Each formula name gets the value 0 so compiling has them defined.
    for (const char* name : FormulaVariables) variables.GetVariable(name)->SetValue(Variant::FromDouble(0.0));
    TExParser parser;
    parser.SetRegFuncs(&functions);
    parser.SetUserVars(&variables);
    for (bool baseline : {false, true}) {
        const std::string& form = baseline ? GetBaselineFunctionalForm() : GetFunctionalForm();
        // A function without a baseline formula parses only its main one.
        if (form.empty()) continue;
        TRenamedIdentifiers renamed;
        // The renamed record lets WrittenName below report a setup variable as it was written in
        // the formula.
        parser.SetExpressionText(ReplaceToInIdentifiers(form, &renamed));
        try {
            parser.Compile(true);
        } catch (const EMathParserError& e) {
            // The flags passed mark whether the baseline formula failed and that it failed while
            // compiling.
            throw FormulaError(baseline, true, e);
        }
        TVarsList& events = parser.GetEventVariables();
        for (int i = 0; i < events.Count(); ++i) {
            // Incidence and Prevalence only set flags; every other name read is kept as a setup
            // variable, sorted and without case-only duplicates.
            const std::string& name = events.Names(i);
            if (SameText(name, "Incidence"))
                usesIncidence = true;
            else if (SameText(name, "Prevalence"))
                usesPrevalence = true;
            else
                AddSorted(names, WrittenName(renamed, name));
        }
    }
    FSetupVariableNames = std::move(names);
    FUsesIncidence = usesIncidence;
    FUsesPrevalence = usesPrevalence;
    // True exactly when at least one setup variable name was found in either formula.
    FUsesVariables = !FSetupVariableNames.empty();
}

// Throws for the first setup variable name that is not in known (case ignored); with no
// VariableDataSetName any setup variable throws.
void TCRFunction::CheckSetupVariables(const std::vector<std::string>& known) const {
    for (const std::string& name : FSetupVariableNames) {
        if (!VariableDataSetName.empty() && Contains(known, name)) continue;
        throw Exception(
            UnknownNameMessage({"Health impact function " + Description(), "the function", "VariableDataSet",
                                VariableDataSetName, FormulaNamesText, HealthImpactFormulas, known},
                               name));
    }
}

// The list of usable names is appended only for compile errors, not for errors raised while
// evaluating.
EFormulaError TCRFunction::FormulaError(bool baseline, bool compiling, const std::exception& e) const {
    const std::string subject = std::string(baseline ? "The baseline function \"" : "The function \"") +
                                FormulaForMessage(baseline ? GetBaselineFunctionalForm() : GetFunctionalForm()) +
                                "\" of health impact function " + Description() +
                                (compiling ? " does not compile" : " stopped");
    const TFormulaNameUse use{
        "", "the function", "VariableDataSet", VariableDataSetName, FormulaNamesText, HealthImpactFormulas, {}};
    return EFormulaError(FormulaErrorMessage(subject, e, compiling ? FormulaNamesLine(use, false) : ""), baseline);
}

// Uses the endpoint, or the group when the endpoint is empty, plus author and non-zero year:
// endpoint "E", author "Au", year 0 gives "E (Au)"; with all empty it gives the quoted formula.
std::string TCRFunction::Description() const {
    std::string text = GetEndpoint().empty() ? GetEndpointGroup() : GetEndpoint();
    std::string source = GetAuthor();
    if (GetYear() != 0) source += (source.empty() ? "" : " ") + std::to_string(GetYear());
    if (!source.empty()) text += (text.empty() ? "" : " ") + ("(" + source + ")");
    return text.empty() ? "\"" + GetFunctionalForm() + "\"" : text;
}

// Each numeric field goes to TakeEmptyNumber with a test of whether the function uses it: Beta
// always, P1Beta and P2Beta when the distribution has a rule for them, A, B and C when a formula
// reads that name.
void TCRFunction::TakeFromLibrary(const std::string& row, const std::function<bool(const std::string&)>& given) {
    const TCRFunctionRecord& r = FFunctionRecord->Rec;
    const TDistributionRow* distribution = DistributionRow(r.DistBeta);
    auto readByFormula = [&](const char* name) {
        // The baseline formula is checked only when present.
        return FormulaReads(r.FunctionalForm, name) ||
               (!r.BaselineFunctionalForm.empty() && FormulaReads(r.BaselineFunctionalForm, name));
    };
    const std::pair<double TCRFunctionRecord::*, std::function<bool()>> numbers[] = {
        {&TCRFunctionRecord::Beta, [] { return true; }},
        {&TCRFunctionRecord::P1Beta, [&] { return distribution && distribution->P1.Rule != TRule::None; }},
        {&TCRFunctionRecord::P2Beta, [&] { return distribution && distribution->P2.Rule != TRule::None; }},
        {&TCRFunctionRecord::A, [&] { return readByFormula("A"); }},
        {&TCRFunctionRecord::B, [&] { return readByFormula("B"); }},
        {&TCRFunctionRecord::C, [&] { return readByFormula("C"); }},
    };
    for (const auto& [field, read] : numbers) TakeEmptyNumber(r, field, read, given, row);
}

// An unrecognised distribution name is reported first; then the distribution is checked with
// percentiles for the given number of points and the values narrowed to float.
void TCRFunction::CheckBetaDistribution(int32_t points) {
    if (!Record().UnknownDistBeta.empty()) UnknownDistribution(Record().UnknownDistBeta, BetaDistributionKeys);
    CheckDistribution(GetBetaDistribution(), LatinHypercubePercentiles(points), GetCustomValues(),
                      static_cast<float>(GetBeta()), static_cast<float>(GetP1Beta()), static_cast<float>(GetP2Beta()),
                      BetaDistributionKeys);
}

// ---------------------------------------------------------------------------
// Log, fields, comparison

std::unique_ptr<TKestroLog> TCRFunction::CreateLog() const {
    // Every value is written as text; numbers pass through Decimal or FloatToStr.
    auto log = std::make_unique<TKestroLog>();
    const TCRFunctionRecord& r = Record();
    const std::pair<const char*, std::string> lines[] = {
        {"Percentile", Decimal(r.Percentile)},
        {"Name C", r.NameC},
        {"C", FloatToStr(r.C)},
        {"Name B", r.NameB},
        {"B", FloatToStr(r.B)},
        {"Name A", r.NameA},
        {"A", FloatToStr(r.A)},
        {"P2Beta", FloatToStr(r.P2Beta)},
        {"P1Beta", FloatToStr(r.P1Beta)},
        {"Beta Distribution", DistributionToText(r.DistBeta)},
        {"Beta", FloatToStr(r.Beta)},
        {"Variable DataSet", VariableDataSetName},
        {"Prevalence DataSet", PrevalenceDataSetName},
        {"Incidence DataSet", IncidenceDataSetName},
        {"Functional Form", r.FunctionalForm},
        {"Baseline Functional Form", r.BaselineFunctionalForm},
        {"End Age", Decimal(EndAge)},
        {"Start Age", Decimal(StartAge)},
        {"Gender", Gender},
        {"Race", Race},
        {"Ethnicity", Ethnicity},
        {"Reference", r.Reference},
        {"Qualifier", r.Qualifier},
        {"Other Pollutants", r.OtherPollutants},
        {"Location", r.Location},
        {"Year", Decimal(r.YYear)},
        {"Author", r.Author},
        {"Metric Statistic", StatisticToText(r.MetricStatistic)},
        {"Seasonal Metric", r.SeasonalMetric},
        {"Metric", r.Metric},
        {"Pollutant", r.Pollutant},
        {"Endpoint", r.Endpoint},
        {"Endpoint Group", r.EndpointGroup},
        {"CRFunction DataSet", DataSetName},
    };
    // Values are set in the order listed, each under its own name.
    for (const auto& [name, value] : lines) log->SetValue(name, value);
    return log;
}

// An unknown key gives an empty string; known values are trimmed of leading and trailing spaces.
std::string TCRFunction::GetField(const std::string& key) const {
    const TFieldAccess* field = FindField(key);
    return field ? TrimBlanks(field->Get(*this)) : std::string();
}

// Lists keys in table order, including read-only "DistBeta".
std::vector<std::string> TCRFunction::FieldNames() {
    std::vector<std::string> names;
    for (const TFieldAccess& f : FieldTable()) names.push_back(f.Key);
    return names;
}

// An unknown or read-only key is ignored without an error; numeric text is parsed by TextToInt32
// or TextToDouble.
void TCRFunction::SetField(const std::string& key, const std::string& value) {
    const TFieldAccess* field = FindField(key);
    if (field && field->Set) field->Set(*this, value);
}

// Texts compare ignoring case and numbers exactly; the dataset names, Version, custom values and
// TrailingValue are not part of the comparison.
bool TCRFunction::SameAs(const TCRFunction& other) const {
    const TCRFunctionRecord &a = Record(), &b = other.Record();
    return SameText(a.EndpointGroup, b.EndpointGroup) && SameText(a.Endpoint, b.Endpoint) &&
           SameText(a.Pollutant, b.Pollutant) && SameText(a.Metric, b.Metric) &&
           SameText(a.SeasonalMetric, b.SeasonalMetric) && SameText(a.Author, b.Author) && a.YYear == b.YYear &&
           SameText(a.Location, b.Location) && SameText(a.OtherPollutants, b.OtherPollutants) &&
           SameText(a.Qualifier, b.Qualifier) && SameText(a.Reference, b.Reference) && SameText(Race, other.Race) &&
           SameText(Ethnicity, other.Ethnicity) && SameText(Gender, other.Gender) && StartAge == other.StartAge &&
           EndAge == other.EndAge && SameText(a.FunctionalForm, b.FunctionalForm) &&
           SameText(a.BaselineFunctionalForm, b.BaselineFunctionalForm) && a.Beta == b.Beta &&
           a.DistBeta == b.DistBeta && a.P1Beta == b.P1Beta && a.P2Beta == b.P2Beta && a.A == b.A &&
           SameText(a.NameA, b.NameA) && a.B == b.B && SameText(a.NameB, b.NameB) && a.C == b.C &&
           SameText(a.NameC, b.NameC) && a.Percentile == b.Percentile && SameText(EJGroup, other.EJGroup) &&
           SameText(FunctionGroup, other.FunctionGroup);
}

// ---------------------------------------------------------------------------
// Stream form

void TCRFunction::Write(TStream& stream) {
    // Read expects this exact order, starting with the version tag that decides which later fields
    // it reads.
    WriteVersion(CurrentVersionTag, stream);
    FFunctionRecord->SaveToStream(stream);
    stream.WriteString(DataSetName);
    stream.WriteString(Race);
    stream.WriteString(Ethnicity);
    stream.WriteString(Gender);
    stream.WriteInt32(StartAge);
    stream.WriteInt32(EndAge);
    stream.WriteString(IncidenceDataSetName);
    stream.WriteString(PrevalenceDataSetName);
    stream.WriteString(VariableDataSetName);
    // The configuration goes by name, empty when there is none, and Read looks it up again by that
    // name.
    stream.WriteString(PopulationConfiguration ? PopulationConfiguration->GetName() : std::string());
    stream.WriteInt32(Version);
    // Values never fetched are written as an empty array, which Read treats as "use the record's
    // values".
    stream.WriteSingleArray(FCustomValues);
    stream.WriteString(EJGroup);
    stream.WriteString(FunctionGroup);
    stream.WriteInt32(TrailingValue);
}

void TCRFunction::Read(TStream& stream, TbPollutant* pollutant) {
    // The version decides below whether Ethnicity, EJGroup, FunctionGroup and TrailingValue are
    // present.
    const int32_t version = ReadVersion(stream);
    // A fresh record replaces the old one, tied to the pollutant's connection or to none.
    FFunctionRecord = std::make_unique<TbCRFunction>(pollutant ? pollutant->Connection() : nullptr, nullptr);
    FFunctionRecord->LoadFromStream(stream);
    DataSetName = stream.ReadString();
    Race = stream.ReadString();
    // Older streams carry no ethnicity, so Ethnicity keeps its previous value.
    if (version > 20499) Ethnicity = stream.ReadString();
    Gender = stream.ReadString();
    StartAge = stream.ReadInt32();
    EndAge = stream.ReadInt32();
    IncidenceDataSetName = stream.ReadString();
    PrevalenceDataSetName = stream.ReadString();
    VariableDataSetName = stream.ReadString();
    const std::string configurationName = stream.ReadString();
    Version = stream.ReadInt32();
    // None read: the record's, as for a function never read.
    FCustomValues = stream.ReadSingleArray();
    // Values are marked fetched only when some were read, so GetCustomValues can still load the
    // record's.
    FCustomValuesFetched = !FCustomValues.empty();
    PopulationConfiguration = nullptr;
    if (!configurationName.empty()) PopulationConfiguration = FindPopulationConfiguration(FContext, configurationName);
    // The pollutant and metrics are bound and the formulas parsed before the tail fields; a
    // formula error therefore leaves the stream before EJGroup.
    BindPollutant(pollutant);
    ParseExpressions();
    // Newer versions add EJGroup, then FunctionGroup and TrailingValue together, matching the end
    // of Write.
    if (version > 40002) EJGroup = stream.ReadString();
    if (version > 40003) {
        FunctionGroup = stream.ReadString();
        TrailingValue = stream.ReadInt32();
    }
}

// Clears the metric pointers first so a null pollutant, or a missing metric, never leaves stale
// ones.
void TCRFunction::BindPollutant(TbPollutant* pollutant) {
    Pollutant = pollutant;
    Metric = nullptr;
    SeasonalMetric = nullptr;
    if (!pollutant) return;
    Metric = pollutant->GetMetrics().FindByName(GetMetricName());
    // The seasonal metric is searched only under a found metric.
    if (Metric) SeasonalMetric = Metric->GetSeasonalMetrics().FindByName(GetSeasonalMetricName());
}

// ---------------------------------------------------------------------------
// Collection

int32_t TCRFunctionCollection::Add(std::unique_ptr<TCRFunction> function) {
    // An owning collection keeps each function in FOwned and its raw pointer in FItems, so both
    // lists stay the same length.
    if (!FOwnsObjects) throw EAssertionFailed("A function collection without ownership takes references only.");
    FOwned.push_back(std::move(function));
    FItems.push_back(FOwned.back().get());
    // The returned index is the new item's position, usable with GetItem.
    return Count() - 1;
}

// Only the pointer is stored; the caller must keep the function alive while the collection uses
// it.
int32_t TCRFunctionCollection::AddReference(TCRFunction* function) {
    if (FOwnsObjects) throw EAssertionFailed("An owning function collection takes functions only by Add.");
    FItems.push_back(function);
    return Count() - 1;
}

// Throws ERangeError for an index outside 0 to Count() − 1.
TCRFunction& TCRFunctionCollection::GetItem(int32_t index) const {
    if (index < 0 || index >= Count())
        throw ERangeError("Function index " + std::to_string(index) + " is outside the " + std::to_string(Count()) +
                          " health impact functions.");
    return *FItems[static_cast<size_t>(index)];
}

}  // namespace kestro
