// Shared helpers of the assembler tests: a pool, assembling a text into bytes, reading fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "script/assembler/assembler.h"
#include "script/assembler/script_image.h"

namespace lq::test {

// Gives each test its own region and a fresh pool over it, so nothing allocated in one test
// reaches the next. The pool works inside region_, which must therefore live as long as anything
// allocated from it.
class PoolTest : public ::testing::Test {
protected:
    static constexpr uint32_t kPoolSize = 16u << 20;

    void SetUp() override {
        region_.reset(new uint8_t[kPoolSize]);
        pool_ = pool_create(region_.get(), kPoolSize);
    }

    // The image bytes, or an empty vector when assembly fails.
    std::vector<uint8_t> assemble_text(const std::string& text, DebugInfo* debug = nullptr) {
        MemoryBuffer out;
        membuf_init(&pool_, &out);
        std::vector<uint8_t> bytes;
        if (assemble(&pool_, text.c_str(), &out, debug)) {
            // The bytes are copied out before the buffer returns to the pool.
            bytes.assign(out.data, out.data + out.used_size);
        }
        membuf_free(&out);
        return bytes;
    }

    // An empty result can stand for failure because a built image has at least its header. The
    // error must be read before anything else is assembled.
    AssembleError failure_of(const std::string& text) {
        if (!assemble_text(text).empty()) {
            return AssembleError::None;
        }
        return assemble_last_failure()->error;
    }

    std::unique_ptr<uint8_t[]> region_;
    MemoryPool pool_;
};

// The caller must make sure that four bytes follow offset.
inline uint32_t u32_at(const std::vector<uint8_t>& image, size_t offset) {
    return image_read_u32(image.data() + offset);
}

inline ScriptImageHeader header_of(const std::vector<uint8_t>& image) {
    ScriptImageHeader header = {};
    EXPECT_TRUE(image_read_header(image.data(), static_cast<int32_t>(image.size()), &header));
    return header;
}

// One decoded instruction of the code section.
struct Decoded {
    int opcode;
    int types[3];
    int32_t words[3];
};

// address counts from the start of the code section, and operand_count may be at most 3, the size
// of words. Operand k lies 4 + 4 * k bytes into the instruction, so the second one starts at byte
// 8.
inline Decoded instruction_at(const std::vector<uint8_t>& image, uint32_t address,
                              int operand_count) {
    const ScriptImageHeader h = header_of(image);
    const uint8_t* at = image.data() + h.code_offset + address;
    Decoded d = {at[0], {at[1], at[2], at[3]}, {0, 0, 0}};
    for (int k = 0; k < operand_count; ++k) {
        d.words[k] = static_cast<int32_t>(image_read_u32(at + 4 + 4 * k));
    }
    return d;
}

} // namespace lq::test
