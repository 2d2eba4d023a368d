// Loading and running arbitrary script images with bounded budgets, on the pre-decoded machine
// and by single steps side by side: after every run both machines must agree on everything a
// caller can see (the run's result, threads, registers, cells, signals, the last error), or the
// target stops.
//
// Input: one flag byte, then the image. Flag bit 0 recomputes the checksum, so mutated images
// get past the checksum and exercise the section checks and the interpreter; without it the
// bytes are loaded as they are. Bit 1 turns debug mode on; bit 2 has the pre-decoded machine
// dispatch by its plain loop instead of the threaded one. Every host record is bound to a stub, so
// host calls, their arguments, costs and failures are reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "script/assembler/script_image.h"
#include "script/vm/virtual_machine.h"

namespace {

constexpr uint32_t kPoolBytes = 1u << 20;
constexpr int32_t kBootBudget = 4096;
constexpr int32_t kRunBudget = 1024;
constexpr int32_t kMaxStarts = 4;

// Looks at its arguments, answers, and picks its cost from them (0 fails the call).
int32_t stub_host(lq::VirtualMachine* vm, void*) {
    int32_t cost = 1;
    for (int32_t n = 0; n < 3; ++n) {
        const lq::VmValue* arg = lq::vm_arg(vm, n);
        if (arg->type == lq::ValueType::ValueInt) cost += arg->integer & 3;
        if (arg->type == lq::ValueType::ValueString) cost += arg->string->text[0] & 1;
    }
    if (cost == 4) {
        lq::vm_current(vm)->sleep_ms = 1;
    } else if (cost == 5) {
        (void)lq::vm_return_string(vm, "host");
    } else if (cost == 6) {
        (void)lq::vm_set_return(vm, lq::vm_arg(vm, 0));
    } else {
        lq::vm_return_int(vm, cost);
    }
    return cost == 7 ? 0 : cost;
}

bool same_value(const lq::VmValue& a, const lq::VmValue& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case lq::ValueType::ValueString:
        if (a.string->text == nullptr || b.string->text == nullptr) {
            return a.string->text == b.string->text;
        }
        return a.string->buffer_size == b.string->buffer_size &&
               std::strcmp(a.string->text, b.string->text) == 0;
    case lq::ValueType::ValueMemory:
        return a.memory->used_size == b.memory->used_size &&
               (a.memory->used_size <= 0 ||
                std::memcmp(a.memory->data, b.memory->data, a.memory->used_size) == 0);
    default:
        return a.integer == b.integer;
    }
}

bool same_machine(const lq::VirtualMachine& a, const lq::VirtualMachine& b) {
    if (a.halted != b.halted || a.current_thread != b.current_thread ||
        a.error_address != b.error_address || a.error_thread != b.error_thread ||
        (a.error_message == nullptr) != (b.error_message == nullptr) ||
        (a.error_message != nullptr && std::strcmp(a.error_message, b.error_message) != 0) ||
        std::memcmp(a.signals, b.signals, sizeof(a.signals)) != 0) {
        return false;
    }
    for (int32_t i = 0; i < a.thread_count; ++i) {
        const lq::ScriptThread& x = a.threads[i];
        const lq::ScriptThread& y = b.threads[i];
        if (x.active != y.active || x.suspended != y.suspended || x.sleep_ms != y.sleep_ms ||
            x.ip != y.ip || x.sp != y.sp || x.bp != y.bp) {
            return false;
        }
        for (int32_t r = 0; r < lq::kVmRegisterCount; ++r) {
            if (!same_value(x.registers[r], y.registers[r])) return false;
        }
    }
    for (int32_t i = 0; i < a.cell_count; ++i) {
        if (!same_value(a.cells[i], b.cells[i])) return false;
    }
    return true;
}

struct Machine {
    std::unique_ptr<uint8_t[]> region{new uint8_t[kPoolBytes]};
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    lq::VirtualMachine vm{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<uint8_t> image(data + 1, data + size);
    if ((data[0] & 1) != 0 && image.size() >= static_cast<size_t>(lq::kImageHeaderSize)) {
        const uint32_t crc =
            lq::image_crc32(0, image.data() + lq::kImageChecksumStart,
                            static_cast<int32_t>(image.size()) - lq::kImageChecksumStart);
        lq::image_write_u32(image.data() + lq::kImageChecksumOffset, crc);
    }

    // The single-step machine boots by single steps too: loading with a budget of 0 executes
    // nothing of _BOOT, which then runs here.
    Machine fast, single;
    fast.pool.silent = single.pool.silent = 1;
    const int32_t length = static_cast<int32_t>(image.size());
    const bool loaded = lq::vm_load(&fast.vm, &fast.pool, image.data(), length, kBootBudget) != 0;
    if (lq::vm_load(&single.vm, &single.pool, image.data(), length, 0) != loaded) __builtin_trap();
    if (!loaded) return 0;
    if (single.vm.thread_count > 0 && single.vm.threads[0].active && !single.vm.halted) {
        (void)lq::vm_run_single_step(&single.vm, kBootBudget);
    }
    if (!same_machine(fast.vm, single.vm)) __builtin_trap();
    fast.vm.plain_dispatch = (data[0] & 4) != 0 ? 1 : 0;
    for (lq::VirtualMachine* vm : {&fast.vm, &single.vm}) {
        for (int32_t i = 0; i < vm->host_count; ++i)
            vm->hosts[i].callback = stub_host;
        vm->debug_enabled = (data[0] & 2) != 0;
        vm->breakpoints[0] = 8;
    }

    // Start the first exports on the slots in turn and give each a few slices.
    for (int32_t i = 0; i < fast.vm.export_count && i < kMaxStarts; ++i) {
        const int32_t slot = i % fast.vm.thread_count;
        int32_t started = 0;
        for (lq::VirtualMachine* vm : {&fast.vm, &single.vm}) {
            vm->halted = 0;
            vm->resume_once = 1;
            if (!lq::vm_begin_thread(vm, slot, vm->exports[i].name)) continue;
            ++started;
            vm->current_thread = slot;
            vm->threads[slot].sleep_ms = 0;
        }
        if (started == 1) __builtin_trap();
        if (started == 0) continue;
        // Slices of different sizes, so that budgets end at many places in the code.
        for (int32_t budget : {kRunBudget, 1 + (data[0] >> 2), 3, kRunBudget}) {
            const lq::RunResult a = lq::vm_run(&fast.vm, budget);
            const lq::RunResult b = lq::vm_run_single_step(&single.vm, budget);
            if (a != b || !same_machine(fast.vm, single.vm)) __builtin_trap();
        }
    }
    lq::vm_free(&fast.vm);
    lq::vm_free(&single.vm);
    return 0;
}
