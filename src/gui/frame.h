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
//     frame_publish(presentation buffer); or, paced, frame_pace_run and frame_pace_wait, waiting
//     between passes for input as long as nothing else can change the picture;
//   presenting thread: under the frame lock, the presentation buffer holds surface_width x
//     surface_height pixels of the runtime, unless presentation_stale is set.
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
    int32_t drained;           // messages the last frame_update took from the queue
    uint32_t requested;        // the earliest frame_request of the last frame_update
    uint32_t render_requested; // the same, of its render alone
    // Set under the frame lock by a resize that made the frame again, cleared by frame_publish:
    // the presentation buffer still holds a frame of the old size, not to be shown.
    int32_t presentation_stale;
    int32_t resized; // a resize since the last frame_publish: the next frame is published
};

// Creates the root object from `resource_pool` and sets the background to opaque white.
// `platform` may be filled in later, before the first frame. 0 when the root cannot be made.
[[nodiscard]] int32_t frame_init(FrameState* state, Runtime* runtime, InputQueue* queue);

// Once, on the update thread, before its first frame.
void frame_prepare(FrameState* state);

// One frame: drain the input queue into events, update, clear and render. The scale factors
// from window to frame pixels are taken once at the start, so a resize met while draining
// affects cursor positions from the next frame on. Returns the number of messages drained.
int32_t frame_update(FrameState* state, uint32_t elapsed);

// Asks for a frame within `ms` milliseconds: what a component calls during the update or the
// render when its picture or state will change without new input (an animation step, a
// sleeping script thread, output still to print). 0 asks for the next frame at once.
void frame_request(uint32_t ms);

// During an update: 1 when input waits for the next frame. Long work in an update (the scripts'
// time slice) ends early for it, so that the input is answered at once.
int32_t frame_input_waiting();

// No request: only input (or an outside event the platform watches) can change the picture.
constexpr uint32_t kFrameWaitForever = 0xFFFFFFFFu;

// How long the update thread may wait after the last frame_update before the next frame could
// differ from it: the earliest request made during that frame, 0 after a frame that took input
// (its handlers may have started something), kFrameWaitForever when nothing asked.
uint32_t frame_wait_time(const FrameState* state);

// Time passes as it does over frames without new input: the update and the render run with
// `elapsed`, the queue stays as it is (the picture is drawn, to be replaced by the next frame).
// The render is left out when the last frame's render asked for no frame: nothing in it then
// counts time.
void frame_advance(FrameState* state, uint32_t elapsed);

// The pacing of the update thread. Frames come back to back while something can change; when
// nothing can, the loop waits. A frame after a wait shows what the unpaced loop would have
// shown then: the waited time passes first as over frames without input (scripts' sleeps and a
// blinking cursor count it, while an animation that the new input starts does not), and the
// frame itself gets the length of the last busy frame, as a frame of the unpaced loop would.
struct FramePacer {
    uint32_t frame_start; // clock at the start of the last frame
    uint32_t busy;        // how long the last frame took before the wait began
    uint32_t allowed;     // frame_wait_time of the last frame
    int32_t waited;       // the loop may have waited since the last frame
};

void frame_pace_init(FramePacer* pacer, uint32_t now);
// One frame at clock `now` (milliseconds, wrapping); returns what frame_update returns.
int32_t frame_pace_run(FrameState* state, FramePacer* pacer, uint32_t now);
// After a frame, at clock `now`: how long the loop may wait before the next one (0: none,
// kFrameWaitForever: until input or an outside event).
uint32_t frame_pace_wait(const FrameState* state, FramePacer* pacer, uint32_t now);

// 1 when the frame differs from `buffer` (as frame_publish would fill it).
int32_t frame_differs(const FrameState* state, const uint32_t* buffer);

// Translates one message with the given scale factors and dispatches what it produces. A
// resize makes the frame again at the client size divided by the runtime's scale (frame_fit),
// under the frame lock, before WindowResize is dispatched with the client size.
void frame_translate(FrameState* state, const InputMessage& message, float sx, float sy);

// Copies the frame's pixels (rows top to bottom, engine byte order) into `buffer` under the
// frame lock: the hand-over of a finished frame to the presenting thread.
void frame_publish(FrameState* state, uint32_t* buffer);

} // namespace lq
