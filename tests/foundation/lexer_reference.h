// Reference: guards the lexer's table-driven scan; may go once its cases are pinned as outputs.
// The lexer before its table-driven scanning, on the same Lexer record (it ignores the byte
// tables). The differential test in lexer_test.cpp holds the lexer to it.
#pragma once

#include <cstdint>

#include "foundation/lexer.h"

namespace lq::reference {

void reference_lexer_init(Lexer* lexer, MemoryPool* pool);
void reference_lexer_add_comment(Lexer* lexer, const char* opening, const char* closing);
void reference_lexer_add_spacer(Lexer* lexer, char ch);
void reference_lexer_add_delimiter(Lexer* lexer, char ch);
int32_t reference_lexer_add_container(Lexer* lexer, const char* opening, const char* closing);
void reference_lexer_set_escape(Lexer* lexer, int32_t index, char ch);
void reference_lexer_set_case_mode(Lexer* lexer, int32_t mode);
void reference_lexer_set_number_mode(Lexer* lexer, uint32_t flag);
[[nodiscard]] int32_t reference_lexer_sort(Lexer* lexer, const char* source, int32_t keep_line_map);
int32_t reference_lexer_next(Lexer* lexer);
int32_t reference_lexer_next_skip_spacers(Lexer* lexer);
int32_t reference_lexer_next_skip_blanks(Lexer* lexer);
void reference_lexer_copy_text(Lexer* lexer, String* out);
int32_t reference_lexer_free(Lexer* lexer);

} // namespace lq::reference
