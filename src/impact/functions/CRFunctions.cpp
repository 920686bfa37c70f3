/*
 * Prepares one health impact function for evaluation and then evaluates it grid cell by grid cell.
 * PrepareFunction compiles both formulas, registers their variables, draws Beta at the Latin
 * hypercube points, picks a compiled or expression path for each formula, and splits the
 * function's races, ethnicities, genders and ages into groups that share incidence and prevalence
 * rates. PrepareFrom can take that preparation from another instance instead. EvaluateCell needs
 * one of the two to have run first. It chooses the baseline and control metric values and sums
 * weighted terms over every incidence and prevalence pair and every observation. It then stores
 * the point estimate, the baseline and one figure per Beta draw.
 */
#include "impact/functions/CRFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "core/AirQualityGrid.h"
#include "core/Metric.h"
#include "core/SeasonalMetric.h"
#include "expr/Parser.h"
#include "expr/RegFuncs.h"
#include "expr/Variables.h"
#include "impact/functions/CRFunction.h"
#include "impact/functions/FormulaNames.h"
#include "impact/functions/LogLinearTerm.h"
#include "impact/results/MissingResult.h"
#include "impact/sampling/ValidDraws.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bPollutant.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// The engine's own formula variables, registered first in this order.
enum TFormulaVariable { fvBeta, fvQ0, fvQ1, fvPopulation, fvIncidence, fvPrevalence, FormulaVariableCount };
// Indexed by TFormulaVariable, so that FFormulaVariables[fvBeta] and the others hold the parser
// variables of these names.
constexpr const char* FormulaVariableNames[FormulaVariableCount] = {"Beta", "Q0",        "Q1",
                                                                    "POP",  "Incidence", "Prevalence"};

bool Finite(float v) { return std::isfinite(v); }

// The log-linear form (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP, entry 0 of the
// function forms: its factor of Beta and DELTAQ does not depend on the
// population group, so a cell computes it once per observation and draw and
// each group's term from it, bit for bit what the compiled path gives
// (impact/LogLinearTerm.h).
constexpr int32_t LogLinearForm = 0;

// The position of Name in Names (without regard to case), or -1.
int32_t PositionOf(const std::vector<std::string>& names, const std::string& name) {
    // A linear scan; the lists it searches hold the setup variables of one function's two
    // formulas.
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return static_cast<int32_t>(i);
    return -1;
}

// The position of Rate in Rates, appended when it is not there.
int32_t AddRate(std::vector<TbIncidenceRate*>& rates, TbIncidenceRate* rate) {
    // Identity is by pointer, and a null rate counts as a rate of its own, so an age with no rate
    // still gets an index.
    for (size_t i = 0; i < rates.size(); ++i)
        if (rates[i] == rate) return static_cast<int32_t>(i);
    rates.push_back(rate);
    return static_cast<int32_t>(rates.size() - 1);
}

// A rate missing from the list gives 0. When the function uses no incidence (or prevalence), that
// list is empty and every group gets index 0, which matches the single row (column) that
// EvaluateCell uses then.
int32_t IndexIn(const std::vector<TbIncidenceRate*>& rates, TbIncidenceRate* rate) {
    for (size_t i = 0; i < rates.size(); ++i)
        if (rates[i] == rate) return static_cast<int32_t>(i);
    return 0;
}

}  // namespace

// The text locates the fault by grid column and row and names the study by its endpoint group,
// endpoint and reference.
std::string NumericFaultLine(TNumericFault fault, int32_t column, int32_t row, const TCRFunction& function) {
    return "NAN or INF error in grid cell (" + std::to_string(column) + ", " + std::to_string(row) +
           (fault == TNumericFault::Baseline ? ") for stuy [" : ") for study [") + function.GetEndpointGroup() + ", " +
           function.GetEndpoint() + ", " + function.GetReference() + "].";
}

// FPoints is the number of Latin hypercube points; Beta is drawn at those points and the per-draw
// sums follow the draws.
TCRFunctions::TCRFunctions(int32_t latinHypercubePoints, int32_t) : FPoints(latinHypercubePoints) {}

TCRFunctions::~TCRFunctions() {
    // The parser refers to the variables and the registry: it goes first.
    FParser.reset();
}

// ---------------------------------------------------------------------------
// Preparation

void TCRFunctions::SetVariable(const std::string& name, double value) {
    FVariables->GetVariable(name)->SetValue(value);
}

