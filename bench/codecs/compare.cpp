// The engine's decoders next to zlib, libpng and libjpeg-turbo on the same generated inputs, in
// one run: 16 MiB of photo-like RGBA pixels and 16 MiB of text as raw deflate streams (zlib level
// 6), a 2048 x 2048 RGBA PNG of the same pixels, and JPEG files of several shapes. Each line
// times the table-driven decoder (for JPEG the texture loader's whole path), the first
// (reference) decoder and the library, with runs interleaved, and prints the medians and the
// ratios to the library.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <csetjmp>

#include <jpeglib.h>
#include <zlib.h>

#include "codecs/inflate.h"
#include "codecs/jpeg.h"
#include "codecs/png.h"
#include "codecs/reference/inflate_reference.h"
#include "codecs/reference/jpeg_reference.h"
#include "codecs/reference/png_reference.h"
#include "graphics/texture_load.h"
#include "reference.h"

namespace {

using lq::ref::Bytes;

double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Timing {
    double fast;
    double first;
    double library;
};

// Runs the three in turn `runs` times and gives each one's median.
Timing interleaved(int runs, const std::function<void()>& fast, const std::function<void()>& first,
                   const std::function<void()>& library) {
    std::vector<double> t[3];
    const std::function<void()>* work[3] = {&fast, &first, &library};
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 3; ++k) {
            double start = now_ms();
            (*work[k])();
            t[k].push_back(now_ms() - start);
        }
    }
    double m[3];
    for (int k = 0; k < 3; ++k) {
        std::sort(t[k].begin(), t[k].end());
        m[k] = t[k][t[k].size() / 2];
    }
    return {m[0], m[1], m[2]};
}

void report(const char* what, const char* library, const Timing& t) {
    std::printf("%-30s %8.2f ms  (first %8.2f ms)  %-22s %8.2f ms  ratio %5.2f  (first %5.2f)\n",
                what, t.fast, t.first, library, t.library, t.fast / t.library, t.first / t.library);
}

Bytes text_like(size_t size) {
    std::string prose;
    for (int i = 0; prose.size() < size; ++i)
        prose += "the quick brown fox " + std::to_string(i * 7919 % 1000) + " jumps over; ";
    prose.resize(size);
    return Bytes(prose.begin(), prose.end());
}

// zlib at its fastest: one call into an output buffer that is known to be large enough.
bool inflate_into(const Bytes& stream, Bytes* out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// The JPEG workloads: the photo-like picture in the usual shapes of camera and web files.
struct JpegCase {
    const char* name;
    const char* file;
    int32_t width, height, components, quality;
    bool subsample;
    int32_t restart;
};

constexpr JpegCase kJpegCases[] = {
    {"JPEG 2048 x 2048 4:2:0 q90", "photo-2048-420-q90.jpg", 2048, 2048, 3, 90, true, 0},
    {"JPEG 2048 x 2048 4:4:4 q75", "photo-2048-444-q75.jpg", 2048, 2048, 3, 75, false, 0},
    {"JPEG 1999 x 1333 4:2:0 q85 RST", "photo-1999-420-q85-rst.jpg", 1999, 1333, 3, 85, true, 64},
    {"JPEG 2048 x 2048 grey q90", "photo-2048-grey-q90.jpg", 2048, 2048, 1, 90, false, 0},
};

Bytes jpeg_case_file(const JpegCase& c) {
    Bytes samples = lq::ref::photo_like(c.width, c.height, c.components, 12);
    return lq::ref::jpeg_encode(
        {c.width, c.height, c.components, c.quality, c.subsample, c.restart}, samples);
}

struct LibraryError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// The library's decoder into `samples` (already of the right size): its defaults, or the float
// transform without chroma smoothing.
bool library_jpeg(const Bytes& file, bool float_transform, Bytes* samples) {
    jpeg_decompress_struct cinfo{};
    LibraryError err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr info) {
        longjmp(reinterpret_cast<LibraryError*>(info->err)->jump, 1);
    };
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    if (float_transform) {
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&cinfo);
    size_t row_bytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    bool fits = row_bytes * cinfo.output_height == samples->size();
    while (fits && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = samples->data() + cinfo.output_scanline * row_bytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (fits) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return fits;
}

} // namespace

