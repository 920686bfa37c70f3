/*
 * Fills a monitor collection from three sources: a table with one entry per row (plain, or
 * compressed as the library gives it), a pair of wide-format tables (monitor definitions, then one
 * value column per monitor), and a comma-separated text file. Each Load method runs its reader
 * through RunLoad, which resets the skip counters and calls LoadEnded whether or not the reader
 * throws. An entry's metric, seasonal metric and statistic texts resolve to a target over the
 * pollutant's definitions. StoreForMonitor then stores the values in the monitor of that identity,
 * which FindMonitor looks up through a hash index rebuilt lazily. The table readers count
 * unreadable entries for SkippedEntriesMessage, while the text file reader stops at its first bad
 * line.
 */
#include "core/MonitorCollection.h"

#include "platform/EmptyValue.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bMonitor.h"
#include "objects/entities/bPollutant.h"
#include "objects/storage/Stream.h"
#include "platform/DataAccess.h"
#include "platform/EmptyValue.h"
#include "platform/InputFile.h"
#include "platform/QueryDataSet.h"
#include "platform/System.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// 366 days covers a leap year; for hourly observations the bound is 366 × 24 = 8784 values.
// CheckLength enforces both bounds.
constexpr size_t MaxDailyValues = 366;
constexpr size_t MaxHourlyValues = size_t{366} * 24;

