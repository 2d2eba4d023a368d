// Loading and running arbitrary script images with bounded budgets.
//
// Input: one flag byte, then the image. Flag bit 0 recomputes the checksum, so mutated images
// get past the checksum and exercise the section checks and the interpreter; without it the
// bytes are loaded as they are. Every host record is bound to a stub, so host calls, their
// arguments, costs and failures are reached too.
#include <cstddef>
#include <cstdint>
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
        if (arg->type == lq::ValueType::ValueString) cost += arg->string.text[0] & 1;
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

    static std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    pool.silent = 1;
    lq::VirtualMachine vm{};
    if (!lq::vm_load(&vm, &pool, image.data(), static_cast<int32_t>(image.size()), kBootBudget)) {
        return 0;
    }
    for (int32_t i = 0; i < vm.host_count; ++i)
        vm.hosts[i].callback = stub_host;
    vm.debug_enabled = (data[0] & 2) != 0;
    vm.breakpoints[0] = 8;

    // Start the first exports on the slots in turn and give each a slice.
    for (int32_t i = 0; i < vm.export_count && i < kMaxStarts; ++i) {
        const int32_t slot = i % vm.thread_count;
        vm.halted = 0;
        vm.resume_once = 1;
        if (!lq::vm_begin_thread(&vm, slot, vm.exports[i].name)) continue;
        vm.current_thread = slot;
        vm.threads[slot].sleep_ms = 0;
        (void)lq::vm_run(&vm, kRunBudget);
    }
    lq::vm_free(&vm);
    return 0;
}
