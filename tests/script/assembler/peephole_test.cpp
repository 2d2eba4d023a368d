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

} // namespace
} // namespace lq::test
