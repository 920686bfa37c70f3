#include "expr/UserLib.h"

#include "expr/ParserErrors.h"
#include "expr/RegFuncs.h"

namespace kestro {

void TEPExprList::Clear() {
    while (!items_.empty()) items_.pop_back();
    BumpNameSpace();
}

void TEPExprList::CompileAll(bool force) {
    for (auto& item : items_) item->Compile(force);
}

void TEPExprList::InvalidateAll() {
    for (auto& item : items_) item->Invalidate();
}

TEvalObj* TEPExprList::Add(const std::string& name, const TStringLines& lines) {
    if (IndexOf(name) >= 0) throw EMathParserError("Duplicated identifier");
    items_.push_back(std::make_unique<TEvalObj>(&lib_, &lib_));
    TEvalObj* item = items_.back().get();
    try {
        item->SetName(name);
        item->SetLines(lines);
    } catch (...) {
        items_.pop_back();
        throw;
    }
    BumpNameSpace();
    return item;
}

bool TEPExprList::Find(const std::string& name, int& index) const {
    index = IndexOf(name);
    return index >= 0;
}

int TEPExprList::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

void TEPExprList::InvalidateUsersOf(const void* component) {
    for (auto& item : items_)
        if (item->Link().FindUseOf(component)) item->Invalidate();
}

bool TEPExprList::IsReferenced(const TEvalObj* item) const {
    for (const auto& other : items_) {
        if (other.get() == item) continue;
        int line = 0, column = 0;
        if (FindWordInLines(other->Lines(), item->Name, line, column)) return true;
    }
    return false;
}

int TEPExprList::ParamCount(int index) {
    if (index < 0 || index >= Count()) return 0;
    return items_[index]->ParamCount();
}

TEPUserLib::~TEPUserLib() {
    userFuncs_.Clear();
    aliases_.Clear();
}

void TEPUserLib::HostLinesChanged() { BumpNameSpace(); }

void TEPUserLib::SetRegFuncs(TEPRegFuncs* value) {
    if (value == regFuncs_) return;
    InvalidateUsersOf(regFuncs_);
    regFuncs_ = value;
    BumpNameSpace();
}

void TEPUserLib::SetVariables(TEPVars* value) {
    if (value == variables_) return;
    InvalidateUsersOf(variables_);
    variables_ = value;
    BumpNameSpace();
}

int TEPUserLib::FindItem(const std::string& name, int& kind) const {
    int index = aliases_.IndexOf(name);
    if (index >= 0) {
        kind = 0;
        return index;
    }
    index = userFuncs_.IndexOf(name);
    kind = index >= 0 ? 1 : -1;
    return index;
}

bool TEPUserLib::IsReferenced(const TEvalObj* item) const {
    return aliases_.IsReferenced(item) || userFuncs_.IsReferenced(item);
}

void TEPUserLib::InvalidateUsersOf(const void* component) {
    if (!component) return;
    aliases_.InvalidateUsersOf(component);
    userFuncs_.InvalidateUsersOf(component);
}

void TEPUserLib::CompileAll(bool force) {
    if (updateCount_ > 0) return;
    aliases_.CompileAll(force);
    userFuncs_.CompileAll(force);
}

void TEPUserLib::InvalidateAll() {
    if (updateCount_ > 0) return;
    aliases_.InvalidateAll();
    userFuncs_.InvalidateAll();
}

void TEPUserLib::EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
    InvalidateAll();
}

}  // namespace kestro
