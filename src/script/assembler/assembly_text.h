// The assembly text as the assembler reads it.
//
// The text is prepared once: ";" comments removed, runs of spacers cut to their first one, blank
// lines and line-leading spacers dropped, every line break made "\n", a spacer before a line
// break or a "," dropped, and words put in upper case (names, mnemonics and registers are
// case-insensitive). Literals ("..." with \" inside, '...' and @...@) are copied as they are.
// Both passes then scan the prepared text in place, one lexeme at a time, with no copy. Where a
// letter was lower case is noted, one bit per byte, so that a failure can quote the text as it
// was written.
//
// The lexemes are those of the engine's Lexer in the assembler's set-up (spacers space and tab,
// the delimiter ",", those three literals, upper case): the scanner and the preparation follow
// its rules to the byte, including the odd ones (a comment that ends at a lone "\r" takes the
// "\r" with it, so the next line continues the current one).
#pragma once

#include <cstdint>

#include "foundation/lexer.h"
#include "foundation/memory_pool.h"
#include "foundation/vector.h"

namespace lq {

struct AssemblyText {
    MemoryPool* pool;
    char* text; // zero-terminated; none before assembly_text_prepare
    int32_t length;
    // Bit i set: byte i of `text` was a lower-case letter. None while there is no such letter.
    uint8_t* lower_case;
    int32_t capacity; // bytes of `text`
    Vector line_map;  // of int32: the source line of each prepared line, when asked for
};

// What a byte is to the preparation and the scanner.
enum class AsmByte : uint8_t {
    Word = 0, // any byte that is none of the below
    End,      // the terminator
    Spacer,   // space, tab
    Break,    // "\n", "\r"
    Delimiter,
    Quote, // opens and closes a literal: " ' @
    Comment,
};

struct AsmByteClasses {
    AsmByte of[256];
};

constexpr AsmByteClasses make_asm_byte_classes() {
    AsmByteClasses classes{};
    for (AsmByte& c : classes.of)
        c = AsmByte::Word;
    classes.of[0] = AsmByte::End;
    classes.of[static_cast<uint8_t>(' ')] = AsmByte::Spacer;
    classes.of[static_cast<uint8_t>('\t')] = AsmByte::Spacer;
    classes.of[static_cast<uint8_t>('\n')] = AsmByte::Break;
    classes.of[static_cast<uint8_t>('\r')] = AsmByte::Break;
    classes.of[static_cast<uint8_t>(',')] = AsmByte::Delimiter;
    classes.of[static_cast<uint8_t>('"')] = AsmByte::Quote;
    classes.of[static_cast<uint8_t>('\'')] = AsmByte::Quote;
    classes.of[static_cast<uint8_t>('@')] = AsmByte::Quote;
    classes.of[static_cast<uint8_t>(';')] = AsmByte::Comment;
    return classes;
}

inline constexpr AsmByteClasses kAsmByteClasses = make_asm_byte_classes();

// The upper-case form of each byte that belongs to a word, 0 for the others.
struct AsmWordBytes {
    char upper[256];
};

constexpr AsmWordBytes make_asm_word_bytes() {
    AsmWordBytes bytes{};
    for (int32_t c = 0; c < 256; ++c) {
        const AsmByte kind = kAsmByteClasses.of[c];
        const int32_t u = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        bytes.upper[c] =
            (kind == AsmByte::Word || kind == AsmByte::Comment) ? static_cast<char>(u) : 0;
    }
    return bytes;
}

inline constexpr AsmWordBytes kAsmWordBytes = make_asm_word_bytes();

inline AsmByte asm_byte_class(char c) {
    return kAsmByteClasses.of[static_cast<uint8_t>(c)];
}

void assembly_text_init(MemoryPool* pool, AssemblyText* prepared);
// 1 when the text is prepared. 0 for a comment without its line break, a literal without its
// closing quote, or a pool failure; a partly prepared text stays until assembly_text_free.
[[nodiscard]] int32_t assembly_text_prepare(AssemblyText* prepared, const char* source,
                                            int32_t keep_line_map);
void assembly_text_free(AssemblyText* prepared);
// Bytes [start, end) of the prepared text as they were written (lower-case letters restored).
void assembly_text_original(const AssemblyText* prepared, int32_t start, int32_t end, char* out);

// One lexeme of the prepared text.
struct AsmLexeme {
    LexemeKind kind;
    int32_t start; // in the prepared text
    int32_t length;
};

// Reads the lexeme at *position after any spacers and moves *position behind it. A literal
// without its closing quote (which a prepared text never holds) reads as Error, with *position
// at the terminator.
inline void asm_next_lexeme(const char* text, int32_t* position, AsmLexeme* lexeme) {
    int32_t p = *position;
    AsmByte c = asm_byte_class(text[p]);
    while (c == AsmByte::Spacer)
        c = asm_byte_class(text[++p]);
    lexeme->start = p;
    switch (c) {
    case AsmByte::End:
        lexeme->kind = LexemeKind::End;
        lexeme->length = 0;
        *position = p;
        return;
    case AsmByte::Break:
        lexeme->kind = LexemeKind::Newline;
        break;
    case AsmByte::Delimiter:
        lexeme->kind = LexemeKind::Delimiter;
        break;
    case AsmByte::Quote: {
        // Only the opening quote closes; in "..." a backslash takes the byte after it along.
        const char quote = text[p];
        int32_t q = p + 1;
        for (;;) {
            const char d = text[q];
            if (d == quote) break;
            if (d == 0) {
                lexeme->kind = LexemeKind::Error;
                lexeme->length = q - p;
                *position = q;
                return;
            }
            q += (quote == '"' && d == '\\' && text[q + 1] != 0) ? 2 : 1;
        }
        lexeme->kind = LexemeKind::Container;
        lexeme->length = q + 1 - p;
        *position = q + 1;
        return;
    }
    default: {
        // A word runs up to a spacer, delimiter, line break or quote (a ";" inside one is kept).
        int32_t q = p + 1;
        while (kAsmWordBytes.upper[static_cast<uint8_t>(text[q])] != 0)
            ++q;
        const int32_t length = q - p;
        lexeme->kind = LexemeKind::Token;
        lexeme->length = length;
        *position = q;
        return;
    }
    }
    lexeme->length = 1;
    *position = p + 1;
}

} // namespace lq
