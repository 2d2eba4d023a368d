// Expression code generation for access to storage: members, indexing, address and
// dereference, assignment, and calls of host and script functions.
//
// A pushed variable is the address of its cell on the machine stack; a pushed address type is
// the address itself. String characters and memory bytes push their index under the address of
// the string or block they belong to.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/compiler/compiler.h"

namespace lq {

[[nodiscard]] int32_t apply_member(Compiler* compiler, String* out, int32_t arrow,
                                   const Operand* left, const Operand* member, Operand* result);
[[nodiscard]] int32_t apply_index(Compiler* compiler, String* out, const Operand* base,
                                  const Operand* index, Operand* result);
[[nodiscard]] int32_t apply_address_of(Compiler* compiler, String* out, const Operand* operand,
                                       Operand* result);
[[nodiscard]] int32_t apply_dereference(Compiler* compiler, String* out, const Operand* operand,
                                        Operand* result);
[[nodiscard]] int32_t apply_assign(Compiler* compiler, String* out, const Operand* left,
                                   const Operand* right, Operand* result);

// A call: tokens[name] is the function name, tokens[close] the ")" of its argument list.
[[nodiscard]] int32_t compile_call(Compiler* compiler, const Vector* tokens, int32_t name,
                                   int32_t close, String* out, Operand* result);

FunctionRecord* find_function(Compiler* compiler, const char* name);
// Files the function just appended to the table in the index of names find_function uses.
void index_function(Compiler* compiler);

} // namespace lq
