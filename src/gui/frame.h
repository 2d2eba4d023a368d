// The per-frame work of the update thread: translate the queued window messages into object
// events in frame coordinates, dispatch them, update the object tree, clear the frame and render
// the tree into it. Also the root object and the handling of a resized window.
//
// The engine does not call the operating system: the frame lock and the presentation work of a
// resize reach the platform through a FramePlatform record that each platform layer fills.
//
// How a platform drives it:
//   start-up (main thread): runtime_init over the static region, input_queue_init,
//     frame_init (creates the root object), app_create(runtime, state.root), fill
//     state.platform, open the window;
//   window procedure: input_queue_push for every input message, with Windows numbers;
//   update thread: frame_prepare once, then per pass frame_update(elapsed) and
//     frame_publish(presentation buffer).
#pragma once

#include <cstdint>

#include "gui/input_queue.h"
#include "gui/object.h"
#include "gui/runtime.h"

namespace lq {

// The window's outer rectangle in screen coordinates and the height of its client area: a wheel
// message carries a screen position that is turned back into client coordinates with these.
struct WindowRect {
    int32_t left;
    int32_t top;
    int32_t bottom;
    int32_t client_height;
};

// Platform services of the frame update. Any function may be none: it is then skipped (a window
// rectangle of none counts as a borderless window at the screen's origin).
struct FramePlatform {
    // The frame lock, which also guards the presentation buffer of the presenting thread.
    void (*lock)(void* user);
    void (*unlock)(void* user);
    // Called under the frame lock after a resize to a client area of width x height: the
    // presentation size becomes width x height, the render target follows the client area and
    // the frame bitmap is made again.
    void (*resize_presentation)(void* user, int32_t width, int32_t height);
    void (*window_rect)(void* user, WindowRect* rect);
    void* user;
};

struct FrameState {
    Runtime* runtime;
    InputQueue* queue;
    Object* root; // from resource_pool, no parent, all geometry 0
    FramePlatform platform;
    uint32_t background; // the colour every frame is cleared to
    int32_t press_x;     // raw client position of the last left press; -1, -1 when none
    int32_t press_y;
};

// Creates the root object from `resource_pool` and sets the background to opaque white.
// `platform` may be filled in later, before the first frame. 0 when the root cannot be made.
[[nodiscard]] int32_t frame_init(FrameState* state, Runtime* runtime, InputQueue* queue);

// Once, on the update thread, before its first frame.
void frame_prepare(FrameState* state);

// One frame: drain the input queue into events, update, clear and render. The scale factors
// from window to frame pixels are taken once at the start, so a resize met while draining
// affects cursor positions from the next frame on.
void frame_update(FrameState* state, uint32_t elapsed);

// Translates one message with the given scale factors and dispatches what it produces.
void frame_translate(FrameState* state, const InputMessage& message, float sx, float sy);

// Copies the frame's pixels (rows top to bottom, engine byte order) into `buffer` under the
// frame lock: the hand-over of a finished frame to the presenting thread.
void frame_publish(FrameState* state, uint32_t* buffer);

} // namespace lq
