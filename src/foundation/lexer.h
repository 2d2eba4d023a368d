// Lexer: the one configurable tokeniser (compiler, assembler, JSON).
//
// lexer_sort prepares the source (comments removed, spacer runs collapsed, blank lines and
// line-leading spacers dropped, line breaks unified, optional line map); lexer_next then splits
// the prepared text into lexemes of six kinds. Keywords belong to the clients.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "foundation/vector.h"

namespace lq {

enum class LexemeKind : int32_t {
    Error = -1,
    End = 0,
    Spacer = 1,
    Delimiter = 2,
    Container = 3,
    Newline = 4,
    Token = 5,
};

constexpr int32_t kLexerTableSize = 32;
constexpr int32_t kLexerTextMax = 7;

struct LexerComment {
    char opening[8];
    char closing[8];
};

struct LexerContainer {
    char opening[8];
    char closing[8];
    char escape; // 0: none
};

struct Lexer {
    int32_t container_count;
    int32_t delimiter_count;
    int32_t comment_count;
    char* sorted_text;
    int32_t position;
    int32_t spacer_count;
    char symbol;
    uint32_t number_mode;
    int32_t delimiter_index;
    int32_t container_index;
    int32_t comment_index;
    int32_t kind;
    int32_t sort_state; // 0 Text, 1 AfterSpacer, 3 LineStart
    int32_t case_mode;  // 0 keep, 1 lower, 2 upper (Token lexemes only)
    String lexeme;
    MemoryPool* pool;
    LexerComment comments[kLexerTableSize];
    LexerContainer containers[kLexerTableSize];
    char spacers[kLexerTableSize];
    char delimiters[kLexerTableSize];
    Vector line_map; // int32 source line per line of sorted_text
    // What each byte may begin, kept by the lexer_add_* operations (kLexerClass* bits): the
    // scanners test one entry instead of walking the tables above.
    uint8_t char_class[256];
    uint8_t delimiter_slot[256]; // index in `delimiters` of a delimiter byte
};

void lexer_init(Lexer* lexer, MemoryPool* pool);
void lexer_add_comment(Lexer* lexer, const char* opening, const char* closing);
void lexer_add_spacer(Lexer* lexer, char ch);
void lexer_add_delimiter(Lexer* lexer, char ch);
int32_t lexer_add_container(Lexer* lexer, const char* opening, const char* closing);
void lexer_set_escape(Lexer* lexer, int32_t index, char ch);
void lexer_set_case_mode(Lexer* lexer, int32_t mode);
void lexer_set_number_mode(Lexer* lexer, uint32_t flag);

[[nodiscard]] int32_t lexer_sort(Lexer* lexer, const char* source, int32_t keep_line_map);
// Returns the LexemeKind as int32 (-1 .. 5); the text is left in `lexeme`.
int32_t lexer_next(Lexer* lexer);
int32_t lexer_next_skip_spacers(Lexer* lexer);
int32_t lexer_next_skip_blanks(Lexer* lexer);
// The lexeme's text into `out`; a Container loses its opening and closing texts.
void lexer_copy_text(Lexer* lexer, String* out);
int32_t lexer_free(Lexer* lexer);

} // namespace lq
