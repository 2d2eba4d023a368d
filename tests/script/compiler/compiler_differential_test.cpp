// The compiler against its frozen predecessor: the same sources must give the same result, byte
// for byte - assembly text, report, diagnostic and exports - on every script of the repository,
// the manuals' examples, generated scripts, damaged copies of all of them, and random statements
// built to meet the places where reading the main pass's lexemes could differ from splitting
// the collected text again (adjacent words, points, bars, literals, line breaks in literals).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "script/compiler/compiler_pair.h"
#include "script/compiler/generated_script.h"
#include "script/compiler/manual_examples.h"

namespace lq::test {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const std::string& stdlib_source() {
    static const std::string text = read_file(std::string(LQ_SOURCE_DIR) + "/assets/stdlib.h");
    return text;
}

struct Case {
    std::string name;
    std::string text;
};

std::vector<Case> repository_scripts() {
    std::vector<Case> cases;
    const std::filesystem::path root(LQ_SOURCE_DIR);
    for (const char* folder :
         {"assets", "tests", "fuzz/corpus/compile", "fuzz/corpus/compile_mutated", "bench"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string path = entry.path().string();
            const bool script = entry.path().extension() == ".c";
            const bool corpus = path.find("/fuzz/corpus/") != std::string::npos;
            if (!script && !corpus) continue;
            cases.push_back({path, read_file(entry.path())});
        }
    }
    for (const char* manual :
         {"docs/script-language.md", "docs/host-functions.md", "docs/launcher.md"}) {
        int n = 0;
        for (const std::string& example : manual_examples(read_file(root / manual))) {
            cases.push_back({std::string(manual) + "#" + std::to_string(n++), example});
        }
    }
    cases.push_back({"generated 1250", generated_script(1250)});
    return cases;
}

// Cut at a byte, a line dropped, a bracket or quote removed: failures at every kind of place.
std::vector<Case> damaged(const Case& original, int32_t count, std::mt19937* rng) {
    std::vector<Case> cases;
    const std::string& text = original.text;
    if (text.size() < 2) return cases;
    for (int32_t k = 0; k < count; ++k) {
        std::string copy = text;
        const size_t spot = (*rng)() % text.size();
        switch (k % 4) {
        case 0:
            copy.resize(spot);
            break;
        case 1: {
            const size_t begin = text.rfind('\n', spot);
            const size_t end = text.find('\n', spot);
            if (begin == std::string::npos || end == std::string::npos) continue;
            copy.erase(begin, end - begin);
            break;
        }
        default: {
            const char* wanted = k % 4 == 2 ? "(){}[]" : "\"';,.|@";
            const size_t found = text.find_first_of(wanted, spot);
            if (found == std::string::npos) continue;
            copy.erase(found, 1);
            break;
        }
        }
        cases.push_back({original.name + "~" + std::to_string(k), copy});
    }
    return cases;
}

// Fragments that meet at every seam: words that join, numbers with points, operators made of
// several delimiters, literals with spaces, escapes and line breaks inside.
constexpr const char* kFragments[] = {
    "i",        "n",        "s",       "f",      "t",         "p",      "m",      "h",
    "arr",      "print",    "step",    "len",    "0",         "1",      "42",     "3.5",
    "1.",       ".5",       "2.25",    "0x1F",   "0XG",       "1e3",    "t.a",    "t.b",
    "p->a",     "arr[i]",   "s[1]",    "m[0]",   "+",         "-",      "*",      "/",
    "%",        "&",        "|",       "^",      "~",         "!",      "=",      "==",
    "!=",       "<",        ">",       "<=",     ">=",        "<<",     ">>",     "&&",
    "||",       "++",       "--",      "->",     ".",         ",",      "(",      ")",
    "[",        "]",        "\"a b\"", "\"\"",   "\"q\\\"\"", "'x'",    "'xy'",   "@ab@",
    "@@",       "int",      "float",   "string", "strlen",    "memlen", "memory", "step(1,s)",
    "\"l\nb\"", "\"t\tb\"", "\"c\r\"", "|a|",    "a.b.c",     "1.2.3",  "x1",     "a|b",
};

constexpr const char* kSeams[] = {"", "", "", " ", "  ", "\t", "\n", " \n "};

std::string random_expression(std::mt19937* rng) {
    std::string text;
    const int32_t parts = 1 + static_cast<int32_t>((*rng)() % 9);
    for (int32_t k = 0; k < parts; ++k) {
        if (k > 0) text += kSeams[(*rng)() % std::size(kSeams)];
        text += kFragments[(*rng)() % std::size(kFragments)];
    }
    return text;
}

// Well-formed expressions of each type, with the same seams, so that most statements compile.
constexpr const char* kIntOperands[] = {
    "i",   "n",       "42", "0x1F",   "arr[i]", "t.a", "p->a", "step(n, s)",  "strlen(s)",
    "'x'", "(n + 1)", "g",  "int(f)", "-n",     "~i",  "!n",   "arr[ i + 1 ]"};
constexpr const char* kIntOperators[] = {"+",  "-",  "*", "|", "&",  "^",  "<<", ">>",
                                         "==", "!=", "<", ">", "<=", ">=", "&&", "||"};
constexpr const char* kFloatOperands[] = {"f", "3.5", "2.25", "t.b", "p->b", "float(n)", "1"};
constexpr const char* kFloatOperators[] = {"+", "-", "*", "/"};
constexpr const char* kStringOperands[] = {"s",         "\"a b\"", "gs",         "t.c",
                                           "string(i)", "\"\"",    "\"q\\\"x\"", "\"l\nb\""};

template <size_t N, size_t M>
std::string chain(std::mt19937* rng, const char* const (&operands)[N],
                  const char* const (&operators)[M]) {
    std::string text = operands[(*rng)() % N];
    const int32_t count = static_cast<int32_t>((*rng)() % 4);
    for (int32_t k = 0; k < count; ++k) {
        text += kSeams[(*rng)() % std::size(kSeams)];
        text += operators[(*rng)() % M];
        text += kSeams[(*rng)() % std::size(kSeams)];
        text += operands[(*rng)() % N];
    }
    return text;
}

std::string well_formed_expression(std::mt19937* rng) {
    static constexpr const char* kPlus[] = {"+"};
    switch ((*rng)() % 6) {
    case 0:
        return "f = " + chain(rng, kFloatOperands, kFloatOperators);
    case 1:
        return "s = " + chain(rng, kStringOperands, kPlus);
    case 2:
        return "n = " + chain(rng, kIntOperands, kIntOperators);
    default:
        return chain(rng, kIntOperands, kIntOperators);
    }
}

constexpr const char* kStatements[] = {
    "    %;\n",
    "    if (%) { n = 1; }\n",
    "    if (%) n = 2; else n = 3;\n",
    "    while (%) n = n - 1;\n",
    "    for (%; %; %) { i = i + 1; }\n",
    "    switch (%) { case (%) { n = 0; } case (1; %) { break; } }\n",
    "    return %;\n",
    "    int q = %;\n",
    "    _asm { MOV R1,% }\n",
};

// Directives and broken literals before the program: the preprocessor's passes meet them.
constexpr const char* kPreambles[] = {
    "",
    "",
    "",
    "#define K 3\n",
    "#include \"stdlib.h\"\n",
    "#DEFINE W n + \"#x\"\n",
    "string q = \"#include\";\n",
    "string u = \"open;\n",
    "int c = 'a;\n",
    "#include\n",
    "#define\n",
    "int d = '#';\n",
    "string e = \"a\\\"#\";\n",
};

std::string random_script(std::mt19937* rng) {
    std::string text = std::string("#name \"main\"\n") +
                       kPreambles[(*rng)() % std::size(kPreambles)] +
                       "host int print(string text);\n"
                       "struct T { int a; float b; string c; };\n"
                       "int g = 1;\nstring gs = \"g\";\n"
                       "int step(int v, string w) { return v; }\n"
                       "int body(int n, string s) {\n"
                       "    int i; float f; T t; T* p; memory m; handle h; int arr[4];\n"
                       "    p = &t;\n";
    const int32_t count = 1 + static_cast<int32_t>((*rng)() % 6);
    for (int32_t k = 0; k < count; ++k) {
        for (const char* c = kStatements[(*rng)() % std::size(kStatements)]; *c != 0; ++c) {
            if (*c == '%') {
                text += (*rng)() % 4 == 0 ? random_expression(rng) : well_formed_expression(rng);
            } else {
                text += *c;
            }
        }
    }
    text += "    return 0;\n}\nvoid main() { body(1, \"x\"); }\n";
    return text;
}

// The pools are as small as the scripts allow, so that the many compilations stay quick.
constexpr uint32_t kScriptPool = 8u << 20;

// Whether the current compiler compiled it.
bool expect_same(const Case& c, uint32_t pool_bytes = kScriptPool) {
    const CompileOutcome current = compile_current({stdlib_source(), c.text}, pool_bytes);
    const CompileOutcome reference = compile_reference({stdlib_source(), c.text}, pool_bytes);
    EXPECT_EQ(compiler_difference(current, reference), "") << c.name << "\n"
                                                           << c.text.substr(0, 2000);
    return current.ok != 0;
}

TEST(CompilerDifferential, RepositoryScriptsAndDamagedCopies) {
    std::mt19937 rng(15);
    const std::vector<Case> scripts = repository_scripts();
    ASSERT_GT(scripts.size(), 100u);
    for (const Case& c : scripts) {
        expect_same(c);
        for (const Case& d : damaged(c, 8, &rng))
            expect_same(d);
    }
}

TEST(CompilerDifferential, LargeGeneratedScript) {
    expect_same({"generated 10000", generated_script(10000)}, 32u << 20);
}

TEST(CompilerDifferential, RandomStatementsAtTheSeams) {
    std::mt19937 rng(2026);
    int32_t compiled = 0;
    for (int32_t k = 0; k < 20000; ++k) {
        const Case c{"random " + std::to_string(k), random_script(&rng)};
        compiled += expect_same(c) ? 1 : 0;
        if (HasFailure()) break;
    }
    // Enough of them compile for the good paths to be compared too.
    EXPECT_GT(compiled, 2000);
}

// A pool too small for the build: both fail cleanly or both give the same text. Where the
// pool runs out may move, so a failure on one side only is no fault unless it is not a memory
// failure.
TEST(CompilerDifferential, SmallPools) {
    const Case c{"generated 1250", generated_script(1250)};
    for (uint32_t bytes = 64u << 10; bytes <= (4u << 20); bytes += 61u << 10) {
        const CompileOutcome current = compile_current({stdlib_source(), c.text}, bytes);
        const CompileOutcome reference = compile_reference({stdlib_source(), c.text}, bytes);
        if (!current.registered || !reference.registered) continue;
        if (current.ok != 0 && reference.ok != 0) {
            EXPECT_EQ(compiler_difference(current, reference), "") << bytes;
        } else if (current.ok == 0) {
            EXPECT_NE(current.messages.find("ERROR:Compile terminated."), std::string::npos)
                << bytes;
        }
    }
}

} // namespace
} // namespace lq::test