void TCRFunctions::PrepareFunction(TCRFunction& function) {
    // The metric lookups, the noted length mismatches and the tally of left-out draws belong to
    // one function, so they are reset for each new one.
    FFunction = &function;
    FBaselineMetric = FControlMetric = TMetricLookup{};
    FLengthMismatches.clear();
    FDrawsLeftOut = {};
    // The function registry, variable list and parser are built once and reused for every function
    // this instance prepares.
    if (!FParser) {
        FRegFuncs = std::make_unique<TEPRegFuncs>();
        // Refusing outside inputs keeps a formula's result dependent on the cell's inputs alone.
        FRegFuncs->RefuseOutsideInputs();  // a result comes from the cell's inputs alone
        FVariables = std::make_unique<TEPVars>();
        FParser = std::make_unique<TExParser>();
        FParser->SetRegFuncs(FRegFuncs.get());
        FParser->SetUserVars(FVariables.get());
        // This callback answers 0 for any variable the parser raises the event for.
        FParser->OnVariable = [](TCustomParser&, const std::string&) { return Variant::FromDouble(0); };
    }
    // Clearing first drops the previous function's setup variables; A, B and C are then registered
    // with this function's values.
    FVariables->ClearVariables();
    SetVariable("A", function.GetA());
    SetVariable("B", function.GetB());
    SetVariable("C", function.GetC());
    // The pointers are kept so that each cell and observation can set Beta, Q0, Q1, POP, Incidence
    // and Prevalence without a lookup by name.
    for (int v = 0; v < FormulaVariableCount; ++v) {
        FFormulaVariables[v] = FVariables->GetVariable(FormulaVariableNames[v]);
        FFormulaVariables[v]->SetValue(0.0);
    }
    TVariable* deltaQ = FVariables->GetVariable("DELTAQ");
    // DELTAQ is an expression of Q1 and Q0, so a formula that reads it sees the pair set for the
    // current observation.
    deltaQ->SetValueType(vvExpression);
    deltaQ->SetExpression("Q1 - Q0");

    // The setup variables of both formulas, registered under the names the
    // parser knows them by, so that compiled and expression paths read the
    // same values.
    if (function.GetFunctionalForm().empty())
        throw EFormulaError("Health impact function " + function.Description() + " has no function.", false);
    // These three lists run in parallel: the name the parser uses, the name as the formula writes
    // it, and the parser variable. Position k in them is position k of a cell's inputs.Variables.
    FVariableNames.clear();
    FParserNames.clear();
    FSetupVariables.clear();
    // The function formula goes first, so a setup variable that both formulas use keeps the
    // position it has in the function formula.
    for (bool baseline : {false, true}) {
        const std::string& form = baseline ? function.GetBaselineFunctionalForm() : function.GetFunctionalForm();
        std::string& text = baseline ? FBaselineText : FFunctionText;
        TRenamedIdentifiers renamed;
        // The text is replaced even for an empty formula, so no text from the previous function is
        // left behind.
        text = ReplaceToInIdentifiers(form, &renamed);
        if (form.empty()) continue;
        FParser->SetExpressionText(text);
        try {
            FParser->Compile(true);
        } catch (const EMathParserError& e) {
            // A compile error becomes EFormulaError, marked as a compile error and as coming from
            // the baseline formula or the function formula.
            throw function.FormulaError(baseline, true, e);
        }
        TVarsList& events = FParser->GetEventVariables();
        std::vector<std::string> names;
        names.reserve(static_cast<size_t>(events.Count()));
        for (int i = 0; i < events.Count(); ++i) names.push_back(events.Names(i));
        for (const std::string& name : names) {
            // The comparison ignores case, so a name written differently in the two formulas is
            // registered only once.
            if (PositionOf(FParserNames, name) >= 0) continue;
            FParserNames.push_back(name);
            // WrittenName undoes the "_2_" renaming, so a name is reported as the formula spells
            // it.
            FVariableNames.push_back(WrittenName(renamed, name));
            FSetupVariables.push_back(FVariables->GetVariable(name));
            FSetupVariables.back()->SetValue(0.0);
        }
    }

    // Beta at each Latin hypercube point.
    const TVec percentiles = LatinHypercubePercentiles(FPoints);
    FBetaDraws = DrawCoefficient(function.GetBetaDistribution(), percentiles, function.GetCustomValues(),
                                 static_cast<float>(function.GetBeta()), static_cast<float>(function.GetP1Beta()),
                                 static_cast<float>(function.GetP2Beta()), BetaDistributionKeys);
    // A float copy of the draws, which the per-observation loops and factors read.
    FBetaSingles.assign(FBetaDraws.begin(), FBetaDraws.end());

    // The paths: a compiled one for a known form, else the expression
    // engine; a function without baseline form has a baseline of 0.
    auto slotsOf = [this](const TFormEntry* entry) {
        std::vector<int32_t> slots;
        if (entry)
            for (const std::string& name : entry->Variables) slots.push_back(PositionOf(FVariableNames, name));
        return slots;
    };
    FFunctionEntry = MatchFunctionForm(function.GetFunctionalForm());
    FFunctionPath = FFunctionEntry ? FFunctionEntry->Path : &EvaluateFunctionExpression;
    FFunctionSlots = slotsOf(FFunctionEntry);
    const std::string& baseline = function.GetBaselineFunctionalForm();
    FBaselineEntry = baseline.empty() ? nullptr : MatchBaselineForm(baseline);
    // An empty baseline formula always evaluates to 0. A baseline that matches a known form takes
    // its compiled path; any other baseline goes through the expression engine.
    FBaselinePath = baseline.empty() ? &ZeroBaseline
                    : FBaselineEntry ? FBaselineEntry->Path
                                     : &EvaluateBaselineExpression;
    FBaselineSlots = slotsOf(FBaselineEntry);
    // When either formula goes through the parser, each cell must also set the parser's variables
    // (SetCellVariables and EvaluateCell check this flag).
    FExpressionPaths = FFunctionPath == &EvaluateFunctionExpression || FBaselinePath == &EvaluateBaselineExpression;
    // Only the log-linear form is factored. Its Beta-and-DELTAQ factor is precomputed per
    // observation and draw, then reused for every incidence and prevalence pair.
    FFactored = FFunctionEntry && FFunctionEntry->Index == LogLinearForm;

    for (TFormInputs* inputs : {&FFunctionInputs, &FBaselineInputs}) {
        *inputs = TFormInputs{};
        inputs->A = function.GetA();
        inputs->B = function.GetB();
        inputs->C = function.GetC();
        // Host lets the static expression paths, which receive only these inputs, reach this
        // instance and its parser.
        inputs->Host = this;
    }
    BuildGroups(function);
}

