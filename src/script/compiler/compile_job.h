// The compile job: named script sources in, one compiled script image out.
//
// A build compiles the source named "main" (with whatever it includes) into assembly text, runs
// the peephole optimiser over the text until it changes no more, and assembles it. The compiler
// hands the optimiser its text with the places where its functions begin, and the optimiser works
// through it function by function, each one stripped of its line marks as soon as it is done. A
// failed build leaves the compiler's report in `messages`: up to 200 characters of the prepared
// text before the failure, then the message, each framed by line feeds.
#pragma once

#include <cstdint>

#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/assembler/script_image.h"
#include "script/compiler/compiler.h"

namespace lq {

int32_t compile_job_init(CompileJob* job, MemoryPool* pool);
// Registers one source under the name of its "#NAME" line (the preprocessor's registration).
[[nodiscard]] int32_t compile_job_add_source(CompileJob* job, const char* text);
// The same for a text of `length` bytes read from a file: a NUL byte inside it, which would end
// the text early without a word, fails the registration with its line in `messages` and
// `diagnostic`.
[[nodiscard]] int32_t compile_job_add_source_text(CompileJob* job, const char* text,
                                                  int32_t length);
// Compiles, optimises and assembles; the image is appended to `image`. `debug_info` may be none.
[[nodiscard]] int32_t compile_job_build(CompileJob* job, MemoryBuffer* image,
                                        DebugInfo* debug_info);
// Compiles and optimises only: the assembly text the assembler would receive.
[[nodiscard]] int32_t compile_job_assembly(CompileJob* job, String* out);
void compile_job_free(CompileJob* job);
// The declared return type of the exported function `name` (compared in upper case, as the image
// compares names) in the last successful build; -1 when it exported no such function.
int32_t compile_job_export_type(const CompileJob* job, const char* name);

// The main pass. `messages`, `diagnostic` and `exports` (of CompileExport, emptied first) may be
// none. With `keep_line_marks` the expression comments keep the marks of their script lines
// (see kLineMark in compiler.h) for the debug info; without, the text has none.
// Removes the script-line marks of the comment lines (see kLineMark) and, with `lines` (of
// int32), appends for every line of the text the script line it belongs to: that of the last
// mark above it in the same function. A table that cannot grow is left empty (no line is known
// then).
void compile_strip_line_marks(String* text, Vector* lines);
// The compiler's text with its marks as the assembler takes it: optimised, then stripped of the
// marks as compile_strip_line_marks does, with the same `lines`. With `starts` (where
// compiler_compile says its functions begin) piece by piece, each piece stripped as soon as it
// is optimised; 1 when the pieces were kept apart (see peephole_optimise_pieces).
int32_t compile_optimise_text(String* text, const Vector* starts, Vector* lines);

// With `pieces` (of int32, emptied first), where each function's text begins in `out`, for
// peephole_optimise_pieces.
[[nodiscard]] int32_t compiler_compile(Vector* sources, String* out, char* messages,
                                       CompileDiagnostic* diagnostic = nullptr,
                                       Vector* exports = nullptr, int32_t keep_line_marks = 0,
                                       Vector* pieces = nullptr);

} // namespace lq
