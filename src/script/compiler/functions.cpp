/*
 * Turns the parts of a script function around its statements into assembly text and assembles the
 * finished program. parse_function_header reads a signature into compiler->function and puts the
 * parameters in compiler->locals; begin_function_body then marks where the body's code starts, and
 * finish_function_body inserts the entry code there and appends the exit code. RETURN statements
 * call check_return_value in between. Once the source is compiled, emit_boot_and_output writes the
 * directives, the boot function that fills the globals, and the collected function code. The steps
 * share code, body_start and frame_size, so their order matters.
 */
#include "script/compiler/functions.h"

#include "foundation/bytes.h"
#include "script/compiler/compiler_detail.h"
#include "script/compiler/declarations.h"
#include "script/compiler/expression_access.h"
#include "script/compiler/expression_parser.h"
#include "script/compiler/statements.h"

namespace lq {

namespace {

// The sum holds only while basic types and their pointer types are numbered in the same order, 13
// apart. The struct type lies outside that pattern and is mapped by hand.
int32_t pointer_type(int32_t type) {
    return type == kVarStruct ? kVarStructPointer : type + 13;
}

// Function names become labels ("NAME:", "_NAME_RET:") or host operands ("$NAME") of the
// assembly text: letters, digits and underscores, not starting with a digit, not reserved, and
// none of the words the assembler reads as registers.
int32_t valid_function_name(const char* text) {
    if (text[0] >= '0' && text[0] <= '9') return 0;
    if (is_reserved_word(text) != 0) return 0;
    for (const char* c = text; *c != 0; ++c) {
        char ch = *c;
        int32_t ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                     (ch >= '0' && ch <= '9') || ch == '_';
        if (ok == 0) return 0;
    }
    if (text_equal(text, "SP") != 0 || text_equal(text, "BP") != 0 || text_equal(text, "IP") != 0) {
        return 0;
    }
    // "R1" and "R12" are refused. In "R2D" the scan stops at the D and not at the end of the text,
    // so that name passes, as does "R" alone.
    if (text[0] == 'R' && text[1] != 0) {
        const char* c = text + 1;
        while (*c >= '0' && *c <= '9')
            ++c;
        if (*c == 0) return 0;
    }
    return 1;
}

// The assembler refuses words of 48 characters: "_NAME_RET:" must stay below that, and so must
// "$NAME" for a host.
int32_t name_limit(int32_t kind) {
    // The return label adds six characters to a name and the host operand adds one, so a name at
    // either limit gives a word of kNameSize - 1 characters.
    return kind == kFunctionHost ? kNameSize - 2 : kNameSize - 7;
}

// One type word or struct name; the struct's index goes to `struct_index`. -1 when neither.
int32_t read_type(Compiler* compiler, int32_t allow_void, int32_t* struct_index) {
    *struct_index = struct_index_of(compiler, compiler->lexer.lexeme.text);
    if (*struct_index >= 0) return kVarStruct;
    return basic_type_of(compiler->lexer.lexeme.text, allow_void);
}

// On failure the record's name still belongs to the caller, which has to free it.
int32_t push_local(Compiler* compiler, const VariableRecord* record) {
    if (vector_push(&compiler->locals, record) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

// The parameters up to ")"; each one is a local with a negative slot and a copy in `params`.
int32_t parse_parameters(Compiler* compiler, FunctionRecord* function) {
    Lexer* lexer = &compiler->lexer;
    int32_t kind = next(compiler);
    if (kind == kDelimiter && lexeme_is_delimiter(compiler, ')')) return 1;
    // Slots run downwards: the first parameter gets -2, the second -3.
    int32_t slot = -2;
    for (;;) {
        // This also catches a comma with nothing but ")" behind it, because the loop comes back
        // here for the next type.
        if (kind == kDelimiter) return fail(compiler, CompileMessage::UnexpectedLexemeInFunction);
        if (kind != kToken) return 0;
        int32_t struct_index;
        int32_t type = read_type(compiler, 0, &struct_index);
        if (type < 0) return 0;
        kind = next(compiler);
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, '*')) {
            type = pointer_type(type);
            kind = next(compiler);
        } else if (type == kVarStruct) {
            // A struct can be passed through a pointer only, as a parameter takes exactly one cell
            // here.
            return fail(compiler, CompileMessage::StructParameter);
        }
        if (kind != kToken || is_identifier(lexer->lexeme.text) == 0) return 0;
        if (function->param_count == kMaxParameters) return 0;
        VariableRecord record;
        mem_fill(&record, 0, sizeof(record));
        record.type = type;
        record.struct_index = struct_index;
        record.size = 1;
        record.no_default = 1;
        record.depth = compiler->blocks.count;
        record.slot = slot;
        // The copy is taken before the name is allocated, so it holds no string. The params can
        // therefore be copied along with the FunctionRecord without giving one name two owners.
        function->params[function->param_count++] = record;
        if (string_init(compiler->pool, &record.name) == 0 ||
            string_set(&record.name, lexer->lexeme.text) == 0) {
            string_free(&record.name);
            compiler->out_of_memory = 1;
            return 0;
        }
        if (push_local(compiler, &record) == 0) {
            string_free(&record.name);
            return 0;
        }
        slot -= record.size;
        kind = next(compiler);
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, ',')) {
            kind = next(compiler);
            continue;
        }
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, ')')) return 1;
        return 0;
    }
}

