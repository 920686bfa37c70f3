#pragma once
// The daily value of a metric from hourly values (hour h of day d at index
// 24 x d + h): none (the values already are daily), a fixed window of hours,
// a moving window, or a custom formula of the expression engine.
//
// TbMetric computes through one of these over its own record; the grid engine
// runs it for every monitor and grid cell, so the window paths reuse their
// buffers and the formula path keeps its engine objects between days. The
// window buffers belong to the thread, so several threads may compute the
// fixed and moving windows of one metric at once; the formula path runs on
// one thread at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "objects/base/dDefTypes.h"
#include "objects/entities/dMetric.h"
#include "platform/Exception.h"

namespace kestro {

class TEPVars;
class TEPRegFuncs;
class TExParser;
class TCustomParser;
class TVariable;
class Variant;

// A metric or seasonal metric formula that does not compile or that stops
// while it runs. CallRefused: the formula calls a function it may not call (a
// name that is no built-in function, or one that formulas may not run).
class EMetricFormulaError : public Exception {
public:
    EMetricFormulaError(const std::string& message, bool callRefused) : Exception(message), CallRefused(callRefused) {}
    std::string ClassName() const override { return "EMetricFormulaError"; }
    bool CallRefused = false;
};

// The expression-engine objects of one formula user (a metric or a seasonal
// metric): a variable holder, a function registry and a parser that uses
// both, each made on first use and kept for every later evaluation.
class TFormulaEngine {
public:
    TFormulaEngine();
    ~TFormulaEngine();
    TFormulaEngine(const TFormulaEngine&) = delete;
    TFormulaEngine& operator=(const TFormulaEngine&) = delete;

    TEPVars& GetVariables();
    TEPRegFuncs& GetRegFuncs();
    TExParser& GetParser();
    bool HasParser() const { return FParser != nullptr; }
    // Sets the formula text and evaluates it; the result in single precision.
    // An error of the engine raises EMetricFormulaError: "The formula "TEXT" of
    // KIND "NAME" does not compile: " (or "stopped: ") and the engine's
    // message, after a call the formula may not make followed by NamesLine
    // (the names it can use). Kind and Name say whose formula it is (metric
    // "D8HourMax").
    float Evaluate(const std::string& formula, const char* kind, const std::string& name, const char* namesLine);
    // Compiles the formula as Evaluate does, in an engine of its own (so that any
    // thread may check any formula), and raises Evaluate's error when the formula
    // calls a function it may not call; any other fault of the formula is left to
    // its evaluations.
    static void CheckCalls(const std::string& formula, const char* kind, const std::string& name,
                           const char* namesLine);

private:
    // The error of Evaluate and CheckCalls.
    static EMetricFormulaError Error(const std::exception& e, bool compiling, const std::string& formula,
                                     const char* kind, const std::string& name, const char* namesLine);
    std::unique_ptr<TEPVars> FVariables;
    std::unique_ptr<TEPRegFuncs> FRegFuncs;
    std::unique_ptr<TExParser> FParser;
};

// A one-dimensional array variant (low bound 0) of the values.
Variant SingleArrayVariant(TSingleArray::const_iterator first, TSingleArray::const_iterator last);
// The values with one MissingValue first for each missing one, then the
// valid values ascending: as many elements as values.
TSingleArray MissingFirstSorted(const TSingleArray& values);
// Sets "Mean", "Median", "Min", "Max" and "Sum" of the values (missing values
// skipped, -345 when none is valid), then "NoObservation" = -345.
void SetStatisticVariables(TEPVars& vars, const TSingleArray& values);

class TDailyMetricComputation {
public:
    // Computes by Rec's settings as they are at each call; Rec must outlive this.
    explicit TDailyMetricComputation(const TMetricRecord& rec);
    ~TDailyMetricComputation();
    TDailyMetricComputation(const TDailyMetricComputation&) = delete;
    TDailyMetricComputation& operator=(const TDailyMetricComputation&) = delete;

    // Code 0: the hourly values unchanged. Otherwise one value per whole day
    // (trailing hours that do not fill a day are ignored).
    void ComputeDailyValues(const TSingleArray& hourlyValues, TSingleArray& dailyValues);
    // The daily value of day 0 of Values; code 0: the first value.
    float ComputeDailyValue(const TSingleArray& values);

    // One day's value. A fixed window takes the hours that exist; a moving
    // window needs the whole day and a window of 1 to 24 hours (ERangeError
    // otherwise); a formula's errors reach the caller.
    float FixedWindowValue(const TSingleArray& hourlyValues, int32_t day);
    float MovingWindowValue(const TSingleArray& hourlyValues, int32_t day);
    float CustomFunctionValue(const TSingleArray& hourlyValues, int32_t day);

    // The formula's variables: "Day", "Mean", "Median", "Min", "Max", "Sum",
    // "NoObservation" are set before each day; "Observations",
    // "DailyObservations" and "SortedObservations" are answered on request.
    // The variables are made once and take new values every day, so the
    // compiled formula stays valid from day to day.
    void SetDayVariables(const TSingleArray& hourlyValues, int32_t dayIndex);
    // The value of an array variable; false for any other name.
    bool GetParserVariable(const std::string& name, Variant& value);

    TEPVars& GetVariables() { return FEngine.GetVariables(); }
    TEPRegFuncs& GetRegFuncs() { return FEngine.GetRegFuncs(); }
    // The parser, which asks GetParserVariable for the array variables.
    TExParser& GetParser();
    // A custom formula that calls a function it may not call raises
    // EMetricFormulaError (TFormulaEngine::CheckCalls); any other code, or a
    // formula that makes no such call, passes.
    void CheckFormulaCalls();

private:
    // The elements a to b of Values that exist, into Into.
    static const TSingleArray& Slice(const TSingleArray& values, int64_t a, int64_t b, TSingleArray& into);
    // Raises ERangeError unless day Day of the series has all 24 hours.
    void RequireWholeDay(const TSingleArray& hourlyValues, int32_t dayIndex) const;
    // The formula's value of one day of the series in progress.
    float FormulaValue(const TSingleArray& hourlyValues, int32_t day);

    const TMetricRecord& FRec;
    TSingleArray FSlice;  // the day of the formula
    TFormulaEngine FEngine;
    // The series and day of the evaluation in progress.
    const TSingleArray* FHourlyValues = nullptr;
    int32_t FDay = 0;
    // The day variables, made on the first day.
    TVariable* FDayVariables[7] = {};
    // "Observations" of the series in progress, made on its first request:
    // arrays are shared between copies until one is changed, so each day's
    // formula gets it without copying the elements.
    std::unique_ptr<Variant> FSeriesArray;
    bool FSeriesArrayValid = false;
};

}  // namespace kestro
