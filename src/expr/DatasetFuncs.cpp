// Dataset group (4): one argument, a reference to a dataset the engine handed out.
// Any other value (nil, a number that is no reference, an object that is no dataset)
// leaves the call's value as it was.
#include "expr/GroupSupport.h"
#include "expr/HostRefs.h"

namespace kestro {

namespace {

// Only the four numeric kinds are read as a reference, and anything else yields nullptr. A found
// object that is not a TScriptDataset also yields nullptr, because dynamic_cast of a null or
// foreign pointer gives null.
TScriptDataset* DatasetOf(const TParserOperation& n) {
    const Variant& v = n.Arg(0);
    int32_t ref;
    switch (v.Kind()) {
        case TVarKind::Integer:
        case TVarKind::Byte:
        case TVarKind::Double:
        case TVarKind::Currency:
            ref = v.ToInt32();
            break;
        default:
            return nullptr;
    }
    return dynamic_cast<TScriptDataset*>(hostrefs::FindObject(ref));
}

// The six cursor builtins act on the dataset only and never write n.Result.
void BuiltinOpen(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Open();
}
void BuiltinClose(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Close();
}
void BuiltinFirst(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->First();
}
void BuiltinLast(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Last();
}
void BuiltinPrior(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Prior();
}
void BuiltinNext(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Next();
}
// Writes 1 or 0 as an integer, not a boolean. With no dataset, the result keeps whatever it held
// before.
void BuiltinBof(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) n.Result->SetInt(ds->Bof() ? 1 : 0);
}
void BuiltinEof(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) n.Result->SetInt(ds->Eof() ? 1 : 0);
}

// Every row declares one argument and the fct_DBFunc category, and pairs an upper-case script name
// with its handler above.
const TBuiltinRow DatasetTable[] = {
    {"DOPEN", bfNodeIfAbsent, BuiltinOpen, 1, fct_DBFunc, "Opens a specified dataset"},
    {"DCLOSE", bfNodeIfAbsent, BuiltinClose, 1, fct_DBFunc, "Closes a specified dataset"},
    {"DFIRST", bfNodeIfAbsent, BuiltinFirst, 1, fct_DBFunc, "Goes to the first record in a dataset"},
    {"DLAST", bfNodeIfAbsent, BuiltinLast, 1, fct_DBFunc, "Goes to the last record in a dataset"},
    {"DPRIOR", bfNodeIfAbsent, BuiltinPrior, 1, fct_DBFunc, "Goes to a previous record in a dataset"},
    {"DNEXT", bfNodeIfAbsent, BuiltinNext, 1, fct_DBFunc, "Goes to a next record in a dataset"},
    {"DBOF", bfNodeIfAbsent, BuiltinBof, 1, fct_DBFunc,
     "Returns True if the cursor is on the first record in a dataset"},
    {"DEOF", bfNodeIfAbsent, BuiltinEof, 1, fct_DBFunc,
     "Returns True if the cursor is on the last record in a dataset"},
};

}  // namespace

// Returns a span over static storage, so callers may keep it without copying rows.
std::span<const TBuiltinRow> DatasetRows() { return DatasetTable; }

}  // namespace kestro