// The caller must have checked that the counts are equal, since a's count alone bounds the loop.
// Names are not compared, so a prototype and its definition may name their parameters differently.
int32_t same_parameters(const FunctionRecord* a, const FunctionRecord* b) {
    for (int32_t i = 0; i < a->param_count; ++i) {
        if (a->params[i].type != b->params[i].type) return 0;
        if (a->params[i].type == kVarStructPointer &&
            a->params[i].struct_index != b->params[i].struct_index) {
            return 0;
        }
    }
    return 1;
}

// Inserts `text` into the function code where the current body began.
int32_t insert_at_body_start(Compiler* compiler, const char* text) {
    // The tail is saved, the code cut at body_start, and then the new text and the tail are
    // appended. With code "AAABBB", body_start 3 and text "X" the result is "AAAXBBB".
    String* code = &compiler->code;
    String tail;
    if (string_init(compiler->pool, &tail) == 0 ||
        string_set(&tail, code->text + compiler->body_start) == 0) {
        string_free(&tail);
        compiler->out_of_memory = 1;
        return 0;
    }
    code->text[compiler->body_start] = 0;
    code->length = compiler->body_start;
    int32_t ok = emit(compiler, code, text) && emit(compiler, code, tail.text);
    string_free(&tail);
    return ok;
}

// Default line of one global cell, by element type; none for types that start as integer 0.
const char* default_line(int32_t type) {
    switch (type) {
    case kVarString:
    case kVarStringArray:
        return "MOV GLOBAL[%1],\"\"\n";
    case kVarMemory:
    case kVarMemoryArray:
        return "MOV GLOBAL[%1],@@\n";
    case kVarFloat:
    case kVarFloatArray:
        return "FLT GLOBAL[%1]\n";
    default:
        return nullptr;
    }
}

// Initialisers are compiled in the boot function, where no function's locals are visible.
int32_t compile_initialisers(Compiler* compiler) {
    clear_locals(compiler);
    String text;
    String code;
    code.text = nullptr;
    if (scratch_take(compiler, &text) == 0 || scratch_take(compiler, &code) == 0) {
        scratch_give(compiler, &text);
        return 0;
    }
    int32_t ok = 1;
    for (int32_t i = 0; i < compiler->globals.count && ok != 0; ++i) {
        const VariableRecord* global = table_at<const VariableRecord>(&compiler->globals, i);
        if (global->has_initialiser == 0) continue;
        // While this is set, an error relates to the global's own position and not to the place
        // the lexer has reached. It goes back to -1 after the loop.
        compiler->diagnostic_position = global->position;
        Operand result;
        // The initialiser is rebuilt as an assignment for the ordinary expression compiler: a
        // global X with the text 5 becomes "X=5" and a line break. Table order is run order, so an
        // initialiser sees the values that earlier ones have stored.
        ok = string_format(&text, "%1=%2\n", fmt_text(global->name.text),
                           fmt_text(global->initialiser.text));
        if (ok == 0) compiler->out_of_memory = 1;
        ok = ok != 0 && compile_expression(compiler, text.text, &code, &result) &&
             emit(compiler, &compiler->boot_code, code.text);
        if (ok == 0) compiler_report(compiler, CompileMessage::BootCodeError);
    }
    compiler->diagnostic_position = -1;
    scratch_give(compiler, &code);
    scratch_give(compiler, &text);
    return ok;
}

