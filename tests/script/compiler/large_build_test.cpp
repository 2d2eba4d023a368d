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

// Five times the size: the tables and texts grow past every size the smaller build reaches.
TEST(LargeBuild, TenThousandLinesArePinned) {
    const Compiled compiled = compile_sources({generated_script(10000)});
    ASSERT_TRUE(compiled.ok) << compiled.messages;
    EXPECT_EQ(compiled.text.size(), 1125982u);
    EXPECT_EQ(crc_of(compiled.text.data(), compiled.text.size()), 0xE249DBDFu);
}

// A pool too small for the build fails it cleanly, wherever it runs out; a pool that suffices
// gives the same text as a large one.
TEST(LargeBuild, SmallPoolsFailCleanlyOrGiveTheSameText) {
    const std::string source = generated_script(1250);
    const Compiled large = compile_sources({source});
    ASSERT_TRUE(large.ok) << large.messages;
    int32_t failed = 0;
    int32_t built = 0;
    for (uint32_t bytes = 64u << 10; bytes <= (4u << 20); bytes += 61u << 10) {
        const Compiled small = compile_sources({source}, bytes);
        if (small.messages == "(registration failed)") continue;
        if (small.ok) {
            ++built;
            EXPECT_EQ(small.text, large.text) << bytes;
        } else {
            ++failed;
            EXPECT_NE(small.messages.find("ERROR:Compile terminated."), std::string::npos)
                << bytes << "\n"
                << small.messages;
        }
    }
    // Both sides of the limit are met.
    EXPECT_GT(failed, 0);
    EXPECT_GT(built, 0);
}

} // namespace
} // namespace lq::test
