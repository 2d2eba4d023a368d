// JPEG files through both decoders, which must agree on every sample.
#include <cstddef>
#include <cstdint>

#include "decoder_pair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    lq::fuzz::compare_jpeg(data, size);
    return 0;
}
