// Assembling texts: operand encoding, labels, aliases, tables, directives, debug lines, errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assembler_fixture.h"
#include "foundation/bytes.h"
#include "foundation/vector.h"
#include "script/assembler/instruction_table.h"

namespace lq::test {
namespace {

using AssemblerTest = PoolTest;

// Copies the bytes with memcpy because reading a float through an integer pointer is undefined in
// C++. The result is the bit pattern expected in an operand word, so 0.5f gives 0x3F000000.
uint32_t float_bits(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// One row of the operand table: the text placed after "MOV R1,", then the type code and the word
// expected in the second operand's slots. The word is signed, so 0xffffffff is written as -1.
struct OperandCase {
    const char* operand;
    int type;
    int32_t word;
};

// The source operand of MOV admits every kind but Label and Host, so one line shape covers all
// forms; the destination column covers the forms of the first operand.
TEST_F(AssemblerTest, EncodesEveryOperandForm) {
    // Several spellings share one encoding. GLOBAL[LOCAL[3]] and GLOBAL[BP+3] both give type 12
    // with word 3, and a bare BP or SP inside the brackets counts as displacement 0. 4294967297 is
    // 2^32 + 1, so its low 32 bits are 1. The string and memory rows expect word 0 because that
    // word is an offset into a table, and each row is assembled alone, which puts its literal
    // first.
    const OperandCase cases[] = {
        {"5", 0, 5},
        {"-3", 0, -3},
        {"0X1F", 0, 31},
        {"0xffffffff", 0, -1},
        {"4294967297", 0, 1}, // decimal overflow wraps
        {"'A'", 0, 65},
        {"0.5", 1, static_cast<int32_t>(float_bits(0.5f))},
        {"-3.5", 1, static_cast<int32_t>(float_bits(-3.5f))},
        {".5", 1, static_cast<int32_t>(float_bits(0.5f))},
        {"R7", 2, 7},
        {"LOCAL[3]", 4, 3},
        {"LOCAL[-2]", 4, -2},
        {"LOCAL[R2]", 5, 2},
        {"LOCAL[GLOBAL[4]]", 6, 4},
        {"LOCAL[LOCAL[0X10]]", 7, 16},
        {"GLOBAL[9]", 9, 9},
        {"global[r3]", 10, 3},
        {"GLOBAL[GLOBAL[1]]", 11, 1},
        {"GLOBAL[LOCAL[3]]", 12, 3},
        {"GLOBAL[BP+3]", 12, 3},
        {"GLOBAL[BP]", 12, 0},
        {"GLOBAL[SP+2]", 13, 2},
        {"GLOBAL[SP]", 13, 0},
        {"\"hi\"", 14, 0},
        {"@0A0B@", 17, 0},
        {"BP", 18, 0},
        {"SP", 19, 0},
        {"IP", 20, 0},
    };
    for (const OperandCase& c : cases) {
        // Names the operand in any failure below, since the assertions would otherwise look alike
        // for each row.
        SCOPED_TRACE(c.operand);
        // A fatal assertion is needed here: decoding an empty image would read bytes that do not
        // exist. The streamed error text is evaluated only when the assertion fails, so the last
        // failure is consulted only after a failed assembly.
        const auto image = assemble_text(std::string("MOV R1,") + c.operand + "\n");
        ASSERT_FALSE(image.empty()) << assemble_error_text(assemble_last_failure()->error);
        const Decoded d = instruction_at(image, 0, 2);
        EXPECT_EQ(d.opcode, 1);
        EXPECT_EQ(d.types[0], 2);
        EXPECT_EQ(d.types[1], c.type);
        // An unused operand slot has type 0, the same code as an integer. The type bytes alone
        // therefore do not tell how many operands an instruction has.
        EXPECT_EQ(d.types[2], 0);
        EXPECT_EQ(d.words[1], c.word);
    }
}

// Compares complete images, so a difference in the header or tables would show as well as one in
// the code. The second pair also shows that blank lines add nothing and that a last instruction
// needs no line feed.
TEST_F(AssemblerTest, CaseAndSpacersDoNotMatter) {
    EXPECT_EQ(assemble_text("mov r1 , 5\n"), assemble_text("MOV R1,5\n"));
    EXPECT_EQ(assemble_text("  \tMOV\t R1,\t5   \n\n"), assemble_text("MOV R1,5"));
}

TEST_F(AssemblerTest, HostOperandsIndexTheHostTable) {
    const auto image = assemble_text("CALL $print\nCALL $GETS\nCALL $PRINT\n");
    ASSERT_FALSE(image.empty());
    // Names are folded to upper case before they are looked up, so $print and $PRINT share record
    // 0 and three calls leave two records, in order of first use.
    const ScriptImageHeader h = header_of(image);
    ASSERT_EQ(h.host_count, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + h.hosts_offset), "$PRINT");
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + h.hosts_offset + 64), "$GETS");
    // A host record is 64 bytes wide, which puts $GETS at offset 64. "$PRINT" fills bytes 0 to 5
    // of its record, and the rest must be zero rather than left-over memory.
    for (int i = 6; i < 64; ++i) {
        EXPECT_EQ(image[h.hosts_offset + i], 0) << i;
    }
    // A CALL takes 8 bytes, a 4-byte head and one word, so the three calls lie at 0, 8 and 16.
    // Their words are indexes into the host table, not byte offsets.
    EXPECT_EQ(instruction_at(image, 0, 1).types[0], 16);
    EXPECT_EQ(instruction_at(image, 8, 1).words[0], 1);
    EXPECT_EQ(instruction_at(image, 16, 1).words[0], 0);
}

