// Json: a reader of JSON-like documents into a tree of pool-allocated values, with lookup by
// member name or by a dotted path with array indices ("items[1].name"). There is no writer.
#pragma once

#include <cstdint>

#include "foundation/list.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"

namespace lq {

enum class JsonType : int32_t {
    JsonString = 0,
    JsonNumber = 1,
    JsonBoolean = 2,
    JsonNull = 3,
    JsonObject = 4,
    JsonArray = 5,
};

struct JsonValue {
    JsonType type;
    String name; // member name; empty for array elements and the root
    union {
        String string;   // JsonString, escapes resolved
        double number;   // JsonNumber (parsed at 32-bit float precision)
        int32_t boolean; // JsonBoolean
        List members;    // JsonObject members / JsonArray elements, as JsonValue copies
    } payload;
};

struct Json {
    MemoryPool* pool;
    JsonValue root; // a JsonObject
};

void json_init(MemoryPool* pool, Json* json);
[[nodiscard]] int32_t json_parse(Json* json, const char* text);
JsonValue* json_find_member(JsonValue* value, const char* name);
JsonValue* json_get(JsonValue* value, const char* path);
void json_value_free(Json* json, JsonValue* value);
// Releases the whole document, root included.
void json_free(Json* json);

} // namespace lq
