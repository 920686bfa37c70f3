/*
 * Reads, describes and filters the US monitors of one pollutant. TUSMonitor parses its description
 * into key=value attributes with SplitDelimitedText, and those attributes give, among others, the
 * POC that the filters test; EntryDescription builds such a description from input columns with
 * DelimitedText. The collection caches the sorted method codes and objectives of its monitors,
 * drops that cache whenever monitors are added or loading ends, and SetDefaultFiltering fills
 * FFilteringInfo from it. ApplyFiltering then runs the filters in a fixed order, each removing
 * monitors or rewriting their observations, so each filter sees only what the earlier ones left.
 */
#include "core/USMonitorCollection.h"

#include <algorithm>

#include "objects/entities/bPollutant.h"
#include "objects/entities/bSetup.h"
#include "platform/ClientDataSet.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Control bytes and the space count as blanks. The zero byte does not, and bytes from 128 up never
// do, whether char is signed or not.
bool IsDelimitedBlank(char c) { return c > 0 && c <= ' '; }

// Each column lists the header names accepted for it. The two tables differ only in the names
// accepted for the values column, where data sets also take VValues.
const TMonitorColumnTable& USColumns(bool dataSet) {
    auto table = [](std::vector<const char*> values) {
        return TMonitorColumnTable{
            {TMonitorColumn::Name, {"Monitor Name", "MonitorName"}},
            {TMonitorColumn::Description, {"Monitor Description", "MonitorDescription"}},
            {TMonitorColumn::Latitude, {"Latitude", "Lat"}},
            {TMonitorColumn::Longitude, {"Longitude", "Long"}},
            {TMonitorColumn::MethodCode, {"Method Code", "MethodCode"}},
            {TMonitorColumn::LandUse, {"Land Use", "LandUse"}},
            {TMonitorColumn::LocationSetting, {"Location Setting", "LocationSetting"}},
            {TMonitorColumn::ProbeLocation, {"Probe Location", "ProbeLocation"}},
            {TMonitorColumn::Objective, {"Monitor Objective", "MonitorObjective"}},
            {TMonitorColumn::Metric, {"Metric", "Daily Metric"}},
            {TMonitorColumn::SeasonalMetric, {"Seasonal Metric", "SeasonalMetric"}},
            {TMonitorColumn::Statistic, {"Annual Metric", "Statistic"}},
            {TMonitorColumn::Values, std::move(values)},
        };
    };
    static const TMonitorColumnTable textFile = table({"Values", "Observations"});
    static const TMonitorColumnTable dataSets = table({"Values", "Observations", "VValues"});
    return dataSet ? dataSets : textFile;
}

// The attribute name an input column stands for, or nullptr.
const char* AttributeOfColumn(TMonitorColumn column) {
    // Only these five columns become key=value attributes of a description, and the objective
    // column is stored under MonitorObjective.
    switch (column) {
        case TMonitorColumn::MethodCode:
            return "MethodCode";
        case TMonitorColumn::LandUse:
            return "LandUse";
        case TMonitorColumn::LocationSetting:
            return "LocationSetting";
        case TMonitorColumn::ProbeLocation:
            return "ProbeLocation";
        case TMonitorColumn::Objective:
            return "MonitorObjective";
        default:
            return nullptr;
    }
}

bool Listed(const TStringArray& list, const std::string& text) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& item) { return SameText(item, text); });
}

}  // namespace

