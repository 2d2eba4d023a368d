// Sixteen bytes compared with one byte at once, where the target has a 16-byte vector unit
// (x86-64 always does): the scans of the script toolchain take their first or every step with
// it and keep their eight-byte or byte-wise forms for the rest and for other targets.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define LQ_BYTE_SCAN16 1

namespace lq {

using Bytes16 = char __attribute__((vector_size(16)));

// Bit k set where p[k] == byte, for the sixteen bytes p[0] .. p[15] (all must be readable).
inline uint32_t bytes16_equal(const char* p, char byte) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<Bytes16>(v == byte)));
}

// The same for either of two bytes.
inline uint32_t bytes16_equal_either(const char* p, char a, char b) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    return static_cast<uint32_t>(
        __builtin_ia32_pmovmskb128(reinterpret_cast<Bytes16>((v == a) | (v == b))));
}

} // namespace lq

#endif
