/*
 * Keeps the registry of callable functions by name. TFuncObj describes one function: its call
 * kind, its routine, and its argument and result type codes. TFuncStringList owns such objects in
 * a vector that is sorted by name without regard to case and searched by binary search.
 * TEPRegFuncs owns one list, fills it from the built-in row tables by group, switches groups on
 * and off, and can swap file and system functions for refusing routines. TEPEventFunc turns a
 * handler on a list of values into an open-array native function, owning its TFuncObj until
 * AttachEventFunc moves it into the registry's list.
 */
#include "expr/RegFuncs.h"

#include <algorithm>

#include "expr/BuiltinTables.h"
#include "expr/GroupSupport.h"
#include "expr/ParserErrors.h"
#include "expr/ParserScanner.h"

namespace kestro {

namespace {
// The argument count of a native routine: one per code, none for the single code 0, any
// number for the single code 10.
int NativeArgCount(const std::vector<uint8_t>& types) {
    if (types.size() > 1) return static_cast<int>(types.size());
    if (types.empty() || types[0] == ntNone) return 0;
    return types[0] == ntOpenArray ? -1 : 1;
}
}  // namespace

// ---- TFuncObj -------------------------------------------------------------------

TFuncObj::TFuncObj() = default;

TFuncObj::~TFuncObj() {
    // Destroyed while in a registry's list (by whoever deleted it): the list lets go of it
    // without destroying it a second time.
    if (FRegistry) static_cast<void>(FRegistry->DetachFunction(this).release());
    BumpNameSpace();
    // FLink is destroyed with the object: its users are told that the function went away.
}

void TFuncObj::SetName(const std::string& name) {
    // Names are compared without regard to case, so renaming "Sin" to "SIN" keeps the stored
    // spelling and does nothing else.
    if (SameText(name, FName)) return;
    if (FRegistry) {
        // A clash with another function throws before anything changes; otherwise the function is
        // taken out and put back under its new name, so the list stays sorted for Find's binary
        // search.
        TFuncObj* other = FRegistry->FuncList().FindFunction(name);
        if (other && other != this) throw EBadName("Duplicated identifier. Registered function: " + name);
        std::unique_ptr<TFuncObj> self = FRegistry->FuncList().Remove(this);
        FName = name;
        FRegistry->FuncList().Insert(std::move(self));
    } else {
        FName = name;
    }
    BumpNameSpace();
    FLink.ResetDependents();
}

uint8_t TFuncObj::GetParamType(int index) const {
    // Node routines and methods (kinds 0 and 3) keep no type list: each argument inside ArgCount,
    // or any index when the count is open (-1), reads as ntVariantDate, and any other index reads
    // as ntNone.
    if (CallKind == 0 || CallKind == 3) return (ArgCount == -1 || index < ArgCount) ? ntVariantDate : ntNone;
    return index >= 0 && index < static_cast<int>(FParamTypes.size()) ? FParamTypes[index] : uint8_t{ntNone};
}

void TFuncObj::SetParamTypes(const std::vector<uint8_t>& types) {
    // Cleared first, so a list that throws leaves the function with no types.
    FParamTypes.clear();
    // When there are several codes, each must be a real type; a single ntOpenArray is kept as it
    // is, and a single ntNone stores an empty list.
    if (types.size() > 1) {
        for (uint8_t t : types)
            if (t == ntNone || t == ntOpenArray)
                throw EMathParserError("Invalid parameter types in registered function: " + FName);
    }
    if (types.size() == 1 && types[0] == ntNone) return;
    FParamTypes = types;
}

void TFuncObj::SetResultType(uint8_t code) {
    if (code == ntOpenArray) throw EMathParserError("Invalid result type in registered function: " + FName);
    FResultType = code;
}

// Returns the function to node kind 0 with no routine and no types, but keeps its name,
// description, category and result type.
void TFuncObj::Reset() {
    FLink.ResetDependents();
    FParamTypes.clear();
    CallKind = 0;
    NativeMode = nmPlain;
    Callback = nullptr;
    Method = nullptr;
    MethodSelf = nullptr;
    Proc = nullptr;
    Data = nullptr;
    ArgCount = 0;
    BumpNameSpace();
}

void TFuncObj::SetNativeProc(TNativeProc proc, void* data, uint8_t resultType, const std::vector<uint8_t>& types,
                             int mode) {
    // Reset runs first, so a null proc leaves the function with no routine and with call kind 0.
    Reset();
    if (!proc) return;
    ArgCount = NativeArgCount(types);
    // Kinds 1 and 2 are the plain mode without and with data, and kinds 4 and 5 are any other
    // mode; for example, mode 0 with data gives 2.
    CallKind = static_cast<uint8_t>(mode == 0 ? (data ? 2 : 1) : (data ? 5 : 4));
    NativeMode = static_cast<TNativeMode>(mode);
    Proc = proc;
    Data = data;
    SetParamTypes(types);
    SetResultType(resultType);
    Callback = ArgCount == -1 ? CallNativeOpenArray : CallNativeFunction;
}

// ---- TFuncStringList ------------------------------------------------------------

bool TFuncStringList::Find(std::string_view name, int& index) const {
    // When the name is absent, index is the insertion point, which Insert uses to keep the order.
    auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                               [](const auto& f, std::string_view n) { return CompareText(f->FName, n) < 0; });
    index = static_cast<int>(it - FItems.begin());
    return it != FItems.end() && CompareText((*it)->FName, name) == 0;
}

