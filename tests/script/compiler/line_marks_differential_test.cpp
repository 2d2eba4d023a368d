// The removal of the script-line marks, held to its first byte-at-a-time form: the text left
// and the script line of every line, on the compiler's own marked texts and damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compile_support.h"
#include "generated_script.h"
#include "manual_examples.h"
#include "script/compiler/compiler.h"
#include "script/compiler/line_marks_reference.h"

namespace lq::test {
namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The compiler's text with its marks, for sources compiled together.
std::string marked_assembly(const std::vector<std::string>& sources) {
    CompilerPool mem;
    CompileJob job;
    compile_job_init(&job, &mem.pool);
    std::string result;
    bool registered = true;
    for (const std::string& source : sources)
        registered = registered && compile_job_add_source(&job, source.c_str()) != 0;
    String text;
    if (registered && string_init(&mem.pool, &text) != 0) {
        char messages[kMessagesSize];
        CompileDiagnostic diagnostic{};
        if (compiler_compile(&job.sources, &text, messages, &diagnostic, nullptr, 1) != 0) {
            result = text.text;
        }
        string_free(&text);
    }
    compile_job_free(&job);
    return result;
}

struct Stripped {
    std::string text;
    std::vector<int32_t> lines;
    bool operator==(const Stripped&) const = default;
};

// One removal in a pool of `pool_bytes`, the table starting at `capacity`.
template <typename Strip>
Stripped stripped(const std::string& before, Strip strip, uint32_t pool_bytes, int32_t capacity) {
    CompilerPool mem(pool_bytes);
    String text;
    Stripped result;
    if (!string_init(&mem.pool, &text) || !string_set(&text, before.c_str())) {
        result.text = "<no memory>";
        return result;
    }
    Vector lines;
    vector_init(&mem.pool, &lines, static_cast<int32_t>(sizeof(int32_t)), capacity);
    strip(&text, &lines);
    result.text = std::string(text.text) + "|" + std::to_string(text.length);
    for (int32_t i = 0; i < lines.count; ++i)
        result.lines.push_back(*static_cast<const int32_t*>(vector_at(&lines, i)));
    vector_free(&lines);
    string_free(&text);
    return result;
}

// Whether the table ran out of room in the tight pool.
bool expect_same(const std::string& text) {
    // A roomy pool, and one with room for the text and only part of the table.
    size_t buffer = 1;
    while (buffer <= text.size())
        buffer *= 2;
    const auto tight =
        static_cast<uint32_t>(buffer + 2 * std::count(text.begin(), text.end(), '\n') + 4096);
    bool lost = false;
    for (const uint32_t pool_bytes : {64u << 20, tight}) {
        for (const int32_t capacity : {0, 7}) {
            const Stripped fast = stripped(text, compile_strip_line_marks, pool_bytes, capacity);
            EXPECT_EQ(fast, stripped(text, reference::strip_line_marks, pool_bytes, capacity))
                << "pool " << pool_bytes << " capacity " << capacity << "\n"
                << text.substr(0, 300);
            lost = lost || (pool_bytes == tight && fast.lines.empty() && !text.empty());
        }
    }
    // Without the table only the text is made.
    CompilerPool mem;
    String a, b;
    EXPECT_TRUE(string_init(&mem.pool, &a) && string_set(&a, text.c_str()));
    EXPECT_TRUE(string_init(&mem.pool, &b) && string_set(&b, text.c_str()));
    compile_strip_line_marks(&a, nullptr);
    reference::strip_line_marks(&b, nullptr);
    EXPECT_EQ(std::string(a.text), std::string(b.text));
    EXPECT_EQ(a.length, b.length);
    string_free(&a);
    string_free(&b);
    return lost;
}

std::vector<std::string> marked_samples() {
    const std::string root = LQ_SOURCE_DIR;
    std::string stdlib = read_text(root + "/assets/stdlib.h");
    if (stdlib.size() > 2047) stdlib.resize(2047);
    std::vector<std::string> texts;
    texts.push_back(marked_assembly({stdlib, read_text(root + "/assets/function.c")}));
    for (const std::string& example : manual_examples(read_text(root + "/docs/script-language.md")))
        texts.push_back(marked_assembly({stdlib, example}));
    texts.push_back(marked_assembly({generated_script(2000)}));
    return texts;
}

TEST(LineMarksDifferential, CompilerTextsGiveTheFirstFormsTextAndLines) {
    const std::vector<std::string> texts = marked_samples();
    ASSERT_GT(texts[0].size(), 100000u); // the build script compiled
    ASSERT_NE(texts[0].find(std::string(";") + kLineMark), std::string::npos);
    bool lost = false;
    for (const std::string& text : texts)
        lost = expect_same(text) || lost;
    EXPECT_TRUE(lost) << "no table ran out of room";
}

// Marks cut, doubled, indented, without digits or their closing byte, function labels and line
// feeds removed or added, the last line without its line feed.
TEST(LineMarksDifferential, DamagedTextsGiveTheFirstFormsTextAndLines) {
    const std::vector<std::string> texts = marked_samples();
    uint32_t seed = 77;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    const std::string pieces[] = {std::string(";") + kLineMark,
                                  std::string(1, kLineMark),
                                  "\n",
                                  "  ",
                                  "\t;",
                                  "FUNCTION ",
                                  "EXPORT FUNCTION ",
                                  "123456789012",
                                  std::string(";") + kLineMark + "42" + kLineMark,
                                  "9"};
    for (int32_t trial = 0; trial < 400; ++trial) {
        const std::string& base = texts[next(static_cast<uint32_t>(texts.size()))];
        const size_t from = next(static_cast<uint32_t>(base.size()));
        std::string text = base.substr(from, 1 + next(3000));
        for (uint32_t c = 1 + next(10); c > 0 && !text.empty(); --c) {
            const size_t at = next(static_cast<uint32_t>(text.size()));
            if (next(2) == 0) {
                text.insert(at, pieces[next(10)]);
            } else {
                text.erase(at, 1 + next(4));
            }
        }
        (void)expect_same(text);
        if (HasFailure()) return;
    }
}

} // namespace
} // namespace lq::test
