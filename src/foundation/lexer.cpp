#include "foundation/lexer.h"

#include "foundation/byte_scan.h"
#include "foundation/bytes.h"
#include "foundation/numbers.h"

namespace lq {

namespace {

constexpr int32_t kStateText = 0;
constexpr int32_t kStateAfterSpacer = 1;
constexpr int32_t kStateLineStart = 3;

// Bits of Lexer::char_class. A byte with none of the opening or closing bits cannot start that
// text, so the table searches behind them are skipped; they give the same answers when taken.
constexpr uint8_t kClassSpacer = 1;
constexpr uint8_t kClassDelimiter = 2;
constexpr uint8_t kClassContainerOpen = 4; // the first byte of a container's opening text
constexpr uint8_t kClassContainerClose = 8;
constexpr uint8_t kClassCommentOpen = 16;
constexpr uint8_t kClassCommentClose = 32;

uint8_t class_of(const Lexer* lexer, char c) {
    return lexer->char_class[static_cast<uint8_t>(c)];
}

void mark_first_byte(Lexer* lexer, const char* text, uint8_t bit) {
    if (text[0] != 0) lexer->char_class[static_cast<uint8_t>(text[0])] |= bit;
}

// Whether `text` (non-empty) stands at `source + i`. The comparison stops at the first
// difference, so it never reads past the source's terminator.
bool matches_at(const char* source, int32_t i, const char* text) {
    if (text[0] == 0) return false;
    for (int32_t k = 0; text[k] != 0; ++k) {
        if (source[i + k] != text[k]) return false;
    }
    return true;
}

bool is_spacer(const Lexer* lexer, char c) {
    return c != 0 && (class_of(lexer, c) & kClassSpacer) != 0;
}

bool is_delimiter(const Lexer* lexer, char c) {
    return c != 0 && (class_of(lexer, c) & kClassDelimiter) != 0;
}

bool is_line_break(char c) {
    return c == '\r' || c == '\n';
}

// The terminator and both line breaks are at most 13, so most bytes need one comparison.
bool is_plain(const Lexer* lexer, char c) {
    if (class_of(lexer, c) != 0) return false;
    return static_cast<uint8_t>(c) > '\r' || (c != 0 && !is_line_break(c));
}

// A byte the middle of a line is made of: a plain one, a delimiter or a spacer, none of them a
// line break or the start of a comment or container (and not both a delimiter and a spacer).
bool in_line(const Lexer* lexer, char c) {
    const uint8_t kind = class_of(lexer, c);
    if (kind != 0 && kind != kClassDelimiter && kind != kClassSpacer) return false;
    return static_cast<uint8_t>(c) > '\r' || (c != 0 && !is_line_break(c));
}

// A byte the sorting pass drops in the state after a spacer (a spacer) or at the start of a line
// (a spacer or a line break), when it starts no comment or container.
bool left_out(const Lexer* lexer, char c, int32_t state) {
    const uint8_t kind = class_of(lexer, c);
    if (c == 0) return false;
    if (state == kStateLineStart && is_line_break(c)) {
        return (kind & (kClassCommentOpen | kClassContainerOpen)) == 0;
    }
    return (kind & kClassSpacer) != 0 && (kind & (kClassCommentOpen | kClassContainerOpen)) == 0;
}

int32_t find_comment(const Lexer* lexer, const char* source, int32_t i) {
    if ((class_of(lexer, source[i]) & kClassCommentOpen) == 0) return -1;
    for (int32_t k = 0; k < lexer->comment_count; ++k) {
        if (matches_at(source, i, lexer->comments[k].opening)) return k;
    }
    return -1;
}

int32_t find_container(const Lexer* lexer, const char* source, int32_t i) {
    if ((class_of(lexer, source[i]) & kClassContainerOpen) == 0) return -1;
    for (int32_t k = 0; k < lexer->container_count; ++k) {
        if (matches_at(source, i, lexer->containers[k].opening)) return k;
    }
    return -1;
}

// Any entry whose opening text equals the matched one may close it; the first one in table
// order that matches at `i` wins.
int32_t find_container_close(const Lexer* lexer, const char* source, int32_t i, int32_t opened) {
    if ((class_of(lexer, source[i]) & kClassContainerClose) == 0) return -1;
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
    char* text;
    int32_t length;
    bool keep_line_map;
    int32_t source_line;
    int32_t counted_to;
    bool last_from_container;
    int32_t source_length;
};

// The line map entry of an output line is recorded when its first character is written; line
// feeds of the source are counted only up to the character being written.
int32_t record_line(SortOutput* out, int32_t source_index) {
    if (out->counted_to < source_index) {
        const int32_t count = source_index - out->counted_to;
#if defined(LQ_BYTE_SCAN16)
        // Sixteen bytes at a time while the source has them (the last step counts only the
        // bytes up to source_index), the rest byte-wise.
        int32_t at = out->counted_to;
        int32_t left = count;
        for (; left > 0 && at + 16 <= out->source_length; at += 16, left -= 16) {
            uint32_t feeds = bytes16_equal(out->source + at, '\n');
            if (left < 16) feeds &= (1u << left) - 1u;
            for (; feeds != 0; feeds &= feeds - 1) // line feeds are few: no population count
                ++out->source_line;
        }
        if (left > 0) out->source_line += mem_count_byte(out->source + at, left, '\n');
#else
        out->source_line += mem_count_byte(out->source + out->counted_to, count, '\n');
#endif
        out->counted_to = source_index;
    }
    Vector* map = &out->lexer->line_map;
    // In place while the table has room (the table's own push grows it otherwise).
    if (map->count < map->capacity && map->data != nullptr &&
        map->element_size == static_cast<int32_t>(sizeof(int32_t))) {
        static_cast<int32_t*>(map->data)[map->count++] = out->source_line;
        return 1;
    }
    return vector_push(map, &out->source_line);
}

int32_t append_output(SortOutput* out, char c, int32_t source_index, bool from_container) {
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
    if (c == '\r') c = '\n';
    if (out->length > 0 && !out->last_from_container &&
        is_spacer(out->lexer, out->text[out->length - 1]) &&
        (c == '\n' || is_delimiter(out->lexer, c))) {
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
        if ((class_of(lexer, source[p]) & kClassCommentClose) == 0) continue;
        for (int32_t k = 0; k < lexer->comment_count; ++k) {
            const LexerComment& entry = lexer->comments[k];
            if (text_equal(entry.opening, opening) == 0 || !matches_at(source, p, entry.closing)) {
                continue;
            }
            lexer->comment_index = k;
            // A line comment leaves its line feed to end the line as usual.
            int32_t step = text_length(entry.closing);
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
        // A byte that can neither close the container nor escape is copied as it is, while no
        // line map entry is due (one is, after a line feed).
        while (source[p] != 0 && (class_of(lexer, source[p]) & kClassContainerClose) == 0 &&
               (entry.escape == 0 || source[p] != entry.escape) &&
               !(out->keep_line_map && out->text[out->length - 1] == '\n')) {
            out->text[out->length++] = source[p++];
            out->last_from_container = true;
        }
        if (source[p] == 0) return 0;
        int32_t closer = find_container_close(lexer, source, p, opened);
        if (closer >= 0) {
            lexer->container_index = closer;
            for (int32_t k = 0; lexer->containers[closer].closing[k] != 0; ++k, ++p) {
                if (append_output(out, source[p], p, true) == 0) return 0;
            }
            *i = p;
            return 1;
        }
        // An escape character takes the byte after it along, so that byte never closes the
        // container: an escaped quote stays inside, and so does an escaped escape character
        // before the closing quote.
        if (entry.escape != 0 && source[p] == entry.escape && source[p + 1] != 0) {
            if (append_output(out, source[p], p, true) == 0) return 0;
            ++p;
        }
        if (append_output(out, source[p], p, true) == 0) return 0;
        ++p;
    }
}

bool ends_token(const Lexer* lexer, const char* text, int32_t p) {
    const char c = text[p];
    const uint8_t kind = class_of(lexer, c);
    if (c == 0 || (kind & (kClassDelimiter | kClassSpacer)) != 0 || is_line_break(c)) return true;
    return (kind & kClassContainerOpen) != 0 && find_container(lexer, text, p) >= 0;
}

void apply_case(Lexer* lexer) {
    char* t = lexer->lexeme.text;
    const int32_t n = lexer->lexeme.length;
    if (lexer->case_mode == 2) {
        for (int32_t k = 0; k < n; ++k) {
            if (t[k] >= 'a' && t[k] <= 'z') t[k] = static_cast<char>(t[k] - 'a' + 'A');
        }
    } else if (lexer->case_mode == 1) {
        for (int32_t k = 0; k < n; ++k) {
            if (t[k] >= 'A' && t[k] <= 'Z') t[k] = static_cast<char>(t[k] - 'A' + 'a');
        }
    }
}

// The bytes come from the prepared text, never from the lexeme itself.
void append_lexeme(Lexer* lexer, const char* bytes, int32_t count) {
    String* lexeme = &lexer->lexeme;
    if (lexeme->text != nullptr && lexeme->length + count < lexeme->buffer_size) {
        // Most lexemes are one byte (spacers, delimiters, line breaks): no call for those.
        if (count == 1) {
            lexeme->text[lexeme->length] = bytes[0];
        } else {
            mem_copy(lexeme->text + lexeme->length, bytes, count);
        }
        lexeme->length += count;
        lexeme->text[lexeme->length] = 0;
        return;
    }
    (void)string_append_bytes(lexeme, bytes, count);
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
    if (end == point + 1 || !ends_token(lexer, text, end)) return false;
    append_lexeme(lexer, text + point, end - point);
    lexer->position = end;
    return true;
}

int32_t read_token(Lexer* lexer) {
    const char* text = lexer->sorted_text;
    // A point that is no delimiter is an ordinary token character.
    const bool point_may_split = lexer->number_mode != 0 && is_delimiter(lexer, '.');
    int32_t end = lexer->position + 1;
    bool at_point = false;
    for (;; ++end) {
        // A plain byte neither ends the token nor is a splitting point (such a point is a
        // delimiter, so never plain).
        while (is_plain(lexer, text[end]))
            ++end;
        if (point_may_split && text[end] == '.') {
            at_point = true;
            break;
        }
        if (ends_token(lexer, text, end)) break;
    }
    append_lexeme(lexer, text + lexer->position, end - lexer->position);
    lexer->position = end;
    if (at_point) take_decimal_fraction(lexer);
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

void lexer_init(Lexer* lexer, MemoryPool* pool) {
    mem_fill(lexer, 0, sizeof(Lexer));
    lexer->pool = pool;
    (void)string_init(pool, &lexer->lexeme);
    vector_init(pool, &lexer->line_map, 4, 8);
}

void lexer_add_comment(Lexer* lexer, const char* opening, const char* closing) {
    if (lexer->comment_count >= kLexerTableSize) return;
    LexerComment& entry = lexer->comments[lexer->comment_count++];
    text_copy_max(entry.opening, opening, kLexerTextMax + 1);
    text_copy_max(entry.closing, closing, kLexerTextMax + 1);
    mark_first_byte(lexer, entry.opening, kClassCommentOpen);
    mark_first_byte(lexer, entry.closing, kClassCommentClose);
}

void lexer_add_spacer(Lexer* lexer, char ch) {
    if (lexer->spacer_count >= kLexerTableSize) return;
    if ((class_of(lexer, ch) & kClassSpacer) != 0) return; // in the table already
    lexer->spacers[lexer->spacer_count++] = ch;
    lexer->char_class[static_cast<uint8_t>(ch)] |= kClassSpacer;
}

void lexer_add_delimiter(Lexer* lexer, char ch) {
    if (lexer->delimiter_count >= kLexerTableSize) return;
    if ((class_of(lexer, ch) & kClassDelimiter) != 0) return; // in the table already
    lexer->delimiter_slot[static_cast<uint8_t>(ch)] = static_cast<uint8_t>(lexer->delimiter_count);
    lexer->delimiters[lexer->delimiter_count++] = ch;
    lexer->char_class[static_cast<uint8_t>(ch)] |= kClassDelimiter;
}

int32_t lexer_add_container(Lexer* lexer, const char* opening, const char* closing) {
    if (lexer->container_count >= kLexerTableSize) return -1;
    int32_t index = lexer->container_count++;
    LexerContainer& entry = lexer->containers[index];
    text_copy_max(entry.opening, opening, kLexerTextMax + 1);
    text_copy_max(entry.closing, closing, kLexerTextMax + 1);
    entry.escape = 0;
    mark_first_byte(lexer, entry.opening, kClassContainerOpen);
    mark_first_byte(lexer, entry.closing, kClassContainerClose);
    return index;
}

void lexer_set_escape(Lexer* lexer, int32_t index, char ch) {
    if (index < 0 || index >= kLexerTableSize) return;
    lexer->containers[index].escape = ch;
}

void lexer_set_case_mode(Lexer* lexer, int32_t mode) {
    lexer->case_mode = mode;
}

void lexer_set_number_mode(Lexer* lexer, uint32_t flag) {
    lexer->number_mode = flag;
}

int32_t lexer_sort(Lexer* lexer, const char* source, int32_t keep_line_map) {
    if (lexer->sorted_text != nullptr) {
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
    mem_fill(buffer, 0, n + 1);
    lexer->sort_state = kStateLineStart;

    // What each byte is inside a line of text: 0 where it is no part of one (see in_line).
    enum : uint8_t { kNotInLine, kInLinePlain, kInLineDelimiter, kInLineSpacer };
    uint8_t in_line_kind[256];
    for (int32_t b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const uint8_t kind = class_of(lexer, c);
        in_line_kind[b] = !in_line(lexer, c)        ? kNotInLine
                          : kind == 0               ? kInLinePlain
                          : kind == kClassDelimiter ? kInLineDelimiter
                                                    : kInLineSpacer;
    }

    // A line feed that is no spacer, delimiter or opening of a comment or container.
    const bool newline_plain =
        (class_of(lexer, '\n') &
         (kClassSpacer | kClassDelimiter | kClassCommentOpen | kClassContainerOpen)) == 0;
    SortOutput out{lexer, source, buffer, 0, keep_line_map != 0, 0, 0, false, n};
    // A failure keeps the partly written text with the Lexer; the next sort or lexer_free
    // releases it.
    lexer->sorted_text = buffer;
    int32_t i = 0;
    while (source[i] != 0) {
        // Inside a line of text (a line map entry is due only at the start of one), the bytes
        // that start no comment or container and are no line break take the spacer state
        // machine's steps here, one after the other: a plain byte is written, a delimiter takes
        // the place of a spacer written just before it, a first spacer is written and later
        // ones are left out.
        if (lexer->sort_state != kStateLineStart && out.length > 0 &&
            out.text[out.length - 1] != '\n' &&
            in_line_kind[static_cast<uint8_t>(source[i])] != kNotInLine) {
            // The run works on locals: the bytes it writes could otherwise alias the state.
            char* text = out.text;
            int32_t length = out.length;
            int32_t state = lexer->sort_state;
            bool last_from_container = out.last_from_container;
            uint8_t kind = in_line_kind[static_cast<uint8_t>(source[i])];
            for (;;) {
                while (kind != kNotInLine) {
                    const char c = source[i];
                    if (kind == kInLinePlain) {
                        text[length++] = c;
                        last_from_container = false;
                        state = kStateText;
                    } else if (kind == kInLineDelimiter) {
                        if (!last_from_container && is_spacer(lexer, text[length - 1])) {
                            text[length - 1] = c;
                        } else {
                            text[length++] = c;
                            last_from_container = false;
                        }
                        state = kStateText;
                    } else if (state == kStateText) {
                        text[length++] = c;
                        last_from_container = false;
                        state = kStateAfterSpacer;
                    }
                    kind = in_line_kind[static_cast<uint8_t>(source[++i])];
                }
                // A line feed that starts no comment or container ends the line as the steps
                // below would: it takes the place of a spacer written last, the spacers and line
                // feeds after it are left out, and the next line's first byte, when it is a
                // plain byte or a delimiter, is written with its line map entry.
                if (source[i] != '\n' || !newline_plain) break;
                if (!last_from_container && is_spacer(lexer, text[length - 1])) {
                    text[length - 1] = '\n';
                } else {
                    text[length++] = '\n';
                    last_from_container = false;
                }
                state = kStateLineStart;
                ++i;
                while (in_line_kind[static_cast<uint8_t>(source[i])] == kInLineSpacer ||
                       (source[i] == '\n' && newline_plain))
                    ++i;
                kind = in_line_kind[static_cast<uint8_t>(source[i])];
                if (kind != kInLinePlain && kind != kInLineDelimiter) break;
                if (out.keep_line_map && record_line(&out, i) == 0) {
                    // As the steps below leave a failed entry.
                    out.length = length;
                    out.last_from_container = false;
                    lexer->sort_state = kStateText;
                    return 0;
                }
                text[length++] = source[i];
                last_from_container = false;
                state = kStateText;
                kind = in_line_kind[static_cast<uint8_t>(source[++i])];
            }
            out.length = length;
            out.last_from_container = last_from_container;
            lexer->sort_state = state;
            continue;
        }
        // Spacers after a spacer, and spacers and line breaks at the start of a line, are left
        // out.
        if (lexer->sort_state != kStateText && left_out(lexer, source[i], lexer->sort_state)) {
            ++i;
            while (left_out(lexer, source[i], lexer->sort_state))
                ++i;
            continue;
        }
        int32_t comment = find_comment(lexer, source, i);
        if (comment >= 0) {
            if (skip_comment(lexer, source, &i, comment) == 0) return 0;
            continue;
        }
        int32_t container = find_container(lexer, source, i);
        if (container >= 0) {
            if (copy_container(&out, &i, container) == 0) return 0;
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

int32_t lexer_next(Lexer* lexer) {
    if (lexer->lexeme.text != nullptr) {
        lexer->lexeme.text[0] = 0;
        lexer->lexeme.length = 0;
    }
    lexer->symbol = 0;
    const char* text = lexer->sorted_text;
    char c = text != nullptr ? text[lexer->position] : 0;
    if (c == 0) {
        lexer->kind = static_cast<int32_t>(LexemeKind::End);
        lexer->symbol = '0';
        return lexer->kind;
    }
    const int32_t container = (class_of(lexer, c) & kClassContainerOpen) != 0
                                  ? find_container(lexer, text, lexer->position)
                                  : -1;
    if (container >= 0) return read_container(lexer, container);
    if (is_spacer(lexer, c)) return single_character(lexer, c, LexemeKind::Spacer);
    if (is_line_break(c)) return single_character(lexer, c, LexemeKind::Newline);
    if (is_delimiter(lexer, c)) {
        lexer->delimiter_index = lexer->delimiter_slot[static_cast<uint8_t>(c)];
        return single_character(lexer, c, LexemeKind::Delimiter);
    }
    return read_token(lexer);
}

int32_t lexer_next_skip_spacers(Lexer* lexer) {
    int32_t kind;
    do {
        kind = lexer_next(lexer);
    } while (kind == static_cast<int32_t>(LexemeKind::Spacer));
    return kind;
}

int32_t lexer_next_skip_blanks(Lexer* lexer) {
    int32_t kind;
    do {
        kind = lexer_next(lexer);
    } while (kind == static_cast<int32_t>(LexemeKind::Spacer) ||
             kind == static_cast<int32_t>(LexemeKind::Newline));
    return kind;
}

int32_t lexer_next_word(Lexer* lexer, const char* word, int32_t* start, int32_t* after_blanks) {
    const char* text = lexer->sorted_text;
    int32_t p = lexer->position;
    *after_blanks = p;
    // With splitting points a token's end depends on its text: such lexers read every token.
    const bool point_may_split = lexer->number_mode != 0 && is_delimiter(lexer, '.');
    for (;;) {
        const char c = text != nullptr ? text[p] : 0;
        char cased = c;
        if (lexer->case_mode == 2 && c >= 'a' && c <= 'z') cased = static_cast<char>(c - 'a' + 'A');
        if (lexer->case_mode == 1 && c >= 'A' && c <= 'Z') cased = static_cast<char>(c - 'A' + 'a');
        const bool opens =
            (class_of(lexer, c) & kClassContainerOpen) != 0 && find_container(lexer, text, p) >= 0;
        if (c == 0 || opens ||
            (cased == word[0] && !is_spacer(lexer, c) && !is_line_break(c) &&
             !is_delimiter(lexer, c))) {
            // Where the lexeme may be the word, end the text or fail, it is read in full.
            lexer->position = p;
            const int32_t kind = lexer_next(lexer);
            const bool found = kind == static_cast<int32_t>(LexemeKind::Token) &&
                               text_equal(lexer->lexeme.text, word) != 0;
            if (found || kind == static_cast<int32_t>(LexemeKind::End) ||
                kind == static_cast<int32_t>(LexemeKind::Error)) {
                *start = p;
                return kind;
            }
            p = lexer->position;
            if (kind != static_cast<int32_t>(LexemeKind::Spacer)) *after_blanks = p;
            continue;
        }
        if (is_spacer(lexer, c)) {
            ++p;
            continue;
        }
        if (is_line_break(c) || is_delimiter(lexer, c)) {
            ++p;
            *after_blanks = p;
            continue;
        }
        if (point_may_split) {
            lexer->position = p;
            (void)lexer_next(lexer);
            p = lexer->position;
            *after_blanks = p;
            continue;
        }
        int32_t end = p + 1;
        for (;; ++end) {
            while (is_plain(lexer, text[end]))
                ++end;
            if (ends_token(lexer, text, end)) break;
        }
        p = end;
        *after_blanks = p;
    }
}

void lexer_copy_text(Lexer* lexer, String* out) {
    if (out != &lexer->lexeme) {
        (void)string_set(out, lexer->lexeme.text != nullptr ? lexer->lexeme.text : "");
    }
    if (lexer->kind == static_cast<int32_t>(LexemeKind::Container) && lexer->container_index >= 0 &&
        lexer->container_index < kLexerTableSize && out->text != nullptr) {
        const LexerContainer& entry = lexer->containers[lexer->container_index];
        string_remove_back(out, text_length(entry.closing));
        string_remove_front(out, text_length(entry.opening));
    }
}

int32_t lexer_free(Lexer* lexer) {
    if (lexer->sorted_text != nullptr) pool_free(lexer->pool, lexer->sorted_text);
    lexer->sorted_text = nullptr;
    vector_free(&lexer->line_map);
    string_free(&lexer->lexeme);
    return 0;
}

} // namespace lq
