/*
 * Checks the lexer as a two-step machine: lexer_sort turns a source into prepared text with a line
 * map, and lexer_next then reads that text lexeme by lexeme. configure fills a lexer's tables for
 * one of five setups, and must run before the sort because the sort already consults them. The
 * table-driven tests compare the prepared text, or a string of lexemes built by read_all, with
 * written-out expectations. The last three tests use generated sources instead and compare two
 * lexers in lockstep: the lexer against the reference, or lexer_next_word against repeated
 * lexer_next.
 */
#include "foundation/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lexer_reference.h"
#include "foundation/pool_fixture.h"

namespace lq {
namespace {

// The configurations the system's clients use.
enum class Config { Json, Registration, Compiler, Assembler, Plain };

// The configuring operations, so that the reference lexer is set up by the same code.
struct LexerApi {
    // Filled by position, so the order here has to match both kLexerApi and the reference tables
    // in the tests below. add_spacer and add_delimiter have the same signature, and swapping those
    // two would still compile.
    void (*add_comment)(Lexer*, const char*, const char*);
    void (*add_spacer)(Lexer*, char);
    void (*add_delimiter)(Lexer*, char);
    int32_t (*add_container)(Lexer*, const char*, const char*);
    void (*set_escape)(Lexer*, int32_t, char);
    void (*set_case_mode)(Lexer*, int32_t);
};

constexpr LexerApi kLexerApi = {lexer_add_comment,   lexer_add_spacer, lexer_add_delimiter,
                                lexer_add_container, lexer_set_escape, lexer_set_case_mode};

// Each call adds to the lexer's tables, so it expects a freshly initialised lexer. The order of
// the calls fixes the indexes of the delimiters and containers, which the differential test
// compares; both lexers therefore have to go through this one function.
void configure(Lexer* lexer, Config config, const LexerApi& api = kLexerApi) {
    switch (config) {
    case Config::Json:
        api.add_comment(lexer, "//", "\n");
        for (char c : std::string(",:{}[]"))
            api.add_delimiter(lexer, c);
        api.add_container(lexer, "\"", "\"");
        break;
    case Config::Registration:
        api.add_comment(lexer, "//", "\n");
        api.add_comment(lexer, "/*", "*/");
        api.add_delimiter(lexer, ',');
        api.add_container(lexer, "\"", "\"");
        api.set_case_mode(lexer, 2);
        break;
    case Config::Compiler:
        for (char c : std::string(",;+-*/%&^~()!=><{}[]"))
            api.add_delimiter(lexer, c);
        // add_container returns the index of the new container, and set_escape takes that index.
        // The backslash thus escapes inside double quotes only: in single quotes, '\\' is a
        // complete container holding one backslash, as ReadingInEachConfiguration expects.
        api.set_escape(lexer, api.add_container(lexer, "\"", "\""), '\\');
        api.add_container(lexer, "'", "'");
        api.add_container(lexer, "@", "@");
        api.set_case_mode(lexer, 2);
        break;
    case Config::Assembler:
        // Two entries share the opening ";" and differ in their closing, so that a comment can end
        // at a carriage return as well as at a line feed.
        api.add_comment(lexer, ";", "\n");
        api.add_comment(lexer, ";", "\r");
        api.add_delimiter(lexer, ',');
        api.set_escape(lexer, api.add_container(lexer, "\"", "\""), '\\');
        api.add_container(lexer, "'", "'");
        api.add_container(lexer, "@", "@");
        break;
    case Config::Plain:
        api.add_delimiter(lexer, ',');
        break;
    }
    // Blank and tab are spacers in all five setups, which is why they stand after the switch.
    api.add_spacer(lexer, ' ');
    api.add_spacer(lexer, '\t');
}

// Gives each test a lexer on the fixture's pool, with empty tables until the test configures it.
// lexer_free has to come before PooledTest::TearDown, because the lexer draws on the pool that the
// base class then takes down.
struct LexerTest : PooledTest {
    Lexer lexer;
    void SetUp() override { lexer_init(&lexer, &pool); }
    void TearDown() override {
        EXPECT_EQ(lexer_free(&lexer), 0);
        PooledTest::TearDown();
    }

