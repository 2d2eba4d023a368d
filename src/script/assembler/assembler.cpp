// The two-pass assembler.
#include "script/assembler/assembler.h"

#include "foundation/bytes.h"
#include "foundation/lexer.h"
#include "foundation/numbers.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/assembler/assembly_text.h"
#include "script/assembler/instruction_table.h"
#include "script/assembler/key_index.h"
#include "script/assembler/operand.h"

namespace lq {

namespace {

// Tokens of 48 characters or more are rejected, so every name fits a 48-byte record field.
constexpr int32_t kWordLimit = 48;
// An alias chain may be followed this many steps; the next replacement makes the operand
// invalid (this also ends cycles).
constexpr int32_t kAliasReplacementLimit = 255;
constexpr int32_t kImageLimit = 0x7FFFFFFF;

struct LabelRecord {
    char name[kImageNameSize];
    int32_t length; // of the name
    int32_t exported;
    int32_t address;
};

// ASSUME takes two words, so name and value are shorter than the word limit.
struct AliasRecord {
    char name[kWordLimit];
    int32_t name_length;
    char value[kWordLimit];
    int32_t value_length;
};

// A text of the string section, kept there with its terminating zero.
struct StringRecord {
    int32_t offset;
    int32_t length;
};

// A block of the memory-literal section: its 32-bit length, then its bytes.
struct MemoryRecord {
    int32_t offset;
    int32_t length;
};

// Laid out like the image's host record.
struct HostRecord {
    char name[kImageNameSize];
    uint8_t reserved[16];
};

// A label operand in the code: its word holds the label's number until the image is written.
struct LabelReference {
    int32_t type_offset; // in the code section
    int32_t word_offset;
};

// A label operand met before its label is defined, while pass 1 encodes: its word gets the
// label's number once every label is known.
struct PendingLabel {
    int32_t word_offset; // in the code section
    int32_t name_start;  // in the prepared text
    int32_t name_length;
};

// What pass 1 learnt of an operand: its kind (0 for a name) and, for the forms read on the
// spot, the type code and word it encodes to while there is no alias.
struct OperandForm {
    uint32_t kind;
    int32_t ready; // type and word hold the encoding
    OperandCode type;
    int32_t word;
};

// An operand after alias replacement: where its text stands, in the prepared text or in an
// alias record (it is not zero-terminated).
struct Operand {
    const char* text;
    int32_t length;
};

struct Assembler {
    MemoryPool* pool;
    AssemblyText prepared;
    const char* text; // the prepared text, none before it is ready
    int32_t position; // of the scanner in `text`
    AsmLexeme lexeme; // the last one read
    int32_t pass;     // 1 or 2
    int32_t keep_line_map;
    // The tables in the order the image lists them, each with an index for lookups. Labels are
    // numbered by their place in the table (label references hold that number until patched),
    // hosts likewise; strings and memory literals by their offset. The string and memory
    // sections are built as the image holds them.
    Vector labels;         // of LabelRecord
    int32_t labels_placed; // labels given their address so far in pass 2
    Vector aliases;        // of AliasRecord
    Vector strings;        // of StringRecord
    MemoryBuffer string_section;
    Vector memories; // of MemoryRecord
    MemoryBuffer memory_section;
    Vector hosts; // of HostRecord
    KeyIndex label_index;
    KeyIndex alias_index;
    KeyIndex string_index;
    KeyIndex memory_index;
    KeyIndex host_index;
    // The code section as the image holds it, built by pass 2, and where it names labels.
    MemoryBuffer code;
    Vector label_references; // of LabelReference
    // Where pass 2 appends one LineAddress per instruction; none without debug info.
    DebugInfo* debug;
    int32_t kept_pairs; // of `debug` before this assemble
    // While no alias is defined, pass 1 encodes each instruction right after checking it, the
    // way pass 2 would: a name not yet defined is taken for a label, found once pass 1 has
    // defined them all. Then pass 2 is not needed. A line that would not encode, an ASSUME (an
    // alias may change any operand, also one above it) or a name that is never defined ends
    // this, and pass 2 runs as it always does.
    int32_t encoding_early;
    int32_t encoding_now;  // while an instruction is encoded early
    Vector pending_labels; // of PendingLabel
    int32_t global_count;
    int32_t stack_size;
    int32_t thread_count;
    int64_t address;      // current code address (pass 2)
    int64_t strings_size; // bytes of the string section so far
    int64_t memory_size;  // bytes of the memory-literal section so far
    const char* word;     // the statement's first word, in the prepared text
    int32_t word_length;
    Operand operands[kMaxOperands];
    OperandForm forms[kMaxOperands]; // of the operands, as pass 1 read them
    // Room for one decoded string or memory literal.
    char* scratch;
    int32_t scratch_size;
    // Line counting of the prepared text, advanced lazily up to a position.
    int32_t counted_position;
    int32_t counted_lines;
};

AssembleFailure g_failure = {AssembleError::None, -1, -1, {0}};

// A lexeme read that failed hard (a too long word): distinct from every LexemeKind.
constexpr int32_t kReadFailed = -100;

int32_t line_of_position(Assembler* as, int32_t position) {
    const char* text = as->text;
    if (position < as->counted_position) {
        as->counted_position = 0;
        as->counted_lines = 0;
    }
    // The prepared text holds no zero byte before its end.
    const int32_t end = position < as->prepared.length ? position : as->prepared.length;
    int32_t lines = as->counted_lines;
    if (end > as->counted_position) {
        lines += mem_count_byte(text + as->counted_position, end - as->counted_position, '\n');
    }
    as->counted_lines = lines;
    as->counted_position = position;
    return lines;
}

int32_t source_line_of(const Assembler* as, int32_t prepared_line) {
    const Vector* map = &as->prepared.line_map;
    if (prepared_line >= 0 && prepared_line < map->count) {
        return *static_cast<const int32_t*>(vector_at(map, prepared_line));
    }
    return prepared_line;
}

// Records the failure with the last 95 characters of the prepared text read so far, so that a
// caller can show where assembly stopped. Always returns 0.
int32_t fail(Assembler* as, AssembleError error) {
    g_failure.error = error;
    g_failure.prepared_line = -1;
    g_failure.source_line = -1;
    mem_fill(g_failure.context, 0, kAssembleContextSize);
    const char* text = as->text;
    if (text != nullptr) {
        int32_t end = as->position;
        for (int32_t i = 0; i < end; ++i) {
            if (text[i] == 0) {
                end = i;
                break;
            }
        }
        const int32_t start = end > kAssembleContextSize - 1 ? end - (kAssembleContextSize - 1) : 0;
        assembly_text_original(&as->prepared, start, end, g_failure.context);
        // A statement fails after its line break has been read at the latest: that break
        // still belongs to the failing line.
        const int32_t line_end = (end > 0 && text[end - 1] == '\n') ? end - 1 : end;
        g_failure.prepared_line = line_of_position(as, line_end);
        if (as->keep_line_map) {
            g_failure.source_line = source_line_of(as, g_failure.prepared_line);
        }
    }
    return 0;
}

int32_t word_too_long(Assembler* as) {
    fail(as, AssembleError::WordTooLong);
    return kReadFailed;
}

// The next lexeme that is not a spacer; a Token of 48 characters or more fails.
inline int32_t read_lexeme(Assembler* as) {
    asm_next_lexeme(as->text, &as->position, &as->lexeme);
    const LexemeKind kind = as->lexeme.kind;
    if (kind == LexemeKind::Token && as->lexeme.length >= kWordLimit) {
        return word_too_long(as);
    }
    return static_cast<int32_t>(kind);
}

int32_t is_kind(int32_t kind, LexemeKind expected) {
    return kind == static_cast<int32_t>(expected);
}

int32_t at_line_end(int32_t kind) {
    return is_kind(kind, LexemeKind::Newline) || is_kind(kind, LexemeKind::End);
}

int32_t same_text(const char* a, int32_t a_length, const char* b, int32_t b_length) {
    return a_length == b_length && mem_equal(a, b, a_length);
}

// The text of the last lexeme.
const char* lexeme_text(const Assembler* as) {
    return as->text + as->lexeme.start;
}

// Whether a text of `length` bytes is the keyword `word`.
template <int32_t N> int32_t text_is(const char* text, int32_t length, const char (&word)[N]) {
    return same_text(text, length, word, N - 1);
}

// --- Labels ---------------------------------------------------------------------------------

// The keys of the tables, for their indexes. The string and memory keys lie in their sections,
// so their key readers are given the assembler.
const void* label_key(const void* table, int32_t number, int32_t* length) {
    const auto* label =
        static_cast<const LabelRecord*>(vector_at(static_cast<const Vector*>(table), number));
    *length = label->length;
    return label->name;
}

const void* alias_key(const void* table, int32_t number, int32_t* length) {
    const auto* alias =
        static_cast<const AliasRecord*>(vector_at(static_cast<const Vector*>(table), number));
    *length = alias->name_length;
    return alias->name;
}

const void* string_key(const void* table, int32_t number, int32_t* length) {
    const auto* as = static_cast<const Assembler*>(table);
    const auto* entry = static_cast<const StringRecord*>(vector_at(&as->strings, number));
    *length = entry->length;
    return as->string_section.data + entry->offset;
}

const void* memory_key(const void* table, int32_t number, int32_t* length) {
    const auto* as = static_cast<const Assembler*>(table);
    const auto* entry = static_cast<const MemoryRecord*>(vector_at(&as->memories, number));
    *length = entry->length;
    return as->memory_section.data + entry->offset + 4;
}

const void* host_key(const void* table, int32_t number, int32_t* length) {
    const auto* host =
        static_cast<const HostRecord*>(vector_at(static_cast<const Vector*>(table), number));
    *length = text_length(host->name);
    return host->name;
}

// Appends `record` to `table` and indexes it under its key; 0 when the pool fails.
int32_t add_entry(Vector* table, KeyIndex* index, const void* record) {
    if (!vector_push(table, record)) {
        return 0;
    }
    int32_t length = 0;
    const void* key = index->key_of(index->table, table->count - 1, &length);
    if (!key_index_add(index, key, length)) {
        --table->count;
        return 0;
    }
    return 1;
}

// The label's place in the label table, or -1.
int32_t find_label(Assembler* as, const char* name, int32_t length) {
    return key_index_find(&as->label_index, name, length);
}

// Pass 1 adds the label (a second definition is an error); pass 2 gives it the current address.
// Pass 2 meets the definitions in the order pass 1 added them (the statements are the same), so
// the next one is the next label of the table.
int32_t define_label(Assembler* as, const char* name, int32_t length, int32_t exported) {
    if (as->pass == 2) {
        if (as->labels_placed < as->labels.count) {
            static_cast<LabelRecord*>(vector_at(&as->labels, as->labels_placed++))->address =
                static_cast<int32_t>(as->address);
        }
        return 1;
    }
    const int32_t number = find_label(as, name, length);
    if (number >= 0) {
        return fail(as, AssembleError::DuplicateLabel);
    }
    LabelRecord record = {};
    mem_copy(record.name, name, length);
    record.length = length;
    record.exported = exported;
    record.address = static_cast<int32_t>(as->address);
    if (!add_entry(&as->labels, &as->label_index, &record)) {
        return fail(as, AssembleError::OutOfMemory);
    }
    return 1;
}

// --- Aliases --------------------------------------------------------------------------------

int32_t set_alias(Assembler* as, const Operand* name, const Operand* value) {
    const int32_t number = key_index_find(&as->alias_index, name->text, name->length);
    if (number >= 0) {
        auto* alias = static_cast<AliasRecord*>(vector_at(&as->aliases, number));
        mem_copy(alias->value, value->text, value->length);
        alias->value[value->length] = 0;
        alias->value_length = value->length;
        return 1;
    }
    AliasRecord record = {};
    mem_copy(record.name, name->text, name->length);
    record.name_length = name->length;
    mem_copy(record.value, value->text, value->length);
    record.value_length = value->length;
    return add_entry(&as->aliases, &as->alias_index, &record)
               ? 1
               : fail(as, AssembleError::OutOfMemory);
}

// Replaces the operand by its alias value as long as it names an alias.
int32_t resolve_alias(Assembler* as, Operand* operand) {
    if (as->aliases.count == 0) {
        return 1;
    }
    int32_t replacements = 0;
    for (int32_t number = key_index_find(&as->alias_index, operand->text, operand->length);
         number >= 0; number = key_index_find(&as->alias_index, operand->text, operand->length)) {
        if (++replacements >= kAliasReplacementLimit) {
            return fail(as, AssembleError::AliasChain);
        }
        const auto* alias = static_cast<const AliasRecord*>(vector_at(&as->aliases, number));
        operand->text = alias->value;
        operand->length = alias->value_length;
    }
    return 1;
}

// --- String, memory and host tables ---------------------------------------------------------

int32_t find_or_add_string(Assembler* as, const char* text, int32_t length, int32_t add,
                           int32_t* offset) {
    const int32_t number = key_index_find(&as->string_index, text, length);
    if (number >= 0) {
        *offset = static_cast<const StringRecord*>(vector_at(&as->strings, number))->offset;
        return 1;
    }
    *offset = 0;
    if (!add) {
        return 1;
    }
    // Each string is stored with its terminating zero: the next one starts one byte later.
    if (as->strings_size + length + 1 > kImageLimit) {
        return fail(as, AssembleError::TooLarge);
    }
    const StringRecord record = {static_cast<int32_t>(as->strings_size), length};
    const uint8_t zero = 0;
    const int32_t kept = as->string_section.used_size;
    if ((length > 0 && !membuf_append(&as->string_section, text, length)) ||
        !membuf_append(&as->string_section, &zero, 1) ||
        !add_entry(&as->strings, &as->string_index, &record)) {
        as->string_section.used_size = kept;
        return fail(as, AssembleError::OutOfMemory);
    }
    as->strings_size += length + 1;
    *offset = record.offset;
    return 1;
}

int32_t find_or_add_memory(Assembler* as, const uint8_t* bytes, int32_t length, int32_t* offset) {
    const int32_t number = key_index_find(&as->memory_index, bytes, length);
    if (number >= 0) {
        *offset = static_cast<const MemoryRecord*>(vector_at(&as->memories, number))->offset;
        return 1;
    }
    // A block is stored as a 32-bit length followed by its bytes.
    if (as->memory_size + 4 + length > kImageLimit) {
        return fail(as, AssembleError::TooLarge);
    }
    const MemoryRecord record = {static_cast<int32_t>(as->memory_size), length};
    uint8_t length_bytes[4];
    image_write_u32(length_bytes, static_cast<uint32_t>(length));
    const int32_t kept = as->memory_section.used_size;
    if (!membuf_append(&as->memory_section, length_bytes, 4) ||
        (length > 0 && !membuf_append(&as->memory_section, bytes, length)) ||
        !add_entry(&as->memories, &as->memory_index, &record)) {
        as->memory_section.used_size = kept;
        return fail(as, AssembleError::OutOfMemory);
    }
    as->memory_size += 4 + length;
    *offset = record.offset;
    return 1;
}

int32_t find_or_add_host(Assembler* as, const char* name, int32_t length, int32_t* index) {
    // Names are cut to 47 characters like the record field; the word limit keeps them shorter.
    const int32_t kept = length < kImageNameSize - 1 ? length : kImageNameSize - 1;
    const int32_t number = key_index_find(&as->host_index, name, kept);
    if (number >= 0) {
        *index = number;
        return 1;
    }
    HostRecord record = {};
    mem_copy(record.name, name, kept);
    if (!add_entry(&as->hosts, &as->host_index, &record)) {
        return fail(as, AssembleError::OutOfMemory);
    }
    *index = as->hosts.count - 1;
    return 1;
}

// Room for `size` bytes in the scratch buffer.
int32_t reserve_scratch(Assembler* as, int32_t size) {
    if (size <= as->scratch_size) {
        return 1;
    }
    const int32_t grown = size < 256 ? 256 : size;
    char* buffer = static_cast<char*>(pool_alloc(as->pool, grown));
    if (buffer == nullptr) {
        return fail(as, AssembleError::OutOfMemory);
    }
    pool_free(as->pool, as->scratch);
    as->scratch = buffer;
    as->scratch_size = grown;
    return 1;
}

// --- Operands -------------------------------------------------------------------------------

// The label number of a name that is not (yet) a label, while an instruction is encoded early.
constexpr int32_t kPendingLabel = -2;

// The operand's kind; a name that is a label gives Label, with the label's number in *label.
uint32_t classify(Assembler* as, const Operand* operand, int32_t* label) {
    const uint32_t kind = operand_classify(operand->text, operand->length);
    if (kind != 0) {
        return kind;
    }
    *label = find_label(as, operand->text, operand->length);
    return *label >= 0 ? operand_kind_bit(OperandKind::Label) : 0;
}

// The type code and word of one operand of kind `kind` (a Label's number in `label`). Pass 1
// fills the string, memory and host tables; pass 2 reads every form, with the aliases at their
// final values.
int32_t encode_operand(Assembler* as, const Operand* operand, uint32_t kind, int32_t label,
                       OperandCode* type, int32_t* word) {
    const char* t = operand->text;
    const int32_t length = operand->length;
    *word = 0;
    switch (static_cast<OperandKind>(kind)) {
    case OperandKind::Int:
        *type = OperandCode::Int;
        if (t[0] == '\'') {
            // The code of the first character between the apostrophes, as an unsigned byte.
            *word = length > 2 ? static_cast<uint8_t>(t[1]) : 0;
            return 1;
        }
        return operand_read_int(t, length, word) ? 1 : fail(as, AssembleError::BadOperand);
    case OperandKind::Float: {
        // The reader takes a zero-terminated text; a float is a word, so it fits.
        *type = OperandCode::Float;
        char number[kWordLimit];
        mem_copy(number, t, length);
        number[length] = 0;
        const float value = text_to_float(number);
        uint32_t bits = 0;
        mem_copy(&bits, &value, 4);
        *word = static_cast<int32_t>(bits);
        return 1;
    }
    case OperandKind::Register:
        *type = OperandCode::Register;
        return operand_read_register(t, length, word) ? 1 : fail(as, AssembleError::BadRegister);
    case OperandKind::Local:
    case OperandKind::Global: {
        // The inside of the brackets may itself be an alias.
        const int32_t global = kind == operand_kind_bit(OperandKind::Global);
        const int32_t prefix = global ? 7 : 6;
        Operand inside = {t + prefix, length - prefix - 1};
        if (!resolve_alias(as, &inside)) {
            return 0;
        }
        return operand_read_cell(inside.text, inside.length, global, type, word)
                   ? 1
                   : fail(as, AssembleError::BadCell);
    }
    case OperandKind::String: {
        *type = OperandCode::String;
        // The unescaped text is never longer than the quoted one.
        if (!reserve_scratch(as, length)) {
            return 0;
        }
        const int32_t n = operand_unescape(t + 1, length - 2, as->scratch);
        return find_or_add_string(as, as->scratch, n, as->pass == 1, word);
    }
    case OperandKind::Host:
        *type = OperandCode::Host;
        // The record keeps the dollar sign; the machine skips it when binding callbacks.
        return find_or_add_host(as, t, length, word);
    case OperandKind::Memory: {
        *type = OperandCode::Memory;
        const MemoryLiteralResult check = operand_read_memory(t + 1, length - 2, nullptr);
        if (check == MemoryLiteralResult::OddDigits) {
            return fail(as, AssembleError::OddMemoryLiteral);
        }
        if (check == MemoryLiteralResult::NotHex) {
            return fail(as, AssembleError::BadMemoryLiteral);
        }
        const int32_t count = (length - 2) / 2;
        if (!reserve_scratch(as, count)) {
            return 0;
        }
        auto* bytes = reinterpret_cast<uint8_t*>(as->scratch);
        (void)operand_read_memory(t + 1, length - 2, bytes);
        return find_or_add_memory(as, bytes, count, word);
    }
    case OperandKind::Label:
        *type = OperandCode::Label;
        *word = label;
        return 1;
    case OperandKind::IP:
        *type = OperandCode::IP;
        return 1;
    case OperandKind::SP:
        *type = OperandCode::SP;
        return 1;
    case OperandKind::BP:
        *type = OperandCode::BP;
        return 1;
    }
    return fail(as, AssembleError::BadOperand);
}

// Reads `count` comma-separated operands (Tokens or Containers) up to the end of the line.
// 1 when the line has that shape, 0 when not, -1 on a hard failure (already recorded).
int32_t read_operands(Assembler* as, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        int32_t kind = 0;
        if (i > 0) {
            kind = read_lexeme(as);
            if (kind == kReadFailed) {
                return -1;
            }
            if (!is_kind(kind, LexemeKind::Delimiter)) {
                return 0;
            }
        }
        kind = read_lexeme(as);
        if (kind == kReadFailed) {
            return -1;
        }
        if (!is_kind(kind, LexemeKind::Token) && !is_kind(kind, LexemeKind::Container)) {
            return 0;
        }
        Operand* operand = &as->operands[i];
        operand->text = lexeme_text(as);
        operand->length = as->lexeme.length;
        if (!resolve_alias(as, operand)) {
            return -1;
        }
    }
    const int32_t kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return -1;
    }
    return at_line_end(kind) ? 1 : 0;
}