// Every called script function needs a body somewhere in the text; without one the assembler
// would meet a call of a missing label.
int32_t check_called_functions(Compiler* compiler) {
    for (int32_t i = 0; i < compiler->functions.count; ++i) {
        const FunctionRecord* function = table_at<const FunctionRecord>(&compiler->functions, i);
        // Host functions are exempt, as they have no body in the script, and a prototype that is
        // not called may stay without one.
        if (function->kind != kFunctionHost && function->called != 0 && function->defined == 0) {
            return fail(compiler, CompileMessage::FunctionBodyNotFound);
        }
    }
    return 1;
}

} // namespace

// Serves prototypes and definitions alike: it registers the signature and leaves the parameters in
// locals, but opens no body.
int32_t parse_function_header(Compiler* compiler, int32_t kind) {
    Lexer* lexer = &compiler->lexer;
    if (next(compiler) != kToken) return 0;
    FunctionRecord function;
    mem_fill(&function, 0, sizeof(function));
    function.return_type = read_type(compiler, 1, &function.return_struct_index);
    if (function.return_type < 0) return 0;
    // The previous function's locals must go before parse_parameters adds new ones, and the frame
    // size is counted afresh for the new body.
    clear_locals(compiler);
    compiler->frame_size = 0;
    int32_t lexeme = next(compiler);
    if (lexeme == kDelimiter && lexeme_is_delimiter(compiler, '*')) {
        if (function.return_type == kVarVoid) return 0;
        function.return_type = pointer_type(function.return_type);
        lexeme = next(compiler);
    } else if (function.return_type == kVarStruct) {
        return fail(compiler, CompileMessage::StructReturn);
    }
    if (lexeme != kToken) return fail(compiler, CompileMessage::UnexpectedLexemeInFunction);
    // Points into the lexeme buffer, which the next read overwrites. The name is therefore checked
    // and copied first, and the length check comes before the copy so that no name is cut.
    const char* name = lexer->lexeme.text;
    if (valid_function_name(name) == 0) return fail(compiler, CompileMessage::InvalidToken);
    if (text_length(name) > name_limit(kind)) return fail(compiler, CompileMessage::TokenTooLong);
    text_copy_max(function.name, name, kNameSize);
    if (next(compiler) != kDelimiter || !lexeme_is_delimiter(compiler, '(')) {
        return fail(compiler, CompileMessage::UnexpectedLexemeInFunction);
    }
    if (parse_parameters(compiler, &function) == 0) return 0;
    // The frame link: saved frame base and return address.
    VariableRecord link;
    mem_fill(&link, 0, sizeof(link));
    link.type = kVarIntArray;
    link.size = 2;
    link.no_default = 1;
    if (push_local(compiler, &link) == 0) return 0;
    function.kind = kind;

    FunctionRecord* existing = find_function(compiler, function.name);
    if (existing != nullptr) {
        // A prototype and its definition: only the parameters must agree.
        if (existing->param_count != function.param_count) {
            return fail(compiler, CompileMessage::FunctionRedefined);
        }
        if (same_parameters(existing, &function) == 0) {
            return fail(compiler, CompileMessage::ParametersIncompatible);
        }
        // The first declaration stays in force: its return type and kind replace what this header
        // said, so RETURN in the body is checked against the type given first.
        compiler->function = *existing;
        return 1;
    }
    for (int32_t i = 0; i < function.param_count; ++i) {
        function.param_cells += function.params[i].size;
    }
    compiler->function = function;
    if (compiler->functions.count >= kMaxFunctions) {
        return fail(compiler, CompileMessage::TooManyFunctions);
    }
    // The table gets its own copy of the record. A flag that changes later must be set there and
    // in compiler->function, as begin_function_body does with defined.
    if (vector_push(&compiler->functions, &function) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    index_function(compiler);
    return 1;
}

int32_t begin_function_body(Compiler* compiler) {
    FunctionRecord* record = find_function(compiler, compiler->function.name);
    // A second body for one name would define its label twice.
    if (record == nullptr || record->defined != 0)
        return fail(compiler, CompileMessage::FunctionRedefined);
    record->defined = 1;
    compiler->function.defined = 1;
    compiler->in_function = 1;
    BlockRecord block;
    // The zero fill leaves single at 0, which marks the body as braced; compile_closing_brace
    // would otherwise refuse its "}".
    mem_fill(&block, 0, sizeof(block));
    block.kind = kBlockFunction;
    text_copy_max(block.function_name, compiler->function.name, kNameSize);
    // An offset and not a pointer, because the code string may move as it grows.
    compiler->body_start = compiler->code.length;
    return push_block(compiler, &block);
}

// Builds the entry lines in a string of their own, as they belong in front of code that is already
// written. For an exported F with a frame of 3 cells they are "EXPORT FUNCTION F:", "PUSH BP",
// "MOV BP,SP" and "SUB SP,3".
int32_t emit_function_header(Compiler* compiler) {
    String header;
    if (string_init(compiler->pool, &header) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    const FunctionRecord& function = compiler->function;
    int32_t ok = emit(compiler, &header, function.kind == kFunctionExported ? "EXPORT " : "") &&
                 emit_format(compiler, &header, "FUNCTION %1:\nPUSH BP\nMOV BP,SP\n",
                             fmt_text(function.name));
    // The frame size is known only now that the body is complete.
    if (ok != 0 && compiler->frame_size != 0) {
        ok = emit_format(compiler, &header, "SUB SP,%1\n", fmt_int(compiler->frame_size));
    }
    // The entry lines go in at body_start, so the recorded start marks the function's first line.
    // A failed push is not a compile error: the list is dropped and the work goes on without it.
    if (ok != 0 && compiler->pieces != nullptr &&
        vector_push(compiler->pieces, &compiler->body_start) == 0) {
        compiler->pieces->count = 0;
        compiler->pieces = nullptr; // the optimiser takes the text whole
    }
    ok = ok != 0 && insert_at_body_start(compiler, header.text);
    string_free(&header);
    compiler->body_start = -1;
    return ok;
}

// The end of the body and its RETURN statements meet at the _NAME_RET label, so the frame is taken
// down in one place.
int32_t finish_function_body(Compiler* compiler) {
    String* code = &compiler->code;
    int32_t ok = emit_function_header(compiler) &&
                 emit_format(compiler, code, "_%1_RET:\n", fmt_text(compiler->function.name));
    // Must mirror the "SUB SP" of the entry code: a frame of 3 cells needs "POPN 3". With another
    // number, POP BP would take the wrong cell.
    if (ok != 0 && compiler->frame_size != 0) {
        ok = emit_format(compiler, code, "POPN %1\n", fmt_int(compiler->frame_size));
    }
    ok = ok != 0 && emit(compiler, code, "POP BP\nRET\n");
    compiler->in_function = 0;
    return ok;
}

// Expects the code that puts the value in R1 to be emitted already, because a conversion is
// appended directly behind it.
int32_t check_return_value(Compiler* compiler, const Operand* result) {
    const int32_t t = result->type;
    const FunctionRecord& function = compiler->function;
    int32_t ok = 0;
    const char* conversion = nullptr;
    switch (function.return_type) {
    case kVarInt:
        ok = t == kOpIntVar || t == kOpIntValue || t == kOpStringChar || t == kOpMemoryByte;
        if (t == kOpFloatVar || t == kOpFloatValue) conversion = "INT R1\n";
        break;
    case kVarFloat:
        ok = t == kOpFloatVar || t == kOpFloatValue || t == kOpStringChar || t == kOpMemoryByte;
        if (t == kOpIntVar || t == kOpIntValue) conversion = "FLT R1\n";
        break;
    case kVarHandle:
        ok = t == kOpHandleVar || t == kOpHandleValue;
        break;
    case kVarString:
        ok = t == kOpStringVar || t == kOpStringValue;
        break;
    case kVarMemory:
        ok = t == kOpMemoryVar || t == kOpMemoryValue;
        break;
    case kVarVoid:
        ok = t == kOpNone;
        break;
    case kVarIntPointer:
        ok = t == kOpIntPointer || t == kOpIntAddress;
        break;
    case kVarStringPointer:
        ok = t == kOpStringPointer || t == kOpStringAddress;
        break;
    case kVarFloatPointer:
        ok = t == kOpFloatPointer || t == kOpFloatAddress;
        break;
    case kVarMemoryPointer:
        ok = t == kOpMemoryPointer || t == kOpMemoryAddress;
        break;
    case kVarStructPointer:
        ok = (t == kOpStructPointer || t == kOpStructAddress) &&
             result->struct_record == struct_at(compiler, function.return_struct_index);
        break;
    default:
        // A handle pointer cannot be returned.
        return 0;
    }
    // Tested before ok: when an int function returns a float, ok is 0, yet "INT R1" makes the
    // value fit, so this counts as success and not as a mismatch.
    if (conversion != nullptr) return emit(compiler, &compiler->code, conversion);
    if (ok == 0) return fail(compiler, CompileMessage::ReturnTypeMismatch);
    return 1;
}

int32_t emit_boot_and_output(Compiler* compiler, String* out) {
    if (compile_initialisers(compiler) == 0 || check_called_functions(compiler) == 0) return 0;
    int32_t total = 0;
    for (int32_t i = 0; i < compiler->globals.count; ++i) {
        total += table_at<const VariableRecord>(&compiler->globals, i)->size;
    }
    int32_t ok = emit_format(compiler, out, ".GLOBAL %1\n.STACK %2\n.THREAD %3\n", fmt_int(total),
                             fmt_int(compiler->stack_size), fmt_int(compiler->thread_count)) &&
                 emit(compiler, out, "EXPORT FUNCTION _BOOT:\n");
    for (int32_t i = 0; i < compiler->globals.count && ok != 0; ++i) {
        const VariableRecord* global = table_at<const VariableRecord>(&compiler->globals, i);
        const char* line = default_line(global->type);
        if (global->no_default != 0 || line == nullptr) continue;
        // With slot 4 and size 3, cells 4, 5 and 6 get the line, so an array is filled element by
        // element.
        for (int32_t cell = global->slot; cell < global->slot + global->size && ok != 0; ++cell) {
            ok = emit_format(compiler, out, line, fmt_int(cell));
        }
    }
    // The initialisers' code has to follow the defaults; the other way round, a default would wipe
    // out an initial value.
    ok = ok != 0 && emit(compiler, out, compiler->boot_code.text) && emit(compiler, out, "RET\n");
    if (ok != 0 && compiler->pieces != nullptr) {
        // The functions' starts move behind the directives and the boot function, which
        // are the first piece.
        const int32_t offset = out->length;
        // The offset was read before the function code is appended, so it is exactly the distance
        // that code moves. With 120 bytes in front, starts 0 and 300 become 120 and 420.
        int32_t* starts = static_cast<int32_t*>(compiler->pieces->data);
        for (int32_t i = 0; i < compiler->pieces->count; ++i)
            starts[i] += offset;
    }
    ok = ok != 0 && emit(compiler, out, compiler->code.text);
    if (ok == 0) return 0;
    // Checked last, when out already holds the whole text, so a caller must look at the result
    // before using it.
    if (compiler->blocks.count != 0) return fail(compiler, CompileMessage::InvalidAstStructure);
    return 1;
}

} // namespace lq
