// PixelTarget: where an image decoder writes its pixels. The graphics library fills one from its
// Surface; the codecs know nothing of surfaces.
#pragma once

#include <cstdint>

namespace lq {

// Pixels are 4 bytes each in memory order R, G, B, A; row y starts at pixels + y * stride_bytes.
// Decoders write only pixels inside the inclusive clip rectangle.
struct PixelTarget {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride_bytes;
    int32_t clip_left;
    int32_t clip_top;
    int32_t clip_right;
    int32_t clip_bottom;
};

} // namespace lq
