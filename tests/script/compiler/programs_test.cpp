// Whole programs compiled, assembled and run on the machine, checked by what they print.
#include <gtest/gtest.h>

#include "compile_support.h"

namespace lq::test {
namespace {

// Small script programs are run through the whole toolchain and judged by their printed text, with
// separate tests for threads, include and define, nesting limits, long names and array sizes. Each
// row of the table becomes a test of its own through the parameterised fixture, which passes the
// row's source to run_main and compares the result. The remaining tests build their sources in
// code, mostly because the text is too long or repetitive to write out. Where a program must be
// refused, only the compile step is used and its first message is checked.
struct ProgramCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Holds no "#name" line, without which registration refuses a source, so it goes through
    // run_main instead of being registered as it stands.
    const char* source;
    // The complete output, compared exactly. Each print call ends its text with a line break, so
    // two calls printing "equal" and "differ" are expected as "equal\ndiffer\n".
    const char* output;
};

class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, PrintWhatTheyCompute) {
    const ProgramCase& c = GetParam();
    ScriptRun run = run_main(c.source);
    // These are expectations, not assertions, so a failing program shows its compiler messages,
    // its run error and its output together.
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.error, "");
    // Checked apart from the output, since a program can print all the right text and still not
    // reach its end.
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.output, c.output);
}

