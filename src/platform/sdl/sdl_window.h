// The launcher's window on SDL: opening the video subsystem only where there is a display, the
// desktop's scale, and the window's icon.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace lq {

// The quick half of sdl_video_open's check, without opening anything: false (after the same line
// on stderr) when neither DISPLAY nor WAYLAND_DISPLAY names a display and SDL_VIDEODRIVER asks for
// no driver.
bool sdl_display_named(const char* program);

// Opens SDL's video subsystem. Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, or
// one that cannot be opened) it prints one line on stderr, naming `program`, and returns false:
// SDL's offscreen and dummy drivers, whose windows nobody can see, are used only when
// SDL_VIDEODRIVER asks for one of them.
bool sdl_video_open(const char* program);

// The desktop's scale for high-density screens, from the display's DPI where SDL reports it
// (96 DPI is 1), in steps of a quarter and no larger than lets an 800 x 600 frame fit the usable
// area of the screen; 1 when it reports none or less than 1.25.
float sdl_desktop_scale();

// The window's icon from `width` x `height` pixels in the engine's byte order (R, G, B, A),
// `stride` pixels from one row to the next; the picture is scaled down to at most 256 pixels on
// its longer side. Nothing happens without pixels.
void sdl_window_set_icon(SDL_Window* window, const uint32_t* pixels, int32_t width, int32_t height,
                         int32_t stride);

} // namespace lq
