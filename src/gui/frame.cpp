#include "gui/frame.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// The requests of the frame being made. Only the update thread makes frames, and it makes one at
// a time, so one record serves whichever FrameState is being updated.
uint32_t g_requested = kFrameWaitForever;
// The queue of the frame whose update is running.
const InputQueue* g_queue = nullptr;

ObjectEvent cursor_event(EventKind kind, float x, float y) {
    ObjectEvent event = object_event(kind);
    event.x = x;
    event.y = y;
    return event;
}

void dispatch(FrameState* state, const ObjectEvent& event) {
    object_dispatch(state->root, event);
}

void lock(FrameState* state) {
    if (state->platform.lock) state->platform.lock(state->platform.user);
}

void unlock(FrameState* state) {
    if (state->platform.unlock) state->platform.unlock(state->platform.user);
}

void resize(FrameState* state, int32_t width, int32_t height) {
    // A minimised window reports a zero size: nothing to follow.
    if (width == 0 || height == 0) return;
    Runtime* rt = state->runtime;
    const FrameFit fit = frame_fit(width, height, rt->scale);

    // The presenting thread reads the frame's size with the presentation buffer: both change
    // under the lock, and the buffer is not shown again until a frame of the new size is in it.
    lock(state);
    if (fit.surface_width != rt->surface_width || fit.surface_height != rt->surface_height ||
        !rt->frame.pixels) {
        // The old frame goes first, so that the pool's tail stays compact.
        surface_free(&rt->frame);
        if (!surface_create(&rt->base_pool, fit.surface_width, fit.surface_height, &rt->frame)) {
            unlock(state);
            fatal_stop("the frame cannot be made again after a resize");
        }
        rt->surface_width = fit.surface_width;
        rt->surface_height = fit.surface_height;
        fill_rect_opaque(&rt->frame, 0, 0, rt->surface_width - 1, rt->surface_height - 1,
                         0xffffffffu);
        state->presentation_stale = 1;
    }
    rt->window_width = fit.presentation_width;
    rt->window_height = fit.presentation_height;
    if (state->platform.resize_presentation) {
        state->platform.resize_presentation(state->platform.user, fit.presentation_width,
                                            fit.presentation_height);
    }
    unlock(state);
    state->resized = 1;

    // Widgets lay themselves out again for the runtime's new frame size.
    ObjectEvent event = object_event(EventKind::WindowResize);
    event.x = static_cast<float>(width);
    event.y = static_cast<float>(height);
    dispatch(state, event);
}

} // namespace

int32_t frame_init(FrameState* state, Runtime* runtime, InputQueue* queue) {
    mem_fill(state, 0, sizeof(FrameState));
    state->runtime = runtime;
    state->queue = queue;
    state->background = 0xffffffffu;
    state->press_x = -1;
    state->press_y = -1;
    state->root = object_create(&runtime->resource_pool, nullptr, 0, 0, 0, 0);
    return state->root != nullptr;
}

void frame_prepare(FrameState* state) {
    state->press_x = -1;
    state->press_y = -1;
}

void frame_translate(FrameState* state, const InputMessage& message, float sx, float sy) {
    // Positions are two unsigned 16-bit halves of lParam.
    int32_t x = static_cast<int32_t>(message.position & 0xffffu);
    int32_t y = static_cast<int32_t>((message.position >> 16) & 0xffffu);
    float fx = static_cast<float>(x) * sx;
    float fy = static_cast<float>(y) * sy;

    switch (static_cast<WindowMessage>(message.message)) {
    case WindowMessage::MouseMove:
        dispatch(state, cursor_event((message.detail & kMouseLeftButton) ? EventKind::CursorDrag
                                                                         : EventKind::CursorMove,
                                     fx, fy));
        break;
    case WindowMessage::LButtonDown:
        state->press_x = x;
        state->press_y = y;
        dispatch(state, cursor_event(EventKind::CursorDown, fx, fy));
        break;
    case WindowMessage::LButtonUp:
        // A click is a release at exactly the raw pixel of the press.
        if (x == state->press_x && y == state->press_y) {
            state->press_x = -1;
            state->press_y = -1;
            dispatch(state, cursor_event(EventKind::CursorClick, fx, fy));
        }
        dispatch(state, cursor_event(EventKind::CursorUp, fx, fy));
        break;
    case WindowMessage::RButtonDown:
        dispatch(state, cursor_event(EventKind::CursorRDown, fx, fy));
        break;
    case WindowMessage::RButtonUp:
        dispatch(state, cursor_event(EventKind::CursorRUp, fx, fy));
        break;
    case WindowMessage::MButtonDown:
        dispatch(state, cursor_event(EventKind::CursorMDown, fx, fy));
        break;
    case WindowMessage::MButtonUp:
        dispatch(state, cursor_event(EventKind::CursorMUp, fx, fy));
        break;
    case WindowMessage::MouseWheel: {
        // The wheel reports a screen position: take away the window's origin and the height of
        // its caption and border (the outer height less the client height).
        WindowRect rect = {0, 0, 0, 0};
        if (state->platform.window_rect) {
            state->platform.window_rect(state->platform.user, &rect);
        } else {
            rect.bottom = state->runtime->window_height;
            rect.client_height = state->runtime->window_height;
        }
        ObjectEvent event = cursor_event(
            EventKind::CursorWheel, static_cast<float>(x - rect.left) * sx,
            static_cast<float>(y - rect.top - (rect.bottom - rect.top - rect.client_height) + 2) *
                sy);
        event.wheel = static_cast<float>(static_cast<int16_t>((message.detail >> 16) & 0xffffu));
        dispatch(state, event);
        break;
    }
    case WindowMessage::KeyDown: {
        ObjectEvent event = object_event(EventKind::KeyDown);
        event.key = static_cast<uint32_t>(message.detail);
        event.modifiers = static_cast<uint32_t>(message.position >> kKeyModifierShift) & 3u;
        dispatch(state, event);
        break;
    }
    case WindowMessage::Char: {
        // Every character, control characters included, becomes one TextInput.
        char text[2] = {static_cast<char>(message.detail & 0xffu), 0};
        ObjectEvent event = object_event(EventKind::TextInput);
        event.text = text;
        dispatch(state, event);
        break;
    }
    case WindowMessage::Size:
        resize(state, x, y);
        break;
    default: // focus changes and dropped files have no effect
        break;
    }
}