void TCRFunctions::PrepareFrom(const TCRFunctions& prepared) {
    // An expression path needs this instance's own parser and variables, and the Beta draws depend
    // on the point count. In either case the function is prepared in full instead of being shared.
    if (prepared.FExpressionPaths || prepared.FPoints != FPoints) {
        PrepareFunction(*prepared.FFunction);
        return;
    }
    FFunction = prepared.FFunction;
    FBaselineMetric = FControlMetric = TMetricLookup{};
    FLengthMismatches.clear();
    FDrawsLeftOut = {};
    // The compiled paths, slots, texts, variable names, draws and groups are copied by value, so
    // the two instances share no mutable state.
    FFunctionPath = prepared.FFunctionPath, FBaselinePath = prepared.FBaselinePath;
    FFunctionEntry = prepared.FFunctionEntry, FBaselineEntry = prepared.FBaselineEntry;
    FFunctionSlots = prepared.FFunctionSlots, FBaselineSlots = prepared.FBaselineSlots;
    FFunctionText = prepared.FFunctionText, FBaselineText = prepared.FBaselineText;
    FExpressionPaths = false;
    FFactored = prepared.FFactored;
    FVariableNames = prepared.FVariableNames;
    FParserNames = prepared.FParserNames;
    // The formula variables belong to a parser; the compiled paths read none.
    FSetupVariables.clear();
    FFormulaVariables = {};
    FBetaDraws = prepared.FBetaDraws;
    FBetaSingles = prepared.FBetaSingles;
    FUsedIncidence = prepared.FUsedIncidence, FUsedPrevalence = prepared.FUsedPrevalence;
    FGroups = prepared.FGroups;
    FFunctionInputs = prepared.FFunctionInputs, FBaselineInputs = prepared.FBaselineInputs;
    // Host has to point at this instance, not at the prepared one.
    FFunctionInputs.Host = FBaselineInputs.Host = this;
}