// Expected values are worked out by hand from the source. In the first row the squares of 1 to 10
// sum to 385, and taking away 7 while the sum is above 300 passes 301 and stops at 294. In the
// switch row, 2 is listed by two cases: the first one breaks, so only "small," is added. For 3,
// continue skips the line that appends the number, so "3;" is absent. In the logical operator row
// all four touch calls run, so count is 4, followed by 1, -1 and 1, giving "41-11".
const ProgramCase kPrograms[] = {
    {"LoopsAndArithmetic",
     "void main() {\n"
     "  int i; int sum = 0;\n"
     "  for (i = 1; i <= 10; i++) sum = sum + i * i;\n"
     "  while (sum > 300) { sum = sum - 7; }\n"
     "  print(string(sum) + \" \" + string(17 % 5) + \" \" + string(-7 / 2) + \" \" + string(1 << "
     "4 | 3));\n"
     "}\n",
     "294 2 -3 19\n"},
    {"RecursionAndPrototypes",
     "int fib(int n);\n"
     "void main() { print(string(fib(20))); }\n"
     "int fib(int n) {\n"
     "  if (n < 2) return n;\n"
     "  return fib(n - 1) + fib(n - 2);\n"
     "}\n",
     "6765\n"},
    {"FloatsAndConversions",
     "float half(int n) { return n / 2.0; }\n"
     "void main() {\n"
     "  float f = 3;\n"
     "  int i = 7.9;\n"
     "  f = f * half(3);\n"
     "  print(string(f) + \" \" + string(i) + \" \" + string(int(\"42\") + 1) + \" \" + "
     "string(float(\"2.5\") * 2));\n"
     "}\n",
     "4.500000 7 43 5.000000\n"},
    {"StringsAndCharacters",
     "void main() {\n"
     "  string s = \"abc\";\n"
     "  s = s + 'd' + 65;\n"
     "  int n = strlen(s);\n"
     "  string t = \"\";\n"
     "  int i;\n"
     "  for (i = n - 1; i >= 0; i--) t = t + s[i];\n"
     "  s[0] = 'X';\n"
     "  print(s + \" \" + t + \" \" + string(n) + \" \" + string(s[1]));\n"
     "  if (s == \"XbcdA\") print(\"equal\");\n"
     "  if (s != \"abc\") print(\"differ\");\n"
     "}\n",
     "XbcdA Adcba 5 98\nequal\ndiffer\n"},
    {"MemoryBlocks",
     "void main() {\n"
     "  memory m = @4142@;\n"
     "  m = m + 67 + @44@;\n"
     "  m[0] = 'a';\n"
     "  print(string(memlen(m)) + \" \" + string(m[1]) + \" \" + string(m));\n"
     "  memory n = memory(\"xy\");\n"
     "  print(string(memlen(n) > 2));\n"
     "}\n",
     "4 66 aBCD\n1\n"},
    {"StructsArraysAndPointers",
     "struct Point { int x; int y; };\n"
     "struct Shape { string name; Point corner; int tags[2]; };\n"
     "Point pts[3];\n"
     "int sum_x(Point* p, int n) {\n"
     "  int i; int total = 0;\n"
     "  for (i = 0; i < n; i++) total = total + p[i].x;\n"
     "  return total;\n"
     "}\n"
     "void bump(int* v) { *v = *v + 100; }\n"
     "void main() {\n"
     "  int i;\n"
     "  for (i = 0; i < 3; i++) { pts[i].x = i * 10; pts[i].y = i; }\n"
     "  int total = 5;\n"
     "  total = total + pts[2].x;\n"
     "  Shape s;\n"
     "  s.name = \"box\";\n"
     "  s.corner.x = 4;\n"
     "  s.tags[1] = 9;\n"
     "  Point* p;\n"
     "  p = &s.corner;\n"
     "  p->y = 6;\n"
     "  bump(&total);\n"
     "  int arr[4];\n"
     "  arr[3] = 2;\n"
     "  int* q = arr;\n"
     "  q[3] = q[3] * 21;\n"
     "  print(string(total) + \" \" + string(sum_x(pts, 3)) + \" \" + s.name + \" \" + "
     "string(s.corner.x + s.corner.y + s.tags[1]) + \" \" + string(arr[3]));\n"
     "}\n",
     "125 30 box 19 42\n"},
    {"StructCopyAndLocalStructs",
     "struct Pair { int a; string b; };\n"
     "Pair g;\n"
     "void main() {\n"
     "  Pair local;\n"
     "  local.a = 3; local.b = \"three\";\n"
     "  g = local;\n"
     "  local.a = 4;\n"
     "  print(string(g.a) + g.b + string(local.a));\n"
     "}\n",
     "3three4\n"},
    {"GlobalsWithInitialisers",
     "int base = 40;\n"
     "int answer = base + 2;\n"
     "float ratio = 0.5;\n"
     "string names[2];\n"
     "string label = \"n=\";\n"
     "void main() {\n"
     "  names[1] = names[1] + \"one\";\n"
     "  print(label + string(answer) + \" \" + string(ratio) + \" \" + names[0] + names[1]);\n"
     "}\n",
     "n=42 0.500000 one\n"},
    {"SwitchCaseBreakAndContinue",
     "void main() {\n"
     "  int i; string out = \"\";\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    switch (i) {\n"
     "      case (0) { out = out + \"zero,\"; }\n"
     "      case (1; 2) { out = out + \"small,\"; break; }\n"
     "      case (3) { continue; }\n"
     "      case (2; 4) { out = out + \"two-or-four,\"; }\n"
     "    }\n"
     "    out = out + string(i) + \";\";\n"
     "  }\n"
     "  print(out);\n"
     "}\n",
     "zero,0;small,1;small,2;two-or-four,4;5;\n"},
    {"ReturnInsideSwitchKeepsTheStackBalanced",
     "string name(int n) {\n"
     "  int keep = 7;\n"
     "  switch (n) {\n"
     "    case (1) { switch (n + 1) { case (2) return \"one\"; } }\n"
     "    case (2) return \"two\";\n"
     "  }\n"
     "  return \"many\" + string(keep);\n"
     "}\n"
     "void main() {\n"
     "  int i;\n"
     "  for (i = 1; i <= 3; i++) print(name(i));\n"
     "  i = 0;\n"
     "  while (i < 3) { i++; switch (i) { case (2) continue; } print(\"loop\" + string(i)); }\n"
     "}\n",
     "one\ntwo\nmany7\nloop1\nloop3\n"},
    {"CaseValuesThatAreExpressions",
     "int two() { return 2; }\n"
     "void main() {\n"
     "  int i; string s = \"abc\";\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    switch (i + 97) { case (s[1]; two() + 97) print(\"hit\" + string(i)); }\n"
     "  }\n"
     "}\n",
     "hit1\nhit2\n"},
    {"IfElseChains",
     "string sign(int v) {\n"
     "  if (v < 0) return \"neg\";\n"
     "  else if (v == 0) return \"zero\";\n"
     "  else { return \"pos\"; }\n"
     "}\n"
     "void main() {\n"
     "  print(sign(-3) + sign(0) + sign(9));\n"
     "  if (1) if (0) print(\"no\"); else print(\"inner else\");\n"
     "}\n",
     "negzeropos\ninner else\n"},
    {"LogicalOperatorsEvaluateBothSides",
     "int count = 0;\n"
     "int touch(int v) { count++; return v; }\n"
     "void main() {\n"
     "  if (touch(0) && touch(1)) print(\"no\");\n"
     "  if (touch(1) || touch(0)) print(\"yes\");\n"
     "  print(string(count) + string(!0) + string(~0) + string(3 > 2.5));\n"
     "}\n",
     "yes\n41-11\n"},
    {"CaseInsensitiveNames",
     "void Main() {\n"
     "  INT Counter = 1;\n"
     "  While (counter < 3) COUNTER++;\n"
     "  Print(String(counter));\n"
     "}\n",
     "3\n"},
    {"InlineAssembly",
     "int g = 5;\n"
     "void main() {\n"
     "  int x = 2;\n"
     "  _asm {\n"
     "    ADD x, g\n"
     "    MUL g, 10\n"
     "  }\n"
     "  print(string(x) + \" \" + string(g));\n"
     "}\n",
     "7 50\n"},
    {"FloatsBeyondTheIntegerRange",
     "void main() { float g = 4000000000.0; float h = 65536.0 * 65536.0;\n"
     "  print(string(g / 1000000.0) + \" \" + string(h / 65536.0)); }\n",
     "4000.000000 65536.000000\n"},
    {"CommaOperatorAndHex",
     "void main() { int a; int b; a = 1, b = 0x1F; print(string(a + b)); }\n", "32\n"},
    // A backslash takes the character after it along, so an escaped backslash leaves the quote
    // to close the literal, in every pass: registration (an escaped quote keeps the comment
    // marker and spaces after it inside), the directive passes, the compiler and the assembler.
    // A character literal has no escapes: '\' is the backslash.
    {"LiteralsEndingInAnEscape",
     R"(string dir = "c:\\tmp\\";
#define TWO 2
#define SEP "\\"
void main() {
  string s = "a\\";
  print(s + " " + string(strlen(s)) + " " + string(s[1]) + " " + string(TWO));
  print("\\" + "|" + "\\\\" + "|" + "\\n" + "|" + "q\"" + "|" + "\\\"");
  print(dir + SEP + string('\'));
  if (s == "a" + '\') print("same");
  print("[\"  x  //  y\"]"); // a "comment" after an escaped quote
}
)",
     "a\\ 2 92 2\n\\|\\\\|\\n|q\"|\\\"\nc:\\tmp\\\\92\nsame\n[\"  x  //  y\"]\n"},
    // An element's first member sits at offset 0, which leaves the element's address and the
    // other operand's load on adjacent lines for the optimiser: every kind of first member,
    // compared with locals, parameters, globals, literals and on either side.
    {"FirstMembersOfElementsBesideOtherOperands",
     R"(struct P { string key; int n; };
struct Q { int k; string s; };
struct F { float x; int n; };
P ps[3];
Q qs[3];
F fs[2];
string g = "b";
int gv = 5;
int find(string name) {
  int p;
  for (p = 0; p < 3; p++) if (ps[p].key == name) return p;
  return -1;
}
int through(P* p, string name) { return p->key == name; }
void main() {
  string name = "b"; int v = 5; int i = 1; float f = 1.5; P lp[2];
  ps[1].key = "b"; qs[1].k = 5; fs[1].x = 1.5; lp[1].key = "b";
  print(string(ps[i].key == name) + string(name == ps[i].key) + string(ps[i].key == g) +
        string(ps[1].key == name) + string(ps[i].key != name) + string(lp[i].key == name) +
        string(ps[i].key == "b"));
  print(string(qs[i].k == v) + string(qs[i].k == gv) + string(qs[i].k - v) +
        string(qs[i].k < v) + string(v == qs[i].k) + string(qs[i].k + v));
  print(string(fs[i].x == f) + " " + string(fs[i].x * f));
  print(string(find("b")) + " " + string(find("z")) + " " + string(through(&ps[1], name)));
}
)",
     "1111011\n1100110\n1 2.250000\n1 -1 1\n"},
};

// Registers one test per row, named like Compiler/Programs.PrintWhatTheyCompute/IfElseChains. The
// rows are copied here, but their pointers stay valid because they refer to string literals.
INSTANTIATE_TEST_SUITE_P(Compiler, Programs, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Threads, RunSideBySideWithSleep) {
    // The order of the lines rests on the sleep times. The worker prints at about 0, 10 and 20,
    // while main first waits 5 and prints at about 5, 15 and 25, so each falls halfway between two
    // turns of the other. Without the first sleep(5) both would wake at about the same moments and
    // the order would not be settled by the times.
    ScriptRun run =
        run_main("#runtime thread 2\n"
                 "int turn = 0;\n"
                 "export void worker() {\n"
                 "  int i;\n"
                 "  for (i = 0; i < 3; i++) { print(\"worker \" + string(i)); sleep(10); }\n"
                 "}\n"
                 "void main() {\n"
                 "  createthread(\"worker\");\n"
                 "  int i;\n"
                 "  sleep(5);\n"
                 "  for (i = 0; i < 3; i++) { print(\"main \" + string(i)); sleep(10); }\n"
                 "}\n");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, "worker 0\nmain 0\nworker 1\nmain 1\nworker 2\nmain 2\n");
}

