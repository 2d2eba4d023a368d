#include "script/compiler/expression_codegen.h"

#include "foundation/bytes.h"
#include "script/compiler/compiler_detail.h"
#include "script/compiler/declarations.h"
#include "script/compiler/expression_access.h"
#include "script/compiler/expression_parser.h"

namespace lq {

namespace {

const ExprToken* token_at(const Vector* tokens, int32_t i) {
    return table_at<const ExprToken>(tokens, i);
}

// The formatter's fixed-point text holds a 32-bit integer part only. A float beyond that is a
// whole number: its exact digits and seven zero decimals are written instead (the assembler
// reads any number of digits). 0 for an infinity or not-a-number, which no literal spells.
int32_t format_large_float(float value, char* buffer, int32_t size) {
    uint32_t bits = 0;
    mem_copy(&bits, &value, sizeof bits);
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu);
    if (exponent == 0xFF) return 0;
    // value = mantissa * 2^shift, with shift >= 8 here: below 2^31 the formatter is used.
    uint32_t limbs[8] = {(bits & 0x7FFFFFu) | 0x800000u}; // base 10^9, least significant first
    int32_t count = 1;
    for (int32_t shift = exponent - 150; shift > 0; --shift) {
        uint32_t carry = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t v = static_cast<uint64_t>(limbs[i]) * 2u + carry;
            limbs[i] = static_cast<uint32_t>(v % 1000000000u);
            carry = static_cast<uint32_t>(v / 1000000000u);
        }
        if (carry != 0) limbs[count++] = carry;
    }
    char digits[80];
    int32_t length = 0;
    if ((bits >> 31) != 0) digits[length++] = '-';
    length +=
        format_text(digits + length, 12, "%1", fmt_int(static_cast<int32_t>(limbs[count - 1])));
    for (int32_t i = count - 2; i >= 0; --i) {
        // Inner limbs keep their leading zeros.
        for (uint32_t scale = 100000000u; scale > 0; scale /= 10u)
            digits[length++] = static_cast<char>('0' + limbs[i] / scale % 10u);
    }
    for (const char* c = ".0000000"; *c != 0; ++c)
        digits[length++] = *c;
    digits[length] = 0;
    text_copy_max(buffer, digits, size);
    return 1;
}

int32_t fits_fixed_point(float value) {
    return value > -2147483648.0f && value < 2147483648.0f;
}

