// Raw deflate streams through both inflaters, which must agree.
#include <cstddef>
#include <cstdint>

#include "decoder_pair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20)) return 0;
    lq::fuzz::compare_inflate(data, size);
    return 0;
}
