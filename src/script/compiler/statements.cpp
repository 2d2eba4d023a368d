/*
 * Compiles statements to assembly text at the end of compiler->code. compile_statement picks the
 * routine for a keyword; IF, loops, SWITCH and CASE write their test and push a BlockRecord that
 * keeps the label numbers for the closing code and tells whether the body is braced. Simple
 * statements end in after_simple_statement, which closes one-statement bodies, while "}" closes a
 * braced one; both paths reach close_one, which emits the labels and jumps that end a block. The
 * values of open SWITCHes lie on the run-time stack, so a jump out of a SWITCH has to account for
 * them.
 */
#include "script/compiler/statements.h"

#include "foundation/bytes.h"
#include "script/compiler/compiler_detail.h"
#include "script/compiler/declarations.h"
#include "script/compiler/expression_parser.h"
#include "script/compiler/functions.h"

namespace lq {

namespace {

// Hands out consecutive numbers: with the counter at 7, a FOR asks for 3, gets 7 and may use 7, 8
// and 9; the next caller starts at 10.
int32_t take_labels(Compiler* compiler, int32_t count) {
    int32_t first = compiler->label_counter;
    compiler->label_counter += count;
    return first;
}

// "{" opens a braced body; anything else is put back and the body is one statement.
int32_t read_body_kind(Compiler* compiler) {
    int32_t saved = compiler->lexer.position;
    int32_t kind = next_significant(compiler);
    if (kind == kDelimiter && lexeme_is_delimiter(compiler, '{')) return 0;
    // Going back lets the statement's first lexeme be read again. The result goes straight into
    // block.single: 0 for braces, 1 for one statement.
    compiler->lexer.position = saved;
    return 1;
}

BlockRecord new_block(int32_t kind, int32_t label_a) {
    BlockRecord block;
    mem_fill(&block, 0, sizeof(block));
    block.kind = kind;
    block.label_a = label_a;
    // The labels follow from label_a alone, so a caller must have reserved as many numbers as it
    // uses: IF and WHILE two, FOR three, SWITCH and CASE one. In a CASE, label_b and label_c are
    // numbers that other blocks may own.
    block.label_b = label_a + 1;
    block.label_c = label_a + 2;
    return block;
}

// Temporary strings of one statement, released on every path.
struct Scratch {
    String text;
    String code;
};

int32_t scratch_init(Compiler* compiler, Scratch* s) {
    s->text.text = nullptr;
    s->code.text = nullptr;
    return scratch_take(compiler, &s->text) != 0 && scratch_take(compiler, &s->code) != 0;
}

void scratch_free(Compiler* compiler, Scratch* s) {
    scratch_give(compiler, &s->code);
    scratch_give(compiler, &s->text);
}

// Needed between two collections into one string, so that the new text does not land behind the
// old.
void clear(String* s) {
    s->text[0] = 0;
    s->length = 0;
}

int32_t open_paren(Compiler* compiler) {
    return next_significant(compiler) == kDelimiter && lexeme_is_delimiter(compiler, '(');
}

int32_t compile_if(Compiler* compiler) {
    if (open_paren(compiler) == 0) return fail(compiler, CompileMessage::UnexpectedLexeme);
    Scratch s;
    if (scratch_init(compiler, &s) == 0) return 0;
    Operand result;
    int32_t ok = compiler_collect(compiler, &s.text, ')');
    if (ok != 0) {
        ok = emit(compiler, &compiler->code, ";IF (CONDITION) \n");
        if (ok != 0 && (compile_collected_expression(compiler, &s.text, &s.code, &result) == 0 ||
                        is_numeric_operand(&result) == 0)) {
            ok = fail(compiler, CompileMessage::UnexpectedLexeme);
        }
    }
    if (ok != 0) {
        // Two labels are taken at once, because an ELSE shows up only when the block closes. With
        // label 4 the code is "JE R1,0,_IF_4", the body, "_IF_4:"; with an ELSE, close_one puts
        // "JMP _ELSE_5" before "_IF_4:", and "_ELSE_5:" comes after the ELSE body.
        BlockRecord block = new_block(kBlockIf, take_labels(compiler, 2));
        ok = emit(compiler, &compiler->code, s.code.text) &&
             emit_format(compiler, &compiler->code, "JE R1,0,_IF_%1\n", fmt_int(block.label_a));
        block.single = read_body_kind(compiler);
        ok = ok != 0 && push_block(compiler, &block);
    }
    scratch_free(compiler, &s);
    return ok;
}

int32_t compile_while(Compiler* compiler) {
    if (open_paren(compiler) == 0) return fail(compiler, CompileMessage::UnexpectedLexeme);
    Scratch s;
    if (scratch_init(compiler, &s) == 0) return 0;
    Operand result;
    int32_t ok = compiler_collect(compiler, &s.text, ')');
    if (ok == 0) ok = fail(compiler, CompileMessage::UnexpectedLexeme);
    BlockRecord block = new_block(kBlockWhile, 0);
    if (ok != 0) {
        // label_a stands before the condition, so CONTINUE and the jump at the end of the body
        // test it again. label_b is the exit for BREAK and for a condition of zero.
        block = new_block(kBlockWhile, take_labels(compiler, 2));
        ok = emit(compiler, &compiler->code, ";WHILE (CONDITION) \n") &&
             emit_format(compiler, &compiler->code, "_WHILE_%1:\n", fmt_int(block.label_a));
    }
    if (ok != 0 && compile_collected_expression(compiler, &s.text, &s.code, &result) == 0) {
        ok = fail(compiler, CompileMessage::ExpressionError);
    }
    if (ok != 0 && is_numeric_operand(&result) == 0)
        ok = fail(compiler, CompileMessage::UnexpectedLexeme);
    if (ok != 0) {
        ok = emit(compiler, &compiler->code, s.code.text) &&
             emit_format(compiler, &compiler->code, "JE R1,0,_WHILE_%1\n", fmt_int(block.label_b));
        block.single = read_body_kind(compiler);
        ok = ok != 0 && push_block(compiler, &block);
    }
    scratch_free(compiler, &s);
    return ok;
}

// Initialisation once, then a jump to the test; the addition sits before the test so that the
// end of the body and CONTINUE both reach it.
int32_t compile_for(Compiler* compiler) {
    if (open_paren(compiler) == 0) return fail(compiler, CompileMessage::UnexpectedLexeme);
    // label_a marks the addition, label_b the test and label_c the exit. With labels 3 to 5 the
    // text runs: initialisation, "JMP _FOR_4", "_FOR_3:", addition, "_FOR_4:", test, "JE
    // R1,0,_FOR_5", body, "JMP _FOR_3", "_FOR_5:".
    BlockRecord block = new_block(kBlockFor, take_labels(compiler, 3));
    Scratch s;
    if (scratch_init(compiler, &s) == 0) return 0;
    // The source gives the test before the addition, but the text needs it after, so the test's
    // code waits in a string of its own.
    String test;
    if (scratch_take(compiler, &test) == 0) {
        scratch_free(compiler, &s);
        return 0;
    }
    Operand result;
    Operand test_result;
    int32_t ok = emit(compiler, &compiler->code, ";FOR (INIT;CONDITION;ADDITION) \n");
    ok = ok != 0 && compiler_collect(compiler, &s.text, ';') &&
         compile_collected_expression(compiler, &s.text, &s.code, &result) &&
         emit(compiler, &compiler->code, s.code.text) &&
         emit_format(compiler, &compiler->code, "JMP _FOR_%1\n", fmt_int(block.label_b));
    if (ok != 0) {
        clear(&s.text);
        ok = compiler_collect(compiler, &s.text, ';') &&
             compile_collected_expression(compiler, &s.text, &test, &test_result) &&
             emit_format(compiler, &compiler->code, "_FOR_%1:\n", fmt_int(block.label_a));
    }
    if (ok != 0) {
        clear(&s.text);
        ok = compiler_collect(compiler, &s.text, ')') &&
             compile_collected_expression(compiler, &s.text, &s.code, &result) &&
             emit(compiler, &compiler->code, s.code.text) &&
             emit_format(compiler, &compiler->code, "_FOR_%1:\n", fmt_int(block.label_b)) &&
             emit(compiler, &compiler->code, test.text) &&
             emit_format(compiler, &compiler->code, "JE R1,0,_FOR_%1\n", fmt_int(block.label_c));
    }
    if (ok != 0 && is_numeric_operand(&test_result) == 0) ok = 0;
    // A lack of memory has its own flag and is not reported as a syntax error on top.
    if (ok == 0 && compiler->out_of_memory == 0)
        compiler_report(compiler, CompileMessage::UnexpectedLexeme);
    if (ok != 0) {
        block.single = read_body_kind(compiler);
        ok = push_block(compiler, &block);
    }
    scratch_give(compiler, &test);
    scratch_free(compiler, &s);
    return ok;
}

int32_t compile_switch(Compiler* compiler) {
    // The single label, _COMPARE_n, is placed by close_one right before the "POP R1" that removes
    // the value pushed here.
    BlockRecord block = new_block(kBlockSwitch, take_labels(compiler, 1));
    if (open_paren(compiler) == 0) return fail(compiler, CompileMessage::UnexpectedLexeme);
    Scratch s;
    if (scratch_init(compiler, &s) == 0) return 0;
    int32_t ok = emit(compiler, &compiler->code, ";SWITCH (ORIGINAL) \n");
    if (ok != 0 &&
        (compiler_collect(compiler, &s.text, ')') == 0 ||
         compile_collected_expression(compiler, &s.text, &s.code, &block.switch_operand) == 0)) {
        ok = fail(compiler, CompileMessage::UnexpectedLexeme);
    }
    if (ok != 0) {
        // The value stays on the stack until the SWITCH closes; every CASE compares with it.
        block.switch_operand.value.text = nullptr;
        ok = emit(compiler, &compiler->code, s.code.text) &&
             emit(compiler, &compiler->code, "PUSH R1\n");
        block.single = read_body_kind(compiler);
        ok = ok != 0 && push_block(compiler, &block);
    }
    scratch_free(compiler, &s);
    return ok;
}

int32_t mentions(const char* code, const char* reg) {
    // The first line is the expression's comment.
    const char* body = code;
    // What follows is a plain text match, so "R30" counts as "R3" too. That merely picks the
    // longer sequence in emit_case_value, with the same result.
    while (*body != 0 && *body != '\n')
        ++body;
    return text_find(body, reg) != nullptr;
}

// One CASE value: its code, then the comparison with the SWITCH value accumulated in R3. A
// value whose code needs R2 or R3 gets the SWITCH value back in R2 (and R3 saved around it).
int32_t emit_case_value(Compiler* compiler, const char* code) {
    // R1 holds the CASE value and R2 the SWITCH value; R3 gathers the matches and ends up nonzero
    // if one of the values matched.
    String* out = &compiler->code;
    // R3 is looked for first because its sequence reloads R2 as well, and so covers code that uses
    // both. POP R3 must come before the reload: GLOBAL[SP] is the SWITCH value again only when the
    // saved R3 is off the stack.
    if (mentions(code, "R3")) {
        return emit(compiler, out, "PUSH R3\n") && emit(compiler, out, code) &&
               emit(compiler, out, "POP R3\nMOV R2,GLOBAL[SP]\nLGE R1,R1,R2\nOR R3,R1\n");
    }
    if (mentions(code, "R2")) {
        return emit(compiler, out, code) &&
               emit(compiler, out, "MOV R2,GLOBAL[SP]\nLGE R1,R1,R2\nOR R3,R1\n");
    }
    return emit(compiler, out, code) && emit(compiler, out, "LGE R1,R1,R2\nOR R3,R1\n");
}

// The values of a CASE: on one line, separated by ";" and ended by ")", outside brackets.
int32_t compile_case_values(Compiler* compiler, const Operand* switch_operand) {
    // compile_case has consumed the opening parenthesis, so depth 0 means directly inside it. For
    // (1;A[2]) the ";" compiles "1", the square brackets take depth to 1 and back to 0, and the
    // ")" compiles "A[2]" and ends the list.
    Lexer* lexer = &compiler->lexer;
    Scratch s;
    if (scratch_init(compiler, &s) == 0) return 0;
    int32_t depth = 0;
    int32_t ok = 1;
    collect_begin(compiler, &s.text);
    for (;;) {
        int32_t kind = lexer_next(lexer);
        if (kind == static_cast<int32_t>(LexemeKind::Spacer)) continue;
        if (kind != kDelimiter && kind != kToken &&
            kind != static_cast<int32_t>(LexemeKind::Container)) {
            ok = 0; // a line break or the end of the text
            break;
        }
        int32_t last = 0;
        if (kind == kDelimiter) {
            char c = lexer->symbol;
            if (depth == 0 && (c == ';' || c == ')')) {
                last = c == ')';
                collect_end(compiler, &s.text);
                Operand value;
                ok = compile_collected_expression(compiler, &s.text, &s.code, &value);
                if (ok != 0 && operands_compatible(&value, switch_operand) == 0) {
                    ok = fail(compiler, CompileMessage::InvalidOperandType);
                }
                ok = ok != 0 && emit_case_value(compiler, s.code.text);
                if (ok == 0 || last != 0) break;
                clear(&s.text);
                collect_begin(compiler, &s.text);
                continue;
            }
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') {
                // A ")" at depth 0 was taken above as the end of the list, so what gets here is a
                // "]" without an opening bracket.
                if (depth == 0) {
                    ok = fail(compiler, CompileMessage::BracketNotClosed);
                    break;
                }
                --depth;
            }
        }
        if (collect_lexeme(compiler, &s.text) == 0) {
            ok = 0;
            break;
        }
    }
    scratch_free(compiler, &s);
    return ok;
}

BlockRecord* find_block(Compiler* compiler, int32_t kind_a, int32_t kind_b, int32_t kind_c,
                        int32_t* switches_passed) {
    *switches_passed = 0;
    // Walks outwards from the innermost block and stops at the function. The kind is tested before
    // the count goes up, so a SWITCH that is itself the target does not count as passed. Callers
    // that need fewer than three kinds repeat one.
    for (int32_t i = compiler->blocks.count - 1; i >= 0; --i) {
        BlockRecord* block = table_at<BlockRecord>(&compiler->blocks, i);
        if (block->kind == kind_a || block->kind == kind_b || block->kind == kind_c) return block;
        if (block->kind == kBlockSwitch) ++*switches_passed;
        if (block->kind == kBlockFunction) break;
    }
    return nullptr;
}

int32_t compile_case(Compiler* compiler) {
    int32_t unused;
    // IF and loop blocks between the CASE and its SWITCH are passed over. They push nothing at run
    // time, so GLOBAL[SP] is still the SWITCH value.
    BlockRecord* owner = find_block(compiler, kBlockSwitch, kBlockSwitch, kBlockSwitch, &unused);
    if (owner == nullptr) return fail(compiler, CompileMessage::UnknownAst);
    Operand switch_operand = owner->switch_operand;
    if (open_paren(compiler) == 0) return fail(compiler, CompileMessage::UnexpectedLexeme);
    BlockRecord block = new_block(kBlockCase, take_labels(compiler, 1));
    // R3 starts at 0 for "no match". With a SWITCH value of 5 and the values (3;5), it stays 0
    // after the 3 and turns nonzero after the 5, so the jump to _WITH_n is not taken and the body
    // runs.
    int32_t ok =
        emit(compiler, &compiler->code, ";WITH (CONDITION) \n") &&
        emit(compiler, &compiler->code, "MOV R3,0\nMOV R2,GLOBAL[SP]\n") &&
        compile_case_values(compiler, &switch_operand) &&
        emit_format(compiler, &compiler->code, "JE R3,0,_WITH_%1\n", fmt_int(block.label_a));
    if (ok == 0) return 0;
    block.single = read_body_kind(compiler);
    return push_block(compiler, &block);
}

// The SWITCH values a jump leaves behind stay on the stack unless it drops them.
int32_t drop_switch_values(Compiler* compiler, int32_t count) {
    // A RETURN inside two nested SWITCHes emits "POPN 2". Without it, the function's exit code
    // would meet those values where it expects its frame.
    if (count == 0) return 1;
    return emit_format(compiler, &compiler->code, "POPN %1\n", fmt_int(count));
}

int32_t compile_break(Compiler* compiler, int32_t is_continue) {
    if (lexer_next_skip_spacers(&compiler->lexer) != kDelimiter ||
        !lexeme_is_delimiter(compiler, ';')) {
        return 0;
    }
    int32_t switches = 0;
    // SWITCH is a target for BREAK but not for CONTINUE, which looks past it for the loop outside.
    BlockRecord* target =
        is_continue != 0 ? find_block(compiler, kBlockWhile, kBlockFor, kBlockWhile, &switches)
                         : find_block(compiler, kBlockWhile, kBlockFor, kBlockSwitch, &switches);
    if (target == nullptr) return fail(compiler, CompileMessage::BreakOutsideBlock);
    int32_t ok = 1;
    String* code = &compiler->code;
    if (is_continue != 0) {
        // The passed SWITCH values go before the jump. label_a is the condition of a WHILE but the
        // addition of a FOR, so a CONTINUE in a FOR still performs its step.
        ok = drop_switch_values(compiler, switches) &&
             emit_format(compiler, code,
                         target->kind == kBlockWhile ? "JMP _WHILE_%1\n" : "JMP _FOR_%1\n",
                         fmt_int(target->label_a));
    } else if (target->kind == kBlockWhile) {
        // BREAK needs no drop: the nearest loop or SWITCH is its target, so no SWITCH can lie in
        // between. For a SWITCH, the code at _COMPARE_n pops the value itself.
        ok = emit_format(compiler, code, "JMP _WHILE_%1\n", fmt_int(target->label_b));
    } else if (target->kind == kBlockFor) {
        ok = emit_format(compiler, code, "JMP _FOR_%1\n", fmt_int(target->label_c));
    } else {
        ok = emit_format(compiler, code, "JMP _COMPARE_%1\n", fmt_int(target->label_a));
    }
    return ok != 0 && after_simple_statement(compiler);
}

int32_t compile_return(Compiler* compiler) {
    Scratch s;
    if (scratch_init(compiler, &s) == 0) return 0;
    Operand result;
    int32_t ok = 1;
    if (compiler_collect(compiler, &s.text, ';') == 0)
        ok = fail(compiler, CompileMessage::InvalidExpressionLower);
    ok = ok != 0 && emit(compiler, &compiler->code, ";RETURN (EXPRESSION)\n");
    if (ok != 0 && compile_collected_expression(compiler, &s.text, &s.code, &result) == 0) {
        ok = fail(compiler, CompileMessage::InvalidExpressionLower);
    }
    // The value's code goes out before the check, because check_return_value may append a
    // conversion of R1.
    ok = ok != 0 && emit(compiler, &compiler->code, s.code.text) &&
         check_return_value(compiler, &result);
    if (ok != 0) {
        // With -1 for the kinds the walk finds no target and runs up to the function's block,
        // counting the SWITCHes that the jump leaves.
        int32_t switches = 0;
        (void)find_block(compiler, -1, -1, -1, &switches);
        ok = drop_switch_values(compiler, switches) &&
             emit_format(compiler, &compiler->code, "JMP _%1_RET\n",
                         fmt_text(compiler->function.name));
    }
    if (ok != 0 && after_simple_statement(compiler) == 0)
        ok = fail(compiler, CompileMessage::IfLastAstError);
    scratch_free(compiler, &s);
    return ok;
}

// Names of int, string, float and memory variables become their cells; the rest is copied.
int32_t compile_asm(Compiler* compiler) {
    if (next_significant(compiler) != kDelimiter || !lexeme_is_delimiter(compiler, '{')) {
        return fail(compiler, CompileMessage::UnexpectedLexeme);
    }
    Lexer* lexer = &compiler->lexer;
    Scratch s;
    if (scratch_init(compiler, &s) == 0) return 0;
    int32_t ok = 1;
    for (;;) {
        int32_t kind = lexer_next(lexer);
        if (kind == static_cast<int32_t>(LexemeKind::End) ||
            kind == static_cast<int32_t>(LexemeKind::Error)) {
            ok = 0;
            break;
        }
        if (kind == kDelimiter && lexer->symbol == '}') break;
        const char* text = lexer->lexeme.text;
        if (kind == kToken) {
            auto cell_type = [](const VariableRecord* v) {
                return v != nullptr && (v->type == kVarInt || v->type == kVarString ||
                                        v->type == kVarFloat || v->type == kVarMemory);
            };
            // Locals hide globals. With an int local A in slot 3, "MOV R1,A" becomes "MOV
            // R1,LOCAL[3]". A local of another type, such as an array, hides the global as well,
            // and the name is then copied as written.
            const VariableRecord* local = find_variable(&compiler->locals, text);
            const VariableRecord* global =
                local == nullptr ? find_variable(&compiler->globals, text) : nullptr;
            if (cell_type(local)) {
                ok = emit_format(compiler, &s.text, "LOCAL[%1]", fmt_int(local->slot));
            } else if (cell_type(global)) {
                ok = emit_format(compiler, &s.text, "GLOBAL[%1]", fmt_int(global->slot));
            } else {
                ok = emit(compiler, &s.text, text);
            }
        } else {
            ok = emit(compiler, &s.text, text);
        }
        if (ok == 0) break;
    }
    // The added line break ends the last instruction, so that the next emitted line starts on its
    // own.
    ok = ok != 0 && emit(compiler, &s.text, "\n") && emit(compiler, &compiler->code, s.text.text) &&
         after_simple_statement(compiler);
    scratch_free(compiler, &s);
    return ok;
}

// Emits the closing code of the innermost block and removes it. 2 when an IF became an ELSE.
int32_t close_one(Compiler* compiler) {
    BlockRecord* block = innermost_block(compiler);
    if (block == nullptr) return 0;
    // Read while this block still counts, because remove_locals needs its depth after the count
    // has gone down.
    const int32_t depth = compiler->blocks.count;
    String* code = &compiler->code;
    int32_t ok = 1;
    switch (block->kind) {
    case kBlockFunction:
        ok = finish_function_body(compiler);
        break;
    case kBlockIf: {
        // The ELSE block takes over this entry and its depth, so the variables of the IF body must
        // go before the ELSE body is read.
        remove_locals(compiler, depth);
        int32_t saved = compiler->lexer.position;
        int32_t kind = next_significant(compiler);
        if (kind == kToken && lexeme_is(compiler, "ELSE")) {
            // The IF block becomes the ELSE block; its body follows.
            const int32_t label_if = block->label_a;
            block->kind = kBlockElse;
            block->label_a = block->label_b;
            // The jump has to come before the label: the end of the IF body skips the ELSE body,
            // while a condition of zero lands behind the jump.
            ok = emit_format(compiler, code, "JMP _ELSE_%1\n", fmt_int(block->label_a)) &&
                 emit_format(compiler, code, "_IF_%1:\n", fmt_int(label_if));
            block->single = read_body_kind(compiler);
            // The block stays open for the ELSE body, and 2 tells the callers to stop closing.
            return ok != 0 ? 2 : 0;
        }
        compiler->lexer.position = saved;
        ok = emit_format(compiler, code, "_IF_%1:\n", fmt_int(block->label_a));
        break;
    }
    case kBlockElse:
        ok = emit_format(compiler, code, "_ELSE_%1:\n", fmt_int(block->label_a));
        break;
    case kBlockWhile:
        ok = emit_format(compiler, code, "JMP _WHILE_%1\n", fmt_int(block->label_a)) &&
             emit_format(compiler, code, "_WHILE_%1:\n", fmt_int(block->label_b));
        break;
    case kBlockFor:
        ok = emit_format(compiler, code, "JMP _FOR_%1\n", fmt_int(block->label_a)) &&
             emit_format(compiler, code, "_FOR_%1:\n", fmt_int(block->label_c));
        break;
    case kBlockSwitch:
        // The end of the body and BREAK both arrive at this label, so the pushed value is removed
        // once on either path.
        ok = emit_format(compiler, code, "_COMPARE_%1:\nPOP R1\n", fmt_int(block->label_a));
        break;
    case kBlockCase:
        // No jump past the following CASEs is written: without a BREAK, the next CASE goes on to
        // compare its own values after this body.
        ok = emit_format(compiler, code, "_WITH_%1:\n", fmt_int(block->label_a));
        break;
    default:
        return 0;
    }
    --compiler->blocks.count;
    remove_locals(compiler, depth);
    return ok;
}

} // namespace

