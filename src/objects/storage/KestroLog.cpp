/*
 * Keeps a tree of logs: each node holds "name=value" lines and the named child logs it owns.
 * Lookups compare names with SameText and take the first match; FirstOfEachName builds the same
 * first-match mapping in one pass through NameKey. A log is written as its line array, its child
 * count, then each child's name and log, and read back in that order with a depth limit and a NUL
 * check; TKestroLoggingObject keeps its log as the stream "Log" of a structured storage.
 */
#include "objects/storage/KestroLog.h"

#include "platform/TextCompare.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kestro {

namespace {

// A line with no '=' is all name, since find gives npos and substr then takes the whole line.
std::string NameOf(const std::string& line) { return line.substr(0, line.find('=')); }

// The key under which SameName finds name: its text up to a NUL byte, ASCII letters in
// lower case.
std::string NameKey(std::string_view name) {
    // The key stops at a NUL byte: "Ab\0c" gives "ab".
    if (const void* nul = std::memchr(name.data(), '\0', name.size()))
        name = name.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - name.data()));
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// For each name of names (in order), the index of the first name that SameName finds equal.
template <class Names>
std::vector<size_t> FirstOfEachName(size_t count, Names name) {
    std::unordered_map<std::string, size_t> first;
    first.reserve(count);
    std::vector<size_t> result(count);
    // try_emplace keeps the first index of each key, so later duplicates get it: names "X", "y",
    // "x" give 0, 1, 0.
    for (size_t i = 0; i < count; ++i) result[i] = first.try_emplace(NameKey(name(i)), i).first->second;
    return result;
}

// Real logs are a few levels deep; a deeper tree in a file is damage, and
// following it would only exhaust the stack.
constexpr int MaxLogDepth = 200;

}  // namespace

std::unique_ptr<TKestroLog> TKestroLog::CreateCopy(const TKestroLog& source) {
    auto copy = std::make_unique<TKestroLog>();
    copy->Assign(source);
    return copy;
}

void TKestroLog::Assign(const TKestroLog& source) {
    // Copying first keeps the loops below from reading the vectors they are growing; the result
    // holds every line and child twice.
    if (&source == this) {
        auto copy = CreateCopy(source);
        Assign(*copy);
        return;
    }
    // Appends rather than replaces, so lines and children already here stay and a name may occur
    // twice; lookups then find the earlier one.
    FValues.insert(FValues.end(), source.FValues.begin(), source.FValues.end());
    for (const auto& [name, child] : source.FChildren) FChildren.emplace_back(name, CreateCopy(*child));
}

std::string TKestroLog::ValueName(int32_t index) const {
    if (index < 0 || index >= ValueCount())
        throw ERangeError("List index out of bounds (" + std::to_string(index) + ")");
    return NameOf(FValues[static_cast<size_t>(index)]);
}

std::string TKestroLog::GetValue(const std::string& name) const {
    for (const auto& line : FValues) {
        size_t eq = line.find('=');
        // A line with no '=' whose name matches gives an empty value.
        if (SameText(line.substr(0, eq), name)) return eq == std::string::npos ? std::string() : line.substr(eq + 1);
    }
    return {};
}

void TKestroLog::SetValue(const std::string& name, const std::string& value) {
    auto it = FValues.begin();
    while (it != FValues.end() && !SameText(NameOf(*it), name)) ++it;
    // An empty value removes only the first line of that name; replacing rewrites that line whole,
    // so its name takes the new spelling.
    if (value.empty()) {
        if (it != FValues.end()) FValues.erase(it);
    } else if (it != FValues.end()) {
        *it = name + "=" + value;
    } else {
        FValues.push_back(name + "=" + value);
    }
}

