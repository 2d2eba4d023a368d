// lqimage: decode an image with the engine's texture loader into a PAM file, or print its header.
//
//   lqimage decode IN OUT.pam   RGBA PAM (P7, TUPLTYPE RGB_ALPHA) of what texture_load produced
//   lqimage info IN             the format and its header fields
//
// Exit codes: 0 success, 1 not decodable, 2 file error, 64 usage.
#include <bit>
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
#include "image_header.h"

namespace {

constexpr int kExitUndecodable = 1;
constexpr int kExitFile = 2;
constexpr int kExitUsage = 64;

using lq::lqimage::Bytes;
using lq::lqimage::Header;
using lq::lqimage::read_header;

void usage() {
    std::fputs("usage: lqimage decode IN OUT.pam\n"
               "       lqimage info IN\n",
               stderr);
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "lqimage: %s\n", message.c_str());
    return code;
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

std::string pam_header(const lq::Texture& t) {
    return "P7\nWIDTH " + std::to_string(t.width) + "\nHEIGHT " + std::to_string(t.height) +
           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
}

// Room in front of the pool for the PAM header (a little more than its longest form).
constexpr uint32_t kHeaderRoom = 128;

// The whole file in memory first: it replaces an old one only once it is complete.
std::string pam_bytes(const lq::Texture& t) {
    std::string out = pam_header(t);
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
    // A pool big enough for the texture and the decoders' working buffers, limited to what a
    // pool can address. The region is not touched by the pool, so an unused part costs nothing.
    uint64_t pixels = h.width > 0 && h.height > 0 ? static_cast<uint64_t>(h.width) * h.height : 0;
    uint64_t want = pixels * 20 + file.size() * 4 + (16u << 20);
    uint64_t limit = 0xFFFFF000u;
    uint32_t size = static_cast<uint32_t>(want < limit ? want : limit);
    std::unique_ptr<uint8_t[]> region(new (std::nothrow) uint8_t[kHeaderRoom + size]);
    if (!region) {
        return fail(kExitUndecodable, std::string(argv[0]) + ": not enough memory");
    }
    lq::MemoryPool pool = lq::pool_create(region.get() + kHeaderRoom, size);
    pool.silent = 1;
    lq::Texture texture;
    if (!lq::texture_load(&pool, file.data(), static_cast<int32_t>(file.size()), &texture)) {
        return fail(kExitUndecodable, std::string(argv[0]) + ": " + h.kind +
                                          " image not decodable (bad header, data or size)");
    }
    // The texture is the loaders' first block, so its pixels start just after the header room
    // and the pool's 16-byte block header. The PAM header is put right in front of them (over
    // that block header: the pool is not used again) and the file is written from the texture
    // itself. In memory a texel's bytes are R, G, B, A on a little-endian machine, the PAM order.
    const std::string header = pam_header(texture);
    const size_t offset = reinterpret_cast<uint8_t*>(texture.pixels) - region.get();
    if (std::endian::native == std::endian::little && offset >= header.size() &&
        offset <= kHeaderRoom + 16) {
        uint8_t* start = region.get() + offset - header.size();
        std::memcpy(start, header.data(), header.size());
        uint64_t bytes = header.size() + static_cast<uint64_t>(texture.width) * texture.height * 4;
        return lq::tools::write_output("lqimage", argv[1], start, bytes) ? 0 : kExitFile;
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
