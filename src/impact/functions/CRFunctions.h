#pragma once
// The health impact engine: evaluates one health impact function of a
// configuration in one grid cell at a time.
//
// PrepareFunction does once per function what does not depend on the cell:
// the coefficients bound to the formula variables, the setup variables both
// formulas name, the Latin hypercube draws of Beta, the compiled path or the
// expression path of each formula, the distinct incidence and prevalence
// rates of the function's population groups and the groups themselves (race,
// ethnicity, gender and a run of ages that share both rates).
//
// EvaluateCell then takes the cell's air quality (the metric values the
// function reads: daily values, a statistic, a percentile or seasonal values,
// each with a weight) and the cell's other inputs in the order the
// preparation lists them (TCellInputs: one population per group, one value
// per used rate, one value per setup variable), and sums the function over
// the groups and observations into a new result: the point estimate and the
// baseline in Double, one Single per draw, the population and the change in
// air quality (the difference of the means, without the threshold).
//
// A term that comes out NaN or infinite is left out of its sum; the first in
// a call is reported as the call's fault, which the run writes to its error
// log (one line per function and cell, in cell order). A figure that is not a
// number is never stored as 0, though: where every term of the point
// estimate, of the baseline or of every draw came out so (LN(DELTAQ - 100)),
// or its sum is infinite (or beyond a Single, the stored precision), the
// cell's result is missing in every figure, as without air quality, and
// EvaluateCell says so (NotANumber). Where only some draws are not numbers
// (a formula of Beta that is undefined for some of its draws), those draws
// are left out and the result's percentiles are formed from the others
// (KeepDrawsThatAreNumbers, impact/sampling/ValidDraws.h, says how); the
// engine counts such cells and the draws left out (DrawsLeftOut) for the
// run's warning. A cell without a fault pays one test per draw.
//
// Missing air quality is not zero impact: a cell where no observation has a
// value on both sides (every day or value missing on either side, or the
// metric, seasonal metric or statistic the function reads absent or missing)
// gets a missing result (MissingValue in every figure, impact/results/
// MissingResult.h), and EvaluateCell says so. Value arrays of different
// lengths are evaluated over the observations they share, and an observation
// that one side lacks is left out; the engine counts the cells evaluated so,
// by metric and pair of lengths (LengthMismatches), for the run's warning.
//
// One engine serves one thread: the expression path keeps a parser of its
// own. A run on several threads prepares one engine per thread for the same
// function; every cell's result depends only on the cell, so the results do
// not depend on the number of threads.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "impact/functions/CompiledForms.h"
#include "impact/functions/LogLinearTerm.h"
#include "impact/results/Result.h"
#include "impact/sampling/QuantileFunctions.h"
#include "impact/sampling/ValidDraws.h"

namespace kestro {

class TAirQualityGridCell;
class IMetricDefinition;
class IMetricDefinitionList;
class TbIncidenceRate;
class TbPollutant;
class TCRFunction;
class TEPRegFuncs;
class TEPVars;
class TExParser;
class TMetric;
class TMetricCollection;
class TSeasonalMetric;
class TVariable;

// Where in a call the first numeric fault arose.
enum class TNumericFault : uint8_t { None, Function, Baseline };

// What became of a function in a cell.
enum class TCellOutcome : uint8_t {
    Evaluated,     // a result from the cell's air quality and inputs
    NoAirQuality,  // missing: no observation had a value on both sides
    NoInputs,      // missing: the cell lacks the function's own inputs (which the run, not the engine, finds)
    NotANumber,    // missing: the point estimate, the baseline or every draw is not a number
};

// The error-log line of a fault: "NAN or INF error in grid cell (C, R) for
// study [group, endpoint, reference]." ("stuy" for the baseline form).
std::string NumericFaultLine(TNumericFault fault, int32_t column, int32_t row, const TCRFunction& function);

// A population group of the prepared function: one race, ethnicity and
// gender (names as the function lists them, with their indexes) and the ages
// LowAge..HighAge, which share the incidence rate Incidence and the
// prevalence rate Prevalence (positions in the used-rate lists, 0 when the
// function uses none).
struct TPopulationGroupSpan {
    int32_t RaceIndex = 0, EthnicityIndex = 0, GenderIndex = 0;
    std::string Race, Ethnicity, Gender;
    int32_t LowAge = 0, HighAge = 0;
    int32_t Incidence = 0, Prevalence = 0;
};

// The inputs of one cell besides air quality, in the prepared order.
struct TCellInputs {
    std::vector<float> GroupPopulation;  // per Groups()
    std::vector<float> Incidence;        // per UsedIncidenceRates(); -345 where the cell has none
    std::vector<float> Prevalence;       // per UsedPrevalenceRates()
    std::vector<float> Variables;        // per VariableNames()
};

// The values of one cell that a function reads, with their weights.
struct TMetricValuesChoice {
    const TSingleArray* Baseline = nullptr;
    const TSingleArray* Control = nullptr;
    TSingleArray Weights;
    // Holders of single values (a statistic, a percentile or a mean).
    TSingleArray OwnBaseline, OwnControl;
    // The metric or seasonal metric name, for messages.
    std::string Name;
    bool Empty() const { return !Baseline || !Control; }
};

// Value arrays of a metric (or seasonal metric) whose observations differ
// between the baseline and the control: lengths that differ, or (Baseline
// equal to Control) observations that one side holds and the other lacks.
// Cells counts the cells evaluated with such arrays.
struct TLengthMismatch {
    std::string Metric;
    size_t Baseline = 0, Control = 0;
    size_t Cells = 0;
    bool SameArrays(const TLengthMismatch& other) const {
        return Metric == other.Metric && Baseline == other.Baseline && Control == other.Control;
    }
    auto operator<=>(const TLengthMismatch&) const = default;
};

class TCRFunctions {
public:
    // LatinHypercubePoints points; Year is accepted from the run and not read.
    TCRFunctions(int32_t latinHypercubePoints, int32_t year = 0);
    ~TCRFunctions();
    TCRFunctions(const TCRFunctions&) = delete;
    TCRFunctions& operator=(const TCRFunctions&) = delete;

