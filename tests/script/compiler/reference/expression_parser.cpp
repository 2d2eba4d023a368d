/*
 * Turns the text of one expression into assembly text that leaves its value in R1.
 * compile_expression splits the text with the compiler's shared expression lexer into tokens,
 * passes them to evaluate_expression and finishes with load_r1. While splitting, an expectation
 * mask left by the previous token decides whether an operator or name may come next and whether a
 * sign such as "-" is unary or binary. The other public functions work on the finished tokens and
 * operands: precedence, operator ids, operand types and the building of operands. The token texts
 * share one buffer, which must live until the last code is emitted.
 */
#include "script/compiler/reference/expression_parser.h"

#include "foundation/bytes.h"
#include "foundation/numbers.h"
#include "script/compiler/reference/declarations.h"
#include "script/compiler/reference/expression_codegen.h"

namespace lq::compiler_reference {

namespace {

// The expression lexer knows the point as a delimiter and reads decimal numbers with their
// point as one token.
constexpr char kExpressionDelimiters[] = ",;+-*/%&|^~()!=><{}[].";

// Expectation mask: what may come next.
constexpr int32_t kExpectPrefix = 1;
// None of the masks used here holds this bit together with kExpectPrefix. That is what separates
// the unary from the binary reading of "+", "-", "*" and "&", so a new mask must keep the two
// apart as well.
constexpr int32_t kExpectBinary = 2; // binary or postfix operator
constexpr int32_t kExpectOperand = 4;
constexpr int32_t kExpectOpen = 8;
constexpr int32_t kExpectClose = 16; // ")" or "]"
constexpr int32_t kExpectIndex = 32;

// The masks below are sums of the bits above. 45 = 1 + 4 + 8 + 32: a prefix operator, an operand,
// "(" or "[".
constexpr int32_t kAfterStart = 45;
// 18 = 2 + 16: an operator or a closing bracket. It follows literals and the postfix "++" and
// "--", so none of these can be indexed.
constexpr int32_t kAfterOperand = 18;
// 50 = 2 + 16 + 32: as kAfterOperand, but "[" may follow too. It is also set after ")" and "]",
// which lets "A[1][2]" through.
constexpr int32_t kAfterName = 50;
// 13 = 1 + 4 + 8: a new operand has to begin, with or without a prefix operator.
constexpr int32_t kAfterBinary = 13;
// 12 = 4 + 8 lacks the prefix bit, so prefix operators cannot follow each other directly. "-(-A)"
// is accepted because "(" brings the bit back, while "- -A" fails.
constexpr int32_t kAfterPrefix = 12;

// lexer_next returns its kind as a plain int32_t, so the enum values are converted once here for
// the comparisons.
constexpr int32_t kToken = static_cast<int32_t>(LexemeKind::Token);
constexpr int32_t kDelimiter = static_cast<int32_t>(LexemeKind::Delimiter);
constexpr int32_t kContainer = static_cast<int32_t>(LexemeKind::Container);

// A word that acts as a prefix operator and must be followed by "(". add_word tries these before
// it treats a word as a name, so a variable or function with such a name cannot be reached in an
// expression.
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

// State of one split. `mask` always describes what may follow the token added last, and add_token
// is the place that moves it on.
struct Tokeniser {
    Compiler* compiler;
    Lexer* lexer;
    Vector* tokens;
    int32_t mask;
    // The texts of all tokens, each with its terminator, in one buffer instead of one String per
    // token; the tokens point into it once the expression is split.
    String* texts;
};

// Returns 0 so that a caller can report and fail in a single return statement.
int32_t reject(Tokeniser* t) {
    compiler_report(t->compiler, "Unexpected opcode.");
    return 0;
}

// Appends the text with its terminator to the shared buffer, then the token, and only then moves
// the mask on. A failed allocation marks the compilation out of memory and returns 0. Checking the
// old mask is the caller's task.
int32_t add_token(Tokeniser* t, int32_t kind, int32_t operand_class, int32_t precedence,
                  const char* text, int32_t mask_after) {
    ExprToken token;
    token.kind = kind;
    token.operand_class = operand_class;
    token.precedence = precedence;
    // The buffer is created with the first token, so a null text pointer means that nothing has
    // been stored yet.
    if (t->texts->text == nullptr && string_init(t->compiler->pool, t->texts) == 0) {
        t->compiler->out_of_memory = 1;
        return 0;
    }
    const int32_t length = text_length(text);
    // The pointer stays null for now: the buffer may move as it grows, so an address taken here
    // could go stale. compile_expression fills it in from text_offset when the split is complete.
    token.text = {nullptr, t->compiler->pool, 0, length};
    // The offset is the buffer length before the append. For "A+B" the empty opening token is at
    // 0, "A" at 1, "+" at 3 and "B" at 5, since each text also takes its terminator.
    token.text_offset = t->texts->length;
    if (string_append_bytes(t->texts, text, length + 1) == 0 ||
        vector_push(t->tokens, &token) == 0) {
        t->compiler->out_of_memory = 1;
        return 0;
    }
    t->mask = mask_after;
    return 1;
}

// For operators, operand_class tells the form: 0 for unary or postfix, 1 for binary and 2 for
// brackets of either kind. `binary` also picks the column of the precedence table.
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
    *position = t->lexer->position;
    // Spacers are not skipped, so doubled signs must touch. "A--B" is read as a postfix "--"
    // followed by a name and fails, while "A- -B" is a subtraction with a negated operand.
    int32_t kind = lexer_next(t->lexer);
    *symbol = kind == kDelimiter ? t->lexer->symbol : 0;
    return kind;
}

// `bit` is one of the kExpect values; the result is 1 when the current mask allows that kind of
// token.
int32_t has(const Tokeniser* t, int32_t bit) {
    return (t->mask & bit) != 0;
}

int32_t is_hex_text(const char* text) {
    // The second character is read only after the first has matched, so an empty text or a lone
    // "0" is never read past its terminator. Only a capital "X" counts.
    if (text[0] != '0' || text[1] != 'X') return 0;
    return 1;
}

// Accepts digits and capital A to F. hex_value relies on this check having passed, as it converts
// without testing.
int32_t hex_digits_valid(const char* digits) {
    for (const char* c = digits; *c != 0; ++c) {
        if (!((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'F'))) return 0;
    }
    return 1;
}

// The lexeme keeps its enclosing marks, and the first one tells the literal kinds apart here and
// again in operand_from_token. Only double-quoted text is rewritten; the other kinds are stored as
// they are.
int32_t add_container(Tokeniser* t) {
    const char* text = t->lexer->lexeme.text;
    if (text[0] != '"') return add_token(t, kTokOperand, kClassContainer, 0, text, kAfterOperand);
    // Assembly lines cannot hold line breaks: a string literal spells them as escapes.
    String literal;
    if (string_init(t->compiler->pool, &literal) == 0) {
        t->compiler->out_of_memory = 1;
        return 0;
    }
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
    // The mark is set before add_token runs, because a failure there marks the compilation itself.
    if (ok == 0) t->compiler->out_of_memory = 1;
    ok = ok != 0 && add_token(t, kTokOperand, kClassContainer, 0, literal.text, kAfterOperand);
    string_free(&literal);
    return ok;
}

// Tries the readings in a fixed order: decimal number, hexadecimal number, cast word, then name.
// Hexadecimal texts have to be caught before the identifier test, which refuses a leading digit.
int32_t add_word(Tokeniser* t) {
    const char* text = t->lexer->lexeme.text;
    if (text_is_number(text) != 0) {
        return add_token(t, kTokOperand, kClassNumber, 0, text, kAfterOperand);
    }
    if (is_hex_text(text) != 0) {
        if (hex_digits_valid(text + 2) == 0) {
            compiler_report(t->compiler, "Illegal hexadecimal.");
            return 0;
        }
        return add_token(t, kTokOperand, kClassNumber, 0, text, kAfterOperand);
    }
    for (const CastWord& cast : kCastWords) {
        if (text_equal(text, cast.word) != 0) {
            if (!has(t, kExpectPrefix)) return 0;
            // Only "(" may follow, so "INT(A)" passes and "INT A" does not. Precedence 1 is given
            // directly because precedence_of does not list these words.
            return add_token(t, cast.kind, 0, 1, text, kExpectOpen);
        }
    }
    if (is_identifier(text) == 0) return reject(t);
    if (!has(t, kExpectOperand)) return 0;
    // A name directly followed by "(" is a call.
    int32_t position = t->lexer->position;
    // The look-ahead below reads the next lexeme into the same lexer, so the name is copied first;
    // `text` must not be used after it.
    String name;
    if (string_init(t->compiler->pool, &name) == 0 || string_set(&name, text) == 0) {
        string_free(&name);
        t->compiler->out_of_memory = 1;
        return 0;
    }
    int32_t kind = lexer_next_skip_spacers(t->lexer);
    int32_t call = kind == kDelimiter && t->lexer->symbol == '(';
    // The look-ahead is undone in both cases, so the "(" comes round again as a token of its own.
    // Because spacers are skipped, "F (1)" is a call just like "F(1)".
    t->lexer->position = position;
    int32_t ok = call != 0 ? add_token(t, kTokFunction, 5, 0, name.text, kExpectOpen)
                           : add_token(t, kTokOperand, kClassIdentifier, 0, name.text, kAfterName);
    string_free(&name);
    return ok;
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
        // These four can start the right operand, as in "A<-B", so they are left for the next
        // round. A spacer after the sign is not a delimiter and therefore passes over this test.
        if (symbol != '!' && symbol != '+' && symbol != '-' && symbol != '~') return reject(t);
    }
    t->lexer->position = position;
    return c == '<' ? add_operator(t, kTokLess, "<", 1, kAfterBinary)
                    : add_operator(t, kTokGreater, ">", 1, kAfterBinary);
}