// Load forms by register: R1 or R2.
int32_t load(Compiler* compiler, String* out, const Operand* operand, int32_t reg) {
    const int32_t t = operand->type;
    const int32_t s = operand->storage;
    const int32_t v = operand->value.i;
    const FormatArg r = fmt_int(reg);
    if (t == kOpNone) return emit_format(compiler, out, "MOV R%1,0\n", r);
    if (s == kStoragePushed && t != kOpStringChar && t != kOpMemoryByte) {
        // A pushed variable is the address of its cell; values and addresses are themselves.
        if ((t >= kOpIntVar && t <= kOpMemoryVar) || t == kOpHandleVar ||
            (t >= kOpIntPointer && t <= kOpStructPointer)) {
            return emit_format(compiler, out, "POP R%1\nMOV R%1,GLOBAL[R%1]\n", r);
        }
        return emit_format(compiler, out, "POP R%1\n", r);
    }
    switch (t) {
    case kOpIntValue:
    case kOpHandleValue:
        if (s != kStorageGlobal) return 0;
        return emit_format(compiler, out, "MOV R%1,%2\n", r, fmt_int(v));
    case kOpFloatValue:
        if (s != kStorageGlobal) return 0;
        if (fits_fixed_point(operand->value.f) == 0) {
            char digits[96];
            if (format_large_float(operand->value.f, digits, sizeof digits) == 0) {
                compiler_report(compiler, CompileMessage::FloatOutOfRange);
                return 0;
            }
            return emit_format(compiler, out, "MOV R%1,%2\n", r, fmt_text(digits));
        }
        return emit_format(compiler, out, "MOV R%1,%2.7\n", r, fmt_float(operand->value.f));
    case kOpStringValue:
    case kOpMemoryValue:
        if (s != kStorageGlobal || operand->value.text == nullptr) return 0;
        return emit_format(compiler, out, "MOV R%1,%2\n", r, fmt_text(operand->value.text));
    case kOpStringChar:
    case kOpMemoryByte: {
        const char* inst = t == kOpStringChar ? "STRCHR" : "MEMBYTE";
        if (s == kStoragePushed) {
            if (operand->index_pushed != 0) {
                return emit_format(compiler, out, "POP R1\nPOP R3\n%1 R%2,GLOBAL[R1],R3\n",
                                   fmt_text(inst), r);
            }
            return emit_format(compiler, out, "POP R1\n%1 R%2,GLOBAL[R1],", fmt_text(inst), r) &&
                   emit_format(compiler, out, "%1\n", fmt_int(operand->index));
        }
        const char* base = s == kStorageLocal ? "LOCAL" : "GLOBAL";
        if (operand->index_pushed != 0) {
            return emit(compiler, out, "POP R3\n") &&
                   emit_format(compiler, out, "%1 R%2,", fmt_text(inst), r) &&
                   emit_format(compiler, out, "%1[%2],R3\n", fmt_text(base), fmt_int(v));
        }
        return emit_format(compiler, out, "%1 R%2,", fmt_text(inst), r) &&
               emit_format(compiler, out, "%1[%2],%3\n", fmt_text(base), fmt_int(v),
                           fmt_int(operand->index));
    }
    default:
        break;
    }
    if (t == kOpStructVar || (t >= kOpIntAddress && t <= kOpStructAddress)) {
        if (s == kStorageLocal)
            return emit_format(compiler, out, "MOV R%1,BP\nSUB R%1,%2\n", r, fmt_int(v));
        return emit_format(compiler, out, "MOV R%1,%2\n", r, fmt_int(v));
    }
    if (s == kStorageLocal) return emit_format(compiler, out, "MOV R%1,LOCAL[%2]\n", r, fmt_int(v));
    return emit_format(compiler, out, "MOV R%1,GLOBAL[%2]\n", r, fmt_int(v));
}

// Evaluation state of one bracket level.
struct Level {
    Compiler* compiler;
    const Vector* tokens;
    String* out;
    Vector& operands;  // of Operand
    Vector& operators; // of OperatorEntry
};

Operand* top_operand(Level* level) {
    if (level->operands.count == 0) return nullptr;
    return table_at<Operand>(&level->operands, level->operands.count - 1);
}

int32_t pop_operand(Level* level, Operand* out) {
    Operand* top = top_operand(level);
    if (top == nullptr) return 0;
    *out = *top;
    --level->operands.count;
    return 1;
}

