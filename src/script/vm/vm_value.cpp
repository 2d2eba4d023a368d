#include "script/vm/vm_value.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// A borrowed text gets the buffer a fresh String would take for it: 16 bytes, or the smallest
// power of two above its length.
int32_t text_buffer_for(int32_t length) {
    int32_t size = 16;
    while (size <= length)
        size *= 2;
    return size;
}

bool owns_buffer(const VmValue& v) {
    if (v.type == ValueType::ValueString) return v.string.buffer_size != 0;
    if (v.type == ValueType::ValueMemory) return v.memory.alloc_size != 0;
    return false;
}

int32_t copy_string(MemoryPool* pool, VmValue* dst, const String& src) {
    const char* text = src.text != nullptr ? src.text : "";
    int32_t size = src.buffer_size;
    int32_t copied = size;
    int32_t length = src.length;
    // A borrowed text (or one whose recorded size does not even hold it) is copied up to its
    // terminator; an owned one with its whole buffer.
    if (size == 0 || src.text == nullptr || text_length(text) >= size) {
        length = text_length(text);
        if (length > 0x3FFFFFFF) return 0;
        size = text_buffer_for(length);
        copied = length + 1;
    }
    char* buffer = static_cast<char*>(pool_alloc(pool, size));
    if (buffer == nullptr) return 0;
    mem_copy(buffer, text, copied);
    if (copied < size) mem_fill(buffer + copied, 0, size - copied);
    dst->type = ValueType::ValueString;
    dst->string.text = buffer;
    dst->string.pool = pool;
    dst->string.buffer_size = size;
    dst->string.length = length;
    return 1;
}

int32_t copy_memory(MemoryPool* pool, VmValue* dst, const MemoryBuffer& src) {
    MemoryBuffer copy;
    membuf_init(pool, &copy);
    int32_t used = src.data != nullptr && src.used_size > 0 ? src.used_size : 0;
    if (used > 0) {
        // An owned block keeps its capacity, a borrowed one gets exactly its bytes.
        int32_t size = src.alloc_size >= used ? src.alloc_size : used;
        copy.data = static_cast<uint8_t*>(pool_alloc(pool, size));
        if (copy.data == nullptr) return 0;
        mem_copy(copy.data, src.data, used);
        if (used < size) mem_fill(copy.data + used, 0, size - used);
        copy.used_size = used;
        copy.alloc_size = size;
    }
    dst->type = ValueType::ValueMemory;
    dst->memory = copy;
    return 1;
}

} // namespace

void value_clear(VmValue* value) {
    if (value->type == ValueType::ValueString) {
        if (value->string.buffer_size != 0 && value->string.text != nullptr) {
            pool_free(value->string.pool, value->string.text);
        }
    } else if (value->type == ValueType::ValueMemory) {
        if (value->memory.alloc_size != 0 && value->memory.data != nullptr) {
            pool_free(value->memory.pool, value->memory.data);
        }
    }
    *value = value_int(0);
}

int32_t value_copy(MemoryPool* pool, VmValue* dst, const VmValue* src) {
    int32_t ok = 1;
    if (src->type == ValueType::ValueString) {
        ok = copy_string(pool, dst, src->string);
    } else if (src->type == ValueType::ValueMemory) {
        ok = copy_memory(pool, dst, src->memory);
    } else {
        *dst = *src;
    }
    if (!ok) *dst = value_int(0);
    return ok;
}

void value_move(VmValue* dst, VmValue* src) {
    if (dst == src) return;
    VmValue taken = *src;
    *src = value_int(0);
    value_clear(dst);
    *dst = taken;
}

int32_t value_store(MemoryPool* pool, VmValue* dst, VmValue* src) {
    if (dst == src) return 1;
    const bool borrowed =
        (src->type == ValueType::ValueString || src->type == ValueType::ValueMemory) &&
        !owns_buffer(*src);
    if (!borrowed) {
        value_move(dst, src);
        return 1;
    }
    value_clear(dst);
    int32_t ok = value_copy(pool, dst, src);
    *src = value_int(0);
    return ok;
}

int32_t value_set_text(MemoryPool* pool, VmValue* dst, const char* text) {
    VmValue borrowed;
    borrowed.type = ValueType::ValueString;
    borrowed.string.text = const_cast<char*>(text);
    borrowed.string.pool = pool;
    borrowed.string.buffer_size = 0;
    borrowed.string.length = 0;
    return value_copy(pool, dst, &borrowed);
}

int32_t value_text_length(const VmValue& v) {
    if (v.type != ValueType::ValueString || v.string.text == nullptr) return 0;
    return text_length(v.string.text);
}

} // namespace lq
