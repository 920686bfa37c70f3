#pragma once
// One compiled operation: argument cells, result cell and the routine that computes it.
// Cells exist from the compile on; a run only calls routines on them.
#include <string>
#include <vector>

#include "expr/Variant.h"

namespace kestro {

struct TParserOperation;
class TEvalObj;
class TFuncObj;

// A node routine reads the call's argument cells and writes its result cell.
using TNodeRoutine = void (*)(TParserOperation& node);
// A node method: a node routine bound to an object (call kind 3).
using TNodeMethod = void (*)(void* self, TParserOperation& node);

enum TOpcode : int {
    opNone = 0,
    opNone1 = 1,
    opNeg = 2,
    opAdd = 3,
    opSub = 4,
    opMul = 5,
    opDivide = 6,
    opMod = 7,
    opDiv = 8,
    opIntPower = 9,
    opPower = 10,
    opSquare = 11,
    opCube = 12,
    opFourth = 13,
    opLt = 14,
    opLe = 15,
    opGt = 16,
    opGe = 17,
    opEq = 18,
    opNe = 19,
    opXor = 20,
    opOr = 21,
    opAnd = 22,
    opNot = 23,
    opBitNot = 24,
    opShl = 25,
    opShr = 26,
    opFunction = 27,
    opUserFunction = 28,
    opMethodFunction = 30,
    opObjectRead = 31,
    opObjectWrite = 32,
    opObjectCreate = 33,
    opObjectMember = 34,
    opElementRead = 35,
    opElementWrite = 36,
    opCopy = 37
};

struct TParserOperation {
    // What a run reads first, together.
    int Opcode = opNone;
    Variant* Arg1 = nullptr;
    Variant* Arg2 = nullptr;
    Variant* Result = nullptr;
    TParserOperation* Next = nullptr;
    TNodeRoutine Routine = nullptr;
    Variant* Arg3 = nullptr;
    std::vector<Variant*> Args;
    void* Function = nullptr;  // TFuncObj, the user function's TEvalObj, or the owning TEvalObj
    std::string Name;
    Variant* Target = nullptr;
    int Member = -1;
    int Line = 0;
    int Column = 0;
    TEvalObj* Evaluator = nullptr;
    void* Extra = nullptr;

    int ArgCount() const { return static_cast<int>(Args.size()); }
    Variant& Arg(int index) const { return *Args[index]; }
};

}  // namespace kestro
