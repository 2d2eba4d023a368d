#include "script/compiler/preprocessor.h"

#include <cstring>

#include "foundation/bytes.h"
#include "script/compiler/compile_job.h"
#include "script/compiler/compiler_detail.h"

namespace lq {

namespace {

struct Definition {
    String name;
    String value;
};

// The two build passes read the work text in place, without sorting it again.
void configure_pass_lexer(Compiler* compiler, String* work) {
    Lexer* lexer = &compiler->lexer;
    if (lexer->delimiter_count == 0) compiler_lexer_setup(lexer, LexerMode::Pass);
    lexer->sorted_text = work->text;
    lexer->position = 0;
}

constexpr int32_t kMustRead = -2;

// What reading on to the next directive would come to when no "#" stands outside the literals
// from the lexer's position on: no directive can start, so the search ends at the end of the
// text (End) or at a literal that is not closed (Error, the lexer left at the end of the text,
// where reading the literal leaves it). kMustRead when a "#" may start one.
int32_t end_without_directive(Lexer* lexer) {
    const char* text = lexer->sorted_text;
    int32_t p = lexer->position;
    for (;;) {
        p += static_cast<int32_t>(std::strcspn(text + p, "#\"'"));
        const char c = text[p];
        if (c == 0) {
            lexer->position = p;
            return kEnd;
        }
        if (c == '#') return kMustRead;
        // A literal: closed by the same quote; in a string, a backslash takes the byte after it
        // along.
        for (++p;; ++p) {
            if (text[p] == 0) {
                lexer->position = p;
                return kError;
            }
            if (text[p] == c) break;
            if (c == '"' && text[p] == '\\' && text[p + 1] != 0) ++p;
        }
        ++p;
    }
}

int32_t line_of(const char* text, int32_t position) {
    int32_t line = 0;
    for (int32_t i = 0; i < position && text[i] != 0; ++i)
        line += text[i] == '\n';
    return line;
}

// Keeps the line origins in step when the bytes [first, end) of `text` are replaced by
// `inserted`, whose lines come from line 0 on of source `source`.
int32_t splice_origins(Compiler* compiler, const char* text, int32_t first, int32_t end,
                       const char* inserted, int32_t source) {
    Vector* origins = &compiler->origins;
    const int32_t line_first = line_of(text, first);
    const int32_t line_end = line_of(text, end);
    if (line_end >= origins->count) return 1; // origins are lost only for diagnostics
    const int32_t length = text_length(inserted);
    int32_t lines = 1;
    for (const char* c = inserted; *c != 0; ++c)
        lines += *c == '\n';
    const int32_t prefix = first > 0 && text[first - 1] != '\n';
    const int32_t last_filled = length > 0 && inserted[length - 1] != '\n';
    auto old = [origins](int32_t line) { return *table_at<const LineOrigin>(origins, line); };
    Vector result;
    vector_init(compiler->pool, &result, sizeof(LineOrigin), origins->count + lines);
    int32_t ok = 1;
    auto add = [&](LineOrigin origin) { ok = ok != 0 && vector_push(&result, &origin); };
    for (int32_t line = 0; line < line_first; ++line)
        add(old(line));
    if (lines == 1) {
        add(prefix != 0 ? old(line_first) : length > 0 ? LineOrigin{source, 0} : old(line_end));
    } else {
        add(prefix != 0 ? old(line_first) : LineOrigin{source, 0});
        for (int32_t line = 1; line < lines - 1; ++line)
            add(LineOrigin{source, line});
        add(last_filled != 0 ? LineOrigin{source, lines - 1} : old(line_end));
    }
    for (int32_t line = line_end + 1; line < origins->count; ++line)
        add(old(line));
    if (ok == 0) {
        vector_free(&result);
        compiler->out_of_memory = 1;
        return 0;
    }
    vector_free(origins);
    *origins = result;
    return 1;
}

int32_t append_range(Compiler* compiler, String* out, const char* text, int32_t count) {
    if (string_append_bytes(out, text, count) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

// The work text with [first, end) replaced by `inserted`.
int32_t replace_work(Compiler* compiler, String* work, int32_t first, int32_t end,
                     const char* inserted, int32_t source) {
    if (splice_origins(compiler, work->text, first, end, inserted, source) == 0) return 0;
    String result;
    if (string_init_size(compiler->pool, &result, work->length + text_length(inserted) + 1) == 0) {
        return fail(compiler, CompileMessage::MemoryError);
    }
    int32_t ok = append_range(compiler, &result, work->text, first) &&
                 append_range(compiler, &result, inserted, text_length(inserted)) &&
                 append_range(compiler, &result, work->text + end, work->length - end);
    if (ok == 0) {
        string_free(&result);
        return fail(compiler, CompileMessage::MemoryError);
    }
    string_free(work);
    *work = result;
    compiler->lexer.sorted_text = work->text;
    return 1;
}

int32_t find_source(Vector* sources, const char* name) {
    for (int32_t i = 0; i < sources->count; ++i) {
        const SourceEntry* entry = table_at<const SourceEntry>(sources, i);
        if (entry->name.text != nullptr && text_equal(entry->name.text, name) != 0) return i;
    }
    return -1;
}

void free_definitions(Vector* definitions) {
    for (int32_t i = 0; i < definitions->count; ++i) {
        Definition* d = table_at<Definition>(definitions, i);
        string_free(&d->name);
        string_free(&d->value);
    }
    vector_free(definitions);
}

int32_t copy_text(Compiler* compiler, String* out, const char* text, int32_t count) {
    if (string_init(compiler->pool, out) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    if (append_range(compiler, out, text, count) == 0) {
        string_free(out);
        return 0;
    }
    return 1;
}

// Collects and removes the "#DEFINE" lines.
int32_t collect_definitions(Compiler* compiler, String* work, Vector* definitions) {
    Lexer* lexer = &compiler->lexer;
    for (;;) {
        int32_t hash = 0;
        int32_t unused = 0;
        int32_t kind = end_without_directive(lexer);
        if (kind == kMustRead) kind = lexer_next_word(lexer, "#DEFINE", &hash, &unused);
        if (kind == kError) return fail(compiler, CompileMessage::LexerError);
        if (kind == kEnd) return 1;
        if (lexer_next_skip_spacers(lexer) != kToken) {
            return fail(compiler, CompileMessage::IncludeNameExpected);
        }
        Definition definition;
        if (copy_text(compiler, &definition.name, lexer->lexeme.text,
                      text_length(lexer->lexeme.text)) == 0) {
            return 0;
        }
        if (lexer_next(lexer) != kSpacer) {
            string_free(&definition.name);
            return fail(compiler, CompileMessage::SpacerExpected);
        }
        // The value is the rest of the line as written.
        const char* text = work->text;
        int32_t start = lexer->position;
        if (text[start] == ' ') ++start;
        int32_t stop = start;
        while (text[stop] != 0 && text[stop] != '\n' && text[stop] != '\r')
            ++stop;
        if (copy_text(compiler, &definition.value, text + start, stop - start) == 0) {
            string_free(&definition.name);
            return 0;
        }
        if (vector_push(definitions, &definition) == 0) {
            string_free(&definition.name);
            string_free(&definition.value);
            compiler->out_of_memory = 1;
            return 0;
        }
        // The line goes with its line break; on the last line, up to the end of the text.
        const int32_t end = text[stop] != 0 ? stop + 1 : stop;
        if (replace_work(compiler, work, hash, end, "", -1) == 0) return 0;
        lexer->position = hash;
    }
}

// Replaces defined words in one pass; inserted values are not scanned again.
int32_t substitute(Compiler* compiler, String* work, const Vector* definitions) {
    Lexer* lexer = &compiler->lexer;
    String result;
    if (string_init_size(compiler->pool, &result, work->length + 1) == 0) {
        return fail(compiler, CompileMessage::MemoryError);
    }
    lexer->position = 0;
    int32_t ok = 1;
    for (;;) {
        const int32_t start = lexer->position;
        int32_t kind = lexer_next(lexer);
        if (kind == kError) {
            ok = fail(compiler, CompileMessage::LexerError);
            break;
        }
        if (kind == kEnd) break;
        const Definition* match = nullptr;
        if (kind == kToken) {
            for (int32_t i = 0; i < definitions->count && match == nullptr; ++i) {
                const Definition* d = table_at<const Definition>(definitions, i);
                if (text_equal(d->name.text, lexer->lexeme.text) != 0) match = d;
            }
        }
        ok = match != nullptr
                 ? append_range(compiler, &result, match->value.text, match->value.length)
                 : append_range(compiler, &result, work->text + start, lexer->position - start);
        if (ok == 0) break;
    }
    if (ok == 0) {
        string_free(&result);
        return 0;
    }
    string_free(work);
    *work = result;
    lexer->sorted_text = work->text;
    return 1;
}

} // namespace

int32_t compile_job_add_source_text(CompileJob* job, const char* text, int32_t length) {
    if (text == nullptr) return 0;
    // The lines are counted only up to a NUL byte, when there is one.
    const void* nul = length > 0 ? std::memchr(text, 0, static_cast<size_t>(length)) : nullptr;
    if (nul != nullptr) {
        const int32_t at = static_cast<int32_t>(static_cast<const char*>(nul) - text);
        const int32_t line = 1 + mem_count_byte(text, at, '\n');
        const char* message = compile_message_text(CompileMessage::NulByte);
        format_text(job->messages, kMessagesSize, "\nERROR:%1 (line %2)\n", fmt_text(message),
                    fmt_int(line));
        mem_fill(&job->diagnostic, 0, sizeof(CompileDiagnostic));
        job->diagnostic.present = 1;
        job->diagnostic.line = line;
        text_copy_max(job->diagnostic.message, message, kReportSize);
        return 0;
    }
    return compile_job_add_source(job, text);
}

int32_t compile_job_add_source(CompileJob* job, const char* text) {
    if (text == nullptr) return 0;
    Lexer lexer;
    lexer_init(&lexer, job->pool);
    compiler_lexer_setup(&lexer, LexerMode::Source);
    SourceEntry entry;
    mem_fill(&entry, 0, sizeof(entry));
    int32_t ok = lexer.lexeme.text != nullptr && lexer_sort(&lexer, text, 1) != 0;
    // "#NAME", one spacer, the name in double quotes, then the line break.
    ok = ok != 0 && lexer_next(&lexer) == kToken && text_equal(lexer.lexeme.text, "#NAME") != 0 &&
         lexer_next(&lexer) == kSpacer && lexer_next(&lexer) == kContainer &&
         lexer.lexeme.text[0] == '"';
    if (ok != 0) {
        ok = string_init(job->pool, &entry.name) != 0;
        if (ok != 0) {
            lexer_copy_text(&lexer, &entry.name);
            ok = entry.name.text != nullptr;
        }
    }
    ok = ok != 0 && lexer_next(&lexer) == kNewline;
    ok = ok != 0 && string_init(job->pool, &entry.text) != 0 &&
         string_set(&entry.text, lexer.sorted_text + lexer.position) != 0;
    ok = ok != 0 && find_source(&job->sources, entry.name.text) < 0;
    if (ok != 0) {
        // The line map moves into the entry.
        entry.line_map = lexer.line_map;
        lexer.line_map.data = nullptr;
        lexer.line_map.count = 0;
        lexer.line_map.capacity = 0;
        ok = vector_push(&job->sources, &entry);
        if (ok == 0) vector_free(&entry.line_map);
    }
    if (ok == 0) {
        string_free(&entry.name);
        string_free(&entry.text);
    }
    (void)lexer_free(&lexer);
    return ok;
}

int32_t preprocess_include(Compiler* compiler, String* work, Vector* sources) {
    configure_pass_lexer(compiler, work);
    Lexer* lexer = &compiler->lexer;
    for (;;) {
        // The directive's text starts after the lexeme before it, with the spacers before it.
        int32_t unused = 0;
        int32_t remembered = 0;
        int32_t kind = end_without_directive(lexer);
        if (kind == kMustRead) kind = lexer_next_word(lexer, "#INCLUDE", &unused, &remembered);
        if (kind == kError) return fail(compiler, CompileMessage::LexerError);
        if (kind == kEnd) return 1;
        if (lexer_next_skip_spacers(lexer) != kContainer) {
            return fail(compiler, CompileMessage::IncludeNameExpected);
        }
        if (lexer->lexeme.text[0] != '"') {
            return fail(compiler, CompileMessage::IncludeQuotedNameExpected);
        }
        // The whole name, however long: a cut one could name another source.
        String name;
        if (string_init(compiler->pool, &name) == 0)
            return fail(compiler, CompileMessage::MemoryError);
        lexer_copy_text(lexer, &name);
        if (name.text == nullptr) return fail(compiler, CompileMessage::MemoryError);
        int32_t index = find_source(sources, name.text);
        string_free(&name);
        if (index < 0) return fail(compiler, CompileMessage::IncludeNotFound);
        SourceEntry* entry = table_at<SourceEntry>(sources, index);
        if (entry->included != 0) {
            return fail(compiler, CompileMessage::IncludeRepeated);
        }
        entry->included = 1;
        kind = lexer_next_skip_spacers(lexer);
        if (kind == kEnd) {
            return fail(compiler, CompileMessage::IncludeOnLastLine);
        }
        if (kind != kNewline) return fail(compiler, CompileMessage::NewlineExpected);
        // The directive gives way to the source; the line break after it stays.
        const int32_t line_break = lexer->position - 1;
        if (replace_work(compiler, work, remembered, line_break, entry->text.text, index) == 0) {
            return 0;
        }
        lexer->position = remembered;
    }
}

int32_t preprocess_define(Compiler* compiler, String* work, Vector* sources) {
    (void)sources;
    configure_pass_lexer(compiler, work);
    Vector definitions;
    vector_init(compiler->pool, &definitions, sizeof(Definition), 32);
    int32_t ok = collect_definitions(compiler, work, &definitions);
    if (ok != 0 && definitions.count > 0) ok = substitute(compiler, work, &definitions);
    free_definitions(&definitions);
    return ok;
}

} // namespace lq
