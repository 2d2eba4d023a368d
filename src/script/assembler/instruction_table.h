// The instruction set of the script machine, defined once: the assembler matches lines against
// it, the interpreter takes operand counts from it and the disassembler its mnemonics; the opcode
// enum, the table and the operand counts are all expanded from LQ_INSTRUCTIONS.
//
// A line is matched against the entries of its mnemonic in list order; the first entry whose
// every operand kind is in the operand's mask wins. Opcodes are not in list order, and MEMTRM has
// two entries (the second, a Y line, admits an integer literal as destination).
#pragma once

#include <cstdint>

namespace lq {

// One bit per operand class of the assembly text; the masks below are sums of these bits.
enum class OperandKind : uint32_t {
    Int = 1,
    Float = 2,
    Register = 4,
    Local = 8,
    Global = 16,
    String = 32,
    Label = 64,
    Host = 128,
    Memory = 256,
    IP = 512,
    SP = 1024,
    BP = 2048,
};

constexpr uint32_t operand_kind_bit(OperandKind kind) {
    return static_cast<uint32_t>(kind);
}

constexpr int32_t kOpcodeFirst = 1;
constexpr int32_t kOpcodeLast = 66;
constexpr int32_t kMaxOperands = 3;
constexpr int32_t kMnemonicSize = 16;

// Operand masks (sums of OperandKind bits); "value kinds" are Int, Float, Register, Local,
// Global and String.
constexpr uint32_t kMaskCell = 24;          // Local, Global
constexpr uint32_t kMaskDest = 28;          // Register, Local, Global
constexpr uint32_t kMaskInt = 29;           // Int, Register, Local, Global
constexpr uint32_t kMaskFloat = 30;         // Float, Register, Local, Global
constexpr uint32_t kMaskNumber = 31;        // Int, Float, Register, Local, Global
constexpr uint32_t kMaskText = 60;          // Register, Local, Global, String
constexpr uint32_t kMaskIntText = 61;       // Int, Register, Local, Global, String
constexpr uint32_t kMaskValue = 63;         // Int, Float, Register, Local, Global, String
constexpr uint32_t kMaskTarget = 93;        // Int, Register, Local, Global, Label
constexpr uint32_t kMaskCallee = 220;       // Register, Local, Global, Label, Host
constexpr uint32_t kMaskBlock = 284;        // Register, Local, Global, Memory
constexpr uint32_t kMaskPopDest = 3100;     // Register, Local, Global, SP, BP
constexpr uint32_t kMaskPushSource = 3199;  // Value kinds, Label, SP, BP
constexpr uint32_t kMaskMoveDest = 3612;    // Register, Local, Global, IP, SP, BP
constexpr uint32_t kMaskArithSource = 3615; // Int, Float, Register, Local, Global, IP, SP, BP
constexpr uint32_t kMaskMoveSource = 3903;  // Value kinds, Memory, IP, SP, BP
constexpr uint32_t kMaskNone = 0;           // no operand

// Every instruction: X(mnemonic, opcode, operand count, masks of the operands a, b, c) with what
// it does; Y lines are further forms of a mnemonic listed before (same opcode and count).
// clang-format off
#define LQ_INSTRUCTIONS(X, Y)                                                                     \
    X(MOV, 1, 2, MoveDest, MoveSource, None) /* d := a (any value; IP, SP, BP take an integer) */ \
    X(ADD, 2, 2, MoveDest, ArithSource, None) /* d := d + a (IP, SP, BP may be moved) */          \
    X(SUB, 3, 2, MoveDest, Number, None) /* d := d - a */                                         \
    X(DIV, 4, 2, Dest, Number, None) /* d := d / a */                                             \
    X(MUL, 5, 2, Dest, Number, None) /* d := d * a */                                             \
    X(MOD, 6, 2, Dest, Int, None) /* d := d mod a */                                              \
    X(SHL, 7, 2, Dest, Int, None) /* d := d << a */                                               \
    X(SHR, 8, 2, Dest, Int, None) /* d := d >> a (arithmetic) */                                  \
    X(AND, 9, 2, Dest, Number, None) /* d := d & a */                                             \
    X(ANDL, 12, 2, Dest, Number, None) /* d := d && a (0 or 1) */                                 \
    X(ORL, 13, 2, Dest, Number, None) /* d := d || a (0 or 1) */                                  \
    X(OR, 10, 2, Dest, Number, None) /* d := d | a */                                             \
    X(XOR, 11, 2, Dest, Number, None) /* d := d ^ a */                                            \
    X(POW, 14, 2, Dest, Number, None) /* d := d to the power a */                                 \
    X(SIN, 15, 2, Dest, Number, None) /* d := sine of a */                                        \
    X(COS, 16, 2, Dest, Number, None) /* d := cosine of a */                                      \
    X(INT, 17, 1, Dest, None, None) /* d := d truncated to an integer */                          \
    X(FLT, 18, 1, Dest, None, None) /* d := d as a float */                                       \
    X(STRLEN, 19, 2, Dest, Text, None) /* d := length of text a */                                \
    X(STRCAT, 20, 2, Dest, Text, None) /* text d := d followed by a */                            \
    X(STRREP, 21, 3, Dest, Text, Text) /* in text d replace every a by b */                       \
    X(STRCHR, 22, 3, Dest, Text, Int) /* d := byte b of text a */                                 \
    X(STRTOI, 23, 2, Dest, Text, None) /* d := integer read from text a */                        \
    X(STRTOF, 24, 2, Dest, Text, None) /* d := float read from text a */                          \
    X(STRFRI, 25, 2, Dest, Int, None) /* d := decimal text of a */                                \
    X(STRFRF, 26, 2, Dest, Float, None) /* d := text of float a */                                \
    X(STRTMEM, 30, 1, Dest, None, None) /* d := text d's buffer as a byte block */                \
    X(STRSET, 27, 3, Dest, Int, IntText) /* byte a of text d := b */                              \
    X(STRFIND, 28, 3, Dest, Text, Text) /* d := index of text b in text a, or -1 */               \
    X(STRCUT, 29, 3, Dest, Int, Int) /* text d := its characters a to b */                        \
    X(ASC, 31, 2, Dest, Text, None) /* d := first byte of text a (signed) */                      \
    X(MEMBYTE, 32, 3, Dest, Int, Block) /* d := byte b of block a */                              \
    X(MEMSET, 33, 3, Dest, Int, Number) /* byte a of block d := b */                              \
    X(MEMTRM, 36, 3, Dest, Int, Int) /* block d := its b bytes from a */                          \
    X(MEMFIND, 34, 3, Dest, Block, Block) /* d := position of block b in block a, or -1 */        \
    X(MEMLEN, 35, 2, Dest, Block, None) /* d := used size of block a */                           \
    X(MEMCAT, 37, 2, Dest, Block, None) /* block d := d followed by a */                          \
    X(MEMTSTR, 38, 1, Dest, None, None) /* d := block d as a text */                              \
    Y(MEMTRM, 36, 3, Int, Int, Int) /* the same with an integer as d */                           \
    X(DATACPY, 39, 3, Int, Int, Int) /* copy c cells from cell b to cell a */                     \
    X(NEG, 42, 1, Dest, None, None) /* d := -d */                                                 \
    X(INV, 40, 1, Dest, None, None) /* d := ~d */                                                 \
    X(NOT, 41, 1, Dest, None, None) /* d := !d (0 or 1) */                                        \
    X(JMP, 43, 1, Target, None, None) /* ip := a */                                               \
    X(JE, 44, 3, Value, Value, Target) /* jump to c when a == b (same type) */                    \
    X(JNE, 45, 3, Value, Value, Target) /* jump to c when a != b (same type) */                   \
    X(JLE, 47, 3, Value, Value, Target) /* jump to c when a <= b */                               \
    X(JGE, 46, 3, Value, Value, Target) /* jump to c when a >= b */                               \
    X(JL, 49, 3, Value, Value, Target) /* jump to c when a < b */                                 \
    X(JG, 48, 3, Value, Value, Target) /* jump to c when a > b */                                 \
    X(LGE, 50, 3, Target, Value, Value) /* d := (a == b) */                                       \
    X(LGNE, 51, 3, Target, Value, Value) /* d := (a != b) */                                      \
    X(LGZ, 52, 1, Dest, None, None) /* d := (d == 0) */                                           \
    X(LGGZ, 53, 1, Dest, None, None) /* d := (d > 0) */                                           \
    X(LGGEZ, 54, 1, Dest, None, None) /* d := (d >= 0) */                                         \
    X(LGLZ, 55, 1, Dest, None, None) /* d := (d < 0) */                                           \
    X(LGLEZ, 56, 1, Dest, None, None) /* d := (d <= 0) */                                         \
    X(CALL, 57, 1, Callee, None, None) /* call script address or host function a */               \
    X(PUSH, 58, 1, PushSource, None, None) /* push a copy of a */                                 \
    X(POP, 59, 1, PopDest, None, None) /* move the top cell into d */                             \
    X(POPN, 60, 1, Int, None, None) /* drop a cells */                                            \
    X(ADR, 61, 2, Dest, Cell, None) /* d := index of the cell a designates */                     \
    X(RET, 62, 0, None, None, None) /* return to the address on the stack */                      \
    X(NOP, 63, 0, None, None, None) /* nothing */                                                 \
    X(BPX, 64, 0, None, None, None) /* breakpoint (debug mode only) */                            \
    X(WAIT, 65, 1, Int, None, None) /* block while signal a is not 0 */                           \
    X(SIGNAL, 66, 2, Int, Int, None) /* signal a := b */
// clang-format on

// The machine's opcodes: the byte stored at the start of every encoded instruction.
#define LQ_OPCODE_ENUM(name, opcode, count, a, b, c) name = opcode,
#define LQ_OPCODE_SKIP(name, opcode, count, a, b, c)
enum class Opcode : uint8_t { LQ_INSTRUCTIONS(LQ_OPCODE_ENUM, LQ_OPCODE_SKIP) };
#undef LQ_OPCODE_ENUM
#undef LQ_OPCODE_SKIP

struct InstructionDef {
    char mnemonic[kMnemonicSize]; // upper case, zero-terminated
    uint8_t opcode;
    uint8_t operand_count;        // 0 to 3
    uint32_t masks[kMaxOperands]; // 0 for absent operands
};

#define LQ_INSTRUCTION_COUNT(name, opcode, count, a, b, c) +1
constexpr int32_t kInstructionCount = 0 LQ_INSTRUCTIONS(LQ_INSTRUCTION_COUNT, LQ_INSTRUCTION_COUNT);
#undef LQ_INSTRUCTION_COUNT

#define LQ_INSTRUCTION_DEF(name, opcode, count, a, b, c)                                           \
    {#name, opcode, count, {kMask##a, kMask##b, kMask##c}},
constexpr InstructionDef kInstructionTable[kInstructionCount] = {
    LQ_INSTRUCTIONS(LQ_INSTRUCTION_DEF, LQ_INSTRUCTION_DEF)};
#undef LQ_INSTRUCTION_DEF

// The first table entry of an opcode (both MEMTRM entries share name and operand count), or
// none for a byte that is no opcode.
constexpr const InstructionDef* instruction_find_opcode(int32_t opcode) {
    for (const InstructionDef& def : kInstructionTable) {
        if (def.opcode == opcode) {
            return &def;
        }
    }
    return nullptr;
}

// Operand count of an opcode, -1 for a byte that is no opcode. A lookup table keeps the
// interpreter's decode step a single load.
struct OpcodeOperandCounts {
    int8_t counts[256];
};

constexpr OpcodeOperandCounts make_opcode_operand_counts() {
    OpcodeOperandCounts table{};
    for (int32_t i = 0; i < 256; ++i) {
        table.counts[i] = -1;
    }
    for (const InstructionDef& def : kInstructionTable) {
        table.counts[def.opcode] = static_cast<int8_t>(def.operand_count);
    }
    return table;
}

constexpr OpcodeOperandCounts kOpcodeOperandCounts = make_opcode_operand_counts();

constexpr int32_t opcode_operand_count(int32_t opcode) {
    return (opcode < 0 || opcode > 255) ? -1 : kOpcodeOperandCounts.counts[opcode];
}

} // namespace lq
