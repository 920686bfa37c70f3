/*
 * Evaluates valuation functions against pooled incidence results, with ValueResult as the entry
 * point. ValueResult recognises the nine built-in formula texts and computes their multiplier
 * directly. Any other text runs through an expression parser whose variables are A to D, the three
 * inflation indices, the lag adjustment and the cell's setup variables. Either one multiplier or
 * one per draw of A scales the result's percentiles, and BinMedians reduces the products to 100
 * percentiles. The constructor reads the inflation indices for one currency year, and the free
 * helpers list the setup variables a function reads and check them against known names.
 */
#include "impact/apv/ValuationFunctions.h"

#include <array>
#include <limits>
#include <string>
#include <utility>

#include "expr/Parser.h"
#include "impact/apv/Valuation.h"
#include "impact/functions/FormulaNames.h"
#include "impact/results/Uncertainty.h"
#include "impact/sampling/MedianBinner.h"
#include "objects/base/StringUtilities.h"
#include "objects/entities/bInflation.h"
#include "platform/EmptyValue.h"
#include "platform/Exception.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Each valued result has this many percentiles.
constexpr int32_t ValuedPercentiles = 100;

// A text's index here is its form number, the case that Multiplier computes; any other text is
// treated as an expression.
const std::array<const char*, 9> FormTexts = {
    "AllGoodsIndex",
    "A*AllGoodsIndex",
    "A*MedicalCostIndex",
    "A*B*AllGoodsIndex",
    "A*B*C*AllGoodsIndex",
    "A*MedicalCostIndex+B*WageIndex",
    "A*MedicalCostIndex+B*(median_income/(52*5))*WageIndex",
    "A*WageIndex",
    "median_income*WageIndex",
};

// Forms 0 and 8 do not read A, so their result is scaled by one multiplier however A is
// distributed.
bool FormDrawsA(int32_t form) { return form >= 1 && form <= 7; }

// The names a valuation function reads besides setup variables.
constexpr const char* ValuationNames[] = {
    "A", "B", "C", "D", "AllGoodsIndex", "MedicalCostIndex", "WageIndex", "LagAdjustment"};
// Those names as messages list them for a user.
constexpr const char* ValuationNamesText = "A, B, C, D, AllGoodsIndex, MedicalCostIndex, WageIndex, LagAdjustment";

// What a valuation's function is checked against, and how an error tells it.
TFormulaNameUse ValuationNameUse(const std::string& name, const std::string& functionText,
                                 const std::string& dataSetName, std::vector<std::string> known) {
    // Subject, run and dataset names, the names a function may use, and the known setup variables.
    // Both the name-listing messages and the unknown-name messages use this.
    return {"Valuation \"" + name + "\" (function \"" + FormulaForMessage(functionText) + "\")",
            "the APV",
            "SetupVariableDataSet",
            dataSetName,
            ValuationNamesText,
            ValuationFormulas,
            std::move(known)};
}

// The error of an error E that the engine gave for the function of the
// valuation Name when it compiled it (Compiling) or ran it: "The function
// "TEXT" of valuation "NAME" does not compile: " (or "stopped: ") and E's
// text; a call that the function may not make is followed by NamesLine (the
// names it can use; none when empty).
EValuationError ValuationFormulaError(const std::string& name, const std::string& functionText, bool compiling,
                                      const std::exception& e, const std::string& namesLine) {
    // For example, "The function "F" of valuation "V" stopped", followed by E's text through
    // FormulaErrorMessage.
    const std::string subject = "The function \"" + FormulaForMessage(functionText) + "\" of valuation \"" + name +
                                (compiling ? "\" does not compile" : "\" stopped");
    return EValuationError(FormulaErrorMessage(subject, e, namesLine));
}

}  // namespace

const TFormulaKind ValuationFormulas{ValuationNames, "valuation formula"};

