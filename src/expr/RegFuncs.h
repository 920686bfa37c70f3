#pragma once
// The registry of the functions that formulas and scripts call by name: one TFuncObj per
// function in a sorted, case-insensitive list, the built-in library in eight switchable
// groups plus the always-present core functions.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expr/ExprLink.h"
#include "expr/FunctionTypes.h"
#include "expr/ParserOperation.h"

namespace kestro {

class TEPRegFuncs;
class TEPEventFunc;
class TEPCustomRegClasses;

class TFuncObj : public TLinkOwner {
public:
    TFuncObj();
    ~TFuncObj() override;

    TExprLink& Link() { return FLink; }
    TEPRegFuncs* Registry() const { return FRegistry; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name);
    const std::string& Descr() const { return FDescr; }
    void SetDescr(const std::string& descr) { FDescr = descr; }
    TFuncCategory Category = fct_Custom;
    uint8_t CallKind = 0;
    int ArgCount = 0;
    TNodeRoutine Callback = nullptr;
    TNodeMethod Method = nullptr;
    void* MethodSelf = nullptr;
    TNativeProc Proc = nullptr;
    void* Data = nullptr;
    TNativeMode NativeMode = nmPlain;

    const std::vector<uint8_t>& ParamTypes() const { return FParamTypes; }
    uint8_t ResultType() const { return FResultType; }
    uint8_t GetParamType(int index) const;
    void SetParamTypes(const std::vector<uint8_t>& types);
    void SetResultType(uint8_t code);
    bool HasCallback() const { return Callback != nullptr || Method != nullptr; }
    void Reset();
    // Makes an existing object a native routine (mode 0: a plain routine; modes 1 and 2:
    // a constructor or method of a script class).
    void SetNativeProc(TNativeProc proc, void* data, uint8_t resultType, const std::vector<uint8_t>& types, int mode);
    // The event function whose function object this is (it goes with it); nullptr for
    // every other function.
    TEPEventFunc* EventFunc() const { return FEventFunc; }

    std::string LinkOwnerName() const override { return FName; }
    const void* LinkComponent() const override { return FRegistry; }

private:
    friend class TFuncStringList;
    friend class TEPRegFuncs;
    friend class TEPEventFunc;
    TExprLink FLink{this};
    TEPRegFuncs* FRegistry = nullptr;
    std::string FName;
    std::string FDescr;
    std::vector<uint8_t> FParamTypes;
    uint8_t FResultType = 0;
    TEPEventFunc* FEventFunc = nullptr;  // not owned: the event function owns this object
};

class TFuncStringList {
public:
    explicit TFuncStringList(TEPRegFuncs* registry) : FRegistry(registry) {}
    ~TFuncStringList() { ClearFunctions(); }
    TFuncStringList(const TFuncStringList&) = delete;
    TFuncStringList& operator=(const TFuncStringList&) = delete;

    TFuncObj* AddFunction(const std::string& name, TNodeRoutine callback, int argCount, const std::string& descr,
                          TFuncCategory category);
    bool AddFunctionIfAbsent(const std::string& name, TNodeRoutine callback, int argCount, const std::string& descr,
                             TFuncCategory category);
    TFuncObj* AddMethodFunction(const std::string& name, TNodeMethod callback, int argCount, const std::string& descr,
                                TFuncCategory category, void* methodSelf);
    TFuncObj* AddNativeFunction(const std::string& name, TNativeProc proc, void* data,
                                const std::vector<uint8_t>& types, uint8_t resultType, const std::string& descr,
                                TFuncCategory category);
    void DeleteFunction(const std::string& name);
    void DeleteFunctionObject(TFuncObj* func);
    void ClearFunctions();

