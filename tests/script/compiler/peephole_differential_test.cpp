// The optimiser on the compiler's own texts, held to the frozen optimiser byte for byte: the
// launcher's build script, the manual's examples, generated scripts of typical code, hand-written
// assembly files, and damaged copies of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compile_support.h"
#include "generated_script.h"
#include "manual_examples.h"
#include "script/assembler/peephole.h"
#include "script/assembler/peephole_reference.h"

namespace lq::test {
namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The compiler's text before the optimiser, for sources compiled together.
std::string raw_assembly(const std::vector<std::string>& sources) {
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
        if (compiler_compile(&job.sources, &text, messages, &diagnostic) != 0) result = text.text;
        string_free(&text);
    }
    compile_job_free(&job);
    return result;
}

template <typename Optimise> std::string optimised(const std::string& before, Optimise optimise) {
    CompilerPool mem(64u << 20);
    String text;
    if (!string_init(&mem.pool, &text) || !string_set(&text, before.c_str())) return "<no memory>";
    optimise(&text);
    std::string after = text.text;
    string_free(&text);
    return after;
}

std::vector<std::string> compile_samples() {
    const std::string root = LQ_SOURCE_DIR;
    std::string stdlib = read_text(root + "/assets/stdlib.h");
    if (stdlib.size() > 2047) stdlib.resize(2047);
    std::vector<std::string> texts;
    texts.push_back(raw_assembly({stdlib, read_text(root + "/assets/function.c")}));
    for (const std::string& example : manual_examples(read_text(root + "/docs/script-language.md")))
        texts.push_back(raw_assembly({stdlib, example}));
    // (Larger scripts are pinned by the toolchain outputs; the frozen optimiser's search is slow
    // under the sanitizers.)
    for (int32_t lines : {200, 2000})
        texts.push_back(raw_assembly({generated_script(lines)}));
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root + "/tests/script")) {
        if (entry.path().extension() == ".asm") texts.push_back(read_text(entry.path()));
    }
    return texts;
}

const std::vector<std::string>& sample_texts() {
    static const std::vector<std::string> texts = compile_samples();
    return texts;
}

TEST(PeepholeDifferential, CompilerTextsGiveTheFrozenOptimisersText) {
    const std::vector<std::string>& texts = sample_texts();
    ASSERT_GE(texts.size(), 20u);
    ASSERT_GT(texts[0].size(), 100000u); // the build script compiled
    for (const std::string& text : texts) {
        ASSERT_EQ(optimised(text, peephole_optimise),
                  optimised(text, reference_peephole_every_pass))
            << text.substr(0, 200);
    }
}

// Damage in the middle of real texts: bytes changed, dropped or repeated, lines cut short, so that
// captures run past where they used to stop.
TEST(PeepholeDifferential, DamagedCompilerTextsGiveTheFrozenOptimisersText) {
    const std::vector<std::string>& texts = sample_texts();
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int32_t trial = 0; trial < 300; ++trial) {
        const std::string& base = texts[next(static_cast<uint32_t>(texts.size()))];
        if (base.empty()) continue;
        // A stretch of a few thousand bytes keeps each trial quick.
        const size_t from = next(static_cast<uint32_t>(base.size()));
        std::string text = base.substr(from, 1 + next(6000));
        for (uint32_t c = 1 + next(8); c > 0 && !text.empty(); --c) {
            const size_t at = next(static_cast<uint32_t>(text.size()));
            switch (next(4)) {
            case 0:
                text[at] = ",\n:R1 M%"[next(8)];
                break;
            case 1:
                text.erase(at, 1 + next(12));
                break;
            case 2:
                text.insert(at, text.substr(at, 1 + next(20)));
                break;
            default:
                text.erase(at, text.find('\n', at) == std::string::npos ? 0 : 1);
                break;
            }
        }
        ASSERT_EQ(optimised(text, peephole_optimise),
                  optimised(text, reference_peephole_every_pass))
            << text;
    }
}

} // namespace
} // namespace lq::test
