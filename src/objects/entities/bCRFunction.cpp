/*
 * Implements the health impact function: copying one for the engine, clearing all but its
 * population, choosing which fields make up its identity, and its versioned stream form. Saving
 * writes the current version tag and then hands over to the base class. Loading reads the tag,
 * reads the record without the fields older streams lack, then the two formulas and the custom
 * values.
 */
#include "objects/entities/bCRFunction.h"

namespace kestro {

namespace {

// The five fields left out of a function's identity.
bool IsPopulationField(const std::string& column) {
    return column == "Race" || column == "Ethnicity" || column == "Gender" || column == "StartAge" ||
           column == "EndAge";
}

}  // namespace

std::unique_ptr<TbCRFunction> TbCRFunction::CreateCopy(const TbCRFunction* source) {
    if (!source) return std::make_unique<TbCRFunction>();
    auto copy = std::make_unique<TbCRFunction>(source->Connection(), source->Owner);
    copy->Rec = source->Rec;
    return copy;
}

void TbCRFunction::Clear() {
    // Kept before the base Clear so that the population can be put back; Saved then equals the
    // cleared record.
    TCRFunctionRecord kept = Rec;
    TFunctionObject::Clear();
    Rec.Race = kept.Race;
    Rec.Ethnicity = kept.Ethnicity;
    Rec.Gender = kept.Gender;
    Rec.StartAge = kept.StartAge;
    Rec.EndAge = kept.EndAge;
    Saved = Rec;
}

bool TbCRFunction::IdentityField(const TRecordField<TCRFunctionRecord>& f) const {
    return f.Role == TFieldRole::Content && !IsPopulationField(f.Column);
}

void TbCRFunction::SaveToStream(TStream& stream, TProgressForm*) {
    WriteVersion(CurrentVersionTag, stream);
    TFunctionObject::SaveToStream(stream);
}

void TbCRFunction::LoadFromStream(TStream& stream, TProgressForm*) {
    int32_t version = ReadVersion(stream);
    // Returning false skips a field. With version 20400, Ethnicity and Percentile are both skipped
    // and keep the values they had.
    ReadRecord(stream, Rec, [version](const TRecordField<TCRFunctionRecord>& f) {
        if (f.Column == "Ethnicity") return version >= 20500;
        if (f.Column == "Percentile") return version >= 30001;
        return true;
    });
    // The formulas follow the record, in this order.
    CheckTextRead(stream, Rec.FunctionalForm, "the formula");
    CheckTextRead(stream, Rec.BaselineFunctionalForm, "the baseline formula");
    ReadCustomValues(stream);
}

}  // namespace kestro
