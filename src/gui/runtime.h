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
constexpr int32_t kFrameWidth = 800;
constexpr int32_t kFrameHeight = 600;

struct Runtime {
    int32_t window_width; // client size the frame is mapped to for input
    int32_t window_height;
    int32_t surface_width; // size of `frame`, never changed
    int32_t surface_height;
    MemoryPool base_pool; // the whole static region; no error handler
    MemoryPool resource_pool;
    MemoryPool app_pool;
    Surface frame; // the picture of the whole window
};

// Fills a zeroed Runtime over a caller-given region of at least kStaticRegionSize bytes (the
// region must start zeroed as static memory does): sizes 800 x 600, `resource_pool` and then
// `app_pool` taken from `base_pool`, both stopping the program when they run out, and an opaque
// white frame. 0 when the region is too small or a pool cannot be carved.
[[nodiscard]] int32_t runtime_init(Runtime* runtime, void* region, uint32_t size);

} // namespace lq
