#pragma once
// Valuations: one valuation function (a formula in the parameters A to D and
// the economic indices, with an uncertain A) applied to pooled incidence
// results. The evaluation is TValuationFunctions (ValuationFunctions.h).
//
// A valuation shares its function with its copies: the function lives as long
// as any valuation refers to it.
//
// Stream form: the function's own stream form (TbValuationFunction), the
// name, the custom values (Int32 count, Singles).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "impact/apv/OwningList.h"
#include "impact/apv/WithCRFunction.h"
#include "impact/sampling/QuantileFunctions.h"
#include "objects/entities/bValuationFunction.h"

namespace kestro {

class TStream;

// The keys of A's distribution as a description names them: DistA, A, P1A,
// P2A, CustomValues.
extern const TDistributionKeys ValuationDistributionKeys;

class TValuation {
public:
    // No function, no name, no custom values, 100 draws.
    TValuation() = default;
    // The same function object, Source's name and custom values (fetched
    // from its function when Source holds none yet).
    static std::unique_ptr<TValuation> CreateCopy(TValuation& source);

    TbValuationFunction* Function() const { return FFunction.get(); }
    void SetFunction(std::shared_ptr<TbValuationFunction> function) {
        FFunction = std::move(function);
        FCustomValuesTaken = false;
    }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    int32_t DrawCount() const { return FDrawCount; }

    // The held custom values; when none are held they are taken from the
    // function first, once: after the first call the valuation is only read,
    // so threads may share it.
    const TSingleArray& GetCustomValues();

    // Qualifier, " | ", StartAge, "-", EndAge.
    std::string GetDescription() const;
    std::string GetQualifier() const;
    int32_t GetStartAge() const;
    int32_t GetEndAge() const;
    std::string GetFunctionText() const;
    double GetA() const;
    uint8_t GetDistributionA() const;
    double GetP1A() const;
    double GetP2A() const;
    double GetB() const;
    double GetC() const;
    double GetD() const;

    // Takes the numbers that the function's library row left empty (0 in the
    // record, noted there) into use: one that A's
    // distribution or the function reads (A always, the point value) raises
    // EEmptyValue naming its column and Row, the function's library row; the
    // others stay 0. A number that Given(column) says the description gives
    // is the description's. kestro_makeconfig takes a valuation function of
    // the library so, once the description's keys have changed what they name.
    void TakeFromLibrary(const std::string& row, const std::function<bool(const std::string&)>& given);

    // Raises EDistributionError when A cannot be drawn from its distribution
    // at the valuation's DrawCount Latin hypercube points (CheckDistribution,
    // its key one of ValuationDistributionKeys). Run APV
    // checks every valuation so before the first cell, and kestro_makeconfig
    // every valuation it makes.
    void CheckDistributionA();

    void SaveToStream(TStream& stream);
    // A valuation without a function gets a new one without connection or
    // owner, which reads its part of the stream.
    void LoadFromStream(TStream& stream);

private:
    const TValuationFunctionRecord& Record() const;

    std::shared_ptr<TbValuationFunction> FFunction;
    std::string FName;
    TSingleArray FCustomValues;
    bool FCustomValuesTaken = false;  // GetCustomValues asked the function
    int32_t FDrawCount = 100;
};

// An owning list of valuations.
class TValuationCollection : public TOwningList<TValuation> {
public:
    // Appends a copy of Valuation, which stays the caller's; its index.
    int32_t AddCopy(TValuation& valuation) { return Add(TValuation::CreateCopy(valuation)); }
};

// The valuations of one pooled incidence column with the health impact
// function that describes the column (owned).
using TValuationCollectionAndCRFunction = TWithCRFunction<TValuationCollection>;

}  // namespace kestro
