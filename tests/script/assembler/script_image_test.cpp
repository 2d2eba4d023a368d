// The image layout byte for byte, the checksum and the acceptance checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assembler_fixture.h"

namespace lq::test {
namespace {

using ScriptImageTest = PoolTest;

// The example program of the language documentation: two exports, one host, one string.
constexpr const char* kExample = ".GLOBAL 2\n"
                                 ".STACK 256\n"
                                 ".THREAD 1\n"
                                 "EXPORT FUNCTION _BOOT:\n"
                                 "MOV GLOBAL[0],\"hi\" ; a string global\n"
                                 "RET\n"
                                 "EXPORT FUNCTION MAIN:\n"
                                 "PUSH GLOBAL[0]\n"
                                 "CALL $PRINT\n"
                                 "POPN 1\n"
                                 "RET\n";

struct Writer {
    std::vector<uint8_t> bytes;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void name(const char* text, size_t size) {
        std::vector<uint8_t> field(size, 0);
        std::memcpy(field.data(), text, std::strlen(text));
        bytes.insert(bytes.end(), field.begin(), field.end());
    }
    void op(int opcode, int t1, int t2, int t3) {
        for (int b : {opcode, t1, t2, t3})
            bytes.push_back(static_cast<uint8_t>(b));
    }
};

TEST_F(ScriptImageTest, ExampleProgramIsWrittenByteForByte) {
    Writer w;
    w.bytes.insert(w.bytes.end(), {'Q', 'A', 'S', 'M'});
    w.u32(0); // checksum, filled in last
    // stack_size, global_count, thread_count, code_offset, exports_offset, export_count,
    // hosts_offset, memory_offset, memory_size, host_count, strings_offset, strings_size,
    // code_size: the fields are not in section order.
    for (uint32_t v : {256u, 2u, 1u, 255u, 84u, 2u, 188u, 255u, 0u, 1u, 252u, 3u, 44u}) {
        w.u32(v);
    }
    w.bytes.resize(84, 0);
    w.name("_BOOT", 48);
    w.u32(0);
    w.name("MAIN", 48);
    w.u32(16);
    w.name("$PRINT", 64);
    w.bytes.insert(w.bytes.end(), {'h', 'i', 0});
    w.op(1, 9, 14, 0); // MOV GLOBAL[0],"hi"
    w.u32(0);
    w.u32(0);
    w.op(62, 0, 0, 0); // RET
    w.op(58, 9, 0, 0); // PUSH GLOBAL[0]
    w.u32(0);
    w.op(57, 16, 0, 0); // CALL $PRINT
    w.u32(0);
    w.op(60, 0, 0, 0); // POPN 1
    w.u32(1);
    w.op(62, 0, 0, 0); // RET
    std::vector<uint8_t>& expected = w.bytes;
    image_write_u32(expected.data() + 4,
                    image_crc32(0, expected.data() + 8, static_cast<int32_t>(expected.size()) - 8));

    const auto image = assemble_text(kExample);
    ASSERT_EQ(image.size(), 299u);
    EXPECT_EQ(image, expected);
}

TEST_F(ScriptImageTest, EmptyProgramHasEverySectionAtTheHeaderEnd) {
    const auto image = assemble_text("; nothing\n");
    ASSERT_EQ(image.size(), 84u);
    const ScriptImageHeader h = header_of(image);
    for (uint32_t offset :
         {h.exports_offset, h.hosts_offset, h.strings_offset, h.memory_offset, h.code_offset}) {
        EXPECT_EQ(offset, 84u);
    }
    EXPECT_EQ(h.thread_count, 1);
    EXPECT_EQ(h.code_size, 0u);
    for (int i = 60; i < 84; ++i) {
        EXPECT_EQ(image[i], 0) << i;
    }
    EXPECT_EQ(image_check(image.data(), 84), ImageCheck::Ok);
}

TEST_F(ScriptImageTest, SectionSizesFollowTheLiterals) {
    const auto strings = assemble_text("MOV R1,\"a\"\nMOV R1,\"bc\"\n");
    EXPECT_EQ(header_of(strings).strings_size, 5u);
    const auto memory = assemble_text("MOV R1,@0102@\nMOV R1,@030405@\n");
    EXPECT_EQ(header_of(memory).memory_size, 13u);
    EXPECT_EQ(header_of(memory).code_offset, header_of(memory).memory_offset + 13u);
}

TEST(ImageChecksum, IsTheStandardCrc32) {
    const char* text = "123456789";
    EXPECT_EQ(image_crc32(0, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    // Continuing a previous result gives the CRC of the whole.
    const uint32_t first = image_crc32(0, reinterpret_cast<const uint8_t*>(text), 4);
    EXPECT_EQ(image_crc32(first, reinterpret_cast<const uint8_t*>(text) + 4, 5), 0xCBF43926u);
    EXPECT_EQ(image_crc32(0, nullptr, 0), 0u);
}

TEST(ImageChecksum, MatchesTheBitwiseDefinitionAtEveryLengthAndSplit) {
    // Eight bytes are taken at a time: lengths and split points around that step, against the
    // polynomial applied bit by bit.
    std::vector<uint8_t> bytes(300);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    auto bitwise = [&](int32_t count) {
        uint32_t c = 0xFFFFFFFFu;
        for (int32_t i = 0; i < count; ++i) {
            c ^= bytes[i];
            for (int32_t k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        return c ^ 0xFFFFFFFFu;
    };
    for (int32_t count = 0; count <= 300; count += count < 40 ? 1 : 37) {
        EXPECT_EQ(image_crc32(0, bytes.data(), count), bitwise(count)) << count;
        const int32_t split = count / 3;
        const uint32_t head = image_crc32(0, bytes.data(), split);
        EXPECT_EQ(image_crc32(head, bytes.data() + split, count - split), bitwise(count)) << count;
    }
}

TEST_F(ScriptImageTest, ChecksAreMadeInOrder) {
    const auto image = assemble_text(kExample);
    const int32_t length = static_cast<int32_t>(image.size());
    ASSERT_EQ(image_check(image.data(), length), ImageCheck::Ok);
    EXPECT_EQ(image_check(image.data(), 83), ImageCheck::TooShort);

    // Every byte from offset 8 on is covered by the checksum.
    for (int32_t i = 8; i < length; ++i) {
        auto changed = image;
        changed[i] ^= 0x01;
        // Byte 16 turns the thread count 1 into 0, which is checked first.
        const ImageCheck expected = i == 16 ? ImageCheck::NoThreads : ImageCheck::BadChecksum;
        EXPECT_EQ(image_check(changed.data(), length), expected) << i;
    }
    auto magic = image;
    magic[1] = 'B';
    EXPECT_EQ(image_check(magic.data(), length), ImageCheck::BadMagic);
    // A zero thread count is reported before a wrong magic.
    image_write_u32(magic.data() + 16, 0);
    EXPECT_EQ(image_check(magic.data(), length), ImageCheck::NoThreads);
}

TEST_F(ScriptImageTest, SectionValidationRejectsHeadersThatDoNotFit) {
    const auto image = assemble_text(kExample);
    const int32_t length = static_cast<int32_t>(image.size());
    ScriptImageHeader h = header_of(image);
    EXPECT_TRUE(image_sections_valid(&h, length));
    EXPECT_FALSE(image_sections_valid(&h, length - 1));
    struct Damage {
        size_t offset;
        uint32_t value;
    };
    const Damage damages[] = {
        {24, 85},         {28, 0x7FFFFFFF}, {28, 0xFFFFFFFF}, {44, 0x40000000},
        {52, 0xFFFFFFF0}, {56, 0xFFFFFFFF}, {40, 1},          {20, 0},
    };
    for (const Damage& d : damages) {
        auto changed = image;
        image_write_u32(changed.data() + d.offset, d.value);
        h = header_of(changed);
        EXPECT_FALSE(image_sections_valid(&h, length)) << d.offset;
    }
}

} // namespace
} // namespace lq::test
