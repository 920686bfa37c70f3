#pragma once
// User functions and aliases. A user function is a named text with parameters %0, %1,
// ...; a call of its name compiles into a call of the item. An alias is a named text
// expanded in place, as lines, wherever its name stands as a whole word outside strings
// and comments of another text before that text is compiled.
#include <memory>
#include <string>
#include <vector>

#include "expr/EvalObj.h"

namespace kestro {

class TEPUserLib;

class TEPExprList {
public:
    explicit TEPExprList(TEPUserLib& lib) : FLib(lib) {}
    ~TEPExprList() { Clear(); }
    TEPExprList(const TEPExprList&) = delete;
    TEPExprList& operator=(const TEPExprList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TEvalObj* Items(int index) const { return FItems[index].get(); }
    void Clear();
    void CompileAll(bool force);
    void InvalidateAll();
    // Adds an item named name with those lines; "Duplicated identifier" when the list has
    // the name; an item whose lines do not compile is not added and the error raised.
    TEvalObj* Add(const std::string& name, const TStringLines& lines);
    bool Find(const std::string& name, int& index) const;
    int IndexOf(const std::string& name) const;
    void InvalidateUsersOf(const void* component);
    // Whether another item's lines name this item.
    bool IsReferenced(const TEvalObj* item) const;
    int ParamCount(int index);
    std::string GetName(int index) const { return FItems[index]->Name; }
    const TStringLines& GetLines(int index) const { return FItems[index]->Lines(); }

private:
    TEPUserLib& FLib;
    std::vector<std::unique_ptr<TEvalObj>> FItems;
};

class TEPUserLib : public TEvalHost {
public:
    TEPUserLib() { WantsLinesChanged = true; }
    ~TEPUserLib() override;
    TEPUserLib(const TEPUserLib&) = delete;
    TEPUserLib& operator=(const TEPUserLib&) = delete;

    TEPExprList& Aliases() { return FAliases; }
    TEPExprList& UserFuncs() { return FUserFuncs; }
    TEPRegFuncs* RegFuncs() const { return FRegFuncs; }
    void SetRegFuncs(TEPRegFuncs* value);
    TEPVars* Variables() const { return FVariables; }
    void SetVariables(TEPVars* value);

    // Index of the item of that name; kind 0 for an alias, 1 for a function, -1 for none.
    int FindItem(const std::string& name, int& kind) const;
    bool IsReferenced(const TEvalObj* item) const;
    void InvalidateUsersOf(const void* component);
    void CompileAll(bool force);
    void InvalidateAll();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool IsIdle() const { return FUpdateCount == 0; }

    TVarsList* HostVariables() override { return FVariables ? &FVariables->List() : nullptr; }
    TEPRegFuncs* HostRegFuncs() override { return FRegFuncs; }
    bool HostCanCompile() const override { return FUpdateCount == 0; }
    const void* HostComponent() const override { return this; }
    TEPUserLib* HostUserLib() override { return this; }
    void HostLinesChanged() override;

private:
    TEPExprList FAliases{*this};
    TEPExprList FUserFuncs{*this};
    TEPRegFuncs* FRegFuncs = nullptr;
    TEPVars* FVariables = nullptr;
    int FUpdateCount = 0;
};

}  // namespace kestro
