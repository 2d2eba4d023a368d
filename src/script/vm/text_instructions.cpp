// Instructions on texts and byte blocks. Every one of them reads its source operands in place
// and changes only a destination that holds its own buffer; growth and failure paths live
// here, out of the loop. Whatever changes a text's bytes keeps its length in step.
#include "foundation/numbers.h"
#include "foundation/string.h"
#include "script/vm/interpreter_detail.h"

namespace lq::interpreter {

// --- strings --------------------------------------------------------------------------------

Flow op_strlen(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    if (!is_string(x.a)) return stop(x, Fault::StrlenParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    set_int(d, value_text_length(x.a));
    return Flow::Advance;
}

Flow op_strcat(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_string(*d)) return stop(x, Fault::StrcatParams);
    if (!value_own(x.vm->pool, d)) return stop(x, Fault::Silent);
    int32_t ok = 0;
    if (is_string(x.a)) {
        // Both lengths are kept: no pass over either text. An empty text changes nothing (the
        // destination owns its buffer, which already holds its text and terminator).
        const int32_t count = value_text_length(x.a);
        ok = count > 0 ? string_append_bytes(d->string, x.a.string->text, count) : 1;
    } else if (is_int(x.a)) {
        ok = string_push_char(d->string, static_cast<char>(x.a.integer & 0xFF));
    } else {
        return stop(x, Fault::Silent);
    }
    if (!ok) return string_failed(x, d);
    return Flow::Advance;
}

Flow op_strrep(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_string(*d) || !is_string(x.a) || !is_string(x.b)) {
        return stop(x, Fault::StrrepParams);
    }
    // Nothing to find, or nothing to search in: the text stays as it is.
    if (x.a.string->text[0] == 0 || d->string->text[0] == 0) return Flow::Advance;
    if (!value_own(x.vm->pool, d)) return stop(x, Fault::Silent);
    sync_length(d);
    // With both texts non-empty a 0 means the pool ran out: the text may be cut short.
    if (!string_replace(d->string, value_text(x.a), value_text(x.b))) {
        return string_failed(x, d);
    }
    sync_length(d);
    return Flow::Advance;
}

