#pragma once
// Routines of the operations that are not registered functions.
#include "expr/ParserOperation.h"

namespace kestro {

// The routine of an operator, copy or element opcode.
TNodeRoutine OperatorRoutine(int opcode);
void RunUserFunction(TParserOperation& node);
void RunMethodFunction(TParserOperation& node);
// The routine of the built-in EXP; a run computes it in place for a double argument.
void RoutineExp(TParserOperation& node);

}  // namespace kestro
