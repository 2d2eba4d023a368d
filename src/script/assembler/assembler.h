// The assembler: one assembly text in, one ScriptImage appended to a MemoryBuffer out.
//
// Two passes run over the prepared text. The first collects labels, aliases, directive values,
// string and memory literals and host names and checks the syntax; the second assigns code
// addresses and encodes every instruction against the instruction table. Label references are
// then patched into integer immediates and the image is written with its checksum.
#pragma once

#include <cstdint>

#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "script/assembler/script_image.h"

namespace lq {

enum class AssembleError : int32_t {
    None = 0,
    SortFailed = 1, // a comment or literal without its end
    OutOfMemory = 2,
    WordTooLong = 3, // 48 characters or more
    BadAssume = 4,
    DuplicateLabel = 5,
    BadExport = 6,
    BadFunction = 7,
    BadDirective = 8,
    UnknownMnemonic = 9,
    OperandMismatch = 10, // the mnemonic exists, no entry accepts these operands
    BadOperand = 11,      // neither an operand form nor a name
    UndefinedLabel = 12,
    AliasChain = 13, // 255 replacements: too long or a cycle
    OddMemoryLiteral = 14,
    BadMemoryLiteral = 15, // a character that is no hexadecimal digit
    BadCell = 16,          // unreadable inside of a LOCAL[...] or GLOBAL[...] form
    BadRegister = 17,      // a register beyond R7
    NotAStatement = 18,
    TooLarge = 19, // the image or the machine's cell count would not fit 32 bits
};

constexpr int32_t kAssembleContextSize = 96;
// Values of the directives that a text leaves out (the compiler always writes them).
constexpr int32_t kDefaultGlobalCount = 0;
constexpr int32_t kDefaultStackSize = 256;
constexpr int32_t kDefaultThreadCount = 1;

// Where the last failed assemble stopped. One record shared by all calls.
struct AssembleFailure {
    AssembleError error;
    // Zero-based line of the prepared text (comments, blank lines and leading spacers removed)
    // at the failure; -1 before the text was prepared.
    int32_t prepared_line;
    // Zero-based line of the text given to assemble; known only when debug info was requested
    // (the line map is kept only then), -1 otherwise.
    int32_t source_line;
    // The last characters (at most 95) of the prepared text read up to the failure.
    char context[kAssembleContextSize];
};

// 1 on success. On failure 0: `out` may hold a partial image that the caller discards, and
// assemble_last_failure() says why. With `debug` (prepared with debug_info_init) the text is
// copied into its source and one LineAddress is appended per instruction.
[[nodiscard]] int32_t assemble(MemoryPool* pool, const char* text, MemoryBuffer* out,
                               DebugInfo* debug);

// The same for a text held in a String: with `debug`, a successful assembly moves the String
// into the debug info's source (when both live in one pool) instead of copying it, and leaves
// `text` empty; otherwise `text` stays as it was.
[[nodiscard]] int32_t assemble_string(MemoryPool* pool, String* text, MemoryBuffer* out,
                                      DebugInfo* debug);

const AssembleFailure* assemble_last_failure();
const char* assemble_error_text(AssembleError error);

} // namespace lq
