/*
 * Keeps two lists of named formula items, aliases and user functions, each item owned by its list
 * and compiled with the library as its host. Adding or clearing items, or swapping the registry or
 * variables, bumps the name space; a swap first invalidates the items that use the old component.
 * While BeginUpdate calls outnumber EndUpdate calls, CompileAll and InvalidateAll do nothing, and
 * only the outermost EndUpdate invalidates everything.
 */
#include "expr/UserLib.h"

#include "expr/ParserErrors.h"
#include "expr/RegFuncs.h"
#include "platform/ScopeGuard.h"

namespace kestro {

void TEPExprList::Clear() {
    while (!FItems.empty()) FItems.pop_back();
    BumpNameSpace();
}

void TEPExprList::CompileAll(bool force) {
    for (auto& item : FItems) item->Compile(force);
}

void TEPExprList::InvalidateAll() {
    for (auto& item : FItems) item->Invalidate();
}

TEvalObj* TEPExprList::Add(const std::string& name, const TStringLines& lines) {
    // The check covers only this list, so an alias and a user function can share a name.
    if (IndexOf(name) >= 0) throw EMathParserError("Duplicated identifier");
    FItems.push_back(std::make_unique<TEvalObj>(&FLib, &FLib));
    TEvalObj* item = FItems.back().get();
    {
        // If SetName or SetLines throws, the new item is dropped, so the list never keeps a
        // half-set item and the name space is not bumped.
        const TScopeFailure drop([this] { FItems.pop_back(); });
        item->SetName(name);
        item->SetLines(lines);
    }
    BumpNameSpace();
    return item;
}

bool TEPExprList::Find(const std::string& name, int& index) const {
    index = IndexOf(name);
    return index >= 0;
}

int TEPExprList::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

void TEPExprList::InvalidateUsersOf(const void* component) {
    for (auto& item : FItems)
        if (item->Link().FindUseOf(component)) item->Invalidate();
}

bool TEPExprList::IsReferenced(const TEvalObj* item) const {
    for (const auto& other : FItems) {
        if (other.get() == item) continue;
        int line = 0, column = 0;
        // Any whole-word occurrence of the name in another item's lines counts as a reference,
        // while the item's own lines are skipped.
        if (FindWordInLines(other->Lines(), item->Name, line, column)) return true;
    }
    return false;
}

int TEPExprList::ParamCount(int index) {
    if (index < 0 || index >= Count()) return 0;
    return FItems[index]->ParamCount();
}

TEPUserLib::~TEPUserLib() {
    FUserFuncs.Clear();
    FAliases.Clear();
}

void TEPUserLib::HostLinesChanged() { BumpNameSpace(); }

void TEPUserLib::SetRegFuncs(TEPRegFuncs* value) {
    if (value == FRegFuncs) return;
    // This runs before the pointer changes, because items are found by their use of the old
    // component.
    InvalidateUsersOf(FRegFuncs);
    FRegFuncs = value;
    BumpNameSpace();
}

void TEPUserLib::SetVariables(TEPVars* value) {
    if (value == FVariables) return;
    InvalidateUsersOf(FVariables);
    FVariables = value;
    BumpNameSpace();
}

int TEPUserLib::FindItem(const std::string& name, int& kind) const {
    // Aliases are searched first, so an alias hides a user function of the same name.
    int index = FAliases.IndexOf(name);
    if (index >= 0) {
        kind = 0;
        return index;
    }
    index = FUserFuncs.IndexOf(name);
    kind = index >= 0 ? 1 : -1;
    return index;
}

bool TEPUserLib::IsReferenced(const TEvalObj* item) const {
    return FAliases.IsReferenced(item) || FUserFuncs.IsReferenced(item);
}

void TEPUserLib::InvalidateUsersOf(const void* component) {
    if (!component) return;
    FAliases.InvalidateUsersOf(component);
    FUserFuncs.InvalidateUsersOf(component);
}

void TEPUserLib::CompileAll(bool force) {
    if (FUpdateCount > 0) return;
    FAliases.CompileAll(force);
    FUserFuncs.CompileAll(force);
}

void TEPUserLib::InvalidateAll() {
    if (FUpdateCount > 0) return;
    FAliases.InvalidateAll();
    FUserFuncs.InvalidateAll();
}

void TEPUserLib::EndUpdate() {
    // Extra calls leave the count at zero rather than going negative.
    if (FUpdateCount > 0) --FUpdateCount;
    InvalidateAll();
}

}  // namespace kestro
