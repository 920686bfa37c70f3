/*
 * Per-column string values keyed by the collection's keys, the collection that owns those columns,
 * and the per-cell result lists bound to it. A result info looks up and stores its values only
 * under keys its collection declares; its stream record is one string per key, in the collection's
 * key order. The collection's record is the keys, then the info count, then each info's record,
 * and reading appends in that same order. A result collection may hold no more results than the
 * info collection it is bound to has columns.
 */
#include "impact/results/ResultInfo.h"

#include <algorithm>

#include "objects/storage/Stream.h"
#include "platform/Exception.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Readers check a stored count against the columns before they add results,
// so a collection asked to hold more is a fault of the program.
const char* const TooManyResults =
    "results <= result columns: a result collection holds no more results than its result columns.";

// Infos without keys take no bytes; this many may still be read whatever the
// stream holds, more only as far as it holds bytes.
constexpr int64_t KeylessInfoAllowance = 65536;

}  // namespace

// ---------------------------------------------------------------------------
// Result info

void TResultInfo::CheckKey(const std::string& key) const {
    // An info not yet added to a collection has no keys, so every key fails here; keys match as
    // SameText matches them.
    if (!FCollection || !FCollection->HasKey(key)) throw Exception("Key does not exist: " + key);
}

std::string TResultInfo::GetValue(const std::string& key) const {
    CheckKey(key);
    // A declared key that this info never set reads as an empty string.
    for (const auto& [k, v] : FValues)
        if (SameText(k, key)) return v;
    return {};
}

void TResultInfo::SetValue(const std::string& key, const std::string& value) {
    CheckKey(key);
    for (auto& [k, v] : FValues)
        if (SameText(k, key)) {
            v = value;
            return;
        }
    // A key seen for the first time is stored with the spelling the caller gave.
    FValues.emplace_back(key, value);
}

std::string TResultInfo::GetName() const {
    if (!FName.empty()) return FName;
    // An unnamed info is named by its index, e.g. index 2 gives "Result2".
    return "Result" + std::to_string(FIndex);
}

void TResultInfo::Write(TStream& stream) const {
    if (!FCollection) return;
    // Read takes the strings back key by key, so writer and reader must see the same keys in the
    // same order.
    for (const std::string& key : FCollection->GetKeys()) stream.WriteString(GetValue(key));
}

void TResultInfo::Read(TStream& stream) {
    if (!FCollection) return;
    for (const std::string& key : FCollection->GetKeys()) SetValue(key, stream.ReadString());
}

// ---------------------------------------------------------------------------
// Info collection

int32_t TResultInfoCollection::Add(std::unique_ptr<TResultInfo> info) {
    info->FCollection = this;
    // The index is the count before the push: the third info added gets 2.
    info->FIndex = Count();
    FItems.push_back(std::move(info));
    return FItems.back()->FIndex;
}

TResultInfo& TResultInfoCollection::AddNew() {
    const int32_t index = Add(std::make_unique<TResultInfo>());
    return *FItems[static_cast<size_t>(index)];
}

TResultInfo& TResultInfoCollection::GetItem(int32_t index) const {
    if (index < 0 || index >= Count())
        throw ERangeError("Result info index " + std::to_string(index) + " is outside the " + std::to_string(Count()) +
                          " result columns.");
    return *FItems[static_cast<size_t>(index)];
}

bool TResultInfoCollection::HasKey(const std::string& key) const {
    return std::any_of(FKeys.begin(), FKeys.end(), [&](const std::string& k) { return SameText(k, key); });
}

void TResultInfoCollection::Append(const TResultInfoCollection& other) {
    // Each key is read from Other's infos, whose CheckKey throws on a key Other lacks, so every
    // key of this collection must also be one of Other's. Infos already here read the appended
    // keys as empty.
    FKeys.insert(FKeys.end(), other.FKeys.begin(), other.FKeys.end());
    for (const auto& source : other.FItems) {
        TResultInfo& info = AddNew();
        for (const std::string& key : FKeys) info.SetValue(key, source->GetValue(key));
    }
}

void TResultInfoCollection::Write(TStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(FKeys.size()));
    for (const std::string& key : FKeys) stream.WriteString(key);
    stream.WriteInt32(Count());
    for (const auto& info : FItems) info->Write(stream);
}

void TResultInfoCollection::Read(TStream& stream) {
    // Keys are read before the infos, so each info's Read sees the full key set.
    const int32_t keyCount = stream.ReadCount(4, "key count");
    for (int32_t k = 0; k < keyCount; ++k) FKeys.push_back(stream.ReadString());
    // Each info holds one string (at least its 4-byte length) per key.
    const int32_t infoCount = stream.ReadCount(4 * FKeys.size(), "result column count");
    // Without keys the byte count cannot bound the info count, so it may reach the larger of 65536
    // and the bytes left: with 10 bytes left, 60000 passes and 70000 fails.
    if (FKeys.empty() && infoCount > std::max<int64_t>(KeylessInfoAllowance, stream.Remaining()))
        stream.Fail("a result column count of " + std::to_string(infoCount) + " without keys does not fit the " +
                    std::to_string(stream.Remaining()) + " bytes left");
    for (int32_t i = 0; i < infoCount; ++i) AddNew().Read(stream);
}

// ---------------------------------------------------------------------------
// Result collection

bool TResultCollection::Fits(const TResultInfoCollection* infos, size_t count) {
    // An unbound collection fits only when empty; a bound one fits up to its column count.
    return infos ? count <= static_cast<size_t>(infos->Count()) : count == 0;
}

void TResultCollection::CheckCount() const {
    if (!Fits(FInfos, FItems.size())) throw EAssertionFailed(TooManyResults);
}

void TResultCollection::SetResultInfoCollection(const TResultInfoCollection* infos) {
    if (!Fits(infos, FItems.size())) throw EAssertionFailed(TooManyResults);
    FInfos = infos;
}

int32_t TResultCollection::Add(std::unique_ptr<TResult> result) { return Append(THeld(result.release())); }

// Add gives THeld the result to release; a lent result is held with TRelease{false}.
int32_t TResultCollection::AddLent(TResult& result) { return Append(THeld(&result, TRelease{false})); }

int32_t TResultCollection::Append(THeld result) {
    // The check uses the count after the add, so a refused result leaves the collection unchanged.
    if (!Fits(FInfos, FItems.size() + 1)) throw EAssertionFailed(TooManyResults);
    FItems.push_back(std::move(result));
    return Count() - 1;
}

TResult& TResultCollection::GetItem(int32_t index) const {
    if (index < 0 || index >= Count())
        throw ERangeError("Result index " + std::to_string(index) + " is outside the cell's " +
                          std::to_string(Count()) + " results.");
    return *FItems[static_cast<size_t>(index)];
}

TResultInfo* TResultCollection::GetResultInfo(int32_t index) const {
    // Unlike GetItem, an unbound collection or an index outside the columns gives nullptr rather
    // than an error.
    if (!FInfos || index < 0 || index >= FInfos->Count()) return nullptr;
    return &FInfos->GetItem(index);
}

}  // namespace kestro
