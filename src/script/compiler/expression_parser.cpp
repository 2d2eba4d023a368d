#include "script/compiler/expression_parser.h"

#include <cstring>

#include "foundation/bytes.h"
#include "foundation/numbers.h"
#include "script/compiler/compiler_detail.h"
#include "script/compiler/declarations.h"
#include "script/compiler/expression_codegen.h"

namespace lq {

namespace {

// Expectation mask: what may come next.
constexpr int32_t kExpectPrefix = 1;
constexpr int32_t kExpectBinary = 2; // binary or postfix operator
constexpr int32_t kExpectOperand = 4;
constexpr int32_t kExpectOpen = 8;
constexpr int32_t kExpectClose = 16; // ")" or "]"
constexpr int32_t kExpectIndex = 32;

constexpr int32_t kAfterStart = 45;
constexpr int32_t kAfterOperand = 18;
constexpr int32_t kAfterName = 50;
constexpr int32_t kAfterBinary = 13;
constexpr int32_t kAfterPrefix = 12;

struct CastWord {
    const char* word;
    int32_t kind;
};

constexpr CastWord kCastWords[] = {
    {"STRLEN", kTokStrlen},   {"MEMLEN", kTokMemlen},     {"INT", kTokCastInt},
    {"FLOAT", kTokCastFloat}, {"STRING", kTokCastString}, {"MEMORY", kTokCastMemory},
};

// OperatorId by token kind; -1 for kinds that are no operators.
constexpr int32_t kOperatorIds[42] = {
    -1, -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 28, 16, -1,
    -1, 29, -1, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 33, 32, 34, 35, 36,
};

// Operand types of the declared types, by VarType; -1 where no operand exists.
constexpr int32_t kOperandOfVar[19] = {
    kOpIntVar,        kOpHandleVar,    kOpStringVar,
    kOpFloatVar,      kOpMemoryVar,    -1,
    kOpStructVar,     kOpIntAddress,   kOpHandleAddress,
    kOpStringAddress, kOpFloatAddress, kOpMemoryAddress,
    kOpStructAddress, kOpIntPointer,   kOpHandlePointer,
    kOpStringPointer, kOpFloatPointer, kOpMemoryPointer,
    kOpStructPointer,
};

struct Tokeniser {
    Compiler* compiler;
    Lexer* lexer;
    Vector* tokens;
    int32_t mask;
    // The texts of all tokens, each with its terminator, in one buffer instead of one String per
    // token; the tokens point into it once the expression is split.
    String* texts;
    // When set, the lexemes are the collected ones (of `source`), read in turn instead of
    // splitting the text; the lexer only holds the current lexeme's text and symbol.
    const Vector* collected;
    const char* source;
    int32_t next_index;
};

// The next lexeme, as lexer_next gives it.
int32_t next_lexeme(Tokeniser* t) {
    if (t->collected == nullptr) return lexer_next(t->lexer);
    Lexer* lexer = t->lexer;
    if (t->next_index >= t->collected->count) {
        lexer->lexeme.text[0] = 0;
        lexer->lexeme.length = 0;
        lexer->symbol = '0';
        lexer->kind = static_cast<int32_t>(LexemeKind::End);
        return lexer->kind;
    }
    const CollectedLexeme* lexeme = table_at<const CollectedLexeme>(t->collected, t->next_index++);
    lexer->kind = lexeme->kind;
    lexer->symbol = lexeme->symbol;
    if (lexeme->kind != kDelimiter) {
        // Words and literals are read through their text; a delimiter only by its symbol.
        lexer->lexeme.length = 0;
        if (lexeme->length < lexer->lexeme.buffer_size) {
            mem_copy(lexer->lexeme.text, t->source + lexeme->offset, lexeme->length);
            lexer->lexeme.length = lexeme->length;
            lexer->lexeme.text[lexeme->length] = 0;
        } else if (string_append_bytes(&lexer->lexeme, t->source + lexeme->offset,
                                       lexeme->length) == 0) {
            t->compiler->out_of_memory = 1;
            lexer->lexeme.text[0] = 0;
            lexer->lexeme.length = 0;
        }
    }
    return lexer->kind;
}

// Where the next lexeme starts, for reading it again after a look-ahead.
int32_t mark(const Tokeniser* t) {
    return t->collected != nullptr ? t->next_index : t->lexer->position;
}

void rewind(Tokeniser* t, int32_t position) {
    if (t->collected != nullptr) {
        t->next_index = position;
    } else {
        t->lexer->position = position;
    }
}

int32_t reject(Tokeniser* t) {
    compiler_report(t->compiler, CompileMessage::UnexpectedOpcode);
    return 0;
}

int32_t add_token(Tokeniser* t, int32_t kind, int32_t operand_class, int32_t precedence,
                  const char* text, int32_t mask_after) {
    ExprToken token;
    token.kind = kind;
    token.operand_class = operand_class;
    token.precedence = precedence;
    if (t->texts->text == nullptr && string_init(t->compiler->pool, t->texts) == 0) {
        t->compiler->out_of_memory = 1;
        return 0;
    }
    const int32_t length = text_length(text);
    token.text = {nullptr, t->compiler->pool, 0, length};
    token.text_offset = t->texts->length;
    String* texts = t->texts;
    int32_t stored = 1;
    if (texts->length + length + 1 < texts->buffer_size) {
        // The text with its terminator behind the others, as the String's append puts it.
        mem_copy(texts->text + texts->length, text, length + 1);
        texts->length += length + 1;
        texts->text[texts->length] = 0;
    } else {
        stored = string_append_bytes(texts, text, length + 1);
    }
    if (stored == 0 || push_element(t->tokens, token) == 0) {
        t->compiler->out_of_memory = 1;
        return 0;
    }
    t->mask = mask_after;
    return 1;
}

int32_t add_operator(Tokeniser* t, int32_t kind, const char* text, int32_t binary,
                     int32_t mask_after) {
    int32_t operand_class =
        kind == kTokOpen || kind == kTokClose || kind == kTokIndexOpen || kind == kTokIndexClose
            ? 2
            : binary;
    return add_token(t, kind, operand_class, precedence_of(text, binary), text, mask_after);
}

// One look-ahead lexeme; the caller rewinds with `position` unless it consumes it.
int32_t peek(Tokeniser* t, int32_t* position, char* symbol) {
    *position = mark(t);
    int32_t kind = next_lexeme(t);
    *symbol = kind == kDelimiter ? t->lexer->symbol : 0;
    return kind;
}

int32_t has(const Tokeniser* t, int32_t bit) {
    return (t->mask & bit) != 0;
}

int32_t is_hex_text(const char* text) {
    if (text[0] != '0' || text[1] != 'X') return 0;
    return 1;
}

int32_t hex_digits_valid(const char* digits) {
    for (const char* c = digits; *c != 0; ++c) {
        if (!((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'F'))) return 0;
    }
    return 1;
}

int32_t add_container(Tokeniser* t) {
    const char* text = t->lexer->lexeme.text;
    if (text[0] != '"') return add_token(t, kTokOperand, kClassContainer, 0, text, kAfterOperand);
    // Assembly lines cannot hold line breaks: a string literal spells them as escapes.
    if (text[std::strcspn(text, "\n\r")] == 0) {
        return add_token(t, kTokOperand, kClassContainer, 0, text, kAfterOperand);
    }
    String literal;
    if (scratch_take(t->compiler, &literal) == 0) return 0;
    int32_t ok = 1;
    for (const char* c = text; *c != 0 && ok != 0; ++c) {
        if (*c == '\n') {
            ok = string_push_char(&literal, '\\') != 0 && string_push_char(&literal, 'n') != 0;
        } else if (*c == '\r') {
            ok = string_push_char(&literal, '\\') != 0 && string_push_char(&literal, 'r') != 0;
        } else {
            ok = string_push_char(&literal, *c);
        }
    }
    if (ok == 0) t->compiler->out_of_memory = 1;
    ok = ok != 0 && add_token(t, kTokOperand, kClassContainer, 0, literal.text, kAfterOperand);
    scratch_give(t->compiler, &literal);
    return ok;
}

int32_t add_word(Tokeniser* t) {
    const char* text = t->lexer->lexeme.text;
    if (text_is_number(text) != 0) {
        return add_token(t, kTokOperand, kClassNumber, 0, text, kAfterOperand);
    }
    if (is_hex_text(text) != 0) {
        if (hex_digits_valid(text + 2) == 0) {
            compiler_report(t->compiler, CompileMessage::IllegalHexadecimal);
            return 0;
        }
        return add_token(t, kTokOperand, kClassNumber, 0, text, kAfterOperand);
    }
    for (const CastWord& cast : kCastWords) {
        if (text_equal(text, cast.word) != 0) {
            if (!has(t, kExpectPrefix)) return 0;
            return add_token(t, cast.kind, 0, 1, text, kExpectOpen);
        }
    }
    if (is_identifier(text) == 0) return reject(t);
    if (!has(t, kExpectOperand)) return 0;
    // A name directly followed by "(" is a call: the name is filed first (the look-ahead
    // replaces the lexeme's text) and becomes a call's once the "(" is seen.
    if (add_token(t, kTokOperand, kClassIdentifier, 0, text, kAfterName) == 0) return 0;
    int32_t position = mark(t);
    int32_t kind;
    do {
        kind = next_lexeme(t);
    } while (kind == static_cast<int32_t>(LexemeKind::Spacer));
    int32_t call = kind == kDelimiter && t->lexer->symbol == '(';
    rewind(t, position);
    if (call != 0) {
        ExprToken* name = table_at<ExprToken>(t->tokens, t->tokens->count - 1);
        name->kind = kTokFunction;
        name->operand_class = 5;
        t->mask = kExpectOpen;
    }
    return 1;
}

// "<" and ">": doubled, with "=", or alone before an operand or one of "!", "+", "-", "~".
int32_t add_comparison(Tokeniser* t, char c) {
    if (!has(t, kExpectBinary)) return reject(t);
    int32_t position;
    char symbol;
    int32_t kind = peek(t, &position, &symbol);
    if (kind == kDelimiter) {
        if (symbol == c) {
            return c == '<' ? add_operator(t, kTokShiftLeft, "<<", 1, kAfterBinary)
                            : add_operator(t, kTokShiftRight, ">>", 1, kAfterBinary);
        }
        if (symbol == '=') {
            return c == '<' ? add_operator(t, kTokLessEqual, "<=", 1, kAfterBinary)
                            : add_operator(t, kTokGreaterEqual, ">=", 1, kAfterBinary);
        }
        if (symbol != '!' && symbol != '+' && symbol != '-' && symbol != '~') return reject(t);
    }
    rewind(t, position);
    return c == '<' ? add_operator(t, kTokLess, "<", 1, kAfterBinary)
                    : add_operator(t, kTokGreater, ">", 1, kAfterBinary);
}

// "&" and "|": doubled for the logical forms; the single form needs "(" or an operand after it.
int32_t add_bitwise(Tokeniser* t, char c) {
    if (c == '&' && !has(t, kExpectBinary)) {
        if (!has(t, kExpectPrefix)) return 0;
        return add_operator(t, kTokAddressOf, "&", 0, kExpectOperand);
    }
    if (!has(t, kExpectBinary)) return reject(t);
    int32_t position;
    char symbol;
    int32_t kind = peek(t, &position, &symbol);
    if (kind == kDelimiter && symbol == c) {
        return c == '&' ? add_operator(t, kTokLogicalAnd, "&&", 1, kAfterBinary)
                        : add_operator(t, kTokLogicalOr, "||", 1, kAfterBinary);
    }
    if (kind == kDelimiter && symbol != '(') return reject(t);
    rewind(t, position);
    return c == '&' ? add_operator(t, kTokBitAnd, "&", 1, kAfterBinary)
                    : add_operator(t, kTokBitOr, "|", 1, kAfterBinary);
}

// "+" and "-": postfix doubled forms, "->", and the unary or binary reading by position.
int32_t add_sign(Tokeniser* t, char c) {
    if (!has(t, kExpectPrefix) && !has(t, kExpectBinary)) return 0;
    int32_t position;
    char symbol;
    int32_t kind = peek(t, &position, &symbol);
    if (kind == kDelimiter && symbol == c) {
        if (!has(t, kExpectBinary)) return 0;
        return c == '+' ? add_operator(t, kTokIncrement, "++", 0, kAfterOperand)
                        : add_operator(t, kTokDecrement, "--", 0, kAfterOperand);
    }
    if (c == '-' && kind == kDelimiter && symbol == '>') {
        if (!has(t, kExpectBinary)) return 0;
        return add_operator(t, kTokArrow, "->", 1, kExpectOperand);
    }
    rewind(t, position);
    if (!has(t, kExpectBinary)) {
        return c == '+' ? add_operator(t, kTokPlus, "+", 0, kAfterPrefix)
                        : add_operator(t, kTokMinus, "-", 0, kAfterPrefix);
    }
    return c == '+' ? add_operator(t, kTokAdd, "+", 1, kAfterBinary)
                    : add_operator(t, kTokSubtract, "-", 1, kAfterBinary);
}

int32_t add_delimiter(Tokeniser* t) {
    char c = t->lexer->symbol;
    switch (c) {
    case ';':
    case '{':
    case '}':
        return 1;
    case '(':
        if (!has(t, kExpectOpen)) return reject(t);
        return add_operator(t, kTokOpen, "(", 0, 29);
    case ')':
        if (!has(t, kExpectClose)) return reject(t);
        return add_operator(t, kTokClose, ")", 0, kAfterName);
    case '[':
        if (!has(t, kExpectIndex)) return reject(t);
        return add_operator(t, kTokIndexOpen, "[", 0, kAfterStart);
    case ']':
        if (!has(t, kExpectClose)) return reject(t);
        return add_operator(t, kTokIndexClose, "]", 0, kAfterName);
    case '.':
        if (!has(t, kExpectBinary)) return reject(t);
        return add_token(t, kTokMember, 0, 1, ".", kExpectOperand);
    case '!': {
        int32_t position;
        char symbol;
        int32_t kind = peek(t, &position, &symbol);
        if (kind == kDelimiter && symbol == '=') {
            if (!has(t, kExpectBinary)) return reject(t);
            return add_operator(t, kTokNotEqual, "!=", 1, kAfterBinary);
        }
        if (kind == kDelimiter && symbol != '(') return reject(t);
        rewind(t, position);
        if (!has(t, kExpectPrefix)) return reject(t);
        return add_operator(t, kTokNot, "!", 0, kAfterPrefix);
    }
    case '~':
        if (!has(t, kExpectPrefix)) return reject(t);
        return add_operator(t, kTokInvert, "~", 0, kAfterPrefix);
    case '%':
        if (!has(t, kExpectBinary)) return reject(t);
        return add_token(t, kTokModulo, 0, 3, "%", kAfterBinary);
    case '/':
        if (!has(t, kExpectBinary)) return reject(t);
        return add_operator(t, kTokDivide, "/", 1, kAfterBinary);
    case '^':
        if (!has(t, kExpectBinary)) return reject(t);
        return add_operator(t, kTokXor, "^", 1, kAfterBinary);
    case ',':
        if (!has(t, kExpectBinary)) return reject(t);
        return add_operator(t, kTokComma, ",", 1, kAfterBinary);
    case '=': {
        if (!has(t, kExpectBinary)) return reject(t);
        int32_t position;
        char symbol;
        int32_t kind = peek(t, &position, &symbol);
        if (kind == kDelimiter && symbol == '=') {
            return add_operator(t, kTokEqual, "==", 1, kAfterBinary);
        }
        rewind(t, position);
        return add_operator(t, kTokAssign, "=", 1, kAfterBinary);
    }
    case '<':
    case '>':
        return add_comparison(t, c);
    case '&':
    case '|':
        return add_bitwise(t, c);
    case '*':
        if (!has(t, kExpectPrefix) && !has(t, kExpectBinary)) return 0;
        if (!has(t, kExpectBinary)) return add_operator(t, kTokDereference, "*", 0, kAfterPrefix);
        return add_operator(t, kTokMultiply, "*", 1, kAfterBinary);
    case '+':
    case '-':
        return add_sign(t, c);
    default:
        return reject(t);
    }
}

int32_t tokenise(Tokeniser* t, const char* text) {
    Lexer* lexer = t->lexer;
    if (lexer->lexeme.text == nullptr) {
        t->compiler->out_of_memory = 1;
        return 0;
    }
    // The collected lexemes are what splitting the prepared text would give.
    if (t->collected == nullptr && lexer_sort(lexer, text, 0) == 0) return 0;
    if (add_token(t, kTokOpen, 2, 0, "", kAfterStart) == 0) return 0;
    for (;;) {
        int32_t kind = next_lexeme(t);
        if (kind == static_cast<int32_t>(LexemeKind::End)) break;
        if (kind == kContainer) {
            if (add_container(t) == 0) return 0;
        } else if (kind == kToken) {
            if (add_word(t) == 0) return 0;
        } else if (kind == kDelimiter) {
            if (add_delimiter(t) == 0) return 0;
        }
        // Spacers, line breaks and an unclosed literal are passed over.
    }
    return add_token(t, kTokClose, 2, 0, "", 0);
}

int32_t hex_value(const char* digits) {
    uint32_t value = 0;
    for (const char* c = digits; *c != 0; ++c) {
        uint32_t digit =
            *c <= '9' ? static_cast<uint32_t>(*c - '0') : static_cast<uint32_t>(*c - 'A' + 10);
        value = value * 16u + digit;
    }
    return static_cast<int32_t>(value);
}

int32_t contains_point(const char* text) {
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '.') return 1;
    }
    return 0;
}

} // namespace

