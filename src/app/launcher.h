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
// runtime over the static region, the input queue, the frame with the platform's services, then
// the application (whose failure still leaves a window with what was built). 0 when there is no
// window to open; the program then ends with exit code 0.
[[nodiscard]] int32_t launcher_start(Launcher* launcher, const FramePlatform& platform);

} // namespace lq
