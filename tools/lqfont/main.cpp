// lqfont: renders every character of a code page that a TrueType/OpenType font has into 8-bit
// coverage masks and writes them as lqf glyph blocks, then loads the result back as the
// launcher would to check it.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cctype>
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
    "usage: lqfont --size PX --code-page SET [--face N] [--fallback FONT.ttf]... IN.ttf OUT.lqf\n"
    "       lqfont --help | --version\n";

constexpr const char* kHelp =
    "usage: lqfont --size PX --code-page SET [--face N] [--fallback FONT.ttf]... IN.ttf OUT.lqf\n"
    "       lqfont --help | --version\n"
    "\n"
    "Renders the characters of SET that the font has, at PX pixels per em, into 8-bit\n"
    "coverage masks. SET is one of these, or several joined by '+' or ',':\n"
    "  gbk     ASCII 32..126 and every double-byte GBK code whose two bytes lie in 0x81..0xFE\n"
    "  utf8    the Basic Multilingual Plane from U+0020 to U+FFFD, without the C1 controls\n"
    "          (U+007F..U+009F), the surrogates and the Private Use Area\n"
    "  latin   Latin-1, Latin Extended-A and -B, Greek and Cyrillic (U+00A0..U+024F,\n"
    "          U+0370..U+04FF)\n"
    "  U+XXXX-U+YYYY or XXXX-YYYY   a range of code points in hex (or a single one)\n"
    "gbk alone writes GBK blocks; any other set writes UTF-8 blocks, in the order given.\n"
    "When gbk is joined with more, the other characters keep to its line: rows above its\n"
    "tallest glyph or below its deepest one are cut, so the line height stays GBK's, and a\n"
    "glyph wider than its widest is left out, so a space stays as wide.\n"
    "--fallback gives a font (its face 0) for the characters IN.ttf lacks; the first of\n"
    "several that has a character draws it.\n"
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

// A code point that can be a character of a UTF-8 text the launcher draws: no controls, no
// surrogates, nothing beyond U+FFFF (a block word holds at most three UTF-8 bytes here).
bool bakeable(uint32_t c) {
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return !control && !surrogate && c <= 0xFFFD;
}

std::vector<Character> utf8_characters() {
    std::vector<Character> out;
    for (uint32_t c = 0x20; c <= 0xFFFD; ++c) {
        bool private_use = c >= 0xE000 && c <= 0xF8FF;
        if (bakeable(c) && !private_use) {
            out.push_back({c, utf8_word(c)});
        }
    }
    return out;
}

// The European letters beside GBK's: Latin-1 Supplement, Latin Extended-A and -B, Greek and
// Coptic, Cyrillic.
constexpr uint32_t kLatinRanges[][2] = {{0x00A0, 0x024F}, {0x0370, 0x04FF}};

// What --code-page asked for: the characters in order, each once, and how to write them.
struct CharacterSet {
    std::vector<Character> characters;
    int32_t code_page = 0;
    // How many of the first characters set the line (the GBK repertoire joined with more);
    // 0 when every character keeps its own rows.
    size_t line_setters = 0;
};