// Strips only spaces and tabs from both ends, not CR or other whitespace. For a blank, "ab" and a
// tab, first is 1 and last is 2, so the two bytes "ab" remain. An all-blank text gives an empty
// string.
std::string TrimmedBlanks(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

const TMonitorColumnTable& MonitorColumns() {
    // Built once on first use. FindColumnFields tries each column's names in the listed order, so
    // a table with both "Monitor Name" and "Name" uses the first. The text file header accepts any
    // of the names.
    static const TMonitorColumnTable table = {
        {TMonitorColumn::Name, {"Monitor Name", "Name"}},
        {TMonitorColumn::Description, {"Monitor Description", "Description"}},
        {TMonitorColumn::Latitude, {"Latitude", "Lat"}},
        {TMonitorColumn::Longitude, {"Longitude", "Long"}},
        {TMonitorColumn::Metric, {"Metric", "Daily Metric"}},
        {TMonitorColumn::SeasonalMetric, {"Seasonal Metric", "SeasonalMetric"}},
        {TMonitorColumn::Statistic, {"Annual Metric", "Statistic"}},
        {TMonitorColumn::Values, {"VValues", "Observations", "Values"}},
    };
    return table;
}

// Only the columns that some caller requires get a title; every other column gets an empty one.
const char* ColumnTitle(TMonitorColumn column) {
    switch (column) {
        case TMonitorColumn::Name:
            return "Name";
        case TMonitorColumn::Latitude:
            return "Latitude";
        case TMonitorColumn::Longitude:
            return "Longitude";
        case TMonitorColumn::Values:
            return "Values";
        default:
            return "";
    }
}

// The field of each column in a table: trims every field name first, then
// takes for each column the first of its names that the table has; -1 when none.
struct TColumnFields {
    // Indexed by the column's enum value.
    int Field[MonitorColumnCount];
    int operator[](TMonitorColumn c) const { return Field[static_cast<size_t>(c)]; }
};

TColumnFields FindColumnFields(TDataSet& dataSet, const TMonitorColumnTable& table) {
    // Renames the data set's fields in place. Every later FindField on the same set therefore sees
    // trimmed names, including the wide format's lookup of monitor names as columns.
    for (int i = 0; i < dataSet.FieldCount(); ++i) dataSet.SetFieldName(i, TrimmedBlanks(dataSet.FieldName(i)));
    TColumnFields fields;
    // -1 marks a column the table lacks; RequireColumns and ReadRow test for a negative field.
    std::fill(std::begin(fields.Field), std::end(fields.Field), -1);
    for (const TMonitorColumnNames& entry : table)
        for (const char* name : entry.Names)
            if (int index = dataSet.FindField(name); index >= 0) {
                fields.Field[static_cast<size_t>(entry.Column)] = index;
                // The first listed name that the table has wins, even if a later name of the same
                // column is also present.
                break;
            }
    return fields;
}

// Raises EMonitorInputError naming the required columns that the table lacks.
void RequireColumns(const TColumnFields& fields, std::initializer_list<TMonitorColumn> required,
                    const std::string& what) {
    std::string missing;
    for (TMonitorColumn c : required)
        if (fields[c] < 0) missing += (missing.empty() ? "" : ", ") + std::string(ColumnTitle(c));
    if (!missing.empty()) throw EMonitorInputError(what + " lacks the columns: " + missing + ".");
}

float Coordinate(double value, double limit, const char* what) {
    // The negated range test also rejects NaN, which fails every comparison. The limits are
    // inclusive, so 90 and -180 pass.
    if (!(value >= -limit && value <= limit))
        throw EConvertError(std::string(what) + " " + FloatToStr(value) + " lies outside -" +
                            std::to_string(static_cast<int>(limit)) + ".." + std::to_string(static_cast<int>(limit)));
    return static_cast<float>(value);
}

// Raises EMonitorNameTooLong for a name beyond the bound; the caller adds where it stands.
void CheckMonitorName(const std::string& name) {
    // The length is counted in bytes, not characters.
    if (name.size() > MaxMonitorNameLength)
        throw EMonitorNameTooLong("the monitor name is " + std::to_string(name.size()) + " bytes long, more than the " +
                                  std::to_string(MaxMonitorNameLength) + " a monitor name may hold");
}

// The texts of the row's columns other than the values, and its place.
struct TRowPlace {
    float Latitude;
    float Longitude;
};

// Only the columns the table has are set. The same texts object serves every row, so each present
// column is overwritten row by row. The coordinates come from the fields RequireColumns demanded,
// read as numbers rather than text.
TRowPlace ReadRow(const TDataSet& dataSet, const TColumnFields& fields, TMonitorEntryTexts& texts) {
    for (size_t c = 0; c < MonitorColumnCount; ++c) {
        const auto column = static_cast<TMonitorColumn>(c);
        if (column != TMonitorColumn::Values && fields.Field[c] >= 0)
            texts.Set(column, dataSet.AsString(fields.Field[c]));
    }
    // The name is checked before the coordinates are read, so an overlong name is reported even on
    // a row whose coordinates are also out of range.
    CheckMonitorName(texts.Text(TMonitorColumn::Name));
    return {Coordinate(dataSet.AsFloat(fields[TMonitorColumn::Latitude]), 90, "latitude"),
            Coordinate(dataSet.AsFloat(fields[TMonitorColumn::Longitude]), 180, "longitude")};
}

float CoordinateOfText(const std::string& text, double limit, const char* what) {
    double value = 0;
    // Text that does not parse raises EConvertError; parsed text still goes through the range
    // check.
    if (!ParseNumberText(text, value)) throw EConvertError("'" + text + "' is not a valid " + std::string(what));
    return Coordinate(value, limit, what);
}

// One value of the wide format: "." or blank is missing; any other text that
// is not a number is reported and read as missing; a number that is no finite
// Single raises EConvertError.
float MonitorValue(const std::string& text) {
    const std::string trimmed = TrimmedBlanks(text);
    if (trimmed.empty() || trimmed == ".") return MissingValue;
    double value = 0;
    // A number that is no finite Single raises through FiniteSingle. The wide-format reader turns
    // that into an error that stops the load.
    if (ParseNumberText(trimmed, value)) return FiniteSingle(value, trimmed);
    // Text that is not a number only warns and becomes missing; the warning quotes the text
    // untrimmed.
    ShowMessage("Warning: Illegal numeric value: \"" + text + "\".");
    return MissingValue;
}

// One line of a monitor text file as comma-separated fields: a field in
// double quotes may hold commas and doubled quotes; a CR at the end is dropped.
class TCsvLine {
public:
    explicit TCsvLine(std::string_view line) : FLine(line) {
        // Files are opened in binary mode, so the CR of a CRLF line end reaches this point and is
        // removed here.
        if (!FLine.empty() && FLine.back() == '\r') FLine.remove_suffix(1);
    }
    bool AtEnd() const { return FPos >= FLine.size(); }
    // The next field (empty past the end).
    std::string Next() {
        std::string field;
        // FPos equals the size right after a trailing comma, which yields one last empty field.
        // Only once FPos has passed the size is nothing left. For "a," the fields are "a" and then
        // "".
        if (FPos > FLine.size()) return field;
        // A quote counts as opening only at the field's very first byte. With a blank before it,
        // the field is read unquoted, quotes included.
        if (FPos < FLine.size() && FLine[FPos] == '"') {
            size_t i = FPos + 1;
            for (;; ++i) {
                if (i >= FLine.size()) throw EConvertError("a quoted field is not closed");
                if (FLine[i] != '"') {
                    field += FLine[i];
                } else if (i + 1 < FLine.size() && FLine[i + 1] == '"') {
                    // A doubled quote inside a quoted field stands for one quote, so a quoted a,
                    // then ""b"" reads as a,"b".
                    field += '"';
                    ++i;
                } else {
                    break;
                }
            }
            size_t end = i + 1;
            while (end < FLine.size() && (FLine[end] == ' ' || FLine[end] == '\t')) ++end;
            // Blanks after the closing quote are skipped; anything else before the next comma is
            // an error.
            if (end < FLine.size() && FLine[end] != ',') throw EConvertError("text follows a closing quote");
            // This steps past the comma. When the quoted field ends the line, FPos passes the
            // size, so no empty field follows.
            FPos = end + 1;
            return field;
        }
        size_t end = FLine.find(',', FPos);
        if (end == std::string_view::npos) end = FLine.size();
        // An unquoted field keeps its blanks; callers trim where they need to.
        field.assign(FLine.substr(FPos, end - FPos));
        FPos = end + 1;
        return field;
    }
    // What the line holds after the fields taken so far.
    std::string_view Rest() const { return FPos >= FLine.size() ? std::string_view() : FLine.substr(FPos); }

private:
    // A view only: the text it points into must outlive this object, as the caller's line string
    // does.
    std::string_view FLine;
    size_t FPos = 0;
};

// The values at the end of a text-file line: a value list, or one quoted
// field that holds it.
void ParseRestValues(std::string_view rest, TSingleArray& values) {
    const std::string trimmed = TrimmedBlanks(rest);
    // Only a rest that begins with a quote after trimming is tried as one quoted field.
    if (!trimmed.empty() && trimmed.front() == '"') {
        TCsvLine field(trimmed);
        std::string inner = field.Next();
        // The quoted contents are used only when that field is all that follows. For "1",2 more
        // text follows the closing quote, so the raw rest goes to ParseSingles instead.
        if (field.AtEnd()) {
            ParseSingles(inner, values);
            return;
        }
    }
    ParseSingles(std::string(rest), values);
}

size_t IdentityHash(const std::string& name, const std::string& description, float latitude, float longitude) {
    auto bits = [](float v) {
        uint32_t b = 0;
        v = v == 0 ? 0.0f : v;  // -0 and 0 are the same coordinate
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    // The four parts are combined by multiplying and xoring, so identities that HasIdentity counts
    // as equal hash equally. Distinct identities may still collide; FindMonitor resolves that by
    // comparing within the bucket.
    size_t h = std::hash<std::string>()(name);
    h = h * 1000003u ^ std::hash<std::string>()(description);
    h = h * 1000003u ^ bits(latitude);
    return h * 1000003u ^ bits(longitude);
}

}  // namespace

// ---------------------------------------------------------------------------
// Collection

TMonitorCollection::TMonitorCollection(TbPollutant* pollutant) { ChangePollutant(pollutant); }

TMonitorCollection::~TMonitorCollection() = default;

void TMonitorCollection::ChangePollutant(TbPollutant* pollutant) {
    if (!pollutant) throw EAssertionFailed("A monitor collection needs a pollutant.");
    // The FDefinitions test makes the first call build definitions even if FPollutant already held
    // this pointer. Calling again with the same pollutant changes nothing.
    if (pollutant == FPollutant && FDefinitions) return;
    FPollutant = pollutant;
    // Monitors already held keep the definitions they were made over; only monitors made later by
    // NewMonitor use the new ones.
    FDefinitions = MakeMonitorDefinitions(*pollutant);
    // ResolveTarget looks names up in this collection. The indices it finds are applied to each
    // monitor's own metrics, which are built over the same definitions.
    FWorkMetrics = std::make_unique<TMetricCollection>(*FDefinitions);
}

std::unique_ptr<TMonitorCollection> TMonitorCollection::CreateCopy(const TMonitorCollection& source) {
    auto copy = std::make_unique<TMonitorCollection>(source.FPollutant);
    // The copy gets the same pollutant, so Assign does not skip it.
    copy->Assign(source);
    return copy;
}

TMonitor* TMonitorCollection::GetMonitor(int32_t index) const {
    // Raises ERangeError for a negative index or one at or past Count.
    if (index < 0 || index >= Count())
        throw ERangeError("Monitor index " + std::to_string(index) + " is outside the bounds of " +
                          std::to_string(Count()) + " monitors.");
    return FMonitors[static_cast<size_t>(index)].get();
}

void TMonitorCollection::IndexMonitor(TMonitor* monitor) const {
    // Monitors whose hashes collide share a bucket, kept in the order they were indexed.
    FIndex[IdentityHash(monitor->Name(), monitor->Description(), monitor->Latitude(), monitor->Longitude())].push_back(
        monitor);
}

void TMonitorCollection::AddMonitor(std::unique_ptr<TMonitor> monitor) {
    if (!monitor) throw EAssertionFailed("A monitor collection cannot hold an empty monitor.");
    FMonitors.push_back(std::move(monitor));
    // The index is updated incrementally only while it is valid; otherwise FindMonitor rebuilds it
    // on its next call. No check for a monitor of the same identity is made here; callers look one
    // up first.
    if (FIndexValid) IndexMonitor(FMonitors.back().get());
}

TMonitor* TMonitorCollection::FindMonitor(const std::string& name, const std::string& description, float latitude,
                                          float longitude) const {
    // A full rebuild from FMonitors, needed after ReplaceMonitors or any other invalidation.
    if (!FIndexValid) {
        FIndex.clear();
        for (const auto& monitor : FMonitors) IndexMonitor(monitor.get());
        FIndexValid = true;
    }
    auto bucket = FIndex.find(IdentityHash(name, description, latitude, longitude));
    if (bucket == FIndex.end()) return nullptr;
    // Returns the first monitor of matching identity in the bucket, or null when none matches.
    for (TMonitor* monitor : bucket->second)
        if (monitor->HasIdentity(name, description, latitude, longitude)) return monitor;
    return nullptr;
}

std::unique_ptr<TMonitor> TMonitorCollection::NewMonitor(const std::string& name, const std::string& description,
                                                         float latitude, float longitude) const {
    TMonitorRecord record;
    // The record names the pollutant, and the monitor shares the collection's definitions, so
    // metric indices from ResolveTarget apply to it. The new monitor is not added to the
    // collection.
    record.Pollutant = FPollutant->GetName();
    record.MonitorName = name;
    record.MonitorDescription = description;
    record.Latitude = latitude;
    record.Longitude = longitude;
    return std::make_unique<TMonitor>(FPollutant, FDefinitions, std::move(record));
}

void TMonitorCollection::Assign(const TMonitorCollection& source) {
    // A source of another pollutant, or the collection itself, is silently ignored.
    if (source.FPollutant != FPollutant || &source == this) return;
    // Copies are appended after any monitors already held; nothing is removed.
    for (const auto& monitor : source.FMonitors) AddMonitor(monitor->CreateCopy());
    FRollbackInfo = source.FRollbackInfo;
}

void TMonitorCollection::ReplaceMonitors(std::vector<std::unique_ptr<TMonitor>> monitors) {
    FMonitors = std::move(monitors);
    // The indexed pointers belong to the monitors just replaced, so the index must be rebuilt.
    InvalidateIndex();
}

// ---------------------------------------------------------------------------
// Entries

const TMonitorColumnTable& TMonitorCollection::DataSetColumns() const { return MonitorColumns(); }

const TMonitorColumnTable& TMonitorCollection::TextFileColumns() const { return MonitorColumns(); }

std::string TMonitorCollection::EntryDescription(const TMonitorEntryTexts& texts, bool) const {
    // The flag is ignored here; the description text is taken as it stands.
    return texts.Text(TMonitorColumn::Description);
}

TMonitorEntryTarget TMonitorCollection::ResolveTarget(const std::string& metricText, const std::string& seasonalText,
                                                      const std::string& statisticText, bool pm25Rule) const {
    TMonitorEntryTarget target;
    // A blank metric returns the default target, which, like the PM2.5 case below, stands for the
    // monitor's observations.
    if (metricText.empty()) return target;
    // In a table of rows, the daily PM2.5 means without seasonal metric or
    // statistic are the monitor's observations.
    if (pm25Rule && FPollutant->GetName() == "PM2.5" && metricText == "D24HourMean" && seasonalText.empty() &&
        statisticText.empty())
        return target;
    // From here on, any name that fails to match leaves the target Unknown.
    target.Kind = TMonitorEntryTarget::Unknown;
    // The first metric whose definition name matches wins.
    for (int32_t i = 0; i < FWorkMetrics->Count() && target.Metric < 0; ++i)
        if (SameText(FWorkMetrics->At(i).MetricDefinition()->DefinitionName(), metricText)) target.Metric = i;
    if (target.Metric < 0) return target;
    if (!statisticText.empty()) {
        target.Statistic = TextToStatistic(statisticText);
        // A zero from TextToStatistic is accepted only for the text None. A zero statistic then
        // selects a values kind rather than a statistic kind.
        if (target.Statistic == 0 && !SameText(statisticText, "None")) return target;
    }
    if (!seasonalText.empty()) {
        const TSeasonalMetricCollection& seasonal = FWorkMetrics->At(target.Metric).SeasonalMetrics();
        for (int32_t j = 0; j < seasonal.Count() && target.Seasonal < 0; ++j)
            if (SameText(seasonal.At(j).SeasonalMetricDefinition()->DefinitionName(), seasonalText))
                target.Seasonal = j;
        if (target.Seasonal < 0) return target;
        // For example, a known metric and seasonal metric with statistic None give SeasonalValues.
        target.Kind = target.Statistic ? TMonitorEntryTarget::SeasonalStatistic : TMonitorEntryTarget::SeasonalValues;
    } else {
        target.Kind = target.Statistic ? TMonitorEntryTarget::MetricStatistic : TMonitorEntryTarget::MetricValues;
    }
    return target;
}

void TMonitorCollection::CheckLength(const TMonitorEntryTarget& target, size_t count) const {
    // A statistic uses a single value, so its length is not checked.
    if (target.IsStatistic()) return;
    // Only observations of an hourly pollutant may hold 8784 values; metric and seasonal values
    // hold at most 366. An hourly pollutant's 8785th observation or a metric's 367th value raises.
    const size_t most = target.Kind == TMonitorEntryTarget::Observations && FPollutant->Rec.ObservationType == otHourly
                            ? MaxHourlyValues
                            : MaxDailyValues;
    if (count > most)
        throw EConvertError("it holds " + std::to_string(count) + " values, more than the " + std::to_string(most) +
                            " of a year");
}

void TMonitorCollection::StoreEntry(TMonitor& monitor, const TMonitorEntryTarget& target, TSingleArray&& values) const {
    // A statistic needs one value. When more are given, only the first is stored.
    if (target.IsStatistic() && values.empty()) throw EConvertError("it holds no value");
    switch (target.Kind) {
        case TMonitorEntryTarget::Observations:
            monitor.SetObservations(std::move(values));
            break;
        case TMonitorEntryTarget::MetricValues:
            monitor.Metrics().At(target.Metric).SetValues(std::move(values));
            break;
        case TMonitorEntryTarget::MetricStatistic: {
            TMetric& metric = monitor.Metrics().At(target.Metric);
            // A metric that already holds values takes no statistic: the entry conflicts with an earlier one.
            if (metric.ValueCount() > 0)
                throw EMonitorInputError("Cannot set a statistic value when values are already present!");
            metric.SetStatistic(target.Statistic, values[0]);
            break;
        }
        case TMonitorEntryTarget::SeasonalValues:
            monitor.Metrics().At(target.Metric).SeasonalMetrics().At(target.Seasonal).SetValues(std::move(values));
            break;
        case TMonitorEntryTarget::SeasonalStatistic:
            monitor.Metrics()
                .At(target.Metric)
                .SeasonalMetrics()
                .At(target.Seasonal)
                .SetStatistic(target.Statistic, values[0]);
            break;
        // Nothing is stored; readers skip Unknown entries before they get here.
        case TMonitorEntryTarget::Unknown:
            break;
    }
}

void TMonitorCollection::StoreForMonitor(const std::string& name, const std::string& description, float latitude,
                                         float longitude, const TMonitorEntryTarget& target, TSingleArray&& values) {
    // The length is checked first, so an overlong entry raises before any monitor is looked up or
    // created.
    CheckLength(target, values.size());
    if (TMonitor* monitor = FindMonitor(name, description, latitude, longitude)) {
        StoreEntry(*monitor, target, std::move(values));
        return;
    }
    // A new monitor joins only once its entry is stored, so an entry that
    // fails leaves no empty monitor behind.
    std::unique_ptr<TMonitor> monitor = NewMonitor(name, description, latitude, longitude);
    StoreEntry(*monitor, target, std::move(values));
    AddMonitor(std::move(monitor));
}

TMonitorEntryTarget TMonitorCollection::EntryTarget(const TMonitorEntryTexts& texts, bool pm25Rule) {
    // The texts are trimmed before resolving, and an unresolved entry is counted as unknown.
    const TMonitorEntryTarget target = ResolveTarget(TrimmedBlanks(texts.Text(TMonitorColumn::Metric)),
                                                     TrimmedBlanks(texts.Text(TMonitorColumn::SeasonalMetric)),
                                                     TrimmedBlanks(texts.Text(TMonitorColumn::Statistic)), pm25Rule);
    if (target.Kind == TMonitorEntryTarget::Unknown) ++FUnknownEntries;
    return target;
}

template <class Load>
int32_t TMonitorCollection::RunLoad(Load load) {
    // The counters are reset at the start of each load, so SkippedEntriesMessage reports only the
    // latest one.
    FFailedEntries = 0;
    FUnknownEntries = 0;
    FFirstFailure.clear();
    int32_t result = 0;
    try {
        result = load();
    } catch (...) {
        // LoadEnded runs on the failing path too, and the original exception is rethrown
        // unchanged.
        LoadEnded();
        throw;
    }
    LoadEnded();
    return result;
}

void TMonitorCollection::NoteFailure(int64_t entries, const std::string& reason) {
    // Only the first reason is kept. A wide-format run adds all of its values at once as failed
    // entries.
    if (FFailedEntries == 0) FFirstFailure = reason;
    FFailedEntries += entries;
}

std::string TMonitorCollection::SkippedEntriesMessage() const {
    // Returns an empty text when nothing was skipped.
    if (FFailedEntries == 0 && FUnknownEntries == 0) return "";
    // With 2 failed and 1 unknown entry this reads "Warning: 3 monitor entries were skipped: 2
    // could not be read (the first: …), 1 name a metric…".
    std::string text = "Warning: " + std::to_string(FFailedEntries + FUnknownEntries) +
                       " monitor entries were skipped: " + std::to_string(FFailedEntries) + " could not be read";
    if (FFailedEntries > 0) text += " (the first: " + FFirstFailure + ")";
    return text + ", " + std::to_string(FUnknownEntries) + " name a metric, seasonal metric or statistic that " +
           FPollutant->GetName() + " does not have.";
}

// ---------------------------------------------------------------------------
// Tables of monitor rows

int32_t TMonitorCollection::LoadFromDataSet(TDataSet& dataSet, bool compressed, const std::string& source) {
    return RunLoad([&] { return ReadDataSet(dataSet, compressed, source); });
}

int32_t TMonitorCollection::ReadDataSet(TDataSet& dataSet, bool compressed, const std::string& source) {
    const std::string what = source.empty() ? "The monitor table" : "The monitor table " + source;
    const TColumnFields fields = FindColumnFields(dataSet, DataSetColumns());
    // Name is not required; a table without it gives every row an empty name.
    RequireColumns(fields, {TMonitorColumn::Latitude, TMonitorColumn::Longitude, TMonitorColumn::Values}, what);
    const int values = fields[TMonitorColumn::Values];

    int32_t rows = 0;
    // One texts object serves every row; ReadRow overwrites the columns present.
    TMonitorEntryTexts texts;
    for (; !dataSet.Eof(); dataSet.Next()) {
        ++rows;
        try {
            const auto [latitude, longitude] = ReadRow(dataSet, fields, texts);
            // The PM2.5 rule applies to tables of rows, not to the wide format or the text file.
            const TMonitorEntryTarget target = EntryTarget(texts, true);
            // Already counted as unknown by EntryTarget.
            if (target.Kind == TMonitorEntryTarget::Unknown) continue;
            TSingleArray list;
            if (compressed) {
                // A values block the library leaves empty holds no values to read.
                if (dataSet.IsNull(values) && !dataSet.Origin(values).empty())
                    throw EEmptyValue(dataSet.Origin(values));
                UncompressSingles(dataSet.AsString(values), list);
                // Each value of the unpacked list must be finite; at is zero-based, so a fault at
                // 0 is reported as value 1.
                if (const int64_t at = FirstNonFinite(list); at >= 0)
                    throw EConvertError("value " + std::to_string(at + 1) + " of the list is not finite");
            } else if (target.Kind == TMonitorEntryTarget::MetricStatistic && !StrictMetricStatistics()) {
                // A metric statistic that is not a number is a missing statistic.
                double value = 0;
                const std::string& text = dataSet.AsString(values);
                // When statistics are not strict, a metric statistic that is not a number becomes
                // a missing value instead of a skipped row.
                list = {ParseNumberText(text, value) ? FiniteSingle(value, text) : MissingValue};
            } else if (target.IsStatistic()) {
                // Any other statistic is read as a number and must be finite.
                list = {FiniteSingle(dataSet.AsFloat(values), dataSet.AsString(values))};
            } else {
                ParseSingles(dataSet.AsString(values), list);
            }
            StoreForMonitor(texts.Text(TMonitorColumn::Name), EntryDescription(texts, true), latitude, longitude,
                            target, std::move(list));
        } catch (const EDataAccessError&) {
            throw;  // the table itself cannot be read
        } catch (const EEmptyValue& e) {
            // The library's monitor has no place or no values: no grid is made without it.
            throw e.Of("the monitor \"" + texts.Text(TMonitorColumn::Name) + "\" of " + source);
        } catch (const EMonitorNameTooLong& e) {
            throw EMonitorInputError(what + ", " + dataSet.RowPlace() + ": " + e.what() + ".");
        } catch (const Exception& e) {
            // Any other error skips only this row and is counted with its place.
            NoteFailure(1, dataSet.RowPlace() + ": " + e.what());
        }
    }
    // Counts every row read, including skipped and unknown ones.
    return rows;
}

int32_t TMonitorCollection::LoadFromLibrary(TbMonitorDataSet& dataSet, int32_t year) {
    const std::string source = "monitor dataset " + dataSet.GetName() + " (" + std::to_string(year) + ")";
    TdMonitorDataSet data(dataSet.Connection());
    TFbQuery query = data.GetMonitorValues(dataSet.GetID(), FPollutant->GetID(), year);
    // A query that failed to open is reported as a library read error naming the dataset and year.
    if (!query.Active())
        throw EMonitorInputError("The monitor values of " + source + " cannot be read from the library.");
    std::unique_ptr<TDataSet> rows = MakeQueryDataSet(std::move(query), source);
    // Library rows hold compressed value lists.
    return LoadFromDataSet(*rows, true, source);
}

// ---------------------------------------------------------------------------
// The wide format

int32_t TMonitorCollection::LoadFromDataSets(TDataSet& definitions, TDataSet& observations,
                                             const std::string& definitionsSource,
                                             const std::string& observationsSource) {
    return RunLoad([&] { return ReadDataSets(definitions, observations, definitionsSource, observationsSource); });
}

int32_t TMonitorCollection::ReadDataSets(TDataSet& definitions, TDataSet& observations,
                                         const std::string& definitionsSource, const std::string& observationsSource) {
    const TColumnFields defs = FindColumnFields(definitions, DataSetColumns());
    const std::string what = definitionsSource.empty() ? "The monitor definitions table"
                                                       : "The monitor definitions table " + definitionsSource;
    // Unlike the row table, the definitions table must have a Name, since monitors are matched to
    // value columns by name.
    RequireColumns(defs, {TMonitorColumn::Name, TMonitorColumn::Latitude, TMonitorColumn::Longitude}, what);
    int32_t rows = 0;
    TMonitorEntryTexts texts;
    for (; !definitions.Eof(); definitions.Next()) {
        ++rows;
        try {
            const auto [latitude, longitude] = ReadRow(definitions, defs, texts);
            const std::string& name = texts.Text(TMonitorColumn::Name);
            const std::string description = EntryDescription(texts, true);
            // A monitor whose identity is already held is not added again.
            if (!FindMonitor(name, description, latitude, longitude))
                AddMonitor(NewMonitor(name, description, latitude, longitude));
        } catch (const EDataAccessError&) {
            throw;
        } catch (const EMonitorNameTooLong& e) {
            throw EMonitorInputError(what + ", " + definitions.RowPlace() + ": " + e.what() + ".");
        } catch (const Exception& e) {
            NoteFailure(1, definitions.RowPlace() + ": " + e.what());
        }
    }

    const TColumnFields obs = FindColumnFields(observations, DataSetColumns());
    // Every monitor held needs a value column, including monitors held before this load. Monitors
    // of the same name but different description or coordinates read the same column.
    std::vector<int> columns(FMonitors.size());
    for (size_t i = 0; i < FMonitors.size(); ++i) {
        columns[i] = observations.FindField(FMonitors[i]->Name());
        if (columns[i] < 0)
            throw EMonitorInputError("The monitor " + FMonitors[i]->Name() + " is not listed in the data section" +
                                     (observationsSource.empty() ? "" : " (" + observationsSource + ")") + ".");
    }

    // The table is read once; every monitor collects its values as runs of
    // consecutive entries of the same kind, each run stored at once at the
    // end: the same result as storing value by value, without regenerating
    // a monitor's metrics for every row.
    struct TRun {
        TMonitorEntryTarget Target;
        TSingleArray Values;
        int64_t FirstRow;
    };
    std::vector<std::vector<TRun>> runs(FMonitors.size());
    // A column absent from the observations table reads as blank.
    auto text = [&](TMonitorColumn c) { return obs[c] >= 0 ? TrimmedBlanks(observations.AsString(obs[c])) : ""; };
    // row counts from 1 and names the data row in messages.
    for (int64_t row = 1; !observations.Eof(); observations.Next(), ++row) {
        const TMonitorEntryTarget target = ResolveTarget(
            text(TMonitorColumn::Metric), text(TMonitorColumn::SeasonalMetric), text(TMonitorColumn::Statistic), false);
        if (target.Kind == TMonitorEntryTarget::Unknown) {
            ++FUnknownEntries;
            continue;
        }
        for (size_t i = 0; i < FMonitors.size(); ++i) {
            float value;
            try {
                // Non-finite numbers stop the load, while text that is not a number only warns and
                // becomes missing.
                value = MonitorValue(observations.AsString(columns[i]));
            } catch (const EConvertError& e) {
                throw EMonitorInputError(
                    "The monitor data section" + (observationsSource.empty() ? "" : " (" + observationsSource + ")") +
                    ", data row " + std::to_string(row) + ", monitor " + FMonitors[i]->Name() + ": " + e.what() + ".");
            }
            std::vector<TRun>& list = runs[i];
            // A values entry extends the last run while the target stays the same; a statistic
            // always starts a new run. Rows for metrics A, A, B, A give runs of 2, 1 and 1 values.
            if (!target.IsStatistic() && !list.empty() && list.back().Target == target)
                list.back().Values.push_back(value);
            else
                list.push_back({target, {value}, row});
        }
    }
    for (size_t i = 0; i < FMonitors.size(); ++i) {
        TMonitor& monitor = *FMonitors[i];
        for (TRun& run : runs[i]) {
            try {
                TSingleArray values;
                switch (run.Target.Kind) {
                    case TMonitorEntryTarget::Observations:
                        // The run is appended to what the target already holds. The later A run in
                        // the example extends the values the first A run stored.
                        values = monitor.GetObservations();
                        break;
                    case TMonitorEntryTarget::MetricValues:
                        values = monitor.Metrics().At(run.Target.Metric).GetValues();
                        break;
                    case TMonitorEntryTarget::SeasonalValues:
                        values = monitor.Metrics()
                                     .At(run.Target.Metric)
                                     .SeasonalMetrics()
                                     .At(run.Target.Seasonal)
                                     .GetValues();
                        break;
                    default:
                        break;
                }
                values.insert(values.end(), run.Values.begin(), run.Values.end());
                // The length is checked on the combined values, so runs that together pass the
                // year's bound fail as a whole.
                CheckLength(run.Target, values.size());
                StoreEntry(monitor, run.Target, std::move(values));
            } catch (const Exception& e) {
                // Every value of the failed run counts as a skipped entry; FirstRow places it.
                NoteFailure(
                    static_cast<int64_t>(run.Values.size()),
                    "monitor " + monitor.Name() + ", data row " + std::to_string(run.FirstRow) + ": " + e.what());
            }
            // Frees the run's values as soon as they are stored.
            run.Values = TSingleArray();
        }
    }
    // Returns the count of definition rows, not data rows.
    return rows;
}

// ---------------------------------------------------------------------------
// The monitor text file

int32_t TMonitorCollection::LoadFromTextFile(const std::string& fileName) {
    return RunLoad([&] { return ReadTextFile(fileName); });
}

int32_t TMonitorCollection::ReadTextFile(const std::string& fileName) {
    // A path that is not a regular file is refused before any attempt to open it.
    if (IsNonRegularFile(fileName))
        throw EMonitorInputError("Unable to open the monitor text file " + fileName + ": " + NotRegularFileReason +
                                 ".");
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EMonitorInputError("Unable to open the monitor text file " + fileName + ".");
    std::string line;
    // The first line is the header.
    std::getline(in, line);
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 byte-order mark

    // The header: every column must be known, the values column last.
    std::vector<TMonitorColumn> fields;
    bool hasValues = false;
    TCsvLine header(line);
    while (!header.AtEnd()) {
        std::string token;
        try {
            token = TrimmedBlanks(header.Next());
        } catch (const Exception& e) {
            throw EMonitorInputError("The header of the monitor text file " + fileName +
                                     " cannot be read: " + e.what() + ".");
        }
        if (hasValues) {
            // The only field allowed after Values is a blank one that ends the line.
            if (token.empty() && header.AtEnd()) break;  // a comma that ends the line
            throw EMonitorInputError("Observations must be the last field in a monitor text file: " + fileName + ".");
        }
        TMonitorColumn column = TMonitorColumn::Garbage;
        for (const TMonitorColumnNames& entry : TextFileColumns()) {
            for (const char* name : entry.Names)
                if (SameText(token, name)) column = entry.Column;
            if (column != TMonitorColumn::Garbage) break;
        }
        // An unknown column that is accepted stays in fields as Garbage, so later fields keep
        // their positions.
        if (column == TMonitorColumn::Garbage && !AcceptsUnknownTextColumns())
            throw EMonitorInputError("Unrecognized field type \"" + token +
                                     "\" in the header of the monitor text file " + fileName + ".");
        if (column == TMonitorColumn::Values)
            hasValues = true;
        else
            fields.push_back(column);
    }
    auto has = [&](TMonitorColumn c) { return std::find(fields.begin(), fields.end(), c) != fields.end(); };
    // Name is optional here too; an empty name is allowed.
    if (!has(TMonitorColumn::Latitude) || !has(TMonitorColumn::Longitude) || !hasValues)
        throw EMonitorInputError("The monitor text file " + fileName +
                                 " must include at least the fields Latitude, Longitude and Values.");

    int32_t entries = 0;
    int64_t lineNumber = 1;
    TMonitorEntryTexts texts;
    for (TMonitorColumn c : fields)
        if (c != TMonitorColumn::Garbage) texts.Declare(c);
    while (std::getline(in, line)) {
        ++lineNumber;
        // TrimmedBlanks leaves a CR in place, so the lone CR of a blank CRLF line is tested on its
        // own.
        if (TrimmedBlanks(line).empty() || line == "\r") continue;
        // Counts every non-blank line, including those whose target is unknown.
        ++entries;
        try {
            TCsvLine tokens(line);
            for (TMonitorColumn c : fields) {
                // A line with fewer fields than the header gives empty texts for the missing ones.
                std::string token = tokens.Next();
                if (c != TMonitorColumn::Garbage) texts.Set(c, std::move(token));
            }
            CheckMonitorName(texts.Text(TMonitorColumn::Name));
            const float latitude = CoordinateOfText(texts.Text(TMonitorColumn::Latitude), 90, "latitude");
            const float longitude = CoordinateOfText(texts.Text(TMonitorColumn::Longitude), 180, "longitude");
            const TMonitorEntryTarget target = EntryTarget(texts, false);
            if (target.Kind == TMonitorEntryTarget::Unknown) continue;
            TSingleArray values;
            if (target.IsStatistic()) {
                TCsvLine rest(tokens.Rest());
                // A statistic takes only the first field after the named columns.
                const std::string token = rest.Next();
                double value = 0;
                if (!ParseNumberText(token, value)) throw EConvertError("'" + token + "' is not a valid number");
                values = {FiniteSingle(value, token)};
            } else {
                ParseRestValues(tokens.Rest(), values);
            }
            StoreForMonitor(texts.Text(TMonitorColumn::Name), EntryDescription(texts, false), latitude, longitude,
                            target, std::move(values));
        } catch (const Exception& e) {
            throw EMonitorInputError("Monitor text file " + fileName + ", line " + std::to_string(lineNumber) + ": " +
                                     e.what() + ".");
        }
    }
    // bad() reports a read failure, as distinct from the normal end of the file.
    if (in.bad()) throw EMonitorInputError("Unable to read the monitor text file " + fileName + ".");
    return entries;
}

}  // namespace kestro
