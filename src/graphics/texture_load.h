// Texture loading: turns a file image held in memory into a texture, telling the format apart by
// content. Tried in order: BMP (32-, 24- and 16-bit uncompressed), raw "TRAW", PNG, JPEG.
#pragma once

#include <cstdint>

#include "graphics/texture.h"

namespace lq {

// 1 on success with the texture's pixels from `pool`. 0 for an unknown format, non-positive or
// oversized dimensions, data too short for its header, a decoder failure or a pool failure.
// On failure the texture owns nothing, except after a failed PNG decode, whose pixels stay with
// the texture record (release them with surface_free).
[[nodiscard]] int32_t texture_load(MemoryPool* pool, const uint8_t* data, int32_t size,
                                   Texture* texture);

} // namespace lq
