// Preparing the assembly text in one walk.
#include "script/assembler/assembly_text.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// Where the walk stands on its output line. In Text the last byte written is neither a line
// break nor a spacer; after a spacer it is that spacer; at a line start the output is empty or
// ends in "\n".
enum class LineState : uint8_t {
    Text,
    AfterSpacer,
    LineStart,
};

// The upper-case form of each byte of the Word class, 0 for the others (";" included: outside
// a literal it begins a comment).
constexpr AsmWordBytes make_word_bytes() {
    AsmWordBytes bytes{};
    for (int32_t c = 0; c < 256; ++c) {
        const int32_t upper = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        bytes.upper[c] = kAsmByteClasses.of[c] == AsmByte::Word ? static_cast<char>(upper) : 0;
    }
    return bytes;
}

constexpr AsmWordBytes kWordBytes = make_word_bytes();

// Each prepared line is mapped to the source line of its first byte: the line feeds passed so
// far. The walk counts them where they can stand: as line breaks and inside literals (a comment
// ends at the first break, so it holds none).
int32_t map_line(AssemblyText* prepared, int32_t source_line) {
    Vector* map = &prepared->line_map;
    if (map->count < map->capacity) {
        static_cast<int32_t*>(map->data)[map->count++] = source_line;
        return 1;
    }
    return vector_push(map, &source_line);
}

// Marks byte `index` of the prepared text as a lower-case letter; the bit table is made at the
// first one. 0 when the pool has no room for it.
int32_t note_lower_case(AssemblyText* prepared, int32_t index) {
    if (prepared->lower_case == nullptr) {
        const int32_t bytes = prepared->capacity / 8 + 1;
        prepared->lower_case = static_cast<uint8_t*>(pool_alloc(prepared->pool, bytes));
        if (prepared->lower_case == nullptr) return 0;
        mem_fill(prepared->lower_case, 0, bytes);
    }
    prepared->lower_case[index >> 3] |= static_cast<uint8_t>(1u << (index & 7));
    return 1;
}

} // namespace

void assembly_text_init(MemoryPool* pool, AssemblyText* prepared) {
    prepared->pool = pool;
    prepared->text = nullptr;
    prepared->length = 0;
    prepared->lower_case = nullptr;
    prepared->capacity = 0;
    vector_init(pool, &prepared->line_map, 4, 8);
}

int32_t assembly_text_prepare(AssemblyText* prepared, const char* source, int32_t keep_line_map) {
    const int32_t n = text_length(source);
    char* out = static_cast<char*>(pool_alloc(prepared->pool, n + 1));
    if (out == nullptr) return 0;
    prepared->text = out;
    prepared->capacity = n + 1;
    out[0] = 0;
    int32_t source_line = 0;
    const bool keep = keep_line_map != 0;
    LineState state = LineState::LineStart;
    int32_t length = 0;
    int32_t i = 0;
    for (;;) {
        const char c = source[i];
        switch (asm_byte_class(c)) {
        case AsmByte::End:
            out[length] = 0;
            prepared->length = length;
            return 1;
        case AsmByte::Comment: {
            // Up to the line break: a "\n" stays to end the line, a "\r" goes with the comment.
            int32_t p = i + 1;
            while (asm_byte_class(source[p]) != AsmByte::Break) {
                if (source[p] == 0) {
                    out[length] = 0;
                    return 0;
                }
                ++p;
            }
            i = source[p] == '\n' ? p : p + 1;
            break;
        }
        case AsmByte::Quote: {
            // Copied unchanged; a line break inside starts a new prepared line for the map.
            int32_t p = i;
            for (;;) {
                const char d = source[p];
                if (d == 0) {
                    out[length] = 0;
                    return 0;
                }
                if (keep && (length == 0 || out[length - 1] == '\n') &&
                    map_line(prepared, source_line) == 0) {
                    out[length] = 0;
                    return 0;
                }
                out[length++] = d;
                source_line += d == '\n';
                ++p;
                if (p - 1 > i && d == c) break;
                if (c == '"' && d == '\\' && source[p] == '"') {
                    out[length++] = '"';
                    ++p;
                }
            }
            i = p;
            state = LineState::Text;
            break;
        }
        case AsmByte::Spacer:
            if (state == LineState::Text) {
                out[length++] = c;
                state = LineState::AfterSpacer;
            }
            ++i;
            break;
        case AsmByte::Break:
            source_line += c == '\n';
            if (state == LineState::Text) {
                out[length++] = '\n';
            } else if (state == LineState::AfterSpacer) {
                out[length - 1] = '\n';
            }
            state = LineState::LineStart;
            ++i;
            break;
        case AsmByte::Delimiter:
            if (state == LineState::AfterSpacer) {
                out[length - 1] = c;
            } else {
                if (keep && state == LineState::LineStart && map_line(prepared, source_line) == 0) {
                    out[length] = 0;
                    return 0;
                }
                out[length++] = c;
            }
            state = LineState::Text;
            ++i;
            break;
        case AsmByte::Word: {
            if (keep && state == LineState::LineStart && map_line(prepared, source_line) == 0) {
                out[length] = 0;
                return 0;
            }
            // Words are short: copied, in upper case, as they are scanned.
            char upper = kWordBytes.upper[static_cast<uint8_t>(c)];
            do {
                if (upper != source[i] && !note_lower_case(prepared, length)) {
                    out[length] = 0;
                    return 0;
                }
                out[length++] = upper;
                upper = kWordBytes.upper[static_cast<uint8_t>(source[++i])];
            } while (upper != 0);
            state = LineState::Text;
            break;
        }
        }
    }
}

void assembly_text_original(const AssemblyText* prepared, int32_t start, int32_t end, char* out) {
    for (int32_t i = start; i < end; ++i) {
        char c = prepared->text[i];
        if (prepared->lower_case != nullptr && (prepared->lower_case[i >> 3] >> (i & 7)) & 1) {
            c = static_cast<char>(c - 'A' + 'a');
        }
        out[i - start] = c;
    }
}

void assembly_text_free(AssemblyText* prepared) {
    pool_free(prepared->pool, prepared->text);
    pool_free(prepared->pool, prepared->lower_case);
    prepared->text = nullptr;
    prepared->lower_case = nullptr;
    prepared->length = 0;
    vector_free(&prepared->line_map);
}

} // namespace lq
