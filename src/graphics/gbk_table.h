// The GBK (code page 936) double-byte table and the conversion of GBK codes to Unicode.
#pragma once

#include <cstdint>

namespace lq {

// A double-byte code with lead byte L and trail byte T (both 0x81..0xFE) is the value
// v = T * 256 + L; its code point is at index v - 0x8181. Slots of other byte pairs hold 0.
constexpr int32_t kGbkTableSize = 32124;
constexpr uint32_t kGbkTableFirst = 0x8181;
constexpr uint32_t kGbkTableLast = 0xFEFC;

extern const uint16_t kGbkTable[kGbkTableSize];

// Values below 0x80 are ASCII and stay as they are; double-byte values are looked up; anything
// else has no character and gives 0.
inline uint32_t gbk_to_unicode(uint32_t value) {
    if (value < 0x80) {
        return value;
    }
    if (value >= kGbkTableFirst && value <= kGbkTableLast) {
        return kGbkTable[value - kGbkTableFirst];
    }
    return 0;
}

} // namespace lq