    bool Find(std::string_view name, int& index) const;
    TFuncObj* FindFunction(std::string_view name) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    TFuncObj* Objects(int index) const { return FItems[index].get(); }
    TEPRegFuncs* Registry() const { return FRegistry; }

private:
    friend class TFuncObj;
    friend class TEPRegFuncs;
    // A new function object with the settings every kind shares, not yet in the list; a
    // name the list holds already is refused.
    std::unique_ptr<TFuncObj> NewFunction(const std::string& name, int argCount, const std::string& descr,
                                          TFuncCategory category) const;
    // Puts a complete function object in the list (through the registry when there is one).
    TFuncObj* Adopt(std::unique_ptr<TFuncObj> func);
    void Insert(std::unique_ptr<TFuncObj> func);
    // Takes the object out of the list and hands it back (empty when it is not there).
    std::unique_ptr<TFuncObj> Remove(TFuncObj* func);
    // Frees an object taken out of the list; an event function's object goes with its
    // event function, which the registry lets go.
    void Discard(std::unique_ptr<TFuncObj> func);
    TEPRegFuncs* FRegistry;
    std::vector<std::unique_ptr<TFuncObj>> FItems;  // sorted by name without regard to case
};

class TEPRegFuncs {
public:
    TEPRegFuncs();
    ~TEPRegFuncs();
    TEPRegFuncs(const TEPRegFuncs&) = delete;
    TEPRegFuncs& operator=(const TEPRegFuncs&) = delete;

    TFuncStringList& FuncList() { return FFuncList; }
    const TFuncStringList& FuncList() const { return FFuncList; }

    bool GroupSwitch(int group) const { return FSwitches[group - 1]; }
    void SetGroupSwitch(bool value, int group);
    void SetDateFuncs(bool v) { SetGroupSwitch(v, fgDate); }
    void SetExpLogarithmFuncs(bool v) { SetGroupSwitch(v, fgExpLog); }
    void SetTrigonomFuncs(bool v) { SetGroupSwitch(v, fgTrigonom); }
    void SetDBFuncs(bool v) { SetGroupSwitch(v, fgDB); }
    void SetVariantAndStringFuncs(bool v) { SetGroupSwitch(v, fgVariantString); }
    void SetConvertFuncs(bool v) { SetGroupSwitch(v, fgConvert); }
    void SetFileFuncs(bool v) { SetGroupSwitch(v, fgFile); }
    void SetSystemFuncs(bool v) { SetGroupSwitch(v, fgSystem); }
    // Applies the switches that are off after a deferred (streamed) setting.
    void ApplyGroupSwitches();
    // Makes the functions whose values do not come from a formula's inputs refuse to run,
    // as those that change files always do (EFunctionRefused), and a formula that calls one
    // refuse to compile: those of the file group that
    // ask the file system (FileExists, FileAge, FileOpen, FileSeek, DiskFree, GetCurrentDir,
    // ...), and those of the system group that read state kept apart from the formula,
    // which differs with what ran before on the formula's thread or on the others (Random,
    // Randomize, AllocMem, ...; see HiddenStateFunctionNames). They stay registered, so a
    // call of one is refused as such, never as unknown. For formulas whose values must
    // come from their inputs alone, the same on any number of threads: those of a health
    // impact or valuation run, which arrive in files that others write.
    void RefuseOutsideInputs();
    bool OutsideInputsRefused() const { return FOutsideInputsRefused; }
    // Whether Func is one that its registry refuses (RefuseOutsideInputs): the compiler
    // refuses a call of it (EFunctionRefused), so the formula is refused before it runs.
    static bool Refuses(const TFuncObj& func);

    // Registers a node method; the name must be a valid identifier.
    TFuncObj* RegisterFunction(const std::string& name, int argCount, TFuncCategory category, const std::string& descr,
                               TNodeMethod callback, void* self);

    // The script classes that object calls resolve members against (not owned).
    TEPCustomRegClasses* RegClasses() const { return FRegClasses; }
    void SetRegClasses(TEPCustomRegClasses* value);
    // Calls a member function of a script class for an object call on target.
    void CallMember(TFuncObj* func, TParserOperation& node, Variant* target);

