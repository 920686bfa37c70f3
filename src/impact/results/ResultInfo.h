#pragma once
// The result columns of a result grid and the results of one cell.
//
// A result grid describes its columns once, in a TResultInfoCollection: a list
// of keys shared by every column ("DataSet", "Endpoint Group", ...) and one
// TResultInfo per column holding a text under each key. Every cell holds a
// TResultCollection whose result i belongs to column i; it is bound to the
// grid's info collection and never holds more results than there are columns.
//
// Stream form of an info collection (no tag): Int32 K and the K keys as
// strings, Int32 M and, per info, its K values as strings (empty for a value
// never set). Keys are compared without regard to case.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "impact/results/Result.h"
#include "platform/SmallBlockPool.h"

namespace kestro {

class TStream;
class TResultInfoCollection;

class TResultInfo {
public:
    TResultInfo() = default;
    TResultInfo(const TResultInfo&) = delete;
    TResultInfo& operator=(const TResultInfo&) = delete;

    // The text stored under Key; empty when none was stored. A key that is not
    // one of the collection's keys raises "Key does not exist: <key>".
    std::string GetValue(const std::string& key) const;
    // Stores Value under Key (replacing a stored text); the same key check.
    void SetValue(const std::string& key, const std::string& value);

    // The name set, else "Result" and the info's index in its collection.
    std::string GetName() const;
    void SetName(const std::string& name) { FName = name; }

    TResultInfoCollection* Collection() const { return FCollection; }
    int32_t Index() const { return FIndex; }

    // The values under each of the collection's keys in key order.
    void Write(TStream& stream) const;
    void Read(TStream& stream);

private:
    friend class TResultInfoCollection;
    void CheckKey(const std::string& key) const;

    TResultInfoCollection* FCollection = nullptr;
    int32_t FIndex = -1;
    std::vector<std::pair<std::string, std::string>> FValues;
    std::string FName;  // never stored in a stream
};

class TResultInfoCollection {
public:
    TResultInfoCollection() = default;
    TResultInfoCollection(const TResultInfoCollection&) = delete;
    TResultInfoCollection& operator=(const TResultInfoCollection&) = delete;

    // Takes Info over as its owner and appends it; its index.
    int32_t Add(std::unique_ptr<TResultInfo> info);
    // A new empty info appended.
    TResultInfo& AddNew();
    TResultInfo& GetItem(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

    // The shared keys; callers add keys directly. Duplicates are allowed.
    std::vector<std::string>& GetKeys() { return FKeys; }
    const std::vector<std::string>& GetKeys() const { return FKeys; }
    bool HasKey(const std::string& key) const;

    // Appends Other's keys, then one new info per info of Other holding, for
    // each key of this collection, Other's value under that key (a key that
    // Other lacks raises the missing-key error).
    void Append(const TResultInfoCollection& other);

    void Write(TStream& stream) const;
    // Appends the keys and infos read.
    void Read(TStream& stream);

private:
    std::vector<std::string> FKeys;
    std::vector<std::unique_ptr<TResultInfo>> FItems;
};

// The results of one cell, result i described by info i of the bound
// collection (not owned; it must outlive this collection). A results file
// holds one collection a cell: the collection and its list of results are
// pieces of the pool (platform/SmallBlockPool.h), so that reading a national
// grid's results comes in a huge page at a time.
class TResultCollection : public TSmallBlockObject {
public:
    TResultCollection() = default;
    TResultCollection(const TResultCollection&) = delete;
    TResultCollection& operator=(const TResultCollection&) = delete;

    // Binds the collection to Infos. A binding that would leave more results
    // than infos fails the same assertion and keeps the previous binding.
    void SetResultInfoCollection(const TResultInfoCollection* infos);
    const TResultInfoCollection* ResultInfoCollection() const { return FInfos; }

    // Appends the result (owned from here on); its index. A result beyond the
    // bound info count, or any result while none is bound, fails an
    // assertion and is not added: the collection stays as it was.
    int32_t Add(std::unique_ptr<TResult> result);
    // The same for a result that a result arena holds (TResultArena): the
    // collection lends it and never deletes it, so the arena must outlive
    // every use of the collection's results.
    int32_t AddLent(TResult& result);
    // Room for Count results without growing.
    void Reserve(int32_t count) { FItems.reserve(static_cast<size_t>(count < 0 ? 0 : count)); }
    TResult& GetItem(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // The info at Index of the bound collection; nullptr past its end.
    TResultInfo* GetResultInfo(int32_t index) const;
    // Fails that assertion when the collection holds more results than the
    // bound collection holds infos (or any result without a binding).
    void CheckCount() const;

private:
    // Deletes an owned result; a lent one is left alone (not even read).
    struct TRelease {
        // Constructors of its own, known before the class around it is complete.
        TRelease() : Owned(true) {}
        explicit TRelease(bool owned) : Owned(owned) {}
        bool Owned;
        void operator()(TResult* result) const {
            if (Owned) delete result;
        }
    };
    using THeld = std::unique_ptr<TResult, TRelease>;

    static bool Fits(const TResultInfoCollection* infos, size_t count);
    int32_t Append(THeld result);
    const TResultInfoCollection* FInfos = nullptr;
    std::vector<THeld, TSmallBlockAllocator<THeld>> FItems;
};

}  // namespace kestro
