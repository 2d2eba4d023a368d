// The effect of every opcode, per operand type, and every run-time error message. Each case is
// a small body of assembly run as the exported MAIN; the outcome is R1 afterwards, or the stop.
#include <gtest/gtest.h>

#include "vm_test_support.h"

namespace lq::test {
namespace {

// 8 globals and a 64-cell stack: cell_count 72, MAIN starts with bp 72 and sp 71 (the return
// address -1 is pushed). The body ends by jumping to -1, whatever it left on the stack.
std::string run_body(const std::string& body) {
    // Cells 0 to 7 are the globals and 8 to 71 the stack, so a case can name exact addresses. MAIN
    // is the only function before the body, so the body begins at code address 0, which the cases
    // on IP and jump targets rely on.
    const std::string text =
        ".GLOBAL 8\n.STACK 64\n.THREAD 1\nEXPORT FUNCTION MAIN:\n" + body + "\nMOV IP,-1\n";
    AsmMachine m(text);
    // Refusal by the assembler is an outcome that a case can expect. ADD R1,"a" with a literal
    // text ends here, while the same text held in a register gets as far as a run-time error.
    if (!m.loaded) return "does not assemble";
    if (!vm_begin_thread(&m.vm, 0, "main")) return "no main";
    // A budget of -1 sets no limit, so each body must come to an end by itself; one that loops
    // would hang the test.
    const RunResult result = vm_run(&m.vm, -1);
    // A stop may carry no message. The null pointer is mapped to "(silent)" because building a
    // std::string from it would be undefined, and because a case can then tell a silent stop from
    // one with a text.
    if (result == RunResult::RunError) {
        return std::string("error: ") +
               (m.vm.error_message != nullptr ? m.vm.error_message : "(silent)");
    }
    // A body that blocks or pauses shows up as the number of its result, so the mismatch stays
    // readable instead of passing as some value of R1.
    if (result != RunResult::RunThreadEnded) return "result " + std::to_string(int(result));
    // Ending the thread clears its stack but leaves the registers, so R1 can still be read here.
    return describe(m.reg(1));
}

struct Case {
    // Instructions are separated by newlines; run_body adds the last one.
    const char* body;
    // Either the text describe gives for R1, or one of the failure strings that run_body builds.
    const char* outcome;
};

void run_cases(const std::vector<Case>& cases) {
    // Each case gets a machine of its own, so nothing carries over between cases. EXPECT rather
    // than ASSERT lets the rest of the table run after a mismatch, and the body is printed to
    // identify the case.
    for (const Case& c : cases)
        EXPECT_EQ(run_body(c.body), c.outcome) << c.body;
}

// LOCAL[n] is the cell bp - n, so with bp 72 LOCAL[1] is cell 71, the return address, and LOCAL[2]
// is cell 70, the first value pushed. That is why the LOCAL cases push before they write.
// GLOBAL[SP+1] reaches the same cell from the other side: after PUSH 11 and PUSH 12 sp is 69, so
// SP+1 is 70 and holds 11.
TEST(Instructions, MovesValuesOfEveryKindThroughEveryOperandForm) {
    // An index may itself come from a register, a global or a local: with 5 in GLOBAL[0],
    // GLOBAL[GLOBAL[0]] is cell 5. Reading IP gives the address of the reading instruction itself,
    // here 4, just after the 4-byte NOP. IP, SP and BP accept integers only; a float is refused
    // rather than truncated.
    run_cases({
        {"MOV R1,5", "int 5"},
        {"MOV R1,2.5", "float 2.5"},
        {"MOV R1,\"hi\"", "str \"hi\""},
        {"MOV R1,@0A0B@", "mem 0A 0B"},
        {"MOV R1,'A'", "int 65"},
        {"MOV GLOBAL[2],7\nMOV R1,GLOBAL[2]", "int 7"},
        {"PUSH 0\nPUSH 0\nMOV LOCAL[2],9\nMOV R1,LOCAL[2]", "int 9"},
        {"MOV R2,3\nMOV GLOBAL[R2],4\nMOV R1,GLOBAL[3]", "int 4"},
        {"MOV GLOBAL[0],5\nMOV GLOBAL[GLOBAL[0]],6\nMOV R1,GLOBAL[5]", "int 6"},
        {"PUSH 0\nPUSH 0\nMOV R2,2\nMOV LOCAL[R2],8\nMOV R1,LOCAL[2]", "int 8"},
        {"PUSH 11\nPUSH 12\nMOV R1,GLOBAL[SP+1]", "int 11"},
        {"PUSH 3\nMOV GLOBAL[3],\"g\"\nMOV R1,GLOBAL[LOCAL[2]]", "str \"g\""},
        {"MOV R2,\"x\"\nMOV R1,R2\nSTRCAT R2,\"y\"", "str \"x\""},
        {"MOV R1,SP", "int 71"},
        {"MOV R1,BP", "int 72"},
        {"NOP\nMOV R1,IP", "int 4"},
        // Reads that do not resolve give integer 0; a destination that does not is an error.
        {"MOV R1,GLOBAL[9999]", "int 0"},
        {"MOV R2,\"x\"\nMOV R1,GLOBAL[R2]", "int 0"},
        {"MOV GLOBAL[9999],1", "error: MOV crash."},
        {"MOV R2,\"x\"\nMOV GLOBAL[R2],1", "error: MOV crash."},
        {"MOV SP,\"x\"", "error: MOV SP is not a integer."},
        {"MOV IP,1.5", "error: MOV IP is not a integer."},
        {"MOV BP,\"x\"", "error: MOV BP is not a integer."},
        {"MOV BP,5\nMOV R1,BP", "int 5"},
    });
}

// Two integers give an integer that wraps at 32 bits: 0x7FFFFFFF + 1 is -2147483648 and 0x10000 *
// 0x10000 is 0. One float on either side makes the result a float. Integer division truncates
// toward zero, so -7 / 2 is -3, and the lowest integer divided by -1 wraps back to itself instead
// of trapping. POW with two integers truncates as well: 2 to the power -1 is 0.5 and becomes 0.
TEST(Instructions, ArithmeticKeepsIntegersAndTurnsFloatOnEitherSide) {
    // ADD IP counts from the address of the ADD itself. It stands at 12, after a 12-byte MOV, so
    // adding 24 gives 36, the NOP, and MOV R1,2 at 24 is skipped. SUB SP,100 would take sp from 71
    // to -29 and is refused. SIN and COS overwrite the destination whatever type it had, so only
    // the source can make them fail.
    run_cases({
        {"MOV R1,2\nADD R1,3", "int 5"},
        {"MOV R1,2\nADD R1,1.5", "float 3.5"},
        {"MOV R1,1.5\nADD R1,2", "float 3.5"},
        {"MOV R1,0x7FFFFFFF\nADD R1,1", "int -2147483648"},
        {"MOV R1,1\nADD R1,\"a\"", "does not assemble"},
        {"MOV R1,1\nMOV R2,\"a\"\nADD R1,R2", "error: ADD Invalid instr"},
        {"MOV R1,\"a\"\nADD R1,1", "error: ADD Invalid instr"},
        {"ADD GLOBAL[9999],1", "error: invalid destination operand"},
        {"MOV R1,1\nADD IP,24\nMOV R1,2\nNOP", "int 1"},
        {"ADD SP,-1\nMOV R1,SP", "int 70"},
        {"ADD BP,-2\nMOV R1,BP", "int 70"},
        {"ADD IP,1.5", "error: ADD IP is not a integer."},
        {"ADD SP,1.5", "error: ADD SP is not a integer."},
        {"ADD BP,1.5", "error: ADD BP is not a integer."},
        {"MOV R1,5\nSUB R1,7", "int -2"},
        {"MOV R1,5\nSUB R1,0.5", "float 4.5"},
        {"MOV R1,\"a\"\nSUB R1,1", "error: SUB parameters error."},
        {"SUB SP,100", "error: SUB SP<0."},
        {"SUB SP,1\nMOV R1,SP", "int 70"},
        {"SUB IP,1.5", "error: SUB IP is not a integer."},
        {"SUB SP,1.5", "error: SUB SP is not a integer."},
        {"SUB BP,1.5", "error: SUB BP is not a integer."},
        {"MOV R1,6\nMUL R1,7", "int 42"},
        {"MOV R1,0x10000\nMUL R1,0x10000", "int 0"},
        {"MOV R1,3\nMUL R1,0.5", "float 1.5"},
        {"MOV R1,\"a\"\nMUL R1,2", "error: MUL parameters error."},
        {"MOV R1,7\nDIV R1,2", "int 3"},
        {"MOV R1,-7\nDIV R1,2", "int -3"},
        {"MOV R1,7\nDIV R1,2.0", "float 3.5"},
        {"MOV R1,7\nDIV R1,0", "error: Divide by zero error"},
        {"MOV R1,7.0\nDIV R1,0.0", "error: Divide by zero error"},
        {"MOV R1,\"a\"\nDIV R1,2", "error: DIV parameters error."},
        {"MOV R1,0x80000000\nDIV R1,-1", "int -2147483648"},
        {"MOV R1,2\nPOW R1,10", "int 1024"},
        {"MOV R1,2\nPOW R1,-1", "int 0"},
        {"MOV R1,2\nPOW R1,0.5", "float 1.41421"},
        {"MOV R1,\"a\"\nPOW R1,2", "error: POW parameters error."},
        {"SIN R1,0", "float 0"},
        {"MOV R1,\"x\"\nSIN R1,1.5707963", "float 1"},
        {"COS R1,0", "float 1"},
        {"MOV R2,\"a\"\nSIN R1,R2", "error: (silent)"},
        {"MOV R2,\"a\"\nCOS R1,R2", "error: (silent)"},
    });
}

// These operations take the 32 payload bits as an integer. One float operand is accepted and
// contributes its bit pattern, so 1.0 OR 0 gives 0x3F800000, which is 1065353216. Two floats are
// refused, as the MOD, SHL, SHR and AND cases show, and so is a text.
TEST(Instructions, WordOperationsWorkOnThePayloadBits) {
    // Only the low five bits of a shift count matter: 33 acts as 1, so 1 becomes 2. SHR keeps the
    // sign, turning -16 into -4. MOD takes the sign of the left side, and the lowest integer MOD
    // -1 must give 0, a case in which a plain C++ remainder is undefined. ANDL, ORL and NOT yield
    // 0 or 1, while INV flips each bit, so 0 becomes -1. INT truncates toward zero: -2.75 gives
    // -2.
    run_cases({
        {"MOV R1,-7\nMOD R1,3", "int -1"},
        {"MOV R1,7\nMOD R1,0", "error: (silent)"},
        {"MOV R1,0x80000000\nMOD R1,-1", "int 0"},
        {"MOV R1,1.5\nMOV R2,2.5\nMOD R1,R2", "error: MOD parameters error."},
        {"MOV R1,\"a\"\nMOD R1,2", "error: MOD parameters error."},
        {"MOV R1,1\nSHL R1,4", "int 16"},
        {"MOV R1,1\nSHL R1,33", "int 2"},
        // 1.0000001 is the float 0x3F800001: its low bits shift by 1.
        {"MOV R1,1\nMOV R2,1.0000001\nSHL R1,R2", "int 2"},
        {"MOV R1,1.5\nMOV R2,2.5\nSHL R1,R2", "error: SHL parameters error."},
        {"MOV R1,-16\nSHR R1,2", "int -4"},
        {"MOV R1,1.5\nMOV R2,2.5\nSHR R1,R2", "error: SHR parameters error."},
        {"MOV R1,12\nAND R1,10", "int 8"},
        {"MOV R1,1.5\nAND R1,2.5", "error: AND parameters error."},
        {"MOV R1,12\nOR R1,3", "int 15"},
        {"MOV R1,1.0\nOR R1,0", "int 1065353216"},
        {"MOV R1,\"a\"\nOR R1,1", "error: OR parameters error."},
        {"MOV R1,12\nXOR R1,10", "int 6"},
        {"MOV R1,\"a\"\nXOR R1,1", "error: XOR parameters error."},
        {"MOV R1,2\nANDL R1,3", "int 1"},
        {"MOV R1,2\nANDL R1,0", "int 0"},
        {"MOV R1,\"a\"\nANDL R1,1", "error: ANDL parameters error."},
        {"MOV R1,0\nORL R1,0", "int 0"},
        {"MOV R1,0\nORL R1,0.5", "int 1"},
        {"MOV R1,\"a\"\nORL R1,1", "error: ORL parameters error."},
        {"MOV R1,0\nINV R1", "int -1"},
        {"MOV R1,1.5\nINV R1", "error: inv parameters error"},
        {"MOV R1,0\nNOT R1", "int 1"},
        {"MOV R1,7\nNOT R1", "int 0"},
        {"MOV R1,\"a\"\nNOT R1", "error: not parameters error"},
        {"MOV R1,5\nNEG R1", "int -5"},
        {"MOV R1,1.5\nNEG R1", "float -1.5"},
        {"MOV R1,\"a\"\nNEG R1", "error: neg parameters error"},
        {"MOV R1,-2.75\nINT R1", "int -2"},
        {"MOV R1,5\nINT R1", "int 5"},
        {"MOV R1,\"a\"\nINT R1", "error: INT transform error."},
        {"MOV R1,3\nFLT R1", "float 3"},
        {"MOV R1,\"a\"\nFLT R1", "error: FLT transform error."},
    });
}

// A text lives in a buffer larger than its visible length, and some cases show the difference.
// STRTMEM turns the whole buffer into a block, so "ab" gives 16 bytes. STRSET at index 20 of "abc"
// enlarges the buffer to 32 bytes, but the zero at index 3 still ends the text, so STRLEN stays 3.
// Writing at index 3 itself extends the text to "abcD".
TEST(Instructions, StringInstructions) {
    // STRCAT with an integer appends one character, 67 being C. STRCUT takes two inclusive ends in
    // either order and clamps them: 3,1 keeps indices 1 to 3, "bcd", and -5,99 keeps everything.
    // STRCHR outside the text gives 0, but STRSET at a negative index stops the machine. STRSET on
    // an integer destination starts a new text. ASC reads a signed character, so 200 comes back as
    // 200 - 256 = -56.
    run_cases({
        {"STRLEN R1,\"abc\"", "int 3"},
        {"MOV R1,\"abc\"\nSTRLEN R1,R1", "int 3"},
        {"MOV R2,5\nSTRLEN R1,R2", "error: strlen parameters error."},
        {"MOV R1,\"AB\"\nMOV R2,67\nSTRCAT R1,R2", "str \"ABC\""},
        {"MOV R1,\"AB\"\nSTRCAT R1,\"CD\"", "str \"ABCD\""},
        {"MOV R1,\"AB\"\nSTRCAT R1,R1", "str \"ABAB\""},
        {"MOV R1,5\nSTRCAT R1,\"x\"", "error: strcat parameters error."},
        {"MOV R1,\"A\"\nMOV R2,1.5\nSTRCAT R1,R2", "error: (silent)"},
        {"MOV R1,\"aXa\"\nSTRREP R1,\"a\",\"bb\"", "str \"bbXbb\""},
        {"MOV R1,1\nSTRREP R1,\"a\",\"b\"", "error: strrep parameters error."},
        {"STRCHR R1,\"AB\",1", "int 66"},
        {"STRCHR R1,\"AB\",2", "int 0"},
        {"STRCHR R1,\"AB\",-1", "int 0"},
        {"MOV R2,1.5\nSTRCHR R1,\"AB\",R2", "error: strchr parameters error."},
        {"STRTOI R1,\" -12ab\"", "int -12"},
        {"MOV R2,1\nSTRTOI R1,R2", "error: strtoi parameters error."},
        {"STRTOF R1,\"2.5\"", "float 2.5"},
        {"MOV R2,1\nSTRTOF R1,R2", "error: strtof parameters error."},
        {"STRFRI R1,-42", "str \"-42\""},
        {"MOV R2,2.9\nSTRFRI R1,R2", "str \"2\""},
        {"MOV R2,\"a\"\nSTRFRI R1,R2", "error: strfri parameters error."},
        {"STRFRF R1,1.5", "str \"1.500000\""},
        {"MOV R2,2\nSTRFRF R1,R2", "str \"2.000000\""},
        {"MOV R2,\"a\"\nSTRFRF R1,R2", "error: strfrf parameters error."},
        {"MOV R1,\"abc\"\nSTRSET R1,1,66", "str \"aBc\""},
        {"MOV R1,0\nSTRSET R1,0,65", "str \"A\""},
        {"MOV R1,\"abc\"\nSTRSET R1,3,68", "str \"abcD\""},
        {"MOV R1,\"abc\"\nSTRSET R1,20,65\nSTRLEN R1,R1", "int 3"},
        {"MOV R1,\"abc\"\nSTRSET R1,20,65\nSTRTMEM R1\nMEMLEN R1,R1", "int 32"},
        {"MOV R1,\"abc\"\nSTRSET R1,-1,65", "error: (silent)"},
        {"MOV R1,\"abc\"\nMOV R2,1.5\nSTRSET R1,0,R2", "error: (silent)"},
        {"MOV R1,1.5\nSTRSET R1,0,65", "error: strset parameters error."},
        {"STRFIND R1,\"hello\",\"ll\"", "int 2"},
        {"STRFIND R1,\"hello\",\"z\"", "int -1"},
        {"MOV R2,1\nSTRFIND R1,R2,\"a\"", "error: strfind parameters error."},
        {"MOV R1,\"abcde\"\nSTRCUT R1,3,1", "str \"bcd\""},
        {"MOV R1,\"abcde\"\nSTRCUT R1,-5,99", "str \"abcde\""},
        {"MOV R1,\"\"\nSTRCUT R1,0,3", "str \"\""},
        {"MOV R1,1\nSTRCUT R1,0,1", "error: strcut parameters error."},
        {"MOV R1,\"ab\"\nSTRTMEM R1", "mem 61 62 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"MOV R1,1\nSTRTMEM R1", "error: strtmem parameters error."},
        {"ASC R1,\"A\"", "int 65"},
        {"ASC R1,\"\"", "int 0"},
        {"MOV R2,\"a\"\nSTRSET R2,0,200\nASC R1,R2", "int -56"},
        {"MOV R2,1\nASC R1,R2", "error: asc parameters error."},
    });
}

// MEMSET takes an index and then a value. On an integer destination it starts a new block,
// zero-filled up to the index, so index 5 gives six bytes. Only the low byte of a value is stored:
// 300 becomes 2C, and MEMCAT appends 267 as 0B. Unlike ASC, MEMBYTE reads unsigned, so FF is 255.
TEST(Instructions, ByteBlockInstructions) {
    // MEMTRM takes a start and a count, and both must fit: 1,2 on a two-byte block would need
    // three bytes and is an error, not a shorter result. A count of 0 is allowed and leaves an
    // empty block, which MEMTSTR turns into an empty text. MEMTSTR also ends the text at the first
    // zero byte, so 41 00 43 44 gives "A".
    run_cases({
        // The block comes second and the index third, as the compiler writes them.
        {"MOV R2,@0A0B@\nMOV R3,1\nMEMBYTE R1,R2,R3", "int 11"},
        {"MOV R2,@0AFF@\nMOV R3,1\nMEMBYTE R1,R2,R3", "int 255"},
        {"MOV R2,@0A0B@\nMOV R3,2\nMEMBYTE R1,R2,R3", "int 0"},
        {"MOV R2,@0A0B@\nMOV R3,-1\nMEMBYTE R1,R2,R3", "int 0"},
        {"MOV R2,1\nMOV R3,0\nMEMBYTE R1,R2,R3", "error: membyte parameters error."},
        {"MOV R3,0\nMEMBYTE R1,R3,@0A@", "error: membyte parameters error."},
        {"MOV R1,0\nMEMSET R1,5,255", "mem 00 00 00 00 00 FF"},
        {"MOV R1,@0A0B@\nMEMSET R1,0,300", "mem 2C 0B"},
        {"MOV R1,\"a\"\nMEMSET R1,0,1", "error: memset parameters error."},
        {"MOV R1,0\nMEMSET R1,0,1.5", "error: (silent)"},
        {"MOV R1,0\nMEMSET R1,-1,1", "error: (silent)"},
        {"MEMFIND R1,@0A0B0C@,@0B0C@", "int 1"},
        {"MEMFIND R1,@0A0B0C@,@0C0B@", "int -1"},
        {"MEMFIND R1,@0A@,@0A0B@", "int -1"},
        {"MOV R2,1\nMEMFIND R1,R2,@0A@", "error: memfind parameters error."},
        {"MEMLEN R1,@0A0B0C@", "int 3"},
        {"MOV R2,5\nMEMLEN R1,R2", "int 0"},
        {"MOV R1,@0A0B0C0D@\nMEMTRM R1,1,2", "mem 0B 0C"},
        {"MOV R1,@0A0B@\nMEMTRM R1,1,2", "error: memtrm out of range."},
        {"MOV R1,@0A0B@\nMEMTRM R1,-1,1", "error: memtrm out of range."},
        {"MOV R1,\"a\"\nMEMTRM R1,0,1", "error: memtrm parameters error."},
        {"MEMTRM 5,0,1", "error: invalid destination operand"},
        {"MOV R1,@0A@\nMEMCAT R1,@0B0C@", "mem 0A 0B 0C"},
        {"MOV R1,@0A@\nMOV R2,267\nMEMCAT R1,R2", "mem 0A 0B"},
        {"MOV R1,@0A@\nMEMCAT R1,R1", "mem 0A 0A"},
        {"MOV R1,1\nMEMCAT R1,@0A@", "error: memcat crash."},
        {"MOV R1,@0A@\nMOV R2,\"s\"\nMEMCAT R1,R2", "error: memcat crash."},
        {"MOV R1,@41424344@\nMEMTSTR R1", "str \"ABCD\""},
        {"MOV R1,@41004344@\nMEMTSTR R1", "str \"A\""},
        {"MOV R1,@41@\nMEMTRM R1,0,0\nMEMTSTR R1", "str \"\""},
        {"MOV R1,1\nMEMTSTR R1", "error: (silent)"},
    });
}

// A copy of a text or block is independent of its original, whichever of the two changes
// afterwards and however it was copied (a move, a push and pop, DATACPY, an operand that names
// the destination itself).
TEST(Instructions, CopiesOfTextsAndBlocksStayApart) {
    // Where the original is the one changed, the body ends with MOV R1,R2, so the outcome shows
    // the untouched copy. STRCAT R1,R1 must read its source completely before it replaces the
    // destination: R1 goes from "ab" to "abab" with R2, then to "abababab" with itself.
    run_cases({
        {"MOV R1,\"abc\"\nMOV R2,R1\nSTRCAT R2,\"d\"", "str \"abc\""},
        {"MOV R1,\"abc\"\nMOV R2,R1\nSTRCAT R1,\"d\"\nMOV R1,R2", "str \"abc\""},
        {"MOV R1,\"abc\"\nMOV R2,R1\nSTRSET R2,0,65", "str \"abc\""},
        {"MOV R1,\"abcb\"\nMOV R2,R1\nSTRREP R2,\"b\",\"x\"", "str \"abcb\""},
        {"MOV R1,\"abcdef\"\nMOV R2,R1\nSTRCUT R2,1,2", "str \"abcdef\""},
        {"MOV R1,\"ab\"\nPUSH R1\nPOP R2\nSTRCAT R2,R2", "str \"ab\""},
        {"MOV R1,\"ab\"\nMOV R2,R1\nSTRCAT R1,R2\nSTRCAT R1,R1", "str \"abababab\""},
        {"MOV GLOBAL[0],\"ab\"\nDATACPY 1,0,1\nSTRCAT GLOBAL[1],\"c\"\nMOV R1,GLOBAL[0]",
         "str \"ab\""},
        {"MOV R1,@414243@\nMOV R2,R1\nMEMSET R2,0,90", "mem 41 42 43"},
        {"MOV R1,@414243@\nMOV R2,R1\nMEMCAT R2,R1\nMEMTRM R2,1,1", "mem 41 42 43"},
        {"MOV R1,@414243@\nMOV R2,R1\nMEMTSTR R2", "mem 41 42 43"},
        {"MOV R1,@414243@\nMOV R2,R1\nMEMSET R1,0,90\nMOV R1,R2", "mem 41 42 43"},
    });
}

// DATACPY takes destination, source and count, and must cope with ranges that overlap. With 1, 2,
// 3 in cells 0 to 2, DATACPY 1,0,2 has to leave 2 in cell 2; copying upwards cell by cell would
// already have overwritten cell 1 and leave 1 there.
TEST(Instructions, CellCopiesAndAddresses) {
    // ADR yields a cell number rather than the content of the cell. For LOCAL that is bp minus the
    // index, so 72 - 2 = 70 and 72 - 4 = 68. The range cases fail because 1000 cells exceed the 72
    // that exist and because -1 lies below the first.
    run_cases({
        {"MOV GLOBAL[1],\"s\"\nDATACPY 2,0,2\nMOV R1,GLOBAL[3]", "str \"s\""},
        {"MOV GLOBAL[0],1\nMOV GLOBAL[1],2\nMOV GLOBAL[2],3\nDATACPY 1,0,2\nMOV R1,GLOBAL[2]",
         "int 2"},
        {"MOV GLOBAL[0],1\nMOV GLOBAL[1],2\nMOV GLOBAL[2],3\nDATACPY 0,1,2\nMOV R1,GLOBAL[1]",
         "int 3"},
        {"DATACPY 0,0,1000", "error: Out of memory access"},
        {"DATACPY -1,0,1", "error: Out of memory access"},
        {"MOV R2,\"a\"\nDATACPY R2,0,1", "error: datacpy parameters error"},
        {"ADR R1,GLOBAL[3]", "int 3"},
        {"ADR R1,LOCAL[2]", "int 70"},
        {"MOV R2,5\nADR R1,GLOBAL[R2]", "int 5"},
        {"MOV R2,2\nADR R1,LOCAL[R2]", "int 70"},
        {"MOV GLOBAL[0],4\nADR R1,GLOBAL[GLOBAL[0]]", "int 4"},
        {"MOV GLOBAL[0],4\nADR R1,LOCAL[GLOBAL[0]]", "int 68"},
        {"PUSH 6\nADR R1,GLOBAL[LOCAL[2]]", "int 6"},
        {"MOV R2,\"a\"\nADR R1,GLOBAL[R2]", "error: ADR error"},
    });
}

// Most conditional cases set R1 to 0, jump over an instruction that sets it to 1, and read the
// result: 0 means the jump was taken, 1 that it was not. JNE 1,1.0 therefore falls through, since
// a difference in type does not count as unequal there either.
TEST(Instructions, JumpsAndComparisons) {
    // A target is checked only when the jump is taken: JE 1,2,100000 simply continues. The
    // ordering jumps convert a mixed pair to float, so JGE 1,1.0 jumps although JE 1,1.0 does not.
    // The LG instructions store 0 or 1 in their destination instead of jumping, and the
    // one-operand forms test the destination's own old value.
    run_cases({
        {"MOV R1,1\nJMP L\nMOV R1,2\nL:\nNOP", "int 1"},
        {"JMP 100000", "error: JMP jump to invalid address"},
        {"JMP -4", "error: JMP jump to invalid address"},
        {"MOV R2,1.5\nJMP R2", "error: JMP parameters error"},
        // Values of different types are never equal, for JE as for JNE.
        {"MOV R1,0\nJE 1,1.0,L\nMOV R1,1\nL:\nNOP", "int 1"},
        {"MOV R1,0\nJE \"a\",\"a\",L\nMOV R1,1\nL:\nNOP", "int 0"},
        {"MOV R2,@0A@\nMOV R3,@0A@\nMOV R1,0\nJE R2,R3,L\nMOV R1,1\nL:\nNOP", "int 0"},
        {"MOV R2,@0A@\nMOV R3,@0B@\nMOV R1,0\nJE R2,R3,L\nMOV R1,1\nL:\nNOP", "int 1"},
        {"JE 1,1,100000", "error: JE jump to invalid address"},
        {"JE 1,2,100000\nMOV R1,5", "int 5"},
        {"MOV R2,1.5\nJE 1,1,R2", "error: (silent)"},
        {"MOV R1,0\nJNE 1,2,L\nMOV R1,1\nL:\nNOP", "int 0"},
        {"MOV R1,0\nJNE 1,1.0,L\nMOV R1,1\nL:\nNOP", "int 1"},
        {"JNE 1,2,100000", "error: JNE jump to invalid address"},
        {"MOV R1,0\nJGE 2,1,L\nMOV R1,1\nL:\nNOP", "int 0"},
        {"MOV R1,0\nJGE 1,1.0,L\nMOV R1,1\nL:\nNOP", "int 0"},
        {"MOV R1,0\nJGE 1,2,L\nMOV R1,1\nL:\nNOP", "int 1"},
        {"MOV R1,0\nJLE 2,2,L\nMOV R1,1\nL:\nNOP", "int 0"},
        {"MOV R1,0\nJG 1,2,L\nMOV R1,1\nL:\nNOP", "int 1"},
        {"MOV R1,0\nJL 1,2.5,L\nMOV R1,1\nL:\nNOP", "int 0"},
        {"JGE \"a\",1,0", "error: JGE parameters error"},
        {"JLE 1,\"a\",0", "error: JLE parameters error"},
        {"JG \"a\",1,0", "error: JG parameters error"},
        {"JL \"a\",1,0", "error: JL parameters error"},
        {"JGE 2,1,100000", "error: JGE jump to invalid address"},
        {"JLE 1,2,100000", "error: JLE jump to invalid address"},
        {"JG 2,1,100000", "error: JG jump to invalid address"},
        {"JL 1,2,100000", "error: JL jump to invalid address"},
        // LGE compares an integer and a float as floats.
        {"LGE R1,1,1.0", "int 1"},
        {"LGE R1,\"a\",\"a\"", "int 1"},
        {"LGE R1,\"a\",1", "int 0"},
        {"LGNE R1,1,2", "int 1"},
        {"LGNE R1,1,1.0", "int 0"},
        {"MOV R1,0\nLGZ R1", "int 1"},
        {"MOV R1,0.0\nLGZ R1", "int 1"},
        {"MOV R1,\"a\"\nLGZ R1", "error: LGZ parameters error"},
        {"MOV R1,5\nLGGZ R1", "int 1"},
        {"MOV R1,-5\nLGGZ R1", "int 0"},
        {"MOV R1,\"a\"\nLGGZ R1", "error: LGGZ parameters error"},
        {"MOV R1,0\nLGGEZ R1", "int 1"},
        {"MOV R1,\"a\"\nLGGEZ R1", "error: LGGEZ parameters error"},
        {"MOV R1,-1\nLGLZ R1", "int 1"},
        {"MOV R1,\"a\"\nLGLZ R1", "error: LGLZ parameters error"},
        {"MOV R1,1\nLGLEZ R1", "int 0"},
        {"MOV R1,\"a\"\nLGLEZ R1", "error: LGLEZ parameters error"},
    });
}

// The stack grows downwards and sp names the last cell pushed. At sp 0 there is no room for a push
// or for a return address, and at sp 72, one past the last cell, there is nothing to pop. POPN 100
// would go beyond that end. PUSH SP stores the value from before the push, 71.
TEST(Instructions, CallsAndTheStack) {
    // RET needs an integer on top of the stack, so a text left there is an error. WAIT passes once
    // its signal is 0, which is why SIGNAL 2,0 has to follow SIGNAL 2,5; without it the body would
    // block. Signal numbers run from 0 to 15.
    run_cases({
        {"CALL F\nJMP END\nFUNCTION F:\nMOV R1,7\nRET\nEND:\nNOP", "int 7"},
        {"MOV R2,1.5\nCALL R2", "error: CALL parameters error"},
        {"MOV SP,0\nCALL F\nFUNCTION F:\nRET", "error: CALL error"},
        {"CALL $NOPE", "error: CALL host call not found"},
        {"PUSH 5\nPOP R1", "int 5"},
        {"PUSH \"s\"\nPOP R1", "str \"s\""},
        {"PUSH SP\nPOP R1", "int 71"},
        {"PUSH 5\nPOP BP\nMOV R1,BP", "int 5"},
        {"MOV SP,0\nPUSH 1", "error: push error"},
        {"MOV SP,72\nPOP R1", "error: POP error"},
        {"POP SP", "error: POP error"},
        {"PUSH 1\nPUSH 2\nPOPN 2\nMOV R1,SP", "int 71"},
        {"POPN 100", "error: POPN error"},
        {"MOV R2,1.5\nPOPN R2", "error: POPN error"},
        {"PUSH \"x\"\nRET", "error: RET error"},
        {"SIGNAL 2,5\nSIGNAL 2,0\nWAIT 2\nMOV R1,1", "int 1"},
        {"SIGNAL 16,1", "error: SIGNAL ERROR"},
        {"MOV R2,1.5\nSIGNAL R2,1", "error: SIGNAL ERROR"},
        {"WAIT 16", "error: WAIT index error"},
        {"WAIT -1", "error: WAIT index error"},
    });
}

// Takes every byte the pool still has, so the next allocation fails.
void exhaust(MemoryPool* pool) {
    // Halving from 16 MiB down to 8 bytes fills the large gaps first and then the ever smaller
    // remainders. The pointers are dropped, so the pool stays full for the rest of the case.
    for (int32_t size = 1 << 24; size >= 8; size /= 2) {
        while (pool_alloc(pool, size) != nullptr) {
        }
    }
}

// An instruction that needs a new block must obtain it before it gives up the old value, so a
// failed allocation leaves R1 as it was. The pool is emptied between two slices of the same
// thread, because loading and the setup need memory themselves.
TEST(Instructions, RunningOutOfMemoryStopsAndKeepsTheDestination) {
    struct OomCase {
        // This must be a single instruction, because the first slice has a budget of one.
        const char* setup; // runs while the pool still has room
        const char* op;
        const char* message;
        // What describe must still give for R1 after the failure.
        const char* r1;
    };
    const OomCase cases[] = {
        {"MOV R1,\"abc\"", "STRCAT R1,R1", "out of memory", "str \"abc\""},
        {"MOV R1,\"abc\"", "MOV R2,\"xyz\"", "MOV crash.", "str \"abc\""},
        {"MOV R1,\"abc\"", "ADD R2,R1", "ADD Invalid instr", "str \"abc\""},
        {"MOV R1,\"abc\"", "STRREP R1,\"b\",\"xyz\"", "out of memory", "str \"abc\""},
        {"MOV R1,@414243@", "MEMTSTR R1", "memstr crash.", "mem 41 42 43"},
    };
    for (const OomCase& c : cases) {
        AsmMachine m(std::string("EXPORT FUNCTION MAIN:\n") + c.setup + "\n" + c.op + "\nRET\n");
        ASSERT_TRUE(m.loaded) << c.op;
        ASSERT_TRUE(vm_begin_thread(&m.vm, 0, "main"));
        // One unit runs the setup and stops in front of the instruction under test. RunSliceDone
        // also shows that the setup itself succeeded.
        ASSERT_EQ(vm_run(&m.vm, 1), RunResult::RunSliceDone) << c.op;
        exhaust(&m.mem.pool);
        // The same thread goes on from where the slice ended, now with nothing left to allocate.
        EXPECT_EQ(vm_run(&m.vm, -1), RunResult::RunError) << c.op;
        EXPECT_STREQ(m.vm.error_message != nullptr ? m.vm.error_message : "(silent)", c.message)
            << c.op;
        EXPECT_EQ(describe(m.reg(1)), c.r1) << c.op;
    }
}

} // namespace
} // namespace lq::test