// The groups: per race, ethnicity and gender the runs of the function's ages
// (FirstAge to LastAge) that share both rates; the distinct rates in order of
// first use.
void TCRFunctions::BuildGroups(TCRFunction& function) {
    FUsedIncidence.clear();
    FUsedPrevalence.clear();
    FGroups.clear();
    const std::vector<std::string>& races = function.GetRaces();
    const std::vector<std::string>& ethnicities = function.GetEthnicities();
    const std::vector<std::string>& genders = function.GetGenders();
    const bool incidence = function.UsesIncidence(), prevalence = function.UsesPrevalence();
    const int32_t firstAge = function.FirstAge(), lastAge = function.LastAge();
    for (int32_t r = 0; r < static_cast<int32_t>(races.size()); ++r)
        for (int32_t e = 0; e < static_cast<int32_t>(ethnicities.size()); ++e)
            for (int32_t g = 0; g < static_cast<int32_t>(genders.size()); ++g) {
                // The first pass collects the distinct rates over all ages in order of first use,
                // so a rate's index is fixed before any group refers to it.
                if (incidence || prevalence)
                    for (int32_t age = firstAge; age <= lastAge; ++age) {
                        if (incidence) AddRate(FUsedIncidence, function.GetIncidenceRate(r, e, g, age));
                        if (prevalence) AddRate(FUsedPrevalence, function.GetPrevalenceRate(r, e, g, age));
                    }
                // The second pass cuts each group's ages into runs that share both rates. For
                // example, incidence R1 at ages 0–17 and R2 at 18–99 gives the runs [0,17] and
                // [18,99], with incidence indexes 0 and 1.
                for (int32_t a = firstAge; a <= lastAge;) {
                    TbIncidenceRate* incidenceRate = function.GetIncidenceRate(r, e, g, a);
                    TbIncidenceRate* prevalenceRate = function.GetPrevalenceRate(r, e, g, a);
                    int32_t b = a;
                    // b stops at the first age whose incidence or prevalence rate differs, or just
                    // past LastAge. The run is therefore a to b-1, and the next run starts at b.
                    while (b <= lastAge && function.GetIncidenceRate(r, e, g, b) == incidenceRate &&
                           function.GetPrevalenceRate(r, e, g, b) == prevalenceRate)
                        ++b;
                    TPopulationGroupSpan group;
                    group.RaceIndex = r, group.EthnicityIndex = e, group.GenderIndex = g;
                    group.Race = races[static_cast<size_t>(r)];
                    group.Ethnicity = ethnicities[static_cast<size_t>(e)];
                    group.Gender = genders[static_cast<size_t>(g)];
                    group.LowAge = a, group.HighAge = b - 1;
                    group.Incidence = IndexIn(FUsedIncidence, incidenceRate);
                    group.Prevalence = IndexIn(FUsedPrevalence, prevalenceRate);
                    FGroups.push_back(std::move(group));
                    a = b;
                }
            }
}

// ---------------------------------------------------------------------------
// The expression paths

float TCRFunctions::EvaluateExpression(bool baseline, float beta, float q0, float q1) {
    // POP, Incidence and Prevalence are not set here; EvaluateCell sets them once per incidence
    // and prevalence pair.
    FFormulaVariables[fvBeta]->SetValue(beta);
    FFormulaVariables[fvQ0]->SetValue(q0);
    FFormulaVariables[fvQ1]->SetValue(q1);
    try {
        return static_cast<float>(FParser->ExecuteReal(baseline ? FBaselineText : FFunctionText));
    } catch (const Exception& e) {
        // A loop that would not end, a value of the wrong type, a format that fails: the
        // run ends, naming the formula and the function.
        throw FFunction->FormulaError(baseline, false, e);
    }
}

// These static forwarders match the signature of the compiled forms, so either kind of path can
// sit in FFunctionPath or FBaselinePath.
float TCRFunctions::EvaluateFunctionExpression(const TFormInputs& inputs, float beta, float q0, float q1) {
    return static_cast<TCRFunctions*>(inputs.Host)->EvaluateExpression(false, beta, q0, q1);
}

float TCRFunctions::EvaluateBaselineExpression(const TFormInputs& inputs, float beta, float q0, float q1) {
    return static_cast<TCRFunctions*>(inputs.Host)->EvaluateExpression(true, beta, q0, q1);
}

float TCRFunctions::ZeroBaseline(const TFormInputs&, float, float, float) { return 0; }

// ---------------------------------------------------------------------------
// Metric values

int32_t TCRFunctions::SeasonalMetricDays(const TSeasonalMetric& seasonal) {
    // A seasonal metric's length in days is the sum of its season lengths.
    int32_t days = 0;
    for (int32_t length : seasonal.SeasonalMetricDefinition()->SeasonLengths()) days += length;
    return days;
}

int32_t TCRFunctions::PollutantDays() const {
    // Without a pollutant or its seasons the year counts as 365 days. Otherwise the seasons'
    // inclusive day ranges are summed; StartDay 1 and EndDay 90, for example, give 90 days.
    if (!FPollutant || FPollutant->GetSeasons().Count() == 0) return 365;
    int32_t days = 0;
    TbPollutantSeasons& seasons = FPollutant->GetSeasons();
    for (int32_t i = 0; i < seasons.Count(); ++i) days += seasons.Get(i)->Rec.EndDay - seasons.Get(i)->Rec.StartDay + 1;
    return days;
}