int32_t frame_update(FrameState* state, uint32_t elapsed) {
    Runtime* rt = state->runtime;
    float sx = static_cast<float>(rt->surface_width) / static_cast<float>(rt->window_width);
    float sy = static_cast<float>(rt->surface_height) / static_cast<float>(rt->window_height);
    g_requested = kFrameWaitForever;
    g_queue = state->queue;

    int32_t drained = 0;
    InputMessage message;
    while (input_queue_pop(state->queue, &message)) {
        frame_translate(state, message, sx, sy);
        ++drained;
    }

    object_update(state->root, elapsed);
    g_queue = nullptr;
    const uint32_t update_requested = g_requested;
    g_requested = kFrameWaitForever;
    fill_rect_opaque(&rt->frame, 0, 0, rt->surface_width - 1, rt->surface_height - 1,
                     state->background);
    object_render(&rt->frame, state->root, elapsed);
    state->drained = drained;
    state->render_requested = g_requested;
    state->requested = g_requested < update_requested ? g_requested : update_requested;
    return drained;
}

void frame_advance(FrameState* state, uint32_t elapsed) {
    Runtime* rt = state->runtime;
    g_queue = state->queue;
    object_update(state->root, elapsed);
    g_queue = nullptr;
    // Without a request from the render nothing drawn depends on the time (a blinking cursor
    // asks for its next blink): the render would change no state, so it is left out.
    if (state->render_requested == kFrameWaitForever) return;
    fill_rect_opaque(&rt->frame, 0, 0, rt->surface_width - 1, rt->surface_height - 1,
                     state->background);
    object_render(&rt->frame, state->root, elapsed);
}

void frame_pace_init(FramePacer* pacer, uint32_t now) {
    pacer->frame_start = now;
    pacer->busy = 0;
    pacer->allowed = 0;
    pacer->waited = 0;
}

int32_t frame_pace_run(FrameState* state, FramePacer* pacer, uint32_t now) {
    uint32_t elapsed = now - pacer->frame_start;
    if (pacer->waited && elapsed > pacer->busy) {
        const uint32_t waited = elapsed - pacer->busy;
        // After a wait without any deadline nothing counted time: it passes unseen.
        if (pacer->allowed != kFrameWaitForever) frame_advance(state, waited);
        elapsed = pacer->busy;
    }
    pacer->waited = 0;
    pacer->frame_start = now;
    return frame_update(state, elapsed);
}

uint32_t frame_pace_wait(const FrameState* state, FramePacer* pacer, uint32_t now) {
    pacer->busy = now - pacer->frame_start;
    pacer->allowed = frame_wait_time(state);
    if (pacer->allowed == kFrameWaitForever) {
        pacer->waited = 1;
        return kFrameWaitForever;
    }
    // Deadlines count from the start of the frame that set them.
    if (pacer->allowed <= pacer->busy) return 0;
    pacer->waited = 1;
    return pacer->allowed - pacer->busy;
}

int32_t frame_input_waiting() {
    return g_queue != nullptr && input_queue_waiting(g_queue);
}

void frame_request(uint32_t ms) {
    if (ms < g_requested) g_requested = ms;
}

uint32_t frame_wait_time(const FrameState* state) {
    return state->drained > 0 ? 0 : state->requested;
}

int32_t frame_differs(const FrameState* state, const uint32_t* buffer) {
    const Runtime* rt = state->runtime;
    const uint32_t* pixels = rt->frame.pixels;
    const int64_t count = static_cast<int64_t>(rt->surface_width) * rt->surface_height;
    // Blocks without an early exit inside, so that the compiler can use wide compares; a frame
    // is compared after every pass that renders, and most passes change nothing.
    constexpr int64_t kBlock = 512;
    int64_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        uint32_t difference = 0;
        for (int64_t j = 0; j < kBlock; ++j)
            difference |= pixels[i + j] ^ buffer[i + j];
        if (difference != 0) return 1;
    }
    for (; i < count; ++i) {
        if (pixels[i] != buffer[i]) return 1;
    }
    return 0;
}

void frame_publish(FrameState* state, uint32_t* buffer) {
    Runtime* rt = state->runtime;
    lock(state);
    mem_copy(buffer, rt->frame.pixels,
             static_cast<int64_t>(rt->surface_width) * rt->surface_height * 4);
    state->presentation_stale = 0;
    unlock(state);
    state->resized = 0;
}

} // namespace lq
