// CRC-32 with the reflected polynomial 0xEDB88320 (PNG chunks, zlib), eight bytes a step.
#pragma once

#include <cstdint>

namespace lq {

[[nodiscard]] uint32_t crc32(const uint8_t* bytes, int64_t count);

// The same, one byte a step (the first PNG decoder's way, kept beside it).
[[nodiscard]] uint32_t crc32_bytewise(const uint8_t* bytes, int64_t count);

} // namespace lq