TEST_F(AssemblerTest, LabelsBecomeAddressesWhetherDefinedBeforeOrAfter) {
    // The trailing numbers are code addresses: JMP takes 8 bytes, NOP 4, JE with three operands 16
    // and RET 4. END therefore resolves to 28 and the code ends at 32. JMP END needs an address
    // not yet known when the line is reached, while TOP is already defined.
    const auto image = assemble_text("JMP END\n" // 0
                                     "TOP:\n"
                                     "NOP\n"         // 8
                                     "JE R1,0,TOP\n" // 12
                                     "END:\n"
                                     "RET\n"); // 28
    ASSERT_FALSE(image.empty());
    const Decoded jump = instruction_at(image, 0, 1);
    // A resolved label is stored as a plain integer of type 0, so the image does not show that the
    // operand was written as a name.
    EXPECT_EQ(jump.types[0], 0);
    EXPECT_EQ(jump.words[0], 28);
    const Decoded je = instruction_at(image, 12, 3);
    EXPECT_EQ(je.types[2], 0);
    EXPECT_EQ(je.words[2], 8);
    EXPECT_EQ(header_of(image).code_size, 32u);
}

TEST_F(AssemblerTest, InstructionSizesFollowOperandCounts) {
    // An instruction takes 4 bytes plus 4 for each operand: RET is 4, STRREP with three operands
    // is 16. That puts STRREP at 4 and NOP at 20.
    const auto image = assemble_text("RET\nSTRREP R1,R2,R3\nNOP\n");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(header_of(image).code_size, 4u + 16u + 4u);
    EXPECT_EQ(instruction_at(image, 4, 3).opcode, 21);
    EXPECT_EQ(instruction_at(image, 20, 0).opcode, 63);
}

TEST_F(AssemblerTest, MemtrmPicksTheFirstEntryThatAcceptsTheOperands) {
    // The integer and the register form both yield opcode 36 and differ only in the first type
    // byte, 0 against 2. A string as first operand is accepted by no entry, so the line fails
    // instead of falling back to some form.
    const auto with_int = assemble_text("MEMTRM 5,0,1\n");
    ASSERT_FALSE(with_int.empty());
    EXPECT_EQ(instruction_at(with_int, 0, 3).opcode, 36);
    EXPECT_EQ(instruction_at(with_int, 0, 3).types[0], 0);
    const auto with_register = assemble_text("MEMTRM R1,0,1\n");
    ASSERT_FALSE(with_register.empty());
    EXPECT_EQ(instruction_at(with_register, 0, 3).opcode, 36);
    EXPECT_EQ(instruction_at(with_register, 0, 3).types[0], 2);
    EXPECT_EQ(failure_of("MEMTRM \"x\",0,1\n"), AssembleError::OperandMismatch);
}