Flow op_strchr(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    if (!is_string(x.a) || !is_int(x.b)) return stop(x, Fault::StrchrParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    const int32_t i = x.b.integer;
    const int32_t byte =
        (i >= 0 && i < value_text_length(x.a)) ? static_cast<uint8_t>(x.a.string->text[i]) : 0;
    set_int(d, byte);
    return Flow::Advance;
}

Flow op_strtoi(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    if (!is_string(x.a)) return stop(x, Fault::StrtoiParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    set_int(d, text_to_int(x.a.string->text));
    return Flow::Advance;
}

Flow op_strtof(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    if (!is_string(x.a)) return stop(x, Fault::StrtofParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    set_float(d, text_to_float(x.a.string->text));
    return Flow::Advance;
}

Flow op_strfri(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    if (!value_is_numeric(x.a)) return stop(x, Fault::StrfriParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    const int32_t i = is_int(x.a) ? x.a.integer : truncate_float(x.a.real);
    char text[16];
    mem_fill(text, 0, sizeof(text));
    (void)int_to_text(i, text, sizeof(text));
    value_clear(d);
    if (!value_set_text(x.vm->pool, d, text)) return stop(x, Fault::Silent);
    return Flow::Advance;
}

Flow op_strfrf(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    if (!value_is_numeric(x.a)) return stop(x, Fault::StrfrfParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    char text[64];
    mem_fill(text, 0, sizeof(text));
    (void)float_to_text(as_float(x.a), text, sizeof(text) - 1, 6);
    value_clear(d);
    if (!value_set_text(x.vm->pool, d, text)) return stop(x, Fault::Silent);
    return Flow::Advance;
}

namespace {

// Grows a text buffer so that index `at` lies before its last byte; new bytes are zero.
bool grow_text(VmValue* d, int32_t at) {
    const int64_t need = int64_t{at} + 2;
    int64_t size = 8;
    while (size < need)
        size *= 2;
    if (size > 0x40000000) return false;
    auto* buffer = static_cast<char*>(pool_alloc(d->string->pool, static_cast<int32_t>(size)));
    if (buffer == nullptr) return false;
    mem_fill(buffer, 0, size);
    if (d->string->text != nullptr) {
        const int32_t old =
            d->string->buffer_size > 0 ? d->string->buffer_size : text_length(d->string->text) + 1;
        mem_copy(buffer, d->string->text, old);
        if (d->string->buffer_size > 0) pool_free(d->string->pool, d->string->text);
    }
    d->string->text = buffer;
    d->string->buffer_size = static_cast<int32_t>(size);
    return true;
}

} // namespace

Flow op_strset(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_string(*d) && !is_int(*d)) return stop(x, Fault::StrsetParams);
    if (!is_int(x.a) || !is_int(x.b) || x.a.integer < 0) return stop(x, Fault::Silent);
    if (is_int(*d) && !value_set_text(x.vm->pool, d, "")) return stop(x, Fault::Silent);
    if (!value_own(x.vm->pool, d)) return stop(x, Fault::Silent);
    const int32_t at = x.a.integer;
    if (at >= d->string->buffer_size - 1 && !grow_text(d, at)) return stop(x, Fault::Silent);
    // The text still ends at its first zero byte: a zero inside it cuts it there, a byte on its
    // terminator joins it to whatever bytes were stored behind it.
    String* text = d->string;
    const char byte = static_cast<char>(x.b.integer & 0xFF);
    text->text[at] = byte;
    if (byte == 0 && at < text->length) {
        text->length = at;
    } else if (byte != 0 && at == text->length) {
        text->length = at + 1 + text_length(text->text + at + 1);
    }
    return Flow::Advance;
}

Flow op_strfind(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    if (!is_string(x.a) || !is_string(x.b)) return stop(x, Fault::StrfindParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    int32_t position = 0;
    if (x.b.string->text[0] != 0) {
        const char* found = text_find(x.a.string->text, x.b.string->text);
        position = found != nullptr ? static_cast<int32_t>(found - x.a.string->text) : -1;
    }
    set_int(d, position);
    return Flow::Advance;
}

Flow op_strcut(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_string(*d) || !is_int(x.a) || !is_int(x.b)) return stop(x, Fault::StrcutParams);
    if (d->string->text[0] != 0) {
        if (!value_own(x.vm->pool, d)) return stop(x, Fault::Silent);
        (void)text_keep_range(d->string->text, x.a.integer, x.b.integer);
        sync_length(d);
    }
    return Flow::Advance;
}

Flow op_strtmem(Exec& x) {
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_string(*d)) return stop(x, Fault::StrtmemParams);
    // The whole buffer travels: the text, its terminator and whatever lies behind it.
    const int32_t size =
        d->string->buffer_size > 0 ? d->string->buffer_size : text_length(d->string->text) + 1;
    MemoryBuffer bytes{reinterpret_cast<uint8_t*>(d->string->text), x.vm->pool, size, 0, 0};
    const VmValue block = value_block_view(&bytes);
    VmValue copy;
    if (!value_copy(x.vm->pool, &copy, &block)) return stop(x, Fault::Silent);
    value_move(d, &copy);
    return Flow::Advance;
}

Flow op_asc(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    if (!is_string(x.a)) return stop(x, Fault::AscParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    set_int(d, static_cast<int8_t>(x.a.string->text[0]));
    return Flow::Advance;
}

// --- byte blocks ----------------------------------------------------------------------------

Flow op_membyte(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    if (!is_memory(x.a) || !is_int(x.b)) return stop(x, Fault::MembyteParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    const int32_t i = x.b.integer;
    set_int(d, (i >= 0 && i < x.a.memory->used_size) ? x.a.memory->data[i] : 0);
    return Flow::Advance;
}

namespace {

// Grows a block so that index `at` exists: the smallest power of two above it.
bool grow_block(VmValue* d, int32_t at) {
    int64_t size = 1;
    while (size <= at)
        size *= 2;
    if (size > 0x40000000) return false;
    auto* data = static_cast<uint8_t*>(pool_alloc(d->memory->pool, static_cast<int32_t>(size)));
    if (data == nullptr) return false;
    mem_fill(data, 0, size);
    if (d->memory->used_size > 0 && d->memory->data != nullptr) {
        mem_copy(data, d->memory->data, d->memory->used_size);
    }
    if (d->memory->alloc_size > 0 && d->memory->data != nullptr) {
        pool_free(d->memory->pool, d->memory->data);
    }
    d->memory->data = data;
    d->memory->alloc_size = static_cast<int32_t>(size);
    return true;
}

} // namespace

Flow op_memset(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_memory(*d) && !is_int(*d)) return stop(x, Fault::MemsetParams);
    if (!is_int(x.a) || !is_int(x.b) || x.a.integer < 0) return stop(x, Fault::Silent);
    if (is_int(*d)) {
        MemoryBuffer* record = value_new_block_record(x.vm->pool);
        if (record == nullptr) return stop(x, Fault::Silent);
        d->type = ValueType::ValueMemory;
        d->view = 0;
        d->memory = record;
    }
    if (!value_own(x.vm->pool, d)) return stop(x, Fault::Silent);
    const int32_t at = x.a.integer;
    if (at >= d->memory->alloc_size && !grow_block(d, at)) return stop(x, Fault::Silent);
    d->memory->data[at] = static_cast<uint8_t>(x.b.integer & 0xFF);
    if (d->memory->used_size < at + 1) d->memory->used_size = at + 1;
    d->memory->cursor_mark = 0;
    return Flow::Advance;
}

Flow op_memfind(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    if (!is_memory(x.a) || !is_memory(x.b)) return stop(x, Fault::MemfindParams);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    const MemoryBuffer& hay = *x.a.memory;
    const MemoryBuffer& needle = *x.b.memory;
    int32_t found = -1;
    for (int32_t p = 0; p <= hay.used_size - needle.used_size; ++p) {
        if (needle.used_size == 0 || mem_equal(hay.data + p, needle.data, needle.used_size)) {
            found = p;
            break;
        }
    }
    set_int(d, found);
    return Flow::Advance;
}

Flow op_memlen(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    set_int(d, is_memory(x.a) ? x.a.memory->used_size : 0);
    return Flow::Advance;
}

Flow op_memtrm(Exec& x) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_memory(*d) || !is_int(x.a) || !is_int(x.b)) return stop(x, Fault::MemtrmParams);
    const int32_t from = x.a.integer, count = x.b.integer;
    if (from < 0 || count < 0 || int64_t{from} + count > d->memory->used_size) {
        return stop(x, Fault::MemtrmRange);
    }
    if (!value_own(x.vm->pool, d)) return stop(x, Fault::Silent);
    if (count > 0) mem_move(d->memory->data, d->memory->data + from, count);
    d->memory->used_size = count;
    d->memory->cursor_mark = 0;
    return Flow::Advance;
}

Flow op_memcat(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_memory(*d) || (!is_memory(x.a) && !is_int(x.a))) return stop(x, Fault::MemcatCrash);
    if (!value_own(x.vm->pool, d)) return stop(x, Fault::Silent);
    int32_t ok = 0;
    if (is_memory(x.a)) {
        ok = membuf_append(d->memory, x.a.memory->data, x.a.memory->used_size);
    } else {
        const uint8_t byte = static_cast<uint8_t>(x.a.integer & 0xFF);
        ok = membuf_append(d->memory, &byte, 1);
    }
    if (!ok) {
        if (d->memory->data == nullptr) value_clear(d);
        return stop(x, Fault::Silent);
    }
    return Flow::Advance;
}

Flow op_memtstr(Exec& x) {
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_memory(*d)) return stop(x, Fault::Silent);
    // The conversion lends the block's last byte for a moment: the bytes must be d's alone.
    if (!value_own(x.vm->pool, d)) return stop(x, Fault::MemstrCrash);
    VmValue text;
    const int32_t used = d->memory->data != nullptr ? d->memory->used_size : 0;
    if (used <= 0) {
        if (!value_set_text(x.vm->pool, &text, "")) return stop(x, Fault::MemstrCrash);
    } else {
        // The last byte makes room for the terminator; it comes back when the text runs up to
        // it, so a block of letters keeps all of them.
        uint8_t* bytes = d->memory->data;
        const uint8_t last = bytes[used - 1];
        bytes[used - 1] = 0;
        const char* chars = reinterpret_cast<const char*>(bytes);
        // On failure the block gets its last byte back: the stop changes nothing.
        if (!value_set_text(x.vm->pool, &text, chars)) {
            bytes[used - 1] = last;
            return stop(x, Fault::MemstrCrash);
        }
        if (text_length(chars) == used - 1 && last != 0 &&
            !string_cat_char(text.string, static_cast<char>(last))) {
            value_clear(&text);
            bytes[used - 1] = last;
            return stop(x, Fault::MemstrCrash);
        }
    }
    value_move(d, &text);
    return Flow::Advance;
}

} // namespace lq::interpreter