TFuncObj* TFuncStringList::FindFunction(std::string_view name) const {
    int index;
    return Find(name, index) ? FItems[index].get() : nullptr;
}

void TFuncStringList::Insert(std::unique_ptr<TFuncObj> func) {
    int index;
    // Insert itself accepts duplicates; NewFunction, SetName and AttachFunction check for them
    // first.
    Find(func->FName, index);
    FItems.insert(FItems.begin() + index, std::move(func));
}

std::unique_ptr<TFuncObj> TFuncStringList::Remove(TFuncObj* func) {
    // The match is by address, not by name; ownership passes to the caller, and null means the
    // object was not in the list.
    auto it = std::find_if(FItems.begin(), FItems.end(), [func](const auto& f) { return f.get() == func; });
    if (it == FItems.end()) return nullptr;
    std::unique_ptr<TFuncObj> owned = std::move(*it);
    FItems.erase(it);
    return owned;
}

std::unique_ptr<TFuncObj> TFuncStringList::NewFunction(const std::string& name, int argCount, const std::string& descr,
                                                       TFuncCategory category) const {
    int index;
    // The object is only built here, and it belongs to the caller until Adopt puts it into the
    // list.
    if (Find(name, index)) throw EBadName("Duplicated identifier. Registered function: " + name);
    auto func = std::make_unique<TFuncObj>();
    func->FName = name;
    func->ArgCount = argCount;
    func->FDescr = descr;
    func->Category = category;
    return func;
}

TFuncObj* TFuncStringList::Adopt(std::unique_ptr<TFuncObj> func) {
    TFuncObj* added = func.get();
    if (FRegistry)
        FRegistry->AttachFunction(std::move(func));
    else
        Insert(std::move(func));
    BumpNameSpace();
    return added;
}

TFuncObj* TFuncStringList::AddFunction(const std::string& name, TNodeRoutine callback, int argCount,
                                       const std::string& descr, TFuncCategory category) {
    std::unique_ptr<TFuncObj> func = NewFunction(name, argCount, descr, category);
    func->Callback = callback;
    func->CallKind = 0;
    return Adopt(std::move(func));
}

bool TFuncStringList::AddFunctionIfAbsent(const std::string& name, TNodeRoutine callback, int argCount,
                                          const std::string& descr, TFuncCategory category) {
    int index;
    // An existing function of that name is left as it is, and false is returned.
    if (Find(name, index)) return false;
    AddFunction(name, callback, argCount, descr, category);
    return true;
}

TFuncObj* TFuncStringList::AddMethodFunction(const std::string& name, TNodeMethod callback, int argCount,
                                             const std::string& descr, TFuncCategory category, void* methodSelf) {
    std::unique_ptr<TFuncObj> func = NewFunction(name, argCount, descr, category);
    func->CallKind = 3;
    func->Method = callback;
    func->MethodSelf = methodSelf;
    return Adopt(std::move(func));
}

TFuncObj* TFuncStringList::AddNativeFunction(const std::string& name, TNativeProc proc, void* data,
                                             const std::vector<uint8_t>& types, uint8_t resultType,
                                             const std::string& descr, TFuncCategory category) {
    std::unique_ptr<TFuncObj> func = NewFunction(name, NativeArgCount(types), descr, category);
    func->CallKind = data ? 2 : 1;
    func->Proc = proc;
    func->Data = data;
    func->SetParamTypes(types);
    func->SetResultType(resultType);
    func->Callback = func->ArgCount == -1 ? CallNativeOpenArray : CallNativeFunction;
    return Adopt(std::move(func));
}