    // Every lexeme up to End as "kind:text", joined by "|"; the kinds are E S D C N T and X
    // for an unclosed container.
    std::string read_all() { return read_all(&lexer); }
    static std::string read_all(Lexer* lexer) {
        std::string out;
        // The bound keeps a lexer that never reaches End from hanging the test; the result then
        // lacks its closing "E" and the comparison fails.
        for (int guard = 0; guard < 1000; ++guard) {
            int32_t kind = lexer_next(lexer);
            if (!out.empty()) out += "|";
            // Kinds start at -1, hence the shift by one: an unclosed container (-1) picks "X", End
            // (0) picks "E", a spacer (1) picks "S" and a token (5) picks "T".
            out += "XESDCNT"[kind + 1];
            // End is written without a colon or text. An unclosed container does not stop the
            // loop, so an "X" entry is followed by whatever the next read gives.
            if (kind == 0) break;
            out += ":";
            out += lexer->lexeme.text;
        }
        return out;
    }
    std::vector<int32_t> line_map() { return line_map(&lexer); }
    // Entry k holds the source line, counted from 0, on which line k of the prepared text begins.
    // vector_at yields an untyped pointer to the element, so the cast must name the type the map
    // stores.
    static std::vector<int32_t> line_map(const Lexer* lexer) {
        std::vector<int32_t> lines;
        for (int32_t k = 0; k < lexer->line_map.count; ++k) {
            lines.push_back(*static_cast<int32_t*>(vector_at(&lexer->line_map, k)));
        }
        return lines;
    }
};

TEST_F(LexerTest, SortingPass) {
    struct Case {
        Config config;
        const char* source;
        const char* sorted; // none: the sort fails
        // An empty list means that the map is not compared, not that it should be empty; the
        // Compiler rows and the failing rows use this.
        std::vector<int32_t> lines;
    };
    const Case cases[] = {
        // Spacer runs collapse, go before a delimiter or line break, stay after a delimiter;
        // carriage returns, blank lines and leading spacers vanish.
        {Config::Plain, "a  ,\tb\r\n\r\n  c", "a,\tb\nc", {0, 2}},
        {Config::Plain, "  a \t b  ", "a b ", {0}},
        {Config::Plain, "\n\n\nx\n", "x\n", {3}},
        // A line comment keeps its line feed; a block comment over lines still maps lines.
        {Config::Registration, "a // x\nb", "a\nb", {0, 1}},
        {Config::Registration, "a /* 1\n2\n3 */ b\nc", "a b\nc", {0, 3}},
        {Config::Registration, "x\n// only a comment\ny", "x\ny", {0, 2}},
        {Config::Registration, "a // no line feed", nullptr, {}},
        {Config::Registration, "a /* open", nullptr, {}},
        // Containers are copied unchanged, line breaks and spacer runs included.
        {Config::Json, "{ \"a  b\r\nc\" :  1 }", "{ \"a  b\r\nc\": 1}", {0, 1}},
        {Config::Json, "\"http://x\" // c\n", "\"http://x\"\n", {0}},
        {Config::Compiler, "s = \"a\\\"b\";", "s= \"a\\\"b\";", {}},
        // An escape takes the byte after it along: an escaped backslash leaves the quote to
        // close, an escape at the end leaves the container open.
        {Config::Compiler, "s = \"ab\\\\\"  x", "s= \"ab\\\\\" x", {}},
        {Config::Compiler, "s = \"ab\\", nullptr, {}},
        {Config::Assembler, "MOV R1, 2 ; load\r\nRET\r\n", "MOV R1, 2\nRET\n", {0, 1}},
    };
    for (const Case& c : cases) {
        Lexer fresh;
        lexer_init(&fresh, &pool);
        configure(&fresh, c.config);
        int32_t ok = lexer_sort(&fresh, c.source, 1);
        EXPECT_EQ(ok, c.sorted != nullptr ? 1 : 0) << c.source;
        // The text is compared only when the sort succeeded and was meant to. A mismatch between
        // the two has already been reported by the line above.
        if (ok == 1 && c.sorted != nullptr) {
            EXPECT_STREQ(fresh.sorted_text, c.sorted) << c.source;
            if (!c.lines.empty()) {
                EXPECT_EQ(line_map(&fresh), c.lines) << c.source;
            }
        }
        lexer_free(&fresh);
    }
}

TEST_F(LexerTest, SortAgainReleasesTheOldText) {
    configure(&lexer, Config::Plain);
    ASSERT_EQ(lexer_sort(&lexer, "a\nb\nc", 1), 1);
    // Counts the pool's blocks while the first text and its line map are held. The same count
    // after the second sort shows that the new ones replaced the old instead of piling up beside
    // them.
    int32_t blocks = pool.alloc_count;
    (void)lexer_next(&lexer);
    ASSERT_EQ(lexer_sort(&lexer, "d\ne", 1), 1);
    EXPECT_EQ(pool.alloc_count, blocks);
    // The lexer_next before the second sort had moved the position past "a", so this shows that
    // sorting itself starts the reading over.
    EXPECT_EQ(lexer.position, 0);
    EXPECT_EQ(line_map(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(read_all(), "T:d|N:\n|T:e|E");
}

TEST_F(LexerTest, ReadingInEachConfiguration) {
    struct Case {
        Config config;
        uint32_t number_mode;
        const char* source;
        const char* lexemes;
    };
    // The first row shows the spacer rule at work: the blank after the colon disappears because it
    // stands before the delimiter "[", while the one after the comma stays because a token
    // follows.
    const Case cases[] = {
        {Config::Json, 0, "{\"k\": [1, true]}", "D:{|C:\"k\"|D::|D:[|T:1|D:,|S: |T:true|D:]|D:}|E"},
        // Upper case for tokens only; containers keep their case; "\"" escapes inside.
        {Config::Compiler, 0, "print_2(\"hi \\\"x\\\"\", 'c');",
         "T:PRINT_2|D:(|C:\"hi \\\"x\\\"\"|D:,|S: |C:'c'|D:)|D:;|E"},
        {Config::Compiler, 0, "a@label@b", "T:A|C:@label@|T:B|E"},
        // An escaped backslash, then the closing quote; a quote after an escaped quote closes.
        {Config::Compiler, 0, "\"\\\\\"x\"\\\"\"'\\'", "C:\"\\\\\"|T:X|C:\"\\\"\"|C:'\\'|E"},
        {Config::Assembler, 0, "\"a\\\\\",1", "C:\"a\\\\\"|D:,|T:1|E"},
        {Config::Assembler, 0, "mov r1,\"A\"\n", "T:mov|S: |T:r1|D:,|C:\"A\"|N:\n|E"},
    };
    for (const Case& c : cases) {
        Lexer fresh;
        lexer_init(&fresh, &pool);
        configure(&fresh, c.config);
        lexer_set_number_mode(&fresh, c.number_mode);
        // Reading makes sense only on a text that was sorted, so a failed sort ends the test here
        // instead of going on to read_all.
        ASSERT_EQ(lexer_sort(&fresh, c.source, 0), 1) << c.source;
        EXPECT_EQ(read_all(&fresh), c.lexemes) << c.source;
        lexer_free(&fresh);
    }
}

TEST_F(LexerTest, CaseModes) {
    configure(&lexer, Config::Compiler);
    // Mode 2 raises the letters of tokens and leaves digits, the underscore and bytes above 127
    // alone: the three bytes of the multibyte character come back unchanged, while the "x" joined
    // to them becomes "X".
    ASSERT_EQ(lexer_sort(&lexer, "abc_9z \"abc\" \xE4\xB8\xADx", 0), 1);
    EXPECT_EQ(read_all(), "T:ABC_9Z|S: |C:\"abc\"|S: |T:\xE4\xB8\xADX|E");
    // Mode 1 lowers token letters. The mode is changed before the next sort, so the whole second
    // text is prepared and read under it.
    lexer_set_case_mode(&lexer, 1);
    lexer.position = 0;
    ASSERT_EQ(lexer_sort(&lexer, "ABCXYZ Mixed_A1", 0), 1);
    EXPECT_EQ(read_all(), "T:abcxyz|S: |T:mixed_a1|E");
}

TEST_F(LexerTest, NumberModeKeepsDecimalPoints) {
    configure(&lexer, Config::Compiler);
    // Number mode has something to do only if the point is a delimiter, which it is not in the
    // Compiler setup.
    lexer_add_delimiter(&lexer, '.');
    // The Compiler setup asked for upper case; mode 0 keeps letters as written, so that "x" and
    // "a" can be expected in lower case below.
    lexer_set_case_mode(&lexer, 0);
    struct Case {
        const char* source;
        const char* lexemes;
    };
    // The point joins a number only with digits on both sides and nothing else in the two parts.
    // "1.5a" therefore splits into "1", "." and "5a", and "7." into "7" and ".". A minus sign
    // stays a delimiter of its own, but a delimiter or a container may follow the number directly.
    for (Case c :
         {Case{"3.14", "T:3.14|E"}, Case{"3.x", "T:3|D:.|T:x|E"}, Case{"x.5", "T:x|D:.|T:5|E"},
          Case{"12.5;", "T:12.5|D:;|E"}, Case{"-2.5", "D:-|T:2.5|E"},
          Case{"1.5a", "T:1|D:.|T:5a|E"}, Case{"7.", "T:7|D:.|E"}, Case{"a.b", "T:a|D:.|T:b|E"},
          Case{"2.5\"s\"", "T:2.5|C:\"s\"|E"}}) {
        lexer_set_number_mode(&lexer, 1);
        ASSERT_EQ(lexer_sort(&lexer, c.source, 0), 1);
        EXPECT_EQ(read_all(), c.lexemes) << c.source;
    }
    // With the mode off, the same tables cut "3.14" at the point, which shows that the joining
    // above came from the mode alone.
    lexer_set_number_mode(&lexer, 0);
    ASSERT_EQ(lexer_sort(&lexer, "3.14", 0), 1);
    EXPECT_EQ(read_all(), "T:3|D:.|T:14|E");

    // Where the point is no delimiter, number mode leaves tokens as they are.
    Lexer plain;
    lexer_init(&plain, &pool);
    configure(&plain, Config::Plain);
    lexer_set_number_mode(&plain, 1);
    ASSERT_EQ(lexer_sort(&plain, "3.14 ab.cd", 0), 1);
    EXPECT_EQ(read_all(&plain), "T:3.14|S: |T:ab.cd|E");
    lexer_free(&plain);
}

TEST_F(LexerTest, UnclosedContainerWhileReading) {
    configure(&lexer, Config::Plain);
    ASSERT_EQ(lexer_sort(&lexer, "x \"abc", 0), 1);
    // Added only after the sort. Had the container been known earlier, lexer_sort would have
    // refused the text for its open quote, and lexer_next would never have met one.
    lexer_add_container(&lexer, "\"", "\"");
    EXPECT_EQ(lexer_next(&lexer), 5);
    EXPECT_EQ(lexer_next(&lexer), 1);
    // The unclosed container takes the rest of the text as its lexeme, so the read after it finds
    // End.
    EXPECT_EQ(lexer_next(&lexer), -1);
    EXPECT_STREQ(lexer.lexeme.text, "\"abc");
    EXPECT_EQ(lexer_next(&lexer), 0);
    EXPECT_EQ(lexer.symbol, '0');
    // Reading on after End is allowed and gives End again.
    EXPECT_EQ(lexer_next(&lexer), 0);
}

TEST_F(LexerTest, MultiCharacterTextsAtTheEnd) {
    // Opening and closing texts that run past the end of the text never match.
    lexer_add_container(&lexer, "<<<", ">>>");
    // No delimiters or spacers are set here, so only the container and the comment can cut the
    // text.
    lexer_add_comment(&lexer, "/**", "**/");
    ASSERT_EQ(lexer_sort(&lexer, "a<<", 0), 1);
    EXPECT_EQ(read_all(), "T:a<<|E");
    EXPECT_EQ(lexer_sort(&lexer, "a/** b **", 0), 0);
    ASSERT_EQ(lexer_sort(&lexer, "<<<x>>", 0), 0);
    // A removed comment leaves nothing in its place: "b" and "d" on either side of it grow
    // together into the single token "bd".
    ASSERT_EQ(lexer_sort(&lexer, "a<<<x>>>b/**c**/d", 0), 1);
    EXPECT_EQ(read_all(), "T:a|C:<<<x>>>|T:bd|E");
}

TEST_F(LexerTest, Tables) {
    for (int c = 0; c < 33; ++c)
        lexer_add_delimiter(&lexer, static_cast<char>('!' + c));
    // The table holds 32 delimiters. The loop offers 33, from '!' on, and the last one, 'A', is
    // dropped without an error; the entry at index 31 is still '@'.
    EXPECT_EQ(lexer.delimiter_count, 32);
    EXPECT_EQ(lexer.delimiters[31], '!' + 31);
    Lexer other;
    lexer_init(&other, &pool);
    lexer_add_delimiter(&other, ',');
    lexer_add_delimiter(&other, ',');
    lexer_add_spacer(&other, ' ');
    lexer_add_spacer(&other, ' ');
    // Delimiters and spacers already in the table are not added twice. Containers are different:
    // the loop below adds the same pair 32 times and gets a new index for each.
    EXPECT_EQ(other.delimiter_count, 1);
    EXPECT_EQ(other.spacer_count, 1);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(lexer_add_container(&other, "(", ")"), k);
    EXPECT_EQ(lexer_add_container(&other, "(", ")"), -1);
    // Neither index names a container, 32 being one past the last. The calls have to come back
    // without touching the tables.
    lexer_set_escape(&other, 32, 'x');
    lexer_set_escape(&other, -1, 'x');
    // Texts longer than 7 characters are cut to their first 7, followed by the terminator.
    lexer_add_comment(&other, "123456789", "abcdefghij");
    EXPECT_STREQ(other.comments[0].opening, "1234567");
    EXPECT_STREQ(other.comments[0].closing, "abcdefg");
    lexer_free(&other);
}

TEST_F(LexerTest, CopyTextStripsContainerTexts) {
    configure(&lexer, Config::Compiler);
    // The two texts differ in length, so stripping has to take 2 bytes off the front and 3 off the
    // back. "<" is also a delimiter in this setup, and the container has to win over it.
    lexer_add_container(&lexer, "<<", ">>>");
    ASSERT_EQ(lexer_sort(&lexer, "@ab@ <<cd>>> ef", 0), 1);
    String out;
    ASSERT_EQ(string_init(&pool, &out), 1);
    // Containers lose their opening and closing texts and keep their case; spacers and tokens are
    // copied whole, the token in upper case as it was read.
    const char* expected[] = {"ab", " ", "cd", " ", "EF"};
    for (const char* text : expected) {
        (void)lexer_next(&lexer);
        lexer_copy_text(&lexer, &out);
        EXPECT_STREQ(out.text, text);
    }
    string_free(&out);
    // Into the lexeme itself.
    lexer.position = 0;
    (void)lexer_next(&lexer);
    // Source and destination are the same string here, so the copy must cope with overwriting the
    // text it reads from.
    lexer_copy_text(&lexer, &lexer.lexeme);
    EXPECT_STREQ(lexer.lexeme.text, "ab");
}

// The byte table scanning against the reference that tests every byte against the tables: the
// same prepared text, line map and lexemes (kind, text, position, table indexes) on random texts
// of the bytes that matter, in every configuration, with and without number mode.
TEST_F(LexerTest, MatchesTheByteByByteReference) {
    using namespace reference;
    const LexerApi reference_api = {reference_lexer_add_comment,   reference_lexer_add_spacer,
                                    reference_lexer_add_delimiter, reference_lexer_add_container,
                                    reference_lexer_set_escape,    reference_lexer_set_case_mode};
    // The order matters: the first seven characters, up to and including the blank, are the ones
    // that the choice below favours.
    const std::string alphabet = "aZq09. _\t\n\r,;:+-*/(){}[]\"'@\\$";
    const Config configs[] = {Config::Json, Config::Registration, Config::Compiler,
                              Config::Assembler, Config::Plain};
    // A fixed seed gives the same sources in each run, so a failure can be repeated.
    uint32_t seed = 2024;
    for (int32_t trial = 0; trial < 3000; ++trial) {
        std::string source;
        const int32_t length = trial % 97;
        for (int32_t i = 0; i < length; ++i) {
            // The sum wraps at 32 bits by the rules of unsigned arithmetic. The pick is taken from
            // the top byte, because the low bits of such a generator repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            // Half of the bytes from "aZq09." and a space, so that tokens run over several bytes
            // and numbers with points between digits are frequent.
            const uint32_t pick = seed >> 24;
            source += pick < 128 ? alphabet[pick % 7] : alphabet[pick % alphabet.size()];
        }
        // Ten trials go through the five setups first without and then with number mode; trial 7
        // is Compiler with it. Lengths repeat after 97 trials, which shares no factor with 10, so
        // 970 trials bring every length together with every combination.
        const Config config = configs[trial % 5];
        const bool numbers = (trial / 5) % 2 == 1;
        Lexer ours;
        Lexer theirs;
        lexer_init(&ours, &pool);
        reference_lexer_init(&theirs, &pool);
        configure(&ours, config);
        configure(&theirs, config, reference_api);
        if (numbers) {
            // The point is added after configure on both sides, so it gets the same table index in
            // each and delimiter_index stays comparable.
            lexer_add_delimiter(&ours, '.');
            reference_lexer_add_delimiter(&theirs, '.');
            lexer_set_number_mode(&ours, 1);
            reference_lexer_set_number_mode(&theirs, 1);
        }
        const int32_t sorted = lexer_sort(&ours, source.c_str(), 1);
        ASSERT_EQ(sorted, reference_lexer_sort(&theirs, source.c_str(), 1)) << source;
        ASSERT_STREQ(ours.sorted_text, theirs.sorted_text) << source;
        ASSERT_EQ(ours.line_map.count, theirs.line_map.count) << source;
        for (int32_t line = 0; line < ours.line_map.count; ++line) {
            ASSERT_EQ(*static_cast<const int32_t*>(vector_at(&ours.line_map, line)),
                      *static_cast<const int32_t*>(vector_at(&theirs.line_map, line)));
        }
        // A failed sort leaves nothing to read. The cap of 200 lies well above the 96 bytes of the
        // longest source, so it matters only if both lexers stop advancing.
        for (int32_t read = 0; sorted != 0 && read < 200; ++read) {
            const int32_t kind = lexer_next(&ours);
            ASSERT_EQ(kind, reference_lexer_next(&theirs)) << source;
            ASSERT_STREQ(ours.lexeme.text, theirs.lexeme.text) << source;
            ASSERT_EQ(ours.lexeme.length, theirs.lexeme.length) << source;
            ASSERT_EQ(ours.position, theirs.position) << source;
            ASSERT_EQ(ours.symbol, theirs.symbol) << source;
            ASSERT_EQ(ours.delimiter_index, theirs.delimiter_index) << source;
            ASSERT_EQ(ours.container_index, theirs.container_index) << source;
            if (kind == static_cast<int32_t>(LexemeKind::End) ||
                kind == static_cast<int32_t>(LexemeKind::Error)) {
                break;
            }
        }
        EXPECT_EQ(lexer_free(&ours), 0);
        EXPECT_EQ(reference_lexer_free(&theirs), 0);
    }
}

// The line map counts the source's line feeds in stretches of any length between two output
// lines, empty lines among them: every length up to a few times sixteen, the feeds at every
// place of a stretch, against the reference.
TEST_F(LexerTest, LineMapAgreesWithTheReferenceForEveryStretchLength) {
    using namespace reference;
    const LexerApi reference_api = {reference_lexer_add_comment,   reference_lexer_add_spacer,
                                    reference_lexer_add_delimiter, reference_lexer_add_container,
                                    reference_lexer_set_escape,    reference_lexer_set_case_mode};
    // Lengths up to 55 go past three times sixteen, so the line feeds fall at each offset within a
    // group of sixteen bytes.
    for (int32_t length = 0; length < 56; ++length) {
        for (int32_t feeds = 1; feeds <= 3; ++feeds) {
            const std::string source = std::string(length, 'a') + std::string(feeds, '\n') +
                                       std::string(length % 19, ' ') + "b" +
                                       std::string(feeds, '\n') + std::string(length % 7, 'c');
            for (const Config config : {Config::Registration, Config::Compiler, Config::Plain}) {
                Lexer ours;
                Lexer theirs;
                lexer_init(&ours, &pool);
                reference_lexer_init(&theirs, &pool);
                configure(&ours, config);
                configure(&theirs, config, reference_api);
                ASSERT_EQ(lexer_sort(&ours, source.c_str(), 1),
                          reference_lexer_sort(&theirs, source.c_str(), 1));
                ASSERT_EQ(ours.line_map.count, theirs.line_map.count) << length << " " << feeds;
                for (int32_t line = 0; line < ours.line_map.count; ++line) {
                    ASSERT_EQ(*static_cast<const int32_t*>(vector_at(&ours.line_map, line)),
                              *static_cast<const int32_t*>(vector_at(&theirs.line_map, line)))
                        << length << " " << feeds << " line " << line;
                }
                EXPECT_EQ(lexer_free(&ours), 0);
                EXPECT_EQ(reference_lexer_free(&theirs), 0);
            }
        }
    }
}

// lexer_next_word against reading every lexeme with lexer_next: the same word found at the same
// places, the same blanks before it, the same End or Error, in every configuration.
TEST_F(LexerTest, NextWordFindsWhatReadingEveryLexemeFinds) {
    // Near misses surround the two spellings: a longer token, a shorter one, and the word inside
    // another token. The pieces are joined without separators, so they also merge into new tokens,
    // and quotes or "//" can swallow a word.
    const char* const pieces[] = {
        "#define", "#DEFINE", "#DEFINEX", "x#define", "#", "#def", " ", "\t", "\n", "\r", ",", ";",
        "(",       "a",       "Zq",       "3.5",      ".", "\"",   "'", "\\", "@",  "//", "-"};
    const Config configs[] = {Config::Json, Config::Registration, Config::Compiler,
                              Config::Assembler, Config::Plain};
    uint32_t seed = 7;
    for (int32_t trial = 0; trial < 2000; ++trial) {
        std::string source;
        for (int32_t i = trial % 31; i > 0; --i) {
            seed = seed * 1664525u + 1013904223u;
            source += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        // Each setup meets both spellings within ten trials. Where tokens are raised to upper
        // case, "#define" can never match, so that search has to run on to End or Error.
        const char* word = trial % 2 == 0 ? "#DEFINE" : "#define";
        Lexer one_by_one;
        Lexer by_word;
        for (Lexer* l : {&one_by_one, &by_word}) {
            lexer_init(l, &pool);
            configure(l, configs[trial % 5]);
            if ((trial / 5) % 2 == 1) {
                lexer_add_delimiter(l, '.');
                lexer_set_number_mode(l, 1);
            }
        }
        const int32_t sorted = lexer_sort(&one_by_one, source.c_str(), 0);
        ASSERT_EQ(sorted, lexer_sort(&by_word, source.c_str(), 0));
        // A source has at most 30 pieces and so at most 30 words, which leaves the loop to end
        // through End or Error.
        for (int32_t found = 0; sorted != 0 && found < 50; ++found) {
            // Becomes the position where the blanks before the word begin. In "a #DEFINE" it moves
            // to 1 after "a" and stays there over the blank, while start goes on to 2.
            int32_t after_blanks = one_by_one.position;
            int32_t start = 0;
            int32_t kind = 0;
            for (;;) {
                start = one_by_one.position;
                kind = lexer_next(&one_by_one);
                const bool hit = kind == static_cast<int32_t>(LexemeKind::Token) &&
                                 std::string(one_by_one.lexeme.text) == word;
                if (hit || kind <= 0) break;
                // Only spacers leave the mark where it is; line breaks and all other lexemes move
                // it behind themselves.
                if (kind != static_cast<int32_t>(LexemeKind::Spacer))
                    after_blanks = one_by_one.position;
            }
            int32_t word_start = -1;
            int32_t word_after_blanks = -1;
            ASSERT_EQ(lexer_next_word(&by_word, word, &word_start, &word_after_blanks), kind)
                << source;
            ASSERT_EQ(word_start, start) << source;
            // Both lexers have to stop at the same place, since the next round searches on from
            // there.
            ASSERT_EQ(by_word.position, one_by_one.position) << source;
            ASSERT_STREQ(by_word.lexeme.text, one_by_one.lexeme.text) << source;
            // Without a word there are no blanks before it to speak of, so the last comparison is
            // made only for a hit.
            if (kind <= 0) break;
            ASSERT_EQ(word_after_blanks, after_blanks) << source;
        }
        EXPECT_EQ(lexer_free(&one_by_one), 0);
        EXPECT_EQ(lexer_free(&by_word), 0);
    }
}

} // namespace
} // namespace lq
