// Any bytes through the lexer in one of the configurations of its clients, picked by the first
// byte (so each input costs one run, and the fuzzer learns which configuration it drives):
// sorting must succeed or fail cleanly, the line map must have one entry per output line, and
// reading must reach End without touching memory outside the prepared text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/lexer.h"
#include "foundation/memory_pool.h"

namespace {

void configure(lq::Lexer* lexer, int config) {
    using namespace lq;
    lexer_add_spacer(lexer, ' ');
    lexer_add_spacer(lexer, '\t');
    switch (config) {
    case 0: // JSON
        lexer_add_comment(lexer, "//", "\n");
        for (const char* c = ",:{}[]"; *c; ++c)
            lexer_add_delimiter(lexer, *c);
        lexer_add_container(lexer, "\"", "\"");
        break;
    case 1: // source registration
        lexer_add_comment(lexer, "//", "\n");
        lexer_add_comment(lexer, "/*", "*/");
        lexer_add_delimiter(lexer, ',');
        lexer_add_container(lexer, "\"", "\"");
        lexer_set_case_mode(lexer, 2);
        break;
    case 2: // compiler, with decimal points
        for (const char* c = ",;+-*/%&^~()!=><{}[]."; *c; ++c)
            lexer_add_delimiter(lexer, *c);
        lexer_set_escape(lexer, lexer_add_container(lexer, "\"", "\""), '\\');
        lexer_add_container(lexer, "'", "'");
        lexer_add_container(lexer, "@", "@");
        lexer_set_case_mode(lexer, 2);
        lexer_set_number_mode(lexer, 1);
        break;
    case 3: // assembler
        lexer_add_comment(lexer, ";", "\n");
        lexer_add_comment(lexer, ";", "\r");
        lexer_add_delimiter(lexer, ',');
        lexer_set_escape(lexer, lexer_add_container(lexer, "\"", "\""), '\\');
        lexer_add_container(lexer, "'", "'");
        lexer_add_container(lexer, "@", "@");
        break;
    default: // long opening and closing texts that share prefixes
        lexer_add_comment(lexer, "<!--", "-->");
        lexer_add_comment(lexer, "<!", "!>");
        lexer_set_escape(lexer, lexer_add_container(lexer, "[[[", "]]]"), '[');
        lexer_add_container(lexer, "[[[", "]]");
        lexer_add_container(lexer, "1234567890", "x");
        lexer_add_delimiter(lexer, '[');
        lexer_add_delimiter(lexer, '.');
        lexer_set_case_mode(lexer, 1);
        lexer_set_number_mode(lexer, 1);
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
    return 0;
}
