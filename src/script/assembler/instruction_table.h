// The instruction set of the script machine, defined once: the assembler matches lines against
// it, the interpreter takes operand counts from it and the disassembler its mnemonics.
//
// A line is matched against the entries of its mnemonic in table order; the first entry whose
// every operand kind is in the operand's mask wins. Opcodes are not in table order, and MEMTRM has
// two entries (the second admits an integer literal as destination).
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

// The machine's opcodes: the byte stored at the start of every encoded instruction.
enum class Opcode : uint8_t {
    MOV = 1,
    ADD = 2,
    SUB = 3,
    DIV = 4,
    MUL = 5,
    MOD = 6,
    SHL = 7,
    SHR = 8,
    AND = 9,
    OR = 10,
    XOR = 11,
    ANDL = 12,
    ORL = 13,
    POW = 14,
    SIN = 15,
    COS = 16,
    INT = 17,
    FLT = 18,
    STRLEN = 19,
    STRCAT = 20,
    STRREP = 21,
    STRCHR = 22,
    STRTOI = 23,
    STRTOF = 24,
    STRFRI = 25,
    STRFRF = 26,
    STRSET = 27,
    STRFIND = 28,
    STRCUT = 29,
    STRTMEM = 30,
    ASC = 31,
    MEMBYTE = 32,
    MEMSET = 33,
    MEMFIND = 34,
    MEMLEN = 35,
    MEMTRM = 36,
    MEMCAT = 37,
    MEMTSTR = 38,
    DATACPY = 39,
    INV = 40,
    NOT = 41,
    NEG = 42,
    JMP = 43,
    JE = 44,
    JNE = 45,
    JGE = 46,
    JLE = 47,
    JG = 48,
    JL = 49,
    LGE = 50,
    LGNE = 51,
    LGZ = 52,
    LGGZ = 53,
    LGGEZ = 54,
    LGLZ = 55,
    LGLEZ = 56,
    CALL = 57,
    PUSH = 58,
    POP = 59,
    POPN = 60,
    ADR = 61,
    RET = 62,
    NOP = 63,
    BPX = 64,
    WAIT = 65,
    SIGNAL = 66,
};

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

struct InstructionDef {
    char mnemonic[kMnemonicSize]; // upper case, zero-terminated
    uint8_t opcode;
    uint8_t operand_count;        // 0 to 3
    uint32_t masks[kMaxOperands]; // 0 for absent operands
};

constexpr int32_t kInstructionCount = 67;

