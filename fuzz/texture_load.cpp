// Texture loading from arbitrary bytes, with a pool of bounded size, then a draw of the result
// so that odd sizes reach the blitter too.
#include <cstddef>
#include <cstdint>

#include "decoder_pair.h"
#include "foundation/memory_pool.h"
#include "graphics/texture.h"
#include "graphics/texture_load.h"

namespace {

constexpr uint32_t kPoolSize = 32u << 20;
alignas(16) uint8_t region[kPoolSize];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) {
        return 0;
    }
    // Images go through both decoders of their kind too, which must agree.
    if (size >= 8 && data[0] == 0x89) lq::fuzz::compare_png(data, size);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) lq::fuzz::compare_jpeg(data, size);
    // A fresh pool each time: whatever a failed decode leaves behind cannot pile up.
    lq::MemoryPool pool = lq::pool_create(region, kPoolSize);
    pool.silent = 1;
    lq::Surface target;
    if (!lq::surface_create(&pool, 64, 48, &target)) {
        return 0;
    }
    lq::Texture texture;
    if (lq::texture_load(&pool, data, static_cast<int32_t>(size), &texture)) {
        auto align = static_cast<lq::TextAlign>(size > 0 ? data[0] % 11 : 0);
        lq::texture_draw(&target, &texture, 32, 24, texture.width, texture.height, align, nullptr);
        lq::TextureBlend blend{0.5f, 1.5f, 2.0f, 0.75f};
        lq::texture_draw_masked(&target, &texture, &texture, 0, 0, align, &blend);
        lq::texture_copy(&target, &texture, -1, -1);
    }
    lq::surface_free(&texture);
    lq::surface_free(&target);
    return 0;
}
