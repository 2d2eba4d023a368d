// Operand texts of the assembly language: classification into an OperandKind and the readers
// for each form. Everything here works on the text alone; label and alias lookups belong to the
// assembler.
#pragma once

#include <cstdint>

#include "script/assembler/instruction_table.h"
#include "script/assembler/script_image.h"

namespace lq {

// Names: "A" to "Z", digits and underscore, not starting with a digit (texts are upper case by
// the time they are looked at).
int32_t operand_is_name(const char* text, int32_t length);

// Decimal with an optional "-", or "0X" and hexadecimal digits; the value wraps in 32 bits.
[[nodiscard]] int32_t operand_read_int(const char* text, int32_t length, int32_t* value);
// Decimal with an optional "-" and exactly one "." (0.5, -2.25, .5, 5.); no exponent.
int32_t operand_is_float(const char* text, int32_t length);

// The OperandKind bit of an operand text, tested in the language's order; labels are not known
// here, so a name gives 0 like any unclassifiable text. The kind says only which form the text has:
// the reader of that form may still reject it (an odd memory literal, R9, GLOBAL[X]).
uint32_t operand_classify(const char* text, int32_t length);

// The inside of LOCAL[...] / GLOBAL[...] (already alias-resolved) into a type code and word.
// `global` selects the GLOBAL rules (which also accept BP, BP+n, SP and SP+n).
[[nodiscard]] int32_t operand_read_cell(const char* inside, int32_t length, int32_t global,
                                        OperandCode* type, int32_t* word);

// Register number of "R"n, only for R0 to R7.
[[nodiscard]] int32_t operand_read_register(const char* text, int32_t length, int32_t* number);

// Result of reading a memory literal's digits.
enum class MemoryLiteralResult : int32_t {
    Ok = 0,
    OddDigits = 1,
    NotHex = 2,
};

// The digits between the at signs, two per byte, either case. With `bytes` none only checks;
// otherwise writes length / 2 bytes.
MemoryLiteralResult operand_read_memory(const char* digits, int32_t length, uint8_t* bytes);

// The text between the quotes with escapes applied: \" \n \r \t (either case) and \\; any other
// backslash pair is kept as it is. Writes at most `length` bytes and returns the count.
int32_t operand_unescape(const char* content, int32_t length, char* out);

} // namespace lq
