#pragma once
// Valuation function evaluation: a pooled incidence result becomes a money
// value with a point estimate and 100 percentiles. The valuation function's
// multiplier M(A), evaluated with the inflation indices of the currency year,
// the parameters A to D (A uncertain, drawn at 100 Latin hypercube points)
// and, where the function reads them, the setup variables of the valued cell,
// is applied to the result: the point estimate is M(A) x the result's, and the
// percentiles are the products of every draw of M with every percentile of
// the result, cut into 100 percentiles.
//
// Nine frequent function texts (compared whole, ignoring case) have built-in
// forms; any other text is evaluated by the expression engine with the
// variables "A", "B", "C", "D", "AllGoodsIndex", "MedicalCostIndex",
// "WageIndex" and "LagAdjustment", every other identifier being a setup
// variable of the cell. Form 8 ("median_income*WageIndex") divides
// median_income by 260 (52 weeks of 5 days), as form 6 writes it.
//
// One object serves a valuation pass of one thread: its draws, sample buffer
// and expression objects are reused from call to call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "impact/functions/FormulaNames.h"
#include "impact/results/Result.h"
#include "impact/sampling/QuantileFunctions.h"
#include "platform/EmptyValue.h"

namespace kestro {

class TbInflationDataSet;
class TValuation;
class TExParser;
class TEPRegFuncs;
class TEPVars;

// A valuation that cannot be computed: a currency year the inflation dataset
// lacks, a setup variable read in a cell that has none.
class EValuationError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EValuationError"; }
};

// The setup variables of the valued cell: the value of a name (-1 for a name
// the setup-variable grid does not know). Empty when the setup-variable grid
// holds no cell at the valued position.
using TCellVariables = std::function<float(const std::string& name)>;

// Valuation formulas: their own names (A, AllGoodsIndex, ...), which no setup
// variable can take in them.
extern const TFormulaKind ValuationFormulas;

// The built-in form of a function text, -1 for the expression engine.
int32_t ValuationFormOf(const std::string& functionText);

// The setup variables a function text reads, as the text writes them: the
// two built-in forms that read one name median_income; any other text is
// compiled with the valuation names, every other identifier being one. A
// text the engine cannot compile raises its error (an EMathParserError), and
// so does a text that calls a function it may not call (ECallRefused): a name
// that is no built-in function, or one that a run refuses (Random, ...).
std::vector<std::string> ValuationSetupVariables(const std::string& functionText);

// ValuationSetupVariables of the function FunctionText of the valuation Name,
// as Run APV checks it before the first cell and kestro_makeconfig checks a
// valuation: a text the engine refuses raises EValuationError "The function
// "TEXT" of valuation "NAME" does not compile: " and the engine's message,
// after a call the function may not make followed by the line of the names it
// can use (DataSetName: the APV's setup variable dataset, empty for none).
std::vector<std::string> CheckedValuationSetupVariables(const std::string& name, const std::string& functionText,
                                                        const std::string& dataSetName);

// Before a run: raises EValuationError when the function of Valuation reads a
// setup variable that is not among Known (compared without regard to case;
// the setup variables of the APV's dataset DataSetName, empty when it names
// none). The message's first line names the unknown name and the valuation,
// its second lists the names the function can use. A text the engine refuses
// raises the error of CheckedValuationSetupVariables.
void CheckValuationNames(const TValuation& valuation, const std::vector<std::string>& known,
                         const std::string& dataSetName);
// The same for the function FunctionText of the valuation Name (kestro_makeconfig
// checks a valuation of a description so).
void CheckValuationNames(const std::string& name, const std::string& functionText,
                         const std::vector<std::string>& known, const std::string& dataSetName);

class TValuationFunctions {
public:
    // The indices of CurrencyYear from the inflation dataset (1.0 each without
    // a dataset, or for a dataset that is not stored). A stored dataset
    // without an entry for the year raises EValuationError naming both; an
    // index the entry leaves empty is no number, which CheckInflationRead
    // refuses to a valuation that reads it. A LagAdjustment text that is not a
    // number raises EConvertError.
    TValuationFunctions(TbInflationDataSet* inflationDataSet, int32_t currencyYear, const std::string& lagAdjustment);
    ~TValuationFunctions();
    TValuationFunctions(const TValuationFunctions&) = delete;
    TValuationFunctions& operator=(const TValuationFunctions&) = delete;

    double AllGoodsIndex() const { return FAllGoodsIndex; }
    double MedicalCostIndex() const { return FMedicalCostIndex; }
    double WageIndex() const { return FWageIndex; }
    double LagAdjustment() const { return FLagAdjustment; }

    // Before Valuation values anything: raises EEmptyValue, naming the index's
    // column, the inflation entry and the valuation, when its function reads
    // an index that the inflation entry of the currency year leaves empty.
    void CheckInflationRead(const TValuation& valuation) const;

    // A new result: the valued point estimate and 100 percentiles; baseline,
    // population and delta 0. Column and Row name the cell in errors: a form
    // or expression that reads a setup variable where Variables is empty
    // raises EValuationError naming the variable and the cell.
    std::unique_ptr<TPopulationResult> ValueResult(TValuation& valuation, TResult& result,
                                                   const TCellVariables& variables, int32_t column, int32_t row);

    // The current cell's value of a setup variable.
    double GetVariableValue(const std::string& name);

private:
    long double Multiplier(int32_t form, const TValuation& valuation, long double a);
    double MedianIncome();
    const TVec& DrawsOfA(TValuation& valuation);
    void PrepareExpression(TValuation& valuation);
    // Runs the prepared expression; an error of the engine while it runs (its step budget
    // spent, a function refused) raises EValuationError naming the function and the valuation.
    double RunExpression(const TValuation& valuation);
    double EvaluatePoint(TValuation& valuation);
    void EvaluateDraws(TValuation& valuation, const float* percentiles, int32_t n, float* out);
    // Products P_j x c, or d_i x P_j for every draw, cut into 100 bins.
    void ScalePercentiles(const float* percentiles, int32_t n, long double factor, float* out);
    void CombineLatinHypercube(const TVec& draws, const float* percentiles, int32_t n, float* out);

    double FAllGoodsIndex = 1.0;
    double FMedicalCostIndex = 1.0;
    double FWageIndex = 1.0;
    // The indices the inflation entry leaves empty, by name, with the error of reading each.
    std::vector<std::pair<const char*, EEmptyValue>> FEmptyIndices;
    double FLagAdjustment = 1.0;

    // The draws of A of the last valuation, kept while its distribution and
    // custom values stay the same.
    struct TDrawKey {
        const TValuation* Valuation = nullptr;
        uint8_t Distribution = 0;
        float A = 0, P1 = 0, P2 = 0;
        TSingleArray CustomValues;
        bool operator==(const TDrawKey&) const = default;
    };
    TDrawKey FDrawKey;
    TVec FDrawsOfA;
    TVec FMultipliers;
    TVec FLatinHypercube;
    std::vector<float> FSample;
    std::vector<float> FScratch;

    std::unique_ptr<TEPRegFuncs> FRegFuncs;
    std::unique_ptr<TEPVars> FVariables;
    std::unique_ptr<TExParser> FParser;
    const TCellVariables* FCell = nullptr;
    int32_t FColumn = 0, FRow = 0;
};

}  // namespace kestro
