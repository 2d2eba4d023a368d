// Any text into the assembler; an image that assembles is checked and listed again. The raw
// bytes are also listed as an image and run through the optimiser, which must give the text of
// the frozen optimiser kept with the tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "script/assembler/assembler.h"
#include "script/assembler/disassembler.h"
#include "script/assembler/peephole.h"
#include "script/assembler/peephole_reference.h"
#include "script/assembler/script_image.h"

namespace {

constexpr uint32_t kPoolSize = 32u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) {
        return 0;
    }
    static uint8_t* region = new uint8_t[kPoolSize];
    lq::MemoryPool pool = lq::pool_create(region, kPoolSize);
    // The text is zero-terminated; bytes after an embedded zero are simply not part of it.
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;

    lq::DebugInfo debug = {};
    if (!lq::debug_info_init(&pool, &debug)) {
        return 0;
    }
    lq::MemoryBuffer image;
    lq::membuf_init(&pool, &image);
    if (lq::assemble(&pool, text.get(), &image, (size & 1) ? &debug : nullptr)) {
        if (lq::image_check(image.data, image.used_size) != lq::ImageCheck::Ok) {
            std::abort();
        }
        lq::ScriptImageHeader header = {};
        if (!lq::image_read_header(image.data, image.used_size, &header) ||
            !lq::image_sections_valid(&header, image.used_size)) {
            std::abort();
        }
        lq::String listing;
        if (lq::string_init(&pool, &listing)) {
            if (lq::disassemble(image.data, image.used_size, &listing) !=
                lq::DisassembleResult::Ok) {
                std::abort();
            }
            lq::string_free(&listing);
        }
    }
    lq::membuf_free(&image);
    lq::debug_info_free(&debug);

    // The same bytes taken as an image: the listing must stay inside them. An exact-size copy
    // lets the sanitizer see any read past the end.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(bytes.get(), data, size);
    lq::String raw_listing;
    if (lq::string_init(&pool, &raw_listing)) {
        (void)lq::disassemble(bytes.get(), static_cast<int32_t>(size), &raw_listing);
        lq::string_free(&raw_listing);
    }

    // The optimiser's rewrite rules on the same text, which must give the frozen optimiser's
    // text: with room to spare, and (for odd second bits) in a pool so small that its buffers may
    // not fit and rewrites may run out of memory part of the way.
    const uint32_t length = static_cast<uint32_t>(std::strlen(text.get()));
    const uint32_t small = 2 * length + 4096 + static_cast<uint32_t>(size % 7) * length / 2;
    const uint32_t room = (size & 2) != 0 && small < kPoolSize ? small : kPoolSize;
    static uint8_t* other_region = new uint8_t[kPoolSize];
    auto run = [&](uint8_t* at, void (*optimise)(lq::String*), std::string* out) {
        lq::MemoryPool own = lq::pool_create(at, room);
        own.silent = 1;
        lq::String optimised;
        *out = "<no memory>";
        if (lq::string_init(&own, &optimised) && lq::string_set(&optimised, text.get())) {
            optimise(&optimised);
            if (static_cast<int32_t>(std::strlen(optimised.text)) != optimised.length) std::abort();
            *out = optimised.text;
        }
        lq::string_free(&optimised);
        *out += "|" + std::to_string(own.refused) + "|" + std::to_string(own.alloc_count);
    };
    std::string fast;
    std::string frozen;
    run(region, lq::peephole_optimise, &fast);
    run(other_region, lq::test::reference_peephole_optimise, &frozen);
    if (fast != frozen) std::abort();
    if (room == kPoolSize) {
        run(other_region, lq::test::reference_peephole_every_pass, &frozen);
        if (fast != frozen) std::abort();
    }
    return 0;
}