TEST_F(AssemblerTest, AliasesReplaceOperandsAndFollowChains) {
    const auto image = assemble_text("ASSUME X R1\n"
                                     "MOV X,1\n"
                                     "ASSUME Y X\n"
                                     "MOV Y,2\n"
                                     "ASSUME X R2\n"
                                     "MOV X,3\n"
                                     "ASSUME I 4\n"
                                     "MOV GLOBAL[I],LOCAL[I]\n");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(instruction_at(image, 0, 2).words[0], 1);
    EXPECT_EQ(instruction_at(image, 12, 2).words[0], 1);
    EXPECT_EQ(instruction_at(image, 24, 2).words[0], 2);
    const Decoded cells = instruction_at(image, 36, 2);
    EXPECT_EQ(cells.types[0], 9);
    EXPECT_EQ(cells.words[0], 4);
    EXPECT_EQ(cells.types[1], 4);
    EXPECT_EQ(cells.words[1], 4);
}

// The second pass starts with the aliases as the first pass left them, so a use before the
// ASSUME line already sees the value; a host reached that way still gets its record, and a cell
// index named that way is read only once it is known.
TEST_F(AssemblerTest, AliasDefinedLaterAppliesInTheSecondPass) {
    const auto image =
        assemble_text("CALL X\nMOV GLOBAL[I],LOCAL[I]\nASSUME X $PRINT\nASSUME I 4\n");
    ASSERT_FALSE(image.empty()) << assemble_error_text(assemble_last_failure()->error);
    EXPECT_EQ(header_of(image).host_count, 1);
    // The host found through X has type 16 and index 0, as if $PRINT had been written in the call.
    // The CALL takes 8 bytes, so the MOV follows at address 8.
    const Decoded call = instruction_at(image, 0, 1);
    EXPECT_EQ(call.types[0], 16);
    EXPECT_EQ(call.words[0], 0);
    const Decoded move = instruction_at(image, 8, 2);
    EXPECT_EQ(move.types[0], 9);
    EXPECT_EQ(move.words[0], 4);
    EXPECT_EQ(move.types[1], 4);
    EXPECT_EQ(move.words[1], 4);
}

std::string alias_chain(int steps) {
    // A1 -> R1, A2 -> A1, ...: an operand written An takes n replacements.
    std::string text = "ASSUME A1 R1\n";
    // For steps = 3 this adds "ASSUME A2 A1" and "ASSUME A3 A2", and the final MOV A3,1 is
    // replaced three times before it reads R1. For steps = 1 the loop adds nothing.
    for (int i = 2; i <= steps; ++i) {
        text += "ASSUME A" + std::to_string(i) + " A" + std::to_string(i - 1) + "\n";
    }
    return text + "MOV A" + std::to_string(steps) + ",1\n";
}

TEST_F(AssemblerTest, AliasChainsEndAt254Steps) {
    // 254 replacements are accepted and the 255th is an error. The same limit ends the cycle A to
    // B to A, which would otherwise be followed forever.
    EXPECT_EQ(failure_of(alias_chain(254)), AssembleError::None);
    EXPECT_EQ(failure_of(alias_chain(255)), AssembleError::AliasChain);
    EXPECT_EQ(failure_of("ASSUME A B\nASSUME B A\nMOV A,1\n"), AssembleError::AliasChain);
}

TEST_F(AssemblerTest, StringTableKeepsDistinctTextsWithTheirOffsets) {
    const auto image = assemble_text("MOV R1,\"a\"\n"
                                     "MOV R2,\"bc\"\n"
                                     "MOV R3,\"a\"\n"
                                     "MOV R4,\"q\\\"\\n\\T\\\\\\x\"\n");
    ASSERT_FALSE(image.empty());
    const ScriptImageHeader h = header_of(image);
    // Each text is stored with its terminating zero, so "a" starts at 0, "bc" at 2 and the escaped
    // text at 5. sizeof counts the zero the compiler adds, which matches the terminator of the
    // last entry. The repeated "a" adds nothing and reuses offset 0.
    const char expected[] = "a\0bc\0q\"\n\t\\\\x";
    ASSERT_EQ(h.strings_size, sizeof(expected));
    EXPECT_EQ(std::memcmp(image.data() + h.strings_offset, expected, sizeof(expected)), 0);
    EXPECT_EQ(instruction_at(image, 0, 2).words[1], 0);
    EXPECT_EQ(instruction_at(image, 12, 2).words[1], 2);
    EXPECT_EQ(instruction_at(image, 24, 2).words[1], 0);
    EXPECT_EQ(instruction_at(image, 36, 2).words[1], 5);
}

