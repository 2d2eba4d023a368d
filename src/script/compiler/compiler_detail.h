// Internals shared by the passes of the script compiler, not part of its interface: the lexeme
// kinds as the lexer returns them, failing with a message of the list, the operand type tests
// and the set-ups of the lexers the passes read with.
#pragma once

#include <cstdint>

#include "foundation/lexer.h"
#include "script/compiler/compile_messages.h"
#include "script/compiler/compiler.h"

namespace lq {

constexpr int32_t kError = static_cast<int32_t>(LexemeKind::Error);
constexpr int32_t kEnd = static_cast<int32_t>(LexemeKind::End);
constexpr int32_t kSpacer = static_cast<int32_t>(LexemeKind::Spacer);
constexpr int32_t kDelimiter = static_cast<int32_t>(LexemeKind::Delimiter);
constexpr int32_t kContainer = static_cast<int32_t>(LexemeKind::Container);
constexpr int32_t kNewline = static_cast<int32_t>(LexemeKind::Newline);
constexpr int32_t kToken = static_cast<int32_t>(LexemeKind::Token);

// Reports `message` at the lexer's position; 0, so that a pass returns what it fails with.
inline int32_t fail(Compiler* compiler, CompileMessage message) {
    compiler_report(compiler, message);
    return 0;
}

// The next lexeme of the compiler's lexer that is no spacer.
inline int32_t next(Compiler* compiler) {
    return lexer_next_skip_spacers(&compiler->lexer);
}

// Operand types by what they hold; a character of a string and a byte of a memory are integers.
inline int32_t is_int_like(int32_t t) {
    return t == kOpIntVar || t == kOpIntValue || t == kOpStringChar || t == kOpMemoryByte;
}
inline int32_t is_float(int32_t t) {
    return t == kOpFloatVar || t == kOpFloatValue;
}
inline int32_t is_numeric(int32_t t) {
    return is_int_like(t) || is_float(t);
}
inline int32_t is_string(int32_t t) {
    return t == kOpStringVar || t == kOpStringValue;
}
inline int32_t is_memory(int32_t t) {
    return t == kOpMemoryVar || t == kOpMemoryValue;
}
inline int32_t is_numeric_operand(const Operand* operand) {
    return is_numeric(operand->type);
}

// The lexers of the compiler, each read by one pass. All of them read names and keywords in
// upper case and know spaces and tabs as spacers.
enum class LexerMode : int32_t {
    Source = 0,     // a registered source: comments go, the rest stays as written
    Pass = 1,       // the preprocessor's two passes over the work text
    Main = 2,       // the main pass over the prepared text: declarations and statements
    Expression = 3, // one expression: the point is a delimiter, "1.5" one token
};

struct LexerSetup {
    const char* delimiters;
    int32_t comments;    // "//" to the line's end and "/*" to "*/"
    int32_t quotes;      // '...' besides "..."
    int32_t at_literals; // @...@
    int32_t escapes;     // a backslash escapes inside "..."
    int32_t numbers;     // decimal numbers with their point read as one token
};

// By LexerMode.
constexpr LexerSetup kLexerSetups[] = {
    {",", 1, 0, 0, 1, 0},
    {",;+-*/%&^~()!=><{}[]", 0, 1, 0, 1, 0},
    {",;+-*/%&^~()!=><{}[]", 0, 1, 1, 1, 0},
    {",;+-*/%&|^~()!=><{}[].", 0, 1, 1, 1, 1},
};

// The text int_to_text gives, written at `out` without a terminator: a minus sign for a negative
// value, then the digits. Returns its length (at most 11).
int32_t decimal_text(int32_t value, char* out);

// Adds the delimiters, spacers, comments and literals of `mode` to a freshly initialised lexer.
void compiler_lexer_setup(Lexer* lexer, LexerMode mode);

} // namespace lq