// Built-in forms 6 and 8 read median_income, and the other built-in forms read no setup variable.
// Anything else is compiled with the valuation names defined at 0. The compiled expression's event
// variables are then returned in the text's own spelling.
std::vector<std::string> ValuationSetupVariables(const std::string& functionText) {
    const int32_t form = ValuationFormOf(functionText);
    if (form == 6 || form == 8) return {"median_income"};
    if (form >= 0) return {};
    TEPRegFuncs functions;
    functions.RefuseOutsideInputs();  // as a run's engine (TValuationFunctions) refuses them
    TEPVars variables;
    for (const char* name : ValuationNames) variables.GetVariable(name)->SetValue(0.0);
    TExParser parser;
    parser.SetRegFuncs(&functions);
    parser.SetUserVars(&variables);
    TRenamedIdentifiers renamed;
    // Identifiers are rewritten before parsing, and renamed maps them back so names are reported
    // as the text writes them.
    parser.SetExpressionText(ReplaceToInIdentifiers(functionText, &renamed));
    parser.Compile(true);
    std::vector<std::string> names;
    TVarsList& events = parser.GetEventVariables();
    names.reserve(static_cast<size_t>(events.Count()));
    for (int i = 0; i < events.Count(); ++i) names.push_back(WrittenName(renamed, events.Names(i)));
    return names;
}

// Matched by SameText against each built-in text. For example, "A*WageIndex" is form 7, and any
// other text gives -1.
int32_t ValuationFormOf(const std::string& functionText) {
    for (size_t i = 0; i < FormTexts.size(); ++i)
        if (SameText(functionText, FormTexts[i])) return static_cast<int32_t>(i);
    return -1;
}

std::vector<std::string> CheckedValuationSetupVariables(const std::string& name, const std::string& functionText,
                                                        const std::string& dataSetName) {
    // Only parser errors become EValuationError with the list of usable names; other exceptions
    // pass through unchanged.
    try {
        return ValuationSetupVariables(functionText);
    } catch (const EMathParserError& e) {
        throw ValuationFormulaError(name, functionText, true, e,
                                    FormulaNamesLine(ValuationNameUse(name, functionText, dataSetName, {}), false));
    }
}

void CheckValuationNames(const TValuation& valuation, const std::vector<std::string>& known,
                         const std::string& dataSetName) {
    CheckValuationNames(valuation.Name(), valuation.GetFunctionText(), known, dataSetName);
}

void CheckValuationNames(const std::string& name, const std::string& functionText,
                         const std::vector<std::string>& known, const std::string& dataSetName) {
    // Each name the function reads must match one entry of known by SameText. The first that does
    // not raises EValuationError, so an empty known list refuses any function that reads a setup
    // variable.
    for (const std::string& read : CheckedValuationSetupVariables(name, functionText, dataSetName)) {
        bool found = false;
        for (const std::string& k : known) found = found || SameText(k, read);
        if (found) continue;
        throw EValuationError(UnknownNameMessage(ValuationNameUse(name, functionText, dataSetName, known), read));
    }
}

