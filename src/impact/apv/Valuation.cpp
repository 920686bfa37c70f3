/*
 * Holds a valuation's shared function, name and custom values, reads the function's record through
 * getters, checks A's distribution, and streams the valuation. Every getter goes through Record,
 * so a valuation without a function reads a default-constructed record instead of failing. Custom
 * values are taken from the function lazily on the first GetCustomValues call. SetFunction and
 * LoadFromStream clear that flag so that the next call asks again.
 */
#include "impact/apv/Valuation.h"

#include <functional>
#include <string>
#include <utility>

#include "impact/functions/FormulaNames.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"

namespace kestro {

// The column names under which A's distribution is looked up and reported, passed to every
// distribution check and draw.
const TDistributionKeys ValuationDistributionKeys{"DistA", "A", "P1A", "P2A", "CustomValues"};

namespace {

// A function-local static, so the reference that Record returns stays valid for the whole program.
const TValuationFunctionRecord& EmptyRecord() {
    static const TValuationFunctionRecord record;
    return record;
}

}  // namespace

// Source is not const because GetCustomValues may fetch its function's values and set its flag.
// The copy shares the same function object, starts with its flag clear and has 100 draws.
std::unique_ptr<TValuation> TValuation::CreateCopy(TValuation& source) {
    auto copy = std::make_unique<TValuation>();
    copy->FFunction = source.FFunction;
    copy->FName = source.FName;
    copy->FCustomValues = source.GetCustomValues();
    return copy;
}

const TSingleArray& TValuation::GetCustomValues() {
    // The function is asked at most once. Held values that are not empty are kept, and an empty
    // answer still sets the flag, so the function is not asked again. Without a function the flag
    // stays clear.
    if (!FCustomValuesTaken && FFunction) {
        if (FCustomValues.empty()) FCustomValues = FFunction->GetCustomValues();
        FCustomValuesTaken = true;
    }
    return FCustomValues;
}

// Without a function the getters read an empty record.
const TValuationFunctionRecord& TValuation::Record() const { return FFunction ? FFunction->Rec : EmptyRecord(); }

std::string TValuation::GetDescription() const {
    // A qualifier Q with ages 30 and 65 gives "Q | 30-65".
    return Record().Qualifier + " | " + std::to_string(Record().StartAge) + "-" + std::to_string(Record().EndAge);
}
std::string TValuation::GetQualifier() const { return Record().Qualifier; }
int32_t TValuation::GetStartAge() const { return Record().StartAge; }
int32_t TValuation::GetEndAge() const { return Record().EndAge; }
std::string TValuation::GetFunctionText() const { return Record().FunctionalForm; }
double TValuation::GetA() const { return Record().A; }
uint8_t TValuation::GetDistributionA() const { return Record().DistA; }
double TValuation::GetP1A() const { return Record().P1A; }
double TValuation::GetP2A() const { return Record().P2A; }
double TValuation::GetB() const { return Record().B; }
double TValuation::GetC() const { return Record().C; }
double TValuation::GetD() const { return Record().D; }

void TValuation::TakeFromLibrary(const std::string& row, const std::function<bool(const std::string&)>& given) {
    // Without a function there is no library row to fill, so nothing happens.
    if (!FFunction) return;
    const TValuationFunctionRecord& r = FFunction->Rec;
    const TDistributionRow* distribution = DistributionRow(r.DistA);
    // Each record field is paired with a test of whether it is read. A is always read. P1A and P2A
    // are read only when A's distribution has a rule for that parameter. B, C and D are read only
    // when the functional form names them.
    const std::pair<float TValuationFunctionRecord::*, std::function<bool()>> numbers[] = {
        {&TValuationFunctionRecord::A, [] { return true; }},
        {&TValuationFunctionRecord::P1A, [&] { return distribution && distribution->P1.Rule != TRule::None; }},
        {&TValuationFunctionRecord::P2A, [&] { return distribution && distribution->P2.Rule != TRule::None; }},
        {&TValuationFunctionRecord::B, [&] { return FormulaReads(r.FunctionalForm, "B"); }},
        {&TValuationFunctionRecord::C, [&] { return FormulaReads(r.FunctionalForm, "C"); }},
        {&TValuationFunctionRecord::D, [&] { return FormulaReads(r.FunctionalForm, "D"); }},
    };
    for (const auto& [field, read] : numbers) TakeEmptyNumber(r, field, read, given, row);
}

void TValuation::CheckDistributionA() {
    // A distribution name that the record could not recognise is reported first, through
    // UnknownDistribution, before the distribution itself is checked.
    if (!Record().UnknownDistA.empty()) UnknownDistribution(Record().UnknownDistA, ValuationDistributionKeys);
    // Checked at DrawCount hypercube points, with the same custom values and parameters that the
    // draws use.
    CheckDistribution(GetDistributionA(), LatinHypercubePercentiles(DrawCount()), GetCustomValues(),
                      static_cast<float>(GetA()), static_cast<float>(GetP1A()), static_cast<float>(GetP2A()),
                      ValuationDistributionKeys);
}

void TValuation::SaveToStream(TStream& stream) {
    // Throws before anything is written, so a failing save leaves the stream untouched.
    if (!FFunction) throw Exception("The valuation \"" + FName + "\" has no valuation function to save.");
    // The order here must match LoadFromStream: function, name, then custom values.
    FFunction->SaveToStream(stream);
    stream.WriteString(FName);
    stream.WriteSingleArray(FCustomValues);
}

void TValuation::LoadFromStream(TStream& stream) {
    // An existing function is loaded in place, so every valuation sharing it sees the loaded
    // record.
    if (!FFunction) FFunction = std::make_shared<TbValuationFunction>();
    FFunction->LoadFromStream(stream);
    FName = stream.ReadString();
    FCustomValues = stream.ReadSingleArray();
    // Clearing the flag lets GetCustomValues ask the newly loaded function when the stream held no
    // custom values. The draw count is not stored and returns to 100.
    FCustomValuesTaken = false;
    FDrawCount = 100;
}

}  // namespace kestro