    int32_t LatinHypercubePoints() const { return FPoints; }
    // The configuration's pollutant (its seasons weigh a mean that stands for
    // the whole year); not owned.
    void SetPollutant(TbPollutant* pollutant) { FPollutant = pollutant; }
    TbPollutant* Pollutant() const { return FPollutant; }
    void SetThreshold(float value) { FThreshold = value; }
    float GetThreshold() const { return FThreshold; }

    // Prepares the engine for Function (which must outlive the evaluations).
    // A formula that does not compile raises EFormulaError naming it; an
    // empty function form is an error; a distribution code outside 1..15 a
    // range error; draws that cannot be computed EDistributionError.
    void PrepareFunction(TCRFunction& function);
    // Prepares the engine for the function Prepared is prepared for. A
    // function whose formulas both take compiled paths needs no parser: the
    // prepared state is copied, which costs a thread of a run a few copies
    // instead of a parser of its own; otherwise as PrepareFunction. The
    // engine evaluates exactly as Prepared does (which must be prepared).
    void PrepareFrom(const TCRFunctions& prepared);
    // Whether a formula of the prepared function takes the expression path.
    bool UsesExpressionPaths() const { return FExpressionPaths; }
    TCRFunction* Function() const { return FFunction; }

    // What the prepared function needs of a cell, in the order TCellInputs takes it.
    const std::vector<TPopulationGroupSpan>& Groups() const { return FGroups; }
    const std::vector<TbIncidenceRate*>& UsedIncidenceRates() const { return FUsedIncidence; }
    const std::vector<TbIncidenceRate*>& UsedPrevalenceRates() const { return FUsedPrevalence; }
    // The setup variables either formula names, spelled as the formulas write
    // them (POPULATION18TO64), each once.
    const std::vector<std::string>& VariableNames() const { return FVariableNames; }
    const TVec& BetaDraws() const { return FBetaDraws; }
    // The compiled entries chosen (nullptr: the expression path).
    const TFormEntry* FunctionEntry() const { return FFunctionEntry; }
    const TFormEntry* BaselineEntry() const { return FBaselineEntry; }

    // The values of the two cells that the prepared function reads. Value
    // arrays of the baseline and the control that differ in length are both
    // given (the evaluation takes the observations they share).
    void GetMetricValues(TAirQualityGridCell& baseline, TAirQualityGridCell& control, TMetricValuesChoice& choice);
    // The metrics and lengths whose arrays differed in the cells evaluated
    // since the preparation (or the last Clear), each once with its count of
    // cells, in the order they were met.
    const std::vector<TLengthMismatch>& LengthMismatches() const { return FLengthMismatches; }
    void ClearLengthMismatches() { FLengthMismatches.clear(); }

    // The prepared function's result in the cell; Fault tells the first
    // numeric fault of the call (None when there was none). A missing result
    // where no observation fed it or no number came out.
    std::unique_ptr<TPopulationResult> EvaluateCell(TAirQualityGridCell& control, TAirQualityGridCell& baseline,
                                                    const TCellInputs& inputs, TNumericFault& fault);
    // The same into Result, made by the caller with LatinHypercubePoints()
    // percentiles (a run takes it from each thread's result arena). Evaluated,
    // or why the result is missing throughout: NoAirQuality when no
    // observation fed it, NotANumber when its point estimate, its baseline or
    // every draw is not a number.
    TCellOutcome EvaluateCell(TAirQualityGridCell& control, TAirQualityGridCell& baseline, const TCellInputs& inputs,
                              TPopulationResult& result, TNumericFault& fault);
    // The cells evaluated since the preparation (or the last Clear) whose
    // result kept a number though some of its draws were not numbers, and the
    // draws left out there.
    const TDrawsLeftOut& DrawsLeftOut() const { return FDrawsLeftOut; }
    void ClearDrawsLeftOut() { FDrawsLeftOut = {}; }

