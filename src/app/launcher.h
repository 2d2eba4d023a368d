// The launcher program's start-up, the same on every platform: the memory it runs in and the
// fixed order in which the runtime, the input queue, the frame and the application are made.
// Each entry point (src/main/) then opens its window and starts its update thread.
#pragma once

#include <cstdint>

#include "gui/frame.h"
#include "gui/input_queue.h"
#include "gui/runtime.h"

namespace lq {

// The static region the runtime's pools are carved from; its last 0x300 bytes stay unused.
constexpr uint32_t kLauncherStaticBytes = 0x7000300;
// The presenting thread's copy of the frame, in pixels (far more than the 800 x 600 surface).
constexpr int32_t kPresentationPixels = 4194304;

// The program-wide state of the launcher; the entry point keeps one, zero at start like the rest
// of the static memory.
struct Launcher {
    Runtime runtime;
    InputQueue queue;
    FrameState frame;
    uint32_t* presentation; // kPresentationPixels, guarded by the frame lock
};

// Start-up after the fatal handler is set and the program's folder entered: the random seed, the
// runtime over the static region, the input queue and the frame with the platform's services.
// 0 when there is no window to open; the program then ends with exit code 0.
[[nodiscard]] int32_t launcher_start(Launcher* launcher, const FramePlatform& platform);

// The second half of the start-up: the application (font, texts, logo, console, the build
// script compiled and loaded, the welcome screen), whose failure still leaves a window with what
// was built. It touches nothing but the launcher's runtime, frame and files, so the entry point
// runs it on a thread of its own while the main thread creates the window, and starts the update
// thread only after both are done: the first frame is the built application's as before.
void launcher_build_app(Launcher* launcher);

// The settings file of the builds, which may also hold the window's scale.
constexpr const char* kBuildSettingsPath = "build.txt";

// The scale the window is drawn at: `scale = N` in build.txt (a number, 1 to 4; a line such as
// `scale = 1.5`), else the desktop's scale as the platform reports it (1 when it reports none).
// Clamped to 1..4.
float launcher_scale(float desktop_scale);

// Before the window opens: the frame is drawn `scale` times larger, the window opens that much
// larger than the frame.
void launcher_set_scale(Launcher* launcher, float scale);

// The window's icon, the same picture as the desktop entry's: the quill, the logo's square at its
// left (as wide as the logo is high). Pixels in the engine's byte order (R, G, B, A), `stride`
// pixels from one row to the next; none (and 0 x 0) when the logo could not be loaded.
struct LauncherIcon {
    const uint32_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
};
LauncherIcon launcher_icon(const Launcher* launcher);

} // namespace lq
