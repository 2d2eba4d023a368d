// The lexer as it was before its table-driven scanning: every byte tested against the tables one
// by one. Kept as the reference the lexer is compared with (lexer_test.cpp); it changes never.
#include "foundation/lexer_reference.h"

#include "foundation/bytes.h"
#include "foundation/numbers.h"

namespace lq::reference {

namespace {

// States of the sorting pass, which squeezes blanks. In the text state a spacer is written; after
// a spacer further ones are dropped; at a line start both spacers and line breaks are dropped.
// With a space as spacer, "a  \n\n  b" becomes "a\nb".
constexpr int32_t kStateText = 0;
constexpr int32_t kStateAfterSpacer = 1;
constexpr int32_t kStateLineStart = 3;

// Whether `text` (non-empty) stands at `source + i`. The comparison stops at the first
// difference, so it never reads past the source's terminator.
bool matches_at(const char* source, int32_t i, const char* text) {
    // An empty text would match everywhere, so it is made to match nowhere; a table entry with an
    // empty opening is never found.
    if (text[0] == 0) return false;
    for (int32_t k = 0; text[k] != 0; ++k) {
        if (source[i + k] != text[k]) return false;
    }
    return true;
}

bool in_table(const char* table, int32_t count, char c) {
    for (int32_t k = 0; k < count; ++k) {
        if (table[k] == c) return true;
    }
    return false;
}

bool is_spacer(const Lexer* lexer, char c) {
    // A zero byte may have been registered as a spacer; the test keeps the terminator from ever
    // counting as one.
    return c != 0 && in_table(lexer->spacers, lexer->spacer_count, c);
}

bool is_delimiter(const Lexer* lexer, char c) {
    return c != 0 && in_table(lexer->delimiters, lexer->delimiter_count, c);
}

bool is_line_break(char c) {
    return c == '\r' || c == '\n';
}

// The first match in table order wins, so when one opening is a prefix of another, the longer one
// has to be registered first. The same holds for find_container.
int32_t find_comment(const Lexer* lexer, const char* source, int32_t i) {
    for (int32_t k = 0; k < lexer->comment_count; ++k) {
        if (matches_at(source, i, lexer->comments[k].opening)) return k;
    }
    return -1;
}

int32_t find_container(const Lexer* lexer, const char* source, int32_t i) {
    for (int32_t k = 0; k < lexer->container_count; ++k) {
        if (matches_at(source, i, lexer->containers[k].opening)) return k;
    }
    return -1;
}

// Any entry whose opening text equals the matched one may close it; the first one in table
// order that matches at `i` wins.
int32_t find_container_close(const Lexer* lexer, const char* source, int32_t i, int32_t opened) {
    // Openings are compared by text because find_container reports only the first entry with a
    // given opening. With entries ( ) and ( ], a "(" is opened as entry 0, yet "]" closes it and
    // returns 1, which tells the caller the closing length.
    const char* opening = lexer->containers[opened].opening;
    for (int32_t k = 0; k < lexer->container_count; ++k) {
        const LexerContainer& entry = lexer->containers[k];
        if (text_equal(entry.opening, opening) != 0 && matches_at(source, i, entry.closing)) {
            return k;
        }
    }
    return -1;
}

// Output of the sorting pass: the prepared text and, when wanted, the source line of every
// output line.
struct SortOutput {
    Lexer* lexer;
    const char* source;
    // Holds one byte more than the source. Each written byte stems from its own source byte, so
    // the output cannot outgrow it.
    char* text;
    int32_t length;
    bool keep_line_map;
    int32_t source_line;
    // Source bytes before this index have had their line feeds counted into source_line, which
    // starts at 0.
    int32_t counted_to;
    // Set while container bytes are written, so that write_text does not overwrite a container's
    // last byte when it happens to be a spacer.
    bool last_from_container;
};

// The line map entry of an output line is recorded when its first character is written; line
// feeds of the source are counted only up to the character being written.
int32_t record_line(SortOutput* out, int32_t source_index) {
    for (; out->counted_to < source_index; ++out->counted_to) {
        if (out->source[out->counted_to] == '\n') ++out->source_line;
    }
    return vector_push(&out->lexer->line_map, &out->source_line);
}

int32_t append_output(SortOutput* out, char c, int32_t source_index, bool from_container) {
    // The test looks at the output, not the source, so a line feed copied inside a container also
    // starts a new mapped line.
    if (out->keep_line_map && (out->length == 0 || out->text[out->length - 1] == '\n')) {
        if (record_line(out, source_index) == 0) return 0;
    }
    out->text[out->length++] = c;
    out->last_from_container = from_container;
    return 1;
}

// A character that passed the spacer state machine. A spacer written last is replaced by a
// following line break or delimiter, so neither keeps a spacer before it.
int32_t write_text(SortOutput* out, char c, int32_t source_index) {
    // Line breaks leave here as '\n' alone; the second half of a "\r\n" pair is dropped by the
    // line start state.
    if (c == '\r') c = '\n';
    if (out->length > 0 && !out->last_from_container &&
        is_spacer(out->lexer, out->text[out->length - 1]) &&
        (c == '\n' || is_delimiter(out->lexer, c))) {
        // Overwriting needs no line map entry, since the spacer's line was recorded when the
        // spacer was written. With ';' as delimiter, "a ; b" becomes "a; b": the spacer after the
        // delimiter stays.
        out->text[out->length - 1] = c;
        return 1;
    }
    return append_output(out, c, source_index, false);
}

// Skips a comment whose opening text stands at *i. 0 when it is not closed.
int32_t skip_comment(Lexer* lexer, const char* source, int32_t* i, int32_t opened) {
    const char* opening = lexer->comments[opened].opening;
    int32_t p = *i + text_length(opening);
    for (; source[p] != 0; ++p) {
        for (int32_t k = 0; k < lexer->comment_count; ++k) {
            const LexerComment& entry = lexer->comments[k];
            if (text_equal(entry.opening, opening) == 0 || !matches_at(source, p, entry.closing)) {
                continue;
            }
            // This is the entry that closed the comment, which may differ from the one that opened
            // it if both share an opening.
            lexer->comment_index = k;
            // A line comment leaves its line feed to end the line as usual.
            int32_t step = text_length(entry.closing);
            // For a closing of "\n" the step is 0, and the sorting loop then meets the line feed
            // itself. Such a comment needs its line feed even on the last source line, otherwise
            // the sort fails.
            if (source[p] == '\n') --step;
            *i = p + step;
            return 1;
        }
    }
    return 0;
}

// Copies a container whose opening text stands at *i, unchanged. 0 when it is not closed.
int32_t copy_container(SortOutput* out, int32_t* i, int32_t opened) {
    Lexer* lexer = out->lexer;
    const char* source = out->source;
    const LexerContainer& entry = lexer->containers[opened];
    int32_t p = *i;
    for (int32_t k = 0; entry.opening[k] != 0; ++k, ++p) {
        if (append_output(out, source[p], p, true) == 0) return 0;
    }
    for (;;) {
        if (source[p] == 0) return 0;
        // The closing is tested before the escape, so where both start with the same character the
        // closing wins. read_container keeps the same order; the two must agree on where a
        // container ends.
        int32_t closer = find_container_close(lexer, source, p, opened);
        if (closer >= 0) {
            lexer->container_index = closer;
            for (int32_t k = 0; lexer->containers[closer].closing[k] != 0; ++k, ++p) {
                if (append_output(out, source[p], p, true) == 0) return 0;
            }
            *i = p;
            return 1;
        }
        // An escape character takes the byte after it along.
        if (entry.escape != 0 && source[p] == entry.escape && source[p + 1] != 0) {
            // The escape is written here and the byte after it by the common line below, so an
            // escaped quote is never tested as a closing. An escape right before the terminator is
            // copied as an ordinary byte.
            if (append_output(out, source[p], p, true) == 0) return 0;
            ++p;
        }
        if (append_output(out, source[p], p, true) == 0) return 0;
        ++p;
    }
}

// Comments are not tested here because the sorting pass has already removed them.
bool ends_token(const Lexer* lexer, const char* text, int32_t p) {
    char c = text[p];
    return c == 0 || is_delimiter(lexer, c) || is_spacer(lexer, c) || is_line_break(c) ||
           find_container(lexer, text, p) >= 0;
}

// Mode 1 lowers and mode 2 raises the ASCII letters; any other mode leaves the lexeme alone. Only
// read_token calls this, so container text keeps its case.
void apply_case(Lexer* lexer) {
    char* t = lexer->lexeme.text;
    for (int32_t k = 0; k < lexer->lexeme.length; ++k) {
        if (lexer->case_mode == 2 && t[k] >= 'a' && t[k] <= 'z') t[k] = t[k] - 'a' + 'A';
        if (lexer->case_mode == 1 && t[k] >= 'A' && t[k] <= 'Z') t[k] = t[k] - 'A' + 'a';
    }
}

void append_lexeme(Lexer* lexer, const char* bytes, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        (void)string_push_char(&lexer->lexeme, bytes[k]);
}

// Reads a container whose opening text stands at `position`.
int32_t read_container(Lexer* lexer, int32_t opened) {
    const char* text = lexer->sorted_text;
    const LexerContainer& entry = lexer->containers[opened];
    int32_t opening_length = text_length(entry.opening);
    append_lexeme(lexer, text + lexer->position, opening_length);
    lexer->position += opening_length;
    for (;;) {
        int32_t closer = find_container_close(lexer, text, lexer->position, opened);
        if (closer >= 0) {
            int32_t closing_length = text_length(lexer->containers[closer].closing);
            append_lexeme(lexer, text + lexer->position, closing_length);
            lexer->position += closing_length;
            lexer->container_index = closer;
            lexer->kind = static_cast<int32_t>(LexemeKind::Container);
            return lexer->kind;
        }
        char c = text[lexer->position];
        // The position stays on the terminator, so the following call reports the end of the text.
        if (c == 0) return static_cast<int32_t>(LexemeKind::Error);
        if (entry.escape != 0 && c == entry.escape && text[lexer->position + 1] != 0) {
            append_lexeme(lexer, text + lexer->position, 2);
            lexer->position += 2;
        } else {
            append_lexeme(lexer, &c, 1);
            lexer->position += 1;
        }
    }
}

// In number mode a point between digits stays inside the token ("3.14"), provided the token so
// far reads as a number and only digits follow the point up to the token's end.
bool take_decimal_fraction(Lexer* lexer) {
    const char* text = lexer->sorted_text;
    int32_t point = lexer->position;
    if (text[point] != '.' || !is_delimiter(lexer, '.')) return false;
    if (text_is_number(lexer->lexeme.text) == 0) return false;
    int32_t end = point + 1;
    while (text[end] >= '0' && text[end] <= '9')
        ++end;
    // "3." has no digits after the point and "3.14x" does not end after them, so in both the token
    // stays "3". "1.2.3" gives "1.2", then the point as a delimiter, then "3".
    if (end == point + 1 || !ends_token(lexer, text, end)) return false;
    append_lexeme(lexer, text + point, end - point);
    lexer->position = end;
    return true;
}

int32_t read_token(Lexer* lexer) {
    const char* text = lexer->sorted_text;
    for (;;) {
        // The first character is taken untested, as reference_lexer_next has ruled out the other
        // kinds; this also guarantees progress.
        append_lexeme(lexer, text + lexer->position, 1);
        ++lexer->position;
        // A point that is no delimiter is an ordinary token character.
        if (lexer->number_mode != 0 && text[lexer->position] == '.' && is_delimiter(lexer, '.')) {
            // The result does not matter: the point is a delimiter here, so the token ends whether
            // or not the fraction was taken.
            take_decimal_fraction(lexer);
            break;
        }
        if (ends_token(lexer, text, lexer->position)) break;
    }
    apply_case(lexer);
    lexer->kind = static_cast<int32_t>(LexemeKind::Token);
    return lexer->kind;
}

int32_t single_character(Lexer* lexer, char c, LexemeKind kind) {
    lexer->symbol = c;
    append_lexeme(lexer, &c, 1);
    ++lexer->position;
    lexer->kind = static_cast<int32_t>(kind);
    return lexer->kind;
}

} // namespace

void reference_lexer_init(Lexer* lexer, MemoryPool* pool) {
    // Zeroing comes first: it empties the tables and clears sorted_text, which the first sort
    // tests before releasing it. Calling init on a Lexer that still owns text would lose that
    // text.
    mem_fill(lexer, 0, sizeof(Lexer));
    lexer->pool = pool;
    (void)string_init(pool, &lexer->lexeme);
    // The element size of 4 matches the int32_t line numbers that record_line pushes.
    vector_init(pool, &lexer->line_map, 4, 8);
}

void reference_lexer_add_comment(Lexer* lexer, const char* opening, const char* closing) {
    if (lexer->comment_count >= kLexerTableSize) return;
    LexerComment& entry = lexer->comments[lexer->comment_count++];
    text_copy_max(entry.opening, opening, kLexerTextMax + 1);
    text_copy_max(entry.closing, closing, kLexerTextMax + 1);
}

void reference_lexer_add_spacer(Lexer* lexer, char ch) {
    if (lexer->spacer_count >= kLexerTableSize) return;
    if (in_table(lexer->spacers, lexer->spacer_count, ch)) return;
    lexer->spacers[lexer->spacer_count++] = ch;
}

void reference_lexer_add_delimiter(Lexer* lexer, char ch) {
    if (lexer->delimiter_count >= kLexerTableSize) return;
    // A repeated delimiter is ignored, so the delimiter_index reported later follows the order of
    // first registration.
    if (in_table(lexer->delimiters, lexer->delimiter_count, ch)) return;
    lexer->delimiters[lexer->delimiter_count++] = ch;
}

// Returns the index that reference_lexer_set_escape expects, or -1 when the table is full. The
// same opening may be added again to give it another closing.
int32_t reference_lexer_add_container(Lexer* lexer, const char* opening, const char* closing) {
    if (lexer->container_count >= kLexerTableSize) return -1;
    int32_t index = lexer->container_count++;
    LexerContainer& entry = lexer->containers[index];
    text_copy_max(entry.opening, opening, kLexerTextMax + 1);
    text_copy_max(entry.closing, closing, kLexerTextMax + 1);
    entry.escape = 0;
    return index;
}

void reference_lexer_set_escape(Lexer* lexer, int32_t index, char ch) {
    // The -1 of a full table is ignored here, so a caller may pass the index on unchecked.
    if (index < 0 || index >= kLexerTableSize) return;
    lexer->containers[index].escape = ch;
}

void reference_lexer_set_case_mode(Lexer* lexer, int32_t mode) {
    lexer->case_mode = mode;
}

void reference_lexer_set_number_mode(Lexer* lexer, uint32_t flag) {
    lexer->number_mode = flag;
}

// Returns 1 when the whole source was prepared, and 0 when memory runs out or a comment or
// container is left open. A null source counts as empty. The tables must be filled beforehand, as
// they steer this pass as well as the reading.
int32_t reference_lexer_sort(Lexer* lexer, const char* source, int32_t keep_line_map) {
    if (lexer->sorted_text != nullptr) {
        // The previous result is dropped and reading restarts at the beginning; the line map keeps
        // its storage and loses only its entries.
        lexer->line_map.count = 0;
        pool_free(lexer->pool, lexer->sorted_text);
        lexer->sorted_text = nullptr;
        lexer->position = 0;
        lexer->sort_state = kStateText;
    }
    if (source == nullptr) source = "";
    int32_t n = text_length(source);
    char* buffer = static_cast<char*>(pool_alloc(lexer->pool, n + 1));
    if (buffer == nullptr) return 0;
    // A failed sort returns before the terminator is written at the end, so the zeros are what
    // ends the partial text.
    mem_fill(buffer, 0, n + 1);
    // Starting in the line start state drops blanks and empty lines at the head of the source.
    lexer->sort_state = kStateLineStart;

    SortOutput out{lexer, source, buffer, 0, keep_line_map != 0, 0, 0, false};
    // A failure keeps the partly written text with the Lexer; the next sort or reference_lexer_free
    // releases it.
    lexer->sorted_text = buffer;
    int32_t i = 0;
    while (source[i] != 0) {
        int32_t comment = find_comment(lexer, source, i);
        if (comment >= 0) {
            if (skip_comment(lexer, source, &i, comment) == 0) return 0;
            continue;
        }
        int32_t container = find_container(lexer, source, i);
        if (container >= 0) {
            if (copy_container(&out, &i, container) == 0) return 0;
            // A container counts as text, so one spacer after it is kept even if the container
            // itself ended with one.
            lexer->sort_state = kStateText;
            continue;
        }
        char c = source[i];
        bool spacer = is_spacer(lexer, c);
        bool line_break = is_line_break(c);
        bool write = true;
        switch (lexer->sort_state) {
        case kStateAfterSpacer:
            if (spacer) {
                write = false;
            } else {
                // A line break after a spacer is still written, and write_text puts it in the
                // spacer's place.
                lexer->sort_state = line_break ? kStateLineStart : kStateText;
            }
            break;
        case kStateLineStart:
            if (spacer || line_break) {
                write = false;
            } else {
                lexer->sort_state = kStateText;
            }
            break;
        default:
            if (spacer) lexer->sort_state = kStateAfterSpacer;
            if (line_break) lexer->sort_state = kStateLineStart;
            break;
        }
        if (write && write_text(&out, c, i) == 0) return 0;
        ++i;
    }
    buffer[out.length] = 0;
    return 1;
}

int32_t reference_lexer_next(Lexer* lexer) {
    if (lexer->lexeme.text != nullptr) {
        // Emptying the lexeme in place keeps its storage for the next one.
        lexer->lexeme.text[0] = 0;
        lexer->lexeme.length = 0;
    }
    lexer->symbol = 0;
    const char* text = lexer->sorted_text;
    char c = text != nullptr ? text[lexer->position] : 0;
    if (c == 0) {
        // The end is reported with an empty lexeme and the character '0' as symbol. The position
        // does not move, so further calls report the end again; a Lexer without sorted text does
        // the same.
        lexer->kind = static_cast<int32_t>(LexemeKind::End);
        lexer->symbol = '0';
        return lexer->kind;
    }
    // Containers are tried first, so a character that opens one is never reported as a spacer or
    // delimiter.
    int32_t container = find_container(lexer, text, lexer->position);
    if (container >= 0) return read_container(lexer, container);
    if (is_spacer(lexer, c)) return single_character(lexer, c, LexemeKind::Spacer);
    if (is_line_break(c)) return single_character(lexer, c, LexemeKind::Newline);
    // The loop stands in for is_delimiter because the matching index is needed as well.
    for (int32_t k = 0; k < lexer->delimiter_count; ++k) {
        if (lexer->delimiters[k] == c) {
            lexer->delimiter_index = k;
            return single_character(lexer, c, LexemeKind::Delimiter);
        }
    }
    return read_token(lexer);
}

int32_t reference_lexer_next_skip_spacers(Lexer* lexer) {
    int32_t kind;
    // Each skipped spacer moves the position on by one and the end is a kind of its own, so the
    // loop stops.
    do {
        kind = reference_lexer_next(lexer);
    } while (kind == static_cast<int32_t>(LexemeKind::Spacer));
    return kind;
}

int32_t reference_lexer_next_skip_blanks(Lexer* lexer) {
    int32_t kind;
    do {
        kind = reference_lexer_next(lexer);
    } while (kind == static_cast<int32_t>(LexemeKind::Spacer) ||
             kind == static_cast<int32_t>(LexemeKind::Newline));
    return kind;
}

void reference_lexer_copy_text(Lexer* lexer, String* out) {
    // `out` may be the Lexer's own lexeme, which is then trimmed in place. Do that once per
    // lexeme, since the kind stays Container and a second call would trim again.
    if (out != &lexer->lexeme) {
        (void)string_set(out, lexer->lexeme.text != nullptr ? lexer->lexeme.text : "");
    }
    if (lexer->kind == static_cast<int32_t>(LexemeKind::Container) && lexer->container_index >= 0 &&
        lexer->container_index < kLexerTableSize && out->text != nullptr) {
        // The index names the closing entry, whose opening equals the one read, so both lengths
        // fit: with quotes as container, "ab" in quotes yields ab. Escape characters inside
        // remain.
        const LexerContainer& entry = lexer->containers[lexer->container_index];
        string_remove_back(out, text_length(entry.closing));
        string_remove_front(out, text_length(entry.opening));
    }
}

int32_t reference_lexer_free(Lexer* lexer) {
    if (lexer->sorted_text != nullptr) pool_free(lexer->pool, lexer->sorted_text);
    // Clearing the pointer keeps a later free from releasing the text twice and makes a later read
    // report the end.
    lexer->sorted_text = nullptr;
    vector_free(&lexer->line_map);
    string_free(&lexer->lexeme);
    return 0;
}

} // namespace lq::reference
