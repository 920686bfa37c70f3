/*
 * Turns an hourly series (hour h of day d at index 24 x d + h) into daily metric values in one of
 * three ways: a statistic over a fixed window of hours, a statistic over the statistics of every
 * moving window in the day, or a formula run by the expression engine. TFormulaEngine builds its
 * variable holder, function registry and parser lazily and keeps them between evaluations. For a
 * formula, TDailyMetricComputation first sets the scalar day variables. The parser's OnVariable
 * callback then asks GetParserVariable for the array variables, which read the series and day
 * stored by that call. The whole-series array is cached until a new series is seen.
 */
#include "objects/entities/MetricComputation.h"

#include <algorithm>

#include "expr/Parser.h"
#include "expr/RegFuncs.h"
#include "expr/Variables.h"
#include "expr/Variant.h"
#include "objects/entities/MathHelpers.h"
#include "platform/Exception.h"
#include "platform/TextCompare.h"
#include "platform/ThreadOwned.h"

namespace kestro {

namespace {

constexpr int32_t HoursPerDay = 24;

// The names a metric's formula can use, as an error lists them.
constexpr const char* MetricNamesLine =
    "The names it can use: Day, Mean, Median, Min, Max, Sum, NoObservation, Observations, DailyObservations, "
    "SortedObservations and the built-in functions (EXP, LN, ...).";

// Index i here is the slot that SetStatisticValues and FDayVariables[i + 1] fill, so reordering
// this table changes which statistic each name receives.
constexpr struct {
    const char* Name;
    TStatistic Code;
} StatisticVariables[] = {{"Mean", stMean}, {"Median", stMedian}, {"Min", stMin}, {"Max", stMax}, {"Sum", stSum}};

// The five statistics of the values into the variables of StatisticVariables' order.
void SetStatisticValues(TVariable* const* cells, const TSingleArray& values) {
    // n is passed as 1 because none of these five codes reads it.
    for (int i = 0; i < 5; ++i) cells[i]->SetValue(double(StatisticOf(StatisticVariables[i].Code, values, 1)));
}

}  // namespace

// The bounds are 0 to count - 1, so an empty range gives bounds (0, -1). Each float is widened to
// a double element.
Variant SingleArrayVariant(TSingleArray::const_iterator first, TSingleArray::const_iterator last) {
    auto array = std::make_unique<TVarArray>();
    array->ElementKind = TVarKind::Double;
    array->Bounds.emplace_back(0, static_cast<int32_t>(last - first) - 1);
    array->Items.reserve(static_cast<size_t>(last - first));
    for (; first != last; ++first) array->Items.push_back(Variant::FromDouble(*first));
    Variant v;
    v.SetArray(std::move(array));
    return v;
}

// The missing count is the size difference, so every value that SortedValidValues drops lands in
// front. For example, {3, Missing, 1} gives valid {1, 3} and then {Missing, 1, 3}.
TSingleArray MissingFirstSorted(const TSingleArray& values) {
    TSingleArray valid;
    SortedValidValues(values, valid);
    TSingleArray arranged(values.size() - valid.size(), MissingValue);
    arranged.insert(arranged.end(), valid.begin(), valid.end());
    return arranged;
}

// The cells are looked up by name on every call, whereas SetDayVariables looks them up once and
// keeps the pointers.
void SetStatisticVariables(TEPVars& vars, const TSingleArray& values) {
    TVariable* cells[5];
    for (int i = 0; i < 5; ++i) cells[i] = vars.GetVariable(StatisticVariables[i].Name);
    SetStatisticValues(cells, values);
    vars.GetVariable("NoObservation")->SetValue(Variant::FromInt(static_cast<int32_t>(MissingValue)));
}

TFormulaEngine::TFormulaEngine() = default;

TFormulaEngine::~TFormulaEngine() {
    // The parser refers to the variables and the registry: it goes first.
    FParser.reset();
    FVariables.reset();
    FRegFuncs.reset();
}

TEPVars& TFormulaEngine::GetVariables() {
    // Made on the first request, so every later evaluation sees the same variable objects.
    if (!FVariables) FVariables = std::make_unique<TEPVars>();
    return *FVariables;
}

TEPRegFuncs& TFormulaEngine::GetRegFuncs() {
    if (!FRegFuncs) FRegFuncs = std::make_unique<TEPRegFuncs>();
    return *FRegFuncs;
}

// The parser is wired to this engine's variables and registry once, when it is created. Both
// getters build their object first if needed, so the parser never gets a null holder.
TExParser& TFormulaEngine::GetParser() {
    if (!FParser) {
        FParser = std::make_unique<TExParser>();
        FParser->SetUserVars(&GetVariables());
        FParser->SetRegFuncs(&GetRegFuncs());
    }
    return *FParser;
}

// The formula is compiled again on every call, then executed. The compiling flag records which
// phase threw, so the message says "does not compile" or "stopped". Only Exception-derived errors
// are rewrapped; anything else passes through unchanged.
float TFormulaEngine::Evaluate(const std::string& formula, const char* kind, const std::string& name,
                               const char* namesLine) {
    TExParser& parser = GetParser();
    parser.SetExpressionText(formula);
    bool compiling = true;
    try {
        parser.Compile(false);
        compiling = false;
        return static_cast<float>(parser.Execute().ToReal());
    } catch (const Exception& e) {
        throw Error(e, compiling, formula, kind, name, namesLine);
    }
}

// A local engine means no parser or variable state is shared with any metric. Only a refused call
// is raised here, while other parse errors are swallowed.
void TFormulaEngine::CheckCalls(const std::string& formula, const char* kind, const std::string& name,
                                const char* namesLine) {
    TFormulaEngine engine;
    TExParser& parser = engine.GetParser();
    parser.SetExpressionText(formula);
    try {
        parser.Compile(false);
    } catch (const ECallRefused& e) {
        throw Error(e, true, formula, kind, name, namesLine);
    } catch (const EMathParserError&) {
        // Left to the evaluations, which tell it as they always do.
    }
}

// The names line is appended only for compile errors. CallRefused is derived from the dynamic type
// of the caught exception.
EMetricFormulaError TFormulaEngine::Error(const std::exception& e, bool compiling, const std::string& formula,
                                          const char* kind, const std::string& name, const char* namesLine) {
    const std::string subject = "The formula \"" + formula + "\" of " + kind + " \"" + name +
                                (compiling ? "\" does not compile" : "\" stopped");
    return EMetricFormulaError(FormulaErrorMessage(subject, e, compiling ? namesLine : ""),
                               dynamic_cast<const ECallRefused*>(&e) != nullptr);
}

TDailyMetricComputation::TDailyMetricComputation(const TMetricRecord& rec) : FRec(rec) {}

TDailyMetricComputation::~TDailyMetricComputation() = default;

// Both ends are inclusive and clamped to the array. For a 30-element array with a = 26 and b = 34,
// b becomes 29 and the slice holds 4 values; a window lying wholly past the end gives an empty
// slice. The buffer is returned so callers can pass the slice inline.
const TSingleArray& TDailyMetricComputation::Slice(const TSingleArray& values, int64_t a, int64_t b,
                                                   TSingleArray& into) {
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, static_cast<int64_t>(values.size()) - 1);
    if (a > b)
        into.clear();
    else
        into.assign(values.begin() + a, values.begin() + b + 1);
    return into;
}