TValuationFunctions::TValuationFunctions(TbInflationDataSet* inflationDataSet, int32_t currencyYear,
                                         const std::string& lagAdjustment) {
    // Without a dataset, or with one whose ID is -1, the indices keep their initial values and no
    // currency year is required.
    if (inflationDataSet) {
        // A dataset that is not stored has no entries to look at.
        if (inflationDataSet->GetID() != -1) {
            auto query = inflationDataSet->GetEntriesForYear(currencyYear);
            // A year counts as found only when its row exists and at least one of the three
            // indices is filled.
            const bool found = !query.Eof() && !(query.FieldByName("AllGoodsIndex").IsNull() &&
                                                 query.FieldByName("MedicalCostIndex").IsNull() &&
                                                 query.FieldByName("WageIndex").IsNull());
            if (!found)
                throw EValuationError("The inflation dataset \"" + inflationDataSet->GetName() +
                                      "\" has no entry for the currency year " + std::to_string(currencyYear) +
                                      ".\nThe currency years that \"" + inflationDataSet->GetName() +
                                      "\" holds: " + YearsText(inflationDataSet->YearsWithIndices()) + ".");
            // An index the entry leaves empty is no number, and the valuations that
            // read it are refused before they value anything (CheckInflationRead).
            const std::string row = InflationEntryText(currencyYear, inflationDataSet->GetName());
            for (auto [name, index] :
                 {std::pair{"AllGoodsIndex", &FAllGoodsIndex}, std::pair{"MedicalCostIndex", &FMedicalCostIndex},
                  std::pair{"WageIndex", &FWageIndex}}) {
                const TFbField& field = query.FieldByName(name);
                *index = field.AsDoubleOr(std::numeric_limits<double>::quiet_NaN());
                if (field.IsNull()) FEmptyIndices.emplace_back(name, EEmptyValue(field.Place(), row));
            }
        }
    }
    // An empty text leaves the lag adjustment at its initial value.
    if (!lagAdjustment.empty()) FLagAdjustment = TextToDouble(lagAdjustment);
}

TValuationFunctions::~TValuationFunctions() = default;

void TValuationFunctions::CheckInflationRead(const TValuation& valuation) const {
    // The first recorded empty index whose name the function text reads raises its stored error,
    // naming the valuation.
    for (const auto& [name, empty] : FEmptyIndices)
        if (FormulaReads(valuation.GetFunctionText(), name))
            throw empty.ReadBy("valuation \"" + valuation.Name() + "\"");
}

double TValuationFunctions::GetVariableValue(const std::string& name) {
    // FCell points at the cell's variables only during ValueResult. Outside that call, or when the
    // cell holds no values, any setup-variable read fails and names the column and row.
    if (!FCell || !*FCell)
        throw EValuationError("The valuation reads the setup variable \"" + name + "\" in cell (column " +
                              std::to_string(FColumn) + ", row " + std::to_string(FRow) +
                              "), where the setup-variable grid holds no values.");
    return (*FCell)(name);
}

double TValuationFunctions::MedianIncome() { return GetVariableValue("median_income"); }

long double TValuationFunctions::Multiplier(int32_t form, const TValuation& valuation, long double a) {
    // B and C come from the valuation's record and only A varies between calls, so ValueResult can
    // call this once per draw.
    const long double b = valuation.GetB(), c = valuation.GetC();
    switch (form) {
        case 0:
            return FAllGoodsIndex;
        case 1:
            return a * FAllGoodsIndex;
        case 2:
            return a * FMedicalCostIndex;
        case 3:
            return b * a * FAllGoodsIndex;
        case 4:
            return c * b * a * FAllGoodsIndex;
        case 5:
            return a * FMedicalCostIndex + b * FWageIndex;
        case 6:
            // 260 is the 52*5 written in the form's text, so a median income of 52000 gives 200
            // before WageIndex.
            return a * FMedicalCostIndex + b * (MedianIncome() / 260.0L) * FWageIndex;
        case 7:
            return a * FWageIndex;
        case 8:
            return MedianIncome() / 260.0L * FWageIndex;
        default:
            // ValuationFormOf gives only the forms above.
            throw EAssertionFailed("form <= 8: the built-in valuation form " + std::to_string(form) + " of \"" +
                                   valuation.GetFunctionText() + "\" has no multiplier.");
    }
}

