/*
 * Builds deterministic pictures and byte strings, runs them through zlib, libpng and libjpeg, and
 * measures how close two sample buffers are. Data travels as whole Bytes vectors: generators fill
 * one, an encoder turns it into a file image, a decoder turns that back into samples, and psnr
 * compares two of them. libpng and libjpeg report fatal errors by longjmp to a setjmp point in the
 * calling function, which frees the library's state and returns an empty vector or false. The
 * functions share no state that carries results from one call to the next.
 */
#include "reference.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace lq::ref {

namespace {

void count_handler(void* user, PoolError) {
    ++static_cast<TestPool*>(user)->handler_calls;
}

// Xorshift generator: the same start state gives the same sequence on any platform. Zero maps to
// itself, so callers add a constant to the scaled seed; seed 0 thus starts photo_like at 1 and
// random_bytes at 7.
uint32_t next_random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

} // namespace

TestPool::TestPool(uint32_t size) : region(new uint8_t[size]) {
    pool = pool_create(region.get(), size);
    pool.error_handler = count_handler;
    // The handler gets this address back as `user`, so the object has to stay where it was
    // constructed; the deleted copy operations keep it there.
    pool.error_user = this;
}

Bytes photo_like(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
    Bytes out(static_cast<size_t>(width) * height * channels);
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                // The channel number changes both wavelength and phase, so the channels are
                // related but not equal.
                double v = 128 + 70 * std::sin(x / (23.0 + 7 * c) + y / 41.0) +
                           35 * std::cos((x - y) / 17.0 + c) * std::sin(y / 29.0);
                // Tiles of 64x48 pixels: where column plus row is a multiple of 5, contrast is
                // inverted and cut to a third. A value of 128 becomes about 157.
                if (((x / 64) + (y / 48)) % 5 == 0) v = 200 - v / 3; // a few hard edges
                // Noise of -4 to +4. It is drawn for the alpha channel too, although the next line
                // replaces that value, so the draw count depends only on the sample count.
                v += static_cast<int32_t>(next_random(&state) % 9) - 4;
                // Falls from 255 at x + y = 0 to 128 at 255, then jumps back to 255 at 256.
                if (c == 3) v = 255 - ((x + y) % 256) / 2; // alpha: a gentle ramp
                out[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>(v < 0     ? 0
                                         : v > 255 ? 255
                                                   : v);
            }
        }
    }
    return out;
}

Bytes random_bytes(int32_t count, uint32_t seed) {
    Bytes out(count);
    uint32_t state = seed * 2654435761u + 7;
    for (auto& b : out)
        b = static_cast<uint8_t>(next_random(&state));
    return out;
}

// The sign of window_bits picks the container: -15 writes bare deflate data, 15 adds the zlib
// header and checksum, both with a 32 KiB window.
static Bytes deflate_with(const Bytes& data, int32_t level, int32_t window_bits, int strategy) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, strategy);
    // deflateBound needs the initialised stream, since the bound depends on its settings. With
    // room for the worst case, a single Z_FINISH call can write the whole stream, and total_out
    // then gives the real length.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes deflate_raw(const Bytes& data, int32_t level, bool fixed_codes) {
    return deflate_with(data, level, -15, fixed_codes ? Z_FIXED : Z_DEFAULT_STRATEGY);
}

Bytes zlib_compress(const Bytes& data, int32_t level) {
    return deflate_with(data, level, 15, Z_DEFAULT_STRATEGY);
}

Bytes inflate_raw(const Bytes& data) {
    z_stream z{};
    inflateInit2(&z, -15);
    Bytes out;
    uint8_t chunk[65536];
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    // Z_OK means there may be more to come, so the loop drains one chunk at a time: 100,000 bytes
    // of output take 65,536 and then 34,464. Truncated input ends it too, because inflate returns
    // Z_BUF_ERROR once it can make no progress.
    int rc;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof(chunk) - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    // Output produced before an error is dropped. A valid stream of zero bytes also gives an empty
    // result, so the caller cannot tell the two apart.
    if (rc != Z_STREAM_END) out.clear();
    return out;
}

