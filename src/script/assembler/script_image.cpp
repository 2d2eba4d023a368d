// ScriptImage helpers: checksum, header access and the acceptance checks.
#include "script/assembler/script_image.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// Tables of the reflected polynomial for eight bytes at a time, built at compile time: entry n
// of table k is the CRC of byte n followed by k zero bytes, so eight bytes cost eight lookups
// instead of eight dependent steps.
struct CrcTables {
    uint32_t entries[8][256];
};

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int32_t k = 0; k < 8; ++k) {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        tables.entries[0][n] = c;
    }
    for (int32_t k = 1; k < 8; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t previous = tables.entries[k - 1][n];
            tables.entries[k][n] = (previous >> 8) ^ tables.entries[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr CrcTables kCrcTables = make_crc_tables();

} // namespace

uint32_t image_crc32(uint32_t crc, const uint8_t* bytes, int32_t count) {
    const auto& t = kCrcTables.entries;
    uint32_t c = crc ^ 0xFFFFFFFFu;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint32_t low = c ^ image_read_u32(bytes + i);
        const uint32_t high = image_read_u32(bytes + i + 4);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
            t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; i < count; ++i) {
        c = t[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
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
    if (debug->lines.data == nullptr || !string_init(pool, &debug->source)) {
        vector_free(&debug->lines);
        return 0;
    }
    return 1;
}

void debug_info_free(DebugInfo* debug) {
    string_free(&debug->source);
    vector_free(&debug->lines);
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