void TFuncStringList::DeleteFunction(const std::string& name) {
    if (TFuncObj* func = FindFunction(name)) DeleteFunctionObject(func);
}

void TFuncStringList::DeleteFunctionObject(TFuncObj* func) {
    if (std::unique_ptr<TFuncObj> owned = Remove(func)) Discard(std::move(owned));
}

void TFuncStringList::ClearFunctions() {
    while (!FItems.empty()) {
        // Taken from the back, so that each erase moves no other element.
        std::unique_ptr<TFuncObj> func = std::move(FItems.back());
        FItems.pop_back();
        Discard(std::move(func));
    }
}

void TFuncStringList::Discard(std::unique_ptr<TFuncObj> func) {
    // FRegistry is cleared so that the destructor does not try to detach the function again.
    // Deleting the function of an event function destroys that event function too: DropEventFunc
    // takes the event out of the registry and lets it go with the function back inside. In every
    // case, the function object is destroyed by the end of this call.
    func->FRegistry = nullptr;
    if (TEPEventFunc* event = func->FEventFunc; event && FRegistry) FRegistry->DropEventFunc(*event, std::move(func));
}

// ---- TEPRegFuncs ----------------------------------------------------------------

TEPRegFuncs::TEPRegFuncs() {
    // Order counts here: rows of the "if absent" form skip names that are already there, while
    // other rows throw EBadName on a taken name, so earlier groups win.
    RegisterFunctionGroup(FFuncList, fgTrigonom);
    RegisterFunctionGroup(FFuncList, fgExpLog);
    RegisterCoreFunctions(FFuncList);
    for (int group : {fgDate, fgDB, fgVariantString, fgConvert, fgFile, fgSystem})
        RegisterFunctionGroup(FFuncList, group);
    RegisterObjectFunctions();
}

TEPRegFuncs::~TEPRegFuncs() {
    // Event functions go first, and each takes its function out of the list, so ClearFunctions
    // then meets only the list's own functions.
    SetRegClasses(nullptr);
    ClearEventFuncs();
    FFuncList.ClearFunctions();
}

// Each detached event function is destroyed along with the returned pointer, which also removes it
// from FEventFuncs.
void TEPRegFuncs::ClearEventFuncs() {
    while (!FEventFuncs.empty()) DetachEventFunc(FEventFuncs.back().get());
}

TEPEventFunc* TEPRegFuncs::AttachEventFunc(std::unique_ptr<TEPEventFunc> func) {
    TEPEventFunc* added = func.get();
    // The function moves from the event's own ownership into the list, and AttachFunction renames
    // it on a clash; the event keeps using it through FFunc.
    AttachFunction(std::move(added->FOwnFunc));
    added->FRegistry = this;
    FEventFuncs.push_back(std::move(func));
    return added;
}

std::unique_ptr<TEPEventFunc> TEPRegFuncs::TakeEventFunc(const TEPEventFunc* func) {
    auto it = std::find_if(FEventFuncs.begin(), FEventFuncs.end(), [func](const auto& e) { return e.get() == func; });
    if (it == FEventFuncs.end()) return nullptr;
    std::unique_ptr<TEPEventFunc> owned = std::move(*it);
    FEventFuncs.erase(it);
    owned->FRegistry = nullptr;
    return owned;
}

std::unique_ptr<TEPEventFunc> TEPRegFuncs::DetachEventFunc(TEPEventFunc* func) {
    std::unique_ptr<TEPEventFunc> owned = TakeEventFunc(func);
    // The function goes back into the event's own ownership, so it lives as long as the event
    // function.
    if (owned) owned->FOwnFunc = DetachFunction(&owned->FFunc);
    return owned;
}

void TEPRegFuncs::DropEventFunc(TEPEventFunc& event, std::unique_ptr<TFuncObj> func) {
    if (std::unique_ptr<TEPEventFunc> owned = TakeEventFunc(&event)) owned->FOwnFunc = std::move(func);
}

void TEPRegFuncs::SetGroupSwitch(bool value, int group) {
    // Group codes start at 1 and index FSwitches from 0; setting the value the switch already has
    // does nothing.
    if (FSwitches[group - 1] == value) return;
    FSwitches[group - 1] = value;
    if (value)
        RegisterFunctionGroup(FFuncList, group);
    else
        UnregisterFunctionGroup(FFuncList, group);
    // Registering a file or system group again brings back its original routines, so after
    // RefuseOutsideInputs they are refused again at once.
    if (value && (group == fgFile || group == fgSystem) && FOutsideInputsRefused) RefuseOutsideInputFunctions();
}

