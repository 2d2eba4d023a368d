// lqimage: decode an image with the engine's texture loader into a PAM file, or print its header.
//
//   lqimage decode IN OUT.pam   RGBA PAM (P7, TUPLTYPE RGB_ALPHA) of what texture_load produced
//   lqimage info IN             the format and its header fields
// A path of "-" is standard input or output.
//
// Exit codes: 0 success, 1 not decodable, 2 file error, 64 usage.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/tool_cli.h"
#include "../common/tool_files.h"
#include "codecs/png.h"
#include "foundation/memory_pool.h"
#include "graphics/texture_load.h"
#include "image_header.h"
#include "platform/platform.h"

namespace {

constexpr int kExitUndecodable = 1;
constexpr int kExitFile = 2;
constexpr int kExitUsage = lq::tools::kExitUsage;

using lq::lqimage::Bytes;
using lq::lqimage::Header;
using lq::lqimage::read_header;

constexpr const char* kHelp =
    "usage: lqimage decode IN OUT.pam\n"
    "       lqimage info IN\n"
    "       lqimage --help | --version\n"
    "\n"
    "decode writes the image (BMP, raw, PNG or JPEG) as an RGBA PAM file, as the launcher\n"
    "decodes it; info prints its format and header fields. A path of \"-\" is standard input\n"
    "or output.\n"
    "\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 not decodable, 2 file error, 64 usage.\n";

void usage() {
    std::fputs("usage: lqimage decode IN OUT.pam\n"
               "       lqimage info IN\n",
               stderr);
}

// The operands of a subcommand; false after the message of a usage error.
bool operands(const char* command, int argc, char** argv, size_t count, lq::tools::Arguments* args,
              int* code) {
    *code = lq::tools::parse_arguments(command, argc, argv, {}, args);
    if (*code != lq::tools::kParsed) return false;
    if (args->operands.size() != count) {
        usage();
        *code = kExitUsage;
        return false;
    }
    return true;
}

std::string shown(const std::string& path) {
    return lq::tools::shown_input(path.c_str());
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "lqimage: %s\n", message.c_str());
    return code;
}

int command_info(int argc, char** argv) {
    lq::tools::Arguments args;
    int code = 0;
    if (!operands("lqimage info", argc, argv, 1, &args, &code)) return code;
    const std::string& in = args.operands[0];
    Bytes file;
    if (!lq::tools::read_input("lqimage", in.c_str(), &file)) return kExitFile;
    Header h = read_header(file);
    if (h.kind.empty()) {
        return fail(kExitUndecodable, shown(in) + ": unknown image format");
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
    lq::tools::Arguments args;
    int code = 0;
    if (!operands("lqimage decode", argc, argv, 2, &args, &code)) return code;
    const std::string& in = args.operands[0];
    const std::string& out = args.operands[1];
    Bytes file;
    if (!lq::tools::read_input("lqimage", in.c_str(), &file)) return kExitFile;
    Header h = read_header(file);
    if (h.kind.empty()) {
        return fail(kExitUndecodable, shown(in) + ": unknown image format");
    }
    // A pool big enough for the texture and the decoders' working buffers, limited to what a
    // pool can address. The region is not touched by the pool, so an unused part costs nothing.
    uint64_t pixels = h.width > 0 && h.height > 0 ? static_cast<uint64_t>(h.width) * h.height : 0;
    uint64_t want = pixels * 20 + file.size() * 4 + (16u << 20);
    uint64_t limit = 0xFFFFF000u;
    uint32_t size = static_cast<uint32_t>(want < limit ? want : limit);
    // The region's pages come as large pages where the system has them: a big picture then costs
    // a few page faults instead of thousands.
    struct Region {
        uint8_t* bytes;
        uint64_t size;
        ~Region() { lq::platform_region_free(bytes, size); }
        uint8_t* get() const { return bytes; }
    } region{static_cast<uint8_t*>(lq::platform_region_alloc(kHeaderRoom + uint64_t{size})),
             kHeaderRoom + uint64_t{size}};
    if (region.bytes == nullptr) {
        return fail(kExitUndecodable, shown(in) + ": not enough memory");
    }
    lq::MemoryPool pool = lq::pool_create(region.get() + kHeaderRoom, size);
    pool.silent = 1;
    lq::Texture texture;
    if (!lq::texture_load(&pool, file.data(), static_cast<int32_t>(file.size()), &texture)) {
        return fail(kExitUndecodable,
                    shown(in) + ": " + h.kind + " image not decodable (bad header, data or size)");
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
        return lq::tools::write_output("lqimage", out.c_str(), start, bytes) ? 0 : kExitFile;
    }
    const std::string pam = pam_bytes(texture);
    return lq::tools::write_output("lqimage", out.c_str(), pam.data(), pam.size()) ? 0 : kExitFile;
}

} // namespace

int main(int argc, char** argv) {
    if (int code = lq::tools::answer_common_option("lqimage", kHelp, argc - 1, argv + 1);
        code != lq::tools::kParsed) {
        return code;
    }
    if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) {
        return command_decode(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) {
        return command_info(argc - 2, argv + 2);
    }
    if (argc >= 2 && argv[1][0] == '-' && argv[1][1] != 0) {
        std::fprintf(stderr, "lqimage: unknown option '%s' (--help lists the options)\n", argv[1]);
    } else if (argc >= 2) {
        std::fprintf(stderr, "lqimage: unknown command '%s' (decode or info; --help lists them)\n",
                     argv[1]);
    } else {
        usage();
    }
    return kExitUsage;
}
