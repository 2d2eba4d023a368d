// VmValue: the typed value of every memory cell, register, host argument and host result.
//
// A value is 16 bytes: its type, a view flag and one word, which for a text or a byte block
// points at the record (a String or a MemoryBuffer) that holds it. Values have copy semantics:
// a copy of a text or block with bytes of its own shares its record, and whatever changes the
// bytes in place calls value_own first, which gives the value a record of its own while others
// share it. A text or block owns its bytes when its buffer_size (alloc_size) is not 0;
// otherwise it borrows bytes of the machine (the constants of the image). A view (view 1) is a
// text or block that only looks at another value's record, as an instruction's operand read in
// place: it owns neither the record nor the bytes, and clearing it frees nothing.
//
// The kept length of a text is the length up to its first zero byte: the machine keeps it so
// whenever it changes a text's bytes.
#pragma once

#include <cstdint>

#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"

namespace lq {

enum class ValueType : int32_t {
    ValueInt = 1,
    ValueFloat = 2,
    ValueString = 4,
    ValueMemory = 8,
    ValueHostRef = 16, // `integer` holds the host index
};

struct VmValue {
    ValueType type;
    int32_t view; // 1: a text or block that looks at another value's record (owns nothing)
    union {
        int32_t integer;      // ValueInt, ValueHostRef
        float real;           // ValueFloat
        String* string;       // ValueString
        MemoryBuffer* memory; // ValueMemory
    };
};

static_assert(sizeof(VmValue) <= 16, "a cell is at most 16 bytes");

inline VmValue value_int(int32_t i) {
    VmValue v;
    v.type = ValueType::ValueInt;
    v.view = 0;
    v.string = nullptr;
    v.integer = i;
    return v;
}

inline VmValue value_float(float f) {
    VmValue v;
    v.type = ValueType::ValueFloat;
    v.view = 0;
    v.string = nullptr;
    v.real = f;
    return v;
}

inline bool value_holds_buffer(const VmValue& v) {
    return v.type == ValueType::ValueString || v.type == ValueType::ValueMemory;
}

// A view of `record` (a text's String or a block's MemoryBuffer that lives elsewhere).
inline VmValue value_text_view(String* record) {
    VmValue v;
    v.type = ValueType::ValueString;
    v.view = 1;
    v.string = record;
    return v;
}

inline VmValue value_block_view(MemoryBuffer* record) {
    VmValue v;
    v.type = ValueType::ValueMemory;
    v.view = 1;
    v.memory = record;
    return v;
}

// The text of a string value ("" for a text without bytes); none for other types.
inline const char* value_text(const VmValue& v) {
    if (v.type != ValueType::ValueString) return nullptr;
    return v.string->text != nullptr ? v.string->text : "";
}

inline bool value_is_numeric(const VmValue& v) {
    return v.type == ValueType::ValueInt || v.type == ValueType::ValueFloat;
}

// The 32-bit payload of an integer or float (the float's bit pattern).
inline int32_t value_word(const VmValue& v) {
    return v.integer;
}

// Releases an owned text or byte block (its record and bytes; a view frees nothing) and leaves
// ValueInt 0.
void value_clear(VmValue* value);

// `dst` receives a copy of `src`: a text or block with bytes of its own is shared, one that
// borrows its bytes (a constant) is duplicated into new blocks of `pool`, everything else is
// copied as it is. `dst` must hold nothing owned (it is overwritten). On failure `dst` is
// ValueInt 0 and the result is 0.
[[nodiscard]] int32_t value_copy(MemoryPool* pool, VmValue* dst, const VmValue* src);

// `dst` (cleared first) takes over `src`, which becomes ValueInt 0. Nothing is allocated.
void value_move(VmValue* dst, VmValue* src);

// `dst` (cleared first) becomes an independent copy of `src`, taking over `*src` when it owns
// its record and bytes (a fresh operand copy) and duplicating views and borrowed bytes. A view
// of dst's own record leaves dst as it is. `src` ends as ValueInt 0.
[[nodiscard]] int32_t value_store(MemoryPool* pool, VmValue* dst, VmValue* src);

// Before a text's or block's bytes are changed in place: a value that shares its record gets a
// record and bytes of its own (a copy of the whole buffer). 0, with the value unchanged, when
// the pool has no room.
[[nodiscard]] int32_t value_own(MemoryPool* pool, VmValue* value);

// A new, empty block record in `pool` for a value to own; none when the pool is exhausted.
[[nodiscard]] MemoryBuffer* value_new_block_record(MemoryPool* pool);

// A new owned string holding `text`; 0 (and ValueInt 0) when the pool is exhausted.
[[nodiscard]] int32_t value_set_text(MemoryPool* pool, VmValue* dst, const char* text);

// The length of a string value's text (its kept length); 0 for other values.
inline int32_t value_text_length(const VmValue& v) {
    if (v.type != ValueType::ValueString || v.string->text == nullptr) return 0;
    return v.string->length;
}

} // namespace lq