namespace {
// A refused native function of a registry; its data is its function object.
void RefusedNativeFunction(TNativeCall& call) {
    // The data is the function object, because RefuseOutsideInputFunctions passes func as data to
    // SetNativeProc.
    RefuseFunction(static_cast<const TFuncObj*>(call.Data)->Name().c_str());
}
// A refused node function; the node's function is its function object.
void RefusedNodeFunction(TParserOperation& node) {
    RefuseFunction(static_cast<const TFuncObj*>(node.Function)->Name().c_str());
}
}  // namespace

bool TEPRegFuncs::Refuses(const TFuncObj& func) {
    return func.Proc == RefusedNativeFunction || func.Callback == RefusedNodeFunction;
}

void TEPRegFuncs::RefuseOutsideInputs() {
    FOutsideInputsRefused = true;
    RefuseOutsideInputFunctions();
}

void TEPRegFuncs::RefuseOutsideInputFunctions() {
    const std::pair<std::span<const char* const>, TFuncCategory> lists[] = {{FileSystemFunctionNames(), fct_File},
                                                                            {HiddenStateFunctionNames(), fct_System}};
    for (const auto& [names, category] : lists)
        for (const char* name : names) {
            // Names missing from the list are skipped, and so are functions that are already
            // refused, so a second call changes nothing.
            TFuncObj* func = FFuncList.FindFunction(name);
            // Only the groups' own functions (a name registered otherwise stays as it is).
            if (!func || func->Category != category || func->Proc == RefusedNativeFunction ||
                func->Callback == RefusedNodeFunction)
                continue;
            if (func->Proc) {
                // The codes are copied before SetNativeProc, whose Reset clears the stored type
                // list; the argument count then follows from these codes again.
                const std::vector<uint8_t> types = func->ParamTypes();  // the new routine takes the same arguments
                // nmPlain with data gives call kind 2.
                func->SetNativeProc(RefusedNativeFunction, func, func->ResultType(), types, nmPlain);
            } else {
                // A node routine keeps its argument count; what was compiled with it compiles again.
                func->Callback = RefusedNodeFunction;
                func->Link().ResetDependents();
                BumpNameSpace();
            }
        }
}

void TEPRegFuncs::ApplyGroupSwitches() {
    // Only groups that are switched off are removed here; groups that are switched on are not
    // registered.
    for (int group : {fgDate, fgDB, fgExpLog, fgTrigonom, fgConvert, fgFile, fgVariantString, fgSystem})
        if (!FSwitches[group - 1]) UnregisterFunctionGroup(FFuncList, group);
}

TFuncObj* TEPRegFuncs::RegisterFunction(const std::string& name, int argCount, TFuncCategory category,
                                        const std::string& descr, TNodeMethod callback, void* self) {
    // Only this path tests the name as an identifier; the list's Add methods do not.
    if (!IsValidIdentifier(name)) throw EBadName("Invalid identifier name: " + name);
    return FFuncList.AddMethodFunction(name, callback, argCount, descr, category, self);
}

std::string TEPRegFuncs::UniqueFunctionName(const std::string& name, const TFuncObj* func) const {
    std::string base = name;
    // A counter starting at 1 is appended until the name is free or already belongs to this
    // function: "Sin" becomes "Sin1", then "Sin2", and so on. An empty name or one starting with a
    // digit gets "FuncObj" in front, so "3d" becomes "FuncObj3d1".
    if (base.empty() || (base[0] >= '0' && base[0] <= '9')) base = "FuncObj" + base;
    for (int n = 1;; ++n) {
        std::string candidate = base + std::to_string(n);
        TFuncObj* other = FFuncList.FindFunction(candidate);
        if (!other || other == func) return candidate;
    }
}

void TEPRegFuncs::AttachFunction(std::unique_ptr<TFuncObj> func) {
    TFuncObj* other = FFuncList.FindFunction(func->FName);
    // A clash with another function renames the newcomer instead of failing.
    if (other && other != func.get()) func->FName = UniqueFunctionName(func->FName, func.get());
    func->FRegistry = this;
    FFuncList.Insert(std::move(func));
    BumpNameSpace();
}

std::unique_ptr<TFuncObj> TEPRegFuncs::DetachFunction(TFuncObj* func) {
    // The registry mark is cleared even when the function is not in the list, and in that case
    // null is returned.
    func->FRegistry = nullptr;
    std::unique_ptr<TFuncObj> owned = FFuncList.Remove(func);
    BumpNameSpace();
    return owned;
}

// ---- TEPEventFunc ---------------------------------------------------------------