// The kind of an operand text, as operand_classify gives it. The forms the compiler writes most
// (R0 to R7, decimal integers, LOCAL[n] and GLOBAL[n] with a decimal n) are read on the spot:
// their encoding in `form` is final as long as no alias can replace a part of them.
uint32_t classify_form(const char* t, int32_t length, OperandForm* form) {
    form->ready = 0;
    const char first = t[0];
    if (first == 'R' && length == 2 && t[1] >= '0' && t[1] <= '7') {
        form->ready = 1;
        form->type = OperandCode::Register;
        form->word = t[1] - '0';
        return operand_kind_bit(OperandKind::Register);
    }
    int32_t prefix = 0;
    uint32_t kind = operand_kind_bit(OperandKind::Int);
    OperandCode type = OperandCode::Int;
    int32_t end = length;
    if (first == 'L' || first == 'G') {
        prefix = first == 'L' ? 6 : 7;
        if (length <= prefix + 1 || t[length - 1] != ']' ||
            !mem_equal(t, first == 'L' ? "LOCAL[" : "GLOBAL[", prefix)) {
            return operand_classify(t, length);
        }
        kind = operand_kind_bit(first == 'L' ? OperandKind::Local : OperandKind::Global);
        type = first == 'L' ? OperandCode::Local : OperandCode::Global;
        end = length - 1;
    }
    // A decimal integer, wrapping in 32 bits like every integer of the language.
    const int32_t negative = t[prefix] == '-';
    int32_t i = prefix + negative;
    if (i >= end) {
        return prefix == 0 ? operand_classify(t, length) : kind;
    }
    uint32_t value = 0;
    for (; i < end; ++i) {
        const auto digit = static_cast<uint32_t>(t[i] - '0');
        if (digit > 9) {
            return prefix == 0 ? operand_classify(t, length) : kind;
        }
        value = value * 10u + digit;
    }
    form->ready = 1;
    form->type = type;
    form->word = static_cast<int32_t>(negative ? 0u - value : value);
    return kind;
}

