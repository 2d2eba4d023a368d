// The headless platform: the runtime, the input queue and the frame update of the launcher with
// no window around them. Callers queue window messages as the window procedure would, run
// frames and read the frame surface back.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "gui/frame.h"
#include "gui/input_queue.h"
#include "gui/runtime.h"

namespace lq {

struct Headless {
    Runtime runtime;
    InputQueue queue;
    FrameState frame;
    void* region; // the static region, kStaticRegionSize zeroed bytes
    std::mutex frame_lock;
    // What a presenting window would track.
    int32_t presentation_width;
    int32_t presentation_height;
    int32_t presentation_resizes;
    // The pretend window: its outer rectangle on the screen and its client height.
    WindowRect window;
};

// None when the region cannot be allocated or the runtime not built.
Headless* headless_create();
void headless_destroy(Headless* headless);

Object* headless_root(Headless* headless);
Surface* headless_frame(Headless* headless);

// One frame with the given elapsed milliseconds.
void headless_run_frame(Headless* headless, uint32_t elapsed = 16);

// Queues a message as the window procedure does; 0 when the queue is full.
int32_t headless_push(Headless* headless, WindowMessage message, uint64_t position,
                      uint64_t detail);

// Input in client pixels of the pretend window.
void headless_move(Headless* headless, int32_t x, int32_t y, bool left_held = false);
void headless_left_down(Headless* headless, int32_t x, int32_t y);
void headless_left_up(Headless* headless, int32_t x, int32_t y);
// Down and up at the same pixel.
void headless_click(Headless* headless, int32_t x, int32_t y);
// A wheel turn over the client pixel (x, y); the message carries screen coordinates.
void headless_wheel(Headless* headless, int32_t x, int32_t y, int32_t delta);
// `modifiers`: kModifierShift, kModifierControl held.
void headless_key(Headless* headless, uint32_t virtual_key, uint32_t modifiers = 0);
// One character message per byte.
void headless_type(Headless* headless, const char* text);
// The client area changes size (0 x 0 for a minimised window).
void headless_resize(Headless* headless, int32_t width, int32_t height);

// The last text given to platform_set_clipboard_text.
std::string headless_clipboard_text();

// Writes a surface as an 8-bit RGBA PNG file; 0 on failure.
int32_t headless_write_png(const Surface* surface, const char* path);

} // namespace lq
