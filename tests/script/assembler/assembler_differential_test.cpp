// The assembler against its reference (the Lexer-based assembler it replaced): for every text,
// with and without debug info, the same result, image bytes, failure record (error, lines, the
// 95-character context) and debug pairs. The texts: every assembly file of the repository, the
// compiled launcher script and generated scripts, random statements, and damaged copies of all
// of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "script/assembler/assembler.h"
#include "script/assembler/assembler_reference.h"
#include "script/assembler/instruction_table.h"
#include "script/assembler/operand.h"
#include "script/assembler/script_image.h"
#include "script/compiler/compile_job.h"
#include "script/compiler/generated_script.h"

namespace lq::test {
namespace {

namespace fs = std::filesystem;

using AssembleFunction = int32_t (*)(MemoryPool*, const char*, MemoryBuffer*, DebugInfo*);

// What one assembler leaves behind for one text. Everything is copied out of the pool, so two
// outcomes can be compared after the pool's region has been used again. The image stays empty when
// ok is 0, and source and lines are filled only in runs with debug info.
struct Outcome {
    int32_t ok = 0;
    std::vector<uint8_t> image;
    AssembleFailure failure = {};
    std::string source;
    std::vector<LineAddress> lines;
};

// The image and the debug pairs appear as counts only, which keeps the failure message short; the
// prepared line and the context show where the two assemblers parted.
std::string describe(const Outcome& o) {
    std::string s = "ok=" + std::to_string(o.ok) + " bytes=" + std::to_string(o.image.size()) +
                    " error=" + std::to_string(static_cast<int32_t>(o.failure.error)) +
                    " prepared_line=" + std::to_string(o.failure.prepared_line) +
                    " source_line=" + std::to_string(o.failure.source_line) + " context=[" +
                    std::string(o.failure.context) + "] pairs=" + std::to_string(o.lines.size());
    return s;
}

// Runs both assemblers under the same conditions: each run lays a fresh pool over the one region,
// so both get the same amount of memory and nothing in the pool carries over. A Differential can
// therefore serve thousands of texts with a single allocation.
class Differential {
public:
    explicit Differential(uint32_t pool_bytes = 8u << 20)
        : size_(pool_bytes), region_(new uint8_t[pool_bytes]) {}

    Outcome run(AssembleFunction assemble_fn, const AssembleFailure* (*failure_fn)(),
                const std::string& text, bool with_debug) {
        // The new pool starts at the beginning of the region, so whatever an earlier run had
        // allocated there is gone. This is why an Outcome must not keep pointers into the pool.
        MemoryPool pool = pool_create(region_.get(), size_);
        pool.silent = 1;
        Outcome o;
        DebugInfo debug = {};
        // Without room for the debug info the assembler is not called at all. The failure is then
        // set by hand, because failure_fn could still return the record of an earlier run.
        if (with_debug && !debug_info_init(&pool, &debug)) {
            o.failure.error = AssembleError::OutOfMemory;
            return o;
        }
        MemoryBuffer out;
        membuf_init(&pool, &out);
        o.ok = assemble_fn(&pool, text.c_str(), &out, with_debug ? &debug : nullptr);
        // The bytes must be copied before membuf_free below gives the buffer back.
        if (o.ok) o.image.assign(out.data, out.data + out.used_size);
        // Copied by value: the reference keeps one global record and resets it at its next call.
        o.failure = *failure_fn();
        if (with_debug) {
            o.source.assign(debug.source.text, static_cast<size_t>(debug.source.length));
            for (int32_t i = 0; i < debug.lines.count; ++i) {
                o.lines.push_back(*static_cast<const LineAddress*>(vector_at(&debug.lines, i)));
            }
            debug_info_free(&debug);
        }
        membuf_free(&out);
        return o;
    }