// The operands of a plain line from `position`: up to three words of fewer than 48 bytes, each
// after spacers and the second and third after a delimiter, then spacers and the line's end.
// Their count, with the operands in place and *end behind the line's end; -1 when the line is
// not such. Without aliases, reading a plain line for any operand count gives these operands
// for their own count and "no fit" without a failure for the others.
int32_t read_plain_line(Assembler* as, int32_t position, int32_t* end) {
    const char* text = as->text;
    int32_t p = position;
    for (int32_t i = 0;; ++i) {
        while (asm_byte_class(text[p]) == AsmByte::Spacer)
            ++p;
        const char c = text[p];
        if (c == '\n' || c == '\r' || c == 0) {
            if (i > 0) {
                return -1; // a delimiter without an operand
            }
            *end = c == 0 ? p : p + 1;
            return 0;
        }
        if (i == kMaxOperands) {
            return -1;
        }
        const int32_t start = p;
        while (kAsmWordBytes.upper[static_cast<uint8_t>(text[p])] != 0)
            ++p;
        const int32_t length = p - start;
        if (length == 0 || length >= kWordLimit) {
            return -1;
        }
        as->operands[i] = {text + start, length};
        while (asm_byte_class(text[p]) == AsmByte::Spacer)
            ++p;
        const char d = text[p];
        if (d == '\n' || d == '\r' || d == 0) {
            *end = d == 0 ? p : p + 1;
            return i + 1;
        }
        if (d != ',') {
            return -1;
        }
        ++p;
    }
}

