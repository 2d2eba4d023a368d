// Statements and control flow inside function bodies: IF/ELSE, WHILE, FOR, SWITCH/CASE, BREAK,
// CONTINUE, RETURN, inline assembly and expression statements.
//
// Open constructs live on a stack of blocks with numbered labels. A body written without braces
// is one statement: its block closes right after that statement, and closing it may end the
// enclosing one-statement bodies too.
#pragma once

#include <cstdint>

#include "script/compiler/reference/compiler.h"

namespace lq::compiler_reference {

// After the statement loop read the keyword (IF, WHILE, _ASM, FOR, SWITCH, CASE, BREAK,
// CONTINUE or RETURN).
[[nodiscard]] int32_t compile_statement(Compiler* compiler, const char* keyword);
[[nodiscard]] int32_t compile_expression_statement(Compiler* compiler);
[[nodiscard]] int32_t compile_closing_brace(Compiler* compiler);

[[nodiscard]] int32_t push_block(Compiler* compiler, const BlockRecord* block);
// Emits the closing code of the innermost block, removes it and its locals, then closes the
// enclosing one-statement bodies that have ended with it.
[[nodiscard]] int32_t close_block(Compiler* compiler);
[[nodiscard]] int32_t close_finished_blocks(Compiler* compiler);
// Called after every statement that opens no block.
[[nodiscard]] int32_t after_simple_statement(Compiler* compiler);

BlockRecord* innermost_block(Compiler* compiler);

} // namespace lq::compiler_reference