std::vector<std::string> TKestroLog::FirstValuesOfLineNames() const {
    const auto first = FirstOfEachName(FValues.size(), [&](size_t i) {
        const std::string& line = FValues[i];
        return std::string_view(line).substr(0, line.find('='));
    });
    std::vector<std::string> result;
    result.reserve(FValues.size());
    // Each line gets the value of the first line with its name, so the result has one entry per
    // line: "a=1", "A=2" give "1", "1".
    for (size_t i : first) {
        const std::string& line = FValues[i];
        const size_t eq = line.find('=');
        result.push_back(eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
    return result;
}

void TKestroLog::AddValue(const std::string& name, const std::string& value) {
    // An empty value is not stored, as SetValue treats it as absent; no check for an existing name
    // is made, so duplicates may follow.
    if (!value.empty()) FValues.push_back(name + "=" + value);
}

std::string TKestroLog::ChildName(int32_t index) const {
    if (index < 0 || index >= ChildCount())
        throw ERangeError("List index out of bounds (" + std::to_string(index) + ")");
    return FChildren[static_cast<size_t>(index)].first;
}

TKestroLog* TKestroLog::FindChild(const std::string& name) const {
    for (const auto& [childName, child] : FChildren)
        if (SameText(childName, name)) return child.get();
    return nullptr;
}

std::vector<const TKestroLog*> TKestroLog::FirstChildrenOfNames() const {
    const auto first =
        FirstOfEachName(FChildren.size(), [&](size_t i) { return std::string_view(FChildren[i].first); });
    std::vector<const TKestroLog*> result;
    result.reserve(FChildren.size());
    // One entry per child, each the first child of its name.
    for (size_t i : first) result.push_back(FChildren[i].second.get());
    return result;
}

void TKestroLog::SetChild(const std::string& name, std::unique_ptr<TKestroLog> log) {
    for (auto it = FChildren.begin(); it != FChildren.end(); ++it) {
        if (SameText(it->first, name)) {
            // The new log may be the old one's own child: let go of the old one
            // only after the new entry holds its log.
            auto old = std::move(it->second);
            FChildren.erase(it);
            // The replaced entry moves to the end of the children.
            FChildren.emplace_back(name, std::move(log));
            return;
        }
    }
    FChildren.emplace_back(name, std::move(log));
}

void TKestroLog::SaveToStream(TStream& stream) const {
    stream.WriteStringArray(FValues);
    // Written as a 32-bit count, which ReadFrom reads back with ReadCount.
    stream.WriteInt32(static_cast<int32_t>(FChildren.size()));
    for (const auto& [name, child] : FChildren) {
        stream.WriteString(name);
        child->SaveToStream(stream);
    }
}

// Reads into this log without clearing children; LoadFromStream gives it a fresh log.
void TKestroLog::ReadFrom(TStream& stream, int depth) {
    if (depth > MaxLogDepth) stream.Fail("logs nested more than " + std::to_string(MaxLogDepth) + " levels deep");
    // A log is text: a NUL byte in a line or a name is a zeroed part of the stream.
    const auto text = [&stream](std::string read) {
        if (read.find('\0') != std::string::npos) stream.Fail("a line of the log holds a NUL byte.");
        return read;
    };
    FValues = stream.ReadStringArray();
    for (const std::string& value : FValues) text(value);
    // A child takes at least its name's length and its two counts.
    int32_t n = stream.ReadCount(12, "child log count");
    for (int32_t i = 0; i < n; ++i) {
        std::string name = text(stream.ReadString());
        auto child = std::make_unique<TKestroLog>();
        // Each level passes depth + 1, so the limit counts nesting from the top log.
        child->ReadFrom(stream, depth + 1);
        FChildren.emplace_back(std::move(name), std::move(child));
    }
}

void TKestroLog::LoadFromStream(TStream& stream) {
    // Reading into a temporary leaves this log untouched when the stream fails partway; on success
    // the contents replace this log's, unlike Assign, which appends.
    TKestroLog loaded;
    loaded.ReadFrom(stream, 0);
    FValues = std::move(loaded.FValues);
    FChildren = std::move(loaded.FChildren);
}

TKestroLoggingObject::TKestroLoggingObject() : FLog(std::make_unique<TKestroLog>()) {}
TKestroLoggingObject::~TKestroLoggingObject() = default;

TKestroLog& TKestroLoggingObject::GetLog() {
    // Made again should FLog be empty, so callers always get a log.
    if (!FLog) FLog = std::make_unique<TKestroLog>();
    return *FLog;
}

void TKestroLoggingObject::UpdateLog() {}

void TKestroLoggingObject::SaveToStorage(TStructuredStorage& storage) {
    auto stream = storage.CreateStream("Log");
    // UpdateLog runs before the write so the saved log holds what it records.
    UpdateLog();
    GetLog().SaveToStream(*stream);
}

void TKestroLoggingObject::LoadFromStorage(TStructuredStorage& storage) {
    std::unique_ptr<TStream> stream = storage.OpenStream("Log");
    GetLog().LoadFromStream(*stream);
    // The stream must end where the log ends; leftover bytes are refused.
    stream->CheckBytesLeft();
}

void TKestroLoggingObject::SaveToFile(const std::string& fileName) {
    TStructuredStorage storage(fileName, TStorageMode::Create);
    try {
        SaveToStorage(storage);
    } catch (...) {
        // A failed save discards the partly written storage before the error goes on; Close runs
        // only after a full save.
        storage.Discard();
        throw;
    }
    storage.Close();
}

void TKestroLoggingObject::LoadFromFile(const std::string& fileName) {
    TStructuredStorage storage(fileName, TStorageMode::Read);
    LoadFromStorage(storage);
}

// Reads a log without a logging object, with the same checks as LoadFromStorage.
std::unique_ptr<TKestroLog> TKestroLoggingObject::LoadLogFromFile(const std::string& fileName) {
    TStructuredStorage storage(fileName, TStorageMode::Read);
    auto log = std::make_unique<TKestroLog>();
    std::unique_ptr<TStream> stream = storage.OpenStream("Log");
    log->LoadFromStream(*stream);
    stream->CheckBytesLeft();
    return log;
}

}  // namespace kestro
