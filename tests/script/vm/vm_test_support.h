// Shared fixtures of the machine's tests: a pool, assembled programs, hand-built images and a
// readable description of values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_buffer.h"
#include "script/assembler/assembler.h"
#include "script/assembler/script_image.h"
#include "script/vm/virtual_machine.h"

namespace lq::test {

// The region is allocated before the pool is created over it and is freed with this object, so
// nothing taken from the pool may be used after the TestPool is gone.
struct TestPool {
    explicit TestPool(uint32_t bytes = 8u << 20) : region(new uint8_t[bytes]) {
        pool = pool_create(region.get(), bytes);
        pool.silent = 1;
    }
    std::unique_ptr<uint8_t[]> region;
    MemoryPool pool;
};

// Assembles into a buffer of a scratch pool that lives only for this call, so the result is copied
// into a vector before the buffer is freed. A failed assembly gives an empty vector, which
// AsmMachine tests for.
inline std::vector<uint8_t> assemble_text(const std::string& text) {
    TestPool scratch;
    MemoryBuffer out;
    membuf_init(&scratch.pool, &out);
    std::vector<uint8_t> image;
    if (assemble(&scratch.pool, text.c_str(), &out, nullptr)) {
        image.assign(out.data, out.data + out.used_size);
    }
    membuf_free(&out);
    return image;
}

// A machine loaded from assembly text (empty image when it does not assemble).
struct AsmMachine {
    explicit AsmMachine(const std::string& text, int32_t boot_budget = -1)
        : image(assemble_text(text)) {
        // An empty image stops the && before vm_load, leaving vm value-initialized and loaded
        // false; tests check loaded before they use the machine.
        loaded = !image.empty() && vm_load(&vm, &mem.pool, image.data(),
                                           static_cast<int32_t>(image.size()), boot_budget);
    }
    // Runs before the members are destroyed, so the pool and the image bytes given to vm_load
    // still exist while the machine is freed.
    ~AsmMachine() { vm_free(&vm); }
    AsmMachine(const AsmMachine&) = delete;
    AsmMachine& operator=(const AsmMachine&) = delete;

    // Neither accessor checks its indexes.
    ScriptThread& thread(int32_t slot = 0) { return vm.threads[slot]; }
    VmValue& reg(int32_t n, int32_t slot = 0) { return vm.threads[slot].registers[n]; }

