// A generated build script of about 2,000 lines, pinned by checksums of its optimised text, its
// image and its debug pairs. The optimiser and the assembler have fast paths for large texts
// (one-pass rewrites, hashed tables); this catches any byte they change. A deliberate change of
// code generation, optimiser rules or image layout changes the figures: update them then.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compile_support.h"
#include "foundation/memory_buffer.h"
#include "generated_script.h"
#include "script/assembler/script_image.h"
#include "script/compiler/compile_job.h"

namespace lq::test {
namespace {

uint32_t crc_of(const void* bytes, size_t count) {
    return image_crc32(0, static_cast<const uint8_t*>(bytes), static_cast<int32_t>(count));
}

TEST(LargeBuild, OptimisedTextImageAndDebugPairsArePinned) {
    const std::string source = generated_script(2000);

    const Compiled compiled = compile_sources({source});
    ASSERT_TRUE(compiled.ok) << compiled.messages;
    EXPECT_EQ(compiled.text.size(), 222766u);
    EXPECT_EQ(crc_of(compiled.text.data(), compiled.text.size()), 0xAA6929D6u);

    CompilerPool mem(64u << 20);
    CompileJob job;
    compile_job_init(&job, &mem.pool);
    ASSERT_TRUE(compile_job_add_source(&job, source.c_str()));
    MemoryBuffer image;
    membuf_init(&mem.pool, &image);
    DebugInfo debug;
    ASSERT_TRUE(debug_info_init(&mem.pool, &debug));
    ASSERT_TRUE(compile_job_build(&job, &image, &debug)) << job.messages;
    EXPECT_STREQ(job.messages, "");

    EXPECT_EQ(image.used_size, 156098);
    EXPECT_EQ(crc_of(image.data, static_cast<size_t>(image.used_size)), 0x68859857u);
    EXPECT_EQ(image_check(image.data, image.used_size), ImageCheck::Ok);

    // The debug source is the text that was assembled; the pairs are (line, address).
    EXPECT_EQ(std::string(debug.source.text), compiled.text);
    ASSERT_EQ(debug.lines.count, 13320);
    std::vector<uint8_t> pairs;
    for (int32_t i = 0; i < debug.lines.count; ++i) {
        const auto* pair = static_cast<const LineAddress*>(vector_at(&debug.lines, i));
        for (int32_t value : {pair->line, pair->address}) {
            for (int32_t shift = 0; shift < 32; shift += 8)
                pairs.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
        }
    }
    EXPECT_EQ(crc_of(pairs.data(), pairs.size()), 0x90825ADDu);

    debug_info_free(&debug);
    membuf_free(&image);
    compile_job_free(&job);
}

} // namespace
} // namespace lq::test
