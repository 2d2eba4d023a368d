// lqscript asm and dis: assemble a text into an image, and list an image as assembly text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/tool_cli.h"
#include "../common/tool_files.h"
#include "commands.h"
#include "diagnostics.h"
#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "script/assembler/assembler.h"
#include "script/assembler/disassembler.h"
#include "script/assembler/script_image.h"

namespace lq::lqscript {

namespace {

// A pool large enough for the temporary data of one file: the engine takes all its memory
// from pools, and the pages of the region are only touched when used.
struct ToolPool {
    // Backing storage for the pool, which points into it, so whatever is allocated from the pool
    // is valid only while this object lives.
    std::unique_ptr<uint8_t[]> region;
    MemoryPool pool;

    explicit ToolPool(size_t input_size) {
        // 64 MiB plus 48 bytes per input byte: a 1 MiB input gets 112 MiB. The sum is done in 64
        // bits and capped, since pool_create takes a 32-bit size; the cap applies from inputs of
        // roughly 78 MiB.
        uint64_t size = (uint64_t{64} << 20) + uint64_t{48} * input_size;
        if (size > 0xF0000000u) {
            size = 0xF0000000u;
        }
        // Plain new leaves the bytes uninitialised. std::make_unique would zero them and so touch
        // every page of the region.
        region.reset(new uint8_t[size]);
        pool = pool_create(region.get(), static_cast<uint32_t>(size));
    }
};

// Prints the header fields, then the export and host tables, reading the records straight from the
// image bytes. It prints nothing when the header cannot be read.
void print_summary(const uint8_t* image, int32_t length) {
    ScriptImageHeader h = {};
    if (!image_read_header(image, length, &h)) {
        return;
    }
    std::printf("image: %d bytes\n", length);
    std::printf("magic: %.4s\n", h.magic);
    std::printf("checksum: 0x%08X\n", h.checksum);
    std::printf("stack_size: %d\n", h.stack_size);
    std::printf("global_count: %d\n", h.global_count);
    std::printf("thread_count: %d\n", h.thread_count);
    std::printf("exports_offset: %u\n", h.exports_offset);
    std::printf("export_count: %d\n", h.export_count);
    std::printf("hosts_offset: %u\n", h.hosts_offset);
    std::printf("host_count: %d\n", h.host_count);
    std::printf("strings_offset: %u\n", h.strings_offset);
    std::printf("strings_size: %u\n", h.strings_size);
    std::printf("memory_offset: %u\n", h.memory_offset);
    std::printf("memory_size: %u\n", h.memory_size);
    std::printf("code_offset: %u\n", h.code_offset);
    std::printf("code_size: %u\n", h.code_size);
    std::printf("exports:\n");
    for (int32_t i = 0; i < h.export_count; ++i) {
        // Export records are taken from directly behind the header, while the host records below
        // are found through hosts_offset.
        const uint8_t* record = image + kImageHeaderSize + kImageExportRecordSize * i;
        // The precision ends the name after 47 characters even if no zero byte comes earlier. The
        // record's number follows the name field, at kImageNameSize.
        std::printf("  %.47s %u\n", reinterpret_cast<const char*>(record),
                    image_read_u32(record + kImageNameSize));
    }
    std::printf("hosts:\n");
    for (int32_t i = 0; i < h.host_count; ++i) {
        const uint8_t* record = image + h.hosts_offset + kImageHostRecordSize * i;
        std::printf("  %.47s\n", reinterpret_cast<const char*>(record));
    }
}

} // namespace

// Reads one source, assembles it inside a pool sized from that source, then either writes the
// image to the -o path or prints a summary of it. Failures to read, assemble or write all return
// kExitBuildFailed.
int command_asm(int argc, char** argv) {
    static constexpr tools::OptionSpec kOptions[] = {{"-o", true}};
    tools::Arguments args;
    if (int code = tools::parse_arguments("lqscript asm", argc, argv, kOptions, &args);
        code != tools::kParsed) {
        return code;
    }
    if (args.operands.size() != 1) {
        std::fputs("usage: lqscript asm FILE.asm [-o IMAGE]\n", stderr);
        return kExitUsage;
    }
    const char* input = args.operands[0].c_str();
    // Null means that no -o was given, which selects the summary further down. The pointer borrows
    // from args, so args must outlive its use.
    const char* output = args.has("-o") ? args.option("-o")->c_str() : nullptr;
    std::vector<uint8_t> source;
    if (!tools::read_input("lqscript", input, &source)) return kExitBuildFailed;
    // assemble receives a bare character pointer without a length, so the text needs a terminating
    // zero.
    source.push_back(0);
    ToolPool pool(source.size());
    MemoryBuffer image;
    membuf_init(&pool.pool, &image);
    // Debug info keeps the line map, so a failure can name its source line.
    DebugInfo debug = {};
    if (!debug_info_init(&pool.pool, &debug)) {
        std::fputs("lqscript: out of memory\n", stderr);
        return kExitBuildFailed;
    }
    // The source text is passed on to the failure report as well, so it has to stay unchanged
    // until then.
    if (!assemble(&pool.pool, reinterpret_cast<const char*>(source.data()), &image, &debug)) {
        print_assemble_failure(input, reinterpret_cast<const char*>(source.data()));
        return kExitBuildFailed;
    }
    // The image bytes belong to the pool, so they are written out before the pool goes out of
    // scope at return.
    if (output != nullptr) {
        return tools::write_output("lqscript", output, image.data,
                                   static_cast<uint64_t>(image.used_size))
                   ? kExitOk
                   : kExitBuildFailed;
    }
    print_summary(image.data, image.used_size);
    return tools::finish_stdout("lqscript") ? kExitOk : kExitBuildFailed;
}

// Lists the image first and checks its checksum afterwards, so a damaged image that can still be
// disassembled gives both a listing on stdout and a failing exit code.
int command_dis(int argc, char** argv) {
    tools::Arguments args;
    if (int code = tools::parse_arguments("lqscript dis", argc, argv, {}, &args);
        code != tools::kParsed) {
        return code;
    }
    if (args.operands.size() != 1) {
        std::fputs("usage: lqscript dis IMAGE\n", stderr);
        return kExitUsage;
    }
    const char* path = args.operands[0].c_str();
    std::vector<uint8_t> bytes;
    if (!tools::read_input("lqscript", path, &bytes)) return kExitBuildFailed;
    ToolPool pool(bytes.size());
    String text;
    if (!string_init(&pool.pool, &text)) {
        std::fputs("lqscript: out of memory\n", stderr);
        return kExitBuildFailed;
    }
    // Any result but Ok ends the command before anything reaches stdout; the reason goes to stderr
    // with the input's shown name.
    const DisassembleResult result =
        disassemble(bytes.data(), static_cast<int32_t>(bytes.size()), &text);
    if (result != DisassembleResult::Ok) {
        std::fprintf(stderr, "lqscript: %s: %s\n", tools::shown_input(path),
                     disassemble_result_text(result));
        return kExitBuildFailed;
    }
    // Written by length rather than as a C string, so a zero byte in the text would not cut the
    // listing short.
    std::fwrite(text.text, 1, static_cast<size_t>(text.length), stdout);
    // A listing that could not be written fully ends the command here, before the checksum is
    // compared.
    if (!tools::finish_stdout("lqscript")) return kExitBuildFailed;
    // The listing still helps to find the damage, but the machine refuses to load the image:
    // the exit status says so. (A listed image has a whole header.)
    ScriptImageHeader header = {};
    (void)image_read_header(bytes.data(), static_cast<int32_t>(bytes.size()), &header);
    // The sum runs from kImageChecksumStart to the end of the file, so the bytes before that point
    // do not affect it, while bytes appended to the image do. The length cannot go negative as
    // long as a listed image has its whole header.
    const uint32_t crc = image_crc32(0, bytes.data() + kImageChecksumStart,
                                     static_cast<int32_t>(bytes.size()) - kImageChecksumStart);
    if (crc != header.checksum) {
        std::fprintf(stderr,
                     "lqscript: %s: checksum mismatch (header 0x%08X, contents 0x%08X): the "
                     "image is damaged and the machine refuses to load it\n",
                     tools::shown_input(path), header.checksum, crc);
        return kExitBuildFailed;
    }
    return kExitOk;
}

} // namespace lq::lqscript
