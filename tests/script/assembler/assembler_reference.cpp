// The assembler as it was before its own scanner: the text prepared by the Lexer and lexed once
// per pass, one String per word. The differential test holds the assembler to it.
#include "script/assembler/assembler_reference.h"

#include "foundation/bytes.h"
#include "foundation/lexer.h"
#include "foundation/list.h"
#include "foundation/numbers.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/assembler/instruction_table.h"
#include "script/assembler/key_index.h"
#include "script/assembler/operand.h"

namespace lq::reference {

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

struct AliasRecord {
    String name;
    String value;
};

struct StringRecord {
    String text;
    int32_t offset;
};

struct MemoryRecord {
    MemoryBuffer bytes;
    int32_t offset;
};

// Laid out like the image's host record.
struct HostRecord {
    char name[kImageNameSize];
    uint8_t reserved[16];
};

struct EncodedInstruction {
    uint8_t opcode;
    uint8_t types[kMaxOperands];
    int32_t words[kMaxOperands];
    int32_t address;
    int32_t operand_count;
    int32_t line;
};

struct Assembler {
    MemoryPool* pool;
    Lexer lexer;
    int32_t pass; // 1 or 2
    int32_t keep_line_map;
    // The tables in the order the image lists them, each with an index for lookups. Labels are
    // numbered by their place in the table (label references hold that number until patched),
    // hosts likewise; strings and memory literals by their offset.
    Vector labels; // of LabelRecord
    List aliases;
    Vector strings;  // of StringRecord
    Vector memories; // of MemoryRecord
    Vector hosts;    // of HostRecord
    KeyIndex label_index;
    KeyIndex string_index;
    KeyIndex memory_index;
    KeyIndex host_index;
    Vector code;
    int32_t global_count;
    int32_t stack_size;
    int32_t thread_count;
    int64_t address;      // current code address (pass 2)
    int64_t strings_size; // bytes of the string section so far
    int64_t memory_size;  // bytes of the memory-literal section so far
    String word;          // the statement's first word
    String operands[kMaxOperands];
    String scratch;
    // Line counting of the prepared text, advanced lazily up to a position.
    int32_t counted_position;
    int32_t counted_lines;
};

// The operand classifier of the same time, tried form by form in the language's order.
int32_t is_digit(char c) {
    return c >= '0' && c <= '9';
}

int32_t hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

int32_t starts_with(const char* text, int32_t length, const char* prefix) {
    const int32_t n = text_length(prefix);
    return length >= n && mem_equal(text, prefix, n);
}

// Digits only, at least one; the value wraps in 32 bits like every integer of the language.
int32_t read_decimal_digits(const char* text, int32_t length, uint32_t* value) {
    if (length <= 0) {
        return 0;
    }
    uint32_t v = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (!is_digit(text[i])) {
            return 0;
        }
        v = v * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    *value = v;
    return 1;
}

int32_t is_hex_literal(const char* text, int32_t length) {
    if (length < 3 || text[0] != '0' || text[1] != 'X') {
        return 0;
    }
    for (int32_t i = 2; i < length; ++i) {
        if (hex_value(text[i]) < 0) {
            return 0;
        }
    }
    return 1;
}

int32_t is_decimal_literal(const char* text, int32_t length) {
    const int32_t start = (length > 0 && text[0] == '-') ? 1 : 0;
    if (start >= length) {
        return 0;
    }
    for (int32_t i = start; i < length; ++i) {
        if (!is_digit(text[i])) {
            return 0;
        }
    }
    return 1;
}

int32_t is_quoted(const char* text, int32_t length, char quote) {
    return length >= 2 && text[0] == quote && text[length - 1] == quote;
}

uint32_t reference_operand_classify(const char* text, int32_t length) {
    const char first = length > 0 ? text[0] : 0;
    if (length == 2 && (first == 'S' || first == 'I' || first == 'B') && text[1] == 'P') {
        return operand_kind_bit(first == 'S'   ? OperandKind::SP
                                : first == 'I' ? OperandKind::IP
                                               : OperandKind::BP);
    }
    if (first == 'G' && starts_with(text, length, "GLOBAL[") && text[length - 1] == ']') {
        return operand_kind_bit(OperandKind::Global);
    }
    if (first == 'L' && starts_with(text, length, "LOCAL[") && text[length - 1] == ']') {
        return operand_kind_bit(OperandKind::Local);
    }
    if (is_quoted(text, length, '"')) {
        return operand_kind_bit(OperandKind::String);
    }
    if (length >= 2 && text[0] == '$' && operand_is_name(text + 1, length - 1)) {
        return operand_kind_bit(OperandKind::Host);
    }
    if (is_quoted(text, length, '\'')) {
        return operand_kind_bit(OperandKind::Int);
    }
    if (is_hex_literal(text, length)) {
        return operand_kind_bit(OperandKind::Int);
    }
    uint32_t unused = 0;
    if (length >= 2 && text[0] == 'R' && read_decimal_digits(text + 1, length - 1, &unused)) {
        return operand_kind_bit(OperandKind::Register);
    }
    if (is_quoted(text, length, '@')) {
        return operand_kind_bit(OperandKind::Memory);
    }
    if (is_decimal_literal(text, length)) {
        return operand_kind_bit(OperandKind::Int);
    }
    if (operand_is_float(text, length)) {
        return operand_kind_bit(OperandKind::Float);
    }
    return 0;
}

AssembleFailure g_failure = {AssembleError::None, -1, -1, {0}};

// A lexeme read that failed hard (a too long word): distinct from every LexemeKind.
constexpr int32_t kReadFailed = -100;

int32_t line_of_position(Assembler* as, int32_t position) {
    const char* text = as->lexer.sorted_text;
    if (position < as->counted_position) {
        as->counted_position = 0;
        as->counted_lines = 0;
    }
    for (int32_t i = as->counted_position; i < position && text[i] != 0; ++i) {
        if (text[i] == '\n') {
            ++as->counted_lines;
        }
    }
    as->counted_position = position;
    return as->counted_lines;
}

int32_t source_line_of(const Assembler* as, int32_t prepared_line) {
    if (prepared_line >= 0 && prepared_line < as->lexer.line_map.count) {
        return *static_cast<const int32_t*>(vector_at(&as->lexer.line_map, prepared_line));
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
    const char* text = as->lexer.sorted_text;
    if (text != nullptr) {
        int32_t end = as->lexer.position;
        for (int32_t i = 0; i < end; ++i) {
            if (text[i] == 0) {
                end = i;
                break;
            }
        }
        const int32_t start = end > kAssembleContextSize - 1 ? end - (kAssembleContextSize - 1) : 0;
        mem_copy(g_failure.context, text + start, end - start);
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

// The next lexeme that is not a spacer; a Token of 48 characters or more fails.
int32_t read_lexeme(Assembler* as) {
    const int32_t kind = lexer_next_skip_spacers(&as->lexer);
    if (kind == static_cast<int32_t>(LexemeKind::Token) && as->lexer.lexeme.length >= kWordLimit) {
        fail(as, AssembleError::WordTooLong);
        return kReadFailed;
    }
    return kind;
}

int32_t is_kind(int32_t kind, LexemeKind expected) {
    return kind == static_cast<int32_t>(expected);
}

int32_t at_line_end(int32_t kind) {
    return is_kind(kind, LexemeKind::Newline) || is_kind(kind, LexemeKind::End);
}

int32_t text_is(const String* s, const char* text) {
    return text_equal(s->text, text);
}

// --- Labels ---------------------------------------------------------------------------------

// The keys of the four tables, for their indexes.
const void* label_key(const void* table, int32_t number, int32_t* length) {
    const auto* label =
        static_cast<const LabelRecord*>(vector_at(static_cast<const Vector*>(table), number));
    *length = label->length;
    return label->name;
}

const void* string_key(const void* table, int32_t number, int32_t* length) {
    const auto* entry =
        static_cast<const StringRecord*>(vector_at(static_cast<const Vector*>(table), number));
    *length = entry->text.length;
    return entry->text.text;
}

const void* memory_key(const void* table, int32_t number, int32_t* length) {
    const auto* entry =
        static_cast<const MemoryRecord*>(vector_at(static_cast<const Vector*>(table), number));
    *length = entry->bytes.used_size;
    return entry->bytes.data;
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
    const void* key = index->key_of(table, table->count - 1, &length);
    if (!key_index_add(index, key, length)) {
        --table->count;
        return 0;
    }
    return 1;
}

// `index` receives the label's place in the label table.
LabelRecord* find_label(Assembler* as, const char* name, int32_t length, int32_t* index) {
    const int32_t number = key_index_find(&as->label_index, name, length);
    if (number < 0) {
        return nullptr;
    }
    if (index != nullptr) {
        *index = number;
    }
    return static_cast<LabelRecord*>(vector_at(&as->labels, number));
}

// Pass 1 adds the label (a second definition is an error); pass 2 gives it the current address.
int32_t define_label(Assembler* as, const char* name, int32_t length, int32_t exported) {
    LabelRecord* label = find_label(as, name, length, nullptr);
    if (as->pass == 2) {
        if (label != nullptr) {
            label->address = static_cast<int32_t>(as->address);
        }
        return 1;
    }
    if (label != nullptr) {
        return fail(as, AssembleError::DuplicateLabel);
    }
    LabelRecord record = {};
    mem_copy(record.name, name, length);
    record.length = length;
    record.exported = exported;
    if (!add_entry(&as->labels, &as->label_index, &record)) {
        return fail(as, AssembleError::OutOfMemory);
    }
    return 1;
}

// --- Aliases --------------------------------------------------------------------------------

AliasRecord* find_alias(Assembler* as, const char* name) {
    for (ListNode* node = as->aliases.head; node != nullptr; node = node->next) {
        auto* alias = static_cast<AliasRecord*>(node->data);
        if (text_equal(alias->name.text, name)) {
            return alias;
        }
    }
    return nullptr;
}

int32_t set_alias(Assembler* as, const char* name, const char* value) {
    AliasRecord* existing = find_alias(as, name);
    if (existing != nullptr) {
        return string_set(&existing->value, value) ? 1 : fail(as, AssembleError::OutOfMemory);
    }
    AliasRecord record = {};
    if (!string_init(as->pool, &record.name)) {
        return fail(as, AssembleError::OutOfMemory);
    }
    if (!string_init(as->pool, &record.value) || !string_set(&record.name, name) ||
        !string_set(&record.value, value) ||
        list_push(&as->aliases, &record, static_cast<int32_t>(sizeof(record))) == nullptr) {
        string_free(&record.name);
        string_free(&record.value);
        return fail(as, AssembleError::OutOfMemory);
    }
    return 1;
}

// Replaces `text` by its alias value as long as it names an alias.
int32_t resolve_alias(Assembler* as, String* text) {
    int32_t replacements = 0;
    for (AliasRecord* alias = find_alias(as, text->text); alias != nullptr;
         alias = find_alias(as, text->text)) {
        if (++replacements >= kAliasReplacementLimit) {
            return fail(as, AssembleError::AliasChain);
        }
        if (!string_set(text, alias->value.text)) {
            return fail(as, AssembleError::OutOfMemory);
        }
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
    StringRecord record = {};
    record.offset = static_cast<int32_t>(as->strings_size);
    if (!string_init_size(as->pool, &record.text, length + 1)) {
        return fail(as, AssembleError::OutOfMemory);
    }
    mem_copy(record.text.text, text, length);
    record.text.text[length] = 0;
    record.text.length = length;
    if (!add_entry(&as->strings, &as->string_index, &record)) {
        string_free(&record.text);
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
    MemoryRecord record = {};
    record.offset = static_cast<int32_t>(as->memory_size);
    membuf_init(as->pool, &record.bytes);
    if ((length > 0 && !membuf_append(&record.bytes, bytes, length)) ||
        !add_entry(&as->memories, &as->memory_index, &record)) {
        membuf_free(&record.bytes);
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

// --- Operands -------------------------------------------------------------------------------

uint32_t classify(Assembler* as, const String* text) {
    const uint32_t kind = reference_operand_classify(text->text, text->length);
    if (kind != 0) {
        return kind;
    }
    if (find_label(as, text->text, text->length, nullptr) != nullptr) {
        return operand_kind_bit(OperandKind::Label);
    }
    return 0;
}

// The type code and word of one operand of kind `kind`. Pass 1 fills the string, memory and
// host tables; pass 2 reads every form, with the aliases at their final values.
int32_t encode_operand(Assembler* as, const String* text, uint32_t kind, OperandCode* type,
                       int32_t* word) {
    const char* t = text->text;
    const int32_t length = text->length;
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
        *type = OperandCode::Float;
        const float value = text_to_float(t);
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
        const int32_t global = kind == operand_kind_bit(OperandKind::Global);
        const int32_t prefix = global ? 7 : 6;
        if (!string_set(&as->scratch, t + prefix)) {
            return fail(as, AssembleError::OutOfMemory);
        }
        string_remove_back(&as->scratch, 1);
        if (!resolve_alias(as, &as->scratch)) {
            return 0;
        }
        return operand_read_cell(as->scratch.text, as->scratch.length, global, type, word)
                   ? 1
                   : fail(as, AssembleError::BadCell);
    }
    case OperandKind::String: {
        *type = OperandCode::String;
        // The unescaped text is never longer than the quoted one, so the copy has room for it.
        if (!string_set(&as->scratch, t)) {
            return fail(as, AssembleError::OutOfMemory);
        }
        const int32_t n = operand_unescape(t + 1, length - 2, as->scratch.text);
        as->scratch.text[n] = 0;
        as->scratch.length = n;
        return find_or_add_string(as, as->scratch.text, n, as->pass == 1, word);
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
        uint8_t* bytes = nullptr;
        if (count > 0) {
            bytes = static_cast<uint8_t*>(pool_alloc(as->pool, count));
            if (bytes == nullptr) {
                return fail(as, AssembleError::OutOfMemory);
            }
            (void)operand_read_memory(t + 1, length - 2, bytes);
        }
        const int32_t ok = find_or_add_memory(as, bytes, count, word);
        pool_free(as->pool, bytes);
        return ok;
    }
    case OperandKind::Label: {
        *type = OperandCode::Label;
        int32_t index = 0;
        if (find_label(as, t, length, &index) == nullptr) {
            return fail(as, AssembleError::UndefinedLabel);
        }
        *word = index;
        return 1;
    }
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
        if (!string_set(&as->operands[i], as->lexer.lexeme.text)) {
            fail(as, AssembleError::OutOfMemory);
            return -1;
        }
        if (!resolve_alias(as, &as->operands[i])) {
            return -1;
        }
    }
    const int32_t kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return -1;
    }
    return at_line_end(kind) ? 1 : 0;
}

// Pass 1: the operands must be forms or names (a name not yet defined is taken as a label
// defined further down); their literals go into the tables. The other forms are read in pass 2
// only, where every alias already holds its final value: an ASSUME further down may still give
// a cell index or a register its meaning.
int32_t check_operands(Assembler* as, const InstructionDef& def) {
    for (int32_t i = 0; i < def.operand_count; ++i) {
        const String* text = &as->operands[i];
        const uint32_t kind = classify(as, text);
        if (kind == 0) {
            if (!operand_is_name(text->text, text->length)) {
                return fail(as, AssembleError::BadOperand);
            }
            continue;
        }
        if (kind != operand_kind_bit(OperandKind::String) &&
            kind != operand_kind_bit(OperandKind::Memory) &&
            kind != operand_kind_bit(OperandKind::Host)) {
            continue;
        }
        OperandCode type = OperandCode::Int;
        int32_t word = 0;
        if (!encode_operand(as, text, kind, &type, &word)) {
            return 0;
        }
    }
    return 1;
}

// Pass 2: 1 when every operand's kind is in the entry's mask (and then the instruction is
// appended), 0 when the entry does not fit, -1 on a hard failure.
int32_t encode_instruction(Assembler* as, const InstructionDef& def, int32_t line) {
    uint32_t kinds[kMaxOperands] = {0, 0, 0};
    for (int32_t i = 0; i < def.operand_count; ++i) {
        kinds[i] = classify(as, &as->operands[i]);
        if (kinds[i] == 0) {
            const String* text = &as->operands[i];
            fail(as, operand_is_name(text->text, text->length) ? AssembleError::UndefinedLabel
                                                               : AssembleError::BadOperand);
            return -1;
        }
        if ((kinds[i] & def.masks[i]) == 0) {
            return 0;
        }
    }
    EncodedInstruction instruction = {};
    instruction.opcode = def.opcode;
    instruction.operand_count = def.operand_count;
    instruction.address = static_cast<int32_t>(as->address);
    instruction.line = line;
    for (int32_t i = 0; i < def.operand_count; ++i) {
        OperandCode type = OperandCode::Int;
        if (!encode_operand(as, &as->operands[i], kinds[i], &type, &instruction.words[i])) {
            return -1;
        }
        instruction.types[i] = static_cast<uint8_t>(type);
    }
    if (!vector_push(&as->code, &instruction)) {
        fail(as, AssembleError::OutOfMemory);
        return -1;
    }
    as->address += kInstructionHeaderSize + kOperandWordSize * def.operand_count;
    if (as->address > kImageLimit) {
        fail(as, AssembleError::TooLarge);
        return -1;
    }
    return 1;
}

// The entries whose mnemonic begins with a given byte lie between first and end in the
// instruction table: a line is compared with those only, still in table order.
struct MnemonicSpans {
    uint8_t first[256];
    uint8_t end[256];
};

constexpr MnemonicSpans make_mnemonic_spans() {
    MnemonicSpans spans{};
    for (int32_t k = kInstructionCount - 1; k >= 0; --k) {
        const auto c = static_cast<uint8_t>(kInstructionTable[k].mnemonic[0]);
        if (spans.end[c] == 0) spans.end[c] = static_cast<uint8_t>(k + 1);
        spans.first[c] = static_cast<uint8_t>(k);
    }
    return spans;
}

constexpr MnemonicSpans kMnemonicSpans = make_mnemonic_spans();

// A mnemonic line: the entries of the mnemonic are tried in table order, each from the position
// right after the mnemonic; the first that accepts the line wins.
int32_t assemble_instruction(Assembler* as, int32_t mnemonic_position) {
    const int32_t after_mnemonic = as->lexer.position;
    const int32_t line = as->pass == 2 ? line_of_position(as, mnemonic_position) : 0;
    int32_t known = 0;
    const auto initial = static_cast<uint8_t>(as->word.text[0]);
    for (int32_t k = kMnemonicSpans.first[initial]; k < kMnemonicSpans.end[initial]; ++k) {
        const InstructionDef& def = kInstructionTable[k];
        if (as->word.text[0] != def.mnemonic[0] || !text_is(&as->word, def.mnemonic)) {
            continue;
        }
        known = 1;
        as->lexer.position = after_mnemonic;
        const int32_t shape = read_operands(as, def.operand_count);
        if (shape < 0) {
            return 0;
        }
        if (shape == 0) {
            continue;
        }
        if (as->pass == 1) {
            return check_operands(as, def);
        }
        const int32_t fit = encode_instruction(as, def, line);
        if (fit < 0) {
            return 0;
        }
        if (fit > 0) {
            return 1;
        }
    }
    return fail(as, known ? AssembleError::OperandMismatch : AssembleError::UnknownMnemonic);
}

// --- Statements -----------------------------------------------------------------------------

int32_t is_number_text(const String* s) {
    int32_t unused = 0;
    return operand_read_int(s->text, s->length, &unused) || operand_is_float(s->text, s->length);
}

// ASSUME name value: from here on an operand written as name reads as value.
int32_t assemble_assume(Assembler* as) {
    int32_t kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    if (!is_kind(kind, LexemeKind::Token) || is_number_text(&as->lexer.lexeme)) {
        return fail(as, AssembleError::BadAssume);
    }
    if (!string_set(&as->operands[0], as->lexer.lexeme.text)) {
        return fail(as, AssembleError::OutOfMemory);
    }
    kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    if (!is_kind(kind, LexemeKind::Token) || text_is(&as->operands[0], as->lexer.lexeme.text)) {
        return fail(as, AssembleError::BadAssume);
    }
    if (!string_set(&as->operands[1], as->lexer.lexeme.text)) {
        return fail(as, AssembleError::OutOfMemory);
    }
    kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    if (!at_line_end(kind)) {
        return fail(as, AssembleError::BadAssume);
    }
    return set_alias(as, as->operands[0].text, as->operands[1].text);
}

// A word ending in ":" whose rest is a name.
int32_t label_name_length(const String* word) {
    const int32_t n = word->length;
    if (n < 2 || word->text[n - 1] != ':' || !operand_is_name(word->text, n - 1)) {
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
        if (!is_kind(kind, LexemeKind::Token) || !text_is(&as->lexer.lexeme, "FUNCTION")) {
            return fail(as, error);
        }
    }
    kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    // A function whose name is not a name would silently vanish from the exports: an error.
    const int32_t length = label_name_length(&as->lexer.lexeme);
    if (!is_kind(kind, LexemeKind::Token) || length == 0) {
        return fail(as, error);
    }
    return define_label(as, as->lexer.lexeme.text, length, exported);
}

// .GLOBAL, .STACK and .THREAD take one integer; the last occurrence wins.
int32_t assemble_directive(Assembler* as, int32_t* target, int32_t minimum) {
    int32_t kind = read_lexeme(as);
    if (kind == kReadFailed) {
        return 0;
    }
    int32_t value = 0;
    if (!is_kind(kind, LexemeKind::Token) ||
        !operand_read_int(as->lexer.lexeme.text, as->lexer.lexeme.length, &value) ||
        value < minimum) {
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

int32_t run_pass(Assembler* as, int32_t pass) {
    as->pass = pass;
    as->lexer.position = 0;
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
        const int32_t start = as->lexer.position - as->lexer.lexeme.length;
        if (!string_set(&as->word, as->lexer.lexeme.text)) {
            return fail(as, AssembleError::OutOfMemory);
        }
        int32_t ok = 0;
        const int32_t label_length = label_name_length(&as->word);
        if (text_is(&as->word, "ASSUME")) {
            ok = assemble_assume(as);
        } else if (as->word.length > 0 && as->word.text[as->word.length - 1] == ':') {
            // A word ending in ":" that is not a name is passed over.
            ok = label_length == 0 || define_label(as, as->word.text, label_length, 0);
        } else if (text_is(&as->word, "EXPORT")) {
            ok = assemble_function_label(as, 1);
        } else if (text_is(&as->word, "FUNCTION")) {
            ok = assemble_function_label(as, 0);
        } else if (text_is(&as->word, ".GLOBAL")) {
            ok = assemble_directive(as, &as->global_count, 0);
        } else if (text_is(&as->word, ".STACK")) {
            ok = assemble_directive(as, &as->stack_size, 0);
        } else if (text_is(&as->word, ".THREAD")) {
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

int32_t write_image(Assembler* as, MemoryBuffer* out, DebugInfo* debug) {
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

    // Label addresses by index, for patching the references.
    int32_t* label_addresses = nullptr;
    if (as->labels.count > 0) {
        label_addresses = static_cast<int32_t*>(pool_alloc(as->pool, 4 * as->labels.count));
        if (label_addresses == nullptr) {
            return fail(as, AssembleError::OutOfMemory);
        }
        for (int32_t i = 0; i < as->labels.count; ++i) {
            label_addresses[i] =
                static_cast<const LabelRecord*>(vector_at(&as->labels, i))->address;
        }
    }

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
    for (int32_t i = 0; ok && i < as->strings.count; ++i) {
        const auto* entry = static_cast<const StringRecord*>(vector_at(&as->strings, i));
        ok = membuf_append(out, entry->text.text, entry->text.length + 1);
    }
    for (int32_t i = 0; ok && i < as->memories.count; ++i) {
        const auto* entry = static_cast<const MemoryRecord*>(vector_at(&as->memories, i));
        ok = append_u32(out, static_cast<uint32_t>(entry->bytes.used_size)) &&
             (entry->bytes.used_size == 0 ||
              membuf_append(out, entry->bytes.data, entry->bytes.used_size));
    }
    // Code: opcode, three type bytes, then one word per operand. Label references become integer
    // immediates holding the label's address.
    for (int32_t i = 0; ok && i < as->code.count; ++i) {
        auto* instruction = static_cast<EncodedInstruction*>(vector_at(&as->code, i));
        uint8_t bytes[kInstructionHeaderSize + kOperandWordSize * kMaxOperands] = {};
        bytes[0] = instruction->opcode;
        for (int32_t k = 0; k < instruction->operand_count; ++k) {
            int32_t word = instruction->words[k];
            uint8_t type = instruction->types[k];
            if (type == static_cast<uint8_t>(OperandCode::Label)) {
                word = (word >= 0 && word < as->labels.count) ? label_addresses[word] : 0;
                type = static_cast<uint8_t>(OperandCode::Int);
            }
            bytes[1 + k] = type;
            image_write_u32(bytes + kInstructionHeaderSize + kOperandWordSize * k,
                            static_cast<uint32_t>(word));
        }
        ok = membuf_append(out, bytes,
                           kInstructionHeaderSize + kOperandWordSize * instruction->operand_count);
        if (ok && debug != nullptr) {
            LineAddress pair = {source_line_of(as, instruction->line), instruction->address};
            ok = vector_push(&debug->lines, &pair);
        }
    }
    pool_free(as->pool, label_addresses);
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

// --- Set-up and clean-up --------------------------------------------------------------------

void assembler_free(Assembler* as) {
    for (ListNode* node = as->aliases.head; node != nullptr; node = node->next) {
        auto* alias = static_cast<AliasRecord*>(node->data);
        string_free(&alias->name);
        string_free(&alias->value);
    }
    for (int32_t i = 0; i < as->strings.count; ++i) {
        string_free(&static_cast<StringRecord*>(vector_at(&as->strings, i))->text);
    }
    for (int32_t i = 0; i < as->memories.count; ++i) {
        membuf_free(&static_cast<MemoryRecord*>(vector_at(&as->memories, i))->bytes);
    }
    list_clear(&as->aliases);
    vector_free(&as->labels);
    vector_free(&as->strings);
    vector_free(&as->memories);
    vector_free(&as->hosts);
    key_index_free(&as->label_index);
    key_index_free(&as->string_index);
    key_index_free(&as->memory_index);
    key_index_free(&as->host_index);
    vector_free(&as->code);
    string_free(&as->word);
    for (String& operand : as->operands) {
        string_free(&operand);
    }
    string_free(&as->scratch);
    (void)lexer_free(&as->lexer);
}

int32_t assembler_init(Assembler* as, MemoryPool* pool) {
    as->pool = pool;
    as->global_count = kDefaultGlobalCount;
    as->stack_size = kDefaultStackSize;
    as->thread_count = kDefaultThreadCount;
    lexer_init(&as->lexer, pool);
    // Comments run from ";" to the end of the line, whichever line break ends it.
    lexer_add_comment(&as->lexer, ";", "\n");
    lexer_add_comment(&as->lexer, ";", "\r");
    lexer_add_spacer(&as->lexer, ' ');
    lexer_add_spacer(&as->lexer, '\t');
    lexer_add_delimiter(&as->lexer, ',');
    // Strings (a backslash keeps a quote inside), character and memory literals keep their case.
    const int32_t quote = lexer_add_container(&as->lexer, "\"", "\"");
    lexer_set_escape(&as->lexer, quote, '\\');
    (void)lexer_add_container(&as->lexer, "'", "'");
    (void)lexer_add_container(&as->lexer, "@", "@");
    list_init(pool, &as->aliases);
    vector_init(pool, &as->labels, static_cast<int32_t>(sizeof(LabelRecord)), 0);
    vector_init(pool, &as->strings, static_cast<int32_t>(sizeof(StringRecord)), 0);
    vector_init(pool, &as->memories, static_cast<int32_t>(sizeof(MemoryRecord)), 0);
    vector_init(pool, &as->hosts, static_cast<int32_t>(sizeof(HostRecord)), 0);
    key_index_init(pool, &as->label_index, &as->labels, label_key);
    key_index_init(pool, &as->string_index, &as->strings, string_key);
    key_index_init(pool, &as->memory_index, &as->memories, memory_key);
    key_index_init(pool, &as->host_index, &as->hosts, host_key);
    vector_init(pool, &as->code, static_cast<int32_t>(sizeof(EncodedInstruction)), 256);
    int32_t ok = string_init(pool, &as->word) && string_init(pool, &as->scratch);
    for (String& operand : as->operands) {
        ok = ok && string_init(pool, &operand);
    }
    return ok && as->code.data != nullptr;
}

} // namespace

int32_t reference_assemble(MemoryPool* pool, const char* text, MemoryBuffer* out,
                           DebugInfo* debug) {
    Assembler as = {};
    g_failure = {AssembleError::None, -1, -1, {0}};
    if (text == nullptr) {
        g_failure.error = AssembleError::SortFailed;
        return 0;
    }
    as.keep_line_map = debug != nullptr;
    int32_t ok = assembler_init(&as, pool);
    if (!ok) {
        fail(&as, AssembleError::OutOfMemory);
    } else if (!lexer_sort(&as.lexer, text, as.keep_line_map)) {
        // A comment on the last line without a line break, an unclosed literal, or no memory.
        ok = fail(&as, AssembleError::SortFailed);
        mem_fill(g_failure.context, 0, kAssembleContextSize);
        g_failure.prepared_line = -1;
        g_failure.source_line = -1;
    } else {
        // Upper case from here on: names, mnemonics and registers are case-insensitive.
        lexer_set_case_mode(&as.lexer, 2);
        ok = run_pass(&as, 1) && run_pass(&as, 2);
        if (ok && debug != nullptr && !string_set(&debug->source, text)) {
            ok = fail(&as, AssembleError::OutOfMemory);
        }
        ok = ok && write_image(&as, out, debug);
    }
    assembler_free(&as);
    return ok;
}

const AssembleFailure* reference_assemble_last_failure() {
    return &g_failure;
}

uint32_t reference_classify(const char* text, int32_t length) {
    return reference_operand_classify(text, length);
}

} // namespace lq::reference
