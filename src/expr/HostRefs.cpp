/*
 * Keeps one process-wide table, guarded by one mutex, that maps integer references to host objects
 * or host classes, along with the thread-local counters of the evaluation running on each thread.
 * References come from a counter that skips numbers still in use. AddOwned lists each object made
 * inside an evaluation in its thread's own list. When the outermost TEvaluationScope on that
 * thread ends, FreeMade erases the entries that still hold the same owned object. Owned objects
 * are destroyed only after the lock is released.
 */
#include "expr/HostRefs.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "expr/ParserErrors.h"
#include "platform/ThreadOwned.h"

namespace kestro {

const THostClass& RootHostClass() {
    static const THostClass root{"TObject", nullptr};
    return root;
}

namespace hostrefs {

namespace {

// Object alone marks a shared object, Object plus Owned one the table frees, and Class alone a
// class reference.
struct TEntry {
    THostObject* Object = nullptr;
    std::unique_ptr<THostObject> Owned;
    const THostClass* Class = nullptr;
};

struct TTable {
    std::unordered_map<int32_t, TEntry> Entries;
    std::unordered_map<const THostClass*, int32_t> Classes;
    int32_t Next = 0x1000;  // small numbers stay plain numbers

    // The loop skips numbers still in Entries, so a live reference is never handed out twice. A
    // non-positive counter restarts at 0x1000, which is returned if free.
    int32_t NewRef() {
        do {
            if (++Next <= 0) Next = 0x1000;
        } while (Entries.count(Next));
        return Next;
    }
};

TTable& Table() {
    static TTable table;
    return table;
}

// Formulas may run on several threads at once.
std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

// The objects made on this thread during its outermost evaluation, with their references.
using TMadeObjects = std::vector<std::pair<int32_t, const THostObject*>>;
// It is thread-local, so each thread frees only what it made. IfMade may give nullptr, as HasMade
// checks.
thread_local TThreadOwned<TMadeObjects> Made;

}  // namespace

thread_local int TEvaluationScope::Depth = 0;
thread_local int64_t TEvaluationScope::Steps = 0;
thread_local size_t TEvaluationScope::Bytes = 0;
thread_local int32_t TEvaluationScope::ExceptionRefs = 0;

TEvaluationScope::TEvaluationScope() noexcept { ++Depth; }

// Only the outermost scope resets the counters and frees what was made, so nested evaluations
// share one budget.
TEvaluationScope::~TEvaluationScope() {
    if (--Depth != 0) return;
    Steps = 0;
    Bytes = 0;
    ExceptionRefs = 0;
    if (HasMade()) FreeMade();
}

void TEvaluationScope::CountStep() {
    if (++Steps > MaxStepsPerEvaluation) throw EStepBudgetSpent();
}

void TEvaluationScope::CountBytes(size_t bytes) {
    if (Depth == 0) return;
    RequireRoom(bytes);
    Bytes += bytes;
}

void TEvaluationScope::RequireRoom(size_t bytes) {
    // This is written as a subtraction so no sum can wrap. For example, with a maximum of 100,
    // Bytes 90 and bytes 20, the check 20 > 10 throws.
    if (Depth > 0 && bytes > MaxBytesPerEvaluation - Bytes) throw EMemoryBudgetSpent();
}

int32_t TEvaluationScope::NextExceptionRef() {
    if (++ExceptionRefs <= 0) ExceptionRefs = 1;
    return ExceptionRefs;
}

bool TEvaluationScope::HasMade() {
    const TMadeObjects* made = Made.IfMade();
    return made != nullptr && !made->empty();
}

void TEvaluationScope::FreeMade() {
    // The owned objects' destructors run after the lock is released, so one that reaches the table
    // does not block on it.
    std::vector<std::unique_ptr<THostObject>> owned;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto& entries = Table().Entries;
        for (const auto& [ref, object] : *Made.IfMade()) {
            auto it = entries.find(ref);
            // Freed by the formula already, perhaps with the number handed out again.
            if (it == entries.end() || it->second.Object != object || !it->second.Owned) continue;
            owned.push_back(std::move(it->second.Owned));
            entries.erase(it);
        }
    }
    Made.IfMade()->clear();
    // shrink_to_fit also returns the list's capacity, so one large evaluation leaves nothing held
    // by the thread.
    Made.IfMade()->shrink_to_fit();
}  // owned objects are freed here, after their entries are gone

int32_t AddOwned(std::unique_ptr<THostObject> object) {
    if (TEvaluationScope::Depth > 0) {
        TMadeObjects& made = Made.Get();
        if (made.size() >= MaxObjectsPerEvaluation) throw EMathParserError("Out of memory");
        // Reserving here means the emplace_back under the lock cannot fail for memory, so no entry
        // exists without its listing.
        made.reserve(made.size() + 1);
    }
    std::lock_guard<std::mutex> guard(TableLock());
    TTable& t = Table();
    int32_t ref = t.NewRef();
    TEntry& e = t.Entries[ref];
    e.Object = object.get();
    e.Owned = std::move(object);
    // The pointer is stored with the number so FreeMade can tell whether the number now belongs to
    // another object.
    if (TEvaluationScope::Depth > 0) Made.IfMade()->emplace_back(ref, e.Object);
    return ref;
}

// Owned stays empty, so neither Free nor FreeMade destroys this object.
int32_t AddShared(THostObject* object) {
    std::lock_guard<std::mutex> guard(TableLock());
    TTable& t = Table();
    int32_t ref = t.NewRef();
    t.Entries[ref].Object = object;
    return ref;
}

void Forget(THostObject* object) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto& entries = Table().Entries;
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.Object == object && !it->second.Owned ? entries.erase(it) : std::next(it);
}

THostObject* FindObject(int32_t ref) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto& entries = Table().Entries;
    auto it = entries.find(ref);
    return it == entries.end() ? nullptr : it->second.Object;
}

// A class reference has no Object and gives false. For a shared object Owned is empty, so only the
// entry goes.
bool Free(int32_t ref) {
    std::unique_ptr<THostObject> owned;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto& entries = Table().Entries;
        auto it = entries.find(ref);
        if (it == entries.end() || !it->second.Object) return false;
        owned = std::move(it->second.Owned);
        entries.erase(it);
    }
    return true;  // owned is freed here, after the entry is gone
}

// Classes maps each class to its one reference.
int32_t ClassRef(const THostClass* cls) {
    std::lock_guard<std::mutex> guard(TableLock());
    TTable& t = Table();
    auto it = t.Classes.find(cls);
    if (it != t.Classes.end()) return it->second;
    int32_t ref = t.NewRef();
    t.Entries[ref].Class = cls;
    t.Classes[cls] = ref;
    return ref;
}

const THostClass* FindClass(int32_t ref) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto& entries = Table().Entries;
    auto it = entries.find(ref);
    return it == entries.end() ? nullptr : it->second.Class;
}

}  // namespace hostrefs

}  // namespace kestro