int32_t precedence_of(const char* text, int32_t binary) {
    struct Entry {
        const char* text;
        int32_t unary;
        int32_t binary;
    };
    static constexpr Entry kTable[] = {
        {"(", 1, 1}, {")", 1, 1},   {".", 1, 1},    {"[", 1, 1},    {"]", 1, 1},   {"->", 1, 1},
        {"!", 2, 2}, {"~", 2, 2},   {"++", 2, 2},   {"--", 2, 2},   {"&", 2, 8},   {"*", 2, 3},
        {"+", 2, 4}, {"-", 2, 4},   {"/", 3, 3},    {"%", 3, 3},    {"<<", 5, 5},  {">>", 5, 5},
        {"<", 6, 6}, {">", 6, 6},   {"<=", 6, 6},   {">=", 6, 6},   {"==", 7, 7},  {"!=", 7, 7},
        {"^", 9, 9}, {"|", 10, 10}, {"&&", 11, 11}, {"||", 12, 12}, {"=", 14, 14}, {",", 15, 15},
    };
    // The search starts at the first entry that begins with the text's first byte.
    static constexpr auto kFirst = [] {
        struct Starts {
            int8_t index[256] = {};
        } starts;
        for (int32_t b = 0; b < 256; ++b)
            starts.index[b] = -1;
        for (int32_t i = static_cast<int32_t>(sizeof kTable / sizeof kTable[0]) - 1; i >= 0; --i)
            starts.index[static_cast<uint8_t>(kTable[i].text[0])] = static_cast<int8_t>(i);
        return starts;
    }();
    if (text == nullptr) return 0;
    const int32_t first = kFirst.index[static_cast<uint8_t>(text[0])];
    if (first < 0) return 0;
    for (int32_t i = first; i < static_cast<int32_t>(sizeof kTable / sizeof kTable[0]); ++i) {
        const Entry& entry = kTable[i];
        if (entry.text[0] == text[0] && text_equal(text, entry.text) != 0) {
            return binary != 0 ? entry.binary : entry.unary;
        }
    }
    return 0;
}

