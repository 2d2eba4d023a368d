/*
 * Brings the launcher up over static memory and settles the window's scale and icon.
 * `launcher_start` must succeed before `launcher_build_app`, which hangs the application under the
 * frame's root; `launcher_icon` later finds it there. The scale comes from the settings file or
 * the desktop and is clamped either way.
 */
#include "app/launcher.h"

#include "app/application.h"
#include "foundation/bytes.h"
#include "foundation/numbers.h"
#include "foundation/random.h"
#include "platform/platform.h"

namespace lq {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The value of `scale = N` in a settings text: the last such line; 0 when there is none or its
// value is not a number.
float scale_setting(const char* text) {
    float found = 0;
    const char* line = text;
    while (*line != '\0') {
        const char* end = line;
        while (*end != '\0' && *end != '\n')
            ++end;
        const char* p = line;
        while (p < end && is_blank(*p))
            ++p;
        // More than five characters must remain, so `p[5]` lies inside the line; testing it keeps
        // a key such as "scales" from matching.
        if (end - p > 5 && mem_equal(p, "scale", 5) && (is_blank(p[5]) || p[5] == '=')) {
            p += 5;
            while (p < end && is_blank(*p))
                ++p;
            if (p < end && *p == '=') {
                ++p;
                while (p < end && is_blank(*p))
                    ++p;
                char value[32];
                int32_t n = 0;
                // Stops at a blank or carriage return, so Windows line ends do no harm and text
                // after the number is ignored. Longer values are cut at 31 characters.
                while (p < end && !is_blank(*p) && *p != '\r' && n < 31)
                    value[n++] = *p++;
                value[n] = '\0';
                // A later line wins even when it is no number: "scale = 2" followed by "scale =
                // big" gives 0, and the desktop's scale applies.
                found = text_is_float(value) || text_is_number(value) ? text_to_float(value) : 0;
            }
        }
        line = *end == '\n' ? end + 1 : end;
    }
    return found;
}

} // namespace

float launcher_scale(float desktop_scale) {
    float scale = desktop_scale;
    FileData settings = platform_read_whole_file(kBuildSettingsPath);
    if (settings.size > 0) {
        // Only a sensible settings file is read (the builds ignore a larger one too).
        if (settings.size <= 64 * 1024) {
            const float set = scale_setting(reinterpret_cast<const char*>(settings.data));
            // Zero stands for "not set", so a line "scale = 0" also keeps the desktop's scale.
            if (set != 0) scale = set;
        }
        platform_free_file_data(settings.data);
    }
    return scale_clamp(scale);
}

void launcher_set_scale(Launcher* launcher, float scale) {
    runtime_set_scale(&launcher->runtime, scale);
}

// The pixels are not copied: the icon points into the application's logo and is usable only while
// that exists.
LauncherIcon launcher_icon(const Launcher* launcher) {
    const Object* root = launcher->frame.root;
    for (const Object* child = root != nullptr ? root->first_child : nullptr; child != nullptr;
         child = child->next) {
        const Application* app = app_of(child);
        if (app == nullptr) continue;
        const Texture& logo = app->logo;
        if (logo.pixels == nullptr || logo.width <= 0 || logo.height <= 0) break;
        const int32_t side = logo.width < logo.height ? logo.width : logo.height;
        // A 300 x 80 logo gives an 80 x 80 icon with a stride of 300, since each row still spans
        // the whole logo.
        return LauncherIcon{logo.pixels, side, side, logo.width};
    }
    return LauncherIcon{nullptr, 0, 0, 0};
}

namespace {

alignas(16) uint8_t g_region[kLauncherStaticBytes];
uint32_t g_presentation[kPresentationPixels];

} // namespace

int32_t launcher_start(Launcher* launcher, const FramePlatform& platform) {
    // Seconds and the millisecond clock: two launchers started in one second draw different
    // numbers (the build script names its processors' files with them).
    random_seed(platform_time_seconds() * 1000 + platform_clock_ms());
    static_assert(kPresentationPixels >= kMaxFramePixels, "the largest frame must fit");
    launcher->presentation = g_presentation;
    Runtime* runtime = &launcher->runtime;
    // The region less 0x300 is 0x7000000 bytes, the size the runtime may use.
    if (!runtime_init(runtime, g_region, kLauncherStaticBytes - 0x300)) return 0;
    // The queue is made ready before `frame_init` receives its address.
    input_queue_init(&launcher->queue);
    if (!frame_init(&launcher->frame, runtime, &launcher->queue)) return 0;
    launcher->frame.platform = platform;
    // One zero dimension of window or surface is enough to report that there is no window to open.
    return runtime->window_width != 0 && runtime->window_height != 0 &&
           runtime->surface_width != 0 && runtime->surface_height != 0;
}

// Uses the runtime and the root that `launcher_start` made, so it may run only after that returned
// nonzero.
void launcher_build_app(Launcher* launcher) {
    (void)app_create(&launcher->runtime, launcher->frame.root);
}

} // namespace lq
