// The optimiser on the compiler's own texts, held to the frozen optimiser byte for byte: the
// launcher's build script, the manual's examples, generated scripts of typical code, hand-written
// assembly files, and damaged copies of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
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

// The compiler's text before the optimiser, for sources compiled together; with `pieces`, where
// the compiler says its functions begin.
std::string raw_assembly(const std::vector<std::string>& sources,
                         std::vector<int32_t>* pieces = nullptr) {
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
        Vector starts;
        vector_init(&mem.pool, &starts, static_cast<int32_t>(sizeof(int32_t)), 0);
        if (compiler_compile(&job.sources, &text, messages, &diagnostic, nullptr, 1, &starts) !=
            0) {
            result = text.text;
            if (pieces != nullptr) {
                const auto* data = static_cast<const int32_t*>(starts.data);
                pieces->assign(data, data + starts.count);
            }
        }
        vector_free(&starts);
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

// The text as the assembler receives it, and the script line of each of its lines.
struct Finished {
    std::string text;
    std::vector<int32_t> lines;
    int32_t kept = 0; // the pieces were kept apart
    bool operator==(const Finished& other) const {
        return text == other.text && lines == other.lines;
    }
};

std::ostream& operator<<(std::ostream& out, const Finished& finished) {
    return out << finished.text << " (" << finished.lines.size() << " lines)";
}

// Optimised piece by piece with `starts` and stripped of the marks piece by piece, or (without
// `starts`) as before: the whole text optimised, then stripped.
Finished finished(const std::string& before, const std::vector<int32_t>* starts) {
    CompilerPool mem(64u << 20);
    Finished result;
    String text;
    Vector table;
    Vector lines;
    vector_init(&mem.pool, &table, static_cast<int32_t>(sizeof(int32_t)), 0);
    vector_init(&mem.pool, &lines, static_cast<int32_t>(sizeof(int32_t)), 0);
    if (!string_init(&mem.pool, &text) || !string_set(&text, before.c_str())) {
        result.text = "<no memory>";
        return result;
    }
    if (starts != nullptr) {
        for (int32_t start : *starts) {
            if (vector_push(&table, &start) == 0) result.text = "<no memory>";
        }
        result.kept = compile_optimise_text(&text, &table, &lines);
    } else {
        peephole_optimise(&text);
        compile_strip_line_marks(&text, &lines);
    }
    result.text += text.text;
    const auto* data = static_cast<const int32_t*>(lines.data);
    result.lines.assign(data, data + lines.count);
    vector_free(&lines);
    vector_free(&table);
    string_free(&text);
    return result;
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

// The compiler hands the optimiser its functions' starts: the text and its script lines come out
// as the whole text's, and the pieces are kept apart on the compiler's own texts.
TEST(PeepholeDifferential, CompilerPiecesGiveTheWholeTextsResult) {
    const std::string root = LQ_SOURCE_DIR;
    std::string stdlib = read_text(root + "/assets/stdlib.h");
    if (stdlib.size() > 2047) stdlib.resize(2047);
    std::vector<std::vector<std::string>> programs;
    programs.push_back({stdlib, read_text(root + "/assets/function.c")});
    for (const std::string& example : manual_examples(read_text(root + "/docs/script-language.md")))
        programs.push_back({stdlib, example});
    for (int32_t lines : {200, 2000, 11000})
        programs.push_back({generated_script(lines)});
    int32_t kept_apart = 0;
    for (const auto& program : programs) {
        std::vector<int32_t> starts;
        const std::string text = raw_assembly(program, &starts);
        if (text.empty()) continue;
        const Finished pieces = finished(text, &starts);
        ASSERT_EQ(pieces, finished(text, nullptr)) << program.back().substr(0, 200);
        ASSERT_GT(pieces.lines.size(), 0u);
        const int32_t kept = pieces.kept;
        kept_apart += kept;
        if (starts.size() > 10) {
            EXPECT_EQ(kept, 1) << program.back().substr(0, 200);
        }
    }
    EXPECT_GT(kept_apart, 10);
}

// Pieces cut at any line start, of real, damaged and rule-built texts: where a piece's walks could
// differ from the whole text's, the whole text is optimised instead; the text and the script
// lines are the same either way.
TEST(PeepholeDifferential, PiecesAtAnyLineGiveTheWholeTextsResult) {
    const std::vector<std::string>& texts = sample_texts();
    uint32_t seed = 77;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    int32_t outcomes[2] = {0, 0};
    // Lines the rules are made of, so that matches, also across pieces, are everywhere; some
    // without the comma or colon a placeholder stops at.
    constexpr const char* kLines[] = {
        "MOV R1,5", "MOV R1,6", ";C",       "MOV R2,0", "FLT R2",   "ADD R2,X",
        "ADD R1,0", "MOV X,R1", "MOV R1,X", "PUSH R1",  "POP R1",   "POP X",
        "RET",      "JMP L1",   "L1:",      "L2:",      "SUB SP,0", "SUB X",
        "Z,0",      "MUL R2,1", "MOV R1,0", "PUSH X",   "MOV R2,Y", "JMP _F_RET"};
    for (int32_t trial = 0; trial < 1400; ++trial) {
        std::string text;
        if (trial % 2 == 0) {
            const std::string& base = texts[next(static_cast<uint32_t>(texts.size()))];
            if (base.empty()) continue;
            const size_t from = next(static_cast<uint32_t>(base.size()));
            text = base.substr(from, 1 + next(8000));
        } else {
            for (uint32_t line = 1 + next(60); line > 0; --line) {
                text += kLines[next(sizeof kLines / sizeof kLines[0])];
                text += '\n';
            }
            if (next(4) == 0) text.pop_back();
        }
        for (uint32_t c = next(4); c > 0 && !text.empty(); --c) {
            const size_t at = next(static_cast<uint32_t>(text.size()));
            if (next(2) == 0) {
                text[at] = ",\n:R1 M%"[next(8)];
            } else {
                text.insert(at, text.substr(at, 1 + next(20)));
            }
        }
        // Every line start, or a few of them, or a few positions that are none.
        std::vector<int32_t> starts;
        const uint32_t density = 1 + next(12);
        for (size_t i = 1; i < text.size(); ++i) {
            if ((text[i - 1] == '\n' && next(density) == 0) || next(4000) == 0)
                starts.push_back(static_cast<int32_t>(i));
        }
        const Finished pieces = finished(text, &starts);
        ASSERT_EQ(pieces, finished(text, nullptr)) << text;
        ++outcomes[pieces.kept];
    }
    // Both ways were taken.
    EXPECT_GT(outcomes[0], 10);
    EXPECT_GT(outcomes[1], 10);
}

} // namespace
} // namespace lq::test
