// Any bytes as an lqf font file image: loading must fail cleanly or give a font that measures
// and draws without touching memory outside its glyphs and the surface.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memory_pool.h"
#include "graphics/font.h"
#include "graphics/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) {
        return 0;
    }
    static std::vector<uint8_t> region(16u << 20);
    lq::MemoryPool pool = lq::pool_create(region.data(), static_cast<uint32_t>(region.size()));
    pool.silent = 1;
    // An exact-size copy, so that a read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    lq::FontModule font{};
    lq::font_init(&pool, &font);
    (void)lq::font_load(&font, image.data(), static_cast<int32_t>(image.size()));

    lq::Surface surface{};
    if (lq::surface_create(&pool, 64, 32, &surface)) {
        // The input's tail doubles as text in the font's code page, with the single zero byte that
        // ends every text of the system: decoding must stop there whatever the code page.
        size_t take = size < 64 ? size : 64;
        std::vector<char> text(data + size - take, data + size);
        text.push_back('\0');
        int32_t width = 0;
        int32_t height = 0;
        lq::font_measure_text(&font, text.data(), &width, &height);
        (void)lq::font_draw_text(&surface, &font, 10, 10, lq::TextAlign::Center, text.data(),
                                 0xFFFFFFFFu);
        (void)lq::font_draw_text(&surface, nullptr, 60, 30, lq::TextAlign::RightBottom, text.data(),
                                 0x80FFFFFFu);
        lq::surface_free(&surface);
    }
    lq::font_free(&font);
    return 0;
}
