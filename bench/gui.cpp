// The update thread's per-frame cost on the launcher's own scene, and how fast a full console
// takes new lines. The scene is an 800 x 600 frame holding a 799 x 599 console with the baked GBK
// font: 121 text lines, the logo picture and six command buttons (128 elements, the console's
// limit), scrolled to its end as after a run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/texture_load.h"
#include "gui/console.h"
#include "gui/frame.h"
#include "gui/input_queue.h"
#include "gui/runtime.h"

namespace {

std::vector<uint8_t> asset(const char* name) {
    auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / name;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const char kLine[] = "make windows: compiling assets/function.c "
                     "\xB1\xE0\xD2\xEB\xCD\xEA\xB3\xC9\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF2";

struct Scene {
    void* region = std::calloc(1, lq::kStaticRegionSize);
    lq::Runtime runtime{};
    lq::InputQueue queue{};
    lq::FrameState frame{};
    lq::FontModule font{};
    lq::Texture logo{};
    lq::Object* console = nullptr;
    bool ready = false;

    Scene() {
        if (!region || !lq::runtime_init(&runtime, region, lq::kStaticRegionSize)) return;
        lq::input_queue_init(&queue);
        if (!lq::frame_init(&frame, &runtime, &queue)) return;
        lq::frame_prepare(&frame);
        auto font_bytes = asset("gbk_18.lqf");
        auto logo_bytes = asset("logo.png");
        lq::font_init(&runtime.resource_pool, &font);
        if (font_bytes.empty() ||
            !lq::font_load(&font, font_bytes.data(), static_cast<int32_t>(font_bytes.size())) ||
            logo_bytes.empty() ||
            !lq::texture_load(&runtime.resource_pool, logo_bytes.data(),
                              static_cast<int32_t>(logo_bytes.size()), &logo)) {
            return;
        }
        console = lq::console_create(&runtime.app_pool, frame.root, 799, 599, &font);
        if (!console) return;
        lq::console_set_background(console, 0xffffffff);
        lq::console_set_colour(console, 0xc0000000);
        for (int i = 0; i < 121; ++i)
            lq::console_print(console, kLine);
        lq::console_add_picture(console, &logo);
        for (const char* caption : {"update lumenquill", "make windows", "make webassembly",
                                    "make android", "make arm-linux", "make clean"}) {
            lq::console_add_button(console, caption);
        }
        ready = lq::console_count(console) == 128;
    }
    ~Scene() { std::free(region); }
};

Scene& scene() {
    static Scene s;
    return s;
}

// One frame with the cursor moving over the buttons, as while the user looks for one.
void BM_FrameUpdate(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("assets missing or scene not built");
        return;
    }
    int32_t x = 100;
    for (auto _ : state) {
        (void)lq::input_queue_push(&s.queue, lq::WindowMessage::MouseMove,
                                   lq::input_pack_point(x, 400), 0);
        x = x == 100 ? 300 : 100;
        lq::frame_update(&s.frame, 16);
        benchmark::DoNotOptimize(s.runtime.frame.pixels[400 * 800 + x]);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameUpdate)->Unit(benchmark::kMillisecond);

// Appending to a full console: each line drops the oldest element, lays out and scrolls.
void BM_ConsolePrintFull(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("assets missing or scene not built");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lq::console_print(s.console, kLine));
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConsolePrintFull)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