// Pass 1: the operands must be forms or names (a name not yet defined is taken as a label
// defined further down); their literals go into the tables. The other forms are read in pass 2
// only, where every alias already holds its final value: an ASSUME further down may still give
// a cell index or a register its meaning. Labels are always names, so a name needs no lookup.
int32_t check_operands(Assembler* as, const InstructionDef& def) {
    for (int32_t i = 0; i < def.operand_count; ++i) {
        const Operand* operand = &as->operands[i];
        OperandForm* form = &as->forms[i];
        const uint32_t kind = classify_form(operand->text, operand->length, form);
        form->kind = kind;
        if (kind == 0) {
            if (!operand_is_name(operand->text, operand->length)) {
                return fail(as, AssembleError::BadOperand);
            }
            continue;
        }
        if (kind != operand_kind_bit(OperandKind::String) &&
            kind != operand_kind_bit(OperandKind::Memory) &&
            kind != operand_kind_bit(OperandKind::Host)) {
            continue;
        }
        // The same offset or number as pass 2 finds for it.
        if (!encode_operand(as, operand, kind, -1, &form->type, &form->word)) {
            return 0;
        }
        form->ready = 1;
    }
    return 1;
}

// Room for `count` more bytes in the code section; it doubles as it grows.
int32_t reserve_code(Assembler* as, int32_t count) {
    MemoryBuffer* code = &as->code;
    if (int64_t{code->used_size} + count <= code->alloc_size) {
        return 1;
    }
    int64_t size = code->alloc_size == 0 ? 4096 : int64_t{code->alloc_size} * 2;
    while (size < int64_t{code->used_size} + count)
        size *= 2;
    if (size > kImageLimit) {
        return 0;
    }
    auto* data = static_cast<uint8_t*>(pool_alloc(as->pool, static_cast<int32_t>(size)));
    if (data == nullptr) {
        return 0;
    }
    mem_copy(data, code->data, code->used_size);
    pool_free(as->pool, code->data);
    code->data = data;
    code->alloc_size = static_cast<int32_t>(size);
    return 1;
}