TMetric* TCRFunctions::TMetricLookup::Find(TMetricCollection& metrics, const std::string& name) {
    IMetricDefinitionList* definitions = &metrics.MetricDefinitions();
    // The definition is looked up by name only when the collection's definition list differs from
    // the one last seen. A repeated call on the same list costs one scan.
    if (definitions != List) {
        List = definitions;
        Definition = definitions->FindDefinition(name);
    }
    for (TMetric& metric : metrics)
        if (Definition && metric.MetricDefinition() == Definition) return &metric;
    // Not there: the list may be a new one at the address of one gone; ask it by name.
    IMetricDefinition* named = definitions->FindDefinition(name);
    // A lookup by name that returns the definition the scan just failed with can find nothing new,
    // so the second scan is skipped.
    if (named == Definition) return nullptr;
    Definition = named;
    for (TMetric& metric : metrics)
        if (Definition && metric.MetricDefinition() == Definition) return &metric;
    return nullptr;
}

void TCRFunctions::ChooseSingle(TMetricValuesChoice& choice, float baseline, float control, float weight) {
    // A single observation is held in the choice's own arrays and given the weight the caller
    // passes.
    choice.OwnBaseline.assign(1, baseline);
    choice.OwnControl.assign(1, control);
    choice.Baseline = &choice.OwnBaseline;
    choice.Control = &choice.OwnControl;
    choice.Weights.assign(1, weight);
}

void TCRFunctions::ChooseArrays(TMetricValuesChoice& choice, const TSingleArray& baseline,
                                const TSingleArray& control) {
    // Both arrays point at the metric's own values, and every observation has weight 1.
    choice.Baseline = &baseline;
    choice.Control = &control;
    choice.Weights.assign(baseline.size(), 1.0f);
}

void TCRFunctions::GetMetricValues(TAirQualityGridCell& baselineCell, TAirQualityGridCell& controlCell,
                                   TMetricValuesChoice& choice) {
    choice.Baseline = choice.Control = nullptr;
    choice.Weights.clear();
    choice.Name.clear();
    TCRFunction& fn = *FFunction;
    TMetricCollection* baselineMetrics = baselineCell.GetMetricCollection();
    TMetricCollection* controlMetrics = controlCell.GetMetricCollection();
    // Without both metric collections, or without the named metric on both sides, the choice stays
    // empty; EvaluateCell then reports the cell as having no air quality.
    if (!baselineMetrics || !controlMetrics) return;
    TMetric* mb = FBaselineMetric.Find(*baselineMetrics, fn.GetMetricName());
    TMetric* mc = FControlMetric.Find(*controlMetrics, fn.GetMetricName());
    if (!mb || !mc) return;
    const uint8_t statistic = fn.GetMetricStatistic();

    if (!fn.GetSeasonalMetricName().empty()) {
        ChooseSeasonalMetric(*mb, *mc, choice);
        return;
    }
    choice.Name = fn.GetMetricName();
    const std::string& pollutant = fn.GetPollutantName();
    if ((pollutant == "Temp" || pollutant == "Temperature") && fn.GetPercentile() > 0) {
        ChooseSingle(choice, mb->GetPercentile(fn.GetPercentile()), mc->GetPercentile(fn.GetPercentile()), 1);
        return;
    }
    if (statistic != 0) {
        ChooseSingle(choice, mb->GetStatistic(statistic), mc->GetStatistic(statistic), 1);
        return;
    }
    if (!mb->GetValues().empty() && !mc->GetValues().empty()) {
        ChooseArrays(choice, mb->GetValues(), mc->GetValues());
        return;
    }
    const float meanB = mb->GetStatistic(stMean), meanC = mc->GetStatistic(stMean);
    if (meanB != MissingValue && meanC != MissingValue) {
        // A mean stands for every day of the pollutant's seasons, so its term is weighted by their
        // day count; with no seasons that is 365.
        ChooseSingle(choice, meanB, meanC, static_cast<float>(PollutantDays()));
        return;
    }
    ChooseStandInSeason(*mb, *mc, choice);
}

void TCRFunctions::ChooseSeasonalMetric(TMetric& baseline, TMetric& control, TMetricValuesChoice& choice) {
    const TCRFunction& fn = *FFunction;
    const std::string& seasonalName = fn.GetSeasonalMetricName();
    const uint8_t statistic = fn.GetMetricStatistic();
    choice.Name = fn.GetMetricName() + " " + seasonalName;
    TSeasonalMetric* sb = baseline.SeasonalMetrics().FindByName(seasonalName);
    TSeasonalMetric* sc = control.SeasonalMetrics().FindByName(seasonalName);
    if (!sb || !sc) return;
    if (statistic != 0)
        ChooseSingle(choice, sb->GetStatistic(statistic), sc->GetStatistic(statistic), 1);
    else if (sb->ValueCount() > 0 && sc->ValueCount() > 0)
        ChooseArrays(choice, sb->GetValues(), sc->GetValues());
    else
        ChooseSingle(choice, sb->GetStatistic(stMean), sc->GetStatistic(stMean),
                     static_cast<float>(sb->SeasonalMetricDefinition()->SeasonLengths().size()));
}

