// CRC-32 with the reflected polynomial 0xEDB88320 (PNG chunks, zlib, script images), eight
// bytes a step.
#pragma once

#include <cstdint>

namespace lq {

// Continues `crc`, the CRC of the bytes before these (0 for none), over `count` more bytes.
[[nodiscard]] uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, int64_t count);

[[nodiscard]] inline uint32_t crc32(const uint8_t* bytes, int64_t count) {
    return crc32_update(0, bytes, count);
}

// The same, one byte a step (the first PNG decoder's way, kept beside it).
[[nodiscard]] uint32_t crc32_bytewise(const uint8_t* bytes, int64_t count);

} // namespace lq
