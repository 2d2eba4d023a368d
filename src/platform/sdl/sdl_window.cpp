#include "platform/sdl/sdl_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lq {

namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Drivers whose windows are never on any screen.
bool invisible(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

} // namespace

bool sdl_display_named(const char* program) {
    // Without any display SDL would try each driver in turn (the Wayland client library printing
    // its complaint) and end at the offscreen one: the launcher would run with nobody seeing it.
    if (!set("SDL_VIDEODRIVER") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not "
                     "set)\n",
                     program);
        return false;
    }
    return true;
}

bool sdl_video_open(const char* program) {
    const bool asked = set("SDL_VIDEODRIVER");
    if (!sdl_display_named(program)) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: cannot open the display: %s\n", program, SDL_GetError());
        return false;
    }
    if (!asked && invisible(SDL_GetCurrentVideoDriver())) {
        std::fprintf(stderr, "%s: cannot open the display: no video driver could reach it\n",
                     program);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

float sdl_desktop_scale() {
    float diagonal = 0;
    float horizontal = 0;
    float vertical = 0;
    if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) != 0 || !(horizontal > 0)) {
        return 1.0f;
    }
    float scale = static_cast<float>(static_cast<int>(horizontal / 96.0f * 4.0f + 0.5f)) / 4.0f;
    // A DPI the display reckons from its physical size may ask for more than the screen holds:
    // the window at start (800 x 600 at the scale) stays within the usable area.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const float fit_x = static_cast<float>(usable.w) / 800.0f;
        const float fit_y = static_cast<float>(usable.h) / 600.0f;
        const float fit = fit_x < fit_y ? fit_x : fit_y;
        const float fit_steps = static_cast<float>(static_cast<int>(fit * 4.0f)) / 4.0f;
        scale = scale < fit_steps ? scale : fit_steps;
    }
    return scale >= 1.25f ? scale : 1.0f;
}

void sdl_window_set_icon(SDL_Window* window, const uint32_t* pixels, int32_t width, int32_t height,
                         int32_t stride) {
    if (window == nullptr || pixels == nullptr || width <= 0 || height <= 0 || stride < width) {
        return;
    }
    // Every n-th pixel, so that the icon stays small (window managers scale it further).
    int32_t step = 1;
    while ((width + step - 1) / step > 256 || (height + step - 1) / step > 256)
        ++step;
    const int32_t w = (width + step - 1) / step;
    const int32_t h = (height + step - 1) / step;
    std::vector<uint32_t> icon(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            icon[static_cast<size_t>(y) * w + x] =
                pixels[static_cast<size_t>(y) * step * stride + static_cast<size_t>(x) * step];
        }
    }
    // R, G, B, A in memory is ABGR8888 read as a little-endian word.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

} // namespace lq
