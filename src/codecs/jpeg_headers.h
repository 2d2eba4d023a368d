// Marker segments of a JPEG file up to the first scan, read alike by both JPEG decoders.
#pragma once

#include <cstdint>

#include "codecs/jpeg.h"

namespace lq {

// Position in a block, in natural (row-major) order, of the n-th coefficient in zigzag order.
inline constexpr uint8_t kJpegZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Reads marker segments up to and including SOS into `d` (frame, tables, restart interval and
// the scan); the entropy-coded data starts at `d->byte_position` afterwards. False for a
// malformed or unsupported segment.
[[nodiscard]] bool jpeg_parse_headers(JpegDecoder* d);

} // namespace lq
