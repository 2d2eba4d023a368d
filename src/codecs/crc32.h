// CRC-32 with the reflected polynomial 0xEDB88320 (PNG chunks, zlib), eight bytes a step.
#pragma once

#include <cstdint>

namespace lq {

[[nodiscard]] uint32_t crc32(const uint8_t* bytes, int64_t count);

} // namespace lq
