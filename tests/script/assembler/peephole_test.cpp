// The optimiser's rules on small texts.
#include "script/assembler/peephole.h"

#include <gtest/gtest.h>

#include <string>

#include "assembler_fixture.h"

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

// The plain pass loop: every rule in every pass until one pass changes nothing.
std::string optimised_by_every_pass(MemoryPool* pool, const std::string& before) {
    String text;
    if (!string_init(pool, &text) || !string_set(&text, before.c_str())) return "<no memory>";
    for (int32_t changed = 1; changed != 0;) {
        changed = 0;
        for (const PeepholeRule& rule : kPeepholeRules)
            changed |= string_replace_pattern(&text, rule.pattern, rule.replacement);
    }
    std::string after(text.text);
    string_free(&text);
    return after;
}

// The optimiser passes over rules that cannot have anything new to find; on texts where rules
// feed each other across passes it must reach the text of the plain loop, byte for byte.
TEST_F(PeepholeTest, ReachesTheTextOfRunningEveryRuleInEveryPass) {
    const char* const kLines[] = {
        "PUSH R1\n",
        "POP R1\n",
        "POP R2\n",
        "MOV R1,5\n",
        "MOV R1,LOCAL[1]\n",
        "MOV LOCAL[1],R1\n",
        "MOV R2,0\n",
        "FLT R2\n",
        "ADD R2,LOCAL[2]\n",
        "ADD R1,0\n",
        "SUB SP,0\n",
        "MUL R1,1\n",
        "JMP L1\n",
        "L1:\n",
        "RET\n",
        ";C\n",
        "MOV R1,0\n",
        "ADD R1,GLOBAL[3]\n",
        "MOV GLOBAL[0],R1\n",
    };
    constexpr int32_t kLineCount = static_cast<int32_t>(sizeof(kLines) / sizeof(kLines[0]));
    uint32_t seed = 12345;
    for (int32_t trial = 0; trial < 2000; ++trial) {
        std::string before;
        const int32_t lines = 2 + trial % 40;
        for (int32_t i = 0; i < lines; ++i) {
            seed = seed * 1103515245u + 12345u;
            before += kLines[(seed >> 16) % kLineCount];
        }
        String text;
        ASSERT_TRUE(string_init(&pool_, &text));
        ASSERT_TRUE(string_set(&text, before.c_str()));
        peephole_optimise(&text);
        ASSERT_EQ(std::string(text.text), optimised_by_every_pass(&pool_, before)) << before;
        string_free(&text);
    }
}

} // namespace
} // namespace lq::test
