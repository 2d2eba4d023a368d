#include "app/error_place.h"

#include "foundation/bytes.h"
#include "foundation/string.h"

namespace lq {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Reads a decimal number of at most eight digits at `at`; its end, none when there is none.
const char* read_number(const char* at, int32_t* value) {
    int32_t n = 0;
    int32_t digits = 0;
    while (is_digit(*at) && digits < 8) {
        n = n * 10 + (*at - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || is_digit(*at)) return nullptr;
    *value = n;
    return at;
}

bool set_file(ErrorPlace* out, const char* first, const char* end) {
    while (first < end && is_blank(*first))
        ++first;
    while (end > first && is_blank(end[-1]))
        --end;
    const int64_t length = end - first;
    if (length <= 0 || length >= kPathMax) return false;
    mem_copy(out->file, first, length);
    out->file[length] = '\0';
    return true;
}

// `CMake Error at FILE:LINE (command):` and the warnings of the same form.
bool parse_cmake(const char* text, ErrorPlace* out) {
    if (text_find(text, "CMake ") != text) return false;
    const char* at = text_find(text, " at ");
    if (at == nullptr) return false;
    const char* first = at + 4;
    // The last colon before the number: a drive letter's colon comes earlier.
    const char* colon = nullptr;
    for (const char* c = first; *c != '\0' && *c != ' '; ++c) {
        if (*c == ':' && is_digit(c[1])) colon = c;
    }
    int32_t line = 0;
    if (colon == nullptr || read_number(colon + 1, &line) == nullptr || line <= 0) return false;
    if (!set_file(out, first, colon)) return false;
    out->line = line;
    out->column = 0;
    return true;
}

// `FILE(LINE): ...` or `FILE(LINE,COLUMN): ...`, the compilers of the Windows tools.
bool parse_parenthesised(const char* text, ErrorPlace* out) {
    for (const char* open = text; *open != '\0'; ++open) {
        if (*open != '(' || open == text) continue;
        int32_t line = 0;
        int32_t column = 0;
        const char* end = read_number(open + 1, &line);
        if (end == nullptr) continue;
        if (*end == ',') {
            end = read_number(end + 1, &column);
            if (end == nullptr) continue;
        }
        if (end[0] != ')' || end[1] != ':' || line <= 0) continue;
        if (!set_file(out, text, open)) return false;
        out->line = line;
        out->column = column;
        return true;
    }
    return false;
}

// `FILE:LINE: ...` and `FILE:LINE:COLUMN: ...`. The file starts at the line's start or after
// the last ": " before it (a linker's "ld: main.c:5: undefined reference").
bool parse_colon(const char* text, ErrorPlace* out) {
    const char* start = text;
    for (const char* c = text; *c != '\0'; ++c) {
        if (c[0] == ':' && c[1] == ' ') {
            start = c + 2;
            continue;
        }
        if (c[0] != ':' || c == start) continue;
        // A drive letter ("C:\..." or "C:/...") is part of the file.
        if (c == start + 1 && (c[1] == '\\' || c[1] == '/')) continue;
        int32_t line = 0;
        int32_t column = 0;
        const char* end = read_number(c + 1, &line);
        if (end == nullptr || line <= 0) continue;
        if (*end == ':' && is_digit(end[1])) {
            const char* after = read_number(end + 1, &column);
            if (after != nullptr && (*after == ':' || *after == '\0'))
                end = after;
            else
                column = 0;
        }
        if (*end != ':' && *end != '\0') continue;
        if (!set_file(out, start, c)) return false;
        out->line = line;
        out->column = column;
        return true;
    }
    return false;
}

} // namespace

int32_t error_place_parse(const char* text, ErrorPlace* out) {
    if (text == nullptr) return 0;
    while (is_blank(*text))
        ++text;
    // Ninja's status lines and a command's own echo name files without being messages.
    if (text[0] == '[' || text[0] == '$') return 0;
    ErrorPlace place{};
    const bool found =
        parse_cmake(text, &place) || parse_parenthesised(text, &place) || parse_colon(text, &place);
    if (!found) return 0;
    *out = place;
    return 1;
}

void command_words_init(CommandWords* words) {
    words->used = 0;
    words->count = 0;
}

int32_t command_words_add(CommandWords* words, const char* word) {
    const int32_t length = text_length(word);
    if (words->count >= kCommandWordsMax || words->used + length + 1 > kCommandTextMax) return 0;
    char* at = words->text + words->used;
    mem_copy(at, word, length + 1);
    words->word[words->count++] = at;
    words->used += length + 1;
    return 1;
}

int32_t command_words_split(const char* command, CommandWords* out) {
    command_words_init(out);
    const char* c = command;
    for (;;) {
        while (is_blank(*c))
            ++c;
        if (*c == '\0') return 1;
        if (out->count >= kCommandWordsMax) return 0;
        char* word = out->text + out->used;
        int32_t length = 0;
        auto put = [&](char ch) {
            if (out->used + length + 1 >= kCommandTextMax) return false;
            word[length++] = ch;
            return true;
        };
        while (*c != '\0' && !is_blank(*c)) {
            if (*c == '\'' || *c == '"') {
                const char quote = *c++;
                while (*c != quote) {
                    if (*c == '\0') return 0;
                    if (quote == '"' && *c == '\\' && (c[1] == '"' || c[1] == '\\')) ++c;
                    if (!put(*c++)) return 0;
                }
                ++c;
                continue;
            }
            if (!put(*c++)) return 0;
        }
        word[length] = '\0';
        out->word[out->count++] = word;
        out->used += length + 1;
    }
}

int32_t command_words_substitute(const CommandWords& command, const char* file, int32_t line,
                                 int32_t column, CommandWords* out, int32_t* named_file) {
    command_words_init(out);
    *named_file = 0;
    char line_text[16];
    char column_text[16];
    format_text(line_text, sizeof line_text, "%1", fmt_int(line));
    format_text(column_text, sizeof column_text, "%1", fmt_int(column > 0 ? column : 1));
    struct Field {
        const char* name;
        const char* value;
    };
    const Field fields[] = {{"{file}", file}, {"{line}", line_text}, {"{column}", column_text}};
    for (int32_t w = 0; w < command.count; ++w) {
        if (out->count >= kCommandWordsMax) return 0;
        char* word = out->text + out->used;
        int32_t length = 0;
        for (const char* c = command.word[w]; *c != '\0';) {
            const char* value = nullptr;
            int32_t skip = 1;
            for (const Field& field : fields) {
                const int32_t n = text_length(field.name);
                if (mem_equal(c, field.name, n)) {
                    value = field.value;
                    skip = n;
                    if (field.value == file) *named_file = 1;
                    break;
                }
            }
            const int32_t add = value != nullptr ? text_length(value) : 1;
            if (out->used + length + add + 1 > kCommandTextMax) return 0;
            mem_copy(word + length, value != nullptr ? value : c, add);
            length += add;
            c += skip;
        }
        word[length] = '\0';
        out->word[out->count++] = word;
        out->used += length + 1;
    }
    return 1;
}

void editor_setting(const char* build_text, char* out, int32_t size) {
    out[0] = '\0';
    if (build_text == nullptr || size <= 0) return;
    const char* line = build_text;
    while (*line != '\0') {
        const char* end = line;
        while (*end != '\0' && *end != '\n')
            ++end;
        const char* c = line;
        while (c < end && (is_blank(*c) || *c == '\r'))
            ++c;
        constexpr char kKey[] = "editor";
        constexpr int32_t kKeyLength = sizeof kKey - 1;
        if (end - c > kKeyLength && mem_equal(c, kKey, kKeyLength)) {
            const char* after = c + kKeyLength;
            while (after < end && is_blank(*after))
                ++after;
            if (after < end && *after == '=') {
                ++after;
                while (after < end && is_blank(*after))
                    ++after;
                const char* last = end;
                while (last > after && (is_blank(last[-1]) || last[-1] == '\r'))
                    --last;
                int64_t length = last - after;
                if (length >= size) length = size - 1;
                mem_copy(out, after, length);
                out[length] = '\0';
            }
        }
        line = *end == '\n' ? end + 1 : end;
    }
}

} // namespace lq
