/*
 * Keeps the options in one vector sorted by LessText and finds them by binary search, so adding,
 * finding and setting all rest on LowerBound. SameText must treat as equal exactly the names that
 * LessText ranks together.
 */
#include "cmd/ParameterReader.h"

#include <algorithm>
#include <cstddef>

#include "cmd/CommandText.h"
#include "objects/base/KestroCmdException.h"

namespace kestro {

size_t TParameterReader::LowerBound(const std::string& name) const {
    auto it = std::lower_bound(
        FItems.begin(), FItems.end(), name,
        [](const std::unique_ptr<TParameterBase>& p, const std::string& n) { return LessText(p->Name, n); });
    return static_cast<size_t>(it - FItems.begin());
}

int TParameterReader::AddParameter(const std::string& name, TParameterClass paramClass) {
    size_t i = LowerBound(name);
    // A name repeated across the reader's tables, such as -States, keeps its first option and
    // class. The returned index holds only until the next insertion shifts it.
    if (i < FItems.size() && SameText(FItems[i]->Name, name)) return static_cast<int>(i);
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(i), paramClass(name));
    return static_cast<int>(i);
}

void TParameterReader::AddParameterRecord(const TParameterRecord& rec) { AddParameter(rec.Name, rec.ParamClass); }

void TParameterReader::AddParameters(std::span<const TParameterRecord> table) {
    for (const auto& rec : table) AddParameterRecord(rec);
}

TParameterBase* TParameterReader::Find(const std::string& name) const {
    size_t i = LowerBound(name);
    return (i < FItems.size() && SameText(FItems[i]->Name, name)) ? FItems[i].get() : nullptr;
}

bool TParameterReader::SetValue(const std::string& name, const std::string& text) {
    TParameterBase* p = Find(name);
    if (!p) return false;
    // A text the option cannot convert throws from here, and by then the option is already set.
    p->SetValue(text);
    return true;
}

void TParameterReader::Require(const std::string& name, const std::string& message) const {
    if (!IsSet(name)) throw TKestroCmdException(message);
}

}  // namespace kestro
