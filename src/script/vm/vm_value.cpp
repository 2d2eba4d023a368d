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

// Whether the value owns its record and the bytes it holds.
bool owns_buffer(const VmValue& v) {
    if (v.view) return false;
    if (v.type == ValueType::ValueString) return v.string->buffer_size != 0;
    if (v.type == ValueType::ValueMemory) return v.memory->alloc_size != 0;
    return false;
}

int32_t copy_string(MemoryPool* pool, VmValue* dst, const String& src) {
    const char* text = src.text != nullptr ? src.text : "";
    int32_t size = src.buffer_size;
    int32_t copied = size;
    int32_t length = src.length;
    // A borrowed text (or one whose recorded size does not even hold it) is copied up to its
    // terminator; an owned one with its whole buffer.
    if (size == 0 || src.text == nullptr || length >= size) {
        length = text_length(text);
        if (length > 0x3FFFFFFF) return 0;
        size = text_buffer_for(length);
        copied = length + 1;
    }
    auto* record = static_cast<String*>(pool_alloc(pool, int32_t{sizeof(String)}));
    if (record == nullptr) return 0;
    char* buffer = static_cast<char*>(pool_alloc(pool, size));
    if (buffer == nullptr) {
        pool_free(pool, record);
        return 0;
    }
    mem_copy(buffer, text, copied);
    if (copied < size) mem_fill(buffer + copied, 0, size - copied);
    record->text = buffer;
    record->pool = pool;
    record->buffer_size = size;
    record->length = length;
    dst->type = ValueType::ValueString;
    dst->view = 0;
    dst->string = record;
    return 1;
}

int32_t copy_memory(MemoryPool* pool, VmValue* dst, const MemoryBuffer& src) {
    auto* copy = static_cast<MemoryBuffer*>(pool_alloc(pool, int32_t{sizeof(MemoryBuffer)}));
    if (copy == nullptr) return 0;
    membuf_init(pool, copy);
    int32_t used = src.data != nullptr && src.used_size > 0 ? src.used_size : 0;
    if (used > 0) {
        // An owned block keeps its capacity, a borrowed one gets exactly its bytes.
        int32_t size = src.alloc_size >= used ? src.alloc_size : used;
        copy->data = static_cast<uint8_t*>(pool_alloc(pool, size));
        if (copy->data == nullptr) {
            pool_free(pool, copy);
            return 0;
        }
        mem_copy(copy->data, src.data, used);
        if (used < size) mem_fill(copy->data + used, 0, size - used);
        copy->used_size = used;
        copy->alloc_size = size;
    }
    dst->type = ValueType::ValueMemory;
    dst->view = 0;
    dst->memory = copy;
    return 1;
}

} // namespace

void value_clear(VmValue* value) {
    if (!value->view) {
        if (value->type == ValueType::ValueString) {
            String* s = value->string;
            if (s->buffer_size != 0 && s->text != nullptr) pool_free(s->pool, s->text);
            pool_free(s->pool, s);
        } else if (value->type == ValueType::ValueMemory) {
            MemoryBuffer* m = value->memory;
            if (m->alloc_size != 0 && m->data != nullptr) pool_free(m->pool, m->data);
            pool_free(m->pool, m);
        }
    }
    *value = value_int(0);
}

int32_t value_copy(MemoryPool* pool, VmValue* dst, const VmValue* src) {
    int32_t ok = 1;
    if (src->type == ValueType::ValueString) {
        ok = copy_string(pool, dst, *src->string);
    } else if (src->type == ValueType::ValueMemory) {
        ok = copy_memory(pool, dst, *src->memory);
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
    if (!value_holds_buffer(*src) || owns_buffer(*src)) {
        value_move(dst, src);
        return 1;
    }
    // A copy of dst's own text or block would equal what dst already holds.
    if (src->view && dst->type == src->type && !dst->view && dst->string == src->string) {
        *src = value_int(0);
        return 1;
    }
    value_clear(dst);
    int32_t ok = value_copy(pool, dst, src);
    value_clear(src);
    return ok;
}

String* value_new_text_record(MemoryPool* pool) {
    auto* record = static_cast<String*>(pool_alloc(pool, int32_t{sizeof(String)}));
    if (record == nullptr) return nullptr;
    record->text = nullptr;
    record->pool = pool;
    record->buffer_size = 0;
    record->length = 0;
    return record;
}

int32_t value_set_text(MemoryPool* pool, VmValue* dst, const char* text) {
    String borrowed{const_cast<char*>(text), pool, 0, 0};
    const VmValue view = value_text_view(&borrowed);
    return value_copy(pool, dst, &view);
}

} // namespace lq