// Items are separated by commas or by blanks, and blanks around items are skipped. A quoted item
// runs to its closing quote, a doubled quote stands for one quote, and an unclosed quote takes the
// rest of the text. For example, a, "b ""c""", gives a, then b "c", then an empty item for the
// trailing comma. Empty text gives no items.
TStringArray SplitDelimitedText(std::string_view text) {
    TStringArray items;
    size_t p = 0;
    auto skipBlanks = [&] {
        while (p < text.size() && IsDelimitedBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < text.size()) {
        std::string item;
        if (text[p] == '"') {
            for (++p; p < text.size(); ++p) {
                if (text[p] != '"') {
                    item += text[p];
                } else if (p + 1 < text.size() && text[p + 1] == '"') {
                    item += '"';
                    ++p;
                } else {
                    ++p;
                    break;
                }
            }
        } else {
            const size_t start = p;
            while (p < text.size() && !IsDelimitedBlank(text[p]) && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (p < text.size() && text[p] == ',') {
            // A comma at the very end still closes an item, so it adds an empty one; without this
            // the loop would end without it.
            if (p + 1 == text.size()) items.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

// Joins the items with commas. An item holding a blank, a control character, a quote or a comma is
// quoted and its quotes are doubled, which is the form SplitDelimitedText reads back. Bytes from
// 128 up never cause quoting.
std::string DelimitedText(const TStringArray& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ',';
        const bool quote = std::any_of(item.begin(), item.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',';
        });
        if (!quote) {
            text += item;
            continue;
        }
        text += '"';
        for (char c : item) {
            text += c;
            if (c == '"') text += '"';
        }
        text += '"';
    }
    return text;
}

// ---------------------------------------------------------------------------
// Monitors

namespace {

// Only items that hold an equals sign become attributes. Each is split at its first equals sign,
// so a value may itself contain more of them. Other items are dropped, and duplicate keys are all
// kept.
std::vector<std::pair<std::string, std::string>> ParseAttributes(const std::string& description) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (std::string& item : SplitDelimitedText(description)) {
        const size_t equals = item.find('=');
        if (equals != std::string::npos) attributes.emplace_back(item.substr(0, equals), item.substr(equals + 1));
    }
    return attributes;
}

}  // namespace

// The attributes are parsed here, once, from the description; Attribute reads only this parsed
// list.
TUSMonitor::TUSMonitor(TbPollutant* pollutant, std::shared_ptr<IMetricDefinitionList> definitions,
                       TMonitorRecord record)
    : TMonitor(pollutant, std::move(definitions), std::move(record)), FAttributes(ParseAttributes(Description())) {}

TUSMonitor::TUSMonitor(const TMonitor& source) : TMonitor(source), FAttributes(ParseAttributes(Description())) {}

std::unique_ptr<TMonitor> TUSMonitor::CreateCopy() const { return std::make_unique<TUSMonitor>(*this); }

// The first attribute whose key matches, ignoring case, wins. An absent key gives an empty string.
std::string TUSMonitor::Attribute(const std::string& name) const {
    for (const auto& [key, value] : FAttributes)
        if (SameText(key, name)) return value;
    return "";
}

TPOC TUSMonitor::GetPOC() const { return static_cast<TPOC>(StrToIntOrZero(Attribute("POC"))); }

uint8_t TUSMonitor::GetPollutantCode() const { return PollutantNameToCode(Pollutant()->GetName()); }

int32_t TUSMonitor::GetStateCode() const {
    int32_t code = 0;
    // The state code is read from the first two characters of the name. A name that does not start
    // with them as a number is an input error.
    if (!ParseIntegerText(Name().substr(0, 2), code))
        throw EMonitorInputError("The monitor name \"" + Name() + "\" does not begin with a state code.");
    return code;
}

int32_t TUSMonitor::GetSiteNumber() const {
    int32_t site = 0;
    if (!ParseIntegerText(GetSiteID(), site))
        throw EMonitorInputError("The monitor name \"" + Name() + "\" does not begin with a site number.");
    return site;
}

// ---------------------------------------------------------------------------
// Collection

TUSMonitorCollection::TUSMonitorCollection(TbPollutant* pollutant) : TMonitorCollection(pollutant) {}

std::unique_ptr<TUSMonitorCollection> TUSMonitorCollection::CreateCopy(const TMonitorCollection& source) {
    auto copy = std::make_unique<TUSMonitorCollection>(source.Pollutant());
    copy->Assign(source);
    return copy;
}

// Monitors are copied by their own CreateCopy, so they stay US monitors. The filtering info is
// copied and then set to the defaults, so only the fields that SetDefaultFiltering leaves
// untouched for this pollutant keep the source's values.
std::unique_ptr<TUSMonitorCollection> TUSMonitorCollection::CreateUSCopy(const TUSMonitorCollection& source) {
    auto copy = std::make_unique<TUSMonitorCollection>(source.Pollutant());
    for (int32_t i = 0; i < source.Count(); ++i) copy->AddMonitor(source.GetMonitor(i)->CreateCopy());
    copy->SetRollbackInfo(source.RollbackInfo());
    CopyMonitorFilteringInfo(source.FFilteringInfo, copy->FFilteringInfo);
    copy->SetDefaultFiltering();
    return copy;
}

void TUSMonitorCollection::AddMonitor(std::unique_ptr<TMonitor> monitor) {
    // A monitor of the plain type is replaced by a US copy, so every stored monitor can be used as
    // a TUSMonitor. A null monitor passes as it is.
    if (monitor && !dynamic_cast<TUSMonitor*>(monitor.get())) monitor = std::make_unique<TUSMonitor>(*monitor);
    TMonitorCollection::AddMonitor(std::move(monitor));
    // The cached method codes and objectives come from the monitors, so any addition makes them
    // stale.
    DropCaches();
}

std::unique_ptr<TMonitor> TUSMonitorCollection::NewMonitor(const std::string& name, const std::string& description,
                                                           float latitude, float longitude) const {
    std::unique_ptr<TMonitor> plain = TMonitorCollection::NewMonitor(name, description, latitude, longitude);
    // The base class builds the record, and the US monitor is then made from it so that its
    // attributes get parsed.
    return std::make_unique<TUSMonitor>(Pollutant(), MetricDefinitions(), plain->Record());
}

void TUSMonitorCollection::Assign(const TMonitorCollection& source) {
    // Self-assignment returns at once, since adding to its own source would make the loop below
    // run while Count keeps growing.
    if (&source == this) return;
    ChangePollutant(source.Pollutant());
    for (int32_t i = 0; i < source.Count(); ++i) AddMonitor(std::make_unique<TUSMonitor>(*source.GetMonitor(i)));
    SetRollbackInfo(source.RollbackInfo());
    DropCaches();
    // This runs after the monitors are in, since the defaults take the objectives and method codes
    // from them.
    SetDefaultFiltering();
}

void TUSMonitorCollection::DropCaches() {
    FMethodCodes.reset();
    FObjectives.reset();
}

void TUSMonitorCollection::LoadEnded() {
    DropCaches();
    SetDefaultFiltering();
}

const TMonitorColumnTable& TUSMonitorCollection::DataSetColumns() const { return USColumns(true); }

const TMonitorColumnTable& TUSMonitorCollection::TextFileColumns() const { return USColumns(false); }

std::string TUSMonitorCollection::EntryDescription(const TMonitorEntryTexts& texts, bool fromDataSet) const {
    // A data set's description is taken as it is, except that single quotes become double ones so
    // that SplitDelimitedText honours them.
    if (fromDataSet && texts.Has(TMonitorColumn::Description)) {
        std::string description = texts.Text(TMonitorColumn::Description);
        std::replace(description.begin(), description.end(), '\'', '"');
        return description;
    }
    // Otherwise the description is built from the attribute columns in input order. Method code
    // 120 and land use RESIDENTIAL AREA give MethodCode=120,"LandUse=RESIDENTIAL AREA", with the
    // second item quoted because of its space.
    TStringArray items;
    for (TMonitorColumn column : texts.Order())
        if (const char* attribute = AttributeOfColumn(column))
            items.push_back(std::string(attribute) + "=" + texts.Text(column));
    return DelimitedText(items);
}

const TIntegerArray& TUSMonitorCollection::MethodCodes() const {
    // This is computed on the first request after DropCaches: the method codes that parse as
    // integers, sorted ascending, without duplicates.
    if (!FMethodCodes) {
        TIntegerArray codes;
        for (int32_t i = 0; i < Count(); ++i)
            if (int32_t code = 0; ParseIntegerText(US(i).GetMethodCode(), code)) codes.push_back(code);
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        FMethodCodes = std::move(codes);
    }
    return *FMethodCodes;
}

const TStringArray& TUSMonitorCollection::Objectives() const {
    // Objectives made only of spaces and tabs are left out. The rest are sorted ignoring case, and
    // the stable sort followed by std::unique keeps the first spelling met among those that differ
    // only in case.
    if (!FObjectives) {
        TStringArray objectives;
        for (int32_t i = 0; i < Count(); ++i) {
            std::string objective = US(i).GetMonitorObjective();
            if (objective.find_first_not_of(" \t") != std::string::npos) objectives.push_back(std::move(objective));
        }
        std::stable_sort(objectives.begin(), objectives.end(),
                         [](const std::string& a, const std::string& b) { return LessInLowerCase(a, b); });
        objectives.erase(std::unique(objectives.begin(), objectives.end(),
                                     [](const std::string& a, const std::string& b) { return SameText(a, b); }),
                         objectives.end());
        FObjectives = std::move(objectives);
    }
    return *FObjectives;
}

// Resets the filters to the defaults for the pollutant. A States value of 0 sets no state filter,
// and the box runs from latitude 20 to 55 and longitude -130 to -65. Every objective present is
// allowed, and so is every method code present except for PM2.5. Known pollutants allow POCs up to
// 4 and others up to 9, preferred in ascending order.
void TUSMonitorCollection::SetDefaultFiltering() {
    TMonitorFilteringInfo& f = FFilteringInfo;
    const uint8_t code = PollutantNameToCode(Pollutant()->GetName());
    f.FilteringApplied = false;
    f.IncludeIDs.clear();
    f.ExcludeIDs.clear();
    f.States = 0;
    f.MinimumLatitude = 20;
    f.MinimumLongitude = -130;
    f.MaximumLatitude = 55;
    f.MaximumLongitude = -65;
    f.Objectives = Objectives();
    f.MaximumPOC = code != pcOther ? 4 : 9;
    f.POCPreferences.clear();
    for (TPOC poc = 1; poc <= f.MaximumPOC; ++poc) f.POCPreferences.push_back(poc);
    if (code != pcPM25) f.Methods = MethodCodes();
    if (code == pcPM10) {
        f.NumberRequiredPerQuarter = 11;
        f.TypesUsed = SamplingTypeBit(stpLocal) | SamplingTypeBit(stpStandard);
        f.TypePreferred = stpLocal;
        f.TypeOutput = stpLocal;
    } else if (code == pcPM25) {
        f.NumberRequiredPerQuarter = 11;
        f.TypesUsed = SamplingTypeBit(stpLocal);
        f.TypePreferred = stpLocal;
        // PM2.5 gets a fixed list of methods only when some monitor has a numeric method code.
        if (!MethodCodes().empty())
            f.Methods = {116, 117, 118, 119, 120, 123, 128, 129, 135, 136, 142, 143, 144, 145, 153, 154, 155, 170};
    } else if (code == pcOzone) {
        // These values feed RequiredNumberInWindow. Of the 12 hours from 8 to 19, a day needs 9
        // valid ones, and 76 of the days from 120 to 272 must pass.
        f.StartHour = 8;
        f.EndHour = 19;
        f.ObservationsRequiredPerDay = 9;
        f.StartDay = 120;
        f.EndDay = 272;
        f.ValidDaysRequiredPerYear = 76;
    }
}

void TUSMonitorCollection::ApplyFiltering(const TbSetup& setup, TClientDataSet* factors) {
    // Filtering applies only to the United States setup; other setups leave the monitors as they
    // are.
    if (setup.GetName() != "United States") return;
    TMonitorFilteringInfo& f = FFilteringInfo;
    f.FilteringApplied = true;
    // The order matters, because each filter sees only the monitors the earlier ones left. The POC
    // preference runs after merging and the completeness checks, so it picks among monitors that
    // passed them.
    FilterByLocation();
    IncludeByID();
    ExcludeByID();
    FilterByPOC();
    FilterByObjective();
    const uint8_t code = PollutantNameToCode(Pollutant()->GetName());
    if (code == pcPM10 || code == pcPM25) {
        FilterByMethod();
        RequiredNumPerQuarter(f.NumberRequiredPerQuarter);
        FilterByPOCPreference(f.TypePreferred);
        if (f.TypeOutput == stpStandard)
            ConvertToStandard(factors);
        else
            ConvertToLocal(factors);
    } else if (code == pcOzone) {
        FilterByMethod();
        RequiredNumberInWindow(f.StartHour, f.EndHour, f.ValidDaysRequiredPerYear, f.ObservationsRequiredPerDay,
                               f.EndDay, f.StartDay);
        FilterByPOCPreference(stpLocal);
    }
}

// ---------------------------------------------------------------------------
// Filters

void TUSMonitorCollection::FilterByLocation() {
    const TMonitorFilteringInfo& f = FFilteringInfo;
    // When a state filter is set, a monitor whose state code exceeds 63 is always removed. A name
    // without a numeric state code makes GetStateCode throw.
    if (f.States != 0)
        RemoveMonitorsIf([&](const TMonitor& m) {
            const int32_t state = US(m).GetStateCode();
            return state > 63 || !f.HasState(state);
        });
    // The bounds are inclusive, so a monitor exactly on an edge of the box stays.
    RemoveMonitorsIf([&](const TMonitor& m) {
        return m.Latitude() < f.MinimumLatitude || m.Longitude() < f.MinimumLongitude ||
               m.Latitude() > f.MaximumLatitude || m.Longitude() > f.MaximumLongitude;
    });
}

void TUSMonitorCollection::IncludeByID() {
    const TMonitorIDArray& ids = FFilteringInfo.IncludeIDs;
    // An empty include list keeps every monitor. Names are compared ignoring case.
    if (!ids.empty()) RemoveMonitorsIf([&](const TMonitor& m) { return !Listed(ids, m.Name()); });
}

void TUSMonitorCollection::ExcludeByID() {
    const TMonitorIDArray& ids = FFilteringInfo.ExcludeIDs;
    if (!ids.empty()) RemoveMonitorsIf([&](const TMonitor& m) { return Listed(ids, m.Name()); });
}

void TUSMonitorCollection::FilterByPOC() {
    RemoveMonitorsIf([&](const TMonitor& m) { return US(m).GetPOC() > FFilteringInfo.MaximumPOC; });
}

void TUSMonitorCollection::FilterByObjective() {
    const TStringArray& objectives = FFilteringInfo.Objectives;
    if (!objectives.empty())
        RemoveMonitorsIf([&](const TMonitor& m) {
            const std::string objective = US(m).GetMonitorObjective();
            return objective.find_first_not_of(" \t") == std::string::npos || !Listed(objectives, objective);
        });
}

void TUSMonitorCollection::FilterByMethod() {
    const TIntegerArray& methods = FFilteringInfo.Methods;
    if (!methods.empty())
        RemoveMonitorsIf([&](const TMonitor& m) {
            int32_t code = -1;
            // A method code that is not an integer becomes -1, which passes only if -1 is listed.
            if (!ParseIntegerText(US(m).GetMethodCode(), code)) code = -1;
            return std::find(methods.begin(), methods.end(), code) == methods.end();
        });

    // Monitors of one name become one: a copy of the last of them whose
    // observation at each index is the mean of their valid observations
    // there. A monitor without observations keeps its metric values.
    std::vector<std::unique_ptr<TMonitor>>& monitors = Monitors();
    // The merging below runs even when no method list is set. The stable sort by name, compared
    // byte by byte, puts monitors of one name together in input order.
    std::stable_sort(monitors.begin(), monitors.end(),
                     [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
    std::vector<std::unique_ptr<TMonitor>> merged;
    merged.reserve(monitors.size());
    for (size_t first = 0; first < monitors.size();) {
        size_t end = first + 1;
        while (end < monitors.size() && monitors[end]->Name() == monitors[first]->Name()) ++end;
        if (end - first == 1) {
            merged.push_back(std::move(monitors[first]));
        } else {
            // The means span the length of the last monitor's observations. Where the others hold
            // 10, missing and 20 at an index, the merged value there is 15, and an index with no
            // valid value stays missing.
            std::unique_ptr<TMonitor> one = monitors[end - 1]->CreateCopy();
            if (one->HasObservations()) {
                TSingleArray means(one->GetObservations().size(), MissingValue);
                for (size_t i = 0; i < means.size(); ++i) {
                    double sum = 0;
                    int32_t count = 0;
                    for (size_t k = first; k < end; ++k) {
                        const TSingleArray& values = monitors[k]->GetObservations();
                        if (i < values.size() && IsValidValue(values[i])) {
                            sum += values[i];
                            ++count;
                        }
                    }
                    if (count > 0) means[i] = static_cast<float>(sum / count);
                }
                one->SetObservations(std::move(means));
            }
            merged.push_back(std::move(one));
        }
        first = end;
    }
    ReplaceMonitors(std::move(merged));
}

void TUSMonitorCollection::RequiredNumPerQuarter(int32_t required) {
    const uint8_t code = PollutantNameToCode(Pollutant()->GetName());
    if (code != pcPM10 && code != pcPM25)
        throw EMonitorInputError("RequiredNumPerQuarter called for a pollutant other than PM10 or PM2.5.");
    TSeasonDefArray seasons;
    Pollutant()->GetSeasons().GetSeasonDefs(seasons);
    RemoveMonitorsIf([&](const TMonitor& m) {
        const TSingleArray& values = m.GetObservations();
        // A monitor without observations is never removed here.
        if (values.empty()) return false;
        for (const TSeasonDef& season : seasons) {
            int32_t valid = 0;
            // Days are clipped to the season and to the length of the observations. A season with
            // fewer valid days than required, such as 10 when 11 are required, removes the
            // monitor.
            for (int64_t d = std::max(season.StartDay, 0); d <= season.EndDay && d < int64_t(values.size()); ++d)
                if (IsValidValue(values[d])) ++valid;
            if (valid < required) return true;
        }
        return false;
    });
}

void TUSMonitorCollection::RequiredNumberInWindow(int32_t startHour, int32_t endHour, int32_t validDays, int32_t perDay,
                                                  int32_t endDay, int32_t startDay) {
    if (PollutantNameToCode(Pollutant()->GetName()) != pcOzone)
        throw EMonitorInputError("RequiredNumberInWindow called for a pollutant other than Ozone.");
    // Each monitor's days are judged on a copy of its observations; the
    // monitors that stay then take their copies.
    std::vector<TSingleArray> changed(static_cast<size_t>(Count()));
    std::vector<char> stays(changed.size());
    for (int32_t i = 0; i < Count(); ++i) {
        TSingleArray& values = changed[static_cast<size_t>(i)];
        values = GetMonitor(i)->GetObservations();
        int32_t valid = 0;
        // Observations are hourly, 24 per day, and day d starts at 24 x d. A day held only partly
        // at the end is not counted. Days outside StartDay..EndDay are neither counted nor
        // changed.
        for (int64_t d = std::max(startDay, 0); d <= endDay && 24 * d + 23 < int64_t(values.size()); ++d) {
            float* day = values.data() + 24 * d;
            int32_t inWindow = 0;
            for (int32_t h = std::max(startHour, 0); h <= std::min(endHour, 23); ++h)
                if (IsValidValue(day[h])) ++inWindow;
            // A failing day, say one with 8 valid hours in the window when PerDay is 9, is wiped
            // to missing in the copy.
            if (inWindow >= perDay)
                ++valid;
            else
                std::fill(day, day + 24, MissingValue);
        }
        // A monitor without observations counts no valid day, so it stays only when ValidDays is 0
        // or less.
        stays[static_cast<size_t>(i)] = static_cast<char>(valid >= validDays);
    }
    for (int32_t i = 0; i < Count(); ++i)
        if (stays[static_cast<size_t>(i)] && GetMonitor(i)->HasObservations())
            GetMonitor(i)->SetObservations(std::move(changed[static_cast<size_t>(i)]));
    // The predicate counts its calls, so it matches stays only when RemoveMonitorsIf calls it once
    // per monitor, in index order.
    RemoveMonitorsIf([&, i = size_t(0)](const TMonitor&) mutable { return !stays[i++]; });
}

void TUSMonitorCollection::FilterByPOCPreference(uint8_t) {
    if (Count() == 0) return;
    const TPOCPreferences& preferences = FFilteringInfo.POCPreferences;
    // A listed POC ranks by its place in the list, before every POC that is
    // not listed; those rank by their value.
    auto rank = [&](const TMonitor& m) {
        const TPOC poc = US(m).GetPOC();
        const auto at = std::find(preferences.begin(), preferences.end(), poc);
        // With preferences 1..4, POC 2 ranks 1, and an unlisted POC 7 ranks 4 + 7 = 11.
        return at != preferences.end() ? static_cast<int32_t>(at - preferences.begin())
                                       : static_cast<int32_t>(preferences.size()) + poc;
    };
    std::vector<std::unique_ptr<TMonitor>>& monitors = Monitors();
    // Equal monitors keep their input order, so the first of a site stays.
    std::stable_sort(monitors.begin(), monitors.end(), [&](const auto& a, const auto& b) {
        // The first nine characters of a name are taken as its site.
        const std::string siteA = a->Name().substr(0, 9), siteB = b->Name().substr(0, 9);
        if (siteA != siteB) return siteA < siteB;
        const uint8_t codeA = US(*a).GetPollutantCode();
        const uint8_t codeB = US(*b).GetPollutantCode();
        if (codeA != codeB) return codeA < codeB;
        return rank(*a) < rank(*b);
    });
    std::string previous;
    // After the sort, only the first monitor of each site remains, whatever its pollutant code.
    // Like the window filter, this needs RemoveMonitorsIf to visit the monitors in their sorted
    // order.
    RemoveMonitorsIf([&, first = true](const TMonitor& m) mutable {
        const std::string site = m.Name().substr(0, 9);
        const bool repeated = !first && site == previous;
        first = false;
        previous = site;
        return repeated;
    });
}

void TUSMonitorCollection::ConvertToLocal(TClientDataSet* factors) { ConvertByFactors(factors, "81102"); }

void TUSMonitorCollection::ConvertToStandard(TClientDataSet* factors) { ConvertByFactors(factors, "85101"); }

void TUSMonitorCollection::ConvertByFactors(TClientDataSet* factors, const char* pollutantID) {
    // Only PM10 with a factors data set is converted; otherwise the observations are left alone.
    if (PollutantNameToCode(Pollutant()->GetName()) != pcPM10 || !factors) return;
    try {
        factors->Open();
    } catch (const Exception& e) {
        throw EMonitorInputError(std::string(e.what()) + ".");
    }
    // Closes the data set on every exit, including a throw from GetSiteNumber.
    struct TClose {
        TClientDataSet* Factors;
        ~TClose() { Factors->Close(); }
    } close{factors};
    TSeasonDefArray seasons;
    Pollutant()->GetSeasons().GetSeasonDefs(seasons);
    // At most four seasons are taken, as the quarters Q1 to Q4.
    const size_t quarters = std::min<size_t>(seasons.size(), 4);
    // Every site number is checked before any value changes.
    std::vector<int32_t> sites(static_cast<size_t>(Count()));
    // GetSiteNumber may throw. Calling it here, before the loop below, means a bad name leaves
    // every monitor unchanged.
    for (int32_t i = 0; i < Count(); ++i)
        if (US(i).GetPollutantID() == pollutantID) sites[static_cast<size_t>(i)] = US(i).GetSiteNumber();
    for (int32_t i = 0; i < Count(); ++i) {
        TUSMonitor& monitor = US(i);
        if (!monitor.HasObservations()) continue;
        TSingleArray values = monitor.GetObservations();
        // Only monitors of the given pollutant ID whose site is found in SITE are scaled. The
        // others with observations are set back to their unchanged copies.
        if (monitor.GetPollutantID() == pollutantID &&
            factors->Locate("SITE", int64_t(sites[static_cast<size_t>(i)]))) {
            static const char* const names[] = {"Q1", "Q2", "Q3", "Q4"};
            for (size_t q = 0; q < quarters; ++q) {
                // A quarter the factors file leaves out (no attribute) keeps its values, as one of 0 does.
                double factor = factors->FieldByName(names[q]).AsDoubleOr(0);
                // A factor of 1.2 turns a valid 50 into 60 on each day of that quarter, and
                // missing values stay missing.
                if (factor == 0) factor = 1;
                for (int64_t d = std::max(seasons[q].StartDay, 0); d <= seasons[q].EndDay && d < int64_t(values.size());
                     ++d)
                    if (IsValidValue(values[d])) values[d] = static_cast<float>(values[d] * factor);
            }
        }
        monitor.SetObservations(std::move(values));
    }
}

}  // namespace kestro