// "&" and "|": doubled for the logical forms; the single form needs "(" or an operand after it.
int32_t add_bitwise(Tokeniser* t, char c) {
    // Without a left operand "&" takes an address. Its mask is kExpectOperand alone, so a name
    // must follow and "&(A)" is refused.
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
    // As peek does not skip spacers, this refuses only a delimiter that touches the sign: "A&-B"
    // fails, but "A& -B" is accepted.
    if (kind == kDelimiter && symbol != '(') return reject(t);
    t->lexer->position = position;
    return c == '&' ? add_operator(t, kTokBitAnd, "&", 1, kAfterBinary)
                    : add_operator(t, kTokBitOr, "|", 1, kAfterBinary);
}

// "+" and "-": postfix doubled forms, "->", and the unary or binary reading by position.
int32_t add_sign(Tokeniser* t, char c) {
    // Tested before looking ahead, since a sign that directly follows another prefix operator has
    // neither reading.
    if (!has(t, kExpectPrefix) && !has(t, kExpectBinary)) return 0;
    int32_t position;
    char symbol;
    int32_t kind = peek(t, &position, &symbol);
    if (kind == kDelimiter && symbol == c) {
        // The doubled forms exist only after an operand: "A++" passes and "++A" fails. "A+++B" is
        // split as "A++" plus "B", because the first two signs are taken together.
        if (!has(t, kExpectBinary)) return 0;
        return c == '+' ? add_operator(t, kTokIncrement, "++", 0, kAfterOperand)
                        : add_operator(t, kTokDecrement, "--", 0, kAfterOperand);
    }
    if (c == '-' && kind == kDelimiter && symbol == '>') {
        if (!has(t, kExpectBinary)) return 0;
        return add_operator(t, kTokArrow, "->", 1, kExpectOperand);
    }
    t->lexer->position = position;
    // With the binary bit clear, the first test has already shown that the prefix bit is set, so
    // this is the unary form.
    if (!has(t, kExpectBinary)) {
        return c == '+' ? add_operator(t, kTokPlus, "+", 0, kAfterPrefix)
                        : add_operator(t, kTokMinus, "-", 0, kAfterPrefix);
    }
    return c == '+' ? add_operator(t, kTokAdd, "+", 1, kAfterBinary)
                    : add_operator(t, kTokSubtract, "-", 1, kAfterBinary);
}

