// Dataset group (4): one argument, a reference to a dataset the engine handed out.
// Any other value (nil, a number that is no reference, an object that is no dataset)
// leaves the call's value as it was.
#include "expr/GroupSupport.h"
#include "expr/HostRefs.h"

namespace kestro {

namespace {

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

void FOpen(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Open();
}
void FClose(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Close();
}
void FFirst(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->First();
}
void FLast(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Last();
}
void FPrior(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Prior();
}
void FNext(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) ds->Next();
}
void FBof(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) n.Result->SetInt(ds->Bof() ? 1 : 0);
}
void FEof(TParserOperation& n) {
    if (auto* ds = DatasetOf(n)) n.Result->SetInt(ds->Eof() ? 1 : 0);
}

const TBuiltinRow kDatasetRows[] = {
    {"DOPEN", bfNodeIfAbsent, FOpen, 1, fct_DBFunc, "Opens a specified dataset"},
    {"DCLOSE", bfNodeIfAbsent, FClose, 1, fct_DBFunc, "Closes a specified dataset"},
    {"DFIRST", bfNodeIfAbsent, FFirst, 1, fct_DBFunc, "Goes to the first record in a dataset"},
    {"DLAST", bfNodeIfAbsent, FLast, 1, fct_DBFunc, "Goes to the last record in a dataset"},
    {"DPRIOR", bfNodeIfAbsent, FPrior, 1, fct_DBFunc, "Goes to a previous record in a dataset"},
    {"DNEXT", bfNodeIfAbsent, FNext, 1, fct_DBFunc, "Goes to a next record in a dataset"},
    {"DBOF", bfNodeIfAbsent, FBof, 1, fct_DBFunc, "Returns True if the cursor is on the first record in a dataset"},
    {"DEOF", bfNodeIfAbsent, FEof, 1, fct_DBFunc, "Returns True if the cursor is on the last record in a dataset"},
};

}  // namespace

std::span<const TBuiltinRow> DatasetRows() { return kDatasetRows; }

}  // namespace kestro
