// Reference: guards png.cpp's pixels and failures; stays as its oracle.
// The first PNG decoder, kept as the reference that png_decode is tested against: same results,
// same failures, for every input.
#pragma once

#include <cstdint>

#include "codecs/png.h"

namespace lq::reference {

[[nodiscard]] int32_t png_decode_reference(MemoryPool* pool, const uint8_t* data, int32_t size,
                                           const PixelTarget* target);

} // namespace lq::reference