// Handles the lexer's current delimiter. Operators of two characters take their second one through
// peek; if it does not belong to them, the lexer goes back and the next round of tokenise sees it.
int32_t add_delimiter(Tokeniser* t) {
    char c = t->lexer->symbol;
    switch (c) {
    case ';':
    case '{':
    case '}':
        // Accepted without adding a token. The mask stays as it was, so the next token is judged
        // as if these characters were absent.
        return 1;
    case '(':
        if (!has(t, kExpectOpen)) return reject(t);
        // 29 = 1 + 4 + 8 + 16: unlike the other masks that open an operand, it also allows ")" at
        // once, which a call without arguments such as "F()" needs.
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
        // Only an operand may follow, so "A.(B)" and "A.-B" are refused. The name after the point
        // is later looked up among the struct's members.
        return add_token(t, kTokMember, 0, 1, ".", kExpectOperand);
    case '!': {
        int32_t position;
        char symbol;
        // The look-ahead comes before any test of the mask, because "!=" needs the binary bit and
        // a lone "!" the prefix bit.
        int32_t kind = peek(t, &position, &symbol);
        if (kind == kDelimiter && symbol == '=') {
            if (!has(t, kExpectBinary)) return reject(t);
            return add_operator(t, kTokNotEqual, "!=", 1, kAfterBinary);
        }
        if (kind == kDelimiter && symbol != '(') return reject(t);
        t->lexer->position = position;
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
        // The comma is an ordinary binary operator with the weakest precedence, 15, so everything
        // between two commas binds before it.
        return add_operator(t, kTokComma, ",", 1, kAfterBinary);
    case '=': {
        if (!has(t, kExpectBinary)) return reject(t);
        int32_t position;
        char symbol;
        int32_t kind = peek(t, &position, &symbol);
        if (kind == kDelimiter && symbol == '=') {
            return add_operator(t, kTokEqual, "==", 1, kAfterBinary);
        }
        t->lexer->position = position;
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
        // After an operand "*" multiplies, elsewhere it dereferences: in "A * *B" the first sign
        // is the product and the second reads through the pointer.
        if (!has(t, kExpectBinary)) return add_operator(t, kTokDereference, "*", 0, kAfterPrefix);
        return add_operator(t, kTokMultiply, "*", 1, kAfterBinary);
    case '+':
    case '-':
        return add_sign(t, c);
    default:
        return reject(t);
    }
}

void configure_expression_lexer(Lexer* lexer) {
    for (const char* c = kExpressionDelimiters; *c != 0; ++c)
        lexer_add_delimiter(lexer, *c);
    lexer_add_spacer(lexer, ' ');
    lexer_add_spacer(lexer, '\t');
    int32_t quote = lexer_add_container(lexer, "\"", "\"");
    // Only double-quoted text has an escape, so \" does not end a string. Inside single quotes a
    // backslash is an ordinary character, and '\' is a complete literal.
    lexer_set_escape(lexer, quote, '\\');
    (void)lexer_add_container(lexer, "'", "'");
    (void)lexer_add_container(lexer, "@", "@");
    lexer_set_number_mode(lexer, 1);
    lexer_set_case_mode(lexer, 2);
}

// Splits the whole text before any code is produced and wraps the tokens in one unnamed pair of
// brackets. Returns 0 at the first token that is refused.
int32_t tokenise(Tokeniser* t, const char* text) {
    Lexer* lexer = t->lexer;
    // A null lexeme buffer means that setting up the lexer failed, so nothing may be read with it.
    // compile_expression tests the same pointer afterwards to decide on a new set-up.
    if (lexer->lexeme.text == nullptr) {
        t->compiler->out_of_memory = 1;
        return 0;
    }
    if (lexer_sort(lexer, text, 0) == 0) return 0;
    if (add_token(t, kTokOpen, 2, 0, "", kAfterStart) == 0) return 0;
    for (;;) {
        int32_t kind = lexer_next(lexer);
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

// Expects digits that passed hex_digits_valid. "1F" gives 1 * 16 + 15 = 31. The unsigned
// arithmetic wraps, so more than eight digits keep their low 32 bits, and "FFFFFFFF" becomes -1.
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

// A lower number binds tighter: in "A-B*C" the "*" has 3 and the binary "-" has 4, so the product
// comes first. Signs with two readings have two numbers, such as "&" with 2 as a prefix and 8 as a
// binary operator. A text that is not listed gives 0.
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
    for (const Entry& entry : kTable) {
        if (text_equal(text, entry.text) != 0) return binary != 0 ? entry.binary : entry.unary;
    }
    return 0;
}

int32_t push_operator(Vector* stack, const ExprToken* token) {
    // An opening bracket counts as success but leaves no entry on the stack.
    if (token->kind == kTokOpen) return 1;
    // The range is tested before the table is indexed. A result of 0 means either a kind that is
    // no operator or a stack that could not grow; out_of_memory is not set here, as no compiler is
    // at hand.
    if (token->kind < 0 || token->kind > kTokMemlen || kOperatorIds[token->kind] < 0) return 0;
    OperatorEntry entry{kOperatorIds[token->kind], token->precedence};
    return vector_push(stack, &entry);
}

// Plain variables map to the variable types, arrays to address types and pointers to pointer
// types. kVarVoid and codes outside the table give -1, which callers must test before using the
// result.
int32_t operand_type_of_variable(int32_t var_type) {
    if (var_type < 0 || var_type > kVarStructPointer) return -1;
    return kOperandOfVar[var_type];
}

// A single character of a string and a single byte of memory count as numbers; handles, addresses
// and pointers do not.
int32_t is_numeric_operand(const Operand* operand) {
    int32_t t = operand->type;
    return t == kOpIntVar || t == kOpFloatVar || t == kOpIntValue || t == kOpFloatValue ||
           t == kOpStringChar || t == kOpMemoryByte;
}

// Numbers mix freely, so an integer goes with a float, and a string or memory variable goes with a
// literal of its kind. Everything else needs the identical type. Two struct variables never match,
// while two struct pointers do, whichever structs they point to.
int32_t operands_compatible(const Operand* a, const Operand* b) {
    if (is_numeric_operand(a) != 0 && is_numeric_operand(b) != 0) return 1;
    auto is_string = [](int32_t t) { return t == kOpStringVar || t == kOpStringValue; };
    auto is_memory = [](int32_t t) { return t == kOpMemoryVar || t == kOpMemoryValue; };
    if (is_string(a->type) && is_string(b->type)) return 1;
    if (is_memory(a->type) && is_memory(b->type)) return 1;
    return a->type == b->type && a->type != kOpStructVar;
}

// Builds the operand for one token and pushes it on `operands`. Literals are recognised first; a
// name is then looked up as a member when struct_context is given, and otherwise as a variable. On
// success struct_out receives the struct of the operand, or null, and on failure it stays null.
// Returns 0 for an unknown name without reporting it.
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
            // The operand borrows the token's text instead of copying it, so the token buffer has
            // to outlive the operand.
            operand.type = kOpStringValue;
            operand.value.text = text;
        } else if (text[0] == '\'') {
            // The length includes both quotes, so exactly one character is allowed: 'A' has length
            // 3 and gives 65. The cast to uint8_t below keeps characters above 127 positive.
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
                static_cast<const MemberRecord*>(vector_at(&struct_context->members, i));
            if (candidate->name.text != nullptr && text_equal(candidate->name.text, text) != 0) {
                member = candidate;
                break;
            }
        }
        // Handle arrays and handle pointers are refused as members, although kOperandOfVar has
        // operand types for them and plain variables may use them.
        if (member == nullptr || member->type == kVarHandleArray ||
            member->type == kVarHandlePointer) {
            return 0;
        }
        operand.type = operand_type_of_variable(member->type);
        if (operand.type < 0) return 0;
        // For a member the value is an offset inside its struct and not a frame slot, whatever the
        // storage says. `member` marks the difference for the code that applies "." or "->".
        operand.storage = kStorageLocal;
        operand.member = 1;
        operand.value.i = member->offset;
        operand.struct_record = struct_at(compiler, member->struct_index);
    } else {
        // Locals are searched first, so a local hides a global of the same name. The storage has
        // to follow the table that matched, because the slot alone does not tell which one it
        // belongs to.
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
    if (vector_push(operands, &operand) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    if (struct_out != nullptr) *struct_out = operand.struct_record;
    return 1;
}

// Replaces the contents of `out` with the code for `text` and describes the value in `result`. An
// empty text succeeds with no code and the type kOpNone. Otherwise the order is fixed: split, set
// the text pointers, write the comment line, evaluate, load R1, release.
int32_t compile_expression(Compiler* compiler, const char* text, String* out, Operand* result) {
    mem_fill(result, 0, sizeof(Operand));
    result->storage = kStorageGlobal;
    // Emptied in place, so a buffer that already exists is used again.
    if (out->text != nullptr) {
        out->text[0] = 0;
        out->length = 0;
    }
    if (text[0] == 0) return 1;

    Vector tokens;
    vector_init(compiler->pool, &tokens, sizeof(ExprToken), 32);
    Lexer* lexer = &compiler->expression_lexer;
    if (compiler->expression_lexer_ready == 0) {
        lexer_init(lexer, compiler->pool);
        configure_expression_lexer(lexer);
        compiler->expression_lexer_ready = 1;
    }
    String texts = {nullptr, compiler->pool, 0, 0};
    Tokeniser t{compiler, lexer, &tokens, kAfterStart, &texts};
    int32_t ok = tokenise(&t, text);
    // The buffer no longer grows after the split, so the offsets can now become addresses. This
    // has to happen before evaluation, which reads the texts.
    for (int32_t i = 0; ok != 0 && i < tokens.count; ++i) {
        ExprToken* token = static_cast<ExprToken*>(vector_at(&tokens, i));
        token->text.text = texts.text + token->text_offset;
    }
    if (lexer->lexeme.text == nullptr) {
        // Set up again at the next expression, as a fresh lexer would be.
        (void)lexer_free(lexer);
        compiler->expression_lexer_ready = 0;
    }
    if (ok != 0) {
        // The comment line shows the expression on one line.
        ok = emit(compiler, out, ";");
        for (const char* c = text; *c != 0 && ok != 0; ++c) {
            // A line break copied into the comment would end it, and the rest of the expression
            // would stand in the output as assembly.
            char ch = *c == '\n' || *c == '\r' ? ' ' : *c;
            ok = string_push_char(out, ch);
            if (ok == 0) compiler->out_of_memory = 1;
        }
        ok = ok != 0 && emit(compiler, out, "\n");
    }
    if (ok != 0) {
        // The range leaves out the outer brackets added by tokenise: "A+B" yields five tokens, and
        // [1, 4) is evaluated. load_r1 has to run while the texts still exist, since the result
        // may be a literal that points into them.
        ok = evaluate_expression(compiler, &tokens, 1, tokens.count - 1, out, result) != 0 &&
             load_r1(compiler, out, result) != 0;
    }
    vector_free(&tokens); // the tokens own no texts
    // From here on value.text of a string or memory literal in `result` is no longer valid;
    // callers may use its type, but not its text.
    string_free(&texts);
    return ok;
}

} // namespace lq::compiler_reference
