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
    explicit TEPExprList(TEPUserLib& lib) : lib_(lib) {}
    ~TEPExprList() { Clear(); }
    TEPExprList(const TEPExprList&) = delete;
    TEPExprList& operator=(const TEPExprList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TEvalObj* Items(int index) const { return items_[index].get(); }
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
    std::string GetName(int index) const { return items_[index]->Name; }
    const TStringLines& GetLines(int index) const { return items_[index]->Lines(); }

private:
    TEPUserLib& lib_;
    std::vector<std::unique_ptr<TEvalObj>> items_;
};

class TEPUserLib : public TEvalHost {
public:
    TEPUserLib() = default;
    ~TEPUserLib() override;
    TEPUserLib(const TEPUserLib&) = delete;
    TEPUserLib& operator=(const TEPUserLib&) = delete;

    TEPExprList& Aliases() { return aliases_; }
    TEPExprList& UserFuncs() { return userFuncs_; }
    TEPRegFuncs* RegFuncs() const { return regFuncs_; }
    void SetRegFuncs(TEPRegFuncs* value);
    TEPVars* Variables() const { return variables_; }
    void SetVariables(TEPVars* value);

    // Index of the item of that name; kind 0 for an alias, 1 for a function, -1 for none.
    int FindItem(const std::string& name, int& kind) const;
    bool IsReferenced(const TEvalObj* item) const;
    void InvalidateUsersOf(const void* component);
    void CompileAll(bool force);
    void InvalidateAll();
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    bool IsIdle() const { return updateCount_ == 0; }

    TVarsList* HostVariables() override { return variables_ ? &variables_->List() : nullptr; }
    TEPRegFuncs* HostRegFuncs() override { return regFuncs_; }
    bool HostCanCompile() const override { return updateCount_ == 0; }
    const void* HostComponent() const override { return this; }
    TEPUserLib* HostUserLib() override { return this; }
    void HostLinesChanged() override;

private:
    TEPExprList aliases_{*this};
    TEPExprList userFuncs_{*this};
    TEPRegFuncs* regFuncs_ = nullptr;
    TEPVars* variables_ = nullptr;
    int updateCount_ = 0;
};

}  // namespace kestro