TEPEventFunc::TEPEventFunc() : FOwnFunc(std::make_unique<TFuncObj>()), FFunc(*FOwnFunc) {
    // Bind makes the function an open-array native with this object as its data, so it can be
    // called before any handler is set.
    FFunc.FEventFunc = this;
    Bind();
}

TEPEventFunc::~TEPEventFunc() = default;

void TEPEventFunc::Evaluate(TNativeCall& call) {
    auto* self = static_cast<TEPEventFunc*>(call.Data);
    // The data is this event function, as set by Bind; without a handler the call gives the
    // integer 0.
    if (!self->FOnEvaluate) {
        call.Result.SetInt(0);
        return;
    }
    std::vector<Variant> params;
    params.reserve(call.Count);
    // The arguments are copied, so the handler cannot change the call's cells.
    for (int i = 0; i < call.Count; ++i) params.push_back(*call.Args[i]);
    call.Result = self->FOnEvaluate(params);
}

void TEPEventFunc::Bind() { FFunc.SetNativeProc(Evaluate, this, ntVariantDate, {ntOpenArray}, 0); }

void TEPEventFunc::SetOnEvaluate(TEvaluateFuncEvent handler) {
    FOnEvaluate = std::move(handler);
    // Binding again goes through SetNativeProc's Reset, which resets the function's dependents.
    Bind();
}

// ---- Groups ---------------------------------------------------------------------

void AddBuiltinRow(TFuncStringList& list, const TBuiltinRow& row) {
    switch (row.Form) {
        case bfNodeIfAbsent:
            // Rows of this form leave an existing name untouched, whereas the bfNode form throws
            // on one.
            list.AddFunctionIfAbsent(row.Name, row.Routine, row.ArgCount, row.Descr, row.Category);
            break;
        case bfNode:
            list.AddFunction(row.Name, row.Routine, row.ArgCount, row.Descr, row.Category);
            break;
        case bfNative:
            // Built-in native rows carry no data, so they get call kind 1.
            list.AddNativeFunction(row.Name, row.Native, nullptr,
                                   std::vector<uint8_t>(row.Types.begin(), row.Types.end()), row.ResultType, row.Descr,
                                   row.Category);
            break;
    }
}

std::span<const TBuiltinRow> BuiltinGroupRows(int group) {
    switch (group) {
        case fgExpLog:
            return ExpLogRows();
        case fgTrigonom:
            return TrigonomRows();
        case fgDate:
            return DateRows();
        case fgDB:
            return DatasetRows();
        case fgVariantString:
            return VariantStringRows();
        case fgConvert:
            return ConvertRows();
        case fgFile:
            return FileRows();
        case fgSystem:
            return SystemRows();
        // Unknown group codes give no rows, so registering or unregistering them does nothing.
        default:
            return {};
    }
}

void RegisterFunctionGroup(TFuncStringList& list, int group) {
    for (const TBuiltinRow& row : BuiltinGroupRows(group)) AddBuiltinRow(list, row);
}

void UnregisterFunctionGroup(TFuncStringList& list, int group) {
    // Removal is by name, so a function of that name that was registered by other means is removed
    // too.
    for (const TBuiltinRow& row : BuiltinGroupRows(group)) list.DeleteFunction(row.Name);
}

bool IsPureRoutine(TNodeRoutine routine) {
    // Built once, on the first call, from the node-form rows of the numeric categories that do not
    // write their arguments. The rows come from the core rows and from every group code from
    // fgDate to fgSystem, and the result is sorted for binary search.
    static const std::vector<TNodeRoutine> pure = [] {
        std::vector<TNodeRoutine> out;
        auto add = [&](std::span<const TBuiltinRow> rows) {
            for (const TBuiltinRow& row : rows) {
                const bool numeric = row.Category == fct_Arithm || row.Category == fct_Aggregate ||
                                     row.Category == fct_Logical || row.Category == fct_ExpLog ||
                                     row.Category == fct_Trigonom;
                if (row.Form != bfNative && numeric && !row.WritesArguments) out.push_back(row.Routine);
            }
        };
        add(CoreRows());
        for (int group = fgDate; group <= fgSystem; ++group) add(BuiltinGroupRows(group));
        std::sort(out.begin(), out.end(), std::less<>());
        return out;
    }();
    // A null routine is never pure.
    return routine && std::binary_search(pure.begin(), pure.end(), routine, std::less<>());
}

void RegisterCoreFunctions(TFuncStringList& list) {
    for (const TBuiltinRow& row : CoreRows()) AddBuiltinRow(list, row);
}

}  // namespace kestro
