// Expression code generation: operator-precedence evaluation of a token list into stack-machine
// assembly text.
//
// Every intermediate result lives on the machine's stack: an operator loads its right operand
// into R2 and its left into R1, applies one instruction and pushes R1. Operations on two
// constants are done at compile time. The final operand is left for the caller to load into R1.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/compiler/reference/compiler.h"

namespace lq::compiler_reference {

// Evaluates tokens [first, end) of a token list (ExprToken elements) and appends the code.
[[nodiscard]] int32_t evaluate_expression(Compiler* compiler, const Vector* tokens, int32_t first,
                                          int32_t end, String* out, Operand* result);

// The code that brings an operand's value into R1 or R2; 0 for an operand that cannot be loaded.
[[nodiscard]] int32_t load_r1(Compiler* compiler, String* out, const Operand* operand);
[[nodiscard]] int32_t load_r2(Compiler* compiler, String* out, const Operand* operand);

} // namespace lq::compiler_reference