    // The registry takes the function object into its list (renamed when its name is taken)
    // and hands it back when it is detached.
    void AttachFunction(std::unique_ptr<TFuncObj> func);
    std::unique_ptr<TFuncObj> DetachFunction(TFuncObj* func);
    // The registry takes the event function in, its function object into the list
    // (renamed when its name is taken), and gives it back; detached, it is handed back
    // with its function object (empty when it is not here).
    TEPEventFunc* AttachEventFunc(std::unique_ptr<TEPEventFunc> func);
    std::unique_ptr<TEPEventFunc> DetachEventFunc(TEPEventFunc* func);
    const std::vector<std::unique_ptr<TEPEventFunc>>& EventFuncs() const { return FEventFuncs; }
    void ClearEventFuncs();
    std::string UniqueFunctionName(const std::string& name, const TFuncObj* func) const;

private:
    friend class TFuncStringList;
    // Takes the event function out of the registry and hands it over (empty when it is not
    // here), its function object where it is.
    std::unique_ptr<TEPEventFunc> TakeEventFunc(const TEPEventFunc* func);
    // Frees the event function whose function object the list let go.
    void DropEventFunc(TEPEventFunc& event, std::unique_ptr<TFuncObj> func);
    std::vector<std::unique_ptr<TEPEventFunc>> FEventFuncs;
    void RegisterObjectFunctions();
    TFuncStringList FFuncList{this};
    TEPCustomRegClasses* FRegClasses = nullptr;
    // Refuses those functions of the registered file and system groups.
    void RefuseOutsideInputFunctions();
    bool FSwitches[8] = {true, true, true, true, true, true, true, true};
    bool FOutsideInputsRefused = false;
};

// A function answered by a handler: every call hands its evaluated arguments to
// OnEvaluate and takes the answer as its value (the integer 0 without a handler).
// It owns its function object while it is on no registry; a registry it is attached to
// (TEPRegFuncs::AttachEventFunc) owns both, the object in its list, and frees the event
// function when the list frees the object.
using TEvaluateFuncEvent = std::function<Variant(const std::vector<Variant>& params)>;

class TEPEventFunc {
public:
    TEPEventFunc();
    ~TEPEventFunc();
    TEPEventFunc(const TEPEventFunc&) = delete;
    TEPEventFunc& operator=(const TEPEventFunc&) = delete;

    std::string GetFuncName() const { return FFunc.Name(); }
    void SetFuncName(const std::string& name) { FFunc.SetName(name); }
    std::string GetFuncDescr() const { return FFunc.Descr(); }
    void SetFuncDescr(const std::string& descr) { FFunc.SetDescr(descr); }
    TFuncCategory GetFuncCategory() const { return FFunc.Category; }
    void SetFuncCategory(TFuncCategory category) { FFunc.Category = category; }
    void SetOnEvaluate(TEvaluateFuncEvent handler);
    // The registry the event function is attached to; nullptr when none.
    TEPRegFuncs* RegFuncs() const { return FRegistry; }
    TFuncObj& Func() const { return FFunc; }

private:
    friend class TEPRegFuncs;
    static void Evaluate(TNativeCall& call);
    void Bind();
    std::unique_ptr<TFuncObj> FOwnFunc;  // the function object while on no registry
    TFuncObj& FFunc;                     // the function object, wherever it is owned
    TEPRegFuncs* FRegistry = nullptr;
    TEvaluateFuncEvent FOnEvaluate;
};

// Whether a node routine is a built-in one that only reads its arguments and gives the
// same value for the same arguments (arithmetic, aggregates, IIF, exponents, logarithms,
// trigonometry): a text that calls nothing else may have its result kept while its
// inputs are unchanged.
bool IsPureRoutine(TNodeRoutine routine);

// Adds and removes the functions of one built-in group, in the group's own order.
void RegisterFunctionGroup(TFuncStringList& list, int group);
void UnregisterFunctionGroup(TFuncStringList& list, int group);
// The always-present functions.
void RegisterCoreFunctions(TFuncStringList& list);

// Bumped whenever a name that compiled expressions resolve against appears, disappears or
// changes meaning (variables of a holder, registered functions); a compiled form is reused
// for the same text only while this has not moved. Engines on several threads bump it at
// once (each prepares its own names): the count is atomic, so no bump is lost and a thread
// never reads a value older than its own last bump.
inline std::atomic<uint64_t>& NameSpaceGenerationCounter() {
    static std::atomic<uint64_t> generation{1};
    return generation;
}
inline uint64_t NameSpaceGeneration() { return NameSpaceGenerationCounter().load(std::memory_order_relaxed); }
inline void BumpNameSpace() { NameSpaceGenerationCounter().fetch_add(1, std::memory_order_relaxed); }

}  // namespace kestro
