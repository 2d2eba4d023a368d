#include "app/launcher.h"

#include "app/application.h"
#include "foundation/random.h"
#include "platform/platform.h"

namespace lq {

namespace {

alignas(16) uint8_t g_region[kLauncherStaticBytes];
uint32_t g_presentation[kPresentationPixels];

} // namespace

int32_t launcher_start(Launcher* launcher, const FramePlatform& platform) {
    random_seed(platform_time_seconds());
    launcher->presentation = g_presentation;
    Runtime* runtime = &launcher->runtime;
    if (!runtime_init(runtime, g_region, kLauncherStaticBytes - 0x300)) return 0;
    input_queue_init(&launcher->queue);
    if (!frame_init(&launcher->frame, runtime, &launcher->queue)) return 0;
    launcher->frame.platform = platform;
    (void)app_create(runtime, launcher->frame.root);
    return runtime->window_width != 0 && runtime->window_height != 0 &&
           runtime->surface_width != 0 && runtime->surface_height != 0;
}

} // namespace lq
