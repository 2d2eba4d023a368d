// The optimiser's rules on small texts.
#include "script/assembler/peephole.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assembler_fixture.h"
#include "peephole_reference.h"

namespace lq::test {
namespace {

using PeepholeTest = PoolTest;

struct RewriteCase {
    const char* before;
    const char* after;
};

TEST_F(PeepholeTest, RulesRewriteTheirPatterns) {
    const RewriteCase cases[] = {
        {"SUB SP,0\nRET\n", "RET\n"},
        {"SUB R1,0\nADD LOCAL[2],0\nMUL R3,1\nRET\n", "RET\n"},
        {"ADD R1,10\nMUL R1,10\nSUB R1,0.5\n", "ADD R1,10\nMUL R1,10\nSUB R1,0.5\n"},
        {"PUSH R1\nPOP R1\n", ""},
        {"PUSH R1\nPOP R2\n", "MOV R2,R1\n"},
        {"JMP L1\nL1:\nRET\n", "L1:\nRET\n"},
        {"JMP L1\nL2:\nRET\n", "JMP L1\nL2:\nRET\n"},
        {"RET\nRET\nRET\n", "RET\n"},
        {"MOV R1,5\nMOV GLOBAL[0],R1\n", "MOV GLOBAL[0],5\n"},
        {"MOV R1,5\n;X=6\nMOV R1,6\n", ";X=6\nMOV R1,6\n"},
        {"MOV R2,0\nFLT R2\n", "MOV R2,0.0\n"},
        {"MOV R2,0\nADD R2,LOCAL[1]\n", "MOV R2,LOCAL[1]\n"},
        {"MOV R1,0\nADD R1,GLOBAL[2]\n", "MOV R1,GLOBAL[2]\n"},
        {"MOV LOCAL[1],R1\nMOV R1,LOCAL[1]\nRET\n", "MOV LOCAL[1],R1\nRET\n"},
        // Rule 9 comes first and forwards the value; rule 15 would keep the load.
        {"MOV R1,LOCAL[1]\nMOV LOCAL[1],R1\nRET\n", "MOV LOCAL[1],LOCAL[1]\nRET\n"},
        {"PUSH R1\nMOV R2,3\nPOP R1\n", "MOV R2,3\n"},
        {"MOV R1,2\nRET\n", "MOV R1,2\nRET\n"},
        {"", ""},
    };
    for (const RewriteCase& c : cases) {
        String text;
        ASSERT_TRUE(string_init(&pool_, &text));
        ASSERT_TRUE(string_set(&text, c.before));
        peephole_optimise(&text);
        EXPECT_STREQ(text.text, c.after) << c.before;
        string_free(&text);
    }
}

// A dropped register load must leave the comment line after the kept load intact: swallowing
// its ";" would turn the comment into a statement.
TEST_F(PeepholeTest, DroppedLoadKeepsTheFollowingComment) {
    String text;
    ASSERT_TRUE(string_init(&pool_, &text));
    ASSERT_TRUE(string_set(&text, "MOV R1,5\n;A\nMOV R1,6\n;B\nRET\n"));
    peephole_optimise(&text);
    EXPECT_STREQ(text.text, ";A\nMOV R1,6\n;B\nRET\n");
    EXPECT_FALSE(assemble_text(text.text).empty());
    string_free(&text);
}

TEST_F(PeepholeTest, OptimisedFloatZeroAssemblesAsAFloat) {
    String text;
    ASSERT_TRUE(string_init(&pool_, &text));
    ASSERT_TRUE(string_set(&text, "MOV R2,0\nFLT R2\n"));
    peephole_optimise(&text);
    const auto image = assemble_text(text.text);
    ASSERT_FALSE(image.empty());
    const Decoded d = instruction_at(image, 0, 2);
    EXPECT_EQ(d.types[1], 1);
    EXPECT_EQ(d.words[1], 0);
    string_free(&text);
}

// Texts that hold the optimiser to the frozen plain loop: lines of the compiler's shapes mixed
// with pieces of lines, so that placeholders capture across line breaks, heads stand inside
// lines, matches appear only after another rule's rewrite or overlap one another, captures are
// empty, and texts end without a line break. Deletable lines are then put inside words, and some
// bytes changed or dropped.
std::string random_text(uint32_t* seed, int32_t pieces) {
    static const char* const kLines[] = {
        "PUSH R1\n",
        "POP R1\n",
        "POP R2\n",
        "PUSH LOCAL[1]\n",
        "POP LOCAL[1]\n",
        "MOV R1,5\n",
        "MOV R1,LOCAL[1]\n",
        "MOV LOCAL[1],R1\n",
        "MOV R2,0\n",
        "FLT R2\n",
        "ADD R2,LOCAL[2]\n",
        "ADD R1,0\n",
        "SUB SP,0\n",
        "SUB R1,0\n",
        "MUL R1,1\n",
        "JMP L1\n",
        "L1:\n",
        "RET\n",
        ";C\n",
        "MOV R1,0\n",
        "ADD R1,GLOBAL[3]\n",
        "MOV GLOBAL[0],R1\n",
        "MOV R2,R1\n",
        "MOV R2,3\n",
        "MOV R1,R2\n",
        "PUSH R2\n",
        "MOV R1,\n",
        "JMP \n",
    };
    static const char* const kPieces[] = {
        "MOV R1",
        ",",
        "\n",
        "MO",
        "V ",
        "PUSH ",
        "R1",
        "0\n",
        ":",
        "L1",
        "JMP ",
        ";",
        "SUB ",
        "ADD ",
        "X",
        "MOV ",
        " ",
        "RET",
        "POP ",
        "MUL ",
        "SUB SP",
        ",0\n",
        "MOV R",
        "R2,",
        "",
        "MOV R1,x\nMOV x,R2\n",
        "JMP L1\nL1:x",
        "PUSH R1\nMOV R2,",
        "MOV R1,0\nADD R1,",
        "\n\n",
        "%1",
    };
    auto next = [seed](uint32_t range) {
        *seed = *seed * 1103515245u + 12345u;
        return (*seed >> 8) % range;
    };
    std::string text;
    for (int32_t i = 0; i < pieces; ++i) {
        if (next(10) < 7) {
            text += kLines[next(sizeof(kLines) / sizeof(kLines[0]))];
        } else {
            text += kPieces[next(sizeof(kPieces) / sizeof(kPieces[0]))];
        }
    }
    // Lines that rules delete, put inside words: once gone, the bytes on either side join into
    // heads that were not there ("PUS" + "H R1").
    static const char* const kDeleted[] = {"SUB SP,0\n", "MUL R3,1\n", "PUSH X\nPOP X\n",
                                           "RET\nRET\n"};
    const uint32_t splices = next(3) == 0 ? 1 + next(4) : 0;
    for (uint32_t c = 0; c < splices; ++c) {
        text.insert(next(static_cast<uint32_t>(text.size()) + 1),
                    kDeleted[next(sizeof(kDeleted) / sizeof(kDeleted[0]))]);
    }
    const uint32_t changes = text.empty() ? 0 : next(4) == 0 ? 1 + next(3) : 0;
    for (uint32_t c = 0; c < changes && !text.empty(); ++c) {
        const size_t at = next(static_cast<uint32_t>(text.size()));
        if (next(2) == 0) {
            text.erase(at, 1);
        } else {
            text[at] = ",\n: RMOV"[next(8)];
        }
    }
    return text;
}

struct Optimised {
    std::string text;
    int32_t buffer_size = 0;
    int32_t length = 0;
    int32_t blocks_left = 0; // pool blocks the optimiser did not give back
};

template <typename Optimise>
Optimised optimised(MemoryPool* pool, const std::string& before, Optimise optimise) {
    String text;
    if (!string_init(pool, &text) || !string_set(&text, before.c_str())) return {"<no memory>"};
    const int32_t blocks = pool->alloc_count;
    optimise(&text);
    Optimised after{text.text, text.buffer_size, text.length, pool->alloc_count - blocks};
    string_free(&text);
    return after;
}

// The rule walks over the site index reach the text of the plain loop byte for byte, keep the
// String's buffer and give every block back.
TEST_F(PeepholeTest, ReachesTheTextOfRunningEveryRuleInEveryPass) {
    uint32_t seed = 12345;
    for (int32_t trial = 0; trial < 4000; ++trial) {
        const std::string before = random_text(&seed, 2 + trial % 60);
        const Optimised fast = optimised(&pool_, before, peephole_optimise);
        const Optimised plain = optimised(&pool_, before, reference_peephole_every_pass);
        ASSERT_EQ(fast.text, plain.text) << before;
        EXPECT_EQ(fast.length, static_cast<int32_t>(fast.text.size()));
        EXPECT_EQ(fast.buffer_size, plain.buffer_size);
        EXPECT_EQ(fast.blocks_left, 0);
    }
}

// Long texts make many rewrites per walk, so the index is brought up to date across thousands of
// rewrites, windows that join, and heads a rewrite creates or splits; walks that rewrite nearly
// every site of their head have the index built again.
TEST_F(PeepholeTest, LongTextsReachTheTextOfThePlainLoop) {
    uint32_t seed = 777;
    std::vector<std::string> texts;
    for (int32_t trial = 0; trial < 12; ++trial)
        texts.push_back(random_text(&seed, 3000 + 500 * trial));
    std::string pairs;
    std::string frames;
    for (int32_t i = 0; i < 5000; ++i) {
        pairs += i % 7 == 0 ? "PUSH R1\nPOP R1\n" : "PUSH R1\nPOP R2\n";
        frames += i % 3 == 0 ? "SUB SP,0\nRET\nRET\n" : "SUB SP,0\nMOV R1,5\nMOV LOCAL[1],R1\n";
    }
    texts.push_back(pairs);
    texts.push_back(frames);
    for (const std::string& before : texts) {
        ASSERT_EQ(optimised(&pool_, before, peephole_optimise).text,
                  optimised(&pool_, before, reference_peephole_every_pass).text);
    }
}

// With too little memory for the optimiser's buffers the rewrites run the general way and the
// text is the one the frozen optimiser leaves in the same pool, however far it got.
TEST_F(PeepholeTest, ShortOfMemoryGivesTheFrozenOptimisersText) {
    uint32_t seed = 99;
    std::string before;
    while (before.size() < 3000)
        before += random_text(&seed, 40);
    for (uint32_t size = 4096; size < 40000; size += 1500) {
        std::unique_ptr<uint8_t[]> region(new uint8_t[size]);
        auto in_pool = [&](auto optimise) {
            MemoryPool pool = pool_create(region.get(), size);
            pool.silent = 1;
            const Optimised after = optimised(&pool, before, optimise);
            return after.text + "|" + std::to_string(pool.refused);
        };
        EXPECT_EQ(in_pool(peephole_optimise), in_pool(reference_peephole_optimise)) << size;
    }
}

} // namespace
} // namespace lq::test