// ---------------------------------------------------------------------------------------------
// libpng

namespace {

void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct PngReadState {
    const Bytes* file;
    size_t pos;
};

void png_read_from_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in png_decode_reference, so a short file
    // makes the decode fail before anything is copied.
    if (state->pos + length > state->file->size()) png_error(png, "read past end");
    std::memcpy(data, state->file->data() + state->pos, length);
    state->pos += length;
}

// Samples per pixel for PNG's colour type numbers. A palette image (3) stores one index per pixel;
// the default stands for type 6, RGBA.
int32_t channels_of(int32_t colour_type) {
    switch (colour_type) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 3:
        return 1;
    case 4:
        return 2;
    default:
        return 4;
    }
}

} // namespace

Bytes png_encode(const PngSettings& settings, const Bytes& packed_rows) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call lands here, for example a depth that the colour type does
    // not allow, and the caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_write_to_vector, nullptr);
    png_set_IHDR(png, info, settings.width, settings.height, settings.depth, settings.colour_type,
                 settings.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (settings.colour_type == 3) {
        png_color palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i / 2)};
        // The palette may not have more entries than the depth can index: depth 4 writes 16 of the
        // 256, depth 8 writes them all.
        png_set_PLTE(png, info, palette, 1 << settings.depth);
    }
    // libpng's filter constants are bit flags, not PNG's filter type numbers, so types 0 to 4 need
    // this table. A negative setting skips the call and leaves the choice to libpng.
    static constexpr int kFilters[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                        PNG_FILTER_AVG, PNG_FILTER_PAETH};
    if (settings.filter >= 0) png_set_filter(png, 0, kFilters[settings.filter]);
    png_write_info(png, info);
    // Rows start on a byte boundary, so the bit count is rounded up: 3 grey pixels of depth 4 are
    // 12 bits and take 2 bytes. packed_rows must hold height rows of this size.
    size_t row_bytes =
        (static_cast<size_t>(settings.width) * channels_of(settings.colour_type) * settings.depth +
         7) /
        8;
    std::vector<png_bytep> rows(settings.height);
    for (int32_t y = 0; y < settings.height; ++y) {
        rows[y] = const_cast<png_bytep>(packed_rows.data() + y * row_bytes);
    }
    // Takes the whole image at once because Adam7 goes over the rows in several passes.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool png_decode_reference(const Bytes& file, int32_t* width, int32_t* height, Bytes* rgba) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngReadState state{&file, 0};
    png_set_read_fn(png, &state, png_read_from_vector);
    png_read_info(png, info);
    // Together these transforms bring every colour type to four 8-bit channels, the row size
    // allocated below. Palette, low-depth grey and tRNS transparency are expanded first; the 0xFF
    // alpha is added only where the image has none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Has to follow the transforms and precede reading, so that libpng's row layout takes them
    // into account.
    png_read_update_info(png, info);
    *width = static_cast<int32_t>(png_get_image_width(png, info));
    *height = static_cast<int32_t>(png_get_image_height(png, info));
    rgba->assign(static_cast<size_t>(*width) * *height * 4, 0);
    rows.resize(*height);
    for (int32_t y = 0; y < *height; ++y)
        rows[y] = rgba->data() + static_cast<size_t>(y) * *width * 4;
    png_read_image(png, rows.data());
    // Reads the chunks after the image data, so a file cut off there still returns false, with the
    // outputs already filled.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------
// libjpeg

namespace {

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to it, which jpeg_error_exit casts
    // to the whole JpegError.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that error_exit not return; its default ends the process.
void jpeg_error_exit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Drops warnings and trace output. Damaged data that libjpeg only warns about therefore still
// decodes with a true result.
void jpeg_silent(j_common_ptr, int) {}

} // namespace

