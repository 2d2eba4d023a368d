// Functions, host declarations and the boot code.
//
// A script function's frame, as seen from BP after its prologue: the first parameter at
// LOCAL[-2], the next at LOCAL[-3] and so on; LOCAL[0] and LOCAL[-1] hold the saved frame base
// and the return address; locals from LOCAL[1] on. The caller pushes the arguments last to first
// and removes them after the call. The finished text starts with the three directives and the
// exported "_BOOT" function that initialises the globals, then every function in source order.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "script/compiler/reference/compiler.h"

namespace lq::compiler_reference {

// With the lexer before the return type; kind 0 host, 1 exported, 2 inline.
[[nodiscard]] int32_t parse_function_header(Compiler* compiler, int32_t kind);
// At the body's "{".
[[nodiscard]] int32_t begin_function_body(Compiler* compiler);
// Builds the header text and inserts it where the body began.
[[nodiscard]] int32_t emit_function_header(Compiler* compiler);
// At the body's "}": header, epilogue, and the compiler leaves the function.
[[nodiscard]] int32_t finish_function_body(Compiler* compiler);
// Checks (and converts) the value in R1 for the function's return type.
[[nodiscard]] int32_t check_return_value(Compiler* compiler, const Operand* result);
// At the end of the text: the complete assembly text into `out`.
[[nodiscard]] int32_t emit_boot_and_output(Compiler* compiler, String* out);

} // namespace lq::compiler_reference
