// The update thread's per-frame cost on the launcher's own scene, and how fast a full console
// takes new lines, with 128 and with 5,000 elements. The scene is an 800 x 600 frame holding a
// 799 x 599 console with the launcher's baked font: text lines, the logo picture and six command
// buttons filling the console to the given number of elements, scrolled to its end as after a
// run. The same program builds against older trees (with a GBK font and a 128-element limit,
// which it raises), so that the figures before and after a change come from one source.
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

// The same line in the two code pages the launcher's font has been baked in.
const char kLineGbk[] = "make windows: compiling assets/function.c "
                        "\xB1\xE0\xD2\xEB\xCD\xEA\xB3\xC9\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF2";
const char kLineUtf8[] = "make windows: compiling assets/function.c "
                         "\xE7\xBC\x96\xE8\xAF\x91\xE5\xAE\x8C\xE6\x88\x90\xEF\xBC\x8C"
                         "\xE8\xAF\xB7\xE7\xA8\x8D\xE5\x80\x99";

struct Scene {
    void* region = std::calloc(1, lq::kStaticRegionSize);
    lq::Runtime runtime{};
    lq::InputQueue queue{};
    lq::FrameState frame{};
    lq::FontModule font{};
    lq::Texture logo{};
    lq::Object* console = nullptr;
    const char* line = kLineUtf8;
    bool ready = false;

    explicit Scene(int32_t elements) {
        if (!region || !lq::runtime_init(&runtime, region, lq::kStaticRegionSize)) return;
        lq::input_queue_init(&queue);
        if (!lq::frame_init(&frame, &runtime, &queue)) return;
        lq::frame_prepare(&frame);
        auto font_bytes = asset("utf8_18.lqf");
        if (font_bytes.empty()) font_bytes = asset("gbk_18.lqf");
        auto logo_bytes = asset("logo.png");
        lq::font_init(&runtime.resource_pool, &font);
        if (font_bytes.empty() ||
            !lq::font_load(&font, font_bytes.data(), static_cast<int32_t>(font_bytes.size())) ||
            logo_bytes.empty() ||
            !lq::texture_load(&runtime.resource_pool, logo_bytes.data(),
                              static_cast<int32_t>(logo_bytes.size()), &logo)) {
            return;
        }
        // The line in the code page the font reads.
        if (font.code_page == lq::CodePage::Gbk) line = kLineGbk;
        console = lq::console_create(&runtime.app_pool, frame.root, 799, 599, &font);
        if (!console) return;
        lq::console_of(console)->max_elements = elements;
        lq::console_set_background(console, 0xffffffff);
        lq::console_set_colour(console, 0xc0000000);
        for (int i = 0; i < elements - 7; ++i)
            lq::console_print(console, line);
        lq::console_add_picture(console, &logo);
        for (const char* caption : {"update lumenquill", "make windows", "make webassembly",
                                    "make android", "make arm-linux", "make clean"}) {
            lq::console_add_button(console, caption);
        }
        ready = lq::console_count(console) == elements;
    }
    ~Scene() { std::free(region); }
};

Scene& scene(int64_t elements) {
    static Scene small(128);
    static Scene large(5000);
    return elements == 128 ? small : large;
}

// One frame with the cursor moving over the buttons, as while the user looks for one.
void BM_FrameUpdate(benchmark::State& state) {
    Scene& s = scene(state.range(0));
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
BENCHMARK(BM_FrameUpdate)->Arg(128)->Arg(5000)->Unit(benchmark::kMillisecond);

// Appending to a full console: each line drops the oldest element, lays out and scrolls.
void BM_ConsolePrintFull(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    if (!s.ready) {
        state.SkipWithError("assets missing or scene not built");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lq::console_print(s.console, s.line));
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConsolePrintFull)->Arg(128)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
