#include "diagnostics.h"

#include <cstdio>
#include <cstring>

#include "script/assembler/assembler.h"
#include "script/assembler/diagnostic.h"

namespace lq::lqscript {

const char* diagnostic_file(const char* path) {
    return std::strcmp(path, "-") == 0 ? "<stdin>" : path;
}

void print_diagnostic(const char* file, int32_t line, int32_t column, const char* severity,
                      const char* message) {
    char text[4096];
    diagnostic_format(text, sizeof text, diagnostic_file(file), line, column, severity, message);
    std::fprintf(stderr, "%s\n", text);
}

void print_source_line(const char* text, int32_t line) {
    if (text == nullptr || line <= 0) return;
    for (int32_t i = 1; i < line; ++i) {
        text = std::strchr(text, '\n');
        if (text == nullptr) return;
        ++text;
    }
    // Stopping at '\r' as well keeps the carriage return of a CRLF text out of the output.
    const size_t length = std::strcspn(text, "\r\n");
    if (length == 0 && *text == '\0') return;
    std::fprintf(stderr, "%5d | %.*s\n", line, static_cast<int>(length), text);
}

void print_assemble_failure(const char* path, const char* text) {
    const AssembleFailure* failure = assemble_last_failure();
    // The assembler counts from zero and uses a negative value for an unknown line: 0 becomes 1,
    // -1 becomes 0.
    const int32_t line = failure->source_line >= 0 ? failure->source_line + 1 : 0;
    print_diagnostic(path, line, 0, kSeverityError, assemble_error_text(failure->error));
    if (line > 0) {
        print_source_line(text, line);
        return;
    }
    // No line map: the end of what the assembler read (its last line that has text).
    const char* context = failure->context;
    const char* end = context + std::strlen(context);
    // Trailing newlines are dropped first: "add\nfoo\n\n" yields "foo", and a context of newlines
    // alone yields nothing.
    while (end > context && end[-1] == '\n')
        --end;
    const char* start = end;
    while (start > context && start[-1] != '\n')
        --start;
    if (start < end) {
        std::fprintf(stderr, "      | near: %.*s\n", static_cast<int>(end - start), start);
    }
}

} // namespace lq::lqscript
