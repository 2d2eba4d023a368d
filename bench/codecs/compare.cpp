// The engine's decoders next to zlib, libpng and libjpeg on the same generated files: a
// 1024 x 1024 RGBA photo-like PNG, a 1024 x 1024 4:2:0 photo-like JPEG, and the raw deflate
// stream of 4 MiB of image bytes. Each decode runs several times; the median is reported.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "codecs/inflate.h"
#include "codecs/jpeg.h"
#include "codecs/png.h"
#include "reference.h"

namespace {

using lq::ref::Bytes;

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* what, size_t input_bytes, double ours, double reference) {
    std::printf("%-34s %9zu B  engine %8.2f ms  reference %8.2f ms  ratio %5.2f\n", what,
                input_bytes, ours, reference, ours / reference);
}

} // namespace

int main() {
    constexpr int kRuns = 7;
    lq::ref::TestPool pool(96u << 20);
    bool all_ok = true;

    // Inflate.
    Bytes raw = lq::ref::photo_like(1024, 1024, 4, 11);
    Bytes stream = lq::ref::deflate_raw(raw, 6);
    double ours = median_ms(kRuns, [&] {
        lq::MemoryBuffer out;
        lq::membuf_init(&pool.pool, &out);
        int64_t bit = 0;
        all_ok &= lq::inflate_stream(stream.data(), static_cast<int32_t>(stream.size()), &bit,
                                     &out) == 1 &&
                  out.used_size == static_cast<int32_t>(raw.size());
        lq::membuf_free(&out);
    });
    double reference = median_ms(kRuns, [&] { all_ok &= lq::ref::inflate_raw(stream) == raw; });
    report("inflate (4 MiB, zlib level 6)", stream.size(), ours, reference);

    // PNG.
    Bytes png = lq::ref::png_encode({1024, 1024, 6, 8}, raw);
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    lq::PixelTarget target{pixels.data(), 1024, 1024, 4096, 0, 0, 1023, 1023};
    ours = median_ms(kRuns, [&] {
        all_ok &=
            lq::png_decode(&pool.pool, png.data(), static_cast<int32_t>(png.size()), &target) == 1;
    });
    reference = median_ms(kRuns, [&] {
        int32_t w, h;
        Bytes rgba;
        all_ok &= lq::ref::png_decode_reference(png, &w, &h, &rgba);
    });
    report("PNG 1024 x 1024 RGBA", png.size(), ours, reference);

    // JPEG.
    Bytes rgb = lq::ref::photo_like(1024, 1024, 3, 12);
    Bytes jpeg = lq::ref::jpeg_encode({1024, 1024, 3, 90, true}, rgb);
    ours = median_ms(kRuns, [&] {
        lq::JpegDecoder decoder;
        all_ok &= lq::jpeg_decode(&pool.pool, &decoder, jpeg.data(),
                                  static_cast<int32_t>(jpeg.size())) == 1;
        lq::jpeg_free(&decoder);
    });
    reference = median_ms(kRuns, [&] {
        int32_t w, h, n;
        Bytes samples;
        all_ok &= lq::ref::jpeg_decode_reference(jpeg, &w, &h, &n, &samples);
    });
    report("JPEG 1024 x 1024 4:2:0 q90", jpeg.size(), ours, reference);
    std::printf("(reference JPEG decode: float transform, no chroma smoothing)\n");

    if (!all_ok) {
        std::printf("a decode failed\n");
        return 1;
    }
    return 0;
}
