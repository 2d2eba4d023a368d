// The runtime: window and frame sizes, the memory pools carved from the static region, and the
// frame surface that every frame is drawn into.
#pragma once

#include <cstdint>

#include "foundation/memory_pool.h"
#include "graphics/surface.h"

namespace lq {

constexpr uint32_t kStaticRegionSize = 0x7000000; // 112 MiB: every byte of the engine
constexpr uint32_t kResourcePoolSize = 0x4000000; // files, fonts, logo, texts, the root object
constexpr uint32_t kAppPoolSize = 0x2000000;      // application, widgets, compiler, machine
constexpr int32_t kFrameWidth = 800;              // the frame's size at start, in frame pixels
constexpr int32_t kFrameHeight = 600;

// A resized window gets a frame of its client size divided by the scale, within these bounds: at
// least 320 x 200 frame pixels (a smaller window shows the frame's top-left part), at most
// 4,000,000 pixels (a larger window shows the frame stretched evenly by a larger factor), which
// with the pools leaves room in the static region and fits the presentation buffer.
constexpr int32_t kMinFrameWidth = 320;
constexpr int32_t kMinFrameHeight = 200;
constexpr int64_t kMaxFramePixels = 4000000;
// Scales from 1 (a frame pixel is a screen pixel) to 4; any other value is clamped.
constexpr float kMinScale = 1.0f;
constexpr float kMaxScale = 4.0f;

struct Runtime {
    int32_t window_width; // client size the frame is mapped to for input
    int32_t window_height;
    int32_t surface_width; // size of `frame`: 800 x 600 at start, then the window's size / scale
    int32_t surface_height;
    MemoryPool base_pool; // the whole static region; no error handler
    MemoryPool resource_pool;
    MemoryPool app_pool;
    Surface frame; // the picture of the whole window
    float scale;   // screen pixels per frame pixel, for high-density screens [1]
};

// A frame for a client area: its size and the size it is presented at (the same factor in both
// directions, so the picture is never stretched unevenly; it may pass the client area by a few
// pixels, or by more when the window is smaller than the smallest frame).
struct FrameFit {
    int32_t surface_width;
    int32_t surface_height;
    int32_t presentation_width;
    int32_t presentation_height;
};
FrameFit frame_fit(int32_t client_width, int32_t client_height, float scale);

// The scale clamped to kMinScale..kMaxScale (not a number: 1).
float scale_clamp(float scale);

// Sets the scale before the window opens: the window is then the frame's size times the scale.
void runtime_set_scale(Runtime* runtime, float scale);

// Fills a zeroed Runtime over a caller-given region of at least kStaticRegionSize bytes (the
// region must start zeroed as static memory does): sizes 800 x 600, scale 1, `resource_pool` and
// then `app_pool` taken from `base_pool`, both stopping the program when they run out, and an
// opaque white frame. 0 when the region is too small or a pool cannot be carved.
[[nodiscard]] int32_t runtime_init(Runtime* runtime, void* region, uint32_t size);

} // namespace lq