void TCRFunctions::ChooseStandInSeason(TMetric& baseline, TMetric& control, TMetricValuesChoice& choice) {
    TSeasonalMetric* takenB = nullptr;
    TSeasonalMetric* takenC = nullptr;
    int32_t takenDays = 0;
    // Seasonal metrics are paired by position, up to the shorter of the two lists.
    const int32_t count = std::min(baseline.SeasonalMetrics().Count(), control.SeasonalMetrics().Count());
    for (int32_t i = 0; i < count; ++i) {
        TSeasonalMetric& sb = baseline.SeasonalMetrics().At(i);
        TSeasonalMetric& sc = control.SeasonalMetrics().At(i);
        // A pair is skipped when either side has neither values nor a mean.
        if ((sb.ValueCount() == 0 && sb.GetStatistic(stMean) == MissingValue) ||
            (sc.ValueCount() == 0 && sc.GetStatistic(stMean) == MissingValue))
            continue;
        const int32_t days = SeasonalMetricDays(sb);
        // The longest season in days is taken. A tie goes to the baseline side with more values,
        // and a remaining tie to the earlier one.
        if (!takenB || days > takenDays || (days == takenDays && sb.ValueCount() > takenB->ValueCount())) {
            takenB = &sb, takenC = &sc, takenDays = days;
        }
    }
    if (!takenB) return;
    choice.Name = FFunction->GetMetricName() + " " + takenB->SeasonalMetricDefinition()->DefinitionName();
    if (takenB->ValueCount() > 0 && takenC->ValueCount() > 0) {
        ChooseArrays(choice, takenB->GetValues(), takenC->GetValues());
        const std::vector<int32_t> lengths = takenB->SeasonalMetricDefinition()->SeasonLengths();
        // Each value is weighted by its season's length, and values past the last length get
        // weight 0. For example, lengths {90,92} and four values give the weights {90,92,0,0}.
        choice.Weights.assign(lengths.begin(), lengths.end());
        choice.Weights.resize(choice.Baseline->size(), 0.0f);
    } else {
        ChooseSingle(choice, takenB->GetStatistic(stMean), takenC->GetStatistic(stMean), static_cast<float>(takenDays));
    }
}

void TCRFunctions::NoteUnequalDays(const TSingleArray& baseline, const TSingleArray& control) {
    // The arrays count as unequal when their lengths differ or when some position is valid on only
    // one side.
    bool uneven = baseline.size() != control.size();
    for (size_t k = 0; !uneven && k < baseline.size(); ++k)
        uneven = IsValidValue(baseline[k]) != IsValidValue(control[k]);
    if (!uneven) return;
    const TLengthMismatch arrays{FChoice.Name, baseline.size(), control.size()};
    // Cells with the same metric name and array sizes (SameArrays) are tallied under one entry
    // rather than noted one by one.
    for (TLengthMismatch& noted : FLengthMismatches)
        if (noted.SameArrays(arrays)) {
            ++noted.Cells;
            return;
        }
    FLengthMismatches.push_back(arrays);
    FLengthMismatches.back().Cells = 1;
}

// ---------------------------------------------------------------------------
// Cell evaluation

std::unique_ptr<TPopulationResult> TCRFunctions::EvaluateCell(TAirQualityGridCell& control,
                                                              TAirQualityGridCell& baseline, const TCellInputs& inputs,
                                                              TNumericFault& fault) {
    // The result has FPoints percentile slots.
    auto result = TPopulationResult::CreateWithCount(FPoints);
    EvaluateCell(control, baseline, inputs, *result, fault);
    return result;
}

void TCRFunctions::SetCellVariables(const TCellInputs& inputs) {
    auto fillSlots = [&](TFormInputs& record, const std::vector<int32_t>& slots) {
        // Position k of a compiled form's inputs takes the cell value at that form's slot, or 0
        // for slot -1.
        for (size_t k = 0; k < slots.size() && k < record.Variables.size(); ++k)
            record.Variables[k] = slots[k] >= 0 ? inputs.Variables[static_cast<size_t>(slots[k])] : 0.0f;
    };
    fillSlots(FFunctionInputs, FFunctionSlots);
    fillSlots(FBaselineInputs, FBaselineSlots);
    if (FExpressionPaths)
        for (size_t k = 0; k < FSetupVariables.size(); ++k) FSetupVariables[k]->SetValue(inputs.Variables[k]);
}

