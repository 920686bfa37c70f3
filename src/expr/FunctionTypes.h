#pragma once
// What a registered function is described by, apart from the registry that holds it: its
// category, the built-in group it belongs to, the type codes of a native routine's
// parameters and result, and the call a native routine receives.
#include <cstdint>

#include "expr/Variant.h"

namespace kestro {

enum TFuncCategory : uint8_t {
    fct_Arithm,
    fct_Aggregate,
    fct_ExpLog,
    fct_Logical,
    fct_Date,
    fct_Trigonom,
    fct_DBFunc,
    fct_UserDef,
    fct_Custom,
    fct_Variant,
    fct_String,
    fct_Convert,
    fct_File,
    fct_System,
    fct_Internal
};

// Function groups that TEPRegFuncs switches on and off.
enum TFuncGroup : int {
    fgDate = 1,
    fgExpLog = 2,
    fgTrigonom = 3,
    fgDB = 4,
    fgVariantString = 5,
    fgConvert = 6,
    fgFile = 7,
    fgSystem = 8
};

// Type codes of native routine parameters and results.
enum TNativeType : uint8_t {
    ntNone = 0,
    ntByte = 1,
    ntBool = 2,
    ntWord = 3,
    ntSmallInt = 4,
    ntInteger = 5,
    ntCardinal = 6,
    ntDouble = 7,
    ntExtended = 8,
    ntVariantDate = 9,
    ntOpenArray = 10,
    ntString = 11,
    ntVariantRef = 12
};

// What a native routine receives: its arguments converted by their type codes (a
// by-reference parameter is the caller's own cell), its data object and its result.
struct TNativeCall {
    Variant* const* Args;
    int Count;
    void* Data;
    Variant& Result;
    // Constructors and methods of script classes: the cell of the class or object
    // reference the call is made on (nullptr for plain routines).
    Variant* Target = nullptr;
};
using TNativeProc = void (*)(TNativeCall& call);

// How a native routine is bound: a plain routine, a constructor of the call's target
// class, or a method of the call's target object.
enum TNativeMode : uint8_t { nmPlain = 0, nmConstructor = 1, nmMethod = 2 };

}  // namespace kestro