// Appends the instruction of `def` whose operands have these kinds (a Label's number in
// `labels`): 1, or -1 on a hard failure. While encoding early, the forms pass 1 read on the spot
// are taken as they are.
int32_t emit_instruction(Assembler* as, const InstructionDef& def, const uint32_t* kinds,
                         const int32_t* labels, int32_t line) {
    // Opcode, three type bytes, then one word per operand, written in place.
    const int32_t size = kInstructionHeaderSize + kOperandWordSize * def.operand_count;
    if (!reserve_code(as, size)) {
        fail(as, AssembleError::OutOfMemory);
        return -1;
    }
    const int32_t base = as->code.used_size;
    uint8_t* bytes = as->code.data + base;
    mem_fill(bytes, 0, kInstructionHeaderSize);
    bytes[0] = def.opcode;
    for (int32_t i = 0; i < def.operand_count; ++i) {
        OperandCode type = OperandCode::Int;
        int32_t word = 0;
        const OperandForm* form = &as->forms[i];
        if (as->encoding_now && form->ready) {
            type = form->type;
            word = form->word;
        } else if (!encode_operand(as, &as->operands[i], kinds[i], labels[i], &type, &word)) {
            return -1;
        }
        bytes[1 + i] = static_cast<uint8_t>(type);
        const int32_t word_offset = kInstructionHeaderSize + kOperandWordSize * i;
        image_write_u32(bytes + word_offset, static_cast<uint32_t>(word));
        if (type == OperandCode::Label) {
            const LabelReference reference = {base + 1 + i, base + word_offset};
            if (!vector_push(&as->label_references, &reference)) {
                fail(as, AssembleError::OutOfMemory);
                return -1;
            }
            if (labels[i] == kPendingLabel) {
                const Operand* name = &as->operands[i];
                const PendingLabel pending = {
                    base + word_offset, static_cast<int32_t>(name->text - as->text), name->length};
                if (!vector_push(&as->pending_labels, &pending)) {
                    fail(as, AssembleError::OutOfMemory);
                    return -1;
                }
            }
        }
    }
    as->code.used_size += size;
    if (as->debug != nullptr) {
        const LineAddress pair = {source_line_of(as, line), static_cast<int32_t>(as->address)};
        Vector* lines = &as->debug->lines;
        if (lines->count < lines->capacity) {
            static_cast<LineAddress*>(lines->data)[lines->count++] = pair;
        } else if (!vector_push(lines, &pair)) {
            fail(as, AssembleError::OutOfMemory);
            return -1;
        }
    }
    as->address += size;
    if (as->address > kImageLimit) {
        fail(as, AssembleError::TooLarge);
        return -1;
    }
    return 1;
}

// Pass 2: 1 when every operand's kind is in the entry's mask (and then the instruction is
// appended), 0 when the entry does not fit, -1 on a hard failure.
int32_t encode_instruction(Assembler* as, const InstructionDef& def, int32_t line) {
    uint32_t kinds[kMaxOperands] = {0, 0, 0};
    int32_t labels[kMaxOperands] = {-1, -1, -1};
    for (int32_t i = 0; i < def.operand_count; ++i) {
        kinds[i] = classify(as, &as->operands[i], &labels[i]);
        if (kinds[i] == 0) {
            const Operand* operand = &as->operands[i];
            fail(as, operand_is_name(operand->text, operand->length) ? AssembleError::UndefinedLabel
                                                                     : AssembleError::BadOperand);
            return -1;
        }
        if ((kinds[i] & def.masks[i]) == 0) {
            return 0;
        }
    }
    return emit_instruction(as, def, kinds, labels, line);
}

// A mnemonic is found through a small hash table of its key (its bytes, zero-padded, first
// byte lowest; mnemonics are at most 8 bytes). The slot gives the mnemonic's first entry in the
// instruction table, and `next` the entry after it with the same mnemonic, so the entries are
// still tried in table order.
constexpr int32_t kMnemonicKeyBytes = 8;
constexpr int32_t kMnemonicSlots = 256; // a power of two, well above the entry count

struct MnemonicIndex {
    uint64_t slot_keys[kMnemonicSlots];
    int8_t slot_entries[kMnemonicSlots]; // -1 for an empty slot
    int8_t next[kInstructionCount];      // -1 after the last entry of a mnemonic
};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

constexpr uint64_t mnemonic_key(const char* text, int32_t length) {
    uint64_t key = 0;
    for (int32_t i = 0; i < length; ++i) {
        key |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * i);
    }
    return key;
}

constexpr uint32_t mnemonic_slot(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15u) >> 56) & (kMnemonicSlots - 1);
}

constexpr int32_t mnemonic_length(const char* mnemonic) {
    int32_t n = 0;
    while (mnemonic[n] != 0)
        ++n;
    return n;
}

constexpr MnemonicIndex make_mnemonic_index() {
    MnemonicIndex index{};
    for (int8_t& entry : index.slot_entries)
        entry = -1;
    for (int8_t& entry : index.next)
        entry = -1;
    for (int32_t k = 0; k < kInstructionCount; ++k) {
        const char* mnemonic = kInstructionTable[k].mnemonic;
        const uint64_t key = mnemonic_key(mnemonic, mnemonic_length(mnemonic));
        uint32_t slot = mnemonic_slot(key);
        while (index.slot_entries[slot] >= 0 && index.slot_keys[slot] != key)
            slot = (slot + 1) & (kMnemonicSlots - 1);
        if (index.slot_entries[slot] < 0) {
            index.slot_keys[slot] = key;
            index.slot_entries[slot] = static_cast<int8_t>(k);
            continue;
        }
        int32_t last = index.slot_entries[slot];
        while (index.next[last] >= 0)
            last = index.next[last];
        index.next[last] = static_cast<int8_t>(k);
    }
    return index;
}

constexpr bool mnemonics_fit_keys() {
    for (const InstructionDef& def : kInstructionTable) {
        if (mnemonic_length(def.mnemonic) > kMnemonicKeyBytes) return false;
    }
    return true;
}

static_assert(mnemonics_fit_keys(), "a mnemonic longer than its key");

constexpr MnemonicIndex kMnemonicIndex = make_mnemonic_index();

// The first instruction table entry of the statement's word, or -1.
int32_t first_entry_of_word(const Assembler* as) {
    if (as->word_length > kMnemonicKeyBytes) {
        return -1;
    }
    uint64_t key = 0;
    if (kLittleEndian && (as->word - as->text) + kMnemonicKeyBytes <= as->prepared.capacity) {
        // The key's bytes in one load: the word and what follows it, cut to the word.
        mem_copy(&key, as->word, kMnemonicKeyBytes);
        if (as->word_length < kMnemonicKeyBytes) {
            key &= (uint64_t{1} << (8 * as->word_length)) - 1;
        }
    } else {
        key = mnemonic_key(as->word, as->word_length);
    }
    for (uint32_t slot = mnemonic_slot(key); kMnemonicIndex.slot_entries[slot] >= 0;
         slot = (slot + 1) & (kMnemonicSlots - 1)) {
        if (kMnemonicIndex.slot_keys[slot] == key) {
            return kMnemonicIndex.slot_entries[slot];
        }
    }
    return -1;
}

// Pass 2's reading of a mnemonic line: the entries of the mnemonic are tried in table order,
// each from the position right after the mnemonic, and the first that accepts the operands is
// appended. 1 when one did, 0 when none fits, -1 on a hard failure.
int32_t encode_line(Assembler* as, int32_t first, int32_t after_mnemonic, int32_t line) {
    for (int32_t k = first; k >= 0; k = kMnemonicIndex.next[k]) {
        const InstructionDef& def = kInstructionTable[k];
        as->position = after_mnemonic;
        const int32_t shape = read_operands(as, def.operand_count);
        if (shape < 0) {
            return -1;
        }
        if (shape == 0) {
            continue;
        }
        const int32_t fit = encode_instruction(as, def, line);
        if (fit != 0) {
            return fit;
        }
    }
    return 0;
}

