/*
 * Turns JSON text into a tree of values allocated from the pool of its Json, and finds values in
 * it by name or by dotted path. Parsing is recursive descent over one shared lexer: objects and
 * arrays call parse_value for their items, and parse_value calls back into them for nested ones.
 * On failure each level releases the items it had gathered, so a failed parse leaves the root
 * without members. json_init must run before json_parse, and json_free releases the tree at the
 * end.
 */
#include "foundation/json.h"

#include "foundation/bytes.h"
#include "foundation/lexer.h"
#include "foundation/numbers.h"

namespace lq {

namespace {

// Objects and arrays nest through recursion; a document deeper than this is refused rather
// than allowed to exhaust the stack.
constexpr int32_t kMaxDepth = 512;
// Longest path json_get accepts, in bytes without the terminator; it sizes a buffer on the stack.
constexpr int32_t kMaxPath = 255;

constexpr int32_t kDelimiter = static_cast<int32_t>(LexemeKind::Delimiter);
constexpr int32_t kContainer = static_cast<int32_t>(LexemeKind::Container);
constexpr int32_t kToken = static_cast<int32_t>(LexemeKind::Token);
constexpr int32_t kEnd = static_cast<int32_t>(LexemeKind::End);

// State shared by all levels of the recursion. The lexer holds the reading position and the
// details of the latest lexeme, so these must be examined before the next one is read.
struct Parser {
    Json* json;
    Lexer lexer;
    // Index the lexer gave to the double-quote container; a string value must carry it.
    int32_t string_container;
    // Nested objects and arrays now open, the root object not counted.
    int32_t depth;
};

int32_t next(Parser* parser) {
    return lexer_next_skip_blanks(&parser->lexer);
}

// Reads the next lexeme and rewinds, leaving its kind and text for inspection.
int32_t peek(Parser* parser) {
    int32_t position = parser->lexer.position;
    int32_t kind = next(parser);
    parser->lexer.position = position;
    return kind;
}

// `kind` must come from the latest next or peek, because the symbol is taken from the lexer and
// not from the argument.
bool is_delimiter(const Parser* parser, int32_t kind, char c) {
    return kind == kDelimiter && parser->lexer.symbol == c;
}

// What the values own is freed before the list is cleared, since the nodes are the way to reach
// them. Nested containers come back here through json_value_free.
void release_members(Json* json, List* members) {
    for (ListNode* node = members->head; node != nullptr; node = node->next) {
        json_value_free(json, static_cast<JsonValue*>(node->data));
    }
    list_clear(members);
}

int32_t parse_object(Parser* parser, List* members);
int32_t parse_array(Parser* parser, List* elements);

// Backslash sequences for backslash, n, r and t become one character; any other backslash
// stays as it is.
void resolve_escapes(String* text) {
    char* t = text->text;
    int32_t w = 0;
    for (int32_t r = 0; t[r] != 0; ++r) {
        char c = t[r];
        if (c == '\\') {
            char e = t[r + 1];
            char resolved = e == '\\'  ? '\\'
                            : e == 'n' ? '\n'
                            : e == 'r' ? '\r'
                            : e == 't' ? '\t'
                                       : 0;
            if (resolved != 0) {
                c = resolved;
                // Skips the second character too, so an escaped backslash followed by n yields a
                // backslash and an n, not a line feed.
                ++r;
            }
        }
        t[w++] = c;
    }
    t[w] = 0;
    text->length = w;
}

// "0x" and hexadecimal digits; any other character counts as 0 and higher digits fall off.
double hex_value(const char* digits) {
    uint32_t value = 0;
    for (const char* p = digits; *p != 0; ++p) {
        uint32_t d = 0;
        if (*p >= '0' && *p <= '9') d = static_cast<uint32_t>(*p - '0');
        if (*p >= 'a' && *p <= 'f') d = static_cast<uint32_t>(*p - 'a' + 10);
        if (*p >= 'A' && *p <= 'F') d = static_cast<uint32_t>(*p - 'A' + 10);
        // "1F" goes 0, 1, 1 * 16 + 15 = 31. With nine digits the first one is shifted out of the
        // 32 bits.
        value = value << 4 | d;
    }
    return value;
}

// Decimal numbers are tried first, then the literals in exact lower case, then hexadecimal, whose
// length test demands at least one character after the prefix. Anything else, such as a bare word,
// gives 0.
int32_t parse_token(Parser* parser, JsonValue* value) {
    const char* text = parser->lexer.lexeme.text;
    if (text_is_number(text) != 0) {
        value->type = JsonType::JsonNumber;
        value->payload.number = text_to_float(text);
    } else if (text_equal(text, "true") != 0 || text_equal(text, "false") != 0) {
        value->type = JsonType::JsonBoolean;
        value->payload.boolean = text[0] == 't' ? 1 : 0;
    } else if (text_equal(text, "null") != 0) {
        value->type = JsonType::JsonNull;
    } else if (text_length(text) >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value->type = JsonType::JsonNumber;
        value->payload.number = hex_value(text + 2);
    } else {
        return 0;
    }
    return 1;
}

// A member (with_name) or an array element into `value`, whose name is set up here. On failure
// the value owns nothing.
int32_t parse_value(Parser* parser, JsonValue* value, bool with_name) {
    // Zeroed first, so that null, which stores no payload, leaves defined contents.
    mem_fill(value, 0, sizeof(JsonValue));
    value->type = JsonType::JsonNull;
    if (string_init(parser->json->pool, &value->name) == 0) return 0;
    bool ok = true;
    if (with_name) {
        ok = next(parser) == kContainer;
        if (ok) lexer_copy_text(&parser->lexer, &value->name);
        // A null text after the copy counts as failure. The colon is read only once the name is in
        // place.
        ok = ok && value->name.text != nullptr && is_delimiter(parser, next(parser), ':');
    }
    if (ok) {
        // Only a peek, because parse_array and parse_object each consume their own opening
        // bracket.
        int32_t kind = peek(parser);
        MemoryPool* pool = parser->json->pool;
        if (is_delimiter(parser, kind, '[') || is_delimiter(parser, kind, '{')) {
            bool array = parser->lexer.symbol == '[';
            value->type = array ? JsonType::JsonArray : JsonType::JsonObject;
            list_init(pool, &value->payload.members);
            // With 512 levels already open below the root, the next is refused. Its list is still
            // empty then, so there is nothing to release.
            ok = parser->depth < kMaxDepth;
            if (ok) {
                ++parser->depth;
                ok = (array ? parse_array(parser, &value->payload.members)
                            : parse_object(parser, &value->payload.members)) != 0;
                --parser->depth;
            }
            // The nested parse has released its own items on failure.
        } else if (kind == kContainer &&
                   parser->lexer.container_index == parser->string_container) {
            (void)next(parser);
            value->type = JsonType::JsonString;
            ok = string_init(pool, &value->payload.string) != 0;
            if (ok) {
                lexer_copy_text(&parser->lexer, &value->payload.string);
                ok = value->payload.string.text != nullptr;
            }
            if (ok) {
                // Escapes are resolved in string values only; member names do not pass through
                // here.
                resolve_escapes(&value->payload.string);
            } else {
                string_free(&value->payload.string);
            }
        } else if (kind == kToken) {
            (void)next(parser);
            ok = parse_token(parser, value) != 0;
        } else {
            ok = false;
        }
    }
    // By now each branch has given up what it held in the payload, so clearing it loses nothing.
    // Only the name is left to free.
    if (!ok) {
        string_free(&value->name);
        mem_fill(&value->payload, 0, sizeof value->payload);
        value->type = JsonType::JsonNull;
        return 0;
    }
    return 1;
}

// Disposes of the value on failure, so the caller must not free it in either case.
int32_t append_value(Parser* parser, List* list, JsonValue* value) {
    if (list_push(list, value, sizeof(JsonValue)) != nullptr) return 1;
    json_value_free(parser->json, value);
    return 0;
}

// Fills `members` up to the matching closing brace. Members with the same name are all kept.
// Unlike in arrays, a comma must be followed by another member, so {"a":1,} fails.
int32_t parse_object(Parser* parser, List* members) {
    // Whatever stands before the opening brace (a byte-order mark, say) is skipped.
    for (;;) {
        int32_t kind = next(parser);
        // Text without an opening brace ends here, before anything was added.
        if (kind == kEnd || kind < 0) return 0;
        if (is_delimiter(parser, kind, '{')) break;
    }
    if (is_delimiter(parser, peek(parser), '}')) {
        (void)next(parser);
        return 1;
    }
    for (;;) {
        JsonValue member;
        // A failed parse_value owns nothing and a failed append has freed the member, so both can
        // leave the loop without further cleanup of it.
        if (parse_value(parser, &member, true) == 0 ||
            append_value(parser, members, &member) == 0) {
            break;
        }
        int32_t kind = next(parser);
        if (is_delimiter(parser, kind, '}')) return 1;
        if (!is_delimiter(parser, kind, ',')) break;
    }
    release_members(parser->json, members);
    return 0;
}

// A trailing comma before the closing bracket is accepted; an array cannot hold an array
// directly.
int32_t parse_array(Parser* parser, List* elements) {
    if (is_delimiter(parser, next(parser), '[')) {
        for (;;) {
            // Looking for the bracket at the start of every round covers both the empty array and
            // the trailing comma.
            int32_t kind = peek(parser);
            if (is_delimiter(parser, kind, ']')) {
                (void)next(parser);
                return 1;
            }
            // Refuses [[1]] and [,1] alike: of the delimiters, only an opening brace can start an
            // element.
            if (kind == kDelimiter && parser->lexer.symbol != '{') break;
            JsonValue element;
            if (parse_value(parser, &element, false) == 0 ||
                append_value(parser, elements, &element) == 0) {
                break;
            }
            kind = next(parser);
            if (is_delimiter(parser, kind, ']')) return 1;
            if (!is_delimiter(parser, kind, ',')) break;
        }
    }
    release_members(parser->json, elements);
    return 0;
}

} // namespace

// The root is made an object with an empty list, which json_parse fills and json_free later walks.
void json_init(MemoryPool* pool, Json* json) {
    json->pool = pool;
    mem_fill(&json->root, 0, sizeof(JsonValue));
    json->root.type = JsonType::JsonObject;
    (void)string_init(pool, &json->root.name);
    list_init(pool, &json->root.payload.members);
}

// Gives 1 once the root object is closed; no lexeme after its closing brace is read. The lexer is
// set up for each call and freed whether or not parsing succeeds.
int32_t json_parse(Json* json, const char* text) {
    if (text == nullptr) return 0;
    Parser parser;
    parser.json = json;
    parser.depth = 0;
    Lexer* lexer = &parser.lexer;
    lexer_init(lexer, json->pool);
    for (const char* c = ",:{}[]"; *c != 0; ++c)
        lexer_add_delimiter(lexer, *c);
    lexer_add_spacer(lexer, ' ');
    lexer_add_spacer(lexer, '\t');
    // Text from // to the end of the line is registered as a comment, an extension to standard
    // JSON.
    lexer_add_comment(lexer, "//", "\n");
    parser.string_container = lexer_add_container(lexer, "\"", "\"");
    int32_t result = 0;
    if (lexer->lexeme.text != nullptr && lexer_sort(lexer, text, 0) != 0) {
        result = parse_object(&parser, &json->root.payload.members);
    }
    lexer_free(lexer);
    return result;
}

// A linear, case-sensitive search from the head of the list; among equal names the one nearest the
// head is returned. Values other than objects give null.
JsonValue* json_find_member(JsonValue* value, const char* name) {
    if (value == nullptr || name == nullptr || value->type != JsonType::JsonObject) return nullptr;
    for (ListNode* node = value->payload.members.head; node != nullptr; node = node->next) {
        JsonValue* member = static_cast<JsonValue*>(node->data);
        if (member->name.text != nullptr && text_equal(member->name.text, name) != 0) {
            return member;
        }
    }
    return nullptr;
}

// For "servers[2].port" the first segment finds the array "servers" and takes its element 2, and
// the second finds "port" in that element. A missing step gives null. The result points into the
// tree and must not be used after json_free. A name containing a dot cannot be reached, as the dot
// splits it.
JsonValue* json_get(JsonValue* value, const char* path) {
    if (value == nullptr || path == nullptr) return nullptr;
    int32_t length = text_length(path);
    if (length > kMaxPath) return nullptr;
    char segments[kMaxPath + 1];
    // The path is copied because the segments are cut apart by writing terminators into it.
    text_copy_max(segments, path, sizeof segments);

    JsonValue* current = value;
    char* segment = segments;
    for (;;) {
        char* end = segment;
        while (*end != 0 && *end != '.')
            ++end;
        // Must be noted before the terminator overwrites the dot, or every segment would look like
        // the last.
        bool last = *end == 0;
        *end = 0;
        int32_t n = static_cast<int32_t>(end - segment);
        if (n > 0 && segment[n - 1] == ']') {
            // name[index]: the index lies between the last "[" and the final "]".
            char* open = nullptr;
            for (char* p = segment; p < end; ++p) {
                // The last opening bracket wins, so a[1][2] looks for a member named a[1].
                if (*p == '[') open = p;
            }
            if (open == nullptr) return nullptr;
            // Ends the index text; the terminator written over the opening bracket ends the name.
            segment[n - 1] = 0;
            *open = 0;
            int32_t index = text_to_int(open + 1);
            JsonValue* array = json_find_member(current, segment);
            if (array == nullptr || array->type != JsonType::JsonArray) return nullptr;
            if (index < 0 || index >= array->payload.members.count) return nullptr;
            current = static_cast<JsonValue*>(list_at(&array->payload.members, index)->data);
        } else {
            current = json_find_member(current, segment);
            if (current == nullptr) return nullptr;
        }
        if (last) return current;
        segment = end + 1;
    }
}

// Releases what the value owns, not the JsonValue itself. Nested values are freed recursively, to
// a depth that parsing has bounded by kMaxDepth.
void json_value_free(Json* json, JsonValue* value) {
    if (value == nullptr) return;
    string_free(&value->name);
    switch (value->type) {
    case JsonType::JsonString:
        string_free(&value->payload.string);
        break;
    case JsonType::JsonObject:
    case JsonType::JsonArray:
        release_members(json, &value->payload.members);
        break;
    default:
        break;
    }
    // Drops the pointers to released storage. The type is left as it was.
    mem_fill(&value->payload, 0, sizeof value->payload);
}

// Leaves the root with a zeroed payload; run json_init again before another parse.
void json_free(Json* json) {
    json_value_free(json, &json->root);
}

} // namespace lq
