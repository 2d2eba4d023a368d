// Text drawing throughput on the launcher's 800 x 600 frame: the baked GBK font, the built-in
// ASCII font, and loading the font file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/memory_pool.h"
#include "graphics/ascii_font.h"
#include "graphics/font.h"
#include "graphics/surface.h"

namespace {

// The path is built from this source file's own location, two levels up, so the working directory
// does not matter. A missing file gives an empty vector rather than an exception, and Scene tests
// for that.
std::vector<uint8_t> font_file() {
    auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "assets/gbk_18.lqf";
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Members are initialised in the order they are declared, so region must stay above pool, which is
// built on its storage. The vector must not be resized afterwards, or the pool would point at
// freed memory.
struct Scene {
    std::vector<uint8_t> region = std::vector<uint8_t>(96u << 20);
    lq::MemoryPool pool = lq::pool_create(region.data(), static_cast<uint32_t>(region.size()));
    lq::FontModule font{};
    lq::Surface frame{};
    bool ready = false;

    Scene() {
        auto bytes = font_file();
        lq::font_init(&pool, &font);
        // The chain stops at the first failure, and the frame comes last: without a loaded font
        // there is no frame either, and ready stays false.
        ready = !bytes.empty() &&
                lq::font_load(&font, bytes.data(), static_cast<int32_t>(bytes.size())) &&
                lq::surface_create(&pool, 800, 600, &frame);
        // The benchmark's lines are GBK; the glyphs are the same whichever page the font reads.
        if (ready) (void)lq::font_set_text_code_page(&font, lq::CodePage::Gbk);
    }
};

// Built on the first call and shared by the text benchmarks, which fetch it before their timed
// loops so that loading the font is not measured.
Scene& scene() {
    static Scene s;
    return s;
}

// A console line: 40 ASCII characters and 10 hanzi (GBK), 50 characters in all.
const char kMixedLine[] =
    "make windows: compiling assets/function.c "
    "\xB1\xE0\xD2\xEB\xCD\xEA\xB3\xC9\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF2\xC6\xAC\xBF\xCC";
const char kAsciiLine[] = "make windows: compiling assets/function.c, please wait";

// Called after the timed loop, so this walk over the text costs the figures nothing. A null font
// means that every byte is one character, as in kAsciiLine: 54 characters on 31 lines make 1674
// items an iteration.
void count_chars(benchmark::State& state, const lq::FontModule* font, const char* text,
                 int64_t lines) {
    int64_t chars = 0;
    uint32_t code = 0;
    int32_t advance = 0;
    int32_t height = 0;
    if (font) {
        // A two-byte hanzi moves text by two but counts once; a result of 0 ends the walk. The
        // advance and height are required by the call and not used.
        while (int32_t used = lq::font_decode_char(font, text, &code, &advance, &height)) {
            text += used;
            ++chars;
        }
    } else {
        chars = static_cast<int64_t>(std::string(text).size());
    }
    state.SetItemsProcessed(state.iterations() * lines * chars);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * lines),
                                                   benchmark::Counter::kIsRate);
}

// A full screen of text: 28 lines of 21 pixels, drawn line by line.
void BM_LqfTextScreen(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("assets/gbk_18.lqf did not load");
        return;
    }
    const char* text = state.range(0) ? kMixedLine : kAsciiLine;
    for (auto _ : state) {
        // The last line starts at 4 + 27 * 21 = 571 and ends at 592, inside the 600 rows.
        for (int32_t line = 0; line < 28; ++line) {
            benchmark::DoNotOptimize(lq::font_draw_text(&s.frame, &s.font, 4, 4 + line * 21,
                                                        lq::TextAlign::LeftTop, text, 0xFFE0E0E0u));
        }
    }
    count_chars(state, &s.font, text, 28);
}
BENCHMARK(BM_LqfTextScreen)->ArgName("hanzi")->Arg(0)->Arg(1);

void BM_AsciiTextScreen(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no frame");
        return;
    }
    for (auto _ : state) {
        // The pitch is 19 here, so 31 lines fit: the last starts at 574 and ends at 593.
        for (int32_t line = 0; line < 31; ++line) {
            benchmark::DoNotOptimize(lq::draw_ascii_text(
                &s.frame, 4, 4 + line * 19, lq::TextAlign::LeftTop, kAsciiLine, 0xFFE0E0E0u));
        }
    }
    count_chars(state, nullptr, kAsciiLine, 31);
}
BENCHMARK(BM_AsciiTextScreen);

// Centred text measures first: the cost of the extra walk.
void BM_LqfTextCentred(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("assets/gbk_18.lqf did not load");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(lq::font_draw_text(
            &s.frame, &s.font, 400, 300, lq::TextAlign::Center, kMixedLine, 0xC0FFFFFFu));
    }
    count_chars(state, &s.font, kMixedLine, 1);
}
BENCHMARK(BM_LqfTextCentred);

void BM_FontLoad(benchmark::State& state) {
    auto bytes = font_file();
    std::vector<uint8_t> region(64u << 20);
    for (auto _ : state) {
        // A new pool over the same region lets each load start from empty; one pool kept across
        // iterations would fill up. The file is read before the loop, so disk time is left out.
        lq::MemoryPool pool = lq::pool_create(region.data(), static_cast<uint32_t>(region.size()));
        lq::FontModule font{};
        lq::font_init(&pool, &font);
        if (!lq::font_load(&font, bytes.data(), static_cast<int32_t>(bytes.size()))) {
            state.SkipWithError("assets/gbk_18.lqf did not load");
            return;
        }
        benchmark::DoNotOptimize(font.glyphs.count);
        // The pool is dropped whole, as the launcher's resource pool would be.
    }
    // Counts the size of the font file, not the memory the loaded font takes.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FontLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
