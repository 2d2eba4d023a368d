// ScriptImage: the binary form of an assembled program, written by the assembler and loaded by
// the virtual machine.
//
// Format notes. All numbers are little-endian. The image is one contiguous block: an 84-byte
// header, then the export records, the host records, the string section, the memory-literal
// section and the code, in this order. Every reference is an offset, so the block can be copied
// anywhere. The header fields are not in section order (the host count follows the memory
// fields): readers use the stored offsets, never a running position. The checksum is a CRC-32 of
// every byte from offset 8 to the end and is computed after everything else is in place.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/vector.h"

namespace lq {

// Header field offsets (21 words of 32 bits).
constexpr int32_t kImageMagicOffset = 0;          // "QASM"
constexpr int32_t kImageChecksumOffset = 4;       // uint32 CRC-32 of bytes 8..end
constexpr int32_t kImageStackSizeOffset = 8;      // int32 cells per thread stack
constexpr int32_t kImageGlobalCountOffset = 12;   // int32 global cells
constexpr int32_t kImageThreadCountOffset = 16;   // int32 thread slots, at least 1
constexpr int32_t kImageCodeOffsetOffset = 20;    // uint32 = memory_offset + memory_size
constexpr int32_t kImageExportsOffsetOffset = 24; // uint32, always 84
constexpr int32_t kImageExportCountOffset = 28;   // int32
constexpr int32_t kImageHostsOffsetOffset = 32;   // uint32 = 84 + 52 * export_count
constexpr int32_t kImageMemoryOffsetOffset = 36;  // uint32 = strings_offset + strings_size
constexpr int32_t kImageMemorySizeOffset = 40;    // uint32
constexpr int32_t kImageHostCountOffset = 44;     // int32
constexpr int32_t kImageStringsOffsetOffset = 48; // uint32 = hosts_offset + 64 * host_count
constexpr int32_t kImageStringsSizeOffset = 52;   // uint32
constexpr int32_t kImageCodeSizeOffset = 56;      // uint32
constexpr int32_t kImageReservedOffset = 60;      // 24 zero bytes

constexpr int32_t kImageHeaderSize = 84;
constexpr int32_t kImageChecksumStart = 8;
constexpr char kImageMagic[5] = "QASM";

// Names in export and host records: upper case, zero-padded, at most 47 characters.
constexpr int32_t kImageNameSize = 48;
// Export record: name, then the uint32 code address of the exported label.
constexpr int32_t kImageExportRecordSize = 52;
// Host record: name with its leading "$", then 16 bytes that are zero in the image (the machine
// keeps the callback and its user pointer there once loaded).
constexpr int32_t kImageHostRecordSize = 64;
// Instruction: opcode, three operand type bytes, then one int32 word per operand.
constexpr int32_t kInstructionHeaderSize = 4;
constexpr int32_t kOperandWordSize = 4;

// The type byte of an encoded operand: how the machine finds the value from its word.
// 3 and 8 are the assembler's intermediate classes for the Local and Global forms and 15 its
// unpatched label reference; none of the three occurs in an image.
enum class OperandCode : uint8_t {
    Int = 0,               // the word itself
    Float = 1,             // IEEE single bits
    Register = 2,          // Rn, n 0 to 7
    LocalForm = 3,         // (assembler only)
    Local = 4,             // cell BP - n
    LocalByRegister = 5,   // cell BP - Rn
    LocalByGlobal = 6,     // cell BP - cell n
    LocalByLocal = 7,      // cell BP - cell (BP - n)
    GlobalForm = 8,        // (assembler only)
    Global = 9,            // cell n
    GlobalByRegister = 10, // cell Rn
    GlobalByGlobal = 11,   // cell (cell n)
    GlobalByLocal = 12,    // cell (cell BP - n)
    StackRelative = 13,    // cell SP + n
    String = 14,           // string at byte offset w of the string section
    Label = 15,            // (assembler only) index into the label list
    Host = 16,             // host record w
    Memory = 17,           // block whose length word is at offset w of the memory section
    BP = 18,
    SP = 19,
    IP = 20,
    HostValue = 21, // a host reference value; never written by the assembler
};

constexpr int32_t kOperandCodeLast = 21;
constexpr int32_t kRegisterCount = 8;

// The header's fields as read from (or to be written to) an image.
struct ScriptImageHeader {
    char magic[4];
    uint32_t checksum;
    int32_t stack_size;
    int32_t global_count;
    int32_t thread_count;
    uint32_t code_offset;
    uint32_t exports_offset;
    int32_t export_count;
    uint32_t hosts_offset;
    uint32_t memory_offset;
    uint32_t memory_size;
    int32_t host_count;
    uint32_t strings_offset;
    uint32_t strings_size;
    uint32_t code_size;
};

// The standard CRC-32 of ZIP and PNG: reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement. `crc` continues a previous result (0 to start).
uint32_t image_crc32(uint32_t crc, const uint8_t* bytes, int32_t count);

inline uint32_t image_read_u32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void image_write_u32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

// Decodes the 84 header bytes; 0 when the image is shorter than the header. Checks nothing else.
[[nodiscard]] int32_t image_read_header(const uint8_t* image, int32_t length,
                                        ScriptImageHeader* header);
void image_write_header(uint8_t* image, const ScriptImageHeader* header);

// Result of image_check, in the order the checks are made.
enum class ImageCheck : int32_t {
    Ok = 0,
    TooShort = 1,    // fewer than 84 bytes
    NoThreads = 2,   // thread_count 0
    BadMagic = 3,    // not "QASM"
    BadChecksum = 4, // CRC-32 of bytes 8..end differs from the header
};

// The checks an image must pass before it is loaded, in the order they are made. They do not
// look at the sections; image_sections_valid does.
ImageCheck image_check(const uint8_t* image, int32_t length);

// 1 when every section the header describes lies inside `length` bytes, the offsets follow the
// documented formulas and the counts are not negative; all sums are done in 64 bits.
[[nodiscard]] int32_t image_sections_valid(const ScriptImageHeader* header, int32_t length);

// One (assembly line, code address) pair.
struct LineAddress {
    int32_t line;    // zero-based line of the text given to assemble
    int32_t address; // code address of the instruction on that line
};

// Owned by the caller and prepared before assemble with debug_info_init; assemble copies the
// assembly text into `source` and appends one LineAddress per instruction, in code order.
// A compiled script adds `script_lines`: for each line of `source`, the 1-based line of the
// script (the source registered as "main") that it was compiled from, 0 where none is known.
struct DebugInfo {
    String source;
    Vector lines;        // of LineAddress, initial capacity 64
    Vector script_lines; // of int32_t, one per line of `source`; empty for written assembly
};

[[nodiscard]] int32_t debug_info_init(MemoryPool* pool, DebugInfo* debug);
void debug_info_free(DebugInfo* debug);
// The assembly line of the instruction at `address`, or -1 when no instruction starts there.
int32_t debug_info_line_of(const DebugInfo* debug, int32_t address);
// The script line behind assembly line `line` (zero-based), 0 when not known.
int32_t debug_info_script_line(const DebugInfo* debug, int32_t line);

} // namespace lq
