// Compile errors a user can reach: the first specific report, the job's final report and the
// line where compilation stopped.
#include <gtest/gtest.h>

#include "compile_support.h"

namespace lq::test {
namespace {

// Feeds small broken scripts to the compiler and compares the outcome with exact report texts. One
// parameterised test walks a table of bodies, compiling each through compile_main and checking
// both the first report and the end of the message text. The separate tests cover what a single
// body cannot express: several sources, registration results, line numbers, size limits, an
// embedded NUL and a failure in the assembler. The only data they share is the constant table, so
// the tests do not depend on their order.
struct ErrorCase {
    const char* name;
    const char* body; // after the test hosts
    const char* first;
};

class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

// The first report is kept apart from the accumulated messages, so two things are checked for each
// case: the cause in result.first, and the closing report at the very end of result.messages.
TEST_P(CompileErrors, ReportTheirCause) {
    const ErrorCase& c = GetParam();
    Compiled result = compile_main(c.body);
    // Stops here if the script compiles, since the checks below mean nothing without a failure.
    // The generated text is printed to show what was accepted.
    ASSERT_FALSE(result.ok) << result.text;
    EXPECT_EQ(result.first, c.first);
    // The text passes end the build with their own report; every later failure with this one.
    const std::string first = c.first;
    // rfind with position 0 can match only at the start, so this is a prefix test. "include error:
    // source not found." counts as a text pass, while "Invalid var token" does not.
    const bool text_pass = first.rfind("syntactic", 0) == 0 || first.rfind("include", 0) == 0;
    // A text pass repeats its own report as the last line. For "#define X" the messages must
    // therefore end in "\nsyntactic error:spacer expected but not found.\n", without the general
    // termination line.
    const std::string tail = text_pass ? "\n" + first + "\n" : "\nERROR:Compile terminated.\n";
    // Must come before the subtraction below: with messages shorter than the tail, the unsigned
    // difference would wrap and substr would throw instead of giving a readable failure.
    ASSERT_GE(result.messages.size(), tail.size());
    EXPECT_EQ(result.messages.substr(result.messages.size() - tail.size()), tail);
}

// The messages are compared whole, so wording, letter case, punctuation and double spaces all
// count. Each name becomes part of a test name, so it has to be unique and made of letters, digits
// or underscores. Several cases may expect the same message, because different mistakes can end in
// the same check.
const ErrorCase kErrors[] = {
    {"RuntimeNumberWithPoint", "#runtime stack 1.5\n", "unexpected lexeme."},
    {"StructInsideFunction", "void f() { struct S { int x; }; }\n", "must be funtion inside"},
    {"StatementOutsideFunction", "if (1) print(\"x\");\n", "must be funtion inside"},
    {"ExpressionOutsideFunction", "x = 1;\n", "Invalid expression."},
    {"UnknownVariable", "void f() { y = 1; }\n", "unknown token error."},
    {"UnknownFunction", "void f() { g(); }\n", "Function name undefined."},
    {"LocalRedefined", "void f() { int a; int a; }\n", "variable redefined."},
    {"GlobalRedefined", "int a; string a;\n", "variable redefined."},
    {"EmptyArray", "int a[0];\n", "Invalid array"},
    {"ArrayInitialiser", "int a[2] = 1;\n", "Invalid var token"},
    {"BadVariableName", "int 5x;\n", "invalid lexeme."},
    {"EmptyStruct", "struct E { };\n", "Zero size of struct"},
    {"StructPointerArray", "struct P { int x; };\nP* p[2];\n",
     "Array of struct pointers is not support."},
    {"StructPointerInitialiser", "struct P { int x; };\nP g;\nP* p = &g;\n",
     "\";\" is expected but not found."},
    {"SelfPointingStruct", "struct N { int v; N* next; };\n", "Invalid var token"},
    {"BreakOutsideLoop", "void f() { break; }\n", "Could not matched  break to block."},
    {"StringCondition", "void f() { string s; while (s) { } }\n", "unexpected lexeme."},
    {"ForWithoutCondition", "void f() { int i; for (i = 0; ; i++) { } }\n", "unexpected lexeme."},
    {"SwitchWithoutCases", "void f() { switch (1) print(\"x\"); }\n",
     "expression in useless compared."},
    {"CaseOutsideSwitch", "void f() { case (1) print(\"x\"); }\n", "unknow ast error"},
    {"CaseValueOfOtherType", "void f() { switch (1) { case (\"one\") { } } }\n",
     "Invalid operand-type."},
    {"CaseUnopenedBracket", "void f() { switch (1) { case (1]) { } } }\n", "Non closed-bracket"},
    {"ReturnOfWrongType", "int f() { return \"s\"; }\n", "Return-type not matched."},
    {"HostWithBody", "host int h() { }\n", "Could not implement host function."},
    {"PrototypeWithOtherCount", "int f(int a);\nint f(int a, int b) { return a; }\n",
     "Function redefined error."},
    {"PrototypeWithOtherTypes", "int f(int a);\nint f(float a) { return 1; }\n",
     "Function parameters are not compatible"},
    {"SecondBody", "void f() { }\nvoid f() { }\n", "Function redefined error."},
    {"CalledPrototypeWithoutBody", "void f();\nvoid main() { f(); }\n", "Function body not found."},
    {"PrototypeCalledByAnInitialiser", "int f();\nint g = f();\n", "Function body not found."},
    {"StructReturn", "struct S { int x; };\nS f() { }\n", "Could not return a struct-type"},
    {"StructParameter", "struct S { int x; };\nvoid f(S s) { }\n",
     "Could not use a struct for parameter.consider use a struct pointer."},
    {"FunctionNameTooLong", "void abcdefghijabcdefghijabcdefghijabcdefghijabc() { }\n",
     "Token too long"},
    {"FunctionNamedLikeARegister", "void r1() { }\n", "Invalid Token."},
    {"FunctionNameWithColon", "void a:b() { }\n", "Invalid Token."},
    {"DivideByZero", "void f() { int x = 5 / 0; }\n", "Divide by zero error."},
    {"ModByZero", "void f() { int x; x = x % 0; }\n", "mod by zero error."},
    {"IncrementFloat", "void f() { float g; g++; }\n", "'++' not match error."},
    {"CallWithoutClosingParenthesis", "int g(int a) { return a; }\nvoid f() { g(1]; }\n",
     "Function parse error."},
    {"FloatConstantOutOfRange",
     "void f() { float x = 65536.0 * 65536.0 * 65536.0 * 65536.0 * 65536.0 * 65536.0 * 65536.0 "
     "* 65536.0; }\n",
     "Float constant out of range."},
    {"TooManyArguments", "int g(int a, int b) { return a; }\nvoid f() { g(1, 2, 3); }\n",
     "Function parameter-count error."},
    {"ArgumentOfWrongType", "void f() { print(1); }\n", "Parameter not matched."},
    {"SubtractString", "void f() { string s; s = 1 - s; }\n", "'-' not match error."},
    {"AddIntAndString", "void f() { int x = 1 + \"s\"; }\n", "'+' not match error."},
    {"CompareStringWithInt", "void f() { int x = 1 == \"s\"; }\n", "Matched-type difference."},
    {"CompareStructs", "struct S { int x; };\nS a; S b;\nvoid f() { int x = a == b; }\n",
     "Struct-type could not be compared."},
    {"IndexAnInt", "void f() { int x; x[0] = 1; }\n", "'[]' not match error."},
    {"LessThanBracket", "void f() { int x = 1 < (2); }\n", "Unexpected opcode."},
    {"BadHexadecimal", "void f() { int x = 0x1G; }\n", "Illegal hexadecimal."},
    {"AssignToConstant", "void f() { 3 = 4; }\n", "Invalid left-value."},
    {"ChainedAssignment", "void f() { int a; int b; a = b = 1; }\n", "Invalid left-value."},
    {"NegatedOperandAfterMinus", "void f() { int a; int b; a = a - -b; }\n", "Invalid expression."},
    {"UnclosedFunction", "void f() {\n", "Invalid astStructure."},
    {"BraceAfterOneStatementHeader", "void f() { if (1) }\n", "unexpected token."},
    {"BadInitialiserOfGlobal", "int g = nothing;\n", "unknown token error."},
    {"IncludeMissingSource", "#include \"nothing\"\n", "include error: source not found."},
    {"IncludeMainItself", "#include \"main\"\n", "syntactic error: reduplicate included-name."},
    {"IncludeOnLastLine", "#include \"main\"", "syntactic error: reduplicate included-name."},
    {"DefineWithoutValue", "#define X\n", "syntactic error:spacer expected but not found."},
    {"AsmOutsideBraces", "void f() { _asm mov r1,1 }\n", "unexpected lexeme."},
};

// Uses the case name instead of an index, giving names such as
// Compiler/CompileErrors.ReportTheirCause/EmptyArray, which stay the same when rows are inserted
// or moved.
INSTANTIATE_TEST_SUITE_P(Compiler, CompileErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompileReport, NoMainSourceGivesOnlyTheMessage) {
    Compiled result = compile_sources({"#name \"lib\"\nint x;\n"});
    EXPECT_FALSE(result.ok);
    // Compares the complete messages, so this failure is also shown to add no "Compile
    // terminated." line.
    EXPECT_EQ(result.messages, "\nCode of name was not existed\n");
}

// The include names a registered source, so the missing line break is the only thing wrong. The
// table's IncludeOnLastLine also lacks the line break but includes main itself, and there the
// repeated name is what gets reported.
TEST(CompileReport, IncludeOnTheLastLineNeedsALineBreak) {
    Compiled result =
        compile_sources({"#name \"lib\"\nint x;\n", "#name \"main\"\n#include \"lib\""});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.first, "syntactic error:include on last line without newline");
}

TEST(CompileReport, ContextIsThe200CharactersBeforeTheFailure) {
    std::string padding;
    // Gives 350 characters: ten declarations of 8 and thirty of 9. That is more than the 200 the
    // context can hold, so the test sees it cut at its full length.
    for (int i = 0; i < 40; ++i)
        padding += "int v" + std::to_string(i) + ";\n";
    Compiled result = compile_main(padding + "void f() { nothing(); }\n");
    ASSERT_FALSE(result.ok);
    const std::string tail = "\nERROR:Compile terminated.\n";
    // The exact size shows that the messages hold the context and the closing report and nothing
    // else: 200 + 27 = 227 characters. The specific cause is therefore not in this text.
    ASSERT_EQ(result.messages.size(), 200 + tail.size());
    // The source has a space between "f()" and the brace, but the expected context has none: the
    // excerpt comes from the text as already processed, not from the source as written. It runs up
    // to and including the failing call.
    EXPECT_NE(result.messages.find("int v39;\nvoid f(){ nothing();"), std::string::npos);
}

TEST(CompileReport, LineNumbersPointAtTheRegisteredSource) {
    // Comments, blank lines and an include shift nothing in the numbering.
    Compiled result = compile_sources({
        "#name \"lib\"\n// first\n\nint lib_value;\n/* two\nlines */\nint lib_bad = missing;\n",
        "#name \"main\"\n\n// comment\n#include \"lib\"\n\nvoid main() {\n  int ok;\n  ok = "
        "undefined_call();\n}\n",
    });
    ASSERT_FALSE(result.ok);
    // The library's bad initialiser is included above main, yet the call inside main is reported
    // first. The second build needs a valid main for the initialiser's error to show.
    EXPECT_EQ(result.first, "Function name undefined.");
    EXPECT_EQ(result.line, 8);

    Compiled boot = compile_sources({
        "#name \"lib\"\n// first\n\nint lib_value;\n/* two\nlines */\nint lib_bad = missing;\n",
        "#name \"main\"\n#include \"lib\"\nvoid main() { }\n",
    });
    ASSERT_FALSE(boot.ok);
    EXPECT_EQ(boot.first, "unknown token error.");
    EXPECT_EQ(boot.line, 7);
}

// A result of 1 means registered and 0 refused. The calls share one job and their order matters:
// the second "a" is a duplicate only because the first was accepted, and the job still takes
// sources after a refusal. "#NAME" works as the directive, while "a" and "A" are different names.
TEST(CompileReport, RegistrationRefusesSourcesWithoutANameOrTwiceTheSameName) {
    CompilerPool mem;
    CompileJob job;
    compile_job_init(&job, &mem.pool);
    EXPECT_EQ(compile_job_add_source(&job, "int x;\n"), 0);
    EXPECT_EQ(compile_job_add_source(&job, "/* header */\n#NAME \"a\"\nint x;\n"), 1);
    EXPECT_EQ(compile_job_add_source(&job, "#name \"a\"\nint y;\n"), 0);
    EXPECT_EQ(compile_job_add_source(&job, "#name \"A\"\nint y;\n"), 1);
    // The name "b" is new, so the refusal comes from the string left open at the end of the line.
    EXPECT_EQ(compile_job_add_source(&job, "#name \"b\"\nstring s = \"open\n"), 0);
    compile_job_free(&job);
}

// The structural limits: the largest allowed shape compiles, one beyond it fails with a message
// that names the limit (instead of running the pool out somewhere later).
TEST(CompileReport, StructuralLimitsAreNamed) {
    // Makes one "if" and length - 1 "else if" lines, all in one function. A length of 3 compares a
    // with 0, 1 and 2.
    auto chain = [](int length) {
        std::string body = "int f(int a) {\n if (a == 0) a = 1;\n";
        for (int i = 1; i < length; ++i) {
            body += " else if (a == " + std::to_string(i) + ") a = 2;\n";
        }
        return body + " return a;\n}\n";
    };
    auto functions = [](int count) {
        std::string body;
        for (int i = 0; i < count; ++i)
            body += "int f" + std::to_string(i) + "() { return 1; }\n";
        return body;
    };
    struct Case {
        std::string body;
        const char* message; // none: compiles
    };
    // The limits come from the constants, but the expected messages spell out 4096, so changing a
    // limit means changing these texts too. Functions stop 64 short of theirs in the passing case
    // because host functions count as well, and compile_main puts the test hosts before the body.
    const Case cases[] = {
        {chain(kMaxOpenBlocks - 2), nullptr},
        {chain(kMaxOpenBlocks + 1), "More than 4096 blocks open at once (each \"else if\" of a "
                                    "chain keeps one open): split the chain or the nesting"},
        {functions(kMaxFunctions - 64), nullptr},
        {functions(kMaxFunctions + 1), "More than 4096 functions (host, inline and exported "
                                       "together)"},
    };
    for (const Case& c : cases) {
        Compiled result = compile_main(c.body);
        if (c.message == nullptr) {
            EXPECT_TRUE(result.ok) << result.messages;
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.first, c.message);
        }
    }
}

