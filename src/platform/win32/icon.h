// The window's icon from a picture in memory.
#pragma once

#include <windows.h>

#include <cstdint>

namespace lq {

// An icon of `size` x `size` pixels from `width` x `height` pixels in the engine's byte order
// (R, G, B, A), `stride` pixels from one row to the next, sampled to fit; none when Windows cannot
// make it. The caller keeps it for the window's life.
HICON win32_make_icon(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                      int32_t size);

} // namespace lq
