// Source registration and the "#INCLUDE" and "#DEFINE" passes.
#include <gtest/gtest.h>

#include "compile_support.h"

namespace lq::test {
namespace {

// The text a source is registered with.
std::string registered(const std::string& source) {
    CompilerPool mem;
    CompileJob job;
    compile_job_init(&job, &mem.pool);
    std::string text = "(refused)";
    if (compile_job_add_source(&job, source.c_str()) != 0) {
        text = static_cast<SourceEntry*>(vector_at(&job.sources, 0))->text.text;
    }
    compile_job_free(&job);
    return text;
}

TEST(Registration, StoresTheSortedTextAfterTheNameLine) {
    EXPECT_EQ(registered("// leading comment\n\n#name \"main\"\na  =  b  // note\n\n  c\n"),
              "a = b\nc\n");
    // Only the comma is a delimiter here, so the spacer before "=" stays.
    EXPECT_EQ(registered("#NAME \"x\"\nf(a ,b)\n"), "f(a,b)\n");
    // A backslash takes the byte after it along, as in the compiler: the escaped quote stays in
    // the literal with the "//" after it, and an escaped backslash leaves the quote to close it.
    EXPECT_EQ(registered("#name \"x\"\ns = \"a\\\" // kept\" // gone\n"),
              "s = \"a\\\" // kept\"\n");
    EXPECT_EQ(registered("#name \"x\"\ns = \"a\\\\\" // gone\n"), "s = \"a\\\\\"\n");
    EXPECT_EQ(registered("int x;\n"), "(refused)");
    EXPECT_EQ(registered("#name x\nint x;\n"), "(refused)");
    EXPECT_EQ(registered("#name  \"x\" int x;\n"), "(refused)");
}

TEST(Include, SplicesNestedSourcesByTheirExactName) {
    ScriptRun run = run_sources({
        "#name \"inner\"\nint inner_value = 2;\n",
        "#name \"Outer\"\n#include \"inner\"\nint outer() { return inner_value * 10; }\n",
        main_source("#include \"Outer\"\nvoid main() { print(string(outer())); }\n"),
    });
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.output, "20\n");

    Compiled wrong_case =
        compile_sources({"#name \"Lib\"\nint x;\n", "#name \"main\"\n#include \"lib\"\n"});
    EXPECT_EQ(wrong_case.first, "include error: source not found.");
    Compiled twice = compile_sources(
        {"#name \"lib\"\nint x;\n", "#name \"main\"\n#include \"lib\"\n#include \"lib\"\n"});
    EXPECT_EQ(twice.first, "syntactic error: reduplicate included-name.");
    Compiled quoted = compile_sources({"#name \"main\"\n#include 'lib'\n"});
    EXPECT_EQ(quoted.first, "syntactic error: include \"name\" expected but not found.");
    Compiled bare = compile_sources({"#name \"main\"\n#include lib\n"});
    EXPECT_EQ(bare.first, "syntactic error:include-name expected but not found.");
    // A long name is compared whole, not cut to a shorter one.
    const std::string short_name(254, 'n');
    Compiled long_name =
        compile_sources({"#name \"" + short_name + "\"\nint x;\n",
                         "#name \"main\"\n#include \"" + std::string(300, 'n') + "\"\n"});
    EXPECT_EQ(long_name.first, "include error: source not found.");
    Compiled trailing =
        compile_sources({"#name \"lib\"\nint x;\n", "#name \"main\"\n#include \"lib\" int y;\n"});
    EXPECT_EQ(trailing.first, "syntactic error:new line expected but not found.");
}

TEST(Define, ReplacesWholeWordsOutsideLiterals) {
    ScriptRun run = run_main("#define TOP 7 + 1\n"
                             "int topper = 3;\n"
                             "void main() { print(string(top * 2) + \" TOP \" + string(Top) + \" "
                             "\" + string(topper)); }\n"
                             "#define UNUSED 1");
    EXPECT_EQ(run.messages, "");
    // The value is pasted as written: 7 + 1 * 2.
    EXPECT_EQ(run.output, "9 TOP 8 3\n");
}

TEST(Define, TakesTheFirstValueAndDoesNotExpandValues) {
    // Expanded again, X and Y would swap forever; once, "int y" declares X.
    ScriptRun run = run_main("#define N 5\n#define N 6\n#define X Y\n#define Y X\n"
                             "int y = 4;\n"
                             "void main() { print(string(n) + string(y)); }\n");
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.output, "54\n");
}

} // namespace
} // namespace lq::test