const TVec& TValuationFunctions::DrawsOfA(TValuation& valuation) {
    // The key holds everything the draws depend on, including the valuation's address. Draws are
    // recomputed only for a different valuation, changed parameters, or when nothing has been
    // drawn yet.
    TDrawKey key{&valuation,
                 valuation.GetDistributionA(),
                 static_cast<float>(valuation.GetA()),
                 static_cast<float>(valuation.GetP1A()),
                 static_cast<float>(valuation.GetP2A()),
                 valuation.GetCustomValues()};
    if (!(key == FDrawKey) || FDrawsOfA.empty()) {
        // Hypercube points are rebuilt only when the draw count changes.
        if (static_cast<int32_t>(FLatinHypercube.size()) != valuation.DrawCount())
            FLatinHypercube = LatinHypercubePercentiles(valuation.DrawCount());
        const uint8_t code = key.Distribution;
        if (code == dsNone)  // a range error, as for an unknown code
            throw ERangeError("The distribution of A of valuation \"" + valuation.Name() +
                              "\" is None, but its draws were asked for.");
        FDrawsOfA =
            DrawCoefficient(code, FLatinHypercube, key.CustomValues, key.A, key.P1, key.P2, ValuationDistributionKeys);
        FDrawKey = std::move(key);
    }
    // The reference is to FDrawsOfA, which the next call with a different key overwrites.
    return FDrawsOfA;
}

void TValuationFunctions::ScalePercentiles(const float* percentiles, int32_t n, long double factor, float* out) {
    // One factor scales each of the n percentiles, and the n products are binned into 100; 20
    // percentiles give a sample of 20.
    FSample.resize(static_cast<size_t>(n));
    const double c = static_cast<double>(factor);
    for (int32_t j = 0; j < n; ++j) FSample[static_cast<size_t>(j)] = static_cast<float>(percentiles[j] * c);
    BinMedians(FSample, ValuedPercentiles, out);
}

void TValuationFunctions::CombineLatinHypercube(const TVec& draws, const float* percentiles, int32_t n, float* out) {
    // Every draw multiplies every percentile, so 100 draws and 20 percentiles give 2000 products
    // before binning.
    FSample.resize(draws.size() * static_cast<size_t>(n));
    float* sample = FSample.data();
    for (double d : draws)
        for (int32_t j = 0; j < n; ++j) *sample++ = static_cast<float>(percentiles[j] * d);
    BinMedians(FSample, ValuedPercentiles, out);
}

// ---------------------------------------------------------------- expression path

void TValuationFunctions::PrepareExpression(TValuation& valuation) {
    // The parser, its functions and its variables are built once and reused for every later
    // valuation on this object.
    if (!FParser) {
        FRegFuncs = std::make_unique<TEPRegFuncs>();
        FRegFuncs->RefuseOutsideInputs();  // a value comes from the cell's inputs alone
        FVariables = std::make_unique<TEPVars>();
        FParser = std::make_unique<TExParser>();
        FParser->SetUserVars(FVariables.get());
        FParser->SetRegFuncs(FRegFuncs.get());
    }
    // Clearing drops the setup variables of the previous valuation before this one's are set.
    FVariables->ClearVariables();
    // A takes its point value here, and EvaluateDraws overwrites it for each draw.
    const std::pair<const char*, double> values[] = {
        {"A", valuation.GetA()},   {"B", valuation.GetB()},           {"C", valuation.GetC()},
        {"D", valuation.GetD()},   {"AllGoodsIndex", FAllGoodsIndex}, {"MedicalCostIndex", FMedicalCostIndex},
        {"WageIndex", FWageIndex}, {"LagAdjustment", FLagAdjustment},
    };
    for (const auto& [name, value] : values) FVariables->GetVariable(name)->SetValue(value);
    TRenamedIdentifiers renamed;
    const std::string text = ReplaceToInIdentifiers(valuation.GetFunctionText(), &renamed);
    FParser->SetExpressionText(text);
    try {
        // Compile errors are reported as "does not compile", without a list of names.
        FParser->Compile(true);
    } catch (const EMathParserError& e) {
        // A run checked the function before the first cell (CheckValuationNames).
        throw ValuationFormulaError(valuation.Name(), valuation.GetFunctionText(), true, e, "");
    }
    TVarsList& events = FParser->GetEventVariables();
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(events.Count()));
    for (int i = 0; i < events.Count(); ++i) names.push_back(events.Names(i));
    // Every other name the expression reads is filled from the cell, looked up under its written
    // spelling. A missing cell raises from GetVariableValue.
    for (const std::string& name : names)
        FVariables->GetVariable(name)->SetValue(GetVariableValue(WrittenName(renamed, name)));
    FParser->SetExpressionText(text);
}

