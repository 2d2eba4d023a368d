// VmValue: the typed value of every memory cell, register, host argument and host result.
//
// Values have copy semantics. A string or byte block owns its buffer when its buffer_size
// (alloc_size) is not 0; otherwise it borrows bytes of the machine (the constants of the image)
// and clearing it frees nothing.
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
    union {
        int32_t integer;     // ValueInt, ValueHostRef
        float real;          // ValueFloat
        String string;       // ValueString
        MemoryBuffer memory; // ValueMemory
    };
};

inline VmValue value_int(int32_t i) {
    VmValue v;
    v.type = ValueType::ValueInt;
    v.integer = i;
    return v;
}

inline VmValue value_float(float f) {
    VmValue v;
    v.type = ValueType::ValueFloat;
    v.real = f;
    return v;
}

inline bool value_is_numeric(const VmValue& v) {
    return v.type == ValueType::ValueInt || v.type == ValueType::ValueFloat;
}

// The 32-bit payload of an integer or float (the float's bit pattern).
inline int32_t value_word(const VmValue& v) {
    return v.integer;
}

// Releases an owned text or byte buffer and leaves ValueInt 0.
void value_clear(VmValue* value);

// `dst` receives a copy of `src`: texts and byte blocks are duplicated into new blocks of `pool`,
// everything else is copied as it is. `dst` must hold nothing owned (it is overwritten). On
// failure `dst` is ValueInt 0 and the result is 0.
[[nodiscard]] int32_t value_copy(MemoryPool* pool, VmValue* dst, const VmValue* src);

// `dst` (cleared first) takes over `src`, which becomes ValueInt 0. Nothing is allocated.
void value_move(VmValue* dst, VmValue* src);

// `dst` (cleared first) becomes an independent copy of `src`, taking over `*src` when it owns
// its buffer (a fresh operand copy) and duplicating only borrowed bytes. `src` ends as ValueInt 0.
[[nodiscard]] int32_t value_store(MemoryPool* pool, VmValue* dst, VmValue* src);

// A new owned string holding `text`; 0 (and ValueInt 0) when the pool is exhausted.
[[nodiscard]] int32_t value_set_text(MemoryPool* pool, VmValue* dst, const char* text);

// The length of a string value's text: up to its first zero byte, which can lie before the
// `length` field after a byte was stored into the text.
int32_t value_text_length(const VmValue& v);

} // namespace lq
