// The instruction table's shape: the interpreter and the disassembler rely on it as much as the
// assembler does.
#include "script/assembler/instruction_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace lq {
namespace {

TEST(InstructionTable, HoldsEveryOpcodeOnceExceptTheTwoMemtrmEntries) {
    std::set<int> opcodes;
    int memtrm_entries = 0;
    for (const InstructionDef& def : kInstructionTable) {
        SCOPED_TRACE(def.mnemonic);
        EXPECT_GE(def.opcode, kOpcodeFirst);
        EXPECT_LE(def.opcode, kOpcodeLast);
        EXPECT_LE(def.operand_count, kMaxOperands);
        EXPECT_LT(std::strlen(def.mnemonic), static_cast<size_t>(kMnemonicSize));
        for (int k = 0; k < kMaxOperands; ++k) {
            // A mask exactly for the operands the entry has.
            EXPECT_EQ(def.masks[k] != 0, k < def.operand_count) << k;
        }
        memtrm_entries += std::strcmp(def.mnemonic, "MEMTRM") == 0;
        opcodes.insert(def.opcode);
        EXPECT_EQ(opcode_operand_count(def.opcode), def.operand_count);
    }
    EXPECT_EQ(opcodes.size(), 66u);
    EXPECT_EQ(memtrm_entries, 2);
    EXPECT_EQ(opcode_operand_count(0), -1);
    EXPECT_EQ(opcode_operand_count(67), -1);
    EXPECT_EQ(instruction_find_opcode(99), nullptr);
}

TEST(InstructionTable, OpcodesThatDoNotFollowTableOrder) {
    struct Row {
        int index;
        const char* mnemonic;
        int opcode;
        uint32_t mask1;
    };
    const Row rows[] = {
        {9, "ANDL", 12, 28},    {11, "OR", 10, 28},     {26, "STRTMEM", 30, 28},
        {29, "STRCUT", 29, 28}, {33, "MEMTRM", 36, 28}, {38, "MEMTRM", 36, 29},
        {46, "JLE", 47, 63},    {47, "JGE", 46, 63},    {50, "LGE", 50, 93},
        {58, "PUSH", 58, 3199}, {0, "MOV", 1, 3612},    {66, "SIGNAL", 66, 29},
    };
    for (const Row& row : rows) {
        const InstructionDef& def = kInstructionTable[row.index];
        EXPECT_STREQ(def.mnemonic, row.mnemonic);
        EXPECT_EQ(def.opcode, row.opcode) << row.mnemonic;
        EXPECT_EQ(def.masks[0], row.mask1) << row.mnemonic;
    }
    EXPECT_EQ(kInstructionTable[0].masks[1], 3903u);
    EXPECT_EQ(kInstructionTable[57].masks[0], 220u);
}

} // namespace
} // namespace lq