int main(int argc, char** argv) {
    // Arguments: the number of runs, then optionally one of inflate, png or jpeg to time alone.
    // "write DIR" instead writes the JPEG files into DIR (for the whole-process comparison).
    std::string write_dir = argc > 2 && std::string(argv[1]) == "write" ? argv[2] : "";
    int runs = !write_dir.empty() ? 0 : argc > 1 ? std::atoi(argv[1]) : 9;
    std::string only = !write_dir.empty() ? "jpeg" : argc > 2 ? argv[2] : "";
    auto wanted = [&](const char* section) { return only.empty() || only == section; };
    lq::ref::TestPool pool(400u << 20);
    bool all_ok = true;

    // Inflate.
    Bytes pixels = lq::ref::photo_like(2048, 2048, 4, 11);
    Bytes text = text_like(16u << 20);
    for (const Bytes* raw : {&pixels, &text}) {
        if (!wanted("inflate")) break;
        Bytes stream = lq::ref::deflate_raw(*raw, 6);
        auto ours = [&](auto inflate) {
            return [&, inflate] {
                lq::MemoryBuffer out;
                lq::membuf_init(&pool.pool, &out);
                int64_t bit = 0;
                all_ok &=
                    inflate(stream.data(), static_cast<int32_t>(stream.size()), &bit, &out) == 1 &&
                    out.used_size == static_cast<int32_t>(raw->size());
                lq::membuf_free(&out);
            };
        };
        const char* what = raw == &pixels ? "inflate 16 MiB of pixels" : "inflate 16 MiB of text";
        Timing t = interleaved(
            runs, ours(lq::inflate_stream), ours(lq::reference::inflate_stream_reference),
            [&] { all_ok &= lq::ref::inflate_raw(stream).size() == raw->size(); });
        report(what, "zlib, growing output", t);
        Bytes out(raw->size());
        t = interleaved(runs, ours(lq::inflate_stream),
                        ours(lq::reference::inflate_stream_reference),
                        [&] { all_ok &= inflate_into(stream, &out); });
        report(what, "zlib, output presized", t);
    }

    // PNG.
    if (wanted("png")) {
        Bytes png = lq::ref::png_encode({2048, 2048, 6, 8}, pixels);
        std::vector<uint8_t> target_pixels(2048 * 2048 * 4);
        lq::PixelTarget target{target_pixels.data(), 2048, 2048, 2048 * 4, 0, 0, 2047, 2047};
        auto png_with = [&](auto decode) {
            return [&, decode] {
                all_ok &=
                    decode(&pool.pool, png.data(), static_cast<int32_t>(png.size()), &target) == 1;
            };
        };
        Timing t = interleaved(runs, png_with(lq::png_decode),
                               png_with(lq::reference::png_decode_reference), [&] {
                                   int32_t w, h;
                                   Bytes rgba;
                                   all_ok &= lq::ref::png_decode_reference(png, &w, &h, &rgba);
                               });
        report("PNG 2048 x 2048 RGBA", "libpng", t);
        std::printf("(PNG file: %zu B)\n", png.size());
    }

    // JPEG: the texture loader's whole path from file to pixels, against the library decoding
    // into a buffer kept from run to run (no allocation on either side).
    for (const JpegCase& c : kJpegCases) {
        if (!wanted("jpeg")) break;
        Bytes jpeg = jpeg_case_file(c);
        if (!write_dir.empty()) {
            std::string path = write_dir + "/" + c.file;
            FILE* f = std::fopen(path.c_str(), "wb");
            all_ok &= f != nullptr && std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
            if (f != nullptr) std::fclose(f);
            continue;
        }
        auto fast_jpeg = [&] {
            lq::Texture texture;
            all_ok &= lq::texture_load(&pool.pool, jpeg.data(), static_cast<int32_t>(jpeg.size()),
                                       &texture) == 1;
            lq::surface_free(&texture);
        };
        auto first_jpeg = [&] {
            lq::reference::JpegReferenceDecoder decoder;
            all_ok &= lq::reference::jpeg_decode_reference(&pool.pool, &decoder, jpeg.data(),
                                                           static_cast<int32_t>(jpeg.size())) == 1;
            lq::reference::jpeg_free_reference(&decoder);
        };
        Bytes samples(static_cast<size_t>(c.width) * c.height * c.components);
        Timing t = interleaved(runs, fast_jpeg, first_jpeg,
                               [&] { all_ok &= library_jpeg(jpeg, true, &samples); });
        report(c.name, "libjpeg-turbo float", t);
        t = interleaved(runs, fast_jpeg, first_jpeg,
                        [&] { all_ok &= library_jpeg(jpeg, false, &samples); });
        report(c.name, "libjpeg-turbo default", t);
        // The decoder's baseline vectors (four floats) where the processor has wider ones, in
        // place of the first decoder's column.
        Bytes rgba(static_cast<size_t>(c.width) * c.height * 4);
        auto baseline_jpeg = [&] {
            lq::JpegDecoder decoder;
            all_ok &= lq::jpeg_read_headers(&decoder, jpeg.data(),
                                            static_cast<int32_t>(jpeg.size())) == 1;
            decoder.baseline_only = 1;
            lq::PixelTarget target{rgba.data(), c.width, c.height,    c.width * 4,
                                   0,           0,       c.width - 1, c.height - 1};
            all_ok &= lq::jpeg_decode_pixels(&pool.pool, &decoder, &target) == 1;
        };
        t = interleaved(runs, fast_jpeg, baseline_jpeg,
                        [&] { all_ok &= library_jpeg(jpeg, false, &samples); });
        std::printf("%-30s %8.2f ms  (baseline vectors %8.2f ms, ratio %5.2f to the library)\n",
                    c.name, t.fast, t.first, t.first / t.library);
        std::printf("(%s: %zu B)\n", c.file, jpeg.size());
    }
    if (wanted("jpeg") && write_dir.empty()) {
        std::printf("(\"float\" is the same transform without chroma smoothing, \"default\" the "
                    "integer transform with smoothing; the library writes RGB, the loader RGBA)\n");
    }

    if (!all_ok) {
        std::printf("a decode failed\n");
        return 1;
    }
    return 0;
}