// Day d needs at least 24 x (d + 1) values, so day 1 needs 48. The product is taken in 64 bits so
// that a large day index cannot overflow.
void TDailyMetricComputation::RequireWholeDay(const TSingleArray& hourlyValues, int32_t dayIndex) const {
    if (dayIndex < 0 || static_cast<int64_t>(hourlyValues.size()) < (int64_t(dayIndex) + 1) * HoursPerDay)
        throw ERangeError("Metric \"" + FRec.MetricName + "\" needs the 24 hourly values of day " +
                          std::to_string(dayIndex) + ", but the series holds " + std::to_string(hourlyValues.size()) +
                          " values.");
}

// With no generation, the input is copied unless the two references are the same array.
void TDailyMetricComputation::ComputeDailyValues(const TSingleArray& hourlyValues, TSingleArray& dailyValues) {
    if (FRec.HourlyMetricGeneration == hmgNone) {
        if (&dailyValues != &hourlyValues) dailyValues = hourlyValues;
        return;
    }
    // Trailing hours are dropped by integer division: 50 hours give 2 days.
    const int32_t days = static_cast<int32_t>(hourlyValues.size() / HoursPerDay);
    // The days go into a separate array and are moved in only at the end, because dailyValues may
    // be the very array being read.
    TSingleArray result(static_cast<size_t>(days), 0.0f);
    // The cached Observations array is invalidated here, because SetDayVariables only notices a
    // change of address, not new contents at the same address.
    if (FRec.HourlyMetricGeneration == hmgCustom) FSeriesArrayValid = false;
    for (int32_t d = 0; d < days; ++d) {
        switch (FRec.HourlyMetricGeneration) {
            case hmgFixedWindow:
                result[d] = FixedWindowValue(hourlyValues, d);
                break;
            case hmgMovingWindow:
                result[d] = MovingWindowValue(hourlyValues, d);
                break;
            case hmgCustom:
                result[d] = FormulaValue(hourlyValues, d);
                break;
            // Codes other than the three handled leave each day at 0.
            default:
                break;
        }
    }
    dailyValues = std::move(result);
}

