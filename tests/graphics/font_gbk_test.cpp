// The GBK table against the system's iconv, and the conversion's range rules.
#include "graphics/gbk_table.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <map>

namespace lq {
namespace {

// The code point iconv gives for one GBK double-byte code, 0 when it converts none.
uint32_t iconv_code(iconv_t cd, uint8_t lead, uint8_t trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    uint8_t out[8] = {};
    char* in_p = in;
    char* out_p = reinterpret_cast<char*>(out);
    size_t in_left = 2;
    size_t out_left = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) ||
        out_left != sizeof(out) - 4) {
        return 0;
    }
    return out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
}

uint32_t table_code(uint8_t lead, uint8_t trail) {
    return gbk_to_unicode(static_cast<uint32_t>(trail) << 8 | lead);
}

// Code page 936 maps these into the Private Use Area where GB18030 has real characters.
std::map<uint32_t, uint32_t> private_use_codes() {
    std::map<uint32_t, uint32_t> codes = {{0xA2E3, 0xE76C}, {0xA8BF, 0xE7C8}};
    for (uint32_t i = 0; i <= 0xA995 - 0xA989; ++i) {
        codes[0xA989 + i] = 0xE7E7 + i;
    }
    for (uint32_t i = 0; i <= 0xFE9F - 0xFE81; ++i) {
        codes[0xFE81 + i] = 0xE845 + i;
    }
    return codes;
}

TEST(GbkTable, AgreesWithIconvWhereverIconvConverts) {
    iconv_t cd = iconv_open("UTF-32LE", "GBK");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int32_t compared = 0;
    for (uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
        for (uint32_t trail = 0x81; trail <= 0xFE; ++trail) {
            uint32_t expected =
                iconv_code(cd, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
            if (expected == 0) {
                continue;
            }
            ++compared;
            EXPECT_EQ(table_code(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)), expected)
                << std::hex << lead << trail;
        }
    }
    iconv_close(cd);
    // GBK's hanzi and symbols with a trail byte of 0x81 and above.
    EXPECT_GT(compared, 14000);
}

TEST(GbkTable, PrivateUseAndUserDefinedCodes) {
    for (const auto& [gbk, code] : private_use_codes()) {
        EXPECT_EQ(table_code(static_cast<uint8_t>(gbk >> 8), static_cast<uint8_t>(gbk)), code)
            << std::hex << gbk;
    }
    // The gaps of the FE row already are Private Use in GB18030, and are in sequence.
    EXPECT_EQ(table_code(0xFE, 0x90), 0xE854u);
    // User-defined areas: AAA1.. from U+E000, F8A1.. after them.
    EXPECT_EQ(table_code(0xAA, 0xA1), 0xE000u);
    EXPECT_EQ(table_code(0xF8, 0xA1), 0xE234u);
}

TEST(GbkTable, ConversionRange) {
    struct Case {
        uint32_t value;
        uint32_t code;
    };
    const Case cases[] = {
        {0, 0},           {'A', 'A'},  {0x7F, 0x7F},
        {0x80, 0},        {0x8180, 0}, {0x8181, 0x4E96}, // 81 81, the first slot
        {0x8140, 0},                                     // second byte below 0x81
        {0xA1B0, 0x554A},                                // B0 A1
        {0x82FF, 0},                                     // first byte 0xFF
        {0x8280, 0},                                     // first byte 0x80
        {0xFEFC, 0xE409},                                // FC FE, the last slot (user-defined)
        {0xFEFD, 0},      {0xFFFF, 0}, {0x12345, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk_to_unicode(c.value), c.code) << std::hex << c.value;
    }
}

} // namespace
} // namespace lq
