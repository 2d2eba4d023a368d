#include "script/compiler/compile_job.h"

#include <bit>
#include <cstring>

#include "foundation/byte_scan.h"
#include "foundation/bytes.h"
#include "foundation/numbers.h"
#include "script/assembler/assembler.h"
#include "script/assembler/peephole.h"
#include "script/compiler/compiler_detail.h"
#include "script/compiler/declarations.h"
#include "script/compiler/expression_parser.h"
#include "script/compiler/functions.h"
#include "script/compiler/preprocessor.h"
#include "script/compiler/statements.h"

namespace lq {

namespace {

constexpr int32_t kBootStackSize = 256;
constexpr int32_t kBootThreadCount = 1;
constexpr int32_t kContextSize = 200;

constexpr const char* kTypeWords[] = {"INT", "HANDLE", "FLOAT", "STRING", "VOID", "MEMORY"};

int32_t is_type_word(const char* text) {
    for (const char* word : kTypeWords) {
        if (text_equal(text, word) != 0) return 1;
    }
    return 0;
}

int32_t count_lines_before(const char* text, int32_t position) {
    int32_t line = 0;
    // The character just read may be the line feed that ended the failing line.
    int32_t end = position;
    if (end > 0 && text[end - 1] == '\n') --end;
    for (int32_t i = 0; i < end && text[i] != 0; ++i) {
        if (text[i] == '\n') ++line;
    }
    return line;
}

// The 1-based line of the registered source text behind a line of the work text.
void locate_work_line(Compiler* compiler, int32_t work_line, CompileDiagnostic* diagnostic) {
    if (work_line < 0 || work_line >= compiler->origins.count) return;
    const LineOrigin* origin = table_at<const LineOrigin>(&compiler->origins, work_line);
    if (origin->source < 0 || origin->source >= compiler->sources->count) return;
    const SourceEntry* entry = table_at<const SourceEntry>(compiler->sources, origin->source);
    if (entry->name.text != nullptr) {
        text_copy_max(diagnostic->source, entry->name.text, kNameSize);
    }
    // Line 0 of the registered text is its "#NAME" line.
    int32_t index = origin->line + 1;
    if (index >= 0 && index < entry->line_map.count) {
        diagnostic->line = *table_at<const int32_t>(&entry->line_map, index) + 1;
    }
}

} // namespace

int32_t compiler_script_line(Compiler* compiler) {
    const Lexer& lexer = compiler->lexer;
    if (lexer.sorted_text == nullptr || compiler->main_text_ready == 0) return 0;
    // Positions mostly move forward: count on from the last one instead of from the start.
    const int32_t position = lexer.position;
    if (position < compiler->line_cursor_position) {
        compiler->line_cursor_position = 0;
        compiler->line_cursor_line = 0;
    }
    const char* text = lexer.sorted_text;
    int32_t line = compiler->line_cursor_line;
    int32_t i = compiler->line_cursor_position;
    // Eight bytes at a time while they hold no terminator (a report may have cut the text).
    constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7full;
    for (; i + 8 <= position; i += 8) {
        uint64_t word = 0;
        mem_copy(&word, text + i, 8);
        if ((~(((word & kLow) + kLow) | word | kLow)) != 0) break;
        line += mem_count_byte(&word, 8, '\n');
    }
    for (; i < position && text[i] != 0; ++i) {
        if (text[i] == '\n') ++line;
    }
    compiler->line_cursor_position = i;
    compiler->line_cursor_line = line;
    if (line >= lexer.line_map.count) return 0;
    const int32_t work_line = *table_at<const int32_t>(&lexer.line_map, line);
    if (work_line < 0 || work_line >= compiler->origins.count) return 0;
    const LineOrigin* origin = table_at<const LineOrigin>(&compiler->origins, work_line);
    if (origin->source < 0 || origin->source >= compiler->sources->count) return 0;
    const SourceEntry* entry = table_at<const SourceEntry>(compiler->sources, origin->source);
    if (entry->name.text == nullptr || text_equal(entry->name.text, "main") == 0) return 0;
    // Line 0 of the registered text is its "#NAME" line.
    const int32_t index = origin->line + 1;
    if (index < 0 || index >= entry->line_map.count) return 0;
    return *table_at<const int32_t>(&entry->line_map, index) + 1;
}

namespace {

void record_diagnostic(Compiler* compiler, const char* message) {
    CompileDiagnostic* diagnostic = compiler->diagnostic;
    if (diagnostic == nullptr || diagnostic->present != 0) return;
    diagnostic->present = 1;
    text_copy_max(diagnostic->message, message, kReportSize);
    const Lexer& lexer = compiler->lexer;
    if (lexer.sorted_text == nullptr) return;
    int32_t position =
        compiler->diagnostic_position >= 0 ? compiler->diagnostic_position : lexer.position;
    int32_t line = count_lines_before(lexer.sorted_text, position);
    if (compiler->main_text_ready != 0) {
        // Prepared main text → work text → registered source.
        if (line >= lexer.line_map.count) return;
        line = *table_at<const int32_t>(&lexer.line_map, line);
    }
    locate_work_line(compiler, line, diagnostic);
}

void free_variables(Vector* variables) {
    for (int32_t i = 0; i < variables->count; ++i) {
        VariableRecord* record = table_at<VariableRecord>(variables, i);
        string_free(&record->name);
        string_free(&record->initialiser);
    }
    variables->count = 0;
}

void free_compiler(Compiler* compiler) {
    string_free(&compiler->boot_code);
    string_free(&compiler->code);
    for (int32_t i = 0; i < compiler->structs.count; ++i) {
        StructRecord* record = table_at<StructRecord>(&compiler->structs, i);
        string_free(&record->name);
        for (int32_t m = 0; m < record->members.count; ++m) {
            string_free(&table_at<MemberRecord>(&record->members, m)->name);
        }
        vector_free(&record->members);
    }
    vector_free(&compiler->structs);
    vector_free(&compiler->functions);
    free_variables(&compiler->globals);
    vector_free(&compiler->globals);
    free_variables(&compiler->locals);
    vector_free(&compiler->locals);
    vector_free(&compiler->blocks);
    vector_free(&compiler->origins);
    vector_free(&compiler->collected);
    vector_free(&compiler->shifted);
    for (int32_t i = 0; i < compiler->spare_count; ++i)
        string_free(&compiler->spare_texts[i]);
    compiler->spare_count = 0;
    vector_free(&compiler->expression_tokens);
    if (compiler->function_slots != nullptr) pool_free(compiler->pool, compiler->function_slots);
    compiler->function_slots = nullptr;
    string_free(&compiler->expression_texts);
    for (int32_t i = 0; i < kMaxExpressionDepth; ++i) {
        vector_free(&compiler->level_operands[i]);
        vector_free(&compiler->level_operators[i]);
    }
    // The preprocessor points the lexer at a text it does not own; the main pass owns its own.
    if (compiler->main_text_ready == 0) compiler->lexer.sorted_text = nullptr;
    (void)lexer_free(&compiler->lexer);
    if (compiler->expression_lexer_ready != 0) (void)lexer_free(&compiler->expression_lexer);
    compiler->expression_lexer_ready = 0;
}

void copy_report(const Compiler* compiler, char* messages) {
    if (messages != nullptr) text_copy_max(messages, compiler->report, kMessagesSize);
}

// "#RUNTIME STACK n" and "#RUNTIME THREAD n" set the boot header; other words are skipped.
int32_t compile_runtime(Compiler* compiler) {
    Lexer* lexer = &compiler->lexer;
    if (lexer_next_skip_spacers(lexer) != static_cast<int32_t>(LexemeKind::Token)) {
        return fail(compiler, CompileMessage::UnexpectedLexeme);
    }
    int32_t* target = nullptr;
    if (lexeme_is(compiler, "STACK")) target = &compiler->stack_size;
    if (lexeme_is(compiler, "THREAD")) target = &compiler->thread_count;
    if (target == nullptr) return 1;
    if (lexer_next_skip_spacers(lexer) != static_cast<int32_t>(LexemeKind::Token)) {
        return fail(compiler, CompileMessage::UnexpectedLexeme);
    }
    const char* digits = lexer->lexeme.text;
    if (digits[0] == 0) return fail(compiler, CompileMessage::UnexpectedLexeme);
    int32_t value = 0;
    for (const char* c = digits; *c != 0; ++c) {
        if (*c < '0' || *c > '9') return fail(compiler, CompileMessage::UnexpectedLexeme);
        value = static_cast<int32_t>(static_cast<uint32_t>(value) * 10u +
                                     static_cast<uint32_t>(*c - '0'));
    }
    if (lexer_next_skip_spacers(lexer) != static_cast<int32_t>(LexemeKind::Newline)) {
        return fail(compiler, CompileMessage::UnexpectedLexeme);
    }
    *target = value;
    return 1;
}

// After "HOST", "EXPORT" or "INLINE": a type word or a struct name must follow.
int32_t check_type_follows(Compiler* compiler) {
    Lexer* lexer = &compiler->lexer;
    int32_t saved = lexer->position;
    int32_t kind = lexer_next_skip_spacers(lexer);
    int32_t ok = kind == static_cast<int32_t>(LexemeKind::Token) &&
                 (is_type_word(lexer->lexeme.text) != 0 ||
                  find_struct(compiler, lexer->lexeme.text) != nullptr);
    if (!ok) return fail(compiler, CompileMessage::UnexpectedLexeme);
    lexer->position = saved;
    return 1;
}

// Header, then ";" for a prototype or "{" for a body.
int32_t compile_function(Compiler* compiler, int32_t kind, int32_t plain) {
    if (parse_function_header(compiler, kind) == 0) {
        return fail(compiler, plain != 0 ? CompileMessage::FunctionDefineError
                                         : CompileMessage::InvalidFunctionDefined);
    }
    int32_t next = next_significant(compiler);
    if (next == static_cast<int32_t>(LexemeKind::Delimiter) && lexeme_is_delimiter(compiler, ';')) {
        return 1;
    }
    if (next == static_cast<int32_t>(LexemeKind::Delimiter) && lexeme_is_delimiter(compiler, '{')) {
        if (kind == kFunctionHost) return fail(compiler, CompileMessage::HostNotImplementable);
        return begin_function_body(compiler);
    }
    return fail(compiler, CompileMessage::UnexpectedLexeme);
}

// A statement that starts with a type word or a struct name: a function or variables.
int32_t compile_declaration(Compiler* compiler, int32_t start, int32_t is_struct) {
    Lexer* lexer = &compiler->lexer;
    int32_t kind = lexer_next_skip_spacers(lexer);
    if (kind == static_cast<int32_t>(LexemeKind::Delimiter)) {
        if (!lexeme_is_delimiter(compiler, '*'))
            return fail(compiler, CompileMessage::UnexpectedLexeme);
        kind = lexer_next_skip_spacers(lexer);
    }
    if (kind != static_cast<int32_t>(LexemeKind::Token))
        return fail(compiler, CompileMessage::UnexpectedLexeme);
    if (is_identifier(lexer->lexeme.text) == 0)
        return fail(compiler, CompileMessage::InvalidLexeme);
    kind = lexer_next_skip_spacers(lexer);
    if (kind == static_cast<int32_t>(LexemeKind::Delimiter) && lexeme_is_delimiter(compiler, '(')) {
        if (compiler->in_function != 0) return fail(compiler, CompileMessage::OutsideFunction);
        lexer->position = start;
        return compile_function(compiler, kFunctionExported, 1);
    }
    lexer->position = start;
    if (is_struct != 0) {
        if (declare_struct_variables(compiler) == 0)
            return fail(compiler, CompileMessage::InvalidStructDefined);
    } else if (declare_variables(compiler) == 0) {
        return fail(compiler, CompileMessage::InvalidVariableDefined);
    }
    // A local declaration is a statement of its own: it ends a one-statement body.
    if (compiler->in_function != 0 && after_simple_statement(compiler) == 0) return 0;
    return 1;
}

int32_t compile_struct_keyword(Compiler* compiler) {
    Lexer* lexer = &compiler->lexer;
    if (compiler->in_function != 0) return fail(compiler, CompileMessage::OutsideFunction);
    int32_t name_position = lexer->position;
    if (lexer_next_skip_spacers(lexer) != static_cast<int32_t>(LexemeKind::Token)) {
        return fail(compiler, CompileMessage::UnexpectedLexeme);
    }
    int32_t kind = next_significant(compiler);
    if (kind != static_cast<int32_t>(LexemeKind::Delimiter) ||
        !lexeme_is_delimiter(compiler, '{')) {
        return fail(compiler, CompileMessage::UnexpectedLexeme);
    }
    lexer->position = name_position;
    return define_struct(compiler);
}

constexpr const char* kStatementWords[] = {"IF",   "WHILE", "_ASM",     "FOR",   "SWITCH",
                                           "CASE", "BREAK", "CONTINUE", "RETURN"};

int32_t statement_word(const char* text) {
    for (const char* word : kStatementWords) {
        if (text_equal(text, word) != 0) return 1;
    }
    return 0;
}

// One statement or directive; 0 ends the compilation, 2 the text.
int32_t compile_next(Compiler* compiler) {
    Lexer* lexer = &compiler->lexer;
    int32_t start = lexer->position;
    int32_t kind = lexer_next_skip_spacers(lexer);
    if (kind == static_cast<int32_t>(LexemeKind::Error)) return 0;
    if (kind == static_cast<int32_t>(LexemeKind::End)) return 2;
    if (kind == static_cast<int32_t>(LexemeKind::Newline)) return 1;
    if (kind == static_cast<int32_t>(LexemeKind::Token)) {
        const char* word = lexer->lexeme.text;
        if (text_equal(word, "#RUNTIME") != 0) return compile_runtime(compiler);
        int32_t is_struct = find_struct(compiler, word) != nullptr;
        if (is_struct != 0 || is_type_word(word) != 0) {
            return compile_declaration(compiler, start, is_struct);
        }
        if (text_equal(word, "STRUCT") != 0) return compile_struct_keyword(compiler);
        if (text_equal(word, "HOST") != 0 || text_equal(word, "EXPORT") != 0 ||
            text_equal(word, "INLINE") != 0) {
            int32_t function_kind = word[0] == 'H'   ? kFunctionHost
                                    : word[0] == 'E' ? kFunctionExported
                                                     : kFunctionInline;
            if (compiler->in_function != 0) return fail(compiler, CompileMessage::OutsideFunction);
            if (check_type_follows(compiler) == 0) return 0;
            return compile_function(compiler, function_kind, 0);
        }
        if (statement_word(word) != 0) {
            if (compiler->in_function == 0 && text_equal(word, "BREAK") == 0 &&
                text_equal(word, "CONTINUE") == 0) {
                return fail(compiler, CompileMessage::OutsideFunction);
            }
            char keyword[kNameSize];
            text_copy_max(keyword, word, kNameSize);
            return compile_statement(compiler, keyword);
        }
    }
    if (compiler->in_function == 0) return fail(compiler, CompileMessage::InvalidExpression);
    if (kind == static_cast<int32_t>(LexemeKind::Delimiter) && lexeme_is_delimiter(compiler, '}')) {
        return compile_closing_brace(compiler);
    }
    lexer->position = start;
    return compile_expression_statement(compiler);
}

// Finds the entry source, copies its text and runs the two text passes.
int32_t prepare_main_text(Compiler* compiler, Vector* sources, String* work) {
    int32_t main_index = -1;
    for (int32_t i = 0; i < sources->count; ++i) {
        const SourceEntry* entry = table_at<const SourceEntry>(sources, i);
        if (entry->name.text != nullptr && text_equal(entry->name.text, "main") != 0) {
            main_index = i;
            break;
        }
    }
    if (main_index < 0) return fail(compiler, CompileMessage::NameNotFound);
    SourceEntry* entry = table_at<SourceEntry>(sources, main_index);
    entry->included = 1;
    if (string_init(compiler->pool, work) == 0 || string_set(work, entry->text.text) == 0) {
        return fail(compiler, CompileMessage::MemoryError);
    }
    // Every line of the work text remembers where it came from, for diagnostics.
    int32_t lines = 1;
    for (const char* c = std::strchr(work->text, '\n'); c != nullptr; c = std::strchr(c + 1, '\n'))
        ++lines;
    for (int32_t line = 0; line < lines; ++line) {
        LineOrigin origin{main_index, line};
        if (vector_push(&compiler->origins, &origin) == 0)
            return fail(compiler, CompileMessage::MemoryError);
    }
    if (preprocess_include(compiler, work, sources) == 0) return 0;
    return preprocess_define(compiler, work, sources);
}

} // namespace

int32_t emit(Compiler* compiler, String* out, const char* text) {
    if (compiler->out_of_memory != 0 || out->text == nullptr) {
        compiler->out_of_memory = 1;
        return 0;
    }
    // Appends at the recorded length: the code texts grow large and must not be rescanned.
    // Where the buffer has room the bytes go straight behind the text, as the String's own
    // append puts them; otherwise the String grows.
    if (text != nullptr) {
        const int32_t n = text_length(text);
        if (out->length + n < out->buffer_size) {
            mem_move(out->text + out->length, text, n);
            out->length += n;
            out->text[out->length] = 0;
            return 1;
        }
    }
    if (string_append(out, text) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

int32_t decimal_text(int32_t value, char* out) {
    // Most numbers in the code are slots, offsets and small constants.
    if (value >= 0 && value < 10) {
        out[0] = static_cast<char>('0' + value);
        return 1;
    }
    // Two digits a step from the right into a buffer of the longest text, then copied out.
    static constexpr auto kPairs = [] {
        struct Pairs {
            char digits[200] = {};
        } pairs;
        for (int32_t k = 0; k < 100; ++k) {
            pairs.digits[2 * k] = static_cast<char>('0' + k / 10);
            pairs.digits[2 * k + 1] = static_cast<char>('0' + k % 10);
        }
        return pairs;
    }();
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char text[12];
    int32_t first = 12;
    while (magnitude >= 100u) {
        const uint32_t pair = magnitude % 100u;
        magnitude /= 100u;
        first -= 2;
        text[first] = kPairs.digits[2 * pair];
        text[first + 1] = kPairs.digits[2 * pair + 1];
    }
    if (magnitude >= 10u) {
        first -= 2;
        text[first] = kPairs.digits[2 * magnitude];
        text[first + 1] = kPairs.digits[2 * magnitude + 1];
    } else {
        text[--first] = static_cast<char>('0' + magnitude);
    }
    if (value < 0) text[--first] = '-';
    const int32_t n = 12 - first;
    mem_copy(out, text + first, n);
    return n;
}

namespace {

constexpr int32_t kLineSize = 256;

// The text string_append_format writes, into `line` (kLineSize bytes): its length, or -1 where
// the line would not fit or the format holds what only the general formatter handles (a
// placeholder beyond %3, a missing text). The lines are a few bytes each, so the format and the
// pieces are copied byte by byte as they are read; no text is walked twice.
int32_t format_line(char* line, const char* format, const FormatArg* const args[3]) {
    int32_t length = 0;
    int32_t precision = 3;
    const char* p = format;
    for (;;) {
        const char c = *p;
        if (c == 0) return length;
        if (c != '%' || p[1] < '1' || p[1] > '8') {
            // A literal byte; a "%" that starts no placeholder is one too.
            if (length + 1 >= kLineSize) return -1;
            line[length++] = c;
            ++p;
            continue;
        }
        if (p[1] > '3') return -1;
        const FormatArg& arg = *args[p[1] - '1'];
        p += 2;
        // ".d" after the placeholder sets the float precision for the rest of the format.
        if (p[0] == '.' && p[1] >= '0' && p[1] <= '9') {
            precision = p[1] - '0';
            p += 2;
        }
        const char* text = nullptr;
        char digits[64];
        switch (arg.kind) {
        case FormatKind::Int:
            // At most 11 bytes; the check below keeps the terminator's place.
            if (length + 11 < kLineSize) {
                length += decimal_text(arg.value.i, line + length);
                continue;
            }
            digits[decimal_text(arg.value.i, digits)] = 0;
            text = digits;
            break;
        case FormatKind::Float:
            // Without a fixed-point text the digits read "NaN" (the count returned is 0).
            (void)float_to_text(arg.value.f, digits, sizeof digits, precision);
            text = digits;
            break;
        case FormatKind::Text:
            if (arg.value.text == nullptr) return -1;
            text = arg.value.text;
            break;
        default:
            return -1;
        }
        for (; *text != 0; ++text) {
            if (length + 1 >= kLineSize) return -1;
            line[length++] = *text;
        }
    }
}

} // namespace

int32_t emit_format(Compiler* compiler, String* out, const char* format, const FormatArg& a1,
                    const FormatArg& a2, const FormatArg& a3) {
    if (compiler->out_of_memory != 0 || out->text == nullptr) {
        compiler->out_of_memory = 1;
        return 0;
    }
    // The lines are short: written on the stack and appended in one piece. The rest goes through
    // the general formatter, which writes the same text.
    const FormatArg* const args[3] = {&a1, &a2, &a3};
    auto inside_out = [out](const FormatArg& arg) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(out->text);
        const uintptr_t at = reinterpret_cast<uintptr_t>(arg.value.text);
        return arg.kind == FormatKind::Text && at >= first &&
               at < first + static_cast<uintptr_t>(out->buffer_size);
    };
    if (out->length + kLineSize < out->buffer_size && !inside_out(a1) && !inside_out(a2) &&
        !inside_out(a3)) {
        // Room for any line, and no argument read from the text itself: the line is written in
        // place (what a longer one left behind the terminator is no text).
        const int32_t length = format_line(out->text + out->length, format, args);
        if (length >= 0) {
            out->length += length;
            out->text[out->length] = 0;
            return 1;
        }
        out->text[out->length] = 0;
    }
    char line[kLineSize];
    const int32_t length = format_line(line, format, args);
    const int32_t ok = length >= 0 ? string_append_bytes(out, line, length)
                                   : string_append_format(out, format, a1, a2, a3);
    if (ok == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

void compiler_lexer_setup(Lexer* lexer, LexerMode mode) {
    const LexerSetup& setup = kLexerSetups[static_cast<int32_t>(mode)];
    if (setup.comments != 0) {
        lexer_add_comment(lexer, "//", "\n");
        lexer_add_comment(lexer, "/*", "*/");
    }
    for (const char* c = setup.delimiters; *c != 0; ++c)
        lexer_add_delimiter(lexer, *c);
    lexer_add_spacer(lexer, ' ');
    lexer_add_spacer(lexer, '\t');
    const int32_t quote = lexer_add_container(lexer, "\"", "\"");
    if (setup.escapes != 0) lexer_set_escape(lexer, quote, '\\');
    if (setup.quotes != 0) (void)lexer_add_container(lexer, "'", "'");
    if (setup.at_literals != 0) (void)lexer_add_container(lexer, "@", "@");
    if (setup.numbers != 0) lexer_set_number_mode(lexer, 1);
    lexer_set_case_mode(lexer, 2);
}

void compiler_report(Compiler* compiler, CompileMessage id) {
    const char* message = compile_message_text(id);
    record_diagnostic(compiler, message);
    mem_fill(compiler->report, 0, kReportSize);
    int32_t message_length = text_length(message);
    if (message_length > kReportSize - 3) message_length = kReportSize - 3;
    const Lexer& lexer = compiler->lexer;
    int32_t length = 0;
    if (lexer.sorted_text != nullptr) {
        // The context is the text read so far; it shrinks only when a long message needs room.
        int32_t position = lexer.position;
        int32_t context = position < kContextSize ? position : kContextSize;
        int32_t room = kReportSize - 3 - message_length;
        if (context > room) context = room;
        mem_copy(compiler->report, lexer.sorted_text + position - context, context);
        length = context;
    }
    compiler->report[length++] = '\n';
    mem_copy(compiler->report + length, message, message_length);
    length += message_length;
    compiler->report[length] = '\n';
}

int32_t scratch_take(Compiler* compiler, String* text) {
    if (compiler->spare_count > 0) {
        *text = compiler->spare_texts[--compiler->spare_count];
        text->text[0] = 0;
        text->length = 0;
        return 1;
    }
    if (string_init(compiler->pool, text) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

void scratch_give(Compiler* compiler, String* text) {
    if (text->text != nullptr && text->buffer_size > 0 && text->buffer_size <= kSpareTextBytes &&
        compiler->spare_count < kSpareTexts) {
        compiler->spare_texts[compiler->spare_count++] = *text;
    } else {
        string_free(text);
    }
    text->text = nullptr;
    text->length = 0;
    text->buffer_size = 0;
}

void reuse_vector(Compiler* compiler, Vector* vector, int32_t element_size, int32_t capacity) {
    if (vector->pool == nullptr) vector_init(compiler->pool, vector, element_size, capacity);
    vector->count = 0;
}

void collect_begin(Compiler* compiler, String* out) {
    compiler->collected.count = 0;
    compiler->collected_text = nullptr;
    compiler->collected_buffer = nullptr;
    compiler->collected_last_kind = static_cast<int32_t>(LexemeKind::End);
    compiler->collected_same = out->length == 0;
}

int32_t collect_lexeme(Compiler* compiler, String* out) {
    const Lexer* lexer = &compiler->lexer;
    const int32_t offset = out->length;
    if (emit(compiler, out, lexer->lexeme.text) == 0) return 0;
    if (compiler->collected_same == 0) return 1;
    const int32_t kind = lexer->kind;
    const int32_t previous = compiler->collected_last_kind;
    compiler->collected_last_kind = kind;
    if (kind != static_cast<int32_t>(LexemeKind::Token)) {
        CollectedLexeme entry{
            kind, kind == static_cast<int32_t>(LexemeKind::Delimiter) ? lexer->symbol : '\0',
            offset, out->length - offset};
        if (push_element(&compiler->collected, entry) == 0) compiler->collected_same = 0;
        return 1;
    }
    // Two words in a row run together in the text: such a text is split again.
    if (previous == kind) {
        compiler->collected_same = 0;
        return 1;
    }
    // The expression lexer splits a word at each point, into the point and the words between;
    // a point before a digit may instead stay inside a number, and any other byte it splits at
    // (a bar) is left to splitting the text again.
    const Lexer* splitter = expression_lexer(compiler);
    const char* text = out->text;
    for (int32_t i = offset; i < out->length; ++i) {
        const char c = text[i];
        if (splitter->char_class[static_cast<uint8_t>(c)] == 0) continue;
        if (c != '.' || (text[i + 1] >= '0' && text[i + 1] <= '9')) {
            compiler->collected_same = 0;
            return 1;
        }
    }
    int32_t start = offset;
    for (int32_t i = offset; i <= out->length; ++i) {
        if (i < out->length && text[i] != '.') continue;
        CollectedLexeme word{kind, '\0', start, i - start};
        CollectedLexeme point{static_cast<int32_t>(LexemeKind::Delimiter), '.', i, 1};
        if ((i > start && push_element(&compiler->collected, word) == 0) ||
            (i < out->length && push_element(&compiler->collected, point) == 0)) {
            compiler->collected_same = 0;
            return 1;
        }
        start = i + 1;
    }
    return 1;
}

void collect_end(Compiler* compiler, const String* out) {
    compiler->collected_text = out;
    compiler->collected_buffer = out->text;
    compiler->collected_length = out->length;
}

int32_t compiler_collect(Compiler* compiler, String* out, char terminator) {
    Lexer* lexer = &compiler->lexer;
    collect_begin(compiler, out);
    int32_t depth = 0;
    for (;;) {
        int32_t kind = lexer_next(lexer);
        if (kind == static_cast<int32_t>(LexemeKind::Spacer) ||
            kind == static_cast<int32_t>(LexemeKind::Newline)) {
            continue;
        }
        if (kind == static_cast<int32_t>(LexemeKind::End) ||
            kind == static_cast<int32_t>(LexemeKind::Error)) {
            return 0;
        }
        if (kind == static_cast<int32_t>(LexemeKind::Delimiter)) {
            char c = lexer->symbol;
            if (c == terminator && depth == 0) {
                collect_end(compiler, out);
                return 1;
            }
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') {
                if (depth == 0) return 0;
                --depth;
            }
        }
        if (collect_lexeme(compiler, out) == 0) return 0;
    }
}

int32_t compiler_is_delimiter(const Compiler* compiler, char c) {
    const Lexer& lexer = compiler->lexer;
    for (int32_t i = 0; i < lexer.delimiter_count; ++i) {
        if (lexer.delimiters[i] == c) return 1;
    }
    return 0;
}

int32_t next_significant(Compiler* compiler) {
    return lexer_next_skip_blanks(&compiler->lexer);
}

int32_t lexeme_is(const Compiler* compiler, const char* text) {
    return compiler->lexer.lexeme.text != nullptr && text_equal(compiler->lexer.lexeme.text, text);
}

int32_t lexeme_is_delimiter(const Compiler* compiler, char c) {
    return compiler->lexer.kind == static_cast<int32_t>(LexemeKind::Delimiter) &&
           compiler->lexer.symbol == c;
}

namespace {

char upper_char(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_name(const char* a, const char* b) {
    int32_t i = 0;
    for (; a[i] != 0 && b[i] != 0; ++i) {
        if (upper_char(a[i]) != upper_char(b[i])) return false;
    }
    return a[i] == b[i];
}

// The exported functions with a body, for compile_job_export_type.
int32_t keep_exports(const Compiler* compiler, Vector* exports) {
    exports->count = 0;
    for (int32_t i = 0; i < compiler->functions.count; ++i) {
        const auto* function = table_at<const FunctionRecord>(&compiler->functions, i);
        if (function->kind != kFunctionExported || function->defined == 0) continue;
        CompileExport entry;
        mem_fill(&entry, 0, sizeof(entry));
        text_copy_max(entry.name, function->name, kNameSize);
        entry.return_type = function->return_type;
        if (vector_push(exports, &entry) == 0) return 0;
    }
    return 1;
}

bool starts_with(const char* text, const char* prefix) {
    while (*prefix != 0 && *text == *prefix) {
        ++text;
        ++prefix;
    }
    return *prefix == 0;
}

} // namespace

namespace {

// Where stripping the marks has got to: the script line of the current line, and whether the
// table of lines can still grow.
struct StripState {
    int32_t current;
    Vector* lines;
    bool lines_ok;
};

// Strips the marks of the `n` bytes at `t`, whole lines (the last may lack its line feed), in
// place; gives their new length. The bytes behind them are read, never written.
// One past the next line feed from `from` on, or n. The lines are short: their first sixteen
// bytes are looked at in place, where the vector unit is there.
inline int32_t past_line_feed(const char* t, int32_t from, int32_t n) {
#if defined(LQ_BYTE_SCAN16)
    if (from + 16 <= n) {
        const uint32_t hits = bytes16_equal(t + from, '\n');
        if (hits != 0) return from + std::countr_zero(hits) + 1;
        from += 16;
    }
#endif
    const void* feed = std::memchr(t + from, '\n', static_cast<size_t>(n - from));
    return feed != nullptr ? static_cast<int32_t>(static_cast<const char*>(feed) - t) + 1 : n;
}

int32_t strip_line_marks_of(char* t, int32_t n, StripState* state) {
    int32_t write = 0;
    int32_t current = state->current;
    Vector* lines = state->lines;
    bool lines_ok = lines != nullptr && state->lines_ok;
    const bool lines_in_place = lines_ok && lines->element_size == sizeof(int32_t);
    // Bytes [kept, read) stay and are moved to `write` when a mark is cut out or at the end, so
    // the text moves in long stretches (the text only shrinks: each move goes left).
    int32_t kept = 0;
    for (int32_t read = 0; read < n;) {
        // A comment line may be indented; the mark follows its ";".
        int32_t comment = read;
        while (t[comment] == ' ' || t[comment] == '\t')
            ++comment;
        int32_t digits = comment + 2;
        while (t[comment] == ';' && t[comment + 1] == kLineMark && t[digits] >= '0' &&
               t[digits] <= '9')
            ++digits;
        if (digits > comment + 2 && t[digits] == kLineMark) {
            current = 0;
            for (int32_t i = comment + 2; i < digits && current < 100000000; ++i)
                current = current * 10 + (t[i] - '0');
            mem_move(t + write, t + kept, comment + 1 - kept);
            write += comment + 1 - kept;
            read = digits + 1;
            kept = read;
        } else if (starts_with(t + read, "FUNCTION ") ||
                   starts_with(t + read, "EXPORT FUNCTION ")) {
            // A function's first lines come before its first statement.
            current = 0;
        }
        // On to the next line.
        read = past_line_feed(t, read, n);
        if (!lines_ok) continue;
        if (lines_in_place && lines->count < lines->capacity) {
            static_cast<int32_t*>(lines->data)[lines->count++] = current;
        } else if (vector_push(lines, &current) == 0) {
            lines->count = 0;
            lines_ok = false;
        }
    }
    mem_move(t + write, t + kept, n - kept);
    write += n - kept;
    state->current = current;
    if (lines != nullptr) state->lines_ok = lines_ok;
    return write;
}

int32_t strip_piece(void* context, char* bytes, int32_t length) {
    return strip_line_marks_of(bytes, length, static_cast<StripState*>(context));
}

} // namespace

void compile_strip_line_marks(String* text, Vector* lines) {
    char* t = text->text;
    if (t == nullptr) return;
    StripState state{0, lines, true};
    const int32_t write = strip_line_marks_of(t, text_length(t), &state);
    t[write] = 0;
    text->length = write;
}

int32_t compiler_compile(Vector* sources, String* out, char* messages,
                         CompileDiagnostic* diagnostic, Vector* exports, int32_t keep_line_marks,
                         Vector* pieces) {
    if (messages != nullptr) messages[0] = 0;
    Compiler compiler;
    mem_fill(&compiler, 0, sizeof(Compiler));
    if (pieces != nullptr) pieces->count = 0;
    compiler.pieces = pieces;
    compiler.pool = sources->pool;
    compiler.sources = sources;
    compiler.diagnostic = diagnostic;
    compiler.diagnostic_position = -1;
    compiler.stack_size = kBootStackSize;
    compiler.thread_count = kBootThreadCount;
    vector_init(compiler.pool, &compiler.origins, sizeof(LineOrigin), 64);
    vector_init(compiler.pool, &compiler.collected, sizeof(CollectedLexeme), 0);
    lexer_init(&compiler.lexer, compiler.pool);

    String work;
    work.text = nullptr;
    if (prepare_main_text(&compiler, sources, &work) == 0) {
        copy_report(&compiler, messages);
        free_compiler(&compiler);
        string_free(&work);
        return 0;
    }

    // From here on the lexer owns the prepared main text.
    compiler.lexer.sorted_text = nullptr;
    (void)lexer_free(&compiler.lexer);
    lexer_init(&compiler.lexer, compiler.pool);
    compiler_lexer_setup(&compiler.lexer, LexerMode::Main);
    int32_t sorted =
        compiler.lexer.lexeme.text != nullptr && lexer_sort(&compiler.lexer, work.text, 1) != 0;
    string_free(&work);
    compiler.main_text_ready = 1;

    int32_t ok = sorted;
    if (ok != 0) {
        ok = string_init(compiler.pool, &compiler.boot_code) != 0 &&
             string_init(compiler.pool, &compiler.code) != 0;
        if (ok == 0) compiler_report(&compiler, CompileMessage::MemoryError);
    }
    vector_init(compiler.pool, &compiler.structs, sizeof(StructRecord), 1);
    vector_init(compiler.pool, &compiler.functions, sizeof(FunctionRecord), 1);
    vector_init(compiler.pool, &compiler.globals, sizeof(VariableRecord), 1);
    vector_init(compiler.pool, &compiler.locals, sizeof(VariableRecord), 1);
    vector_init(compiler.pool, &compiler.blocks, sizeof(BlockRecord), 1);

    while (ok != 0) {
        int32_t step = compile_next(&compiler);
        if (compiler.out_of_memory != 0) {
            compiler_report(&compiler, CompileMessage::MemoryError);
            ok = 0;
            break;
        }
        if (step == 0) {
            ok = 0;
            break;
        }
        if (step == 2) {
            ok = emit_boot_and_output(&compiler, out);
            if (ok != 0 && compiler.out_of_memory != 0) {
                compiler_report(&compiler, CompileMessage::MemoryError);
                ok = 0;
            }
            break;
        }
    }
    if (ok != 0 && exports != nullptr && keep_exports(&compiler, exports) == 0) {
        compiler_report(&compiler, CompileMessage::MemoryError);
        ok = 0;
    }
    if (ok == 0) {
        compiler_report(&compiler, CompileMessage::CompileTerminated);
        copy_report(&compiler, messages);
    }
    free_compiler(&compiler);
    if (ok != 0 && keep_line_marks == 0) compile_strip_line_marks(out, nullptr);
    return ok;
}

int32_t compile_optimise_text(String* text, const Vector* starts, Vector* lines) {
    // Each optimised piece loses its marks while it is in the cache; where the pieces could not
    // be kept apart, the whole text does.
    StripState state{0, lines, true};
    const PeepholeFinish finish{strip_piece, &state};
    const int32_t kept_apart = peephole_optimise_pieces(text, starts, &finish);
    if (kept_apart == 0) {
        if (lines != nullptr) lines->count = 0;
        compile_strip_line_marks(text, lines);
    }
    return kept_apart;
}

int32_t compile_job_init(CompileJob* job, MemoryPool* pool) {
    mem_fill(job, 0, sizeof(CompileJob));
    job->pool = pool;
    vector_init(pool, &job->sources, sizeof(SourceEntry), 1);
    vector_init(pool, &job->exports, sizeof(CompileExport), 1);
    return 1;
}

namespace {

// Compiles and optimises into `text` (initialised by the caller); with `lines`, the script line
// of each line of the text.
int32_t compile_and_optimise(CompileJob* job, String* text, Vector* lines) {
    mem_fill(&job->diagnostic, 0, sizeof(CompileDiagnostic));
    // The compiler hands the optimiser its text with the functions' starts.
    Vector pieces;
    vector_init(job->pool, &pieces, static_cast<int32_t>(sizeof(int32_t)), 0);
    if (compiler_compile(&job->sources, text, job->messages, &job->diagnostic, &job->exports, 1,
                         &pieces) == 0) {
        vector_free(&pieces);
        return 0;
    }
    (void)compile_optimise_text(text, &pieces, lines);
    vector_free(&pieces);
    return 1;
}

} // namespace

int32_t compile_job_assembly(CompileJob* job, String* out) {
    return compile_and_optimise(job, out, nullptr);
}

int32_t compile_job_build(CompileJob* job, MemoryBuffer* image, DebugInfo* debug_info) {
    String text;
    if (string_init(job->pool, &text) == 0) return 0;
    Vector lines;
    vector_init(job->pool, &lines, static_cast<int32_t>(sizeof(int32_t)), 0);
    if (compile_and_optimise(job, &text, debug_info != nullptr ? &lines : nullptr) == 0) {
        vector_free(&lines);
        string_free(&text);
        return 0;
    }
    if (debug_info != nullptr) {
        // The debug info takes the lines (it may already hold some of an earlier build).
        vector_free(&debug_info->script_lines);
        debug_info->script_lines = lines;
    } else {
        vector_free(&lines);
    }
    if (assemble_string(job->pool, &text, image, debug_info) == 0) {
        // The compiler accepted the text, so only hand-written "_ASM" lines or a pool too small
        // for the image get here; the report says so instead of staying empty.
        const AssembleFailure* failure = assemble_last_failure();
        char message[kReportSize];
        format_text(message, kReportSize, "\nERROR:Assembly failed: %1\n",
                    fmt_text(assemble_error_text(failure->error)));
        text_copy_max(job->messages, message, kMessagesSize);
        job->diagnostic.present = 1;
        if (failure->source_line >= 0) {
            format_text(job->diagnostic.message, kReportSize,
                        "Assembly failed: %1 (line %2 of the assembly text)",
                        fmt_text(assemble_error_text(failure->error)),
                        fmt_int(failure->source_line + 1));
        } else {
            format_text(job->diagnostic.message, kReportSize, "Assembly failed: %1",
                        fmt_text(assemble_error_text(failure->error)));
        }
        string_free(&text);
        return 0;
    }
    string_free(&text);
    return 1;
}

void compile_job_free(CompileJob* job) {
    for (int32_t i = 0; i < job->sources.count; ++i) {
        SourceEntry* entry = table_at<SourceEntry>(&job->sources, i);
        string_free(&entry->name);
        string_free(&entry->text);
        vector_free(&entry->line_map);
    }
    vector_free(&job->sources);
    vector_free(&job->exports);
}

int32_t compile_job_export_type(const CompileJob* job, const char* name) {
    for (int32_t i = 0; i < job->exports.count; ++i) {
        const auto* entry = table_at<const CompileExport>(&job->exports, i);
        if (same_name(entry->name, name)) return entry->return_type;
    }
    return -1;
}

} // namespace lq
