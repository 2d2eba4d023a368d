// Declarations and types: variables of the basic types, struct variables, struct definitions,
// and where every variable lives (its slot).
//
// Globals take consecutive cells from 0 in declaration order. Locals are numbered from the frame
// base downwards: a new local's slot is the last local's slot plus its own size, so the cells of
// a local array lie between its slot and the previous local's. Parameters have negative slots.
#pragma once

#include <cstdint>

#include "script/compiler/reference/compiler.h"

namespace lq::compiler_reference {

// Not empty, not starting with a digit, not reserved; letters, digits, underscores and colons.
int32_t is_identifier(const char* text);
int32_t is_reserved_word(const char* text);
// The basic type of "INT", "HANDLE", "STRING", "FLOAT", "MEMORY" (and "VOID" when allowed), or -1.
int32_t basic_type_of(const char* word, int32_t allow_void);

const StructRecord* find_struct(const Compiler* compiler, const char* name);
int32_t struct_index_of(const Compiler* compiler, const char* name);
const StructRecord* struct_at(const Compiler* compiler, int32_t index);

// First record of that exact name, or none.
VariableRecord* find_variable(const Vector* table, const char* name);
// Gives the record its slot after the last local and appends it (the record's strings move in).
[[nodiscard]] int32_t add_local(Compiler* compiler, VariableRecord* record);
// Drops the locals whose depth is at least `depth`.
void remove_locals(Compiler* compiler, int32_t depth);
void clear_locals(Compiler* compiler);

// The three declaration forms; the statement loop rewinds to the type word (or after "STRUCT",
// to the struct's name) before calling them.
[[nodiscard]] int32_t declare_variables(Compiler* compiler);
[[nodiscard]] int32_t declare_struct_variables(Compiler* compiler);
[[nodiscard]] int32_t define_struct(Compiler* compiler);

} // namespace lq::compiler_reference