TEST_F(AssemblerTest, MemoryLiteralsAreLengthPrefixedBlocks) {
    const auto image = assemble_text("MOV R1,@0102@\n"
                                     "MOV R2,@a0b0c0@\n"
                                     "MOV R3,@0102@\n"
                                     "MOV R4,@@\n");
    ASSERT_FALSE(image.empty());
    const ScriptImageHeader h = header_of(image);
    // A record is a 4-byte length followed by the data: 6 bytes for @0102@, 7 for @a0b0c0@ and 4
    // for the empty literal, whose length is zero. The second @0102@ shares the first record.
    ASSERT_EQ(h.memory_size, 6u + 7u + 4u);
    const uint8_t expected[] = {2, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0xA0, 0xB0, 0xC0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(image.data() + h.memory_offset, expected, sizeof(expected)), 0);
    // The operand word is the offset of the length prefix, not of the data: 6 for the second
    // record, 13 (6 + 7) for the empty one.
    EXPECT_EQ(instruction_at(image, 12, 2).words[1], 6);
    EXPECT_EQ(instruction_at(image, 24, 2).words[1], 0);
    EXPECT_EQ(instruction_at(image, 36, 2).words[1], 13);
}

TEST_F(AssemblerTest, NamesOf47CharactersFitAnd48DoNot) {
    // The limit counts the whole word. 46 letters plus the colon of a label, or plus the $ of a
    // host, make exactly 47 characters; one letter more makes 48 and fails with WordTooLong.
    const std::string name46(46, 'N');
    const std::string host46 = "$" + std::string(46, 'H');
    const auto image =
        assemble_text("EXPORT FUNCTION " + name46 + ":\nCALL " + host46 + "\nJMP " + name46 + "\n");
    ASSERT_FALSE(image.empty());
    const ScriptImageHeader h = header_of(image);
    // The export record follows the 84-byte header directly and begins with the name. Building a
    // std::string from the pointer stops at the first zero, so the comparison also proves that the
    // name is terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 84)), name46);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + h.hosts_offset)), host46);

    EXPECT_EQ(failure_of(std::string(47, 'N') + ":\nRET\n"), AssembleError::WordTooLong);
    EXPECT_EQ(failure_of("CALL $" + std::string(47, 'H') + "\n"), AssembleError::WordTooLong);
    EXPECT_EQ(failure_of("MOV R1," + std::string(48, '1') + "\n"), AssembleError::WordTooLong);
    // Strings are containers, not words: a long one is fine.
    EXPECT_EQ(failure_of("MOV R1,\"" + std::string(200, 'x') + "\"\n"), AssembleError::None);
}

TEST_F(AssemblerTest, DirectivesSetTheHeaderAndTheLastOneWins) {
    // The two .GLOBAL lines differ so that the header shows which one was kept. 0X40 checks that
    // directives read hexadecimal, and the missing .THREAD shows the default of 1.
    auto image = assemble_text(".GLOBAL 3\n.STACK 0X40\n.GLOBAL 7\nRET\n");
    ASSERT_FALSE(image.empty());
    ScriptImageHeader h = header_of(image);
    EXPECT_EQ(h.global_count, 7);
    EXPECT_EQ(h.stack_size, 64);
    EXPECT_EQ(h.thread_count, 1);
    image = assemble_text(".THREAD 4\n");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(header_of(image).thread_count, 4);

    // Besides a missing, surplus or non-integer value, a thread count of 0 and a negative size are
    // refused. A name that is no alias, such as X, is not taken as a number either.
    const char* bad[] = {".THREAD 0\n", ".GLOBAL\n",   ".STACK 1.5\n",   ".GLOBAL 3 4\n",
                         ".GLOBAL X\n", ".STACK -1\n", ".GLOBAL \"3\"\n"};
    for (const char* text : bad) {
        EXPECT_EQ(failure_of(text), AssembleError::BadDirective) << text;
    }
    // The machine's cell count (globals plus threads times stack) must fit 32 bits.
    EXPECT_EQ(failure_of(".STACK 0X40000000\n.THREAD 2\n"), AssembleError::TooLarge);
}