void TCRFunctions::SumGroupPopulation(const TCellInputs& inputs, size_t rows, size_t columns) {
    // Populations are summed per incidence and prevalence pair. inputs.GroupPopulation is indexed
    // like FGroups. For example, with two prevalence columns, a group with incidence 1 and
    // prevalence 0 adds to slot 1*2+0 = 2.
    FGroupPopulation.assign(rows * columns, 0.0f);
    for (size_t g = 0; g < FGroups.size(); ++g)
        FGroupPopulation[static_cast<size_t>(FGroups[g].Incidence) * columns +
                         static_cast<size_t>(FGroups[g].Prevalence)] += inputs.GroupPopulation[g];
}

void TCRFunctions::ComputeFactors(const TSingleArray& baseline, const TSingleArray& control, size_t observations,
                                  float beta) {
    // Each observation has stride slots: slot 0 for Beta itself and slot d+1 for draw d, the same
    // order functionTerm uses.
    const size_t draws = FBetaSingles.size(), stride = draws + 1;
    FFactors.resize(observations * stride);
    for (size_t k = 0; k < observations; ++k) {
        // Observations that lack a value on either side leave their slots unset; EvaluateCell
        // skips them with the same test.
        if (!IsValidValue(baseline[k]) || !IsValidValue(control[k])) continue;
        const float q1 = baseline[k] > FThreshold ? baseline[k] : FThreshold;
        const float q0 = control[k] > FThreshold ? control[k] : FThreshold;
        TLogLinearFactor* factors = &FFactors[k * stride];
        factors[0] = FastLogLinearFactor(beta, q0, q1);
        for (size_t d = 0; d < draws; ++d) factors[d + 1] = FastLogLinearFactor(FBetaSingles[d], q0, q1);
    }
}

void TCRFunctions::NoteNonFiniteTerm(size_t figure, TNumericFault kind, TNumericFault& fault) {
    // The first non-finite term sets the call's fault kind and sizes the counters: one for the
    // point estimate, one for the baseline and one per draw.
    if (fault == TNumericFault::None) {
        fault = kind;
        FNonFiniteTerms.assign(FBetaSingles.size() + 2, 0);
    }
    ++FNonFiniteTerms[figure];
}

TCellOutcome TCRFunctions::StoreSums(double pointEstimate, double baseline, size_t terms, bool faulted,
                                     TPopulationResult& result) {
    // A figure none of whose terms was finite has no number; nor has a sum
    // that a Single, as the results file stores it, cannot hold.
    auto noNumber = [&](size_t figure) { return faulted && FNonFiniteTerms[figure] == terms; };
    auto single = [](double sum) { return std::fabs(sum) <= std::numeric_limits<float>::max(); };
    const size_t count = std::min(FPercentileSums.size(), static_cast<size_t>(result.GetPercentileCount()));
    if (faulted)
        for (size_t d = 0; d < count; ++d)
            if (noNumber(d + 2)) FPercentileSums[d] = std::numeric_limits<float>::quiet_NaN();
    const int32_t leftOut = KeepDrawsThatAreNumbers(std::span<float>(FPercentileSums.data(), count), FDrawScratch);
    // The cell is marked missing when the point estimate or baseline has no number, exceeds the
    // range of a float, or when every draw was left out.
    if (noNumber(0) || noNumber(1) || !single(pointEstimate) || !single(baseline) ||
        (count > 0 && static_cast<size_t>(leftOut) == count)) {
        MarkMissing(result);
        return TCellOutcome::NotANumber;
    }
    // Left-out draws are tallied over the cells of the function, together with the number of cells
    // that lost any.
    if (leftOut > 0) {
        ++FDrawsLeftOut.Cells;
        FDrawsLeftOut.Draws += leftOut;
    }
    result.SetPointEstimate(pointEstimate);
    result.SetBaseline(baseline);
    for (size_t d = 0; d < count; ++d) result.SetPercentile(static_cast<int32_t>(d), FPercentileSums[d]);
    return TCellOutcome::Evaluated;
}