constexpr InstructionDef kInstructionTable[kInstructionCount] = {
    {"MOV",
     1,
     2,
     {kMaskMoveDest, kMaskMoveSource, 0}}, // d := a (any value; IP, SP, BP take an integer)
    {"ADD", 2, 2, {kMaskMoveDest, kMaskArithSource, 0}},    // d := d + a (IP, SP, BP may be moved)
    {"SUB", 3, 2, {kMaskMoveDest, kMaskNumber, 0}},         // d := d - a
    {"DIV", 4, 2, {kMaskDest, kMaskNumber, 0}},             // d := d / a
    {"MUL", 5, 2, {kMaskDest, kMaskNumber, 0}},             // d := d * a
    {"MOD", 6, 2, {kMaskDest, kMaskInt, 0}},                // d := d mod a
    {"SHL", 7, 2, {kMaskDest, kMaskInt, 0}},                // d := d << a
    {"SHR", 8, 2, {kMaskDest, kMaskInt, 0}},                // d := d >> a (arithmetic)
    {"AND", 9, 2, {kMaskDest, kMaskNumber, 0}},             // d := d & a
    {"ANDL", 12, 2, {kMaskDest, kMaskNumber, 0}},           // d := d && a (0 or 1)
    {"ORL", 13, 2, {kMaskDest, kMaskNumber, 0}},            // d := d || a (0 or 1)
    {"OR", 10, 2, {kMaskDest, kMaskNumber, 0}},             // d := d | a
    {"XOR", 11, 2, {kMaskDest, kMaskNumber, 0}},            // d := d ^ a
    {"POW", 14, 2, {kMaskDest, kMaskNumber, 0}},            // d := d to the power a
    {"SIN", 15, 2, {kMaskDest, kMaskNumber, 0}},            // d := sine of a
    {"COS", 16, 2, {kMaskDest, kMaskNumber, 0}},            // d := cosine of a
    {"INT", 17, 1, {kMaskDest, 0, 0}},                      // d := d truncated to an integer
    {"FLT", 18, 1, {kMaskDest, 0, 0}},                      // d := d as a float
    {"STRLEN", 19, 2, {kMaskDest, kMaskText, 0}},           // d := length of text a
    {"STRCAT", 20, 2, {kMaskDest, kMaskText, 0}},           // text d := d followed by a
    {"STRREP", 21, 3, {kMaskDest, kMaskText, kMaskText}},   // in text d replace every a by b
    {"STRCHR", 22, 3, {kMaskDest, kMaskText, kMaskInt}},    // d := byte b of text a
    {"STRTOI", 23, 2, {kMaskDest, kMaskText, 0}},           // d := integer read from text a
    {"STRTOF", 24, 2, {kMaskDest, kMaskText, 0}},           // d := float read from text a
    {"STRFRI", 25, 2, {kMaskDest, kMaskInt, 0}},            // d := decimal text of a
    {"STRFRF", 26, 2, {kMaskDest, kMaskFloat, 0}},          // d := text of float a
    {"STRTMEM", 30, 1, {kMaskDest, 0, 0}},                  // d := text d's buffer as a byte block
    {"STRSET", 27, 3, {kMaskDest, kMaskInt, kMaskIntText}}, // byte a of text d := b
    {"STRFIND", 28, 3, {kMaskDest, kMaskText, kMaskText}},  // d := index of text b in text a, or -1
    {"STRCUT", 29, 3, {kMaskDest, kMaskInt, kMaskInt}},     // text d := its characters a to b
    {"ASC", 31, 2, {kMaskDest, kMaskText, 0}},              // d := first byte of text a (signed)
    {"MEMBYTE", 32, 3, {kMaskDest, kMaskInt, kMaskBlock}},  // d := byte b of block a
    {"MEMSET", 33, 3, {kMaskDest, kMaskInt, kMaskNumber}},  // byte a of block d := b
    {"MEMTRM", 36, 3, {kMaskDest, kMaskInt, kMaskInt}},     // block d := its b bytes from a
    {"MEMFIND",
     34,
     3,
     {kMaskDest, kMaskBlock, kMaskBlock}},             // d := position of block b in block a, or -1
    {"MEMLEN", 35, 2, {kMaskDest, kMaskBlock, 0}},     // d := used size of block a
    {"MEMCAT", 37, 2, {kMaskDest, kMaskBlock, 0}},     // block d := d followed by a
    {"MEMTSTR", 38, 1, {kMaskDest, 0, 0}},             // d := block d as a text
    {"MEMTRM", 36, 3, {kMaskInt, kMaskInt, kMaskInt}}, // the same with an integer as d
    {"DATACPY", 39, 3, {kMaskInt, kMaskInt, kMaskInt}},     // copy c cells from cell b to cell a
    {"NEG", 42, 1, {kMaskDest, 0, 0}},                      // d := -d
    {"INV", 40, 1, {kMaskDest, 0, 0}},                      // d := ~d
    {"NOT", 41, 1, {kMaskDest, 0, 0}},                      // d := !d (0 or 1)
    {"JMP", 43, 1, {kMaskTarget, 0, 0}},                    // ip := a
    {"JE", 44, 3, {kMaskValue, kMaskValue, kMaskTarget}},   // jump to c when a == b (same type)
    {"JNE", 45, 3, {kMaskValue, kMaskValue, kMaskTarget}},  // jump to c when a != b (same type)
    {"JLE", 47, 3, {kMaskValue, kMaskValue, kMaskTarget}},  // jump to c when a <= b
    {"JGE", 46, 3, {kMaskValue, kMaskValue, kMaskTarget}},  // jump to c when a >= b
    {"JL", 49, 3, {kMaskValue, kMaskValue, kMaskTarget}},   // jump to c when a < b
    {"JG", 48, 3, {kMaskValue, kMaskValue, kMaskTarget}},   // jump to c when a > b
    {"LGE", 50, 3, {kMaskTarget, kMaskValue, kMaskValue}},  // d := (a == b)
    {"LGNE", 51, 3, {kMaskTarget, kMaskValue, kMaskValue}}, // d := (a != b)
    {"LGZ", 52, 1, {kMaskDest, 0, 0}},                      // d := (d == 0)
    {"LGGZ", 53, 1, {kMaskDest, 0, 0}},                     // d := (d > 0)
    {"LGGEZ", 54, 1, {kMaskDest, 0, 0}},                    // d := (d >= 0)
    {"LGLZ", 55, 1, {kMaskDest, 0, 0}},                     // d := (d < 0)
    {"LGLEZ", 56, 1, {kMaskDest, 0, 0}},                    // d := (d <= 0)
    {"CALL", 57, 1, {kMaskCallee, 0, 0}},       // call script address or host function a
    {"PUSH", 58, 1, {kMaskPushSource, 0, 0}},   // push a copy of a
    {"POP", 59, 1, {kMaskPopDest, 0, 0}},       // move the top cell into d
    {"POPN", 60, 1, {kMaskInt, 0, 0}},          // drop a cells
    {"ADR", 61, 2, {kMaskDest, kMaskCell, 0}},  // d := index of the cell a designates
    {"RET", 62, 0, {0, 0, 0}},                  // return to the address on the stack
    {"NOP", 63, 0, {0, 0, 0}},                  // nothing
    {"BPX", 64, 0, {0, 0, 0}},                  // breakpoint (debug mode only)
    {"WAIT", 65, 1, {kMaskInt, 0, 0}},          // block while signal a is not 0
    {"SIGNAL", 66, 2, {kMaskInt, kMaskInt, 0}}, // signal a := b
};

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
