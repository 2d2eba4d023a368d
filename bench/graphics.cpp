// Drawing throughput on the launcher's 800 x 600 frame: fills, per-pixel blending, texture blits
// and rounded rectangles, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/memory_pool.h"
#include "graphics/round_rect.h"
#include "graphics/surface.h"
#include "graphics/texture.h"

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

// Each benchmark builds its own Frame before its timed loop, so no drawing carries over from one
// to the next. The two 800 x 600 images take 1,920,000 bytes each at 4 bytes a pixel, well within
// the 8 MB region. As pool points into region, region has to be declared first.
struct Frame {
    std::vector<uint8_t> region = std::vector<uint8_t>(8u << 20);
    lq::MemoryPool pool = lq::pool_create(region.data(), static_cast<uint32_t>(region.size()));
    lq::Surface surface{};
    lq::Texture texture{};

    Frame() {
        if (!lq::surface_create(&pool, kWidth, kHeight, &surface) ||
            !lq::surface_create(&pool, kWidth, kHeight, &texture)) {
            return;
        }
        for (int32_t i = 0; i < kWidth * kHeight; ++i) {
            // The product wraps at 32 bits and the shift clears its top byte, so every texel gets
            // alpha 0x80 over scattered colour bits: i = 1 gives 0x809E3779. With no opaque or
            // fully transparent texels, a draw cannot gain from treating those specially.
            texture.pixels[i] = 0x80000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        }
    }
};

void count_pixels(benchmark::State& state, int64_t per_iteration) {
    // kIsRate divides the total by the elapsed time: 1,000 iterations of 480,000 pixels are 480
    // megapixels, shown per second.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(per_iteration) *
                                                    static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_FillRectOpaque(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        // Fills take the last pixel, not the size, hence the - 1.
        lq::fill_rect_opaque(&f.surface, 0, 0, kWidth - 1, kHeight - 1, 0xFF204080);
        benchmark::DoNotOptimize(f.surface.pixels[0]);
    }
    count_pixels(state, kWidth * kHeight);
}
BENCHMARK(BM_FillRectOpaque);

void BM_FillRectClippedOpaque(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        // Same area and colour as BM_FillRectOpaque, so the gap between the two figures is what
        // fill_rect adds to an opaque fill.
        lq::fill_rect(&f.surface, 0, 0, kWidth - 1, kHeight - 1, 0xFF204080);
        benchmark::DoNotOptimize(f.surface.pixels[0]);
    }
    count_pixels(state, kWidth * kHeight);
}
BENCHMARK(BM_FillRectClippedOpaque);

void BM_FillRectBlend(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        // Alpha 0x80 makes this the blended case. The surface is not cleared between iterations,
        // so each fill blends over the result of the last.
        lq::fill_rect(&f.surface, 0, 0, kWidth - 1, kHeight - 1, 0x80204080);
        benchmark::DoNotOptimize(f.surface.pixels[0]);
    }
    count_pixels(state, kWidth * kHeight);
}
BENCHMARK(BM_FillRectBlend);

void BM_TextureDraw(benchmark::State& state) {
    Frame f;
    const lq::TextureBlend blend{1.0f, 0.5f, 0.75f, 1.0f};
    // Argument 0 draws with no blend factors and 1 with them, so the pair shows their cost.
    const lq::TextureBlend* with = state.range(0) ? &blend : nullptr;
    for (auto _ : state) {
        lq::texture_draw(&f.surface, &f.texture, 0, 0, kWidth, kHeight, lq::TextAlign::LeftTop,
                         with);
        benchmark::DoNotOptimize(f.surface.pixels[0]);
    }
    count_pixels(state, kWidth * kHeight);
}
BENCHMARK(BM_TextureDraw)->Arg(0)->Arg(1);

void BM_TextureCopy(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        lq::texture_copy(&f.surface, &f.texture, 0, 0);
        benchmark::DoNotOptimize(f.surface.pixels[0]);
    }
    count_pixels(state, kWidth * kHeight);
}
BENCHMARK(BM_TextureCopy);

// The whole frame as one rounded rectangle (radius 24): mostly band fills, four AA corners.
void BM_FillRoundRect(benchmark::State& state) {
    Frame f;
    // Argument 1 is the opaque colour and 0 the half-transparent one.
    uint32_t colour = state.range(0) ? 0xFF204080 : 0x80204080;
    for (auto _ : state) {
        lq::fill_round_rect(&f.surface, 0, 0, kWidth - 1, kHeight - 1, 24.0f, colour);
        benchmark::DoNotOptimize(f.surface.pixels[0]);
    }
    count_pixels(state, kWidth * kHeight);
}
BENCHMARK(BM_FillRoundRect)->Arg(1)->Arg(0);

// Button-sized rounded rectangles (120 x 32, radius 8) tiled over the frame: corners dominate.
void BM_FillRoundRectButtons(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        // Only whole buttons are drawn: 6 across and 18 down, 108 in all, leaving a strip at the
        // right and bottom untouched.
        for (int32_t y = 0; y + 32 <= kHeight; y += 32) {
            for (int32_t x = 0; x + 120 <= kWidth; x += 120) {
                lq::fill_round_rect(&f.surface, x, y, x + 119, y + 31, 8.0f, 0xFF204080);
            }
        }
        benchmark::DoNotOptimize(f.surface.pixels[0]);
    }
    // The integer divisions drop the partial tiles: 720 x 576 = 414,720 pixels, with the cut-off
    // corners counted as if filled.
    count_pixels(state, (kWidth / 120) * 120 * (kHeight / 32) * 32);
}
BENCHMARK(BM_FillRoundRectButtons);

// Outline of the whole frame, radius 24, width 2: counted in pixels of the bounding box.
void BM_DrawRoundRect(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        lq::draw_round_rect(&f.surface, 0, 0, kWidth - 1, kHeight - 1, 24.0f, 2.0f, 0xFF204080);
        benchmark::DoNotOptimize(f.surface.pixels[0]);
    }
    // The outline itself covers only some 5,500 of these 480,000 pixels, so compare this figure
    // with its own earlier runs, not with the fills.
    count_pixels(state, kWidth * kHeight);
}
BENCHMARK(BM_DrawRoundRect);

} // namespace

BENCHMARK_MAIN();