TCellOutcome TCRFunctions::EvaluateCell(TAirQualityGridCell& control, TAirQualityGridCell& baseline,
                                        const TCellInputs& inputs, TPopulationResult& result, TNumericFault& fault) {
    fault = TNumericFault::None;
    GetMetricValues(baseline, control, FChoice);
    // An empty choice gives zero observations, so the loop below reports no air quality.
    const TSingleArray& b = FChoice.Empty() ? FNoValues : *FChoice.Baseline;
    const TSingleArray& c = FChoice.Empty() ? FNoValues : *FChoice.Control;
    const size_t observations = std::min(b.size(), c.size());
    // No observation with a value on both sides: the result is missing, and
    // no figure (the delta included) is made from missing values. The first
    // observation usually has both, so this costs a cell one comparison.
    size_t first = 0;
    while (first < observations && (!IsValidValue(b[first]) || !IsValidValue(c[first]))) ++first;
    if (first == observations) {
        MarkMissing(result);
        return TCellOutcome::NoAirQuality;
    }
    // Mismatches are noted only for cells that have at least one usable observation.
    NoteUnequalDays(b, c);

    SetCellVariables(inputs);
    result.SetDelta(static_cast<double>(MeanOf(b, 0)) - static_cast<double>(MeanOf(c, 0)));
    // Rows and columns are at least 1, so a function that uses neither incidence nor prevalence
    // still has one pair, holding the whole population.
    const size_t rows = std::max<size_t>(1, FUsedIncidence.size());
    const size_t columns = std::max<size_t>(1, FUsedPrevalence.size());
    SumGroupPopulation(inputs, rows, columns);

    double pointEstimate = 0, baselineSum = 0, population = 0;
    size_t terms = 0;  // of each figure
    FPercentileSums.assign(FBetaSingles.size(), 0.0f);
    // The point estimate uses the record's Beta converted to float; the draws come from
    // FBetaSingles.
    const float beta = static_cast<float>(FFunction->GetBeta());
    // A finite term joins its sum; one that is not is counted for its figure,
    // and the first reports the call's fault.
    auto add = [&](float term, auto& sum, size_t figure, TNumericFault kind) {
        if (Finite(term)) [[likely]]
            sum += term;
        else
            NoteNonFiniteTerm(figure, kind, fault);
    };
    // A rate the cell lacks (missing, negative or NaN) counts as 0.
    auto rate = [](const std::vector<float>& values, size_t index) {
        const float v = index < values.size() ? values[index] : 0.0f;
        return v >= 0 ? v : 0.0f;
    };
    const size_t draws = FBetaSingles.size(), stride = draws + 1;
    // The factors depend only on the observations and draws, so they are computed once per cell,
    // outside the loop over pairs.
    if (FFactored) ComputeFactors(b, c, observations, beta);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < columns; ++j) {
            const float pop = FGroupPopulation[i * columns + j];
            // Pairs with zero or NaN population add no terms, and they are left out of the cell's
            // total population.
            if (pop == 0 || std::isnan(pop)) continue;
            population += pop;
            const float incidence = FUsedIncidence.empty() ? 0.0f : rate(inputs.Incidence, i);
            const float prevalence = FUsedPrevalence.empty() ? 0.0f : rate(inputs.Prevalence, j);
            for (TFormInputs* record : {&FFunctionInputs, &FBaselineInputs}) {
                record->Population = pop;
                record->Incidence = incidence;
                record->Prevalence = prevalence;
            }
            if (FExpressionPaths) {
                FFormulaVariables[fvPopulation]->SetValue(pop);
                FFormulaVariables[fvIncidence]->SetValue(incidence);
                FFormulaVariables[fvPrevalence]->SetValue(prevalence);
            }
            for (size_t k = 0; k < observations; ++k) {
                if (!IsValidValue(b[k]) || !IsValidValue(c[k])) continue;
                // Values below FThreshold are raised to it before they enter a term.
                const float q1 = b[k] > FThreshold ? b[k] : FThreshold;
                const float q0 = c[k] > FThreshold ? c[k] : FThreshold;
                const float weight = FChoice.Weights[k];
                // The function's term at draw D (0: Beta itself, D: draw D - 1).
                const TLogLinearFactor* factors = FFactored ? &FFactors[k * stride] : nullptr;
                auto functionTerm = [&](size_t d) {
                    const float drawn = d == 0 ? beta : FBetaSingles[d - 1];
                    // The factored path combines the precomputed factor with the incidence and
                    // population of this pair.
                    if (factors) return LogLinearTerm(factors[d], drawn, q0, q1, incidence, pop) * weight;
                    return FFunctionPath(FFunctionInputs, drawn, q0, q1) * weight;
                };
                // Every term adds one to terms for every figure. A figure whose non-finite count
                // equals terms therefore had no finite term, which is the test StoreSums makes.
                ++terms;
                add(functionTerm(0), pointEstimate, 0, TNumericFault::Function);
                // The baseline is evaluated with Beta itself only; no draws are made for it.
                add(FBaselinePath(FBaselineInputs, beta, q0, q1) * weight, baselineSum, 1, TNumericFault::Baseline);
                for (size_t d = 0; d < draws; ++d)
                    add(functionTerm(d + 1), FPercentileSums[d], d + 2, TNumericFault::Function);
            }
        }
    result.SetPopulation(population);
    return StoreSums(pointEstimate, baselineSum, terms, fault != TNumericFault::None, result);
}

}  // namespace kestro