TEST(Preprocessing, IncludeAndDefineBuildOneProgram) {
    // Covers two rules at once. The library's own define is replaced inside greet, yet the literal
    // "GREETING" passed by main keeps its text, so each line reads "hello GREETING". The loop
    // bound is written in lower case and still finds TIMES, which gives three lines.
    ScriptRun run = run_sources({
        "// a library with its own name\n#name \"lib\"\n#define GREETING \"hello \"\n"
        "string greet(string who) { return GREETING + who; }\n",
        main_source(
            "#include \"lib\"\n#define TIMES 3\n"
            "void main() { int i; for (i = 0; i < times; i++) print(greet(\"GREETING\")); }\n"),
    });
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.output, "hello GREETING\nhello GREETING\nhello GREETING\n");
}

TEST(Limits, DeepNestingFailsWithAReport) {
    // 2,000 opening parentheses around a single 1, closed by as many, so that depth is the only
    // thing wrong with the source. The compiler must answer with a message instead of running out
    // of stack.
    std::string nested(2000, '(');
    nested += "1" + std::string(2000, ')');
    Compiled deep = compile_main("void main() { int x = " + nested + "; }\n");
    EXPECT_FALSE(deep.ok);
    EXPECT_EQ(deep.first, "Expression nested too deeply.");

    // Here the depth comes from calls used as arguments: 500 in the string and one more around it,
    // 501 in all. Parentheses and calls must both run into the limit and give the same message.
    std::string calls;
    for (int i = 0; i < 500; ++i)
        calls += "f(";
    calls += "1" + std::string(500, ')');
    Compiled call_chain =
        compile_main("int f(int v) { return v; }\nvoid main() { f(" + calls + "); }\n");
    EXPECT_FALSE(call_chain.ok);
    EXPECT_EQ(call_chain.first, "Expression nested too deeply.");
}

