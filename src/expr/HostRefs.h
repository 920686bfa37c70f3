#pragma once
// Host objects and classes that formulas and scripts address by integer references.
// A reference is a number this table handed out, never an address: a number it did
// not hand out (or one whose object is gone) finds nothing, so no value a formula
// computes can reach memory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestro {

// A host class: its name and its parent, the ancestry that script class members are
// looked up along.
struct THostClass {
    std::string Name;
    const THostClass* Parent = nullptr;
};

// The root of every host class ("TObject").
const THostClass& RootHostClass();

class THostObject {
public:
    explicit THostObject(const THostClass* cls = &RootHostClass()) : FClass(cls) {}
    virtual ~THostObject() = default;
    const THostClass& HostClass() const { return *FClass; }

private:
    const THostClass* FClass;
};

// A dataset that the dataset functions move through.
class TScriptDataset : public THostObject {
public:
    using THostObject::THostObject;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Prior() = 0;
    virtual void Next() = 0;
    virtual bool Bof() const = 0;
    virtual bool Eof() const = 0;
};

namespace hostrefs {

// What one evaluation of a formula makes (memory blocks, script objects) lasts as long as
// that evaluation: when the outermost evaluation on a thread ends, every object the table
// took over on that thread meanwhile is freed, so that a formula run cell after cell does
// not pile its allocations up. A reference a formula kept in a variable finds nothing in
// a later evaluation. One evaluation holds at most MaxObjectsPerEvaluation such objects,
// and runs at most MaxStepsPerEvaluation loop iterations and makes at most
// MaxBytesPerEvaluation bytes of strings and arrays (expr/ParserErrors.h) with the
// evaluations it calls. Every run of a compiled text is an evaluation, also the plain runs
// of the engine's common road; what the host does outside them counts for none.
inline constexpr size_t MaxObjectsPerEvaluation = 1000000;
class TEvaluationScope {
public:
    // Out of line, beside the depth they count: GCC's null check of the
    // sanitizer build takes the thread-local depth's address for null where
    // another unit reaches it inline and its offset in the thread's storage
    // is 0.
    TEvaluationScope() noexcept;
    ~TEvaluationScope();
    TEvaluationScope(const TEvaluationScope&) = delete;
    TEvaluationScope& operator=(const TEvaluationScope&) = delete;

    // Counts one loop iteration of the evaluation running on this thread; past
    // MaxStepsPerEvaluation raises EStepBudgetSpent.
    static void CountStep();
    // Counts bytes of a string or array that the evaluation running on this thread makes;
    // past MaxBytesPerEvaluation raises EMemoryBudgetSpent, before they are counted (the
    // caller makes them after). Outside an evaluation it counts nothing.
    static void CountBytes(size_t bytes);
    // Raises EMemoryBudgetSpent when a value of this many bytes would take the evaluation
    // running on this thread past its budget, counting nothing: for a built-in function
    // that builds its value piece by piece, before each piece (the value is counted when
    // it is made).
    static void RequireRoom(size_t bytes);
    // The reference of the next exception a script handles in this evaluation: they count
    // from 1 in each evaluation, so that a formula reads the same numbers whatever ran on
    // its thread before.
    static int32_t NextExceptionRef();

private:
    static bool HasMade();
    static void FreeMade();
    static thread_local int Depth;
    static thread_local int64_t Steps;
    static thread_local size_t Bytes;
    static thread_local int32_t ExceptionRefs;
    friend int32_t AddOwned(std::unique_ptr<THostObject> object);
};

// Adds a piece to a text that a built-in function builds piece by piece, after
// TEvaluationScope::RequireRoom for the text with the piece.
inline void AppendWithinBudget(std::string& text, std::string_view piece) {
    TEvaluationScope::RequireRoom(text.size() + piece.size());
    text += piece;
}

// A new reference to an object the table owns (freed by Free or at the end of the run).
int32_t AddOwned(std::unique_ptr<THostObject> object);
// A new reference to an object its creator keeps; Forget it before freeing the object.
int32_t AddShared(THostObject* object);
void Forget(THostObject* object);
// The object of a reference, nullptr when the reference is not one handed out.
THostObject* FindObject(int32_t ref);
// Frees an owned object (forgets a shared one); false when the reference is unknown.
bool Free(int32_t ref);
// The reference of a class (the same number every time) and the class of a reference.
int32_t ClassRef(const THostClass* cls);
const THostClass* FindClass(int32_t ref);

}  // namespace hostrefs

}  // namespace kestro
