/*
 * Provides text helpers for the engine, a list of name and object pairs kept in CompareText order,
 * and the conversion of variant values into format arguments. TSortedObjList stores its pairs in
 * FItems. Find does a binary search that assumes this order. Add inserts at the position Find
 * reports, and Sort restores the order, so the two keep the list searchable. Put always throws, so
 * no entry can be renamed out of place. VariantsToFormatArgs maps each value by its kind and
 * throws on any kind it has no case for.
 */
#include "expr/EngineText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "expr/ParserScanner.h"
#include "platform/System.h"

namespace kestro {

// Turns each pair of double quotes into one, scanning left to right: a""b gives a"b, and three
// quotes give two.
void CollapseQuotes(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
    }
    text.swap(out);
}

void RemoveChar(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

std::string MakeUniqueName(const std::string& prefix, const std::string& name, int number) {
    return prefix + name + std::to_string(number);
}

bool IniFileExists(const std::string& fileName) {
    if (fileName.empty()) return false;
    std::error_code ec;
    // A name with a slash is checked as given, and any other name in the executable's folder. The
    // error_code overload turns file system errors into false.
    if (fileName.find('/') != std::string::npos) return std::filesystem::is_regular_file(fileName, ec);
    return std::filesystem::is_regular_file(ExecutableFolder() + fileName, ec);
}

// index receives the lower-bound position, which is where Add inserts when the name is absent.
bool TSortedObjList::Find(std::string_view name, int& index) const {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                               [](const auto& item, std::string_view n) { return CompareText(item.first, n) < 0; });
    index = static_cast<int>(it - FItems.begin());
    return it != FItems.end() && CompareText(it->first, name) == 0;
}

int TSortedObjList::Add(const std::string& name, void* object) {
    int index;
    // When duplicates are allowed, a repeated name goes before its equals, since Find reports the
    // first of them.
    if (Find(name, index) && !FDuplicates) throw EVariantError("Duplicated identifier: " + name);
    FItems.insert(FItems.begin() + index, {name, object});
    return index;
}

void TSortedObjList::Check(int index) const {
    if (index < 0 || index >= Count()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "List index out of bounds (%d)", index);
        throw EVariantError(buf);
    }
}

void TSortedObjList::Delete(int index) {
    Check(index);
    FItems.erase(FItems.begin() + index);
}

const std::string& TSortedObjList::Get(int index) const {
    Check(index);
    return FItems[index].first;
}

void* TSortedObjList::Objects(int index) const {
    Check(index);
    return FItems[index].second;
}

// Throws even for an index inside the range, because renaming an entry could break the order Find
// relies on.
void TSortedObjList::Put(int index, const std::string&) {
    Check(index);
    throw EVariantError("Operation not allowed on sorted list");
}

void TSortedObjList::Sort() {
    // stable_sort keeps equal names in their current relative order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return CompareText(a.first, b.first) < 0; });
}

std::vector<TFormatArg> VariantsToFormatArgs(const Variant* values, int count) {
    std::vector<TFormatArg> args;
    args.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Variant& v = values[i];
        TFormatArg a;
        switch (v.Kind()) {
            case TVarKind::Byte:
            case TVarKind::Integer:
                // Integer kinds leave Kind at the value a new TFormatArg starts with.
                a.IntValue = v.ToInt32();
                break;
            case TVarKind::Double:
            case TVarKind::Date:
                a.Kind = TFormatArg::Extended;
                a.RealValue = v.ToReal();
                break;
            case TVarKind::Currency:
                a.Kind = TFormatArg::Currency;
                // Currency passes the value's CurrencyUnits, not a real number.
                a.CurrencyUnits = v.CurrencyUnits();
                break;
            case TVarKind::Boolean:
                a.Kind = TFormatArg::Boolean;
                a.BoolValue = v.BoolValue();
                break;
            case TVarKind::String:
                a.Kind = TFormatArg::String;
                a.StringValue = v.StringValue();
                break;
            default:
                throw EVariantError(std::string("Invalid argument to format: ") + VarKindName(v.Kind()));
        }
        args.push_back(std::move(a));
    }
    return args;
}

}  // namespace kestro