    // Both assemblers on `text`, with and without debug info; true when they agree.
    bool check(const std::string& text, const std::string& name) {
        // Each text costs up to four runs, two per assembler; the first disagreement ends the
        // check.
        for (bool with_debug : {false, true}) {
            const Outcome want = run(reference::reference_assemble,
                                     reference::reference_assemble_last_failure, text, with_debug);
            const Outcome got = run(assemble, assemble_last_failure, text, with_debug);
            // The order of the terms matters: the sizes of lines are compared before std::equal,
            // which takes its length from the first range only and would read past the end of a
            // shorter second one. The context is compared over its whole size, so the bytes after
            // its text must agree too.
            const bool same =
                want.ok == got.ok && want.image == got.image &&
                want.failure.error == got.failure.error &&
                want.failure.prepared_line == got.failure.prepared_line &&
                want.failure.source_line == got.failure.source_line &&
                std::memcmp(want.failure.context, got.failure.context, kAssembleContextSize) == 0 &&
                want.source == got.source && want.lines.size() == got.lines.size() &&
                std::equal(want.lines.begin(), want.lines.end(), got.lines.begin(),
                           [](const LineAddress& a, const LineAddress& b) {
                               return a.line == b.line && a.address == b.address;
                           });
            if (!same) {
                // ADD_FAILURE records the failure without ending the test; the false result lets
                // the loops over many texts stop at the first one.
                ADD_FAILURE() << name << (with_debug ? " (debug)" : "") << "\n  reference "
                              << describe(want) << "\n  assembler " << describe(got);
                return false;
            }
        }
        return true;
    }

private:
    uint32_t size_;
    std::unique_ptr<uint8_t[]> region_;
};

// Binary mode keeps "\r\n" and lone "\r" as they are, since line breaks are part of what is
// tested. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The optimised assembly text of the sources, or "" when they do not compile.
std::string compiled(const std::vector<std::string>& sources) {
    constexpr uint32_t kBytes = 64u << 20;
    std::unique_ptr<uint8_t[]> region(new uint8_t[kBytes]);
    MemoryPool pool = pool_create(region.get(), kBytes);
    pool.silent = 1;
    CompileJob job;
    compile_job_init(&job, &pool);
    std::string result;
    bool ok = true;
    // Once a source fails, the short circuit skips the remaining ones and the result stays empty.
    for (const std::string& source : sources)
        ok = ok && compile_job_add_source(&job, source.c_str());
    String text;
    if (ok && string_init(&pool, &text)) {
        // The text lives in the pool, so it is copied into result before the String, the job and
        // finally the region are released.
        if (compile_job_assembly(&job, &text)) result = text.text;
        string_free(&text);
    }
    compile_job_free(&job);
    return result;
}

std::vector<std::pair<std::string, std::string>> repository_texts() {
    std::vector<std::pair<std::string, std::string>> texts;
    const fs::path root = LQ_SOURCE_DIR;
    for (const char* folder : {"tests", "fuzz/corpus"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".asm") {
                texts.emplace_back(entry.path().string(), read_file(entry.path()));
            }
        }
    }
    // Directory iteration has no fixed order. DamagedCopies draws from one random sequence across
    // all texts, so only a sorted list gives the same damage on every run. The two compiled texts
    // are added afterwards and stay last.
    std::sort(texts.begin(), texts.end());
    std::string header = read_file(root / "assets" / "stdlib.h");
    // A longer header is cut to its first 2047 bytes; a shorter one is used whole.
    if (header.size() > 2047) header.resize(2047);
    texts.emplace_back("assets/function.c",
                       compiled({header, read_file(root / "assets" / "function.c")}));
    texts.emplace_back("generated 1200", compiled({generated_script(1200)}));
    return texts;
}

// The space-separated words of a text.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    for (size_t start = 0; start < text.size();) {
        // find gives npos for the last word, and min turns that into the end of the text. For "R1
        // r2" the words span 0 to 2 and 3 to 5, then start becomes 6 and the loop ends. Two spaces
        // in a row would give an empty word.
        const size_t end = std::min(text.find(' ', start), text.size());
        list.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

// Random programs: instructions of the table with operands of every form (sometimes one too
// many or too few), labels defined twice or never, alias chains and cycles, directives, comments
// and stray words, in mixed case and spacing.
std::string random_text(std::mt19937* rng, int32_t lines) {
    static const std::vector<std::string> kOperands =
        words("R1 r2 R7 R8 R01 SP BP IP 0 -1 0x1F 0XFFFFFFFF 4294967296 1.5 .5 -2. "
              "1.2.3 LOCAL[1] local[-2] LOCAL[R1] LOCAL[X] GLOBAL[0] GLOBAL[R3] "
              "GLOBAL[SP] GLOBAL[BP+2] GLOBAL[SP+1] GLOBAL[LOCAL[1]] "
              "LOCAL[GLOBAL[2]] GLOBAL[] GLOBAL[Y] \"text\" \"a\\\"b\" "
              "\"\\n\\t\\\\\" \"\" 'a' '' @0A1b@ @ABC@ @XY@ @@ $PRINT $print $ $1 L1 "
              "L2 l3 F1 _X 9A A-B X Y Z MOV "
              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA "
              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    // Examples of each operand kind, by the kind's bit.
    static const std::vector<std::string> kExamples[12] = {
        words("0 -1 0x1F 'a' 0XFFFFFFFF 4294967296"),
        words("1.5 .5 -2."),
        words("R1 r2 R7 R0 R8"),
        words("LOCAL[1] local[-2] LOCAL[R1] LOCAL[X] LOCAL[GLOBAL[2]]"),
        words("GLOBAL[0] GLOBAL[R3] GLOBAL[SP] GLOBAL[BP+2] GLOBAL[LOCAL[1]] GLOBAL[Y]"),
        words("\"text\" \"a\\\"b\" \"\\n\\t\\\\\" \"\" \"Mixed\""),
        words("L1 L2 l3 F1 X"),
        words("$PRINT $print $RUN_1"),
        words("@0A1b@ @@ @ABC@ @XY@"),
        words("IP"),
        words("SP"),
        words("BP"),
    };
    static const char* const kNames[] = {"X", "Y", "Z", "R1", "L1", "1", "x", "2.5", "GLOBAL[1]"};
    static const char* const kStray[] = {"FOO", "EXPORT", "FUNCTION", "ASSUME", ".GLOBAL", ":",
                                         "9:",  "A:B",    "\"x\"",    ",",      "\\",      "'"};
    static const char* const kGaps[] = {" ", "  ", "\t", " \t"};
    static const char* const kCommas[] = {",", ", ", " ,", " , ", ",\t"};
    static const char* const kBreaks[] = {"\n",   "\n",  "\n",          "\n",   "\r\n", "\r",
                                          "\n\n", " \n", "\t;x, \"y\n", ";x\r", "\n  "};
    // One draw per choice, so an entry listed several times is more likely: the plain "\n" fills 4
    // of the 11 places in kBreaks.
    auto pick = [rng](const auto& list) { return std::string(list[(*rng)() % std::size(list)]); };
    auto gap = [&] { return pick(kGaps); };
    std::string text;
    for (int32_t l = 0; l < lines; ++l) {
        // Out of 100 statements about 60 are instructions, 10 labels, 7 aliases, 5 functions, 4
        // directives, 7 comments or blank lines and 7 stray words.
        const uint32_t roll = (*rng)() % 100;
        if (roll < 60) {
            const InstructionDef& def = kInstructionTable[(*rng)() % kInstructionCount];
            std::string mnemonic = def.mnemonic;
            // One mnemonic in four begins in lower case, to test that case does not matter. The
            // arithmetic relies on the table's mnemonics beginning with a capital: 'M' becomes
            // 'm'.
            if ((*rng)() % 4 == 0) mnemonic[0] = static_cast<char>(mnemonic[0] - 'A' + 'a');
            int32_t count = def.operand_count;
            // One instruction in ten gets an operand too many or too few. For an entry without
            // operands the count may become -1, and the loop below then does not run.
            if ((*rng)() % 10 == 0) count += (*rng)() % 2 ? 1 : -1;
            text += mnemonic;
            for (int32_t k = 0; k < count; ++k) {
                text += k == 0 ? gap() : pick(kCommas);
                // Mostly an operand of a kind the entry accepts.
                const uint32_t mask = k < def.operand_count ? def.masks[k] : 0;
                // A surplus operand has no mask of its own: the mask is taken as 0 instead of
                // reading past the entry's operands. Such an operand, and one in five of the
                // others, comes from the full vocabulary whatever the entry accepts.
                if (mask == 0 || (*rng)() % 5 == 0) {
                    text += pick(kOperands);
                    continue;
                }
                // Starts at a random kind and walks upwards, round past 11 to 0, to the first one
                // the mask allows. With bits 2 and 6 set and a start at 7 it ends at 2, a
                // register. The walk ends only if the mask has a bit below 12.
                int32_t bit = static_cast<int32_t>((*rng)() % 12);
                while ((mask & (1u << bit)) == 0)
                    bit = (bit + 1) % 12;
                text += pick(kExamples[bit]);
            }
        } else if (roll < 70) {
            // Only L0 to L3 exist, so a short program often defines a label twice or jumps to one
            // it never defines.
            text += "L" + std::to_string((*rng)() % 4) + ":";
            if ((*rng)() % 3 == 0) text += gap() + "RET";
        } else if (roll < 77) {
            // Some of the names, such as 1, are numbers, which the reference refuses as alias
            // names.
            text += "ASSUME" + gap() + pick(kNames) + gap() + pick(kOperands);
        } else if (roll < 82) {
            text += ((*rng)() % 2 ? "EXPORT FUNCTION F" : "FUNCTION F") +
                    std::to_string((*rng)() % 3) + ":";
        } else if (roll < 86) {
            static const char* const kDirectives[] = {".GLOBAL", ".STACK", ".THREAD", ".global"};
            static const char* const kValues[] = {"0", "1", "-1", "64", "0x10", "X", "1.5"};
            // The values lie on both sides of the reference's limits: .THREAD needs at least 1,
            // while .GLOBAL and .STACK also take 0.
            text += pick(kDirectives) + gap() + pick(kValues);
        } else if (roll < 93) {
            text += (*rng)() % 2 ? "; a comment" : "";
        } else {
            text += pick(kStray) + gap() + pick(kOperands);
        }
        text += pick(kBreaks);
    }
    return text;
}

// A damaged copy: bytes removed, inserted, changed, lines dropped or the text cut.
std::string mutated(std::string text, std::mt19937* rng) {
    // The draws below use sizeof minus 1, so the literal's terminating zero is never put into a
    // text.
    static const char kBytes[] = " \t\r\n,;\"'@\\:[]$.-+0aZ_\x80\x01";
    const int32_t edits = 1 + static_cast<int32_t>((*rng)() % 4);
    // An edit can empty the text, and the position is drawn modulo its size, so the loop must stop
    // there.
    for (int32_t e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = (*rng)() % text.size();
        switch ((*rng)() % 5) {
        case 0:
            text.erase(at, 1);
            break;
        case 1:
            text.insert(at, 1, kBytes[(*rng)() % (sizeof(kBytes) - 1)]);
            break;
        case 2:
            text[at] = kBytes[(*rng)() % (sizeof(kBytes) - 1)];
            break;
        case 3: {
            // Removes the rest of the line but keeps its break: "RET\nMOV" hit at position 1
            // becomes "R\nMOV". On the last line everything up to the end goes.
            const size_t end = text.find('\n', at);
            text.erase(at, end == std::string::npos ? std::string::npos : end - at);
            break;
        }
        default:
            text.resize(at);
            break;
        }
    }
    return text;
}

TEST(AssemblerDifferential, RepositoryTextsAndCompiledScripts) {
    Differential diff(64u << 20);
    for (const auto& [name, text] : repository_texts()) {
        // An empty text here means an unreadable file or a script that did not compile; both
        // assemblers would agree on it and the test would prove nothing.
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_TRUE(diff.check(text, name));
    }
}

// An alias chain A0 -> A1 -> ... of `steps` replacements, used as an operand.
std::string alias_chain(int32_t steps) {
    // The last ASSUME adds one more replacement, so resolving A0 takes steps + 1 of them. With 1
    // step the chain is A0, A1, R1. The two MOV lines use it both as a whole operand and as a cell
    // index.
    std::string text;
    for (int32_t k = 0; k < steps; ++k) {
        text += "ASSUME A" + std::to_string(k) + " A" + std::to_string(k + 1) + "\n";
    }
    return text + "ASSUME A" + std::to_string(steps) + " R1\nMOV A0,1\nMOV LOCAL[A0],2\n";
}

TEST(AssemblerDifferential, EdgeCases) {
    // The preparation's own rules: comments at the end without a break, literals left open or
    // running over line breaks, spacers before breaks and delimiters, a comment ended by "\r";
    // then aliases: chains up to the limit, cycles, a value that changes further down.
    const char* const kCases[] = {"",
                                  "RET",
                                  "RET ;",
                                  "RET ;x",
                                  "RET\n;x",
                                  "RET ;x\r",
                                  "MOV R1,1 ;x\rMOV R2,2\n",
                                  "MOV R1 ,\t2 \t\r\n\r\n  RET  \n",
                                  "MOV R1,\"abc",
                                  "MOV R1,\"a\\\"",
                                  "MOV R1,\"a\\\\\"\n",
                                  "MOV R1,\"line\nbreak\"\nRET\nJMP X\n",
                                  "MOV R1,'\n'\nMOV R2,@0A\r0B@\n",
                                  "MOV R1,@@\nMOV R2,''\nMOV R3,\"\"\n",
                                  "\"text\" first\n",
                                  ", MOV\n",
                                  "x\"y\"z MOV\n",
                                  "MOV R1;c\",\n",
                                  "\t \n\t ; only comments\n  ;\n",
                                  "MOV R1,1\x01\n"};
    Differential diff;
    for (const char* text : kCases)
        EXPECT_TRUE(diff.check(text, std::string("case: ") + text));
    // Aliases outlive the first pass of the reference. In the third text N ends that pass as 4, so
    // the LOCAL[N] above both ASSUME lines reads as LOCAL[4] in the second pass, while the later
    // MOV R2,N reads 3.
    const char* const kAliases[] = {
        "ASSUME X Y\nASSUME Y X\nMOV R1,X\n",
        "ASSUME X Y\nASSUME Y X\nMOV R1,LOCAL[X]\n",
        "MOV R1,LOCAL[N]\nASSUME N 3\nMOV R2,N\nASSUME N 4\nMOV R3,GLOBAL[N]\n",
        "ASSUME N R2\nMOV N,1\nASSUME N R9\nMOV N,2\n",
        "ASSUME S \"x\"\n",
        "ASSUME L1 L2\nL2:\nJMP L1\n"};
    for (const char* text : kAliases)
        EXPECT_TRUE(diff.check(text, std::string("alias: ") + text));
    // These lengths surround the reference's limit, which fails at the 255th replacement: 253
    // steps need 254 replacements and still pass, 254 steps need 255 and fail.
    for (int32_t steps : {1, 253, 254, 255, 256}) {
        EXPECT_TRUE(diff.check(alias_chain(steps), "chain of " + std::to_string(steps)));
    }
}

TEST(AssemblerDifferential, RandomStatements) {
    Differential diff;
    // The fixed seed gives the same programs on every run, so a failure can be repeated.
    std::mt19937 rng(15);
    for (int32_t n = 0; n < 6000; ++n) {
        const std::string text = random_text(&rng, 1 + static_cast<int32_t>(rng() % 10));
        if (!diff.check(text, "random: " + text)) return;
    }
}

TEST(AssemblerDifferential, DamagedCopies) {
    Differential diff(64u << 20);
    std::mt19937 rng(1515);
    for (const auto& [name, text] : repository_texts()) {
        // Texts above 100000 bytes get a tenth of the copies to keep the run time in bounds. Each
        // copy is damaged afresh from the original, so edits do not pile up.
        const int32_t copies = text.size() > 100000 ? 20 : 200;
        for (int32_t n = 0; n < copies; ++n) {
            if (!diff.check(mutated(text, &rng), "damaged " + name)) return;
        }
    }
}

TEST(AssemblerDifferential, OperandClassificationMatchesFormByForm) {
    // Every text of up to three bytes over the bytes that begin or end a form, and the
    // vocabulary of the random programs cut at every length.
    const std::string bytes = "SIBPGLOCAL[]\"$'@0X1R9-._AZ+";
    std::vector<std::string> texts = {""};
    for (size_t n = 0; n < 3; ++n) {
        // The size is taken before the loop because the list grows inside it. Round n extends only
        // the texts of length n, so the 27 bytes give 27, 729 and 19683 new texts.
        const size_t from = texts.size();
        for (size_t i = 0; i < from; ++i) {
            if (texts[i].size() != n) continue;
            for (char c : bytes)
                texts.push_back(texts[i] + c);
        }
    }
    for (const std::string& word :
         words("GLOBAL[1] LOCAL[R1] GLOBAL[BP+2] \"a\" 'a' @0A@ $PRINT 0x1F 0XFF R7 -1 1.5 .5 "
               "-2. 1.2.3 SP IP BP R 0X $")) {
        // n runs up to and including the whole word; a cut such as "GLOBAL[1" tests a form without
        // its closing byte.
        for (size_t n = 0; n <= word.size(); ++n)
            texts.push_back(word.substr(0, n));
    }
    for (const std::string& text : texts) {
        const auto length = static_cast<int32_t>(text.size());
        EXPECT_EQ(operand_classify(text.data(), length),
                  reference::reference_classify(text.data(), length))
            << "[" << text << "]";
    }
}

TEST(AssemblerDifferential, SmallPoolsEndCleanly) {
    // Out of memory is a failed assemble at any size; an image that is built is the right one.
    const std::string text = compiled({generated_script(200)});
    ASSERT_FALSE(text.empty());
    Differential roomy(16u << 20);
    const Outcome want = roomy.run(reference::reference_assemble,
                                   reference::reference_assemble_last_failure, text, true);
    ASSERT_TRUE(want.ok);
    // The size grows by a third each time: 4096, 5461, 7281 and so on below 2 MiB, so memory runs
    // out at many different points of the work.
    for (uint32_t size = 4096; size < 2u << 20; size += size / 3) {
        Differential small(size);
        const Outcome got = small.run(assemble, assemble_last_failure, text, true);
        if (got.ok) {
            EXPECT_EQ(got.image, want.image) << size;
        } else {
            // SortFailed is accepted too, because the reference also reports running out of memory
            // while preparing the text under that error.
            EXPECT_TRUE(got.failure.error == AssembleError::OutOfMemory ||
                        got.failure.error == AssembleError::SortFailed)
                << size << ": " << describe(got);
        }
    }
}

} // namespace
} // namespace lq::test