// Back to two passes: what was encoded early is dropped, and so is the failure that ended it
// (pass 2 meets it again where it belongs, unless pass 1 fails first).
void stop_encoding_early(Assembler* as) {
    as->encoding_early = 0;
    as->address = 0;
    membuf_free(&as->code);
    vector_free(&as->label_references);
    vector_free(&as->pending_labels);
    if (as->debug != nullptr) {
        as->debug->lines.count = as->kept_pairs;
    }
    g_failure = {AssembleError::None, -1, -1, {0}};
}

// Pass 1 has read and checked the line's operands for entry `k`, the first whose operand count
// fits; it is encoded now as pass 2 would encode it. Pass 2 would read the same operands for
// every entry with that count and would find that no other count fits, so the operands are not
// read again, and their kinds are those pass 1 found (a name is a label, maybe not yet defined).
void encode_early(Assembler* as, int32_t k, int32_t mnemonic_position) {
    const int32_t count = kInstructionTable[k].operand_count;
    uint32_t kinds[kMaxOperands] = {0, 0, 0};
    int32_t labels[kMaxOperands] = {-1, -1, -1};
    for (int32_t i = 0; i < count; ++i) {
        kinds[i] = as->forms[i].kind;
        if (kinds[i] == 0) {
            const Operand* name = &as->operands[i];
            labels[i] = find_label(as, name->text, name->length);
            if (labels[i] < 0) {
                labels[i] = kPendingLabel;
            }
            kinds[i] = operand_kind_bit(OperandKind::Label);
        }
    }
    for (; k >= 0; k = kMnemonicIndex.next[k]) {
        const InstructionDef& def = kInstructionTable[k];
        if (def.operand_count != count) {
            continue;
        }
        int32_t fits = 1;
        for (int32_t i = 0; i < count; ++i) {
            fits &= (kinds[i] & def.masks[i]) != 0;
        }
        if (!fits) {
            continue;
        }
        const int32_t line = as->debug != nullptr ? line_of_position(as, mnemonic_position) : 0;
        as->pass = 2;
        as->encoding_now = 1;
        const int32_t emitted = emit_instruction(as, def, kinds, labels, line);
        as->pass = 1;
        as->encoding_now = 0;
        if (emitted > 0) {
            return;
        }
        break;
    }
    stop_encoding_early(as);
}

// Gives every label operand met before its label the label's number. 0 when a name is never
// defined.
int32_t place_pending_labels(Assembler* as) {
    for (int32_t i = 0; i < as->pending_labels.count; ++i) {
        const auto* pending = static_cast<const PendingLabel*>(vector_at(&as->pending_labels, i));
        const int32_t number = find_label(as, as->text + pending->name_start, pending->name_length);
        if (number < 0) {
            return 0;
        }
        image_write_u32(as->code.data + pending->word_offset, static_cast<uint32_t>(number));
    }
    return 1;
}

// Pass 1 has read the operands for entry `k`, the first whose operand count fits the line: they
// are checked, and encoded now while that is possible.
int32_t accept_in_pass_one(Assembler* as, int32_t k, int32_t mnemonic_position) {
    if (!check_operands(as, kInstructionTable[k])) {
        return 0;
    }
    if (as->encoding_early) {
        encode_early(as, k, mnemonic_position);
    }
    return 1;
}

// A mnemonic line. Pass 1 takes the first entry whose operand count fits the line and checks
// its operands; pass 2 encodes the line.
int32_t assemble_instruction(Assembler* as, int32_t mnemonic_position) {
    const int32_t after_mnemonic = as->position;
    const int32_t first = first_entry_of_word(as);
    if (as->pass == 1 && as->aliases.count == 0 && first >= 0) {
        int32_t end = 0;
        const int32_t count = read_plain_line(as, after_mnemonic, &end);
        for (int32_t k = first; count >= 0 && k >= 0; k = kMnemonicIndex.next[k]) {
            const InstructionDef& def = kInstructionTable[k];
            if (def.operand_count != count) {
                continue;
            }
            as->position = end;
            return accept_in_pass_one(as, k, mnemonic_position);
        }
        // Not a plain line, or no entry takes its operands: read as below.
    }
    if (as->pass == 1) {
        for (int32_t k = first; k >= 0; k = kMnemonicIndex.next[k]) {
            const InstructionDef& def = kInstructionTable[k];
            as->position = after_mnemonic;
            const int32_t shape = read_operands(as, def.operand_count);
            if (shape < 0) {
                return 0;
            }
            if (shape == 0) {
                continue;
            }
            return accept_in_pass_one(as, k, mnemonic_position);
        }
    } else {
        // The line is needed for the debug pairs only.
        const int32_t line = as->debug != nullptr ? line_of_position(as, mnemonic_position) : 0;
        const int32_t fit = encode_line(as, first, after_mnemonic, line);
        if (fit != 0) {
            return fit > 0;
        }
    }
    return fail(as, first >= 0 ? AssembleError::OperandMismatch : AssembleError::UnknownMnemonic);
}

// --- Statements -----------------------------------------------------------------------------

int32_t is_number_text(const char* text, int32_t length) {
    int32_t unused = 0;
    return operand_read_int(text, length, &unused) || operand_is_float(text, length);
}

// ASSUME name value: from here on an operand written as name reads as value.
int32_t assemble_assume(Assembler* as) {
    Operand* name = &as->operands[0];
    int32_t kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    name->text = lexeme_text(as);
    name->length = as->lexeme.length;
    if (!is_kind(kind, LexemeKind::Token) || is_number_text(name->text, name->length)) {
        return fail(as, AssembleError::BadAssume);
    }
    Operand* value = &as->operands[1];
    kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    value->text = lexeme_text(as);
    value->length = as->lexeme.length;
    if (!is_kind(kind, LexemeKind::Token) ||
        same_text(name->text, name->length, value->text, value->length)) {
        return fail(as, AssembleError::BadAssume);
    }
    kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    if (!at_line_end(kind)) {
        return fail(as, AssembleError::BadAssume);
    }
    return set_alias(as, name, value);
}

// A word ending in ":" whose rest is a name.
int32_t label_name_length(const char* word, int32_t n) {
    if (n < 2 || word[n - 1] != ':' || !operand_is_name(word, n - 1)) {
        return 0;
    }
    return n - 1;
}

// EXPORT FUNCTION name: and FUNCTION name: define labels; only the first is exported.
int32_t assemble_function_label(Assembler* as, int32_t exported) {
    const AssembleError error = exported ? AssembleError::BadExport : AssembleError::BadFunction;
    int32_t kind = 0;
    if (exported) {
        kind = read_lexeme(as);
        if (kind == kReadFailed) {
            return 0;
        }
        if (!is_kind(kind, LexemeKind::Token) ||
            !text_is(lexeme_text(as), as->lexeme.length, "FUNCTION")) {
            return fail(as, error);
        }
    }
    kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    // A function whose name is not a name would silently vanish from the exports: an error.
    if (!is_kind(kind, LexemeKind::Token)) {
        return fail(as, error);
    }
    const int32_t length = label_name_length(lexeme_text(as), as->lexeme.length);
    if (length == 0) {
        return fail(as, error);
    }
    return define_label(as, lexeme_text(as), length, exported);
}

