// Any bytes as a JSON document: parsing must succeed or fail cleanly, lookups must stay inside
// the tree, and freeing the document must return every block to the pool.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/json.h"
#include "foundation/memory_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static std::vector<uint8_t> region(32u << 20);
    lq::MemoryPool pool = lq::pool_create(region.data(), static_cast<uint32_t>(region.size()));
    pool.silent = 1;
    // An exact-size copy with its terminator, so that a read past the text is caught.
    std::vector<char> text(data, data + size);
    text.push_back('\0');

    lq::Json json;
    lq::json_init(&pool, &json);
    if (lq::json_parse(&json, text.data()) != 0) {
        static const char* const paths[] = {
            "welcome",     "a",   "a.b", "items[0]", "items[1].name",
            "a[0].b[1].c", "[0]", "a.",  ".",        "x[ -1]"};
        for (const char* path : paths)
            (void)lq::json_get(&json.root, path);
        // The input's own first bytes as a path too.
        std::vector<char> path(text.begin(), text.begin() + (size < 40 ? size : 40));
        path.push_back('\0');
        (void)lq::json_get(&json.root, path.data());
    } else if (json.root.payload.members.count != 0) {
        std::abort(); // a failed parse keeps nothing
    }
    lq::json_free(&json);
    if (pool.alloc_count != 0) std::abort();
    return 0;
}