    TestPool mem;
    std::vector<uint8_t> image;
    VirtualMachine vm{};
    bool loaded = false;
};

// "int 5", "float 3.5", "str \"AB\"", "mem 41 42", "host 2".
inline std::string describe(const VmValue& v) {
    char buffer[64];
    switch (v.type) {
    case ValueType::ValueInt:
        std::snprintf(buffer, sizeof(buffer), "int %d", v.integer);
        return buffer;
    case ValueType::ValueFloat:
        std::snprintf(buffer, sizeof(buffer), "float %g", static_cast<double>(v.real));
        return buffer;
    case ValueType::ValueString:
        // A null text pointer prints as str "(none)", which keeps it apart from an empty text,
        // printed as str "".
        return std::string("str \"") + (v.string->text != nullptr ? v.string->text : "(none)") +
               "\"";
    case ValueType::ValueMemory: {
        std::string text = "mem";
        for (int32_t i = 0; i < v.memory->used_size; ++i) {
            // The buffer holds one byte's text at a time and the string grows, so the block's
            // length is not bound by the 64 characters. Bytes 0x0A and 0x41 give "mem 0A 41"; an
            // empty block gives "mem".
            std::snprintf(buffer, sizeof(buffer), " %02X", v.memory->data[i]);
            text += buffer;
        }
        return text;
    }
    case ValueType::ValueHostRef:
        std::snprintf(buffer, sizeof(buffer), "host %d", v.integer);
        return buffer;
    }
    return "?";
}

// An image written field by field, for the cases the assembler never produces.
struct ImageLayout {
    int32_t stack_size = 16;
    int32_t global_count = 0;
    int32_t thread_count = 1;
    std::vector<std::pair<std::string, uint32_t>> exports;
    std::vector<std::string> hosts; // with the leading "$"
    std::vector<uint8_t> strings;
    std::vector<uint8_t> memory;
    std::vector<uint8_t> code;
};

// Least significant byte first: 0x12345678 is appended as 78 56 34 12.
inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that must already exist; the vector does not grow.
inline void set_u32(std::vector<uint8_t>& image, int32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Covers everything from kImageChecksumStart to the end, so a test that patches those bytes calls
// this again afterwards if the checksum is to match.
inline void fix_checksum(std::vector<uint8_t>& image) {
    const uint32_t crc = image_crc32(0, image.data() + kImageChecksumStart,
                                     static_cast<int32_t>(image.size()) - kImageChecksumStart);
    set_u32(image, kImageChecksumOffset, crc);
}

// Reserves a zeroed header, appends the sections, then fills the header in once their sizes are
// known. Counts and sizes from the layout are not validated, so a test can describe a bad image.
inline std::vector<uint8_t> build_image(const ImageLayout& layout) {
    std::vector<uint8_t> image(kImageHeaderSize, 0);
    for (const auto& [name, address] : layout.exports) {
        std::vector<uint8_t> record(kImageExportRecordSize, 0);
        // The rest of the record stays zero as padding. A name must fit in kImageNameSize bytes,
        // because the address is written right behind that field.
        std::copy(name.begin(), name.end(), record.begin());
        set_u32(record, kImageNameSize, address);
        image.insert(image.end(), record.begin(), record.end());
    }
    for (const std::string& name : layout.hosts) {
        std::vector<uint8_t> record(kImageHostRecordSize, 0);
        std::copy(name.begin(), name.end(), record.begin());
        image.insert(image.end(), record.begin(), record.end());
    }
    image.insert(image.end(), layout.strings.begin(), layout.strings.end());
    image.insert(image.end(), layout.memory.begin(), layout.memory.end());
    image.insert(image.end(), layout.code.begin(), layout.code.end());

    ScriptImageHeader h{};
    h.magic[0] = 'Q', h.magic[1] = 'A', h.magic[2] = 'S', h.magic[3] = 'M';
    h.stack_size = layout.stack_size;
    h.global_count = layout.global_count;
    h.thread_count = layout.thread_count;
    // Each offset is the previous one plus that section's size, in the same order as the appends
    // above; change both together. An empty section shares its offset with the next one.
    h.exports_offset = kImageHeaderSize;
    h.export_count = static_cast<int32_t>(layout.exports.size());
    h.hosts_offset = h.exports_offset + kImageExportRecordSize * h.export_count;
    h.host_count = static_cast<int32_t>(layout.hosts.size());
    h.strings_offset = h.hosts_offset + kImageHostRecordSize * h.host_count;
    h.strings_size = static_cast<uint32_t>(layout.strings.size());
    h.memory_offset = h.strings_offset + h.strings_size;
    h.memory_size = static_cast<uint32_t>(layout.memory.size());
    h.code_offset = h.memory_offset + h.memory_size;
    h.code_size = static_cast<uint32_t>(layout.code.size());
    image_write_header(image.data(), &h);
    fix_checksum(image);
    return image;
}

// Appends one encoded instruction.
inline void emit(std::vector<uint8_t>& code, int32_t opcode,
                 std::vector<std::pair<int32_t, int32_t>> operands = {}) {
    // With operands {1, 5} and {2, -1} the bytes are the opcode, 01 02 00, then 05 00 00 00 and FF
    // FF FF FF. Unused slots among the three hold 0 and add no word, so pass at most three
    // operands.
    code.push_back(static_cast<uint8_t>(opcode));
    for (size_t i = 0; i < 3; ++i) {
        code.push_back(i < operands.size() ? static_cast<uint8_t>(operands[i].first) : 0);
    }
    for (const auto& operand : operands)
        put_u32(code, static_cast<uint32_t>(operand.second));
}

} // namespace lq::test
