// Expression parsing: an expression text becomes a flat list of tokens, checked by a small
// state machine that says which kind of token may follow which; literal and identifier tokens
// become operands. The evaluation by precedence is expression_codegen.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/compiler/compiler.h"

namespace lq {

// Token kinds; operand class and precedence are given where the tokeniser makes them.
constexpr int32_t kTokOperand = 0;
constexpr int32_t kTokFunction = 1;
constexpr int32_t kTokAdd = 2;
constexpr int32_t kTokIncrement = 3;
constexpr int32_t kTokPlus = 4; // unary
constexpr int32_t kTokSubtract = 5;
constexpr int32_t kTokDecrement = 6;
constexpr int32_t kTokMinus = 7; // unary
constexpr int32_t kTokMultiply = 8;
constexpr int32_t kTokDivide = 9;
constexpr int32_t kTokBitAnd = 10;
constexpr int32_t kTokBitOr = 11;
constexpr int32_t kTokNot = 12;
constexpr int32_t kTokXor = 13;
constexpr int32_t kTokInvert = 14;
constexpr int32_t kTokModulo = 15;
constexpr int32_t kTokShiftLeft = 16;
constexpr int32_t kTokShiftRight = 17;
constexpr int32_t kTokMember = 18;
constexpr int32_t kTokComma = 19;
constexpr int32_t kTokOpen = 20;  // also the start marker (precedence 0)
constexpr int32_t kTokClose = 21; // also the end marker (precedence 0)
constexpr int32_t kTokIndexOpen = 22;
constexpr int32_t kTokIndexClose = 23;
constexpr int32_t kTokGreater = 24;
constexpr int32_t kTokGreaterEqual = 25;
constexpr int32_t kTokLess = 26;
constexpr int32_t kTokLessEqual = 27;
constexpr int32_t kTokNotEqual = 28;
constexpr int32_t kTokAssign = 29;
constexpr int32_t kTokEqual = 30;
constexpr int32_t kTokLogicalAnd = 31;
constexpr int32_t kTokLogicalOr = 32;
constexpr int32_t kTokDereference = 33;
constexpr int32_t kTokAddressOf = 34;
constexpr int32_t kTokArrow = 35;
constexpr int32_t kTokCastInt = 36;
constexpr int32_t kTokCastFloat = 37;
constexpr int32_t kTokCastString = 38;
constexpr int32_t kTokCastMemory = 39;
constexpr int32_t kTokStrlen = 40;
constexpr int32_t kTokMemlen = 41;

// Operand classes of kind-0 tokens.
constexpr int32_t kClassContainer = 2;
constexpr int32_t kClassNumber = 3;
constexpr int32_t kClassIdentifier = 4;

struct ExprToken {
    int32_t kind;
    int32_t operand_class;
    int32_t precedence;
    String text;         // a view into the expression's token texts (not owned)
    int32_t text_offset; // where in those texts
};

// Operator ids of the operator stack, in the order the evaluator's tables use.
enum class OperatorId : int32_t {
    Add = 0,
    Increment = 1,
    Plus = 2,
    Subtract = 3,
    Decrement = 4,
    Minus = 5,
    Multiply = 6,
    Divide = 7,
    BitAnd = 8,
    BitOr = 9,
    Not = 10,
    Xor = 11,
    Invert = 12,
    Modulo = 13,
    ShiftLeft = 14,
    ShiftRight = 15,
    Comma = 16,
    Greater = 17,
    GreaterEqual = 18,
    Less = 19,
    LessEqual = 20,
    NotEqual = 21,
    Assign = 22,
    Equal = 23,
    LogicalAnd = 24,
    LogicalOr = 25,
    Dereference = 26,
    AddressOf = 27,
    Member = 28,
    Index = 29,
    Arrow = 30,
    CastInt = 31,
    CastString = 32,
    CastFloat = 33,
    CastMemory = 34,
    Strlen = 35,
    Memlen = 36,
};

struct OperatorEntry {
    int32_t op; // OperatorId
    int32_t precedence;
};

// Compiles an expression text: `out` is emptied and receives a comment line with the text, the
// code, and the load of the result into R1. An empty text gives type 0 and no code.
[[nodiscard]] int32_t compile_expression(Compiler* compiler, const char* text, String* out,
                                         Operand* result);
// The same for a text just collected (compiler_collect or collect_begin ... collect_end): the
// collected lexemes are used where they are what splitting the text would give.
[[nodiscard]] int32_t compile_collected_expression(Compiler* compiler, const String* text,
                                                   String* out, Operand* result);
// The same for "name=value" (`text`), where `value` may be an initialiser just collected.
[[nodiscard]] int32_t compile_assignment_expression(Compiler* compiler, const char* text,
                                                    const char* name, const char* value,
                                                    String* out, Operand* result);
// The lexer expressions are split with, set up on first use; 0 when it cannot be.
Lexer* expression_lexer(Compiler* compiler);

int32_t precedence_of(const char* text, int32_t binary);
// Pushes the operator entry of an operator token; "(" pushes nothing. 0 for other kinds.
[[nodiscard]] int32_t push_operator(Vector* stack, const ExprToken* token);

// Appends the operand of a kind-0 token; 0 when it cannot be resolved. `struct_context` is the
// struct after "." or "->".
[[nodiscard]] int32_t operand_from_token(Compiler* compiler, const ExprToken* token,
                                         const StructRecord* struct_context, Vector* operands,
                                         const StructRecord** struct_out);

int32_t operand_type_of_variable(int32_t var_type);
int32_t operands_compatible(const Operand* a, const Operand* b);

} // namespace lq