TEST(CompileReport, ANulByteInASourceIsAnErrorWithItsLine) {
    CompilerPool mem;
    CompileJob job;
    compile_job_init(&job, &mem.pool);
    const char text[] = "#name \"main\"\nint x;\nint y;\0 int z;\n";
    // The refused text must not leave its name behind: the shortened text registers as "main" in
    // the same job below, and a name already taken would be refused.
    EXPECT_EQ(compile_job_add_source_text(&job, text, sizeof text - 1), 0);
    EXPECT_EQ(job.diagnostic.line, 3);
    EXPECT_STREQ(job.diagnostic.message,
                 "A NUL byte (character 0) in the source: a script is text");
    EXPECT_NE(std::string(job.messages).find("(line 3)"), std::string::npos);
    // Without one, the text registers as with compile_job_add_source.
    EXPECT_EQ(compile_job_add_source_text(&job, text, static_cast<int32_t>(strlen(text))), 1);
    compile_job_free(&job);
}

} // namespace
} // namespace lq::test

namespace lq::test {
namespace {

// The braces make this an inline block the compiler accepts, so the unknown mnemonic is found only
// when the generated text is assembled. The report is then the assembler's, without the compiler's
// termination line.
TEST(CompileReport, AssemblyFailuresOfInlineAssemblyAreReported) {
    ScriptRun run = run_main("void main() {\n_asm {\nFOO R1\n}\n}\n");
    EXPECT_FALSE(run.built);
    EXPECT_EQ(run.messages, "\nERROR:Assembly failed: unknown mnemonic\n");
}

} // namespace
} // namespace lq::test