TEST_F(AssemblerTest, DebugInfoPairsSourceLinesWithAddresses) {
    DebugInfo debug = {};
    ASSERT_TRUE(debug_info_init(&pool_, &debug));
    const std::string text = "; header comment\n"
                             "\n"
                             "EXPORT FUNCTION MAIN:\n"
                             "   NOP ; trailing comment\n"
                             "MOV R1,\"a\nb\"\n" // a line feed inside a string
                             "RET\n";
    ASSERT_FALSE(assemble_text(text, &debug).empty());
    EXPECT_STREQ(debug.source.text, text.c_str());
    ASSERT_EQ(debug.lines.count, 3);
    const LineAddress expected[] = {{3, 0}, {4, 4}, {6, 16}};
    for (int i = 0; i < 3; ++i) {
        const auto* pair = static_cast<const LineAddress*>(vector_at(&debug.lines, i));
        EXPECT_EQ(pair->line, expected[i].line) << i;
        EXPECT_EQ(pair->address, expected[i].address) << i;
    }
    EXPECT_EQ(debug_info_line_of(&debug, 16), 6);
    // Address 8 lies inside the MOV that starts at 4. Only the start of an instruction is found,
    // so the lookup gives -1 rather than the nearest line.
    EXPECT_EQ(debug_info_line_of(&debug, 8), -1);
    debug_info_free(&debug);
}

TEST_F(AssemblerTest, InvalidLabelWordsArePassedOver) {
    // A leading digit, an empty name and a hyphen each make the word unusable as a label, yet the
    // line is skipped without an error or any code. Only RET remains, hence 4 bytes. Disassembler
    // listings rely on this, since their lines begin with an address and a colon.
    const auto image = assemble_text("1ABC:\n:\nX-Y:\nRET\n");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(header_of(image).code_size, 4u);
}

// A short text and the error code it must stop with.
struct ErrorCase {
    const char* text;
    AssembleError error;
};

TEST_F(AssemblerTest, ReportsEachKindOfError) {
    // The code depends on where the fault lies, not only on its kind. R8 as an operand is
    // BadRegister, while R9 inside brackets is BadCell. LOCAL[SP+2] is BadCell although
    // GLOBAL[SP+2] is valid. A comment without a closing line feed fails with SortFailed, as an
    // open string does, before any statement is assembled.
    const ErrorCase cases[] = {
        {"RET\n; last line without a line break", AssembleError::SortFailed},
        {"MOV R1,\"open\n", AssembleError::SortFailed},
        {"ASSUME 5 R1\n", AssembleError::BadAssume},
        {"ASSUME 0X5 R1\n", AssembleError::BadAssume},
        {"ASSUME X X\n", AssembleError::BadAssume},
        {"ASSUME X\n", AssembleError::BadAssume},
        {"ASSUME X R1 R2\n", AssembleError::BadAssume},
        {"ASSUME X \"s\"\n", AssembleError::BadAssume},
        {"L:\nL:\n", AssembleError::DuplicateLabel},
        {"EXPORT FUNCTION L:\nFUNCTION L:\n", AssembleError::DuplicateLabel},
        {"EXPORT MAIN:\n", AssembleError::BadExport},
        {"EXPORT FUNCTION MAIN\n", AssembleError::BadExport},
        {"EXPORT FUNCTION 1MAIN:\n", AssembleError::BadExport},
        {"FUNCTION MAIN\n", AssembleError::BadFunction},
        {"FUNCTION\n", AssembleError::BadFunction},
        {"FOO R1\n", AssembleError::UnknownMnemonic},
        {"MOV 5,1\n", AssembleError::OperandMismatch},
        {"RET 1\n", AssembleError::OperandMismatch},
        {"MOV R1\n", AssembleError::OperandMismatch},
        {"MOV R1,2,3\n", AssembleError::OperandMismatch},
        {"MOV R1 2\n", AssembleError::OperandMismatch},
        {"CALL \"x\"\n", AssembleError::OperandMismatch},
        {"MOV R1,1.5E+2\n", AssembleError::BadOperand},
        {"MOV R1,-\n", AssembleError::BadOperand},
        {"MOV R1,0X\n", AssembleError::BadOperand},
        {"MOV R1,$1X\n", AssembleError::BadOperand},
        {"JMP NOWHERE\n", AssembleError::UndefinedLabel},
        {"MOV R1,@0A0@\n", AssembleError::OddMemoryLiteral},
        {"MOV R1,@0G@\n", AssembleError::BadMemoryLiteral},
        {"MOV LOCAL[SP+2],1\n", AssembleError::BadCell},
        {"MOV GLOBAL[X],1\n", AssembleError::BadCell},
        {"MOV GLOBAL[LOCAL[R1]],1\n", AssembleError::BadCell},
        {"MOV GLOBAL[1.5],1\n", AssembleError::BadCell},
        {"MOV GLOBAL[],1\n", AssembleError::BadCell},
        {"MOV R8,1\n", AssembleError::BadRegister},
        {"MOV GLOBAL[R9],1\n", AssembleError::BadCell},
        {",MOV R1,1\n", AssembleError::NotAStatement},
        {"\"MOV\" R1,1\n", AssembleError::NotAStatement},
    };
    // Uses a non-fatal check so that one wrong code does not hide the remaining rows.
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(failure_of(c.text), c.error) << c.text;
    }
}

