// Readers for the operand forms of the assembly language.
#include "script/assembler/operand.h"

#include "foundation/bytes.h"
#include "foundation/numbers.h"

namespace lq {

namespace {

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

// Whether the text begins with / is the literal `prefix` (its length known at compile time).
template <int32_t N>
int32_t starts_with(const char* text, int32_t length, const char (&prefix)[N]) {
    if (length < N - 1) {
        return 0;
    }
    for (int32_t i = 0; i < N - 1; ++i) {
        if (text[i] != prefix[i]) {
            return 0;
        }
    }
    return 1;
}

template <int32_t N> int32_t equals(const char* text, int32_t length, const char (&other)[N]) {
    return length == N - 1 && starts_with(text, length, other);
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

} // namespace

int32_t operand_is_name(const char* text, int32_t length) {
    if (length <= 0 || is_digit(text[0])) {
        return 0;
    }
    for (int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_')) {
            return 0;
        }
    }
    return 1;
}

int32_t operand_read_int(const char* text, int32_t length, int32_t* value) {
    if (is_hex_literal(text, length)) {
        uint32_t v = 0;
        for (int32_t i = 2; i < length; ++i) {
            v = (v << 4) | static_cast<uint32_t>(hex_value(text[i]));
        }
        *value = static_cast<int32_t>(v);
        return 1;
    }
    if (!is_decimal_literal(text, length)) {
        return 0;
    }
    const int32_t negative = text[0] == '-';
    uint32_t v = 0;
    if (!read_decimal_digits(text + negative, length - negative, &v)) {
        return 0;
    }
    *value = static_cast<int32_t>(negative ? 0u - v : v);
    return 1;
}

int32_t operand_is_float(const char* text, int32_t length) {
    int32_t i = (length > 0 && text[0] == '-') ? 1 : 0;
    int32_t digits = 0;
    int32_t points = 0;
    for (; i < length; ++i) {
        if (is_digit(text[i])) {
            ++digits;
        } else if (text[i] == '.') {
            ++points;
        } else {
            return 0;
        }
    }
    return digits > 0 && points == 1;
}

uint32_t operand_classify(const char* text, int32_t length) {
    // The forms are tried in the language's order, but only those that can begin with the
    // first byte: SP, IP and BP; GLOBAL[...] and LOCAL[...]; a string; a host name; a character;
    // a hexadecimal number; a register; a memory literal; a decimal number; a float.
    if (length <= 0) {
        return 0;
    }
    switch (text[0]) {
    case 'S':
    case 'I':
    case 'B':
        if (length == 2 && text[1] == 'P') {
            return operand_kind_bit(text[0] == 'S'   ? OperandKind::SP
                                    : text[0] == 'I' ? OperandKind::IP
                                                     : OperandKind::BP);
        }
        return 0;
    case 'G':
        return starts_with(text, length, "GLOBAL[") && text[length - 1] == ']'
                   ? operand_kind_bit(OperandKind::Global)
                   : 0;
    case 'L':
        return starts_with(text, length, "LOCAL[") && text[length - 1] == ']'
                   ? operand_kind_bit(OperandKind::Local)
                   : 0;
    case '"':
        return is_quoted(text, length, '"') ? operand_kind_bit(OperandKind::String) : 0;
    case '$':
        return length >= 2 && operand_is_name(text + 1, length - 1)
                   ? operand_kind_bit(OperandKind::Host)
                   : 0;
    case '\'':
        return is_quoted(text, length, '\'') ? operand_kind_bit(OperandKind::Int) : 0;
    case 'R': {
        uint32_t unused = 0;
        return length >= 2 && read_decimal_digits(text + 1, length - 1, &unused)
                   ? operand_kind_bit(OperandKind::Register)
                   : 0;
    }
    case '@':
        return is_quoted(text, length, '@') ? operand_kind_bit(OperandKind::Memory) : 0;
    case '0':
        if (is_hex_literal(text, length)) {
            return operand_kind_bit(OperandKind::Int);
        }
        [[fallthrough]];
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
        if (is_decimal_literal(text, length)) {
            return operand_kind_bit(OperandKind::Int);
        }
        [[fallthrough]];
    case '.':
        return operand_is_float(text, length) ? operand_kind_bit(OperandKind::Float) : 0;
    default:
        return 0;
    }
}

int32_t operand_read_register(const char* text, int32_t length, int32_t* number) {
    uint32_t v = 0;
    if (length < 2 || text[0] != 'R' || !read_decimal_digits(text + 1, length - 1, &v) ||
        v >= static_cast<uint32_t>(kRegisterCount)) {
        return 0;
    }
    *number = static_cast<int32_t>(v);
    return 1;
}

int32_t operand_read_cell(const char* inside, int32_t length, int32_t global, OperandCode* type,
                          int32_t* word) {
    // The index forms, each in its LOCAL and GLOBAL variant. The bracketed forms nest one
    // level only, so the inner index must be a plain number.
    int32_t value = 0;
    if (operand_read_int(inside, length, &value)) {
        *type = global ? OperandCode::Global : OperandCode::Local;
        *word = value;
        return 1;
    }
    if (operand_read_register(inside, length, &value)) {
        *type = global ? OperandCode::GlobalByRegister : OperandCode::LocalByRegister;
        *word = value;
        return 1;
    }
    if (starts_with(inside, length, "GLOBAL[") && inside[length - 1] == ']') {
        if (!operand_read_int(inside + 7, length - 8, &value)) {
            return 0;
        }
        *type = global ? OperandCode::GlobalByGlobal : OperandCode::LocalByGlobal;
        *word = value;
        return 1;
    }
    if (starts_with(inside, length, "LOCAL[") && inside[length - 1] == ']') {
        if (!operand_read_int(inside + 6, length - 7, &value)) {
            return 0;
        }
        *type = global ? OperandCode::GlobalByLocal : OperandCode::LocalByLocal;
        *word = value;
        return 1;
    }
    if (!global) {
        return 0;
    }
    // GLOBAL[BP+n] is the cell whose index is held at BP - n, the same as GLOBAL[LOCAL[n]];
    // GLOBAL[SP+n] addresses the stack directly.
    if (equals(inside, length, "BP") || equals(inside, length, "SP")) {
        *type = inside[0] == 'B' ? OperandCode::GlobalByLocal : OperandCode::StackRelative;
        *word = 0;
        return 1;
    }
    if (starts_with(inside, length, "BP+") || starts_with(inside, length, "SP+")) {
        if (!operand_read_int(inside + 3, length - 3, &value)) {
            return 0;
        }
        *type = inside[0] == 'B' ? OperandCode::GlobalByLocal : OperandCode::StackRelative;
        *word = value;
        return 1;
    }
    return 0;
}

MemoryLiteralResult operand_read_memory(const char* digits, int32_t length, uint8_t* bytes) {
    if (length % 2 != 0) {
        return MemoryLiteralResult::OddDigits;
    }
    for (int32_t i = 0; i < length; i += 2) {
        const int32_t high = hex_value(digits[i]);
        const int32_t low = hex_value(digits[i + 1]);
        if (high < 0 || low < 0) {
            return MemoryLiteralResult::NotHex;
        }
        if (bytes != nullptr) {
            bytes[i / 2] = static_cast<uint8_t>((high << 4) | low);
        }
    }
    return MemoryLiteralResult::Ok;
}

int32_t operand_unescape(const char* content, int32_t length, char* out) {
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char c = content[i];
        if (c != '\\' || i + 1 >= length) {
            out[n++] = c;
            continue;
        }
        const char next = content[i + 1];
        char replaced = 0;
        switch (next) {
        case '"':
            replaced = '"';
            break;
        case 'n':
        case 'N':
            replaced = '\n';
            break;
        case 'r':
        case 'R':
            replaced = '\r';
            break;
        case 't':
        case 'T':
            replaced = '\t';
            break;
        case '\\':
            replaced = '\\';
            break;
        default:
            break;
        }
        if (replaced != 0) {
            out[n++] = replaced;
        } else {
            out[n++] = c;
            out[n++] = next;
        }
        ++i;
    }
    return n;
}

} // namespace lq
