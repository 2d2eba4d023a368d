/*
 * Works out an image's format, size and a few descriptive fields from its raw bytes without
 * decoding pixels. The tests run in a fixed order and the first match returns, so later formats
 * see only what earlier ones turned down. The little-endian readers serve BMP and TRAW, the
 * big-endian one the JPEG segment walk, and PNG goes to the codec's own header reader. None of the
 * byte readers checks bounds: each caller proves the size first.
 */
#include "image_header.h"

#include <cstring>

#include "codecs/png.h"

namespace lq::lqimage {

namespace {

uint32_t le16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// The top byte is widened before the shift because a promoted int would overflow into its sign bit
// for values of 0x80 and up.
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t be16(const Bytes& b, size_t at) {
    return (b[at] << 8) | b[at + 1];
}

const char* png_format_name(lq::PngFormat f) {
    // Indexed by the enum's numeric value, so the order must follow PngFormat: 10 gives "RGBA
    // 8-bit". The bound of 12 below must match the number of names.
    static constexpr const char* names[] = {
        "grey 1-bit",       "grey 2-bit",       "grey 4-bit",       "grey 8-bit",
        "grey+alpha 1-bit", "grey+alpha 2-bit", "grey+alpha 4-bit", "grey+alpha 8-bit",
        "RGB 8-bit",        "RGB 16-bit",       "RGBA 8-bit",       "RGBA 16-bit",
    };
    int32_t i = static_cast<int32_t>(f);
    return i >= 0 && i < 12 ? names[i] : "?";
}

// The frame header of a JPEG: the first SOFn segment, walking the marker segments.
bool jpeg_frame(const Bytes& b, Header* h) {
    // Starts after the two-byte start-of-image marker, which the caller has already matched.
    size_t p = 2;
    while (p + 4 <= b.size()) {
        if (b[p] != 0xFF) {
            return false;
        }
        uint32_t marker = b[p + 1];
        if (marker == 0xFF) {
            ++p; // fill byte
            continue;
        }
        uint32_t length = be16(b, p + 2);
        // C4, C8 and CC lie in the same range but are not frame headers in the JPEG standard.
        bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            // Eight bytes cover the length itself, precision, height, width and component count,
            // so b[p + 9] below is the last one read.
            if (length < 8 || p + 2 + length > b.size()) {
                return false;
            }
            h->height = be16(b, p + 5);
            h->width = be16(b, p + 7);
            h->fields.push_back({"frame", "SOF" + std::to_string(marker - 0xC0) +
                                              (marker == 0xC0   ? " (baseline)"
                                               : marker == 0xC2 ? " (progressive)"
                                                                : "")});
            h->fields.push_back({"precision", std::to_string(b[p + 4])});
            h->fields.push_back({"components", std::to_string(b[p + 9])});
            return true;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return false; // no frame before the image data
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // leads to 20.
        p += 2 + length;
    }
    return false;
}

} // namespace

Header read_header(const Bytes& b) {
    Header h;
    if (b.size() > 53 && b[0] == 'B' && b[1] == 'M') {
        h.kind = "BMP";
        // The cast through int32_t keeps the sign: 0xFFFFFF38 becomes -200, not 4294967096.
        h.width = static_cast<int32_t>(le32(b, 18));
        h.height = static_cast<int32_t>(le32(b, 22));
        h.fields.push_back({"depth", std::to_string(le16(b, 28))});
        h.fields.push_back({"data offset", std::to_string(le32(b, 10))});
        h.fields.push_back({"compression", std::to_string(le32(b, 30))});
        return h;
    }
    if (b.size() > 11 && std::memcmp(b.data(), "TRAW", 4) == 0) {
        h.kind = "TRAW";
        h.width = static_cast<int32_t>(le32(b, 4));
        h.height = static_cast<int32_t>(le32(b, 8));
        h.fields.push_back({"pixel bytes", std::to_string(b.size() - 12)});
        return h;
    }
    int32_t w = 0, ht = 0;
    lq::PngFormat format{};
    if (lq::png_read_header(b.data(), static_cast<int32_t>(b.size()), &w, &ht, &format)) {
        h.kind = "PNG";
        h.width = w;
        h.height = ht;
        h.fields.push_back({"format code", std::to_string(static_cast<int32_t>(format)) + " (" +
                                               png_format_name(format) + ")"});
        h.fields.push_back({"bits per pixel", std::to_string(lq::png_bits_per_pixel(format))});
        return h;
    }
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
        h.kind = "JPEG";
        // The kind stays JPEG even without a frame, with width and height left at 0.
        if (!jpeg_frame(b, &h)) {
            h.fields.push_back({"frame", "none found"});
        }
    }
    return h;
}

} // namespace lq::lqimage
