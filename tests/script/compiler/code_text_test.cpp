// The assembly text where the text is the contract: the optimiser's rules and the assembler
// read these exact sequences.
#include <gtest/gtest.h>

#include "compile_support.h"
#include "foundation/numbers.h"
#include "script/compiler/compiler_detail.h"

namespace lq::test {
namespace {

// The compiler's own text for a main source without the test hosts.
std::string raw(const std::string& body) {
    // The returned text is the compiler's output before the optimiser runs, so the register moves
    // and PUSH/POP pairs appear in full. A failed compile is recorded here but does not stop the
    // caller, which then searches whatever text was left.
    Compiled result = compile_raw("#name \"main\"\n" + body);
    EXPECT_TRUE(result.ok) << result.messages;
    return result.text;
}

// One row of the table: a source body and a piece that must appear in its raw text. The name
// becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct TextCase {
    const char* name;
    const char* body;
    const char* expected; // a piece of the text, character for character
};

class CodeText : public ::testing::TestWithParam<TextCase> {};

// A substring search passes when the sequence occurs at least once, whatever surrounds it. A row
// that must fix an order or a boundary therefore has to include the neighbouring lines in its
// expected text.
TEST_P(CodeText, ContainsTheTemplate) {
    const TextCase& c = GetParam();
    const std::string text = raw(c.body);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
}

// Locals lie below BP: slot 1 is BP-1, and an array is addressed from its highest slot, so a[1] of
// a lone int a[4] is 1-4+BP, or BP-3. Global arrays count upwards: pts[2].y with two cells per
// element is 2*2+0+1, cell 5. Label numbers run on through the function, and an if takes two even
// without an else, so the second if starts at _IF_2. In BootCodeOfGlobals, .GLOBAL 5 is one cell
// for s, three for f and one for n.
const TextCase kTexts[] = {
    {"ConstantsFold", "int x;\nvoid f() { x = 1 + 2 * 3; }\n",
     ";X=1+2*3\nMOV R2,7\nMOV GLOBAL[0],R2\nPUSH GLOBAL[0]\nPOP R1\n"},
    {"AdditionOfGlobalAndConstant", "int a; int b; int c; int d; int e;\nvoid f() { e + 1; }\n",
     ";E+1\nMOV R2,1\nMOV R1,GLOBAL[4]\nADD R1,R2\nPUSH R1\nPOP R1\n"},
    {"FloatConstantsWithSevenDecimals", "float g;\nvoid f() { g = 2.5; }\n",
     "MOV R2,2.5000000\nMOV GLOBAL[0],R2\n"},
    {"IntegerIntoFloatConverts", "float g;\nvoid f() { g = 3; }\n",
     "MOV R2,3\nFLT R2\nMOV GLOBAL[0],R2\n"},
    {"ComparisonBySign", "int a;\nvoid f() { a <= 2; }\n",
     "MOV R2,2\nMOV R1,GLOBAL[0]\nSUB R1,R2\nLGLEZ R1\nPUSH R1\n"},
    {"StringCharacterOfALocal", "void f() { string s; int i; s[i]; }\n",
     ";S[I]\nMOV R2,LOCAL[2]\nPUSH R2\nMOV R2,BP\nSUB R2,1\nPUSH R2\nPOP R1\nPOP R3\n"
     "STRCHR R1,GLOBAL[R1],R3\n"},
    {"ElementOfAGlobalStructArray",
     "struct P { int x; int y; };\nP pts[4];\nvoid f() { pts[2].y; }\n",
     "MOV R2,2\nMUL R2,2\nADD R2,0\nPUSH R2\nPOP R1\nADD R1,1\nPUSH R1\nPOP R1\nMOV "
     "R1,GLOBAL[R1]\n"},
    {"ElementOfALocalArray", "void f() { int a[4]; a[1] = 5; }\n",
     "MOV R2,1\nSUB R2,4\nADD R2,BP\nPUSH R2\nMOV R2,5\nPOP R1\nMOV GLOBAL[R1],R2\n"
     "PUSH GLOBAL[R1]\n"},
    {"AddressOfALocal", "void g(int* p) { }\nvoid f() { int v; g(&v); }\n",
     "MOV R1,BP\nSUB R1,1\nPUSH R1\nPOP R1\nPUSH R1\nCALL G\nPOPN 1\nPUSH R1\n"},
    {"HostCall", "host int print(string s);\nvoid f() { print(\"a\"); }\n",
     ";PRINT(\"a\")\nMOV R1,\"a\"\nPUSH R1\nCALL $PRINT\nPOPN 1\nPUSH R1\nPOP R1\n"},
    {"StructAssignmentCopiesCells", "struct P { int x; int y; };\nP a; P b;\nvoid f() { a = b; }\n",
     "MOV R2,2\nMOV R1,0\nDATACPY R1,R2,2\nPUSH R1\n"},
    {"IfElseLayout", "int a;\nvoid f() { if (a) a = 1; else a = 2; }\n",
     ";IF (CONDITION) \n;A\nMOV R1,GLOBAL[0]\nJE R1,0,_IF_0\n;A=1\nMOV R2,1\nMOV GLOBAL[0],R2\n"
     "PUSH GLOBAL[0]\nPOP R1\nJMP _ELSE_1\n_IF_0:\n;A=2\nMOV R2,2\nMOV GLOBAL[0],R2\n"
     "PUSH GLOBAL[0]\nPOP R1\n_ELSE_1:\n"},
    {"TwoIfsTakeFourLabels", "int a;\nvoid f() { if (a) a = 1; if (a) a = 2; }\n",
     "JE R1,0,_IF_2\n"},
    {"WhileLayout", "int a;\nvoid f() { while (a) a--; }\n",
     ";WHILE (CONDITION) \n_WHILE_0:\n;A\nMOV R1,GLOBAL[0]\nJE R1,0,_WHILE_1\n;A--\n"
     "SUB GLOBAL[0],1\nMOV R1,GLOBAL[0]\nJMP _WHILE_0\n_WHILE_1:\n"},
    {"ForLayout", "int i;\nvoid f() { for (i = 0; i < 2; i++) { } }\n",
     ";FOR (INIT;CONDITION;ADDITION) \n;I=0\nMOV R2,0\nMOV GLOBAL[0],R2\nPUSH GLOBAL[0]\nPOP R1\n"
     "JMP _FOR_1\n_FOR_0:\n;I++\nADD GLOBAL[0],1\nMOV R1,GLOBAL[0]\n_FOR_1:\n;I<2\nMOV R2,2\n"
     "MOV R1,GLOBAL[0]\nSUB R1,R2\nLGLZ R1\nPUSH R1\nPOP R1\nJE R1,0,_FOR_2\nJMP "
     "_FOR_0\n_FOR_2:\n"},
    {"SwitchAndCase", "int x;\nvoid f() { switch (x) { case (1; 2) { break; } } }\n",
     ";SWITCH (ORIGINAL) \n;X\nMOV R1,GLOBAL[0]\nPUSH R1\n;WITH (CONDITION) \nMOV R3,0\n"
     "MOV R2,GLOBAL[SP]\n;1\nMOV R1,1\nLGE R1,R1,R2\nOR R3,R1\n;2\nMOV R1,2\nLGE R1,R1,R2\n"
     "OR R3,R1\nJE R3,0,_WITH_1\nJMP _COMPARE_0\n_WITH_1:\n_COMPARE_0:\nPOP R1\n"},
    {"ReturnFromASwitchDropsItsValue",
     "int f(int x) { switch (x) { case (1) return 5; } return 0; }\n",
     ";RETURN (EXPRESSION)\n;5\nMOV R1,5\nPOPN 1\nJMP _F_RET\n"},
    {"FunctionFrame", "float f(int a, float b) { int c; return a; }\n",
     "EXPORT FUNCTION F:\nPUSH BP\nMOV BP,SP\nSUB SP,1\n;RETURN (EXPRESSION)\n;A\n"
     "MOV R1,LOCAL[-2]\nFLT R1\nJMP _F_RET\n_F_RET:\nPOPN 1\nPOP BP\nRET\n"},
    {"InlineFunctionsAreNotExported", "inline void g() { }\n",
     "FUNCTION G:\nPUSH BP\nMOV BP,SP\n_G_RET:\nPOP BP\nRET\n"},
    {"BootCodeOfGlobals", "string s; float f[3]; int n = 2;\n",
     ".GLOBAL 5\n.STACK 256\n.THREAD 1\nEXPORT FUNCTION _BOOT:\nMOV GLOBAL[0],\"\"\n"
     "FLT GLOBAL[1]\nFLT GLOBAL[2]\nFLT GLOBAL[3]\n;N=2 \nMOV R2,2\nMOV GLOBAL[4],R2\n"
     "PUSH GLOBAL[4]\nPOP R1\nRET\n"},
    {"RuntimeDirectives", "#runtime stack 1024\n#runtime thread 3\n",
     ".GLOBAL 0\n.STACK 1024\n.THREAD 3\n"},
    {"LocalDefaults", "void f() { float x; string s; memory m; int i; }\n",
     ";X=0\nMOV R2,0\nFLT R2\nMOV LOCAL[1],R2\nPUSH LOCAL[1]\nPOP R1\n;S=\"\"\nMOV R2,\"\"\n"
     "MOV LOCAL[2],R2\nPUSH LOCAL[2]\nPOP R1\n;M=@@\nMOV R2,@@\nMOV LOCAL[3],R2\n"
     "PUSH LOCAL[3]\nPOP R1\n_F_RET:\n"},
    {"InlineAssemblyNamesBecomeCells", "int g;\nvoid f() { int v;\n_asm {\nMOV v, g\n}\n}\n",
     "\nMOV LOCAL[1], GLOBAL[0]\n\n"},
    {"InitialiserOverTwoLines", "void f() { int a = 1 +\n2; }\n", ";A=1+ 2\nMOV R2,3\n"},
    {"FloatBeyondTheFixedPointRange", "float g;\nvoid f() { g = 3000000000.0; }\n",
     "MOV R2,3000000000.0000000\n"},
    {"LineBreaksInStringsBecomeEscapes", "string s = \"a\nb\";\n", "MOV R2,\"a\\nb\"\n"},
};

// The generator replaces gtest's running index with the row's name, as in
// Compiler/CodeText.ContainsTheTemplate/ConstantsFold. The prefix also keeps these tests in a
// different suite from the plain CodeText tests below, which do not use the fixture class.
INSTANTIATE_TEST_SUITE_P(Compiler, CodeText, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodeText, SlotsOfLocalsAndParameters) {
    // The first parameter at -2, the next at -3; the first local at 1, an array after it at 5.
    const std::string text = raw("void f(int a, float b) { int c; int d[4]; c = a; d[0] = b; }\n");
    // The frame reserves one slot for c and four for d.
    EXPECT_NE(text.find("SUB SP,5\n"), std::string::npos) << text;
    // Both are integers, so the value goes from the parameter to slot 1 with no conversion
    // between.
    EXPECT_NE(text.find("MOV R2,LOCAL[-2]\nMOV LOCAL[1],R2\n"), std::string::npos) << text;
    // The address of d[0] is 0-5+BP, the lowest cell of the array. It is pushed before the right
    // side is evaluated because both use R2, and INT follows since b is a float stored into an int
    // element.
    EXPECT_NE(text.find("MOV R2,0\nSUB R2,5\nADD R2,BP\nPUSH R2\nMOV R2,LOCAL[-3]\nINT R2\n"),
              std::string::npos)
        << text;
}

// x holds slot 1 and y slot 2 while the block is open; once it closes, z takes slot 2 again.
TEST(CodeText, LocalsOfAClosedBlockFreeTheirSlots) {
    const std::string text = raw("void f() { int x; if (x) { int y; y = 1; } int z; z = 2; }\n");
    // The stores to y and z both match this text, so it does not tell them apart; the next check
    // is what rules out a third slot for z.
    EXPECT_NE(text.find("MOV LOCAL[2],R2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("LOCAL[3]"), std::string::npos) << text;
    // SUB SP reserves the most slots in use at one time, which is two here, not one for each of
    // the three declarations.
    EXPECT_NE(text.find("SUB SP,2\n"), std::string::npos) << text;
}

// This compares the whole text, so directives, boot code and frame are fixed too. Without the
// optimiser, x = 1 goes through R2 and a PUSH/POP pair; here it becomes a direct store and a load
// into R1.
TEST(CodeText, OptimiserShortensTheTypicalOutput) {
    Compiled result = compile_sources({"#name \"main\"\nvoid main() { int x = 1; }\n"});
    ASSERT_TRUE(result.ok) << result.messages;
    EXPECT_EQ(result.text,
              ".GLOBAL 0\n.STACK 256\n.THREAD 1\nEXPORT FUNCTION _BOOT:\nRET\n"
              "EXPORT FUNCTION MAIN:\nPUSH BP\nMOV BP,SP\nSUB SP,1\n;X=1\nMOV LOCAL[1],1\n"
              "MOV R1,LOCAL[1]\n_MAIN_RET:\nPOPN 1\nPOP BP\nRET\n");
}

// The numbers of the code (slots, offsets, constants, line marks) are written by decimal_text,
// which must give int_to_text's text: both ends of the range, every power of ten and its
// neighbours, and a spread of values between.
TEST(DecimalText, GivesIntToTextsText) {
    // INT32_MIN matters because its magnitude does not fit in an int32_t, so negating it as one
    // would overflow.
    std::vector<int32_t> values = {0, -1, 1, 9, 10, 99, 100, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    // The counter is 64 bits wide because the last step goes from 1,000,000,000 to 10,000,000,000,
    // which an int32_t could not hold and which ends the loop.
    for (int64_t power = 1; power <= INT32_MAX; power *= 10) {
        for (int64_t v : {power - 1, power, power + 1}) {
            values.push_back(static_cast<int32_t>(v));
            values.push_back(static_cast<int32_t>(-v));
        }
    }
    // A fixed seed gives the same values on every run, and unsigned arithmetic makes the
    // multiplication wrap without undefined behaviour.
    uint32_t seed = 25;
    for (int32_t k = 0; k < 2000; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // Shifting by 0 to 30 bits spreads the values over all lengths; unshifted ones would
        // nearly all have nine or ten digits. A shift of 30 leaves only -2 to 1.
        values.push_back(static_cast<int32_t>(seed) >> (seed % 31));
    }
    for (const int32_t value : values) {
        // The longest text, -2147483648, needs 11 characters and a terminator, so 16 bytes are
        // enough.
        char expected[16];
        ASSERT_GT(int_to_text(value, expected, sizeof expected), 0);
        char ours[16] = {};
        const int32_t length = decimal_text(value, ours);
        // The string is built from the returned length, not up to a terminator, so a wrong length
        // fails as surely as a wrong digit.
        EXPECT_EQ(std::string(ours, length), expected) << value;
    }
}

} // namespace
} // namespace lq::test
