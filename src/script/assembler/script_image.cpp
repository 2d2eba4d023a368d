// ScriptImage helpers: checksum, header access and the acceptance checks.
#include "script/assembler/script_image.h"

#include "foundation/bytes.h"
#include "foundation/crc32.h"

namespace lq {

uint32_t image_crc32(uint32_t crc, const uint8_t* bytes, int32_t count) {
    return crc32_update(crc, bytes, count);
}

int32_t image_read_header(const uint8_t* image, int32_t length, ScriptImageHeader* header) {
    if (image == nullptr || length < kImageHeaderSize) {
        return 0;
    }
    mem_copy(header->magic, image + kImageMagicOffset, 4);
    header->checksum = image_read_u32(image + kImageChecksumOffset);
    header->stack_size = static_cast<int32_t>(image_read_u32(image + kImageStackSizeOffset));
    header->global_count = static_cast<int32_t>(image_read_u32(image + kImageGlobalCountOffset));
    header->thread_count = static_cast<int32_t>(image_read_u32(image + kImageThreadCountOffset));
    header->code_offset = image_read_u32(image + kImageCodeOffsetOffset);
    header->exports_offset = image_read_u32(image + kImageExportsOffsetOffset);
    header->export_count = static_cast<int32_t>(image_read_u32(image + kImageExportCountOffset));
    header->hosts_offset = image_read_u32(image + kImageHostsOffsetOffset);
    header->memory_offset = image_read_u32(image + kImageMemoryOffsetOffset);
    header->memory_size = image_read_u32(image + kImageMemorySizeOffset);
    header->host_count = static_cast<int32_t>(image_read_u32(image + kImageHostCountOffset));
    header->strings_offset = image_read_u32(image + kImageStringsOffsetOffset);
    header->strings_size = image_read_u32(image + kImageStringsSizeOffset);
    header->code_size = image_read_u32(image + kImageCodeSizeOffset);
    return 1;
}

void image_write_header(uint8_t* image, const ScriptImageHeader* header) {
    mem_fill(image, 0, kImageHeaderSize);
    mem_copy(image + kImageMagicOffset, header->magic, 4);
    image_write_u32(image + kImageChecksumOffset, header->checksum);
    image_write_u32(image + kImageStackSizeOffset, static_cast<uint32_t>(header->stack_size));
    image_write_u32(image + kImageGlobalCountOffset, static_cast<uint32_t>(header->global_count));
    image_write_u32(image + kImageThreadCountOffset, static_cast<uint32_t>(header->thread_count));
    image_write_u32(image + kImageCodeOffsetOffset, header->code_offset);
    image_write_u32(image + kImageExportsOffsetOffset, header->exports_offset);
    image_write_u32(image + kImageExportCountOffset, static_cast<uint32_t>(header->export_count));
    image_write_u32(image + kImageHostsOffsetOffset, header->hosts_offset);
    image_write_u32(image + kImageMemoryOffsetOffset, header->memory_offset);
    image_write_u32(image + kImageMemorySizeOffset, header->memory_size);
    image_write_u32(image + kImageHostCountOffset, static_cast<uint32_t>(header->host_count));
    image_write_u32(image + kImageStringsOffsetOffset, header->strings_offset);
    image_write_u32(image + kImageStringsSizeOffset, header->strings_size);
    image_write_u32(image + kImageCodeSizeOffset, header->code_size);
}

ImageCheck image_check(const uint8_t* image, int32_t length) {
    if (image == nullptr || length < kImageHeaderSize) {
        return ImageCheck::TooShort;
    }
    if (image_read_u32(image + kImageThreadCountOffset) == 0) {
        return ImageCheck::NoThreads;
    }
    if (!mem_equal(image + kImageMagicOffset, kImageMagic, 4)) {
        return ImageCheck::BadMagic;
    }
    const uint32_t crc = image_crc32(0, image + kImageChecksumStart, length - kImageChecksumStart);
    if (crc != image_read_u32(image + kImageChecksumOffset)) {
        return ImageCheck::BadChecksum;
    }
    return ImageCheck::Ok;
}

int32_t image_sections_valid(const ScriptImageHeader* header, int32_t length) {
    if (header->export_count < 0 || header->host_count < 0 || length < kImageHeaderSize) {
        return 0;
    }
    // Each section must start where the previous one ends, so no two overlap and all of them
    // lie behind the header. 64-bit sums: the counts come from untrusted bytes.
    const int64_t exports_end =
        int64_t{kImageHeaderSize} + int64_t{kImageExportRecordSize} * header->export_count;
    const int64_t hosts_end = exports_end + int64_t{kImageHostRecordSize} * header->host_count;
    const int64_t strings_end = hosts_end + int64_t{header->strings_size};
    const int64_t memory_end = strings_end + int64_t{header->memory_size};
    const int64_t code_end = memory_end + int64_t{header->code_size};
    return header->exports_offset == static_cast<uint32_t>(kImageHeaderSize) &&
           int64_t{header->hosts_offset} == exports_end &&
           int64_t{header->strings_offset} == hosts_end &&
           int64_t{header->memory_offset} == strings_end &&
           int64_t{header->code_offset} == memory_end && code_end <= int64_t{length};
}

int32_t debug_info_init(MemoryPool* pool, DebugInfo* debug) {
    vector_init(pool, &debug->lines, static_cast<int32_t>(sizeof(LineAddress)), 64);
    vector_init(pool, &debug->script_lines, static_cast<int32_t>(sizeof(int32_t)), 0);
    if (debug->lines.data == nullptr || !string_init(pool, &debug->source)) {
        vector_free(&debug->lines);
        return 0;
    }
    return 1;
}

void debug_info_free(DebugInfo* debug) {
    string_free(&debug->source);
    vector_free(&debug->lines);
    vector_free(&debug->script_lines);
}

int32_t debug_info_script_line(const DebugInfo* debug, int32_t line) {
    if (line < 0 || line >= debug->script_lines.count) return 0;
    return *static_cast<const int32_t*>(vector_at(&debug->script_lines, line));
}

int32_t debug_info_line_of(const DebugInfo* debug, int32_t address) {
    for (int32_t i = 0; i < debug->lines.count; ++i) {
        const auto* pair = static_cast<const LineAddress*>(vector_at(&debug->lines, i));
        if (pair->address == address) {
            return pair->line;
        }
    }
    return -1;
}

} // namespace lq
