// System group (8). Result-code arithmetic and random numbers work. Memory blocks are
// the engine's own, addressed by references it handed out (AllocMem, ReallocMem,
// FreeMem, CompareMem); a number that is no such reference is refused. Automation,
// message boxes and filling memory through an address refuse to run; so do, in health
// impact and valuation formulas, the random numbers and the memory blocks
// (HiddenStateFunctions).
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "expr/GroupSupport.h"
#include "expr/HostRefs.h"

namespace kestro {

namespace {

using namespace types;

constexpr int32_t MaxBlock = 64 * 1024 * 1024;
// The blocks alive that one thread's formulas made hold at most this many bytes together;
// they are freed with the evaluation that made them (hostrefs::TEvaluationScope).
constexpr size_t MaxThreadBytes = size_t{256} * 1024 * 1024;
thread_local size_t ThreadBytes = 0;

class TMemoryBlock : public THostObject {
public:
    explicit TMemoryBlock(size_t size) {
        Claim(size);
        Bytes.assign(size, 0);
    }
    ~TMemoryBlock() override { ThreadBytes -= std::min(ThreadBytes, Bytes.size()); }
    void Resize(size_t size) {
        if (size > Bytes.size()) Claim(size - Bytes.size());
        else
            ThreadBytes -= std::min(ThreadBytes, Bytes.size() - size);
        Bytes.resize(size, 0);
    }
    std::vector<uint8_t> Bytes;

private:
    static void Claim(size_t more) {
        if (more > MaxThreadBytes - ThreadBytes) throw EMathParserError("Out of memory");
        ThreadBytes += more;
    }
};

TMemoryBlock& BlockOf(int32_t ref) {
    auto* block = dynamic_cast<TMemoryBlock*>(hostrefs::FindObject(ref));
    if (!block) throw EMathParserError("Invalid pointer operation");
    return *block;
}

size_t BlockSize(int32_t size) {
    if (size < 0 || size > MaxBlock) throw EMathParserError("Out of memory");
    return static_cast<size_t>(size);
}

uint32_t Code(const TNativeCall& c, int i) { return static_cast<uint32_t>(c.Args[i]->IntValue()); }

void BuiltinSucceeded(TNativeCall& c) { c.Result.SetBool((Code(c, 0) & 0x80000000u) == 0); }
void BuiltinFailed(TNativeCall& c) { c.Result.SetBool((Code(c, 0) & 0x80000000u) != 0); }
void BuiltinResultCode(TNativeCall& c) { c.Result.SetInt(static_cast<int32_t>(Code(c, 0) & 0xFFFF)); }
void BuiltinResultFacility(TNativeCall& c) { c.Result.SetInt(static_cast<int32_t>((Code(c, 0) >> 16) & 0x1FFF)); }
void BuiltinResultSeverity(TNativeCall& c) { c.Result.SetInt(static_cast<int32_t>(Code(c, 0) >> 31)); }
void BuiltinMakeResult(TNativeCall& c) {
    uint32_t r = (Code(c, 0) << 31) | ((Code(c, 1) & 0x1FFF) << 16) | (Code(c, 2) & 0xFFFF);
    c.Result.SetInt(static_cast<int32_t>(r));
}

void BuiltinAllocMem(TNativeCall& c) {
    size_t size = BlockSize(c.Args[0]->IntValue());
    c.Result.SetInt(size == 0 ? 0 : hostrefs::AddOwned(std::make_unique<TMemoryBlock>(size)));
}

void BuiltinCompareMem(TNativeCall& c) {
    int32_t count = c.Args[2]->IntValue();
    if (count <= 0) {
        c.Result.SetBool(true);
        return;
    }
    const auto& a = BlockOf(c.Args[0]->IntValue()).Bytes;
    const auto& b = BlockOf(c.Args[1]->IntValue()).Bytes;
    if (static_cast<size_t>(count) > a.size() || static_cast<size_t>(count) > b.size())
        throw EMathParserError("Invalid pointer operation");
    c.Result.SetBool(std::memcmp(a.data(), b.data(), static_cast<size_t>(count)) == 0);
}

// ReallocMem and FreeMem (P, Size): P receives the reference of the block resized to
// Size; Size 0 frees it and P becomes 0; P 0 gets a new block.
void BuiltinReallocMem(TParserOperation& n) {
    int32_t ref = n.Arg(0).ToInt32();
    size_t size = BlockSize(n.Arg(1).ToInt32());
    if (ref == 0) {
        n.Arg(0).SetInt(size == 0 ? 0 : hostrefs::AddOwned(std::make_unique<TMemoryBlock>(size)));
        return;
    }
    TMemoryBlock& block = BlockOf(ref);
    if (size == 0) {
        hostrefs::Free(ref);
        n.Arg(0).SetInt(0);
        return;
    }
    block.Resize(size);
}

// One generator per thread: formulas may run on several threads at once.
std::mt19937& Generator() {
    thread_local std::mt19937 generator(5489u);
    return generator;
}

void BuiltinRandom(TNativeCall& c) {
    int32_t range = c.Args[0]->IntValue();
    if (range <= 0) {
        c.Result.SetInt(0);
        return;
    }
    std::uniform_int_distribution<int32_t> dist(0, range - 1);
    c.Result.SetInt(dist(Generator()));
}
void BuiltinRandomize(TNativeCall&) { Generator().seed(std::random_device{}()); }

void BuiltinCreateComObject(TNativeCall&) { RefuseFunction("CreateComObject"); }
void BuiltinCreateOleObject(TNativeCall&) { RefuseFunction("CreateOleObject"); }
void BuiltinCoInitialize(TNativeCall&) { RefuseFunction("CoInitialize"); }
void BuiltinCoUnInitialize(TNativeCall&) { RefuseFunction("CoUnInitialize"); }
void BuiltinShowMessage(TNativeCall&) { RefuseFunction("ShowMessage"); }
void BuiltinMessageBox(TNativeCall&) { RefuseFunction("MessageBox"); }
void BuiltinMessageDlg(TNativeCall&) { RefuseFunction("MessageDlg"); }
void BuiltinFillChar(TNativeCall&) { RefuseFunction("FillChar"); }

const TBuiltinRow SystemTable[] = {
    {"CreateComObject", bfNative, nullptr, 0, fct_System, "Instantiates a single instance of a COM object",
     BuiltinCreateComObject, S, ntVariantRef},
    {"CreateOleObject", bfNative, nullptr, 0, fct_System, "Instantiates a single instance of an Automation object",
     BuiltinCreateOleObject, S, ntVariantRef},
    {"CoInitialize", bfNative, nullptr, 0, fct_System, "Initializes the OLE COM library", BuiltinCoInitialize, A,
     ntInteger},
    {"CoUnInitialize", bfNative, nullptr, 0, fct_System,
     "Closes the OLE COM library, freeing any allocated resources and forceing RPC connections to close",
     BuiltinCoUnInitialize, None, ntNone},
    {"Succeeded", bfNative, nullptr, 0, fct_System, "HResult facility function", BuiltinSucceeded, A, ntBool},
    {"Failed", bfNative, nullptr, 0, fct_System, "HResult facility function", BuiltinFailed, A, ntBool},
    {"ResultCode", bfNative, nullptr, 0, fct_System, "HResult facility function", BuiltinResultCode, A, ntInteger},
    {"ResultFacility", bfNative, nullptr, 0, fct_System, "HResult facility function", BuiltinResultFacility, A,
     ntInteger},
    {"ResultSeverity", bfNative, nullptr, 0, fct_System, "HResult facility function", BuiltinResultSeverity, A,
     ntInteger},
    {"MakeResult", bfNative, nullptr, 0, fct_System, "HResult facility function", BuiltinMakeResult, III, ntInteger},
    {"ShowMessage", bfNative, nullptr, 0, fct_System, "Displays a message box with an OK button", BuiltinShowMessage, S,
     ntNone},
    {"MessageBox", bfNative, nullptr, 0, fct_System, "Displays a message box using standard Windows API function",
     BuiltinMessageBox, ISSA, ntInteger},
    {"MessageDlg", bfNative, nullptr, 0, fct_System, "Displays a message dialog box", BuiltinMessageDlg, SIIA, ntWord},
    {"AllocMem", bfNative, nullptr, 0, fct_System, "Allocates a memory block and initializes each byte to zero",
     BuiltinAllocMem, I, ntInteger},
    {"CompareMem", bfNative, nullptr, 0, fct_System, "Performs a binary comparison of two memory images",
     BuiltinCompareMem, AAI, ntBool},
    {"ReallocMem", bfNode, BuiltinReallocMem, 2, fct_System, "Reallocates a dynamic variable"},
    {"FreeMem", bfNode, BuiltinReallocMem, 2, fct_System, "Disposes of a dynamic variable of a given size"},
    {"FillChar", bfNative, nullptr, 0, fct_System, "Fills contiguous bytes with a specified value", BuiltinFillChar,
     AIB, ntNone},
    {"Random", bfNative, nullptr, 0, fct_System, "Generates random numbers within a specified range", BuiltinRandom, I,
     ntInteger},
    {"Randomize", bfNative, nullptr, 0, fct_System, "Initializes the random number generator with a random value",
     BuiltinRandomize, None, ntNone},
};

// The functions whose values come from state kept apart from a formula's inputs: the
// generator of Random, which Randomize seeds (one per thread, moved on by every formula
// that ran on the thread before), and the references of memory blocks that AllocMem,
// ReallocMem and FreeMem hand out (numbered in the order the threads ask for them). A
// formula that reads them gives other values on another number of threads.
const char* const HiddenStateFunctions[] = {"AllocMem", "FreeMem", "Random", "Randomize", "ReallocMem"};

}  // namespace

std::span<const TBuiltinRow> SystemRows() { return SystemTable; }

std::span<const char* const> HiddenStateFunctionNames() { return HiddenStateFunctions; }

}  // namespace kestro
