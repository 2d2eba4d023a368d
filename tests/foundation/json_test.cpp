/*
 * Checks the JSON parser and its path lookup: the accepted dialect, the values produced, and what
 * remains after a refusal. The fixture holds one document per test, filled by `parse` and queried
 * by `get`, both working on the same root. The syntax table uses a separate document for each
 * case, so that the pool's block count can be compared before and after it.
 */
#include "foundation/json.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/pool_fixture.h"

namespace lq {
namespace {

struct JsonTest : PooledTest {
    Json json;
    void SetUp() override { json_init(&pool, &json); }
    // The document is freed before the base class tears down, because its values live in the
    // fixture's pool.
    void TearDown() override {
        json_free(&json);
        PooledTest::TearDown();
    }
    int32_t parse(const std::string& text) { return json_parse(&json, text.c_str()); }
    JsonValue* get(const char* path) { return json_get(&json.root, path); }
};

TEST_F(JsonTest, LanguageFileShape) {
    // The text opens with a UTF-8 byte order mark and a line comment, both of which the parser
    // must step over.
    ASSERT_EQ(parse("\xEF\xBB\xBF{\n"
                    "  // user-interface texts\n"
                    "  \"welcome\": \"Hello\\tworld\\n\",\n"
                    "  \"size\": -12.5, \"big\": 1e+5, \"mask\": 0x1F, \"odd\": 0xZZ,\n"
                    "  \"on\": true, \"off\": false, \"none\": null,\n"
                    "  \"path\": \"C:\\dir\\\\x\",\n"
                    "  \"empty\": {}, \"list\": [], \"after\": 1\n"
                    "}\n"),
              1);
    JsonValue* welcome = get("welcome");
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->type, JsonType::JsonString);
    EXPECT_STREQ(welcome->payload.string.text, "Hello\tworld\n");
    // Each escape counts as one character once decoded: 5 + 1 + 5 + 1 = 12.
    EXPECT_EQ(welcome->payload.string.length, 12);
    EXPECT_DOUBLE_EQ(get("size")->payload.number, -12.5);
    EXPECT_DOUBLE_EQ(get("big")->payload.number, 100000.0);
    EXPECT_DOUBLE_EQ(get("mask")->payload.number, 31.0);
    // A hexadecimal prefix without valid digits is no error; it reads as 0.
    EXPECT_DOUBLE_EQ(get("odd")->payload.number, 0.0);
    EXPECT_EQ(get("on")->payload.boolean, 1);
    EXPECT_EQ(get("off")->type, JsonType::JsonBoolean);
    EXPECT_EQ(get("off")->payload.boolean, 0);
    EXPECT_EQ(get("none")->type, JsonType::JsonNull);
    // Only \\, \n, \r and \t are escapes: "\d" stays two characters.
    EXPECT_STREQ(get("path")->payload.string.text, "C:\\dir\\x");
    EXPECT_EQ(get("empty")->type, JsonType::JsonObject);
    EXPECT_EQ(get("empty")->payload.members.count, 0);
    EXPECT_EQ(get("list")->type, JsonType::JsonArray);
    EXPECT_EQ(get("list")->payload.members.count, 0);
    // An empty object in the middle does not end its parent.
    EXPECT_DOUBLE_EQ(get("after")->payload.number, 1.0);
    EXPECT_EQ(json.root.payload.members.count, 12);
}

// The dialect is uneven on purpose of the table: text around the object is ignored, a trailing
// comma passes in an array but not in an object, and an array may not sit directly in an array,
// though it may inside an object there. An exponent needs its sign, so 1e5 fails where 1e+5
// parses. A backslash does not protect a quote, so the string in the last case ends early.
TEST_F(JsonTest, SyntaxCases) {
    struct Case {
        const char* text;
        int32_t result;
    };
    for (Case c : {Case{"{}", 1},
                   Case{"noise before {\"a\":1}", 1},
                   Case{"", 0},
                   Case{"no object", 0},
                   Case{"{\"a\":1,}", 0},
                   Case{"{\"a\":[1,2,]}", 1},
                   Case{"{\"a\":[[1]]}", 0},
                   Case{"{\"a\":[{\"b\":[1]}]}", 1},
                   Case{"{\"a\":1e5}", 0},
                   Case{"{\"a\":1 \"b\":2}", 0},
                   Case{"{a:1}", 0},
                   Case{"{\"a\" 1}", 0},
                   Case{"{\"a\":}", 0},
                   Case{"{\"a\":[,]}", 0},
                   Case{"{\"a\":[1", 0},
                   Case{"{\"a\":\"open}", 0},
                   Case{"{\"a\":1", 0},
                   Case{"{\"a\":1} trailing", 1},
                   Case{"{\"a\":1 // c\n}", 1},
                   Case{"{\"a\":1 // c", 0},
                   Case{"{\"a\":maybe}", 0},
                   Case{"{\"k\":\"x\\\"y\"}", 0}}) {
        // Taken before the document exists; the count must return to it after json_free, for
        // accepted and refused texts alike.
        int32_t blocks = pool.alloc_count;
        Json doc;
        json_init(&pool, &doc);
        EXPECT_EQ(json_parse(&doc, c.text), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(doc.root.payload.members.count, 0) << c.text;
        }
        json_free(&doc);
        EXPECT_EQ(pool.alloc_count, blocks) << c.text;
    }
}

TEST_F(JsonTest, TrailingCommaKeepsElements) {
    ASSERT_EQ(parse("{\"a\": [1, 2, ]}"), 1);
    JsonValue* a = get("a");
    ASSERT_NE(a, nullptr);
    // The comma before the bracket must not add a third, empty element.
    EXPECT_EQ(a->payload.members.count, 2);
}

TEST_F(JsonTest, DottedPathsWithIndices) {
    ASSERT_EQ(parse(R"({"items": [{"name": "first"}, {"name": "second", "tags": ["x", "y"]},
                                 {"name": "third"}],
                        "deep": {"inner": {"value": 7}}, "plain": 1})"),
              1);
    struct Case {
        const char* path;
        const char* text; // none: the lookup finds nothing
    };
    // Indices start at 0 and may follow a space. An index out of range, an index on a number, a
    // member name on an array and an unopened bracket each find nothing instead of failing.
    for (Case c : {Case{"items[1].name", "second"}, Case{"items[ 2].name", "third"},
                   Case{"items[1].tags[1]", "y"}, Case{"items[5].name", nullptr},
                   Case{"items[-1].name", nullptr}, Case{"items[3]", nullptr},
                   Case{"plain[0]", nullptr}, Case{"deep.inner.missing", nullptr},
                   Case{"items.name", nullptr}, Case{"name]", nullptr}, Case{"", nullptr}}) {
        JsonValue* v = get(c.path);
        if (c.text == nullptr) {
            EXPECT_EQ(v, nullptr) << c.path;
        } else {
            ASSERT_NE(v, nullptr) << c.path;
            EXPECT_STREQ(v->payload.string.text, c.text) << c.path;
        }
    }
    EXPECT_DOUBLE_EQ(get("deep.inner.value")->payload.number, 7.0);
    // Both lookups must return the same node, not merely equal values.
    EXPECT_EQ(json_find_member(get("deep"), "inner"), get("deep.inner"));
    EXPECT_EQ(json_find_member(get("plain"), "x"), nullptr);
    EXPECT_EQ(get(std::string(256, 'a').c_str()), nullptr);
}

// The text is well formed, so the refusal comes from its 2000 levels alone. As with a syntax
// error, the root is left without members.
TEST_F(JsonTest, DeepNestingIsRefused) {
    std::string text;
    for (int k = 0; k < 2000; ++k)
        text += "{\"a\":";
    text += "1";
    for (int k = 0; k < 2000; ++k)
        text += "}";
    EXPECT_EQ(parse(text), 0);
    EXPECT_EQ(json.root.payload.members.count, 0);
}

} // namespace
} // namespace lq
