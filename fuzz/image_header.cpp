// Any bytes through lqimage's header reading (the `info` command and the size estimate before a
// decode): it must answer or give up without reading outside the bytes.
#include <cstddef>
#include <cstdint>

#include "image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const lq::lqimage::Bytes bytes(data, data + size);
    const lq::lqimage::Header header = lq::lqimage::read_header(bytes);
    // Every format found names a size; none found has no fields.
    if (header.kind.empty() && !header.fields.empty()) __builtin_trap();
    return 0;
}