// .GLOBAL, .STACK and .THREAD take one integer; the last occurrence wins.
int32_t assemble_directive(Assembler* as, int32_t* target, int32_t minimum) {
    int32_t kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    int32_t value = 0;
    if (!is_kind(kind, LexemeKind::Token) ||
        !operand_read_int(lexeme_text(as), as->lexeme.length, &value) || value < minimum) {
        return fail(as, AssembleError::BadDirective);
    }
    kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    if (!at_line_end(kind)) {
        return fail(as, AssembleError::BadDirective);
    }
    if (as->pass == 1) {
        *target = value;
    }
    return 1;
}

template <int32_t N> int32_t word_is(const Assembler* as, const char (&word)[N]) {
    return text_is(as->word, as->word_length, word);
}

int32_t run_pass(Assembler* as, int32_t pass) {
    as->pass = pass;
    as->position = 0;
    as->address = 0;
    for (;;) {
        const int32_t kind = read_lexeme(as);
        if (kind == kReadFailed) {
            return 0;
        }
        if (is_kind(kind, LexemeKind::End)) {
            return 1;
        }
        if (is_kind(kind, LexemeKind::Newline)) {
            continue;
        }
        if (!is_kind(kind, LexemeKind::Token)) {
            return fail(as, AssembleError::NotAStatement);
        }
        const int32_t start = as->lexeme.start;
        as->word = lexeme_text(as);
        as->word_length = as->lexeme.length;
        int32_t ok = 0;
        if (as->word[as->word_length - 1] == ':') {
            // A word ending in ":" that is not a name is passed over.
            const int32_t label_length = label_name_length(as->word, as->word_length);
            ok = label_length == 0 || define_label(as, as->word, label_length, 0);
        } else if (word_is(as, "ASSUME")) {
            if (as->encoding_early) {
                stop_encoding_early(as);
            }
            ok = assemble_assume(as);
        } else if (word_is(as, "EXPORT")) {
            ok = assemble_function_label(as, 1);
        } else if (word_is(as, "FUNCTION")) {
            ok = assemble_function_label(as, 0);
        } else if (as->word[0] == '.' && word_is(as, ".GLOBAL")) {
            ok = assemble_directive(as, &as->global_count, 0);
        } else if (as->word[0] == '.' && word_is(as, ".STACK")) {
            ok = assemble_directive(as, &as->stack_size, 0);
        } else if (as->word[0] == '.' && word_is(as, ".THREAD")) {
            ok = assemble_directive(as, &as->thread_count, 1);
        } else {
            ok = assemble_instruction(as, start);
        }
        if (!ok) {
            return 0;
        }
    }
}

// --- Image ----------------------------------------------------------------------------------

int32_t append_u32(MemoryBuffer* out, uint32_t value) {
    uint8_t bytes[4];
    image_write_u32(bytes, value);
    return membuf_append(out, bytes, 4);
}

int32_t write_image(Assembler* as, MemoryBuffer* out) {
    int32_t export_count = 0;
    for (int32_t i = 0; i < as->labels.count; ++i) {
        export_count += static_cast<const LabelRecord*>(vector_at(&as->labels, i))->exported;
    }
    // The machine allocates global_count + thread_count * stack_size cells: that sum must fit
    // 32 bits as well as the image itself.
    const int64_t cells =
        int64_t{as->global_count} + int64_t{as->thread_count} * int64_t{as->stack_size};
    const int64_t hosts_offset =
        int64_t{kImageHeaderSize} + int64_t{kImageExportRecordSize} * export_count;
    const int64_t strings_offset = hosts_offset + int64_t{kImageHostRecordSize} * as->hosts.count;
    const int64_t memory_offset = strings_offset + as->strings_size;
    const int64_t code_offset = memory_offset + as->memory_size;
    const int64_t image_size = code_offset + as->address;
    if (cells > kImageLimit || image_size + out->used_size > kImageLimit) {
        return fail(as, AssembleError::TooLarge);
    }

    ScriptImageHeader header = {};
    mem_copy(header.magic, kImageMagic, 4);
    header.stack_size = as->stack_size;
    header.global_count = as->global_count;
    header.thread_count = as->thread_count;
    header.exports_offset = kImageHeaderSize;
    header.export_count = export_count;
    header.hosts_offset = static_cast<uint32_t>(hosts_offset);
    header.host_count = as->hosts.count;
    header.strings_offset = static_cast<uint32_t>(strings_offset);
    header.strings_size = static_cast<uint32_t>(as->strings_size);
    header.memory_offset = static_cast<uint32_t>(memory_offset);
    header.memory_size = static_cast<uint32_t>(as->memory_size);
    header.code_offset = static_cast<uint32_t>(code_offset);
    header.code_size = static_cast<uint32_t>(as->address);

    const int32_t base = out->used_size;
    uint8_t header_bytes[kImageHeaderSize];
    image_write_header(header_bytes, &header);
    int32_t ok = membuf_append(out, header_bytes, kImageHeaderSize);

    // Export records: the exported labels in the order they were defined.
    for (int32_t i = 0; ok && i < as->labels.count; ++i) {
        const auto* label = static_cast<const LabelRecord*>(vector_at(&as->labels, i));
        if (label->exported) {
            ok = membuf_append(out, label->name, kImageNameSize) &&
                 append_u32(out, static_cast<uint32_t>(label->address));
        }
    }
    for (int32_t i = 0; ok && i < as->hosts.count; ++i) {
        ok = membuf_append(out, vector_at(&as->hosts, i), kImageHostRecordSize);
    }
    if (ok && as->string_section.used_size > 0) {
        ok = membuf_append(out, as->string_section.data, as->string_section.used_size);
    }
    if (ok && as->memory_section.used_size > 0) {
        ok = membuf_append(out, as->memory_section.data, as->memory_section.used_size);
    }
    // Code, with every label reference turned into an integer immediate holding the label's
    // address.
    const int32_t code_base = out->used_size;
    if (ok && as->code.used_size > 0) {
        ok = membuf_append(out, as->code.data, as->code.used_size);
    }
    for (int32_t i = 0; ok && i < as->label_references.count; ++i) {
        const auto* reference =
            static_cast<const LabelReference*>(vector_at(&as->label_references, i));
        uint8_t* word = out->data + code_base + reference->word_offset;
        const auto number = static_cast<int32_t>(image_read_u32(word));
        const int32_t address =
            (number >= 0 && number < as->labels.count)
                ? static_cast<const LabelRecord*>(vector_at(&as->labels, number))->address
                : 0;
        image_write_u32(word, static_cast<uint32_t>(address));
        out->data[code_base + reference->type_offset] = static_cast<uint8_t>(OperandCode::Int);
    }
    if (!ok || out->used_size - base != image_size) {
        return fail(as, AssembleError::OutOfMemory);
    }
    // The checksum covers everything after itself and is computed last.
    uint8_t* image = out->data + base;
    image_write_u32(image + kImageChecksumOffset,
                    image_crc32(0, image + kImageChecksumStart,
                                static_cast<int32_t>(image_size) - kImageChecksumStart));
    return 1;
}

