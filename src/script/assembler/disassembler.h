// The disassembler: a ScriptImage back to assembly text.
//
// The text starts with the three directives, then one line per instruction: its code address,
// a colon and the instruction as the assembler reads it. An exported label is written on its own
// line before the instruction at its address. Addresses are decimal like jump targets, and a
// word ending in ":" that is not a name is passed over by the assembler, so the text assembles
// back to the same code (label references stay integer addresses).
#pragma once

#include <cstdint>

#include "foundation/string.h"

namespace lq {

enum class DisassembleResult : int32_t {
    Ok = 0,
    TooShort = 1, // fewer bytes than the header
    BadMagic = 2,
    BadSections = 3, // the header's sections do not fit the image
    OutOfMemory = 4,
};

// Appends the text to `out`. Reads only inside the image's sections, whatever their content:
// an undecodable instruction (unknown opcode, truncated operands) ends the listing with a
// comment line, and an operand that points outside its section is written as a comment.
// A checksum mismatch is noted in a comment line and does not stop the listing.
[[nodiscard]] DisassembleResult disassemble(const uint8_t* image, int32_t length, String* out);

const char* disassemble_result_text(DisassembleResult result);

} // namespace lq
