#pragma once
// The registry of the functions that formulas and scripts call by name: one TFuncObj per
// function in a sorted, case-insensitive list, the built-in library in eight switchable
// groups plus the always-present core functions.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/ExprLink.h"
#include "expr/ParserOperation.h"

namespace kestro {

enum TFuncCategory : uint8_t {
    fct_Arithm, fct_Aggregate, fct_ExpLog, fct_Logical, fct_Date, fct_Trigonom, fct_DBFunc, fct_UserDef,
    fct_Custom, fct_Variant, fct_String, fct_Convert, fct_File, fct_System, fct_Internal
};

// Function groups that TEPRegFuncs switches on and off.
enum TFuncGroup : int {
    fgDate = 1, fgExpLog = 2, fgTrigonom = 3, fgDB = 4, fgVariantString = 5, fgConvert = 6, fgFile = 7, fgSystem = 8
};

// Type codes of native routine parameters and results.
enum TNativeType : uint8_t {
    ntNone = 0, ntByte = 1, ntBool = 2, ntWord = 3, ntSmallInt = 4, ntInteger = 5, ntCardinal = 6,
    ntDouble = 7, ntExtended = 8, ntVariantDate = 9, ntOpenArray = 10, ntString = 11, ntVariantRef = 12
};

// What a native routine receives: its arguments converted by their type codes (a
// by-reference parameter is the caller's own cell), its data object and its result.
struct TNativeCall {
    Variant* const* Args;
    int Count;
    void* Data;
    Variant& Result;
};
using TNativeProc = void (*)(TNativeCall& call);

class TEPRegFuncs;

class TFuncObj : public TLinkOwner {
public:
    TFuncObj();
    ~TFuncObj() override;

    TExprLink& Link() { return link_; }
    TEPRegFuncs* Registry() const { return registry_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    const std::string& Descr() const { return descr_; }
    void SetDescr(const std::string& descr) { descr_ = descr; }
    TFuncCategory Category = fct_Custom;
    uint8_t CallKind = 0;
    int ArgCount = 0;
    TNodeRoutine Callback = nullptr;
    TNodeMethod Method = nullptr;
    void* MethodSelf = nullptr;
    TNativeProc Proc = nullptr;
    void* Data = nullptr;

    const std::vector<uint8_t>& ParamTypes() const { return paramTypes_; }
    uint8_t ResultType() const { return resultType_; }
    uint8_t GetParamType(int index) const;
    void SetParamTypes(const std::vector<uint8_t>& types);
    void SetResultType(uint8_t code);
    bool HasCallback() const { return Callback != nullptr || Method != nullptr; }
    void Reset();
    void SetRegistry(TEPRegFuncs* registry);

    std::string LinkOwnerName() const override { return name_; }
    const void* LinkComponent() const override { return registry_; }

private:
    friend class TFuncStringList;
    friend class TEPRegFuncs;
    TExprLink link_{this};
    TEPRegFuncs* registry_ = nullptr;
    std::string name_;
    std::string descr_;
    std::vector<uint8_t> paramTypes_;
    uint8_t resultType_ = 0;
};

class TFuncStringList {
public:
    explicit TFuncStringList(TEPRegFuncs* registry) : registry_(registry) {}
    ~TFuncStringList() { ClearFunctions(); }
    TFuncStringList(const TFuncStringList&) = delete;
    TFuncStringList& operator=(const TFuncStringList&) = delete;

    TFuncObj* AddFunction(const std::string& name, TNodeRoutine callback, int argCount, const std::string& descr,
                          TFuncCategory category);
    bool AddFunctionIfAbsent(const std::string& name, TNodeRoutine callback, int argCount,
                             const std::string& descr, TFuncCategory category);
    TFuncObj* AddMethodFunction(const std::string& name, TNodeMethod callback, int argCount,
                                const std::string& descr, TFuncCategory category, void* methodSelf);
    TFuncObj* AddNativeFunction(const std::string& name, TNativeProc proc, void* data,
                                const std::vector<uint8_t>& types, uint8_t resultType, const std::string& descr,
                                TFuncCategory category);
    void DeleteFunction(const std::string& name);
    void DeleteFunctionObject(TFuncObj* func);
    void ClearFunctions();

    bool Find(std::string_view name, int& index) const;
    TFuncObj* FindFunction(std::string_view name) const;
    int Count() const { return static_cast<int>(items_.size()); }
    TFuncObj* Objects(int index) const { return items_[index]; }
    TEPRegFuncs* Registry() const { return registry_; }

private:
    friend class TFuncObj;
    friend class TEPRegFuncs;
    void Insert(TFuncObj* func);
    void Remove(TFuncObj* func);
    TEPRegFuncs* registry_;
    std::vector<TFuncObj*> items_;  // sorted by name without regard to case; owned
};

class TEPRegFuncs {
public:
    TEPRegFuncs();
    ~TEPRegFuncs();
    TEPRegFuncs(const TEPRegFuncs&) = delete;
    TEPRegFuncs& operator=(const TEPRegFuncs&) = delete;

    TFuncStringList& FuncList() { return funcList_; }
    const TFuncStringList& FuncList() const { return funcList_; }

    bool GroupSwitch(int group) const { return switches_[group - 1]; }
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

    // Registers a node method; the name must be a valid identifier.
    TFuncObj* RegisterFunction(const std::string& name, int argCount, TFuncCategory category,
                               const std::string& descr, TNodeMethod callback, void* self);

    void AttachFunction(TFuncObj* func);
    void DetachFunction(TFuncObj* func);
    std::string UniqueFunctionName(const std::string& name, const TFuncObj* func) const;

private:
    TFuncStringList funcList_{this};
    bool switches_[8] = {true, true, true, true, true, true, true, true};
};

// Adds and removes the functions of one built-in group, in the group's own order.
void RegisterFunctionGroup(TFuncStringList& list, int group);
void UnregisterFunctionGroup(TFuncStringList& list, int group);
// The always-present functions.
void RegisterCoreFunctions(TFuncStringList& list);

// Bumped whenever a name that compiled expressions resolve against appears, disappears or
// changes meaning (variables of a holder, registered functions); a compiled form is reused
// for the same text only while this has not moved.
uint64_t& NameSpaceGeneration();
inline void BumpNameSpace() { ++NameSpaceGeneration(); }

}  // namespace kestro