// The pool of the debug info's source, none without debug info.
MemoryPool* debug_source_pool(const DebugInfo* debug) {
    return debug != nullptr ? debug->source.pool : nullptr;
}

// --- Set-up and clean-up --------------------------------------------------------------------

void assembler_free(Assembler* as) {
    vector_free(&as->labels);
    vector_free(&as->aliases);
    vector_free(&as->strings);
    membuf_free(&as->string_section);
    vector_free(&as->memories);
    membuf_free(&as->memory_section);
    vector_free(&as->hosts);
    key_index_free(&as->label_index);
    key_index_free(&as->alias_index);
    key_index_free(&as->string_index);
    key_index_free(&as->memory_index);
    key_index_free(&as->host_index);
    membuf_free(&as->code);
    vector_free(&as->label_references);
    vector_free(&as->pending_labels);
    pool_free(as->pool, as->scratch);
    assembly_text_free(&as->prepared);
}

int32_t assembler_init(Assembler* as, MemoryPool* pool) {
    as->pool = pool;
    as->global_count = kDefaultGlobalCount;
    as->stack_size = kDefaultStackSize;
    as->thread_count = kDefaultThreadCount;
    assembly_text_init(pool, &as->prepared);
    vector_init(pool, &as->labels, static_cast<int32_t>(sizeof(LabelRecord)), 0);
    vector_init(pool, &as->aliases, static_cast<int32_t>(sizeof(AliasRecord)), 0);
    vector_init(pool, &as->strings, static_cast<int32_t>(sizeof(StringRecord)), 0);
    membuf_init(pool, &as->string_section);
    vector_init(pool, &as->memories, static_cast<int32_t>(sizeof(MemoryRecord)), 0);
    membuf_init(pool, &as->memory_section);
    vector_init(pool, &as->hosts, static_cast<int32_t>(sizeof(HostRecord)), 0);
    key_index_init(pool, &as->label_index, &as->labels, label_key);
    key_index_init(pool, &as->alias_index, &as->aliases, alias_key);
    key_index_init(pool, &as->string_index, as, string_key);
    key_index_init(pool, &as->memory_index, as, memory_key);
    key_index_init(pool, &as->host_index, &as->hosts, host_key);
    membuf_init(pool, &as->code);
    vector_init(pool, &as->label_references, static_cast<int32_t>(sizeof(LabelReference)), 0);
    vector_init(pool, &as->pending_labels, static_cast<int32_t>(sizeof(PendingLabel)), 0);
    as->encoding_early = 1;
    return 1;
}

} // namespace

namespace {

// `owner`, when given, holds `text`: a successful assembly with debug info moves it into the
// debug info's source instead of copying it.
int32_t assemble_from(MemoryPool* pool, const char* text, String* owner, MemoryBuffer* out,
                      DebugInfo* debug) {
    Assembler as = {};
    g_failure = {AssembleError::None, -1, -1, {0}};
    if (text == nullptr) {
        g_failure.error = AssembleError::SortFailed;
        return 0;
    }
    as.keep_line_map = debug != nullptr;
    as.debug = debug;
    // A failed assemble leaves the debug pairs as they were.
    const int32_t kept_pairs = debug != nullptr ? debug->lines.count : 0;
    as.kept_pairs = kept_pairs;
    int32_t ok = assembler_init(&as, pool);
    if (!ok) {
        fail(&as, AssembleError::OutOfMemory);
    } else if (!assembly_text_prepare(&as.prepared, text, as.keep_line_map)) {
        // A comment on the last line without a line break, an unclosed literal, or no memory.
        ok = fail(&as, AssembleError::SortFailed);
    } else {
        // Names, mnemonics and registers are read in upper case.
        as.text = as.prepared.text;
        ok = run_pass(&as, 1);
        if (ok && as.encoding_early && !place_pending_labels(&as)) {
            stop_encoding_early(&as);
        }
        ok = ok && (as.encoding_early || run_pass(&as, 2));
        const bool move = owner != nullptr && owner->pool == debug_source_pool(debug);
        if (ok && debug != nullptr && !move && !string_set(&debug->source, text)) {
            ok = fail(&as, AssembleError::OutOfMemory);
        }
        ok = ok && write_image(&as, out);
        if (ok && debug != nullptr && move) {
            string_free(&debug->source);
            debug->source = *owner;
            owner->text = nullptr;
            owner->buffer_size = 0;
            owner->length = 0;
        }
    }
    if (!ok && debug != nullptr) {
        debug->lines.count = kept_pairs;
    }
    assembler_free(&as);
    return ok;
}

} // namespace

int32_t assemble(MemoryPool* pool, const char* text, MemoryBuffer* out, DebugInfo* debug) {
    return assemble_from(pool, text, nullptr, out, debug);
}

int32_t assemble_string(MemoryPool* pool, String* text, MemoryBuffer* out, DebugInfo* debug) {
    if (text == nullptr || text->text == nullptr) return assemble(pool, nullptr, out, debug);
    return assemble_from(pool, text->text, text, out, debug);
}

const AssembleFailure* assemble_last_failure() {
    return &g_failure;
}

const char* assemble_error_text(AssembleError error) {
    switch (error) {
    case AssembleError::None:
        return "no error";
    case AssembleError::SortFailed:
        return "the text cannot be prepared: a comment or literal is not closed";
    case AssembleError::OutOfMemory:
        return "out of memory";
    case AssembleError::WordTooLong:
        return "a word of 48 characters or more";
    case AssembleError::BadAssume:
        return "ASSUME needs a name that is not a number and a different value";
    case AssembleError::DuplicateLabel:
        return "a label defined twice";
    case AssembleError::BadExport:
        return "EXPORT must be followed by FUNCTION and a name ending in \":\"";
    case AssembleError::BadFunction:
        return "FUNCTION must be followed by a name ending in \":\"";
    case AssembleError::BadDirective:
        return "a directive needs one integer (.THREAD at least 1, others not negative)";
    case AssembleError::UnknownMnemonic:
        return "unknown mnemonic";
    case AssembleError::OperandMismatch:
        return "the operands do not match the instruction";
    case AssembleError::BadOperand:
        return "an operand that is neither a literal, a register, a cell nor a name";
    case AssembleError::UndefinedLabel:
        return "a label that is never defined";
    case AssembleError::AliasChain:
        return "an alias chain of 255 steps (too long or a cycle)";
    case AssembleError::OddMemoryLiteral:
        return "a memory literal with an odd number of digits";
    case AssembleError::BadMemoryLiteral:
        return "a memory literal with a character that is no hexadecimal digit";
    case AssembleError::BadCell:
        return "a LOCAL[...] or GLOBAL[...] form with an unreadable inside";
    case AssembleError::BadRegister:
        return "a register outside R0 to R7";
    case AssembleError::NotAStatement:
        return "a statement that does not begin with a word";
    case AssembleError::TooLarge:
        return "the program is too large";
    }
    return "unknown error";
}

} // namespace lq
