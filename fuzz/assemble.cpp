// Any text into the assembler; an image that assembles is checked and listed again, and the
// reference assembler must give the same result, bytes, failure record and debug pairs. The raw
// bytes are also listed as an image and run through the optimiser, which must give the text of
// the frozen optimiser kept with the tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "script/assembler/assembler.h"
#include "script/assembler/assembler_reference.h"
#include "script/assembler/disassembler.h"
#include "script/assembler/peephole.h"
#include "script/assembler/peephole_reference.h"
#include "script/assembler/script_image.h"

namespace {

constexpr uint32_t kPoolSize = 32u << 20;

struct Result {
    int32_t ok = 0;
    std::vector<uint8_t> image;
    lq::AssembleFailure failure = {};
    std::string source;
    std::vector<lq::LineAddress> lines;
};

using AssembleFunction = int32_t (*)(lq::MemoryPool*, const char*, lq::MemoryBuffer*,
                                     lq::DebugInfo*);

Result run(AssembleFunction assemble_fn, const lq::AssembleFailure* (*failure_fn)(),
           uint8_t* region, const char* text, bool with_debug) {
    lq::MemoryPool pool = lq::pool_create(region, kPoolSize);
    Result result;
    lq::DebugInfo debug = {};
    if (!lq::debug_info_init(&pool, &debug)) std::abort();
    lq::MemoryBuffer image;
    lq::membuf_init(&pool, &image);
    result.ok = assemble_fn(&pool, text, &image, with_debug ? &debug : nullptr);
    if (result.ok) result.image.assign(image.data, image.data + image.used_size);
    result.failure = *failure_fn();
    result.source.assign(debug.source.text, static_cast<size_t>(debug.source.length));
    for (int32_t i = 0; i < debug.lines.count; ++i) {
        result.lines.push_back(
            *static_cast<const lq::LineAddress*>(lq::vector_at(&debug.lines, i)));
    }
    lq::membuf_free(&image);
    lq::debug_info_free(&debug);
    return result;
}

void compare_with_reference(const char* text, bool with_debug, const Result& got) {
    static uint8_t* region = new uint8_t[kPoolSize];
    const Result want =
        run(lq::reference::reference_assemble, lq::reference::reference_assemble_last_failure,
            region, text, with_debug);
    const lq::AssembleFailure& a = want.failure;
    const lq::AssembleFailure& b = got.failure;
    if (want.ok != got.ok || want.image != got.image || a.error != b.error ||
        a.prepared_line != b.prepared_line || a.source_line != b.source_line ||
        std::memcmp(a.context, b.context, lq::kAssembleContextSize) != 0 ||
        want.source != got.source || want.lines.size() != got.lines.size()) {
        std::abort();
    }
    for (size_t i = 0; i < want.lines.size(); ++i) {
        if (want.lines[i].line != got.lines[i].line ||
            want.lines[i].address != got.lines[i].address) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) {
        return 0;
    }
    static uint8_t* region = new uint8_t[kPoolSize];
    // The text is zero-terminated; bytes after an embedded zero are simply not part of it.
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;

    const bool with_debug = (size & 1) != 0;
    const Result got = run(lq::assemble, lq::assemble_last_failure, region, text.get(), with_debug);
    compare_with_reference(text.get(), with_debug, got);
    lq::MemoryPool pool = lq::pool_create(region, kPoolSize);
    if (got.ok) {
        const auto* image = got.image.data();
        const auto image_size = static_cast<int32_t>(got.image.size());
        if (lq::image_check(image, image_size) != lq::ImageCheck::Ok) {
            std::abort();
        }
        lq::ScriptImageHeader header = {};
        if (!lq::image_read_header(image, image_size, &header) ||
            !lq::image_sections_valid(&header, image_size)) {
            std::abort();
        }
        lq::String listing;
        if (lq::string_init(&pool, &listing)) {
            if (lq::disassemble(image, image_size, &listing) != lq::DisassembleResult::Ok) {
                std::abort();
            }
            lq::string_free(&listing);
        }
    }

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
    auto optimise_in = [&](uint8_t* at, void (*optimise)(lq::String*), std::string* out) {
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
    optimise_in(region, lq::peephole_optimise, &fast);
    optimise_in(other_region, lq::test::reference_peephole_optimise, &frozen);
    if (fast != frozen) std::abort();
    if (room == kPoolSize) {
        optimise_in(other_region, lq::test::reference_peephole_every_pass, &frozen);
        if (fast != frozen) std::abort();
        // Piece by piece, cut at some of the line starts (the input's length picks how many):
        // the same text as the whole text's, whether the pieces were kept apart or not.
        lq::MemoryPool own = lq::pool_create(other_region, kPoolSize);
        own.silent = 1;
        lq::String pieces_text;
        lq::Vector starts;
        lq::vector_init(&own, &starts, static_cast<int32_t>(sizeof(int32_t)), 0);
        const uint32_t every = 1 + static_cast<uint32_t>(size % 5);
        for (uint32_t i = 1, line = 0; i < length; ++i) {
            if (text[i - 1] != '\n' || ++line % every != 0) continue;
            const int32_t start = static_cast<int32_t>(i);
            if (lq::vector_push(&starts, &start) == 0) std::abort();
        }
        if (lq::string_init(&own, &pieces_text) && lq::string_set(&pieces_text, text.get())) {
            (void)lq::peephole_optimise_pieces(&pieces_text, &starts);
            // `fast` ends with "|refused|allocations".
            const size_t cut = fast.rfind('|', fast.rfind('|') - 1);
            if (fast.compare(0, cut, pieces_text.text) != 0) std::abort();
        }
        lq::string_free(&pieces_text);
        lq::vector_free(&starts);
    }
    return 0;
}
