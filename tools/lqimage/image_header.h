// What lqimage reads from an image's header before any decoding: the format, as the texture
// loader recognises it, the size and a few fields of each format.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lq::lqimage {

using Bytes = std::vector<uint8_t>;

// `kind` is empty when no format matches.
struct Header {
    std::string kind;
    int64_t width = 0;
    int64_t height = 0;
    std::vector<std::pair<std::string, std::string>> fields;
};

// Mirrors the loader's order of recognition: BMP, TRAW, PNG, JPEG. Any bytes are safe.
Header read_header(const Bytes& b);

} // namespace lq::lqimage
