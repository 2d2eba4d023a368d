// Any bytes through the lexer in one of the configurations of its clients, picked by the first
// byte (so each input costs one run, and the fuzzer learns which configuration it drives):
// sorting must succeed or fail cleanly, the line map must have one entry per output line, and
// reading must reach End without touching memory outside the prepared text; and every result
// must be the byte-by-byte reference lexer's: the prepared text, the line map and each lexeme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/lexer.h"
#include "foundation/lexer_reference.h"
#include "foundation/memory_pool.h"

namespace {

// The configuring operations, so that the reference lexer is set up by its own code.
struct Api {
    void (*add_comment)(lq::Lexer*, const char*, const char*);
    void (*add_spacer)(lq::Lexer*, char);
    void (*add_delimiter)(lq::Lexer*, char);
    int32_t (*add_container)(lq::Lexer*, const char*, const char*);
    void (*set_escape)(lq::Lexer*, int32_t, char);
    void (*set_case_mode)(lq::Lexer*, int32_t);
    void (*set_number_mode)(lq::Lexer*, uint32_t);
};

constexpr Api kCurrent = {lq::lexer_add_comment,    lq::lexer_add_spacer, lq::lexer_add_delimiter,
                          lq::lexer_add_container,  lq::lexer_set_escape, lq::lexer_set_case_mode,
                          lq::lexer_set_number_mode};
constexpr Api kReference = {
    lq::reference::reference_lexer_add_comment,    lq::reference::reference_lexer_add_spacer,
    lq::reference::reference_lexer_add_delimiter,  lq::reference::reference_lexer_add_container,
    lq::reference::reference_lexer_set_escape,     lq::reference::reference_lexer_set_case_mode,
    lq::reference::reference_lexer_set_number_mode};

void configure(lq::Lexer* lexer, int config, const Api& api = kCurrent) {
    api.add_spacer(lexer, ' ');
    api.add_spacer(lexer, '\t');
    switch (config) {
    case 0: // JSON
        api.add_comment(lexer, "//", "\n");
        for (const char* c = ",:{}[]"; *c; ++c)
            api.add_delimiter(lexer, *c);
        api.add_container(lexer, "\"", "\"");
        break;
    case 1: // source registration
        api.add_comment(lexer, "//", "\n");
        api.add_comment(lexer, "/*", "*/");
        api.add_delimiter(lexer, ',');
        api.add_container(lexer, "\"", "\"");
        api.set_case_mode(lexer, 2);
        break;
    case 2: // compiler, with decimal points
        for (const char* c = ",;+-*/%&^~()!=><{}[]."; *c; ++c)
            api.add_delimiter(lexer, *c);
        api.set_escape(lexer, api.add_container(lexer, "\"", "\""), '\\');
        api.add_container(lexer, "'", "'");
        api.add_container(lexer, "@", "@");
        api.set_case_mode(lexer, 2);
        api.set_number_mode(lexer, 1);
        break;
    case 3: // assembler
        api.add_comment(lexer, ";", "\n");
        api.add_comment(lexer, ";", "\r");
        api.add_delimiter(lexer, ',');
        api.set_escape(lexer, api.add_container(lexer, "\"", "\""), '\\');
        api.add_container(lexer, "'", "'");
        api.add_container(lexer, "@", "@");
        break;
    default: // long opening and closing texts that share prefixes
        api.add_comment(lexer, "<!--", "-->");
        api.add_comment(lexer, "<!", "!>");
        api.set_escape(lexer, api.add_container(lexer, "[[[", "]]]"), '[');
        api.add_container(lexer, "[[[", "]]");
        api.add_container(lexer, "1234567890", "x");
        api.add_delimiter(lexer, '[');
        api.add_delimiter(lexer, '.');
        api.set_case_mode(lexer, 1);
        api.set_number_mode(lexer, 1);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    static std::vector<uint8_t> region(16u << 20);
    std::vector<char> source(data + 1, data + size);
    source.push_back('\0');

    {
        const int config = data[0] % 5;
        lq::MemoryPool pool = lq::pool_create(region.data(), static_cast<uint32_t>(region.size()));
        pool.silent = 1;
        lq::Lexer lexer;
        lq::lexer_init(&lexer, &pool);
        configure(&lexer, config);
        lq::String copy;
        (void)lq::string_init(&pool, &copy);
        if (lq::lexer_sort(&lexer, source.data(), 1) != 0) {
            // One line map entry per output line: every position that starts a line.
            const char* text = lexer.sorted_text;
            int32_t lines = 0;
            for (int32_t p = 0; text[p] != 0; ++p) {
                if (p == 0 || text[p - 1] == '\n') ++lines;
            }
            if (lines != lexer.line_map.count) std::abort();
            // Read the prepared text twice (the second time from a rewind), to End.
            for (int pass = 0; pass < 2; ++pass) {
                lexer.position = 0;
                int32_t kind;
                do {
                    kind = lq::lexer_next(&lexer);
                    lq::lexer_copy_text(&lexer, &copy);
                } while (kind != 0);
                if (lq::lexer_next(&lexer) != 0) std::abort();
                lq::lexer_set_case_mode(&lexer, pass == 0 ? 1 : 2);
            }
        }
        lq::string_free(&copy);
        (void)lq::lexer_free(&lexer);
        if (pool.alloc_count != 0) std::abort();
    }

    // The same text through the byte-by-byte reference: the same prepared text, line map and
    // lexemes.
    {
        const int config = data[0] % 5;
        lq::MemoryPool pool = lq::pool_create(region.data(), static_cast<uint32_t>(region.size()));
        pool.silent = 1;
        lq::Lexer ours;
        lq::Lexer theirs;
        lq::lexer_init(&ours, &pool);
        lq::reference::reference_lexer_init(&theirs, &pool);
        configure(&ours, config);
        configure(&theirs, config, kReference);
        const int32_t sorted = lq::lexer_sort(&ours, source.data(), 1);
        if (sorted != lq::reference::reference_lexer_sort(&theirs, source.data(), 1))
            __builtin_trap();
        if (sorted != 0) {
            if (std::strcmp(ours.sorted_text, theirs.sorted_text) != 0) __builtin_trap();
            if (ours.line_map.count != theirs.line_map.count) __builtin_trap();
            for (int32_t line = 0; line < ours.line_map.count; ++line) {
                if (*static_cast<const int32_t*>(lq::vector_at(&ours.line_map, line)) !=
                    *static_cast<const int32_t*>(lq::vector_at(&theirs.line_map, line))) {
                    __builtin_trap();
                }
            }
            for (;;) {
                const int32_t kind = lq::lexer_next(&ours);
                if (kind != lq::reference::reference_lexer_next(&theirs) ||
                    std::strcmp(ours.lexeme.text, theirs.lexeme.text) != 0 ||
                    ours.position != theirs.position || ours.symbol != theirs.symbol) {
                    __builtin_trap();
                }
                if (kind <= 0) break;
            }
        }
        (void)lq::lexer_free(&ours);
        (void)lq::reference::reference_lexer_free(&theirs);
    }
    return 0;
}