    // The days of a seasonal metric's seasons (end - start + 1 summed).
    static int32_t SeasonalMetricDays(const TSeasonalMetric& seasonal);

private:
    static float EvaluateFunctionExpression(const TFormInputs& inputs, float beta, float q0, float q1);
    static float EvaluateBaselineExpression(const TFormInputs& inputs, float beta, float q0, float q1);
    static float ZeroBaseline(const TFormInputs& inputs, float beta, float q0, float q1);
    // Evaluates the function's formula (or its baseline formula) on the expression path. An
    // error of the engine while it runs (its step budget spent, a function refused) raises
    // EFormulaError naming the formula and the function.
    float EvaluateExpression(bool baseline, float beta, float q0, float q1);
    void SetVariable(const std::string& name, double value);
    void BuildGroups(TCRFunction& function);
    int32_t PollutantDays() const;
    // The steps of GetMetricValues. One value a side, of the given weight.
    static void ChooseSingle(TMetricValuesChoice& choice, float baseline, float control, float weight);
    // Both value arrays, each observation weighing 1.
    static void ChooseArrays(TMetricValuesChoice& choice, const TSingleArray& baseline, const TSingleArray& control);
    // Counts a cell evaluated over Baseline and Control under its metric and
    // lengths when some observation lies on one side only.
    void NoteUnequalDays(const TSingleArray& baseline, const TSingleArray& control);
    // The function's seasonal metric of both metrics: its statistic, its
    // values, or its mean weighing its number of seasons.
    void ChooseSeasonalMetric(TMetric& baseline, TMetric& control, TMetricValuesChoice& choice);
    // A metric without values or mean: the seasonal metric of most days (then
    // of most values) that both sides hold stands in.
    void ChooseStandInSeason(TMetric& baseline, TMetric& control, TMetricValuesChoice& choice);
    // The steps of EvaluateCell. The cell's setup variables into the compiled
    // paths' slots and the expression paths' variables.
    void SetCellVariables(const TCellInputs& inputs);
    // The cell's population per pair of incidence (Rows of them) and
    // prevalence rates (Columns), into FGroupPopulation.
    void SumGroupPopulation(const TCellInputs& inputs, size_t rows, size_t columns);
    // The log-linear form's factors of the observations with both values: per
    // observation the point estimate's, then each draw's, into FFactors.
    void ComputeFactors(const TSingleArray& baseline, const TSingleArray& control, size_t observations, float beta);
    // A term of Figure (0 the point estimate, 1 the baseline, 2 + D draw D)
    // that is not finite: the call's fault when it is the first (which also
    // starts the counts of FNonFiniteTerms), counted for its figure.
    void NoteNonFiniteTerm(size_t figure, TNumericFault kind, TNumericFault& fault);
    // The sums of a call of Terms terms per figure into Result, or why they
    // are not a number.
    TCellOutcome StoreSums(double pointEstimate, double baseline, size_t terms, bool faulted,
                           TPopulationResult& result);

    int32_t FPoints;
    TbPollutant* FPollutant = nullptr;
    float FThreshold = 0;
    TCRFunction* FFunction = nullptr;

    TFormPath FFunctionPath = nullptr, FBaselinePath = nullptr;
    const TFormEntry* FFunctionEntry = nullptr;
    const TFormEntry* FBaselineEntry = nullptr;
    // Per slot of each compiled entry, the position of its variable in FVariableNames.
    std::vector<int32_t> FFunctionSlots, FBaselineSlots;
    std::string FFunctionText, FBaselineText;  // after the "to" renaming
    bool FExpressionPaths = false;
    bool FFactored = false;  // the log-linear form, its factor computed once per observation and draw

    std::vector<std::string> FVariableNames;  // as written
    std::vector<std::string> FParserNames;    // as the parser knows them

    TVec FBetaDraws;
    std::vector<float> FBetaSingles;
    std::vector<TbIncidenceRate*> FUsedIncidence, FUsedPrevalence;
    std::vector<TPopulationGroupSpan> FGroups;

    std::unique_ptr<TEPRegFuncs> FRegFuncs;
    std::unique_ptr<TEPVars> FVariables;
    std::unique_ptr<TExParser> FParser;
    // Beta, Q0, Q1, POP, Incidence, Prevalence; then one per FParserNames.
    std::array<TVariable*, 6> FFormulaVariables{};
    std::vector<TVariable*> FSetupVariables;

    // What the paths read besides the observation.
    TFormInputs FFunctionInputs, FBaselineInputs;
    // The function's metric in the cells of one grid: its definition found
    // by name once per definition list (the grid's), then by identity.
    struct TMetricLookup {
        IMetricDefinitionList* List = nullptr;
        IMetricDefinition* Definition = nullptr;
        TMetric* Find(TMetricCollection& metrics, const std::string& name);
    };
    TMetricLookup FBaselineMetric, FControlMetric;
    std::vector<TLengthMismatch> FLengthMismatches;
    // Scratch of one cell.
    TMetricValuesChoice FChoice;
    const TSingleArray FNoValues;
    std::vector<float> FGroupPopulation, FPercentileSums, FDrawScratch;
    // Per figure of a call with a fault, its terms that were not finite.
    std::vector<size_t> FNonFiniteTerms;
    TDrawsLeftOut FDrawsLeftOut;
    std::vector<TLogLinearFactor> FFactors;
};

}  // namespace kestro
