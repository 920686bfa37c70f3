#pragma once
// Rows of the built-in function groups. Each group is a table in registration order;
// registering a group adds its rows and removing it deletes exactly those names.
#include <cstdint>
#include <span>

#include "expr/FunctionTypes.h"
#include "expr/ParserOperation.h"

namespace kestro {

class TFuncStringList;

enum TBuiltinForm : uint8_t {
    bfNodeIfAbsent,  // node routine, skipped when the name is registered
    bfNode,          // node routine, a registered name raises
    bfNative         // native routine with type codes
};

struct TBuiltinRow {
    const char* Name;
    TBuiltinForm Form;
    TNodeRoutine Routine;  // node forms
    int ArgCount;          // node forms; -1 any number
    TFuncCategory Category;
    const char* Descr;
    TNativeProc Native = nullptr;         // native form
    std::span<const uint8_t> Types = {};  // native form: parameter codes
    uint8_t ResultType = 0;               // native form
    bool WritesArguments = false;         // node form: the routine changes an argument cell
};

// The rows of a group (1 to 8); groups not built yet have none.
std::span<const TBuiltinRow> BuiltinGroupRows(int group);
std::span<const TBuiltinRow> ExpLogRows();
std::span<const TBuiltinRow> TrigonomRows();
std::span<const TBuiltinRow> CoreRows();
std::span<const TBuiltinRow> DateRows();
std::span<const TBuiltinRow> DatasetRows();
std::span<const TBuiltinRow> VariantStringRows();
std::span<const TBuiltinRow> ConvertRows();
std::span<const TBuiltinRow> FileRows();
std::span<const TBuiltinRow> SystemRows();
// The names of the file group's functions that ask the file system, and of the system
// group's functions that read state kept apart from a formula's inputs (see
// TEPRegFuncs::RefuseOutsideInputs).
std::span<const char* const> FileSystemFunctionNames();
std::span<const char* const> HiddenStateFunctionNames();

void AddBuiltinRow(TFuncStringList& list, const TBuiltinRow& row);

// Routine that calls a native function with a fixed argument count: converts the
// arguments by their type codes, calls the routine and stores its result by the
// result code.
void CallNativeFunction(TParserOperation& node);
// Routine of a native function that takes any number of arguments as one array of copies.
void CallNativeOpenArray(TParserOperation& node);

}  // namespace kestro