TEST(Limits, LongExpressionsAndDeepBlocksCompile) {
    // The counterpart of the nesting test: 600 additions in a row make an expression long but not
    // deep, since no operand is itself nested, so the limit must not count them.
    std::string sum = "0";
    for (int i = 0; i < 600; ++i)
        sum += "+x";
    // Each "if (x) " is the body of the one before, so the final assignment sits 600 statements
    // deep.
    std::string ifs;
    for (int i = 0; i < 600; ++i)
        ifs += "if (x) ";
    ScriptRun run = run_main("void main() { int x = 1; int y = " + sum + "; " + ifs +
                             "y = y + 1; print(string(y)); }\n");
    EXPECT_EQ(run.messages, "");
    // With x at 1 the sum is 0 + 600 = 600. Every condition holds, so the innermost statement adds
    // 1 and gives 601. A lost term or a skipped branch would change the number.
    EXPECT_EQ(run.output, "601\n");
}

} // namespace
} // namespace lq::test

namespace lq::test {
namespace {

TEST(Names, LongVariableNamesKeepTheirOwnCells) {
    // Two locals that differ only after their 191st character.
    const std::string a(191, 'a');
    // 192 characters, and the string variable below adds a "c" for 193. Cut to 191 characters, all
    // three names would be the same.
    const std::string b = a + "b";
    ScriptRun run =
        run_main("void main() { int " + a + "; int " + b + " = 5; string " + b +
                 "c; print(string(" + a + ") + string(" + b + ") + " + b + "c + \".\"); }\n");
    EXPECT_EQ(run.messages, "");
    // The first variable is never assigned and prints 0, the second prints its 5, and the string
    // is empty, so only the full stop follows. Shared cells would show 5 in the first place or
    // disturb the string.
    EXPECT_EQ(run.output, "05.\n");
}

TEST(Limits, CellCountsStayWithin32Bits) {
    // 2,048 arrays of the largest size need 2^31 cells: one more than a slot can count.
    std::string globals;
    // Globals and locals are built as separate sources, so that each kind meets the limit without
    // the other's arrays adding to its count.
    std::string locals;
    // Each array has 2^20 elements. After 2,047 of them the count is 2,146,435,072, still below
    // the signed 32-bit maximum of 2,147,483,647, so the last array is the one that crosses it.
    for (int i = 0; i < 2048; ++i) {
        globals += "int g" + std::to_string(i) + "[1048576];\n";
        locals += "int l" + std::to_string(i) + "[1048576];\n";
    }
    // The globals are compiled without a main function, and the array must still be what the first
    // message complains about.
    Compiled global_cells = compile_main(globals);
    EXPECT_FALSE(global_cells.ok);
    EXPECT_EQ(global_cells.first, "Invalid array");
    // The same declarations inside a function body, where the total must be refused with the same
    // message instead of wrapping to a negative size.
    Compiled local_cells = compile_main("void main() {\n" + locals + "}\n");
    EXPECT_FALSE(local_cells.ok);
    EXPECT_EQ(local_cells.first, "Invalid array");
}

TEST(Names, TheLongestFunctionNameStillAssembles) {
    // The name appears both where the function is defined and where it is called, so the two must
    // still match after assembly. The call passes 1 and prints 2 only if it reaches this function.
    const std::string name(41, 'f');
    ScriptRun run =
        run_main("int " + name + "(int v) { return v + 1; }\nvoid main() { print(string(" + name +
                 "(1))); }\n");
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.output, "2\n");
}

} // namespace
} // namespace lq::test