double TValuationFunctions::RunExpression(const TValuation& valuation) {
    // Any Exception while executing is rethrown as a valuation error saying that the function
    // stopped.
    try {
        return FParser->ExecuteReal();
    } catch (const Exception& e) {
        // A loop that would not end, a value of the wrong type, a format that fails: the
        // run ends, naming the function and the valuation.
        throw ValuationFormulaError(valuation.Name(), valuation.GetFunctionText(), false, e, "");
    }
}

double TValuationFunctions::EvaluatePoint(TValuation& valuation) {
    // Compiles again, which also resets A to its point value after EvaluateDraws.
    PrepareExpression(valuation);
    return RunExpression(valuation);
}

void TValuationFunctions::EvaluateDraws(TValuation& valuation, const float* percentiles, int32_t n, float* out) {
    PrepareExpression(valuation);
    // With A undistributed, one run gives a single factor for all percentiles.
    if (valuation.GetDistributionA() == dsNone) {
        ScalePercentiles(percentiles, n, RunExpression(valuation), out);
        return;
    }
    const TVec& draws = DrawsOfA(valuation);
    FMultipliers.resize(draws.size());
    // The variable is fetched once and set for each draw, so the compiled expression runs once per
    // draw of A.
    TVariable* a = FVariables->GetVariable("A");
    for (size_t i = 0; i < draws.size(); ++i) {
        a->SetValue(draws[i]);
        FMultipliers[i] = RunExpression(valuation);
    }
    CombineLatinHypercube(FMultipliers, percentiles, n, out);
}

// ---------------------------------------------------------------- valuing a result

std::unique_ptr<TPopulationResult> TValuationFunctions::ValueResult(TValuation& valuation, TResult& result,
                                                                    const TCellVariables& variables, int32_t column,
                                                                    int32_t row) {
    // The cell and its position are kept for setup-variable reads and error messages during this
    // call only.
    FCell = &variables;
    FColumn = column;
    FRow = row;
    const int32_t n = result.GetPercentileCount();
    const float* p = PercentileData(result, FScratch);
    const int32_t form = ValuationFormOf(valuation.GetFunctionText());
    std::vector<float> percentiles(ValuedPercentiles);
    double pointEstimate;
    // For expressions the draws come first, then the point value, whose fresh compile resets A
    // from the last draw.
    if (form < 0) {
        EvaluateDraws(valuation, p, n, percentiles.data());
        // The point estimate uses A's point value and is rounded to single precision.
        pointEstimate = static_cast<float>(EvaluatePoint(valuation) * result.GetPointEstimate());
    } else {
        // The multiplier at A's point value serves both the point estimate and the case without
        // draws.
        const long double m = Multiplier(form, valuation, valuation.GetA());
        if (!FormDrawsA(form) || valuation.GetDistributionA() == dsNone) {
            ScalePercentiles(p, n, m, percentiles.data());
        } else {
            // Each draw of A gets its own multiplier, and the multipliers then combine with every
            // percentile.
            const TVec& draws = DrawsOfA(valuation);
            FMultipliers.resize(draws.size());
            for (size_t i = 0; i < draws.size(); ++i)
                FMultipliers[i] = static_cast<double>(Multiplier(form, valuation, draws[i]));
            CombineLatinHypercube(FMultipliers, p, n, percentiles.data());
        }
        pointEstimate = static_cast<float>(m * result.GetPointEstimate());
    }
    // Cleared so that a later setup-variable read outside ValueResult fails instead of reading
    // this cell.
    FCell = nullptr;
    return TPopulationResult::FromSingles(percentiles, pointEstimate, 0, 0, 0);
}

}  // namespace kestro
