/*
 * Divides one memory region into the program's pools and its frame, and computes how frame and
 * window sizes follow from a scale. runtime_init has to succeed before runtime_set_scale, which
 * multiplies the surface size stored there. frame_fit touches no Runtime: it works out a frame for
 * a client area and leaves applying the result to its caller.
 */
#include "gui/runtime.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// Running out of a resource or application pool leaves the launcher in no state to go on.
void runtime_pool_error(void* user, PoolError kind) {
    (void)user;
    (void)kind;
    fatal_stop("out of memory");
}

} // namespace

int32_t runtime_init(Runtime* runtime, void* region, uint32_t size) {
    if (!region || size < kStaticRegionSize) return 0;
    // Comes after the check, so a missing or too small region leaves the runtime untouched.
    mem_fill(runtime, 0, sizeof(Runtime));
    runtime->window_width = kFrameWidth;
    runtime->window_height = kFrameHeight;
    runtime->surface_width = kFrameWidth;
    runtime->surface_height = kFrameHeight;
    runtime->scale = 1.0f;
    runtime->base_pool = pool_create(region, size);

    // The resource and application pools are blocks of the base pool, so they live no longer than
    // it does.
    void* resources = pool_alloc(&runtime->base_pool, static_cast<int32_t>(kResourcePoolSize));
    if (!resources) return 0;
    runtime->resource_pool = pool_create(resources, kResourcePoolSize);
    void* app = pool_alloc(&runtime->base_pool, static_cast<int32_t>(kAppPoolSize));
    if (!app) return 0;
    runtime->app_pool = pool_create(app, kAppPoolSize);
    // The two inner pools stop the program when they run out. The base pool gets no handler here;
    // its failures in this function are reported by returning 0.
    runtime->resource_pool.error_handler = runtime_pool_error;
    runtime->resource_pool.error_user = runtime;
    runtime->app_pool.error_handler = runtime_pool_error;
    runtime->app_pool.error_user = runtime;

    if (!surface_create(&runtime->base_pool, kFrameWidth, kFrameHeight, &runtime->frame)) return 0;
    fill_rect_opaque(&runtime->frame, 0, 0, kFrameWidth - 1, kFrameHeight - 1, 0xffffffffu);
    return 1;
}

float scale_clamp(float scale) {
    // Comparisons with NaN are false, so a plain scale < kMinScale would let it through both
    // tests.
    if (!(scale >= kMinScale)) return kMinScale; // also not a number
    return scale > kMaxScale ? kMaxScale : scale;
}

void runtime_set_scale(Runtime* runtime, float scale) {
    runtime->scale = scale_clamp(scale);
    // Adding 0.5 before the cast rounds to the nearest pixel: 416.25 becomes 416, 416.5 becomes
    // 417.
    runtime->window_width = static_cast<int32_t>(runtime->surface_width * runtime->scale + 0.5f);
    runtime->window_height = static_cast<int32_t>(runtime->surface_height * runtime->scale + 0.5f);
}

namespace {

// Frame pixels for `client` screen pixels at `scale`: rounded up, so the picture covers the area.
int32_t frame_pixels(int32_t client, float scale) {
    // For 100 client pixels at 1.5 the cast gives 66, which covers just 99, so the result is 67.
    int32_t pixels = static_cast<int32_t>(static_cast<float>(client) / scale);
    if (static_cast<float>(pixels) * scale < static_cast<float>(client)) ++pixels;
    return pixels;
}

} // namespace

FrameFit frame_fit(int32_t client_width, int32_t client_height, float scale) {
    client_width = client_width < 1 ? 1 : client_width;
    client_height = client_height < 1 ? 1 : client_height;
    scale = scale_clamp(scale);
    // The scale gives way where it would leave less than the smallest frame (never below 1).
    float room = static_cast<float>(client_width) / kMinFrameWidth;
    float room_y = static_cast<float>(client_height) / kMinFrameHeight;
    room = room_y < room ? room_y : room;
    // The tighter axis decides the room. If even kMinScale is too much for it, the frame stays at
    // its minimum size and the presentation gets larger than the client area.
    if (scale > room) scale = room > kMinScale ? room : kMinScale;
    // A larger factor where the frame would be too large.
    auto frame_width = [&]() {
        int32_t pixels = frame_pixels(client_width, scale);
        return pixels < kMinFrameWidth ? kMinFrameWidth : pixels;
    };
    auto frame_height = [&]() {
        int32_t pixels = frame_pixels(client_height, scale);
        return pixels < kMinFrameHeight ? kMinFrameHeight : pixels;
    };
    int32_t width = frame_width();
    int32_t height = frame_height();
    // The product is 64-bit so that large sizes cannot overflow. Growing the scale shrinks the
    // frame towards its minimum, so the loop ends only if the smallest frame fits within
    // kMaxFramePixels. The scale may pass kMaxScale here.
    while (static_cast<int64_t>(width) * height > kMaxFramePixels) {
        scale *= 1.01f;
        width = frame_width();
        height = frame_height();
    }
    FrameFit fit;
    fit.surface_width = width;
    fit.surface_height = height;
    // Uses the final scale, and can exceed the client area slightly because frames are rounded up:
    // 67 pixels at 1.5 present as 101 for a client of 100.
    fit.presentation_width = static_cast<int32_t>(static_cast<float>(width) * scale + 0.5f);
    fit.presentation_height = static_cast<int32_t>(static_cast<float>(height) * scale + 0.5f);
    return fit;
}

} // namespace lq