int32_t push_operator(Vector* stack, const ExprToken* token) {
    if (token->kind == kTokOpen) return 1;
    if (token->kind < 0 || token->kind > kTokMemlen || kOperatorIds[token->kind] < 0) return 0;
    OperatorEntry entry{kOperatorIds[token->kind], token->precedence};
    return push_element(stack, entry);
}

int32_t operand_type_of_variable(int32_t var_type) {
    if (var_type < 0 || var_type > kVarStructPointer) return -1;
    return kOperandOfVar[var_type];
}

int32_t operands_compatible(const Operand* a, const Operand* b) {
    if (is_numeric_operand(a) != 0 && is_numeric_operand(b) != 0) return 1;
    if (is_string(a->type) && is_string(b->type)) return 1;
    if (is_memory(a->type) && is_memory(b->type)) return 1;
    return a->type == b->type && a->type != kOpStructVar;
}

int32_t operand_from_token(Compiler* compiler, const ExprToken* token,
                           const StructRecord* struct_context, Vector* operands,
                           const StructRecord** struct_out) {
    Operand operand;
    mem_fill(&operand, 0, sizeof(operand));
    operand.storage = kStorageGlobal;
    if (struct_out != nullptr) *struct_out = nullptr;
    const char* text = token->text.text;
    if (token->operand_class == kClassContainer) {
        if (text[0] == '"') {
            operand.type = kOpStringValue;
            operand.value.text = text;
        } else if (text[0] == '\'') {
            if (text_length(text) != 3) return 0;
            operand.type = kOpIntValue;
            operand.value.i = static_cast<uint8_t>(text[1]);
        } else {
            operand.type = kOpMemoryValue;
            operand.value.text = text;
        }
    } else if (token->operand_class == kClassNumber) {
        if (is_hex_text(text) != 0) {
            operand.type = kOpIntValue;
            operand.value.i = hex_value(text + 2);
        } else if (text_is_number(text) == 0) {
            return 0;
        } else if (contains_point(text) != 0) {
            operand.type = kOpFloatValue;
            operand.value.f = text_to_float(text);
        } else {
            operand.type = kOpIntValue;
            operand.value.i = text_to_int(text);
        }
    } else if (struct_context != nullptr) {
        // A member: its offset, placed by the "." or "->" that follows.
        const MemberRecord* member = nullptr;
        for (int32_t i = 0; i < struct_context->members.count; ++i) {
            const MemberRecord* candidate =
                table_at<const MemberRecord>(&struct_context->members, i);
            if (candidate->name.text != nullptr && text_equal(candidate->name.text, text) != 0) {
                member = candidate;
                break;
            }
        }
        if (member == nullptr || member->type == kVarHandleArray ||
            member->type == kVarHandlePointer) {
            return 0;
        }
        operand.type = operand_type_of_variable(member->type);
        if (operand.type < 0) return 0;
        operand.storage = kStorageLocal;
        operand.member = 1;
        operand.value.i = member->offset;
        operand.struct_record = struct_at(compiler, member->struct_index);
    } else {
        const VariableRecord* variable = find_variable(&compiler->locals, text);
        operand.storage = kStorageLocal;
        if (variable == nullptr) {
            variable = find_variable(&compiler->globals, text);
            operand.storage = kStorageGlobal;
        }
        if (variable == nullptr) return 0;
        operand.type = operand_type_of_variable(variable->type);
        if (operand.type < 0) return 0;
        operand.value.i = variable->slot;
        if (variable->type == kVarStruct || variable->type == kVarStructArray ||
            variable->type == kVarStructPointer) {
            operand.struct_record = struct_at(compiler, variable->struct_index);
        }
    }
    if (push_element(operands, operand) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    if (struct_out != nullptr) *struct_out = operand.struct_record;
    return 1;
}

Lexer* expression_lexer(Compiler* compiler) {
    Lexer* lexer = &compiler->expression_lexer;
    if (compiler->expression_lexer_ready == 0) {
        lexer_init(lexer, compiler->pool);
        compiler_lexer_setup(lexer, LexerMode::Expression);
        compiler->expression_lexer_ready = 1;
    }
    return lexer;
}

namespace {

// `collected`: the lexemes `text` was collected from, or none to split the text.
int32_t compile_split_expression(Compiler* compiler, const char* text, const Vector* collected,
                                 String* out, Operand* result) {
    mem_fill(result, 0, sizeof(Operand));
    result->storage = kStorageGlobal;
    if (out->text != nullptr) {
        out->text[0] = 0;
        out->length = 0;
    }
    if (text[0] == 0) return 1;

    // Expressions do not nest, so one token table and one text buffer serve them all.
    Vector& tokens = compiler->expression_tokens;
    reuse_vector(compiler, &tokens, sizeof(ExprToken), 32);
    Lexer* lexer = expression_lexer(compiler);
    String& texts = compiler->expression_texts;
    if (texts.text != nullptr) {
        texts.text[0] = 0;
        texts.length = 0;
    } else {
        texts.pool = compiler->pool;
    }
    Tokeniser t{compiler, lexer, &tokens, kAfterStart, &texts, collected, text, 0};
    int32_t ok = tokenise(&t, text);
    for (int32_t i = 0; ok != 0 && i < tokens.count; ++i) {
        ExprToken* token = table_at<ExprToken>(&tokens, i);
        token->text.text = texts.text + token->text_offset;
    }
    if (lexer->lexeme.text == nullptr) {
        // Set up again at the next expression, as a fresh lexer would be.
        (void)lexer_free(lexer);
        compiler->expression_lexer_ready = 0;
    }
    if (ok != 0) {
        // The comment line shows the expression on one line (line breaks become spaces), after
        // the mark of its script line.
        char mark[16] = {';', kLineMark};
        const int32_t digits = decimal_text(compiler_script_line(compiler), mark + 2);
        mark[2 + digits] = kLineMark;
        // Most lines are short: written on the stack and appended at once.
        char line[256];
        constexpr int32_t kRoom = static_cast<int32_t>(sizeof line) - 1; // and the line feed
        const int32_t head = 3 + digits;
        int32_t length = head;
        const char* c = text;
        for (; *c != 0 && length < kRoom; ++c)
            line[length++] = *c == '\n' || *c == '\r' ? ' ' : *c;
        if (*c == 0 && (compiler->out_of_memory != 0 || out->text == nullptr)) {
            compiler->out_of_memory = 1;
            ok = 0;
        } else if (*c == 0) {
            mem_copy(line, mark, head);
            line[length++] = '\n';
            ok = string_append_bytes(out, line, length);
            if (ok == 0) compiler->out_of_memory = 1;
        } else {
            ok = emit(compiler, out, mark);
            for (const char* run = text; *run != 0 && ok != 0;) {
                const char* end = run + std::strcspn(run, "\n\r");
                ok = string_append_bytes(out, run, static_cast<int32_t>(end - run));
                if (ok != 0 && *end != 0) ok = string_push_char(out, ' ');
                if (ok == 0) compiler->out_of_memory = 1;
                run = *end != 0 ? end + 1 : end;
            }
            ok = ok != 0 && emit(compiler, out, "\n");
        }
    }
    if (ok != 0) {
        ok = evaluate_expression(compiler, &tokens, 1, tokens.count - 1, out, result) != 0 &&
             load_r1(compiler, out, result) != 0;
    }
    tokens.count = 0; // the tokens own no texts
    return ok;
}

} // namespace

int32_t compile_expression(Compiler* compiler, const char* text, String* out, Operand* result) {
    return compile_split_expression(compiler, text, nullptr, out, result);
}

int32_t compile_collected_expression(Compiler* compiler, const String* text, String* out,
                                     Operand* result) {
    const int32_t same = compiler->collected_text == text &&
                         compiler->collected_length == text->length &&
                         compiler->collected_same != 0;
    compiler->collected_text = nullptr;
    return compile_split_expression(compiler, text->text,
                                    same != 0 ? &compiler->collected : nullptr, out, result);
}

int32_t compile_assignment_expression(Compiler* compiler, const char* text, const char* name,
                                      const char* value, String* out, Operand* result) {
    const int32_t same = compiler->collected_buffer == value && compiler->collected_same != 0 &&
                         compiler->collected_length == text_length(value);
    compiler->collected_text = nullptr;
    compiler->collected_buffer = nullptr;
    if (same == 0) return compile_split_expression(compiler, text, nullptr, out, result);
    // The name and "=" before the value's lexemes; a name is one word of plain bytes.
    const Lexer* splitter = expression_lexer(compiler);
    const int32_t length = text_length(name);
    for (int32_t i = 0; i < length; ++i) {
        if (splitter->char_class[static_cast<uint8_t>(name[i])] != 0) {
            return compile_split_expression(compiler, text, nullptr, out, result);
        }
    }
    Vector* shifted = &compiler->shifted;
    reuse_vector(compiler, shifted, sizeof(CollectedLexeme), 32);
    const CollectedLexeme head[2] = {{static_cast<int32_t>(LexemeKind::Token), '\0', 0, length},
                                     {kDelimiter, '=', length, 1}};
    int32_t ok =
        length > 0 && vector_push(shifted, &head[0]) != 0 && vector_push(shifted, &head[1]) != 0;
    for (int32_t i = 0; ok != 0 && i < compiler->collected.count; ++i) {
        CollectedLexeme lexeme = *table_at<const CollectedLexeme>(&compiler->collected, i);
        lexeme.offset += length + 1;
        ok = vector_push(shifted, &lexeme);
    }
    return compile_split_expression(compiler, text, ok != 0 ? shifted : nullptr, out, result);
}

} // namespace lq