// The result points into the block table, so it must not be kept across push_block, which may move
// the table.
BlockRecord* innermost_block(Compiler* compiler) {
    if (compiler->blocks.count == 0) return nullptr;
    return table_at<BlockRecord>(&compiler->blocks, compiler->blocks.count - 1);
}

int32_t push_block(Compiler* compiler, const BlockRecord* block) {
    if (compiler->blocks.count >= kMaxOpenBlocks) {
        return fail(compiler, CompileMessage::TooManyOpenBlocks);
    }
    if (vector_push(&compiler->blocks, block) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

// Closing a block completes a statement, which may itself be the one-statement body of the block
// around it, hence the second step. After an IF that became an ELSE, nothing is complete yet.
int32_t close_block(Compiler* compiler) {
    int32_t closed = close_one(compiler);
    if (closed == 0) return 0;
    if (closed == 2) return 1;
    return close_finished_blocks(compiler);
}

int32_t close_finished_blocks(Compiler* compiler) {
    // A loop, not recursion: a long chain of one-statement bodies closes in one go.
    for (;;) {
        BlockRecord* block = innermost_block(compiler);
        // A function or a braced body waits for its own "}", so the chain ends there. In "IF (A)
        // WHILE (B) C=1;" close_block ends the WHILE, and this loop then ends the IF.
        if (block == nullptr || block->kind == kBlockFunction || block->single != 1) return 1;
        if (block->kind > kBlockCase) return 0;
        int32_t closed = close_one(compiler);
        if (closed == 0) return 0;
        if (closed == 2) return 1;
    }
}

int32_t after_simple_statement(Compiler* compiler) {
    BlockRecord* block = innermost_block(compiler);
    if (block == nullptr) return 0;
    // A simple statement directly under an unbraced SWITCH would make no use of the value. "SWITCH
    // (A) CASE (1) B=2;" passes, because the CASE is then the innermost block.
    if (block->kind == kBlockSwitch && block->single == 1) {
        return fail(compiler, CompileMessage::UselessComparison);
    }
    if (block->single == 1) return close_block(compiler);
    return 1;
}

int32_t compile_closing_brace(Compiler* compiler) {
    BlockRecord* block = innermost_block(compiler);
    // A brace can only close a braced body.
    if (block == nullptr || block->single != 0)
        return fail(compiler, CompileMessage::UnexpectedToken);
    // One brace can end several blocks, because close_block goes on to the one-statement bodies
    // around this one.
    if (close_block(compiler) == 0) {
        if (compiler->out_of_memory == 0)
            compiler_report(compiler, CompileMessage::UnexpectedToken);
        return 0;
    }
    return 1;
}

int32_t compile_expression_statement(Compiler* compiler) {
    Scratch s;
    if (scratch_init(compiler, &s) == 0) return 0;
    Operand result;
    int32_t ok = compiler_collect(compiler, &s.text, ';') &&
                 compile_collected_expression(compiler, &s.text, &s.code, &result);
    if (ok == 0) ok = fail(compiler, CompileMessage::InvalidExpression);
    ok = ok != 0 && emit(compiler, &compiler->code, s.code.text);
    // Has to follow the statement's code, since it may write the closing labels of the blocks
    // around it.
    if (ok != 0 && after_simple_statement(compiler) == 0)
        ok = fail(compiler, CompileMessage::InvalidIfLastAst);
    scratch_free(compiler, &s);
    return ok;
}

int32_t compile_statement(Compiler* compiler, const char* keyword) {
    // ELSE has no entry here, because close_one takes it when an IF closes. An ELSE elsewhere ends
    // in the error below, like an unknown word.
    if (text_equal(keyword, "IF") != 0) return compile_if(compiler);
    if (text_equal(keyword, "WHILE") != 0) return compile_while(compiler);
    if (text_equal(keyword, "FOR") != 0) return compile_for(compiler);
    if (text_equal(keyword, "SWITCH") != 0) return compile_switch(compiler);
    if (text_equal(keyword, "CASE") != 0) return compile_case(compiler);
    if (text_equal(keyword, "BREAK") != 0) return compile_break(compiler, 0);
    if (text_equal(keyword, "CONTINUE") != 0) return compile_break(compiler, 1);
    if (text_equal(keyword, "RETURN") != 0) return compile_return(compiler);
    if (text_equal(keyword, "_ASM") != 0) return compile_asm(compiler);
    return fail(compiler, CompileMessage::InvalidExpression);
}

} // namespace lq
