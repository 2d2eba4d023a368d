#include "script/vm/vm_value.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// The record behind an owned text or block also counts the other values that share it: a copy
// of a value that owns its bytes shares its record, and the first change of the bytes through a
// record that others share gives the changing value a record and bytes of its own (value_own).
struct SharedText {
    String text;
    int32_t shares;
};

struct SharedBlock {
    MemoryBuffer block;
    int32_t shares;
};

int32_t& shares_of(String* text) {
    return reinterpret_cast<SharedText*>(text)->shares;
}

int32_t& shares_of(MemoryBuffer* block) {
    return reinterpret_cast<SharedBlock*>(block)->shares;
}

// A record the value may share: one with bytes of its own (constants borrow theirs and live
// outside the pool).
bool shareable(const VmValue& v) {
    if (v.type == ValueType::ValueString) {
        return v.string->buffer_size != 0 && v.string->text != nullptr;
    }
    if (v.type == ValueType::ValueMemory) {
        return v.memory->alloc_size != 0 && v.memory->data != nullptr;
    }
    return false;
}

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
    auto* shared = static_cast<SharedText*>(pool_alloc(pool, int32_t{sizeof(SharedText)}));
    if (shared == nullptr) return 0;
    shared->shares = 0;
    String* record = &shared->text;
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
    auto* shared = static_cast<SharedBlock*>(pool_alloc(pool, int32_t{sizeof(SharedBlock)}));
    if (shared == nullptr) return 0;
    shared->shares = 0;
    MemoryBuffer* copy = &shared->block;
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
            if (shares_of(s) > 0) {
                --shares_of(s);
            } else {
                if (s->buffer_size != 0 && s->text != nullptr) pool_free(s->pool, s->text);
                pool_free(s->pool, s);
            }
        } else if (value->type == ValueType::ValueMemory) {
            MemoryBuffer* m = value->memory;
            if (shares_of(m) > 0) {
                --shares_of(m);
            } else {
                if (m->alloc_size != 0 && m->data != nullptr) pool_free(m->pool, m->data);
                pool_free(m->pool, m);
            }
        }
    }
    *value = value_int(0);
}

int32_t value_copy(MemoryPool* pool, VmValue* dst, const VmValue* src) {
    int32_t ok = 1;
    if (shareable(*src)) {
        // Texts and blocks with bytes of their own are shared until one of them changes.
        if (src->type == ValueType::ValueString) {
            ++shares_of(src->string);
        } else {
            ++shares_of(src->memory);
        }
        const VmValue shared = *src;
        *dst = shared;
        dst->view = 0;
        return 1;
    }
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

int32_t value_own(MemoryPool* pool, VmValue* value) {
    if (value->view || !value_holds_buffer(*value)) return 1;
    const bool text = value->type == ValueType::ValueString;
    if ((text ? shares_of(value->string) : shares_of(value->memory)) == 0) return 1;
    VmValue own;
    const int32_t ok =
        text ? copy_string(pool, &own, *value->string) : copy_memory(pool, &own, *value->memory);
    if (!ok) return 0;
    if (text) {
        --shares_of(value->string);
    } else {
        --shares_of(value->memory);
    }
    *value = own;
    return 1;
}

MemoryBuffer* value_new_block_record(MemoryPool* pool) {
    auto* shared = static_cast<SharedBlock*>(pool_alloc(pool, int32_t{sizeof(SharedBlock)}));
    if (shared == nullptr) return nullptr;
    shared->shares = 0;
    membuf_init(pool, &shared->block);
    return &shared->block;
}

int32_t value_set_text(MemoryPool* pool, VmValue* dst, const char* text) {
    String borrowed{const_cast<char*>(text), pool, 0, 0};
    const VmValue view = value_text_view(&borrowed);
    return value_copy(pool, dst, &view);
}

} // namespace lq