TEST_F(AssemblerTest, FailureContextEndsWhereAssemblyStopped) {
    EXPECT_EQ(failure_of("NOP ; fine\nFOO R1,2\nRET\n"), AssembleError::UnknownMnemonic);
    const AssembleFailure* failure = assemble_last_failure();
    EXPECT_STREQ(failure->context, "NOP\nFOO");
    EXPECT_EQ(failure->prepared_line, 1);

    // Only the last 95 characters are kept.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "NOP\n";
    }
    text += "BAD\n";
    EXPECT_EQ(failure_of(text), AssembleError::UnknownMnemonic);
    // The text is 40 times 4 characters plus "BAD" and a line feed. Without that line feed 163
    // characters remain, of which the first 68 are cut and the last 95 kept.
    const std::string prepared = text.substr(0, text.size() - 1);
    EXPECT_EQ(std::string(failure->context), prepared.substr(prepared.size() - 95));
}

TEST_F(AssemblerTest, FailureNamesTheSourceLineWhenDebugInfoIsKept) {
    DebugInfo debug = {};
    ASSERT_TRUE(debug_info_init(&pool_, &debug));
    EXPECT_TRUE(assemble_text("; a\n\nNOP\n\nMOV R1,@1@\n", &debug).empty());
    EXPECT_EQ(assemble_last_failure()->error, AssembleError::OddMemoryLiteral);
    EXPECT_EQ(assemble_last_failure()->prepared_line, 1);
    EXPECT_EQ(assemble_last_failure()->source_line, 4);
    debug_info_free(&debug);
}

TEST_F(AssemblerTest, ReleasesEverythingOnSuccessAndFailure) {
    // The second text fails on its last line, after an alias, a string, a memory literal and a
    // host have been recorded. The error path then has the same kinds of storage to release as the
    // successful one.
    const char* texts[] = {
        "ASSUME X R1\nEXPORT FUNCTION M:\nMOV X,\"s\"\nMOV R2,@01@\nCALL $H\nRET\n",
        "ASSUME X R1\nMOV X,\"s\"\nMOV R2,@01@\nCALL $H\nFOO\n",
    };
    for (const char* text : texts) {
        // Taken anew for each text, so a leak in the first does not distort the count of the
        // second.
        const int32_t before = pool_.alloc_count;
        (void)assemble_text(text);
        EXPECT_EQ(pool_.alloc_count, before) << text;
    }
}

} // namespace
} // namespace lq::test