int32_t push_operand(Level* level, const Operand* operand) {
    if (push_element(&level->operands, *operand) == 0) {
        level->compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

int32_t is_constant(const Operand* o) {
    return (o->type == kOpIntValue || o->type == kOpFloatValue) && o->storage == kStorageGlobal;
}
float float_of(const Operand* o) {
    return o->type == kOpFloatValue ? o->value.f : static_cast<float>(o->value.i);
}

Operand value_operand(int32_t type) {
    Operand operand;
    mem_fill(&operand, 0, sizeof(operand));
    operand.type = type;
    operand.storage = kStoragePushed;
    return operand;
}

Operand int_constant(int32_t value) {
    Operand operand = value_operand(kOpIntValue);
    operand.storage = kStorageGlobal;
    operand.value.i = value;
    return operand;
}

Operand float_constant(float value) {
    Operand operand = value_operand(kOpFloatValue);
    operand.storage = kStorageGlobal;
    operand.value.f = value;
    return operand;
}

// Both sides loaded (right into R2 first, then left into R1), one instruction, result pushed.
int32_t binary_code(Level* level, const Operand* left, const Operand* right, const char* code) {
    return load_r2(level->compiler, level->out, right) != 0 &&
           load_r1(level->compiler, level->out, left) != 0 &&
           emit(level->compiler, level->out, code) != 0;
}

struct BinaryRule {
    OperatorId op;
    const char* code;
    CompileMessage error;
    int32_t integer_only; // both sides integer-like, integer result
    int32_t comparison;   // numeric sides, integer result 0 or 1
};

constexpr BinaryRule kBinaryRules[] = {
    {OperatorId::Subtract, "SUB R1,R2\nPUSH R1\n", CompileMessage::MismatchMinus, 0, 0},
    {OperatorId::Multiply, "MUL R1,R2\nPUSH R1\n", CompileMessage::MismatchStar, 0, 0},
    {OperatorId::Divide, "DIV R1,R2\nPUSH R1\n", CompileMessage::MismatchDivide, 0, 0},
    {OperatorId::Modulo, "MOD R1,R2\nPUSH R1\n", CompileMessage::MismatchModulo, 1, 0},
    {OperatorId::BitAnd, "AND R1,R2\nPUSH R1\n", CompileMessage::MismatchAmpersand, 1, 0},
    {OperatorId::BitOr, "OR R1,R2\nPUSH R1\n", CompileMessage::MismatchBitOr, 1, 0},
    {OperatorId::Xor, "XOR R1,R2\nPUSH R1\n", CompileMessage::MismatchXor, 1, 0},
    {OperatorId::ShiftLeft, "SHL R1,R2\nPUSH R1\n", CompileMessage::MismatchShiftLeft, 1, 0},
    {OperatorId::ShiftRight, "SHR R1,R2\nPUSH R1\n", CompileMessage::MismatchShiftRight, 1, 0},
    {OperatorId::Greater, "SUB R1,R2\nLGGZ R1\nPUSH R1\n", CompileMessage::MismatchGreater, 0, 1},
    {OperatorId::GreaterEqual, "SUB R1,R2\nLGGEZ R1\nPUSH R1\n",
     CompileMessage::MismatchGreaterEqual, 0, 1},
    {OperatorId::Less, "SUB R1,R2\nLGLZ R1\nPUSH R1\n", CompileMessage::MismatchLess, 0, 1},
    {OperatorId::LessEqual, "SUB R1,R2\nLGLEZ R1\nPUSH R1\n", CompileMessage::MismatchLessEqual, 0,
     1},
    {OperatorId::LogicalAnd, "ANDL R1,R2\nPUSH R1\n", CompileMessage::MismatchLogicalAnd, 0, 1},
    {OperatorId::LogicalOr, "ORL R1,R2\nPUSH R1\n", CompileMessage::MismatchLogicalOr, 0, 1},
};

// Compile-time evaluation of an operation on two constants; integer arithmetic wraps.
int32_t fold(Level* level, OperatorId op, const Operand* a, const Operand* b, Operand* result) {
    const int32_t floats = a->type == kOpFloatValue || b->type == kOpFloatValue;
    const float fa = float_of(a);
    const float fb = float_of(b);
    const uint32_t ua = static_cast<uint32_t>(a->value.i);
    const uint32_t ub = static_cast<uint32_t>(b->value.i);
    const int32_t ia = a->value.i;
    const int32_t ib = b->value.i;
    auto boolean = [](int32_t flag) { return int_constant(flag != 0 ? 1 : 0); };
    switch (op) {
    case OperatorId::Add:
        *result = floats ? float_constant(fa + fb) : int_constant(static_cast<int32_t>(ua + ub));
        return 1;
    case OperatorId::Subtract:
        *result = floats ? float_constant(fa - fb) : int_constant(static_cast<int32_t>(ua - ub));
        return 1;
    case OperatorId::Multiply:
        *result = floats ? float_constant(fa * fb) : int_constant(static_cast<int32_t>(ua * ub));
        return 1;
    case OperatorId::Divide:
        if (floats) {
            *result = float_constant(fa / fb);
        } else {
            // The one quotient that does not fit wraps, as the machine's does.
            *result = int_constant(ib == -1 ? static_cast<int32_t>(0u - ua) : ia / ib);
        }
        return 1;
    case OperatorId::Modulo:
        *result = int_constant(ib == -1 ? 0 : ia % ib);
        return 1;
    case OperatorId::BitAnd:
        *result = int_constant(ia & ib);
        return 1;
    case OperatorId::BitOr:
        *result = int_constant(ia | ib);
        return 1;
    case OperatorId::Xor:
        *result = int_constant(ia ^ ib);
        return 1;
    case OperatorId::ShiftLeft:
        *result = int_constant(static_cast<int32_t>(ua << (ub & 31u)));
        return 1;
    case OperatorId::ShiftRight:
        *result = int_constant(ia >> (ub & 31u));
        return 1;
    case OperatorId::Greater:
        *result = boolean(floats ? fa > fb : ia > ib);
        return 1;
    case OperatorId::GreaterEqual:
        *result = boolean(floats ? fa >= fb : ia >= ib);
        return 1;
    case OperatorId::Less:
        *result = boolean(floats ? fa < fb : ia < ib);
        return 1;
    case OperatorId::LessEqual:
        *result = boolean(floats ? fa <= fb : ia <= ib);
        return 1;
    case OperatorId::Equal:
        *result = boolean(floats ? fa == fb : ia == ib);
        return 1;
    case OperatorId::NotEqual:
        *result = boolean(floats ? fa != fb : ia != ib);
        return 1;
    case OperatorId::LogicalAnd:
        *result = boolean((floats ? fa != 0.0f : ia != 0) && (floats ? fb != 0.0f : ib != 0));
        return 1;
    case OperatorId::LogicalOr:
        *result = boolean((floats ? fa != 0.0f : ia != 0) || (floats ? fb != 0.0f : ib != 0));
        return 1;
    default:
        return fail(level->compiler, CompileMessage::UnexpectedOpcode);
    }
}

int32_t is_zero_constant(const Operand* o) {
    return is_constant(o) && (o->type == kOpIntValue ? o->value.i == 0 : o->value.f == 0.0f);
}

int32_t apply_add(Level* level, const Operand* left, const Operand* right, Operand* result) {
    const int32_t l = left->type;
    const int32_t r = right->type;
    if (is_numeric(l) && is_numeric(r)) {
        if (is_constant(left) && is_constant(right)) {
            return fold(level, OperatorId::Add, left, right, result);
        }
        *result = value_operand(is_float(l) || is_float(r) ? kOpFloatValue : kOpIntValue);
        return binary_code(level, left, right, "ADD R1,R2\nPUSH R1\n");
    }
    if (is_string(l) && (is_int_like(r) || is_string(r))) {
        // An integer appends the character of that code.
        *result = value_operand(kOpStringValue);
        return binary_code(level, left, right, "STRCAT R1,R2\nPUSH R1\n");
    }
    if (is_memory(l) && (is_int_like(r) || is_memory(r))) {
        *result = value_operand(kOpMemoryValue);
        return binary_code(level, left, right, "MEMCAT R1,R2\nPUSH R1\n");
    }
    if (l >= kOpIntPointer && l <= kOpStructAddress && is_int_like(r)) {
        // Pointer arithmetic counts cells: the integer is not scaled.
        *result = value_operand(l < kOpIntAddress ? l + 6 : l);
        result->struct_record = left->struct_record;
        return binary_code(level, left, right, "ADD R1,R2\nPUSH R1\n");
    }
    return fail(level->compiler, CompileMessage::MismatchPlus);
}

int32_t apply_equality(Level* level, OperatorId op, const Operand* left, const Operand* right,
                       Operand* result) {
    const int32_t l = left->type;
    const int32_t r = right->type;
    if (l == kOpStructVar || r == kOpStructVar) {
        return fail(level->compiler, CompileMessage::StructCompared);
    }
    const int32_t same = (is_numeric(l) && is_numeric(r)) || (is_string(l) && is_string(r)) ||
                         (is_memory(l) && is_memory(r));
    if (same == 0) {
        if (is_string(l) || is_string(r) || is_memory(l) || is_memory(r)) {
            return fail(level->compiler, CompileMessage::MatchedTypeDifference);
        }
        return fail(level->compiler, op == OperatorId::Equal ? CompileMessage::MismatchEqual
                                                             : CompileMessage::MismatchNotEqual);
    }
    if (is_constant(left) && is_constant(right)) return fold(level, op, left, right, result);
    *result = value_operand(kOpIntValue);
    return binary_code(level, left, right,
                       op == OperatorId::Equal ? "LGE R1,R1,R2\nPUSH R1\n"
                                               : "LGNE R1,R1,R2\nPUSH R1\n");
}

int32_t apply_binary(Level* level, OperatorId op, const Operand* left, const Operand* right,
                     Operand* result) {
    if (op == OperatorId::Add) return apply_add(level, left, right, result);
    if (op == OperatorId::Equal || op == OperatorId::NotEqual) {
        return apply_equality(level, op, left, right, result);
    }
    for (const BinaryRule& rule : kBinaryRules) {
        if (rule.op != op) continue;
        const int32_t ok = rule.integer_only != 0
                               ? is_int_like(left->type) && is_int_like(right->type)
                               : is_numeric(left->type) && is_numeric(right->type);
        if (ok == 0) return fail(level->compiler, rule.error);
        if (op == OperatorId::Divide && is_zero_constant(right)) {
            return fail(level->compiler, CompileMessage::DivideByZero);
        }
        if (op == OperatorId::Modulo && is_zero_constant(right)) {
            return fail(level->compiler, CompileMessage::ModByZero);
        }
        if (is_constant(left) && is_constant(right)) return fold(level, op, left, right, result);
        const int32_t floats = is_float(left->type) || is_float(right->type);
        *result = value_operand(
            rule.integer_only == 0 && rule.comparison == 0 && floats ? kOpFloatValue : kOpIntValue);
        return binary_code(level, left, right, rule.code);
    }
    return fail(level->compiler, CompileMessage::UnexpectedOpcode);
}

// "++" and "--" change the variable in place, so the expression sees the new value.
int32_t apply_step(Level* level, OperatorId op, const Operand* operand, Operand* result) {
    const int32_t t = operand->type;
    const int32_t increment = op == OperatorId::Increment;
    const int32_t accepted = t == kOpIntVar || t == kOpIntPointer || t == kOpFloatPointer ||
                             t == kOpStringPointer || t == kOpMemoryPointer ||
                             t == kOpStructPointer;
    if (accepted == 0) {
        return fail(level->compiler, increment ? CompileMessage::MismatchIncrement
                                               : CompileMessage::MismatchDecrement);
    }
    const char* inst = increment ? "ADD" : "SUB";
    *result = *operand;
    Compiler* c = level->compiler;
    switch (operand->storage) {
    case kStorageLocal:
        return emit_format(c, level->out, "%1 LOCAL[%2],1\n", fmt_text(inst),
                           fmt_int(operand->value.i));
    case kStorageGlobal:
        return emit_format(c, level->out, "%1 GLOBAL[%2],1\n", fmt_text(inst),
                           fmt_int(operand->value.i));
    default:
        return emit_format(c, level->out, "POP R1\n%1 GLOBAL[R1],1\nPUSH R1\n", fmt_text(inst));
    }
}

int32_t apply_unary(Level* level, OperatorId op, const Operand* operand, Operand* result) {
    Compiler* c = level->compiler;
    const int32_t t = operand->type;
    switch (op) {
    case OperatorId::Minus:
        if (!is_numeric(t)) return fail(c, CompileMessage::MismatchMinus);
        if (is_constant(operand)) {
            *result = operand->type == kOpFloatValue
                          ? float_constant(-operand->value.f)
                          : int_constant(
                                static_cast<int32_t>(0u - static_cast<uint32_t>(operand->value.i)));
            return 1;
        }
        *result = value_operand(is_float(t) ? kOpFloatValue : kOpIntValue);
        return load_r1(c, level->out, operand) && emit(c, level->out, "NEG R1\nPUSH R1\n");
    case OperatorId::Plus:
        if (!is_numeric(t)) return fail(c, CompileMessage::MismatchPlus);
        *result = *operand;
        return 1;
    case OperatorId::Not:
    case OperatorId::Invert: {
        const int32_t is_not = op == OperatorId::Not;
        if (!is_int_like(t))
            return fail(c, is_not ? CompileMessage::MismatchNot : CompileMessage::MismatchInvert);
        if (is_constant(operand)) {
            *result = int_constant(is_not ? (operand->value.i == 0 ? 1 : 0) : ~operand->value.i);
            return 1;
        }
        *result = value_operand(kOpIntValue);
        return load_r1(c, level->out, operand) &&
               emit(c, level->out, is_not ? "NOT R1\nPUSH R1\n" : "INV R1\nPUSH R1\n");
    }
    case OperatorId::Increment:
    case OperatorId::Decrement:
        return apply_step(level, op, operand, result);
    default:
        return fail(c, CompileMessage::UnexpectedOpcode);
    }
}

// Casts and length operators on their bracketed argument.
int32_t apply_cast(Level* level, OperatorId op, const Operand* arg, Operand* result) {
    Compiler* c = level->compiler;
    const int32_t t = arg->type;
    const char* code = nullptr;
    int32_t type = kOpIntValue;
    int32_t into_r2 = 0;
    CompileMessage error = CompileMessage::UnexpectedOpcode;
    switch (op) {
    case OperatorId::CastInt:
        error = CompileMessage::MismatchCastInt;
        code = is_numeric(t) ? "INT R1\n" : is_string(t) ? "STRTOI R1,R1\n" : nullptr;
        break;
    case OperatorId::CastFloat:
        error = CompileMessage::MismatchCastFloat;
        type = kOpFloatValue;
        code = is_numeric(t) ? "FLT R1\n" : is_string(t) ? "STRTOF R1,R1\n" : nullptr;
        break;
    case OperatorId::CastString:
        error = CompileMessage::MismatchCastString;
        type = kOpStringValue;
        code = is_int_like(t) ? "STRFRI R1,R1\n"
               : is_float(t)  ? "STRFRF R1,R1\n"
               : is_string(t) ? ""
               : is_memory(t) ? "MEMTSTR R1\n"
                              : nullptr;
        break;
    case OperatorId::CastMemory:
        error = CompileMessage::MismatchCastMemory;
        type = kOpMemoryValue;
        code = is_string(t) ? "STRTMEM R1\n" : nullptr;
        break;
    case OperatorId::Strlen:
        error = CompileMessage::MismatchStrlen;
        into_r2 = 1;
        code = is_string(t) ? "STRLEN R1,R2\n" : nullptr;
        break;
    case OperatorId::Memlen:
        error = CompileMessage::MismatchMemlen;
        into_r2 = 1;
        code = is_memory(t) ? "MEMLEN R1,R2\n" : nullptr;
        break;
    default:
        return fail(c, CompileMessage::UnexpectedOpcode);
    }
    if (code == nullptr) return fail(c, error);
    *result = value_operand(type);
    int32_t loaded = into_r2 != 0 ? load_r2(c, level->out, arg) : load_r1(c, level->out, arg);
    return loaded != 0 && emit(c, level->out, code) && emit(c, level->out, "PUSH R1\n");
}

int32_t is_prefix_kind(int32_t kind) {
    return kind == kTokPlus || kind == kTokMinus || kind == kTokNot || kind == kTokInvert ||
           kind == kTokDereference || kind == kTokAddressOf ||
           (kind >= kTokCastInt && kind <= kTokMemlen);
}

int32_t apply_top(Level* level) {
    Vector* operators = &level->operators;
    if (operators->count == 0) return fail(level->compiler, CompileMessage::UnexpectedOpcode);
    OperatorEntry entry = *table_at<OperatorEntry>(operators, operators->count - 1);
    --operators->count;
    const OperatorId op = static_cast<OperatorId>(entry.op);
    Operand right;
    Operand result;
    mem_fill(&result, 0, sizeof(result));
    if (pop_operand(level, &right) == 0)
        return fail(level->compiler, CompileMessage::UnexpectedOpcode);
    int32_t ok = 0;
    switch (op) {
    case OperatorId::Plus:
    case OperatorId::Minus:
    case OperatorId::Not:
    case OperatorId::Invert:
    case OperatorId::Increment:
    case OperatorId::Decrement:
        ok = apply_unary(level, op, &right, &result);
        break;
    case OperatorId::Dereference:
        ok = apply_dereference(level->compiler, level->out, &right, &result);
        break;
    case OperatorId::AddressOf:
        ok = apply_address_of(level->compiler, level->out, &right, &result);
        break;
    case OperatorId::CastInt:
    case OperatorId::CastFloat:
    case OperatorId::CastString:
    case OperatorId::CastMemory:
    case OperatorId::Strlen:
    case OperatorId::Memlen:
        ok = apply_cast(level, op, &right, &result);
        break;
    default: {
        Operand left;
        if (pop_operand(level, &left) == 0)
            return fail(level->compiler, CompileMessage::UnexpectedOpcode);
        if (op == OperatorId::Member || op == OperatorId::Arrow) {
            ok = apply_member(level->compiler, level->out, op == OperatorId::Arrow, &left, &right,
                              &result);
        } else if (op == OperatorId::Assign) {
            ok = apply_assign(level->compiler, level->out, &left, &right, &result);
        } else {
            ok = apply_binary(level, op, &left, &right, &result);
        }
        break;
    }
    }
    return ok != 0 && push_operand(level, &result);
}

int32_t apply_while(Level* level, int32_t precedence) {
    while (level->operators.count > 0) {
        const OperatorEntry* top =
            table_at<const OperatorEntry>(&level->operators, level->operators.count - 1);
        if (top->precedence > precedence) break;
        if (apply_top(level) == 0) return 0;
    }
    return 1;
}

int32_t apply_all(Level* level) {
    while (level->operators.count > 0) {
        if (apply_top(level) == 0) return 0;
    }
    return 1;
}

// The index of the bracket that closes the one at `open`, or -1.
int32_t matching(const Vector* tokens, int32_t open, int32_t end, int32_t open_kind,
                 int32_t close_kind) {
    int32_t depth = 0;
    for (int32_t i = open; i < end; ++i) {
        const ExprToken* token = token_at(tokens, i);
        if (token->kind == open_kind && token->precedence != 0) ++depth;
        if (token->kind == close_kind && token->precedence != 0 && --depth == 0) return i;
    }
    return -1;
}

int32_t evaluate_level(Level* level, int32_t first, int32_t end, Operand* result);

int32_t evaluate_nested(Compiler* compiler, const Vector* tokens, int32_t first, int32_t end,
                        String* out, Operand* result) {
    if (compiler->expression_depth >= kMaxExpressionDepth) {
        return fail(compiler, CompileMessage::NestedTooDeeply);
    }
    // Each bracket level keeps its stacks for the next expression that reaches that depth.
    Vector* operands = &compiler->level_operands[compiler->expression_depth];
    Vector* operators = &compiler->level_operators[compiler->expression_depth];
    reuse_vector(compiler, operands, sizeof(Operand), 16);
    reuse_vector(compiler, operators, sizeof(OperatorEntry), 16);
    ++compiler->expression_depth;
    Level level{compiler, tokens, out, *operands, *operators};
    int32_t ok = evaluate_level(&level, first, end, result);
    operands->count = 0;
    operators->count = 0;
    --compiler->expression_depth;
    return ok;
}

int32_t evaluate_level(Level* level, int32_t first, int32_t end, Operand* result) {
    Compiler* c = level->compiler;
    const Vector* tokens = level->tokens;
    int32_t i = first;
    while (i < end) {
        if (c->out_of_memory != 0) return 0;
        const ExprToken* token = token_at(tokens, i);
        const int32_t kind = token->kind;
        if (kind == kTokOperand) {
            // After "." or "->" a name is a member of the struct on the left.
            const StructRecord* context = nullptr;
            if (i > first) {
                const int32_t previous = token_at(tokens, i - 1)->kind;
                if ((previous == kTokMember || previous == kTokArrow) && top_operand(level)) {
                    context = top_operand(level)->struct_record;
                }
            }
            if (operand_from_token(c, token, context, &level->operands, nullptr) == 0) {
                return fail(c, CompileMessage::UnknownToken);
            }
            ++i;
            continue;
        }
        if (kind == kTokFunction || kind == kTokOpen || kind == kTokIndexOpen) {
            const int32_t open = kind == kTokFunction ? i + 1 : i;
            const int32_t close = kind == kTokIndexOpen
                                      ? matching(tokens, open, end, kTokIndexOpen, kTokIndexClose)
                                      : matching(tokens, open, end, kTokOpen, kTokClose);
            if (close < 0) {
                // The tokens end before the call's closing parenthesis.
                return fail(c, kind == kTokFunction ? CompileMessage::FunctionParse
                                                    : CompileMessage::UnexpectedOpcode);
            }
            Operand inner;
            if (kind == kTokFunction) {
                if (compile_call(c, tokens, i, close, level->out, &inner) == 0) return 0;
            } else if (kind == kTokOpen) {
                if (evaluate_nested(c, tokens, open + 1, close, level->out, &inner) == 0) return 0;
            } else {
                // The index binds to the operand just before it: only operators at least as
                // tight as "[" are applied first, so "a + b[i]" indexes b.
                if (apply_while(level, 1) == 0) return 0;
                Operand base;
                if (pop_operand(level, &base) == 0)
                    return fail(c, CompileMessage::UnexpectedOpcode);
                Operand index;
                if (evaluate_nested(c, tokens, open + 1, close, level->out, &index) == 0 ||
                    apply_index(c, level->out, &base, &index, &inner) == 0) {
                    return 0;
                }
            }
            if (push_operand(level, &inner) == 0) return 0;
            i = close + 1;
            continue;
        }
        if (kind == kTokClose || kind == kTokIndexClose)
            return fail(c, CompileMessage::UnexpectedOpcode);
        if (kind == kTokComma) {
            // A comma outside calls: the value so far is computed and dropped.
            if (apply_all(level) == 0) return 0;
            Operand value;
            if (level->operands.count != 1 || pop_operand(level, &value) == 0) {
                return fail(c, CompileMessage::UnexpectedOpcode);
            }
            if (load_r1(c, level->out, &value) == 0) return 0;
            ++i;
            continue;
        }
        // A prefix operator has no operand yet, so it cannot complete the ones before it.
        if (is_prefix_kind(kind) == 0 && apply_while(level, token->precedence) == 0) return 0;
        if (push_operator(&level->operators, token) == 0) {
            c->out_of_memory = 1;
            return 0;
        }
        ++i;
    }
    if (apply_all(level) == 0) return 0;
    if (level->operands.count == 0) {
        mem_fill(result, 0, sizeof(Operand));
        result->storage = kStorageGlobal;
        return 1;
    }
    if (level->operands.count != 1) return fail(c, CompileMessage::UnexpectedOpcode);
    return pop_operand(level, result);
}

} // namespace

int32_t load_r1(Compiler* compiler, String* out, const Operand* operand) {
    if (load(compiler, out, operand, 1) != 0) return 1;
    if (compiler->out_of_memory == 0) compiler_report(compiler, CompileMessage::MapToR1);
    return 0;
}

int32_t load_r2(Compiler* compiler, String* out, const Operand* operand) {
    return load(compiler, out, operand, 2);
}

int32_t evaluate_expression(Compiler* compiler, const Vector* tokens, int32_t first, int32_t end,
                            String* out, Operand* result) {
    return evaluate_nested(compiler, tokens, first, end, out, result);
}

} // namespace lq
