// lqfont: renders every character of a code page that a TrueType/OpenType font has into 8-bit
// coverage masks and writes them as lqf glyph blocks, then loads the result back as the
// launcher would to check it.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/tool_cli.h"
#include "../common/tool_files.h"
#include "foundation/memory_pool.h"
#include "graphics/font.h"
#include "graphics/gbk_table.h"
#include "gui/runtime.h"

namespace {

constexpr int kExitUsage = lq::tools::kExitUsage;

constexpr const char* kUsage =
    "usage: lqfont --size PX --code-page gbk|utf8 [--face N] IN.ttf OUT.lqf\n"
    "       lqfont --help | --version\n";

constexpr const char* kHelp =
    "usage: lqfont --size PX --code-page gbk|utf8 [--face N] IN.ttf OUT.lqf\n"
    "       lqfont --help | --version\n"
    "\n"
    "Renders the characters of the code page that the font has, at PX pixels per em, into\n"
    "8-bit coverage masks:\n"
    "  gbk   ASCII 32..126 and every double-byte GBK code whose two bytes lie in 0x81..0xFE\n"
    "  utf8  the Basic Multilingual Plane from U+0020 to U+FFFD, without the C1 controls\n"
    "        (U+007F..U+009F), the surrogates and the Private Use Area\n"
    "--face picks a face of a font collection (.ttc); the default is 0. An IN.ttf of \"-\" is\n"
    "standard input, an OUT.lqf of \"-\" standard output (the summary line then goes to\n"
    "standard error).\n"
    "\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 failure, 64 usage.\n";

void usage() {
    std::fputs(kUsage, stderr);
}

// One character to bake: its Unicode code point and the lqf block's character word.
struct Character {
    uint32_t code;
    uint32_t word;
};

std::vector<Character> gbk_characters() {
    std::vector<Character> out;
    for (uint32_t c = 32; c < 127; ++c) {
        out.push_back({c, c});
    }
    for (int32_t index = 0; index < lq::kGbkTableSize; ++index) {
        uint32_t value = static_cast<uint32_t>(index) + lq::kGbkTableFirst;
        uint32_t code = lq::kGbkTable[index];
        if (code != 0) {
            // The block word holds the lead byte in bits 0-7 and the trail byte in bits 8-15,
            // which is exactly the table's value.
            out.push_back({code, value});
        }
    }
    return out;
}

uint32_t utf8_word(uint32_t code) {
    if (code < 0x80) {
        return code;
    }
    if (code < 0x800) {
        return (0xC0 | code >> 6) | (0x80 | (code & 0x3F)) << 8;
    }
    return (0xE0 | code >> 12) | (0x80 | ((code >> 6) & 0x3F)) << 8 | (0x80 | (code & 0x3F)) << 16;
}

std::vector<Character> utf8_characters() {
    std::vector<Character> out;
    for (uint32_t c = 0x20; c <= 0xFFFD; ++c) {
        bool control = c >= 0x7F && c <= 0x9F;
        bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        bool private_use = c >= 0xE000 && c <= 0xF8FF;
        if (!control && !surrogate && !private_use) {
            out.push_back({c, utf8_word(c)});
        }
    }
    return out;
}

void put_word(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

// Renders one character into a glyph block; false when the font has no glyph for it.
bool bake(FT_Face face, const Character& c, int32_t code_page, std::vector<uint8_t>& out) {
    FT_UInt index = FT_Get_Char_Index(face, c.code);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return false;
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows * bitmap.width != 0) {
        return false;
    }
    int32_t width = static_cast<int32_t>(bitmap.width);
    int32_t height = static_cast<int32_t>(bitmap.rows);
    out.insert(out.end(), {'L', 'Q', 'F', 'M'});
    put_word(out, static_cast<uint32_t>(code_page));
    put_word(out, c.word);
    put_word(out, static_cast<uint32_t>(face->glyph->bitmap_left));
    // The mask's top row lies bitmap_top pixels above the baseline.
    put_word(out, static_cast<uint32_t>(face->glyph->bitmap_top));
    put_word(out, static_cast<uint32_t>((face->glyph->advance.x + 32) >> 6));
    put_word(out, static_cast<uint32_t>(width));
    put_word(out, static_cast<uint32_t>(height));
    for (int32_t row = 0; row < height; ++row) {
        const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        out.insert(out.end(), line, line + width);
    }
    return true;
}

// Loads the file image as the launcher does, into a pool of the launcher's resource size; returns
// the glyph count, -1 when loading fails.
int32_t check(const std::vector<uint8_t>& bytes, lq::FontModule* summary) {
    std::vector<uint8_t> region(lq::kResourcePoolSize);
    lq::MemoryPool pool = lq::pool_create(region.data(), static_cast<uint32_t>(region.size()));
    pool.silent = 1;
    lq::FontModule font{};
    lq::font_init(&pool, &font);
    int32_t ok = lq::font_load(&font, bytes.data(), static_cast<int32_t>(bytes.size()));
    int32_t count = font.glyphs.count;
    *summary = font;
    lq::font_free(&font);
    return ok ? count : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (int code = lq::tools::answer_common_option("lqfont", kHelp, argc - 1, argv + 1);
        code != lq::tools::kParsed) {
        return code;
    }
    static constexpr lq::tools::OptionSpec kOptions[] = {
        {"--size", true}, {"--code-page", true}, {"--face", true}};
    lq::tools::Arguments args;
    if (int code = lq::tools::parse_arguments("lqfont", argc - 1, argv + 1, kOptions, &args);
        code != lq::tools::kParsed) {
        return code;
    }
    int32_t size = 0;
    int32_t face_index = 0;
    std::string code_page;
    for (const auto& [arg, value] : args.options) {
        if (arg == "--code-page") {
            code_page = value;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        long number = std::strtol(value.c_str(), &end, 10);
        if (errno || end == value.c_str() || *end || number < 0 || number > 1000) {
            std::fprintf(stderr, "lqfont: bad number for %s: %s\n", arg.c_str(), value.c_str());
            return kExitUsage;
        }
        (arg == "--size" ? size : face_index) = static_cast<int32_t>(number);
    }
    const std::vector<std::string>& files = args.operands;
    if (size <= 0 || (code_page != "gbk" && code_page != "utf8") || files.size() != 2) {
        usage();
        return kExitUsage;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fputs("lqfont: FreeType does not start\n", stderr);
        return 1;
    }
    // Read here, so that a folder, a pipe or an endless device gets its own message.
    std::vector<uint8_t> font_file;
    if (!lq::tools::read_input("lqfont", files[0].c_str(), &font_file)) {
        FT_Done_FreeType(library);
        return 1;
    }
    if (FT_New_Memory_Face(library, font_file.data(), static_cast<FT_Long>(font_file.size()),
                           face_index, &face) != 0) {
        std::fprintf(stderr, "lqfont: cannot open face %d of %s\n", face_index, files[0].c_str());
        FT_Done_FreeType(library);
        return 1;
    }
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
        std::fprintf(stderr, "lqfont: %s has no size of %d pixels\n", files[0].c_str(), size);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return 1;
    }

    bool gbk = code_page == "gbk";
    int32_t page = static_cast<int32_t>(gbk ? lq::CodePage::Gbk : lq::CodePage::Utf8);
    std::vector<Character> characters = gbk ? gbk_characters() : utf8_characters();
    std::vector<uint8_t> out;
    int32_t baked = 0;
    // The launcher keeps a font's masks in its resource pool: a file larger than the pool can
    // never load, so baking stops there instead of going on for gigabytes.
    bool too_large = false;
    for (const Character& c : characters) {
        baked += bake(face, c, page, out);
        if (out.size() > lq::kResourcePoolSize) {
            too_large = true;
            break;
        }
    }
    std::string family = face->family_name ? face->family_name : "?";
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (too_large) {
        std::fprintf(stderr,
                     "lqfont: at %d px the font passes %u MiB after %d of %zu characters, more "
                     "than the launcher can load; try a smaller --size\n",
                     size, lq::kResourcePoolSize >> 20, baked, characters.size());
        return 1;
    }
    if (baked == 0) {
        std::fprintf(stderr, "lqfont: %s has none of the code page's characters\n",
                     files[0].c_str());
        return 1;
    }

    lq::FontModule summary{};
    int32_t loaded = check(out, &summary);
    if (loaded < 0) {
        std::fprintf(stderr,
                     "lqfont: the baked font (%zu bytes) does not load back as the launcher "
                     "loads it, in %u MiB of resources; try a smaller --size\n",
                     out.size(), lq::kResourcePoolSize >> 20);
        return 1;
    }
    if (!lq::tools::write_output("lqfont", files[1].c_str(), out.data(), out.size())) return 1;
    // With the font on standard output, the summary goes beside it to standard error.
    std::FILE* summary_out = files[1] == "-" ? stderr : stdout;
    std::fprintf(summary_out,
                 "%s: %d glyphs of %s at %d px (%d distinct characters), ascent %d, line height "
                 "%d, widest %d, %zu bytes\n",
                 files[1] == "-" ? "standard output" : files[1].c_str(), baked, family.c_str(),
                 size, loaded, summary.ascent, summary.line_height, summary.max_width, out.size());
    return files[1] == "-" || lq::tools::finish_stdout("lqfont") ? 0 : 1;
}
