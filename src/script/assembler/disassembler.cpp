// The disassembler. Every read is checked against the section it belongs to, so any byte
// block, however damaged, gives a listing and never a read outside the image.
#include "script/assembler/disassembler.h"

#include "foundation/bytes.h"
#include "foundation/numbers.h"
#include "script/assembler/instruction_table.h"
#include "script/assembler/script_image.h"

namespace lq {

namespace {

// Per 4-byte code slot (every instruction starts at a multiple of 4).
constexpr uint8_t kSlotStart = 1;      // an instruction starts here, or the code ends here
constexpr uint8_t kSlotCallTarget = 2; // a CALL jumps here

struct Listing {
    const uint8_t* image;
    ScriptImageHeader header;
    String* out;
    int32_t ok;     // 0 once an append failed
    uint8_t* slots; // code_size / 4 + 1 entries
};

// Appends at the end the listing keeps: the text grows to megabytes and is never rescanned.
void put(Listing* l, const char* text) {
    if (l->ok && !string_append(l->out, text)) {
        l->ok = 0;
    }
}

void put_char(Listing* l, char c) {
    const char text[2] = {c, 0};
    put(l, text);
}

void put_int(Listing* l, int32_t value) {
    char buffer[16];
    (void)int_to_text(value, buffer, static_cast<int32_t>(sizeof(buffer)));
    put(l, buffer);
}

void put_hex(Listing* l, uint32_t value, int32_t digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buffer[12];
    for (int32_t i = 0; i < digits; ++i) {
        buffer[i] = kDigits[(value >> (4 * (digits - 1 - i))) & 15];
    }
    buffer[digits] = 0;
    put(l, buffer);
}

// A name field of a record: at most 47 characters, even if the field lacks its zero.
void put_name(Listing* l, const uint8_t* field) {
    char name[kImageNameSize];
    mem_copy(name, field, kImageNameSize - 1);
    name[kImageNameSize - 1] = 0;
    put(l, name);
}

// Quoted with the escapes the assembler reads back.
void put_string(Listing* l, const uint8_t* text, int32_t length) {
    put_char(l, '"');
    for (int32_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(text[i]);
        switch (c) {
        case '"':
            put(l, "\\\"");
            break;
        case '\\':
            put(l, "\\\\");
            break;
        case '\n':
            put(l, "\\n");
            break;
        case '\r':
            put(l, "\\r");
            break;
        case '\t':
            put(l, "\\t");
            break;
        default:
            put_char(l, c);
            break;
        }
    }
    put_char(l, '"');
}

void put_float(Listing* l, uint32_t bits) {
    float value = 0;
    mem_copy(&value, &bits, 4);
    char buffer[32];
    if (float_to_text(value, buffer, static_cast<int32_t>(sizeof(buffer)), 6) > 0) {
        put(l, buffer);
        return;
    }
    // Not a number or too large for the fixed-point form: the language cannot write it.
    put(l, "?FLOAT_0X");
    put_hex(l, bits, 8);
}

void put_cell(Listing* l, const char* outer, const char* inner, const char* inner_close,
              int32_t word) {
    put(l, outer);
    put(l, inner);
    put_int(l, word);
    put(l, inner_close);
    put(l, "]");
}

void put_string_operand(Listing* l, int32_t word) {
    const uint32_t size = l->header.strings_size;
    if (word < 0 || static_cast<uint32_t>(word) >= size) {
        put(l, "?STRING_");
        put_int(l, word);
        return;
    }
    const uint8_t* section = l->image + l->header.strings_offset;
    uint32_t end = static_cast<uint32_t>(word);
    while (end < size && section[end] != 0) {
        ++end;
    }
    if (end == size) {
        put(l, "?STRING_");
        put_int(l, word);
        return;
    }
    put_string(l, section + word, static_cast<int32_t>(end - static_cast<uint32_t>(word)));
}

void put_memory_operand(Listing* l, int32_t word) {
    const uint64_t size = l->header.memory_size;
    if (word < 0 || uint64_t(static_cast<uint32_t>(word)) + 4 > size) {
        put(l, "?MEMORY_");
        put_int(l, word);
        return;
    }
    const uint8_t* record = l->image + l->header.memory_offset + word;
    const uint32_t count = image_read_u32(record);
    if (uint64_t(static_cast<uint32_t>(word)) + 4 + count > size) {
        put(l, "?MEMORY_");
        put_int(l, word);
        return;
    }
    put_char(l, '@');
    for (uint32_t i = 0; i < count; ++i) {
        put_hex(l, record[4 + i], 2);
    }
    put_char(l, '@');
}

// The instruction at `address`, or none when its bytes are no complete instruction.
const InstructionDef* decode_at(const Listing* l, uint32_t address, uint32_t* length) {
    const uint32_t left = l->header.code_size - address;
    const InstructionDef* def =
        left >= kInstructionHeaderSize
            ? instruction_find_opcode(l->image[l->header.code_offset + address])
            : nullptr;
    if (def == nullptr) {
        return nullptr;
    }
    *length = kInstructionHeaderSize + kOperandWordSize * def->operand_count;
    return *length <= left ? def : nullptr;
}

const uint8_t* export_named_at(const Listing* l, uint32_t address) {
    for (int32_t i = 0; i < l->header.export_count; ++i) {
        const uint8_t* record = l->image + kImageHeaderSize + int64_t{kImageExportRecordSize} * i;
        if (image_read_u32(record + kImageNameSize) == address) {
            return record;
        }
    }
    return nullptr;
}

int32_t is_call_target(const Listing* l, int32_t word) {
    return word >= 0 && static_cast<uint32_t>(word) <= l->header.code_size && word % 4 == 0 &&
           (l->slots[word / 4] & (kSlotStart | kSlotCallTarget)) == (kSlotStart | kSlotCallTarget);
}

// CALL takes no integer operand, so the assembler patched its label into one: give the target a
// name again, the export's own where there is one.
void put_target_name(Listing* l, int32_t address) {
    const uint8_t* record = export_named_at(l, static_cast<uint32_t>(address));
    if (record != nullptr) {
        put_name(l, record);
        return;
    }
    put(l, "L_");
    put_int(l, address);
}

// Marks instruction starts and CALL targets before the listing.
void mark_slots(Listing* l) {
    const uint8_t* code = l->image + l->header.code_offset;
    uint32_t address = 0;
    uint32_t length = 0;
    while (address < l->header.code_size) {
        const InstructionDef* def = decode_at(l, address, &length);
        if (def == nullptr) {
            return;
        }
        l->slots[address / 4] |= kSlotStart;
        if (def->opcode == static_cast<uint8_t>(Opcode::CALL) &&
            code[address + 1] == static_cast<uint8_t>(OperandCode::Int)) {
            const int32_t target = static_cast<int32_t>(image_read_u32(code + address + 4));
            if (target >= 0 && static_cast<uint32_t>(target) <= l->header.code_size &&
                target % 4 == 0) {
                l->slots[target / 4] |= kSlotCallTarget;
            }
        }
        address += length;
    }
    l->slots[address / 4] |= kSlotStart;
}

void put_operand(Listing* l, uint8_t type, int32_t word) {
    switch (static_cast<OperandCode>(type)) {
    case OperandCode::Int:
        put_int(l, word);
        return;
    case OperandCode::Float:
        put_float(l, static_cast<uint32_t>(word));
        return;
    case OperandCode::Register:
        if (word >= 0 && word < kRegisterCount) {
            put_char(l, 'R');
            put_int(l, word);
            return;
        }
        break;
    case OperandCode::Local:
        put_cell(l, "LOCAL[", "", "", word);
        return;
    case OperandCode::LocalByRegister:
        put_cell(l, "LOCAL[", "R", "", word);
        return;
    case OperandCode::LocalByGlobal:
        put_cell(l, "LOCAL[", "GLOBAL[", "]", word);
        return;
    case OperandCode::LocalByLocal:
        put_cell(l, "LOCAL[", "LOCAL[", "]", word);
        return;
    case OperandCode::Global:
        put_cell(l, "GLOBAL[", "", "", word);
        return;
    case OperandCode::GlobalByRegister:
        put_cell(l, "GLOBAL[", "R", "", word);
        return;
    case OperandCode::GlobalByGlobal:
        put_cell(l, "GLOBAL[", "GLOBAL[", "]", word);
        return;
    case OperandCode::GlobalByLocal:
        put_cell(l, "GLOBAL[", "LOCAL[", "]", word);
        return;
    case OperandCode::StackRelative:
        if (word == 0) {
            put(l, "GLOBAL[SP]");
        } else {
            put_cell(l, "GLOBAL[", "SP+", "", word);
        }
        return;
    case OperandCode::String:
        put_string_operand(l, word);
        return;
    case OperandCode::Host:
        if (word >= 0 && word < l->header.host_count) {
            put_name(l, l->image + l->header.hosts_offset +
                            static_cast<int64_t>(kImageHostRecordSize) * word);
            return;
        }
        put(l, "?HOST_");
        put_int(l, word);
        return;
    case OperandCode::Memory:
        put_memory_operand(l, word);
        return;
    case OperandCode::BP:
        put(l, "BP");
        return;
    case OperandCode::SP:
        put(l, "SP");
        return;
    case OperandCode::IP:
        put(l, "IP");
        return;
    default:
        break;
    }
    // Codes the assembler never writes (3, 8, 15, 21, above 21) and registers beyond R7.
    put(l, "?TYPE_");
    put_int(l, type);
    put(l, "_WORD_");
    put_int(l, word);
}

void put_address(Listing* l, int32_t address) {
    char digits[16];
    const int32_t n = int_to_text(address, digits, static_cast<int32_t>(sizeof(digits)));
    for (int32_t i = n; i < 6; ++i) {
        put_char(l, ' ');
    }
    put(l, digits);
    put(l, ": ");
}

// Writes the export labels that name `address`.
void put_exports_at(Listing* l, uint32_t address) {
    for (int32_t i = 0; i < l->header.export_count; ++i) {
        const uint8_t* record = l->image + kImageHeaderSize + int64_t{kImageExportRecordSize} * i;
        if (image_read_u32(record + kImageNameSize) == address) {
            put(l, "EXPORT FUNCTION ");
            put_name(l, record);
            put(l, ":\n");
        }
    }
}

// Exports that name an address inside an instruction cannot be written as labels.
void put_exports_inside(Listing* l, uint32_t first, uint32_t last) {
    for (int32_t i = 0; i < l->header.export_count; ++i) {
        const uint8_t* record = l->image + kImageHeaderSize + int64_t{kImageExportRecordSize} * i;
        const uint32_t address = image_read_u32(record + kImageNameSize);
        if (address >= first && address <= last) {
            put(l, "; export ");
            put_name(l, record);
            put(l, " names address ");
            put_int(l, static_cast<int32_t>(address));
            put(l, " inside an instruction\n");
        }
    }
}

void put_code(Listing* l) {
    const uint8_t* code = l->image + l->header.code_offset;
    const uint32_t size = l->header.code_size;
    uint32_t address = 0;
    uint32_t length = 0;
    while (address < size && l->ok) {
        put_exports_at(l, address);
        const InstructionDef* def = decode_at(l, address, &length);
        if (def == nullptr) {
            put(l, "; undecodable bytes from address ");
            put_int(l, static_cast<int32_t>(address));
            put(l, " to the end of the code\n");
            return;
        }
        if (is_call_target(l, static_cast<int32_t>(address)) &&
            export_named_at(l, address) == nullptr) {
            put_target_name(l, static_cast<int32_t>(address));
            put(l, ":\n");
        }
        const uint8_t* at = code + address;
        put_address(l, static_cast<int32_t>(address));
        put(l, def->mnemonic);
        for (int32_t k = 0; k < def->operand_count; ++k) {
            put(l, k == 0 ? " " : ",");
            const int32_t word = static_cast<int32_t>(
                image_read_u32(at + kInstructionHeaderSize + kOperandWordSize * k));
            if (def->opcode == static_cast<uint8_t>(Opcode::CALL) &&
                at[1] == static_cast<uint8_t>(OperandCode::Int) && is_call_target(l, word)) {
                put_target_name(l, word);
            } else {
                put_operand(l, at[1 + k], word);
            }
        }
        put_char(l, '\n');
        put_exports_inside(l, address + 1, address + length - 1);
        address += length;
    }
    // Labels may name the end of the code.
    if (address == size) {
        put_exports_at(l, size);
        if (is_call_target(l, static_cast<int32_t>(size)) && export_named_at(l, size) == nullptr) {
            put_target_name(l, static_cast<int32_t>(size));
            put(l, ":\n");
        }
    }
}

} // namespace

DisassembleResult disassemble(const uint8_t* image, int32_t length, String* out) {
    Listing l = {};
    l.image = image;
    l.out = out;
    l.ok = 1;
    // The caller's text may have been written into directly: its end is measured once.
    string_update_length(out);
    if (!image_read_header(image, length, &l.header)) {
        return DisassembleResult::TooShort;
    }
    if (!mem_equal(l.header.magic, kImageMagic, 4)) {
        return DisassembleResult::BadMagic;
    }
    if (!image_sections_valid(&l.header, length)) {
        return DisassembleResult::BadSections;
    }
    const uint32_t crc = image_crc32(0, image + kImageChecksumStart, length - kImageChecksumStart);
    put(&l, "; ");
    put_int(&l, length);
    put(&l, " bytes, checksum 0X");
    put_hex(&l, l.header.checksum, 8);
    put(&l,
        crc == l.header.checksum ? " (valid)\n" : " (MISMATCH: the machine rejects this image)\n");
    put(&l, ".GLOBAL ");
    put_int(&l, l.header.global_count);
    put(&l, "\n.STACK ");
    put_int(&l, l.header.stack_size);
    put(&l, "\n.THREAD ");
    put_int(&l, l.header.thread_count);
    put(&l, "\n");
    // The slot marks come from the output's pool: the disassembler has no other memory.
    MemoryPool* pool = out->pool;
    const uint32_t slot_count = l.header.code_size / 4 + 1;
    l.slots = static_cast<uint8_t*>(pool_alloc(pool, static_cast<int32_t>(slot_count)));
    if (l.slots == nullptr) {
        return DisassembleResult::OutOfMemory;
    }
    mem_fill(l.slots, 0, slot_count);
    mark_slots(&l);
    put_code(&l);
    pool_free(pool, l.slots);
    // Exports beyond the code.
    for (int32_t i = 0; i < l.header.export_count; ++i) {
        const uint8_t* record = image + kImageHeaderSize + int64_t{kImageExportRecordSize} * i;
        const uint32_t address = image_read_u32(record + kImageNameSize);
        if (address > l.header.code_size) {
            put(&l, "; export ");
            put_name(&l, record);
            put(&l, " names address ");
            put_int(&l, static_cast<int32_t>(address));
            put(&l, " outside the code\n");
        }
    }
    return l.ok ? DisassembleResult::Ok : DisassembleResult::OutOfMemory;
}

const char* disassemble_result_text(DisassembleResult result) {
    switch (result) {
    case DisassembleResult::Ok:
        return "ok";
    case DisassembleResult::TooShort:
        return "not an image: shorter than its 84-byte header";
    case DisassembleResult::BadMagic:
        return "not an image: the magic is not \"QASM\"";
    case DisassembleResult::BadSections:
        return "damaged image: its sections do not fit its length";
    case DisassembleResult::OutOfMemory:
        return "out of memory";
    }
    return "unknown result";
}

} // namespace lq