Bytes jpeg_encode(const JpegSettings& settings, const Bytes& samples) {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    // The error manager is installed before jpeg_create_compress, which can itself report errors.
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpeg_error_exit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = settings.width;
    cinfo.image_height = settings.height;
    cinfo.input_components = settings.components;
    cinfo.in_color_space = settings.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Derives its defaults from in_color_space, so that is set first. It also picks sampling
    // factors for colour, which is why the block below sets them even for 4:4:4.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    if (settings.components == 3) {
        // An explicit factor wins over `subsample`, each direction on its own: h_sampling 2 with
        // v_sampling 0 and no subsampling gives 2x1, which is 4:2:2.
        int32_t h = settings.h_sampling != 0 ? settings.h_sampling : settings.subsample ? 2 : 1;
        int32_t v = settings.v_sampling != 0 ? settings.v_sampling : settings.subsample ? 2 : 1;
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = v;
        for (int c = 1; c < 3; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.restart_interval = settings.restart_interval;
    if (settings.progressive) jpeg_simple_progression(&cinfo);
    static jpeg_scan_info separate[3];
    if (settings.separate_scans) {
        for (int c = 0; c < settings.components; ++c) {
            // One component, coefficients 0 to 63, no successive approximation: a complete
            // sequential scan. cinfo keeps only a pointer to the array, so it must outlive the
            // compression.
            separate[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
        }
        cinfo.scan_info = separate;
        cinfo.num_scans = settings.components;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(cinfo.next_scanline) *
                                                      settings.width * settings.components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress. The memory comes from malloc
    // inside libjpeg and is the caller's to free, hence the copy first.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Writes the file marker by marker, with no library involved. A block's codes fill exactly 16
// bits, so blocks stay byte aligned, the scan needs no padding, and no 0xFF byte arises that would
// need stuffing. After n blocks the DC value is n * 2047 before multiplication by quant. Width and
// height are 16-bit fields, which limits each direction to 8191 blocks.
Bytes jpeg_grey_dc_ramp(int32_t blocks_across, int32_t blocks_down, uint16_t quant) {
    const int32_t width = blocks_across * 8;
    const int32_t height = blocks_down * 8;
    Bytes f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x83, 0x10};
    // Two bytes per entry, high byte first. The segment length 0x83 is 131: 2 for itself, 1 for
    // the table header and 128 for the entries.
    for (int i = 0; i < 64; ++i)
        f.insert(f.end(), {static_cast<uint8_t>(quant >> 8), static_cast<uint8_t>(quant)});
    f.insert(f.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, static_cast<uint8_t>(height >> 8),
                       static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                       static_cast<uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
    // DC: the one symbol 11 with code 0. AC: end of block 0, run 0 / size 1 10.
    f.insert(f.end(),
             {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11});
    f.insert(f.end(), {0xFF, 0xC4, 0x00, 0x15, 0x10, 1, 1, 0, 0, 0,    0,   0,
                       0,    0,    0,    0,    0,    0, 0, 0, 0, 0x00, 0x01});
    f.insert(f.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    // Each block: 0 and eleven 1 bits (+2047), 10 and 1 (+1 at position 1), 0 (end of block).
    for (int32_t b = 0; b < blocks_across * blocks_down; ++b)
        f.insert(f.end(), {0x7F, 0xFA});
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

bool jpeg_decode_reference(const Bytes& file, int32_t* width, int32_t* height, int32_t* components,
                           Bytes* samples, bool luma_only, bool library_defaults) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpeg_error_exit;
    err.base.emit_message = jpeg_silent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header fills in the decoding defaults and jpeg_start_decompress fixes them, so
    // overrides belong between the two.
    if (!library_defaults) {
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.do_fancy_upsampling = FALSE;
    }
    if (luma_only) cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    *width = static_cast<int32_t>(cinfo.output_width);
    *height = static_cast<int32_t>(cinfo.output_height);
    *components = cinfo.output_components;
    // Output dimensions and component count are valid only after jpeg_start_decompress, so the
    // buffer is sized here.
    samples->assign(static_cast<size_t>(*width) * *height * *components, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            samples->data() + static_cast<size_t>(cinfo.output_scanline) * *width * *components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Peak signal-to-noise ratio in decibels; higher means closer. If every sample differs by 1, the
// mean square error is 1 and the result about 48.1.
double psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal buffers would divide by zero, so 99 stands for a perfect match, while 0 above marks
    // buffers that cannot be compared.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

} // namespace lq::ref
