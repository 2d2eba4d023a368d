// Which console lines open a file, at which line, and how an editor command becomes words.
#include "app/error_place.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/status_line.h"

namespace lq {
namespace {

TEST(ErrorPlace, CompilerLinkerAndCMakeLinesNameTheirFileAndLine) {
    struct Case {
        const char* line;
        const char* file; // nullptr: the line opens nothing
        int32_t at;
        int32_t column;
    };
    const Case cases[] = {
        {"src/main.c:12:5: error: 'x' undeclared", "src/main.c", 12, 5},
        {"../../Lumenquill/a.cpp:7: warning: unused", "../../Lumenquill/a.cpp", 7, 0},
        {"  /abs/path/x.h:3:1: note: here", "/abs/path/x.h", 3, 1},
        {"C:\\eng\\src\\a.c:40:2: error: no", "C:\\eng\\src\\a.c", 40, 2},
        {"C:\\eng\\src\\a.c(40): error C2065: 'x'", "C:\\eng\\src\\a.c", 40, 0},
        {"src\\b.cpp(9,17): warning C4100: unused", "src\\b.cpp", 9, 17},
        {"CMake Error at CMakeLists.txt:23 (add_executable):", "CMakeLists.txt", 23, 0},
        {"CMake Warning (dev) at cmake/x.cmake:4 (message):", "cmake/x.cmake", 4, 0},
        {"/usr/bin/ld: main.c:5: undefined reference to `f'", "main.c", 5, 0},
        {"a b/c.c:2: error: spaces before the file end it", "a b/c.c", 2, 0},
        // Lines that name no place.
        {"[3/40] gcc -c src/a.c:1: -o a.o", nullptr, 0, 0},
        {"$ ninja -C build/linux", nullptr, 0, 0},
        {"ninja: build stopped: subcommand failed.", nullptr, 0, 0},
        {"The web server runs at http://127.0.0.1:8000/", nullptr, 0, 0},
        {"wasm-ld: error: main.o: undefined symbol: draw", nullptr, 0, 0},
        {"In file included from src/a.h:3,", nullptr, 0, 0},
        {"x.c:0: error: line zero", nullptr, 0, 0},
        {"", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        ErrorPlace place{};
        const int32_t found = error_place_parse(c.line, &place);
        if (c.file == nullptr) {
            EXPECT_EQ(found, 0) << c.line << " -> " << place.file;
            continue;
        }
        // The fields of place mean something only after a successful parse, so a miss ends the
        // test here.
        ASSERT_EQ(found, 1) << c.line;
        EXPECT_STREQ(place.file, c.file) << c.line;
        EXPECT_EQ(place.line, c.at) << c.line;
        EXPECT_EQ(place.column, c.column) << c.line;
    }
}

// Copies the words into strings, so that the comparisons below are by text.
std::vector<std::string> words_of(const CommandWords& words) {
    return std::vector<std::string>(words.word, words.word + words.count);
}

TEST(CommandWords, QuotesGroupAndNothingElseIsSpecial) {
    struct Case {
        const char* command;
        std::vector<std::string> words; // empty with ok false: refused
        // Needed beside the word list, because an empty command succeeds with no words while an
        // unclosed quote is refused.
        bool ok;
    };
    const Case cases[] = {
        {"code -g {file}:{line}", {"code", "-g", "{file}:{line}"}, true},
        {"  'my editor' \"a \\\"q\\\" b\"  x'y z'  ", {"my editor", "a \"q\" b", "xy z"}, true},
        {"ed ; rm -rf $HOME `id` $(id) | > x &",
         {"ed", ";", "rm", "-rf", "$HOME", "`id`", "$(id)", "|", ">", "x", "&"},
         true},
        {"C:\\Tools\\ed.exe {file}", {"C:\\Tools\\ed.exe", "{file}"}, true},
        {"ed 'unclosed", {}, false},
        {"", {}, true},
    };
    for (const Case& c : cases) {
        CommandWords words;
        EXPECT_EQ(command_words_split(c.command, &words) != 0, c.ok) << c.command;
        if (c.ok) {
            EXPECT_EQ(words_of(words), c.words) << c.command;
        }
    }
}

// Splitting comes before substitution, so the blank and the semicolon in "/a b/x;y.c" cannot break
// the word that holds them. The unknown column 0 is written as 1, giving "--goto=/a b/x;y.c:12:1".
TEST(CommandWords, TheFileAndLineReplaceTheirFieldsInsideEachWord) {
    CommandWords words;
    ASSERT_TRUE(command_words_split("ed --goto={file}:{line}:{column} -n", &words));
    CommandWords out;
    int32_t named = 0;
    ASSERT_TRUE(command_words_substitute(words, "/a b/x;y.c", 12, 0, &out, &named));
    EXPECT_EQ(named, 1);
    EXPECT_EQ(words_of(out), (std::vector<std::string>{"ed", "--goto=/a b/x;y.c:12:1", "-n"}));
    ASSERT_TRUE(command_words_split("ed +{line}", &words));
    // named was 1 from the call before. It must come back as 0, because this command has no {file}
    // field.
    ASSERT_TRUE(command_words_substitute(words, "/x.c", 3, 2, &out, &named));
    EXPECT_EQ(named, 0);
    // A result beyond the record is refused, not cut.
    ASSERT_TRUE(command_words_split("{file}{file}", &words));
    // One copy is half of kCommandTextMax; it is the two together that are refused.
    const std::string long_file(kCommandTextMax / 2, 'f');
    EXPECT_FALSE(command_words_substitute(words, long_file.c_str(), 1, 0, &out, &named));
}

// Of the two plain editor lines the later wins. A commented line, a prefixed key such as
// linux.editor and a longer key such as editors do not count. Blanks and tabs around key and value
// are dropped, and so is the carriage return at the line's end.
TEST(EditorSetting, TheLastPlainEditorLineCounts) {
    char value[256];
    editor_setting("# editor = no\ncflags = -O2\nlinux.editor = other\neditor = first\r\n"
                   "  editor\t=  code -g {file}:{line}  \r\neditors = not this\n",
                   value, sizeof value);
    EXPECT_STREQ(value, "code -g {file}:{line}");
    // The buffer still holds the earlier command, so this shows that a text without an editor line
    // empties it.
    editor_setting("cflags = -O2\n", value, sizeof value);
    EXPECT_STREQ(value, "");
}

// A step that compiles shows the source path after -c, and the linking step shows its whole
// description. A count above its total, a total of zero or a leading blank makes the line no step.
TEST(StatusStep, NinjaStatusLinesGiveTheirCountsAndFile) {
    struct Case {
        const char* line;
        bool step;
        int32_t done;
        int32_t total;
        const char* shown;
    };
    const Case cases[] = {
        {"[3/40] gcc -O2 -MMD -c ../../Lumenquill/src/a.c -o a.o && echo >>.progress", true, 3, 40,
         "../../Lumenquill/src/a.c"},
        {"[40/40] Linking C executable game", true, 40, 40, "Linking C executable game"},
        {"[0/1]", true, 0, 1, ""},
        {"[5/4] more done than there are", false, 0, 0, ""},
        {"[a/4] x", false, 0, 0, ""},
        {" [1/2] indented", false, 0, 0, ""},
        {"[1/0] x", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that the parser writes the counts itself: "[0/1]" must give a done
        // of 0, which a start at 0 would hide.
        int32_t done = -1;
        int32_t total = -1;
        char shown[128] = "";
        EXPECT_EQ(status_parse_step(c.line, &done, &total, shown, sizeof shown) != 0, c.step)
            << c.line;
        if (!c.step) continue;
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(total, c.total);
        EXPECT_STREQ(shown, c.shown);
    }
}

} // namespace
} // namespace lq