float TDailyMetricComputation::ComputeDailyValue(const TSingleArray& values) {
    switch (FRec.HourlyMetricGeneration) {
        case hmgNone:
            return values.empty() ? MissingValue : values[0];
        case hmgFixedWindow:
            return FixedWindowValue(values, 0);
        case hmgMovingWindow:
            return MovingWindowValue(values, 0);
        case hmgCustom:
            return CustomFunctionValue(values, 0);
        default:
            return MissingValue;
    }
}

// The buffer is per thread, so threads computing windows concurrently do not share it. StartHour
// and EndHour are inclusive offsets from the day's start; hours beyond the series are dropped by
// Slice.
float TDailyMetricComputation::FixedWindowValue(const TSingleArray& hourlyValues, int32_t day) {
    thread_local TThreadOwned<TSingleArray> buffer;
    TSingleArray& window = buffer.Get();
    const int64_t base = int64_t(day) * HoursPerDay;
    return StatisticOf(FRec.Statistic, Slice(hourlyValues, base + FRec.StartHour, base + FRec.EndHour, window), 1);
}

// A window of w hours fits in 24 - w + 1 positions; with w = 8 that gives 17 window values.
float TDailyMetricComputation::MovingWindowValue(const TSingleArray& hourlyValues, int32_t day) {
    const int32_t w = FRec.WindowSize;
    if (w < 1 || w > HoursPerDay)
        throw ERangeError("Metric \"" + FRec.MetricName + "\" has a moving window of " + std::to_string(w) +
                          " hours; a window holds 1 to 24 hours.");
    RequireWholeDay(hourlyValues, day);
    const size_t base = static_cast<size_t>(day) * HoursPerDay;
    const int32_t n = HoursPerDay - w + 1;
    // The buffer holds the current window; each step replaces its oldest hour
    // by the next one, so the slots are not in hour order (no statistic minds).
    thread_local TThreadOwned<TSingleArray> ownBuffer, ownWindowValues;
    TSingleArray& buffer = ownBuffer.Get();
    TSingleArray& windowValues = ownWindowValues.Get();
    buffer.assign(hourlyValues.begin() + static_cast<std::ptrdiff_t>(base),
                  hourlyValues.begin() + static_cast<std::ptrdiff_t>(base + w));
    windowValues.resize(static_cast<size_t>(n));
    // This is a ring over w slots. With w = 8, the buffer starts as hours 0 to 7; after the first
    // statistic, slot 0 takes hour 8, making it hours 1 to 8. The highest index read is base + w +
    // (n - 2), which is hour 23 of the day.
    for (int32_t i = 0; i < n - 1; ++i) {
        windowValues[i] = StatisticOf(FRec.WindowStatistic, buffer, 1);
        buffer[i % w] = hourlyValues[base + w + i];
    }
    // The last window is taken after the loop, so a 24-hour window (n = 1) skips the loop and
    // yields a single value.
    windowValues[n - 1] = StatisticOf(FRec.WindowStatistic, buffer, 1);
    return StatisticOf(FRec.DailyStatistic, windowValues, 1);
}

// The cache is invalidated so that a new series passed at the same address is rebuilt for
// Observations.
float TDailyMetricComputation::CustomFunctionValue(const TSingleArray& hourlyValues, int32_t day) {
    FSeriesArrayValid = false;
    return FormulaValue(hourlyValues, day);
}

