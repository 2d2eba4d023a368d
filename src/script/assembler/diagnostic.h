// The toolchain's errors in the form C compilers print them and editors read them:
//
//     FILE:LINE:COLUMN: SEVERITY: MESSAGE
//
// LINE and COLUMN appear only where known (a value of 0 or less leaves the field out, and
// COLUMN needs LINE), so "function.c:12: error: Unexpected opcode." and "prog.img: error: ..."
// are the short forms. Problem matchers (VS Code's $gcc, Emacs's compilation mode) find the file
// and the line in every form that has a line. The compiler, the assembler and the machine's
// run-time errors are all written through this one function, in the tools and in the launcher's
// console.
#pragma once

#include <cstdint>

namespace lq {

constexpr const char* kSeverityError = "error";
constexpr const char* kSeverityNote = "note";

// Writes the line (without a line break) into `out`, cut to fit; returns its length.
int32_t diagnostic_format(char* out, int32_t size, const char* file, int32_t line, int32_t column,
                          const char* severity, const char* message);

} // namespace lq
