// Preparing the assembly text in one walk.
#include "script/assembler/assembly_text.h"

#include <bit>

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

// What a byte is to a run that the preparation keeps as it is.
enum class RunByte : uint8_t {
    Other = 0,
    Plain, // of the Word class and not a lower-case letter
    Delimiter,
    Spacer,
};

struct RunBytes {
    RunByte of[256];
};

constexpr RunBytes make_run_bytes() {
    RunBytes bytes{};
    for (int32_t c = 1; c < 256; ++c) {
        bytes.of[c] = kWordBytes.upper[c] == static_cast<char>(c) ? RunByte::Plain : RunByte::Other;
    }
    bytes.of[static_cast<uint8_t>(',')] = RunByte::Delimiter;
    bytes.of[static_cast<uint8_t>(' ')] = RunByte::Spacer;
    bytes.of[static_cast<uint8_t>('\t')] = RunByte::Spacer;
    return bytes;
}

constexpr RunBytes kRunBytes = make_run_bytes();

// Bytes copied in one piece for a run; runs are usually shorter.
constexpr int32_t kRunCopy = 16;

// From a byte that a word keeps, the bytes that stay as they are: words without lower-case
// letters, delimiters and single spacers, neither of them after a spacer. Ends where the
// walk's rules change something (or may), with the run's end returned.
int32_t plain_run_end(const char* source, int32_t i) {
    int32_t q = i + 1;
    for (;;) {
        const RunByte kind = kRunBytes.of[static_cast<uint8_t>(source[q])];
        if (kind == RunByte::Plain) {
            ++q;
            continue;
        }
        if (kind == RunByte::Other ||
            kRunBytes.of[static_cast<uint8_t>(source[q - 1])] == RunByte::Spacer) {
            return q;
        }
        ++q;
    }
}

// The first line break or terminator from `p` on; the terminator stands at `n`. Comments are
// long, so they are passed eight bytes at a time.
int32_t comment_end(const char* source, int32_t p, int32_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7full;
    auto zero_bytes = [](uint64_t x) { return ~(((x & kLow) + kLow) | x | kLow); };
    if constexpr (std::endian::native == std::endian::little) {
        for (; p + 8 <= n; p += 8) {
            uint64_t w = 0;
            mem_copy(&w, source + p, 8);
            const uint64_t hits = zero_bytes(w ^ (kOnes * '\n')) | zero_bytes(w ^ (kOnes * '\r'));
            if (hits != 0) return p + (std::countr_zero(hits) >> 3);
        }
    }
    while (source[p] != 0 && asm_byte_class(source[p]) != AsmByte::Break)
        ++p;
    return p;
}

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
            const int32_t p = comment_end(source, i + 1, n);
            if (source[p] == 0) {
                out[length] = 0;
                return 0;
            }
            i = source[p] == '\n' ? p : p + 1;
            break;
        }
        case AsmByte::Quote: {
            // Copied unchanged; a line break inside starts a new prepared line for the map. In
            // "..." a backslash takes the byte after it along, so that byte never closes.
            int32_t p = i;
            bool escaped = false;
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
                if (p - 1 > i && d == c && !escaped) break;
                escaped = c == '"' && d == '\\' && !escaped;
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
            if (kRunBytes.of[static_cast<uint8_t>(c)] == RunByte::Plain) {
                // Copied in one piece: a fixed-size copy while both texts have room for it (the
                // output is never longer than the source read so far, and what lies behind its
                // end is written later). A "\n" right after the run ends the line as it is, and
                // a run that begins the next line follows on.
                for (;;) {
                    const int32_t q = plain_run_end(source, i);
                    if (q - i <= kRunCopy && i + kRunCopy <= n + 1) {
                        mem_copy(out + length, source + i, kRunCopy);
                    } else {
                        mem_copy(out + length, source + i, q - i);
                    }
                    length += q - i;
                    i = q;
                    if (kRunBytes.of[static_cast<uint8_t>(source[q - 1])] == RunByte::Spacer) {
                        state = LineState::AfterSpacer;
                        break;
                    }
                    state = LineState::Text;
                    if (source[q] != '\n') {
                        break;
                    }
                    out[length++] = '\n';
                    ++source_line;
                    ++i;
                    state = LineState::LineStart;
                    if (kRunBytes.of[static_cast<uint8_t>(source[i])] != RunByte::Plain) {
                        break;
                    }
                    if (keep && map_line(prepared, source_line) == 0) {
                        out[length] = 0;
                        return 0;
                    }
                }
                break;
            }
            // A word with a lower-case letter: copied in upper case as it is scanned.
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
