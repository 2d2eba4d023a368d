// lqimage: decode an image with the engine's texture loader into a PAM file, or print its header.
//
//   lqimage decode IN OUT.pam   RGBA PAM (P7, TUPLTYPE RGB_ALPHA) of what texture_load produced
//   lqimage info IN             the format and its header fields
//
// Exit codes: 0 success, 1 not decodable, 2 file error, 64 usage.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/tool_files.h"
#include "codecs/png.h"
#include "foundation/memory_pool.h"
#include "graphics/texture_load.h"

namespace {

constexpr int kExitUndecodable = 1;
constexpr int kExitFile = 2;
constexpr int kExitUsage = 64;

using Bytes = std::vector<uint8_t>;

void usage() {
    std::fputs("usage: lqimage decode IN OUT.pam\n"
               "       lqimage info IN\n",
               stderr);
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "lqimage: %s\n", message.c_str());
    return code;
}

uint32_t le16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t be16(const Bytes& b, size_t at) {
    return (b[at] << 8) | b[at + 1];
}

// What the header says, before any decoding. `kind` is empty when no format matches.
struct Header {
    std::string kind;
    int64_t width = 0;
    int64_t height = 0;
    std::vector<std::pair<std::string, std::string>> fields;
};

const char* png_format_name(lq::PngFormat f) {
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
        bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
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
        p += 2 + length;
    }
    return false;
}

// Mirrors the loader's order of recognition: BMP, TRAW, PNG, JPEG.
Header read_header(const Bytes& b) {
    Header h;
    if (b.size() > 53 && b[0] == 'B' && b[1] == 'M') {
        h.kind = "BMP";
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
        if (!jpeg_frame(b, &h)) {
            h.fields.push_back({"frame", "none found"});
        }
    }
    return h;
}

int command_info(int argc, char** argv) {
    if (argc != 1) {
        usage();
        return kExitUsage;
    }
    Bytes file;
    if (!lq::tools::read_input("lqimage", argv[0], &file)) return kExitFile;
    Header h = read_header(file);
    if (h.kind.empty()) {
        return fail(kExitUndecodable, std::string(argv[0]) + ": unknown image format");
    }
    std::printf("format: %s\n", h.kind.c_str());
    std::printf("width: %lld\n", static_cast<long long>(h.width));
    std::printf("height: %lld\n", static_cast<long long>(h.height));
    for (const auto& [name, value] : h.fields) {
        std::printf("%s: %s\n", name.c_str(), value.c_str());
    }
    return lq::tools::finish_stdout("lqimage") ? 0 : kExitFile;
}

// The whole file in memory first: it replaces an old one only once it is complete.
std::string pam_bytes(const lq::Texture& t) {
    std::string out = "P7\nWIDTH " + std::to_string(t.width) + "\nHEIGHT " +
                      std::to_string(t.height) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const size_t header = out.size();
    out.resize(header + static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4);
    char* pixel = out.data() + header;
    for (int64_t i = 0; i < static_cast<int64_t>(t.width) * t.height; ++i) {
        const uint32_t c = t.pixels[i];
        for (int32_t k = 0; k < 4; ++k) {
            *pixel++ = static_cast<char>(c >> (8 * k));
        }
    }
    return out;
}

int command_decode(int argc, char** argv) {
    if (argc != 2) {
        usage();
        return kExitUsage;
    }
    Bytes file;
    if (!lq::tools::read_input("lqimage", argv[0], &file)) return kExitFile;
    Header h = read_header(file);
    if (h.kind.empty()) {
        return fail(kExitUndecodable, std::string(argv[0]) + ": unknown image format");
    }
    // A pool big enough for the texture and the decoders' working buffers (a JPEG keeps 12
    // bytes of coefficients per pixel), limited to what a pool can address. The region is
    // not touched by the pool, so an unused part costs nothing.
    uint64_t pixels = h.width > 0 && h.height > 0 ? static_cast<uint64_t>(h.width) * h.height : 0;
    uint64_t want = pixels * 20 + file.size() * 4 + (16u << 20);
    uint64_t limit = 0xFFFFF000u;
    uint32_t size = static_cast<uint32_t>(want < limit ? want : limit);
    std::unique_ptr<uint8_t[]> region(new (std::nothrow) uint8_t[size]);
    if (!region) {
        return fail(kExitUndecodable, std::string(argv[0]) + ": not enough memory");
    }
    lq::MemoryPool pool = lq::pool_create(region.get(), size);
    pool.silent = 1;
    lq::Texture texture;
    if (!lq::texture_load(&pool, file.data(), static_cast<int32_t>(file.size()), &texture)) {
        return fail(kExitUndecodable, std::string(argv[0]) + ": " + h.kind +
                                          " image not decodable (bad header, data or size)");
    }
    const std::string pam = pam_bytes(texture);
    return lq::tools::write_output("lqimage", argv[1], pam.data(), pam.size()) ? 0 : kExitFile;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) {
        return command_decode(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) {
        return command_info(argc - 2, argv + 2);
    }
    usage();
    return kExitUsage;
}