bool parse_hex(const std::string& text, uint32_t* value) {
    std::string digits = text;
    if (digits.size() > 2 && (digits[0] == 'U' || digits[0] == 'u') && digits[1] == '+') {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 6) return false;
    char* end = nullptr;
    unsigned long number = std::strtoul(digits.c_str(), &end, 16);
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(digits[0]))) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// The parts of a set: split at ',' and at a '+' that does not belong to "U+".
std::vector<std::string> set_parts(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool unicode_plus = c == '+' && !part.empty() &&
                            (part.back() == 'U' || part.back() == 'u') &&
                            (part.size() == 1 || part[part.size() - 2] == '-');
        if (c == ',' || (c == '+' && !unicode_plus)) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// false with a reason for a set that names nothing known.
bool parse_character_set(const std::string& text, CharacterSet* set, std::string* reason) {
    std::vector<std::string> parts = set_parts(text);
    std::vector<uint32_t> codes; // in order; GBK's are taken with their own block words
    bool gbk = false;
    std::vector<uint8_t> seen(0x10000, 0);
    auto add = [&](uint32_t code) {
        if (code < 0x10000 && bakeable(code) && !seen[code]) {
            seen[code] = 1;
            codes.push_back(code);
        }
    };
    size_t gbk_count = 0;
    for (const std::string& part : parts) {
        if (part == "gbk") {
            if (gbk) continue;
            gbk = true;
            for (const Character& c : gbk_characters()) {
                add(c.code);
            }
            gbk_count = codes.size();
        } else if (part == "utf8") {
            for (const Character& c : utf8_characters()) {
                add(c.code);
            }
        } else if (part == "latin") {
            for (const auto& range : kLatinRanges) {
                for (uint32_t c = range[0]; c <= range[1]; ++c) {
                    add(c);
                }
            }
        } else {
            size_t dash = part.find('-');
            uint32_t first = 0;
            uint32_t last = 0;
            bool ok = dash == std::string::npos ? parse_hex(part, &first) && (last = first, true)
                                                : parse_hex(part.substr(0, dash), &first) &&
                                                      parse_hex(part.substr(dash + 1), &last);
            if (!ok || first > last || last > 0xFFFD) {
                *reason = part.empty() ? "an empty part" : "'" + part + "'";
                return false;
            }
            for (uint32_t c = first; c <= last; ++c) {
                add(c);
            }
        }
    }
    set->characters.clear();
    if (gbk && codes.size() == gbk_count) {
        // GBK alone: the blocks name their characters by GBK code, as they always have.
        set->characters = gbk_characters();
        set->code_page = static_cast<int32_t>(lq::CodePage::Gbk);
        set->line_setters = 0;
        return true;
    }
    for (uint32_t code : codes) {
        set->characters.push_back({code, utf8_word(code)});
    }
    set->code_page = static_cast<int32_t>(lq::CodePage::Utf8);
    set->line_setters = gbk ? gbk_count : 0;
    return true;
}

void put_word(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

// The rows a glyph may use, relative to the baseline: `above` rows over it, `below` under it.
struct LineLimit {
    int32_t above = 1 << 20;
    int32_t below = 1 << 20;
    int32_t height = 1 << 20; // the tallest mask of the line
    int32_t width = 1 << 20;  // the widest mask (half of it is a space)
};

// What the glyphs baked so far take of the line.
struct LineExtent {
    int32_t above = 0;
    int32_t below = 0;
    int32_t height = 0;
    int32_t width = 0;
};

// Renders one character into a glyph block, its rows cut to `limit`; false when the font has no
// glyph for it, or one wider than the limit (it would widen every space of the font).
bool bake(FT_Face face, const Character& c, int32_t code_page, const LineLimit& limit,
          std::vector<uint8_t>& out, LineExtent* extent) {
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
    if (width > limit.width) return false;
    int32_t top = face->glyph->bitmap_top; // the mask's top row lies this far above the baseline
    int32_t first = 0;
    int32_t last = static_cast<int32_t>(bitmap.rows); // rows [first, last) are kept
    if (top - first > limit.above) first = top - limit.above;
    if (last - top > limit.below) last = top + limit.below;
    // Still taller than the line's tallest glyph: the marks above the letter go first.
    if (last - first > limit.height) first = last - limit.height;
    if (last < first) last = first;
    int32_t height = last - first;
    top -= first;
    out.insert(out.end(), {'L', 'Q', 'F', 'M'});
    put_word(out, static_cast<uint32_t>(code_page));
    put_word(out, c.word);
    put_word(out, static_cast<uint32_t>(face->glyph->bitmap_left));
    put_word(out, static_cast<uint32_t>(top));
    put_word(out, static_cast<uint32_t>((face->glyph->advance.x + 32) >> 6));
    put_word(out, static_cast<uint32_t>(width));
    put_word(out, static_cast<uint32_t>(height));
    for (int32_t row = first; row < last; ++row) {
        const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        out.insert(out.end(), line, line + width);
    }
    if (height > 0) {
        extent->above = top > extent->above ? top : extent->above;
        extent->below = height - top > extent->below ? height - top : extent->below;
        extent->height = height > extent->height ? height : extent->height;
        extent->width = width > extent->width ? width : extent->width;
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
        {"--size", true}, {"--code-page", true}, {"--face", true}, {"--fallback", true}};
    lq::tools::Arguments args;
    if (int code = lq::tools::parse_arguments("lqfont", argc - 1, argv + 1, kOptions, &args);
        code != lq::tools::kParsed) {
        return code;
    }
    int32_t size = 0;
    int32_t face_index = 0;
    std::string code_page;
    std::vector<std::string> fallbacks;
    for (const auto& [arg, value] : args.options) {
        if (arg == "--code-page") {
            code_page = value;
            continue;
        }
        if (arg == "--fallback") {
            fallbacks.push_back(value);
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
    CharacterSet set;
    std::string reason;
    if (!code_page.empty() && !parse_character_set(code_page, &set, &reason)) {
        std::fprintf(stderr, "lqfont: --code-page %s: %s is no code page, set or range\n",
                     code_page.c_str(), reason.c_str());
        return kExitUsage;
    }
    if (size <= 0 || code_page.empty() || files.size() != 2) {
        usage();
        return kExitUsage;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fputs("lqfont: FreeType does not start\n", stderr);
        return 1;
    }
    // The font, then the fallbacks for the characters it lacks, each read whole and kept while
    // its face is in use.
    std::vector<std::string> paths = {files[0]};
    paths.insert(paths.end(), fallbacks.begin(), fallbacks.end());
    std::vector<std::vector<uint8_t>> font_files(paths.size());
    std::vector<FT_Face> faces;
    auto close_all = [&]() {
        for (FT_Face open : faces) {
            FT_Done_Face(open);
        }
        FT_Done_FreeType(library);
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        const int32_t index = i == 0 ? face_index : 0;
        FT_Face face = nullptr;
        // Read here, so that a folder, a pipe or an endless device gets its own message.
        if (!lq::tools::read_input("lqfont", paths[i].c_str(), &font_files[i])) {
            close_all();
            return 1;
        }
        if (FT_New_Memory_Face(library, font_files[i].data(),
                               static_cast<FT_Long>(font_files[i].size()), index, &face) != 0) {
            std::fprintf(stderr, "lqfont: cannot open face %d of %s\n", index, paths[i].c_str());
            close_all();
            return 1;
        }
        faces.push_back(face);
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
            std::fprintf(stderr, "lqfont: %s has no size of %d pixels\n", paths[i].c_str(), size);
            close_all();
            return 1;
        }
    }

    const std::vector<Character>& characters = set.characters;
    std::vector<uint8_t> out;
    int32_t baked = 0;
    // The launcher keeps a font's masks in its resource pool: a file larger than the pool can
    // never load, so baking stops there instead of going on for gigabytes.
    bool too_large = false;
    LineLimit limit;
    LineExtent extent;
    for (size_t i = 0; i < characters.size(); ++i) {
        if (set.line_setters != 0 && i == set.line_setters) {
            // The rest keep to the line the first part set.
            limit.above = extent.above;
            limit.below = extent.below;
            limit.height = extent.height;
            limit.width = extent.width;
        }
        for (FT_Face face : faces) {
            if (bake(face, characters[i], set.code_page, limit, out, &extent)) {
                ++baked;
                break;
            }
        }
        if (out.size() > lq::kResourcePoolSize) {
            too_large = true;
            break;
        }
    }
    std::string family = faces[0]->family_name ? faces[0]->family_name : "?";
    close_all();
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
