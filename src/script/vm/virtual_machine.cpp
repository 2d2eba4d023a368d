// The machine record: loading an image, thread slots, host registration and the host-call
// interface. The instruction loop is in interpreter.cpp.
#include "script/vm/virtual_machine.h"

#include "foundation/bytes.h"
#include "script/assembler/instruction_table.h"
#include "script/vm/interpreter_detail.h"

namespace lq {

namespace {

constexpr int64_t kMaxBlockBytes = 0x7FFFFFF0;

char upper_char(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies at most 47 characters of `name` in upper case; the rest of `out` is zero.
void upper_name(char (&out)[kImageNameSize], const char* name) {
    mem_fill(out, 0, kImageNameSize);
    for (int32_t i = 0; i < kImageNameSize - 1 && name[i] != 0; ++i) {
        out[i] = upper_char(name[i]);
    }
}

bool names_equal_folded(const char* a, const char* b) {
    for (int32_t i = 0; i < kImageNameSize; ++i) {
        if (upper_char(a[i]) != upper_char(b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// Zeroes the record but keeps the error hook, which its owner may set before loading.
void reset_record(VirtualMachine* vm) {
    VmErrorHook hook = vm->error_hook;
    void* user = vm->error_user;
    mem_fill(vm, 0, sizeof(VirtualMachine));
    vm->error_hook = hook;
    vm->error_user = user;
}

void* alloc_block(MemoryPool* pool, int64_t bytes) {
    if (bytes <= 0 || bytes > kMaxBlockBytes) return nullptr;
    return pool_alloc(pool, static_cast<int32_t>(bytes));
}

void release_blocks(VirtualMachine* vm) {
    MemoryPool* pool = vm->pool;
    if (vm->cells != nullptr) {
        for (int32_t i = 0; i < vm->cell_count; ++i)
            value_clear(&vm->cells[i]);
    }
    if (vm->threads != nullptr) {
        for (int32_t t = 0; t < vm->thread_count; ++t) {
            for (VmValue& r : vm->threads[t].registers)
                value_clear(&r);
        }
    }
    pool_free(pool, vm->cells);
    pool_free(pool, vm->threads);
    pool_free(pool, vm->exports);
    pool_free(pool, vm->hosts);
    pool_free(pool, vm->strings);
    pool_free(pool, vm->memory);
    interpreter::release_predecoded(vm);
    pool_free(pool, vm->code);
    reset_record(vm);
}

// The code must be a sequence of whole instructions: walking it by operand counts must end
// exactly at code_size. The walk stops at a byte that is no opcode (the machine stops there if
// it ever executes it); jumps into the middle of an instruction are caught at run time.
bool code_is_whole(const uint8_t* code, int32_t code_size) {
    int64_t ip = 0;
    while (ip < code_size) {
        const int32_t n = opcode_operand_count(code[ip]);
        if (n < 0) return true;
        ip += kInstructionHeaderSize + kOperandWordSize * n;
    }
    return ip == code_size;
}

// Copies a section into a block of its own; a zero-sized section gets no block. `extra` zero
// bytes follow the copy.
bool copy_section(MemoryPool* pool, const uint8_t* image, uint32_t offset, uint32_t size,
                  int32_t extra, void** out) {
    *out = nullptr;
    if (size == 0 && extra == 0) return true;
    auto* block = static_cast<uint8_t*>(alloc_block(pool, int64_t{size} + extra));
    if (block == nullptr) return false;
    mem_copy(block, image + offset, size);
    if (extra > 0) mem_fill(block + size, 0, extra);
    *out = block;
    return true;
}

void start_thread(VirtualMachine* vm, int32_t slot, uint32_t address) {
    ScriptThread* t = &vm->threads[slot];
    t->suspended = 0;
    t->active = 1;
    t->sleep_ms = 0;
    t->sp = vm->cell_count - slot * vm->stack_size;
    t->bp = t->sp;
    t->ip = static_cast<int32_t>(address);
    for (VmValue& r : t->registers)
        value_clear(&r);
    // The outermost function returns to -1, which ends the thread.
    const int32_t previous = vm->current_thread;
    vm->current_thread = slot;
    const VmValue sentinel = value_int(-1);
    vm_push(vm, &sentinel);
    vm->current_thread = previous;
}

} // namespace

int32_t vm_load(VirtualMachine* vm, MemoryPool* pool, const uint8_t* image, int32_t length,
                int32_t boot_budget) {
    reset_record(vm);
    ScriptImageHeader h;
    if (!image_read_header(image, length, &h)) return 0;
    if (image_check(image, length) != ImageCheck::Ok) return 0;

    // A valid checksum says nothing about the sizes: every section must lie inside the image,
    // the memory layout must fit 32-bit indices and the code must end on an instruction.
    if (!image_sections_valid(&h, length)) return 0;
    if (h.thread_count < 1 || h.stack_size < 0 || h.global_count < 0) return 0;
    const int64_t cells = int64_t{h.thread_count} * int64_t{h.stack_size} + int64_t{h.global_count};
    if (cells > 0x7FFFFFFF) return 0;
    if (int64_t{h.thread_count} * static_cast<int64_t>(sizeof(ScriptThread)) > kMaxBlockBytes ||
        cells * static_cast<int64_t>(sizeof(VmValue)) > kMaxBlockBytes) {
        return 0;
    }
    if (!code_is_whole(image + h.code_offset, static_cast<int32_t>(h.code_size))) return 0;

    vm->pool = pool;
    vm->global_count = h.global_count;
    vm->stack_size = h.stack_size;
    vm->thread_count = h.thread_count;
    vm->cell_count = static_cast<int32_t>(cells);
    vm->strings_size = static_cast<int32_t>(h.strings_size);
    vm->memory_size = static_cast<int32_t>(h.memory_size);
    vm->code_size = static_cast<int32_t>(h.code_size);
    vm->export_count = h.export_count;
    vm->host_count = h.host_count;

    bool ok = true;
    if (cells > 0) {
        vm->cells = static_cast<VmValue*>(alloc_block(pool, cells * int64_t{sizeof(VmValue)}));
        ok = vm->cells != nullptr;
        for (int32_t i = 0; ok && i < vm->cell_count; ++i)
            vm->cells[i] = value_int(0);
    }
    if (ok) {
        vm->threads = static_cast<ScriptThread*>(
            alloc_block(pool, int64_t{h.thread_count} * int64_t{sizeof(ScriptThread)}));
        ok = vm->threads != nullptr;
    }
    for (int32_t t = 0; ok && t < vm->thread_count; ++t) {
        ScriptThread* thread = &vm->threads[t];
        thread->active = thread->suspended = thread->sleep_ms = 0;
        thread->ip = thread->sp = thread->bp = 0;
        for (VmValue& r : thread->registers)
            r = value_int(0);
    }
    if (ok && vm->export_count > 0) {
        vm->exports = static_cast<VmExport*>(
            alloc_block(pool, int64_t{vm->export_count} * int64_t{sizeof(VmExport)}));
        ok = vm->exports != nullptr;
        for (int32_t i = 0; ok && i < vm->export_count; ++i) {
            const uint8_t* record = image + h.exports_offset + i * kImageExportRecordSize;
            mem_copy(vm->exports[i].name, record, kImageNameSize);
            vm->exports[i].name[kImageNameSize - 1] = 0;
            vm->exports[i].address = image_read_u32(record + kImageNameSize);
        }
    }
    if (ok && vm->host_count > 0) {
        vm->hosts = static_cast<VmHost*>(
            alloc_block(pool, int64_t{vm->host_count} * int64_t{sizeof(VmHost)}));
        ok = vm->hosts != nullptr;
        for (int32_t i = 0; ok && i < vm->host_count; ++i) {
            const uint8_t* record = image + h.hosts_offset + i * kImageHostRecordSize;
            mem_copy(vm->hosts[i].name, record, kImageNameSize);
            vm->hosts[i].name[kImageNameSize - 1] = 0;
            vm->hosts[i].callback = nullptr;
            vm->hosts[i].user = nullptr;
        }
    }
    // The string copy gets one extra zero byte, so every offset inside the section reads a
    // terminated text even when the image's last string lacks its terminator.
    void* block = nullptr;
    ok = ok && copy_section(pool, image, h.strings_offset, h.strings_size,
                            h.strings_size > 0 ? 1 : 0, &block);
    vm->strings = static_cast<char*>(block);
    ok = ok && copy_section(pool, image, h.memory_offset, h.memory_size, 0, &block);
    vm->memory = static_cast<uint8_t*>(ok ? block : nullptr);
    ok = ok && copy_section(pool, image, h.code_offset, h.code_size, 0, &block);
    vm->code = static_cast<uint8_t*>(ok ? block : nullptr);
    if (!ok) {
        release_blocks(vm);
        return 0;
    }

    for (int32_t& b : vm->breakpoints)
        b = -1;
    interpreter::predecode(vm);
    (void)vm_boot(vm, boot_budget);
    return 1;
}

const VmExport* vm_find_export(const VirtualMachine* vm, const char* name) {
    for (int32_t i = 0; i < vm->export_count; ++i) {
        if (text_equal(vm->exports[i].name, name)) return &vm->exports[i];
    }
    return nullptr;
}

int32_t vm_boot(VirtualMachine* vm, int32_t budget) {
    if (vm->thread_count <= 0) return 0;
    const VmExport* boot = nullptr;
    for (int32_t i = 0; i < vm->export_count && boot == nullptr; ++i) {
        if (names_equal_folded(vm->exports[i].name, "_BOOT")) boot = &vm->exports[i];
    }
    if (boot == nullptr || vm->threads[0].active) return 0;
    const int32_t previous = vm->current_thread;
    start_thread(vm, 0, boot->address);
    vm->current_thread = 0;
    (void)vm_run(vm, budget);
    vm->current_thread = previous;
    return 1;
}

int32_t vm_begin_thread(VirtualMachine* vm, int32_t slot, const char* name) {
    if (vm->code_size == 0 || slot < 0 || slot >= vm->thread_count || name == nullptr) return 0;
    char upper[kImageNameSize];
    upper_name(upper, name);
    const VmExport* entry = vm_find_export(vm, upper);
    if (entry == nullptr || vm->threads[slot].active) return 0;
    const int32_t previous = vm->current_thread;
    start_thread(vm, slot, entry->address);
    // A caller without a running thread (the application starting a command) gets the new
    // thread as the current one.
    const bool previous_active =
        previous >= 0 && previous < vm->thread_count && vm->threads[previous].active;
    vm->current_thread = previous_active ? previous : slot;
    return 1;
}

int32_t vm_register_host(VirtualMachine* vm, const char* name, HostFunction callback, void* user) {
    if (name == nullptr) return 0;
    char upper[kImageNameSize];
    upper_name(upper, name);
    for (int32_t i = 0; i < vm->host_count; ++i) {
        if (text_equal(vm->hosts[i].name + 1, upper)) {
            vm->hosts[i].callback = callback;
            vm->hosts[i].user = user;
            return 1;
        }
    }
    return 0;
}

void vm_pause(VirtualMachine* vm) {
    vm->halted = 1;
}

ScriptThread* vm_current(VirtualMachine* vm) {
    if (vm->threads == nullptr || vm->current_thread < 0 ||
        vm->current_thread >= vm->thread_count) {
        return nullptr;
    }
    return &vm->threads[vm->current_thread];
}

VmValue* vm_cell(VirtualMachine* vm, int32_t index) {
    if (index < 0 || index >= vm->cell_count) return nullptr;
    return &vm->cells[index];
}

void vm_push(VirtualMachine* vm, const VmValue* value) {
    ScriptThread* t = vm_current(vm);
    if (t == nullptr || t->sp < 1 || t->sp > vm->cell_count) return;
    t->sp -= 1;
    VmValue* cell = &vm->cells[t->sp];
    value_clear(cell);
    (void)value_copy(vm->pool, cell, value);
}

void vm_release_stack(VirtualMachine* vm, int32_t slot, int32_t n) {
    if (vm->threads == nullptr || slot < 0 || slot >= vm->thread_count) return;
    ScriptThread* t = &vm->threads[slot];
    for (int64_t i = 0; i < n; ++i) {
        const int64_t index = int64_t{t->sp} + i;
        if (index >= vm->cell_count) break;
        if (index >= 0) value_clear(&vm->cells[index]);
    }
    int64_t sp = int64_t{t->sp} + n;
    if (sp > 0x7FFFFFFF) sp = 0x7FFFFFFF;
    if (sp < -0x7FFFFFFF) sp = -0x7FFFFFFF;
    t->sp = static_cast<int32_t>(sp);
}

void vm_end_thread(VirtualMachine* vm, int32_t slot) {
    if (vm->threads == nullptr || slot < 0 || slot >= vm->thread_count) return;
    ScriptThread* t = &vm->threads[slot];
    if (!t->active) return;
    const int64_t base = int64_t{vm->cell_count} - int64_t{slot} * vm->stack_size;
    const int64_t n = base - t->sp;
    vm_release_stack(vm, slot, static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n));
    t->active = 0;
    t->suspended = 0;
}

void vm_free(VirtualMachine* vm) {
    release_blocks(vm);
}

const VmValue* vm_arg(const VirtualMachine* vm, int32_t n) {
    static const VmValue kNoArgument = value_int(0);
    if (vm->threads == nullptr || vm->current_thread < 0 ||
        vm->current_thread >= vm->thread_count) {
        return &kNoArgument;
    }
    const int64_t index = int64_t{vm->threads[vm->current_thread].sp} + n;
    if (index < 0 || index >= vm->cell_count) return &kNoArgument;
    return &vm->cells[index];
}

int32_t vm_set_return(VirtualMachine* vm, const VmValue* value) {
    ScriptThread* t = vm_current(vm);
    if (t == nullptr) return 0;
    // Copy first: the value may be R1 itself or live in a cell that R1 shares nothing with.
    VmValue copy;
    if (!value_copy(vm->pool, &copy, value)) {
        value_clear(&t->registers[1]);
        return 0;
    }
    value_move(&t->registers[1], &copy);
    return 1;
}

int32_t vm_return_string(VirtualMachine* vm, const char* text) {
    ScriptThread* t = vm_current(vm);
    if (t == nullptr) return 0;
    value_clear(&t->registers[1]);
    return value_set_text(vm->pool, &t->registers[1], text != nullptr ? text : "");
}

void vm_return_int(VirtualMachine* vm, int32_t i) {
    ScriptThread* t = vm_current(vm);
    if (t == nullptr) return;
    value_clear(&t->registers[1]);
    t->registers[1] = value_int(i);
}

void vm_error(VirtualMachine* vm, const char* message) {
    vm->halted = 1;
    vm->error_message = message;
    vm->error_thread = vm->current_thread;
    const ScriptThread* t = vm_current(vm);
    vm->error_address = t != nullptr ? t->ip : -1;
    if (vm->error_hook != nullptr) vm->error_hook(vm, message, vm->error_user);
}

} // namespace lq
