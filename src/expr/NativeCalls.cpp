// Calls of native routines from operation nodes: the arguments are converted by the
// routine's parameter codes, the routine gets its data object and, for constructors
// and methods of script classes, the call's target, and its result is stored by the
// result code.
#include <array>
#include <vector>

#include "expr/BuiltinTables.h"
#include "expr/ParserErrors.h"
#include "expr/RegFuncs.h"

namespace kestro {

namespace {

// Integer rule: the value as a 32-bit integer (halves of reals and currency to even).
void ToNativeInteger(Variant& out, const Variant& in, uint8_t code) {
    int32_t v = in.ToInt32();
    switch (code) {
        case ntByte:
        case ntBool:
            v &= 0xFF;
            break;
        case ntWord:
            v &= 0xFFFF;
            break;
        case ntSmallInt:
            v = static_cast<int16_t>(v & 0xFFFF);
            break;
        default:
            break;
    }
    out.SetInt(v);
}

void ConvertArgument(Variant& out, const Variant& in, uint8_t code) {
    switch (code) {
        case ntByte:
        case ntBool:
        case ntWord:
        case ntSmallInt:
        case ntInteger:
        case ntCardinal:
            ToNativeInteger(out, in, code);
            break;
        case ntDouble:
        case ntExtended:
            out.SetDouble(static_cast<double>(in.ToReal()));
            break;
        case ntString:
            out.SetString(in.ToString());
            break;
        default:
            out = in;
            break;
    }
}

// The low bits of a returned integer; a Boolean counts 1 for true.
int32_t ReturnedInteger(const Variant& value) {
    return value.Kind() == TVarKind::Boolean ? (value.BoolValue() ? 1 : 0) : value.ToInt32();
}

void StoreResult(Variant& r, Variant& value, uint8_t code) {
    switch (code) {
        case ntNone:
            break;
        case ntByte:
        case ntBool:
            r.SetInt(ReturnedInteger(value) & 0xFF);
            break;
        case ntWord:
        case ntSmallInt:
            r.SetInt(ReturnedInteger(value) & 0xFFFF);
            break;
        case ntInteger:
        case ntCardinal:
            r.SetInt(ReturnedInteger(value));
            break;
        case ntDouble:
        case ntExtended:
            r.SetDouble(static_cast<double>(value.ToReal()));
            break;
        case ntString:
            r.SetString(value.ToString());
            break;
        default:
            r = std::move(value);
            break;
    }
}

// The target a constructor or method is called on; plain routines get none.
Variant* CallTarget(const TFuncObj& func, const TParserOperation& node) {
    return func.NativeMode == nmPlain ? nullptr : node.Target;
}

void* CallData(const TFuncObj& func, const TParserOperation& node) { return node.Extra ? node.Extra : func.Data; }

}  // namespace

void CallNativeFunction(TParserOperation& node) {
    const TFuncObj& func = *static_cast<const TFuncObj*>(node.Function);
    const auto& types = func.ParamTypes();
    const int count = node.ArgCount();
    // Arguments that need a conversion get a temporary; by-reference ones are the
    // caller's own cells. Every temporary goes with this frame, also on an error.
    std::array<Variant, 8> local;
    std::vector<Variant> heap;
    Variant* converted = local.data();
    if (count > static_cast<int>(local.size())) {
        heap.resize(count);
        converted = heap.data();
    }
    std::array<Variant*, 8> localPtrs;
    std::vector<Variant*> heapPtrs;
    Variant** ptrs = localPtrs.data();
    if (count > static_cast<int>(localPtrs.size())) {
        heapPtrs.resize(count);
        ptrs = heapPtrs.data();
    }
    for (int i = 0; i < count; ++i) {
        uint8_t code = i < static_cast<int>(types.size()) ? types[i] & 0x7F : uint8_t{ntVariantRef};
        if (code == ntVariantRef || code == ntVariantDate) {
            ptrs[i] = node.Args[i];
        } else {
            ConvertArgument(converted[i], *node.Args[i], code);
            ptrs[i] = &converted[i];
        }
    }
    Variant result;
    if (func.ResultType() == ntNone) result = *node.Result;
    TNativeCall call{ptrs, count, CallData(func, node), result, CallTarget(func, node)};
    func.Proc(call);
    StoreResult(*node.Result, result, func.ResultType());
}

void CallNativeOpenArray(TParserOperation& node) {
    const TFuncObj& func = *static_cast<const TFuncObj*>(node.Function);
    // Copies, so the routine cannot change the caller's variables through them.
    std::vector<Variant> copies;
    copies.reserve(node.Args.size());
    for (Variant* arg : node.Args) copies.push_back(*arg);
    std::vector<Variant*> ptrs;
    ptrs.reserve(copies.size());
    for (Variant& v : copies) ptrs.push_back(&v);
    Variant result;
    if (func.ResultType() == ntNone) result = *node.Result;
    TNativeCall call{ptrs.data(), static_cast<int>(ptrs.size()), CallData(func, node), result, CallTarget(func, node)};
    func.Proc(call);
    StoreResult(*node.Result, result, func.ResultType());
}

}  // namespace kestro
