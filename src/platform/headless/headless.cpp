/*
 * Drives the launcher's frame update without a real window. The creating call allocates one zeroed
 * region, builds the runtime in it, joins queue and frame state to it, and installs callbacks that
 * stand in for a presenting window. Input helpers pack their arguments as window messages and only
 * queue them; running a frame is a separate call, after which the caller can read the frame
 * surface or write it out as a PNG. The clipboard text is kept apart from these records, in one
 * process-wide string under its own lock.
 */
#include "platform/headless/headless.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/platform.h"

namespace lq {

namespace {

// Where the pretend window sits on the pretend screen, with a 30-pixel caption and no border.
constexpr int32_t kWindowLeft = 100;
constexpr int32_t kWindowTop = 50;
constexpr int32_t kCaptionHeight = 30;

// The mutex is not recursive, so a thread that already holds it must not lock it again.
void headless_lock(void* user) {
    static_cast<Headless*>(user)->frame_lock.lock();
}
void headless_unlock(void* user) {
    static_cast<Headless*>(user)->frame_lock.unlock();
}

// Only records the request: no surface is resized here, and the counter lets a caller see how
// often the frame update asked.
void headless_resize_presentation(void* user, int32_t width, int32_t height) {
    auto* headless = static_cast<Headless*>(user);
    headless->presentation_width = width;
    headless->presentation_height = height;
    headless->presentation_resizes += 1;
}

void headless_window_rect(void* user, WindowRect* rect) {
    *rect = static_cast<Headless*>(user)->window;
}

void set_window(Headless* headless, int32_t client_width, int32_t client_height) {
    (void)client_width;
    headless->window.left = kWindowLeft;
    headless->window.top = kWindowTop;
    // A client height of 600 gives a bottom of 50 + 30 + 600 = 680.
    headless->window.bottom = kWindowTop + kCaptionHeight + client_height;
    headless->window.client_height = client_height;
}

} // namespace

Headless* headless_create() {
    // The parentheses zero the plain fields, so the resize counter starts at 0.
    auto* headless = new (std::nothrow) Headless();
    if (!headless) return nullptr;
    headless->region = std::calloc(1, kStaticRegionSize);
    // The order matters: the runtime is built in the region, and the frame state then takes
    // pointers to the runtime and the queue. Those point into this record, so it must stay at its
    // address until it is destroyed.
    if (!headless->region ||
        !runtime_init(&headless->runtime, headless->region, kStaticRegionSize)) {
        headless_destroy(headless);
        return nullptr;
    }
    input_queue_init(&headless->queue);
    if (!frame_init(&headless->frame, &headless->runtime, &headless->queue)) {
        headless_destroy(headless);
        return nullptr;
    }
    headless->frame.platform.lock = headless_lock;
    headless->frame.platform.unlock = headless_unlock;
    headless->frame.platform.resize_presentation = headless_resize_presentation;
    headless->frame.platform.window_rect = headless_window_rect;
    // Each callback casts this pointer back to Headless without a check.
    headless->frame.platform.user = headless;
    headless->presentation_width = headless->runtime.window_width;
    headless->presentation_height = headless->runtime.window_height;
    set_window(headless, headless->runtime.window_width, headless->runtime.window_height);
    frame_prepare(&headless->frame);
    return headless;
}

void headless_destroy(Headless* headless) {
    if (!headless) return;
    // The region goes first because its pointer is held in the record. Pointers obtained from the
    // root and frame accessors end here too.
    std::free(headless->region);
    delete headless;
}

Object* headless_root(Headless* headless) {
    return headless->frame.root;
}
Surface* headless_frame(Headless* headless) {
    return &headless->runtime.frame;
}

void headless_run_frame(Headless* headless, uint32_t elapsed) {
    frame_update(&headless->frame, elapsed);
}

int32_t headless_push(Headless* headless, WindowMessage message, uint64_t position,
                      uint64_t detail) {
    return input_queue_push(&headless->queue, message, position, detail);
}

void headless_move(Headless* headless, int32_t x, int32_t y, bool left_held) {
    (void)headless_push(headless, WindowMessage::MouseMove, input_pack_point(x, y),
                        left_held ? kMouseLeftButton : 0);
}

void headless_left_down(Headless* headless, int32_t x, int32_t y) {
    (void)headless_push(headless, WindowMessage::LButtonDown, input_pack_point(x, y),
                        kMouseLeftButton);
}

void headless_left_up(Headless* headless, int32_t x, int32_t y) {
    (void)headless_push(headless, WindowMessage::LButtonUp, input_pack_point(x, y), 0);
}

void headless_click(Headless* headless, int32_t x, int32_t y) {
    // Both messages are queued with no frame run between them.
    headless_left_down(headless, x, y);
    headless_left_up(headless, x, y);
}

void headless_wheel(Headless* headless, int32_t x, int32_t y, int32_t delta) {
    const WindowRect& w = headless->window;
    int32_t screen_x = w.left + x;
    // The middle term recovers the caption height from the rectangle. With the window at (100,
    // 50), client pixel (10, 20) becomes screen (110, 50 + 30 + 20 = 100).
    int32_t screen_y = w.top + (w.bottom - w.top - w.client_height) + y;
    (void)headless_push(headless, WindowMessage::MouseWheel, input_pack_point(screen_x, screen_y),
                        input_pack_wheel(delta, 0));
}

// Modifiers sit above the low 32 bits, as in the real window procedure. No character message
// follows; text needs headless_type.
void headless_key(Headless* headless, uint32_t virtual_key, uint32_t modifiers) {
    (void)headless_push(headless, WindowMessage::KeyDown,
                        static_cast<uint64_t>(modifiers) << kKeyModifierShift, virtual_key);
}

void headless_type(Headless* headless, const char* text) {
    // The cast to an unsigned byte keeps values above 127 positive: 0xE9 is sent as 233.
    for (const char* c = text; *c; ++c) {
        (void)headless_push(headless, WindowMessage::Char, 0, static_cast<uint8_t>(*c));
    }
}

void headless_resize(Headless* headless, int32_t width, int32_t height) {
    // A zero size leaves the pretend rectangle as it was, but the message is still queued.
    if (width != 0 && height != 0) set_window(headless, width, height);
    (void)headless_push(headless, WindowMessage::Size, input_pack_point(width, height), 0);
}

int32_t headless_write_png(const Surface* surface, const char* path) {
    if (!surface || !surface->pixels || surface->width <= 0 || surface->height <= 0) return 0;
    FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error during the later writes jumps back to this condition, so one branch cleans up
    // for every failure. Both pointers are set before setjmp and left alone until the cleanup,
    // which keeps their values valid after the jump.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface->width),
                 static_cast<png_uint_32>(surface->height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Pixels are R, G, B, A in memory, which is PNG's own order.
    for (int32_t row = 0; row < surface->height; ++row) {
        // Rows are taken as tightly packed, each starting exactly one width of pixels after the
        // last.
        png_write_row(png, reinterpret_cast<png_const_bytep>(
                               surface->pixels + static_cast<size_t>(row) * surface->width));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
    // write.
    return std::fclose(file) == 0;
}

namespace {

std::mutex g_clipboard_lock;
std::string g_clipboard;

} // namespace

// No system clipboard here: the text is kept for the tests to read.
void platform_set_clipboard_text(const char* text) {
    std::lock_guard<std::mutex> guard(g_clipboard_lock);
    // A null text clears the clipboard.
    g_clipboard = text != nullptr ? text : "";
}

std::string headless_clipboard_text() {
    std::lock_guard<std::mutex> guard(g_clipboard_lock);
    // The copy is made while the lock is held, so the caller's string is independent of later
    // changes.
    return g_clipboard;
}

} // namespace lq