float TDailyMetricComputation::FormulaValue(const TSingleArray& hourlyValues, int32_t day) {
    SetDayVariables(hourlyValues, day);
    // GetParser is called before Evaluate so that the OnVariable callback is installed; an engine
    // creating the parser on its own would lack it.
    GetParser();
    return FEngine.Evaluate(FRec.MetricFunction, "metric", FRec.MetricName, MetricNamesLine);
}

// Only the custom generation has a formula to check; every other code passes.
void TDailyMetricComputation::CheckFormulaCalls() {
    if (FRec.HourlyMetricGeneration == hmgCustom)
        TFormulaEngine::CheckCalls(FRec.MetricFunction, "metric", FRec.MetricName, MetricNamesLine);
}

void TDailyMetricComputation::SetDayVariables(const TSingleArray& hourlyValues, int32_t dayIndex) {
    // The address is compared before it is overwritten, so a different series drops the cached
    // Observations array.
    if (FHourlyValues != &hourlyValues) FSeriesArrayValid = false;
    FHourlyValues = &hourlyValues;
    FDay = dayIndex;
    // The variable pointers are fetched on the first day only; later days just assign new values,
    // so the compiled formula's references stay the same.
    if (!FDayVariables[0]) {
        TEPVars& vars = GetVariables();
        FDayVariables[0] = vars.GetVariable("Day");
        for (int i = 0; i < 5; ++i) FDayVariables[i + 1] = vars.GetVariable(StatisticVariables[i].Name);
        FDayVariables[6] = vars.GetVariable("NoObservation");
    }
    const int64_t base = int64_t(dayIndex) * HoursPerDay;
    // The day is clamped by Slice, so a partial last day gives statistics of the hours present.
    const TSingleArray& day = Slice(hourlyValues, base, base + HoursPerDay - 1, FSlice);
    FDayVariables[0]->SetValue(Variant::FromInt(dayIndex));
    SetStatisticValues(FDayVariables + 1, day);
    FDayVariables[6]->SetValue(Variant::FromInt(static_cast<int32_t>(MissingValue)));
}

// Names match case-insensitively. Nothing is answered until SetDayVariables has stored a series.
bool TDailyMetricComputation::GetParserVariable(const std::string& name, Variant& value) {
    auto is = [&name](std::string_view known) { return SameText(name, known); };
    if (!FHourlyValues) return false;
    const TSingleArray& hours = *FHourlyValues;
    if (is("Observations")) {
        if (!FSeriesArrayValid || !FSeriesArray) {
            FSeriesArray = std::make_unique<Variant>(SingleArrayVariant(hours.begin(), hours.end()));
            FSeriesArrayValid = true;
        }
        value = *FSeriesArray;
        return true;
    }
    // SortedObservations is tested only when the name is not DailyObservations. Both of these need
    // the whole day, unlike the scalar statistics.
    const bool daily = is("DailyObservations"), sorted = !daily && is("SortedObservations");
    if (!daily && !sorted) return false;
    RequireWholeDay(hours, FDay);
    auto first = hours.begin() + static_cast<ptrdiff_t>(FDay) * HoursPerDay, last = first + HoursPerDay;
    if (daily) {
        value = SingleArrayVariant(first, last);
        return true;
    }
    TSingleArray arranged = MissingFirstSorted(TSingleArray(first, last));
    value = SingleArrayVariant(arranged.begin(), arranged.end());
    return true;
}

TExParser& TDailyMetricComputation::GetParser() {
    // Whether the parser is new is read before GetParser creates it, so the callback is installed
    // exactly once. The captured this is safe to use because the parser lives inside FEngine, a
    // member of this object.
    const bool fresh = !FEngine.HasParser();
    TExParser& parser = FEngine.GetParser();
    if (fresh)
        parser.OnVariable = [this](TCustomParser& sender, const std::string& name) {
            Variant value;
            // Array names are answered first; any other name falls back to the sender's event
            // variables, and an unknown name yields a default Variant.
            if (!GetParserVariable(name, value))
                if (TVariable* v = sender.GetEventVariables().FindVariable(name)) value = v->GetValue();
            return value;
        };
    return parser;
}

}  // namespace kestro
