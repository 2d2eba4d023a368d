// lqscript's error lines on stderr in the toolchain's one form (script/assembler/diagnostic.h),
// followed, as C compilers do, by the source line they point at.
#pragma once

#include <cstdint>
#include <string>

namespace lq::lqscript {

// "-" is named as GCC names standard input.
const char* diagnostic_file(const char* path);

void print_diagnostic(const char* file, int32_t line, int32_t column, const char* severity,
                      const char* message);

// Line `line` (1-based) of `text` as "    4 | text"; nothing when the text has no such line.
void print_source_line(const char* text, int32_t line);

// The assembler's last failure on `text`, read from `path`: its line (known when it ran with
// debug info) and that line of the text, or where it stopped in the prepared text.
void print_assemble_failure(const char* path, const char* text);

} // namespace lq::lqscript
