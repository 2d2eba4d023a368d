// The pre-decoded machine behind vm_run.
//
// At load the code is translated once into one record per instruction, in address order: the
// opcode, every operand resolved to the kind the fast paths understand (an immediate, a
// register, a frame or global cell, a cell indexed by a register, BP or SP) and a fast path
// chosen for that opcode and those kinds. A fast path handles the common case only, integers
// and other word values in registers and cells, and makes no operand copies; when it meets
// anything else (a text, a cell out of range, an error, a host call) it changes nothing and
// gives no record, and the simple interpreter's step_instruction executes that instruction
// exactly as the reference loop would. A fast path gives the record of the next instruction,
// so straight code and fixed jumps need no lookup of ip.
//
// The compiler's common sequences (the condition of an if or a loop, load-operate-store, an
// indexed store or load, a call with its callee's prologue, a return, s = s + x) also have
// fused steps that execute the whole sequence at
// once. A fused step is taken only when the budget covers it and never in debug mode, so no
// budget end or breakpoint can fall inside it, and it counts every instruction it stands for. A
// jump into the middle of a sequence lands on that instruction's own record, so a fused step
// only ever starts at its first instruction. When one of its instructions leaves the fast case,
// the ones before it count as executed, ip points at it, and the loop goes on there.
//
// The checks a fast path makes sure of itself: it leaves ip inside the code and sp inside
// 0 to cell_count, and never touches the thread's state flags, the halted flag or the
// breakpoints, so after a fast path only the budget (and in debug mode the breakpoints) need to
// be checked again before the next instruction.
#include "foundation/bytes.h"
#include "foundation/string.h"
#include "script/vm/interpreter_detail.h"

namespace lq {

namespace interpreter {

namespace {

// The operand kinds of the fast paths; every other operand is Other and takes the simple path.
enum class Kind : uint8_t {
    Other,
    Int,      // an integer immediate (also a code address)
    Float,    // a float immediate
    Register, // R0 to R7
    Local,    // cell bp - word
    Global,   // cell word, inside the cells
    BP,
    SP,
    LocalByRegister,  // cell bp - Rn
    GlobalByRegister, // cell Rn
    Text,             // a string constant (only the text sequences read it)
};

// The machine state of a run. While the fast paths run, the thread's sp and bp live here (in
// host registers, where the loop keeps this record in locals) and its ip is the address of the
// current record; they go back to the thread whenever the simple path takes over.
struct Run {
    VirtualMachine* vm;
    ScriptThread* t;
    VmValue* regs; // t->registers
    VmValue* cells;
    int32_t cell_count;
    int32_t code_size;
    int32_t sp;
    int32_t bp;
    const int32_t* at;                 // decoded_at
    const DecodedInstruction* records; // decoded
    const DecodedInstruction* empty;   // the record after the last decoded instruction
    const DecodedInstruction* next;    // where a fused step goes on
    int32_t limit;                     // instructions a fused step may execute
};

// The record index of code address `address` (0 to code_size - 1). Instructions start at
// multiples of 4 (a 4-byte header and 4-byte operand words from address 0), so the index keeps
// one entry per 4 bytes of code and one more, the empty record's, for every other address.
inline int32_t record_index(const int32_t* at, int32_t code_size, int32_t address) {
    return at[(address & 3) != 0 ? (code_size + 3) >> 2 : address >> 2];
}

// The pattern_count of a record that starts no fused sequence.
constexpr int32_t kNoPattern = 0x7FFFFFFF;
// Where a run without a limit counts down from (below kNoPattern).
constexpr int32_t kUnlimitedCount = 0x7FFFFFFE;

// The record of the next instruction, or none when the instruction is not a fast case.
using Next = const DecodedInstruction*;

// A fast path executes its instruction, sets ip and gives the record of the next one (which
// makes the loop threaded: no lookup of ip for straight code and fixed jumps), or changes
// nothing and gives none.
using FastPath = Next (*)(Run& r, const DecodedInstruction& d);
// A fused step executes a sequence of records from `d` on and gives the number of its
// instructions that completed; r.next is the record to go on with.
using FusedPath = int32_t (*)(Run& r, const DecodedInstruction* d);

} // namespace

} // namespace interpreter

struct DecodedInstruction {
    interpreter::FastPath single;   // this instruction alone, or none
    interpreter::FusedPath pattern; // a compiler sequence starting here, or none
    int32_t pattern_count; // instructions of that sequence (the fewest it executes); without one
                           // the largest count, which no budget covers
    int32_t tail;          // see fused_append; for CALL and a fixed JMP the record of its target
    int32_t tail_count;
    int32_t address; // of this instruction
    int32_t next;    // address of the following instruction
    // The threaded loop's handlers: the one it enters the record with (the fused sequence's
    // when there is one) and the one of this instruction alone.
    uint16_t handler;
    uint16_t single_handler;
    uint8_t op;
    interpreter::Kind kind[kMaxOperands];
    int32_t word[kMaxOperands];
};

namespace interpreter {

namespace {

// A word value: anything but a text or a byte block, whose whole content is its type and word.
struct Scalar {
    ValueType type;
    int32_t word;
};

// A text or a block: the two type codes with bits 2 and 3 (the others are 1, 2 and 16).
[[gnu::always_inline]] inline bool holds_buffer(const VmValue& v) {
    static_assert((static_cast<int32_t>(ValueType::ValueString) |
                   static_cast<int32_t>(ValueType::ValueMemory)) == 12);
    return (static_cast<int32_t>(v.type) & 12) != 0;
}

// Operand access. Each accessor is a template on the operand kind, so that a fast path chosen
// for its kinds reads its operands without a branch on them; Kind::Other as the argument means
// "look at the record's kind at run time" (for the less common combinations).

// The register or cell an operand designates, or none (out of range, an index register that
// holds no integer, or no such kind).
template <Kind K> [[gnu::always_inline]] inline VmValue* place(Run& r, Kind kind, int32_t word) {
    if constexpr (K == Kind::Register) {
        return &r.regs[word];
    } else if constexpr (K == Kind::Local) {
        // The word lies in -2^30 to 2^30 (the translation makes sure of it) and the cells
        // number fewer than 2^27 (16 bytes each in one block of the pool), so bp - word, taken
        // as an unsigned 32-bit number, is below cell_count exactly when it is a cell.
        const uint32_t at = static_cast<uint32_t>(r.bp) - static_cast<uint32_t>(word);
        return at < static_cast<uint32_t>(r.cell_count) ? &r.cells[at] : nullptr;
    } else if constexpr (K == Kind::Global) {
        return &r.cells[word];
    } else if constexpr (K == Kind::LocalByRegister || K == Kind::GlobalByRegister) {
        const VmValue& via = r.regs[word];
        if (!is_int(via)) return nullptr;
        const int64_t at =
            K == Kind::LocalByRegister ? int64_t{r.bp} - via.integer : int64_t{via.integer};
        return at >= 0 && at < r.cell_count ? &r.cells[at] : nullptr;
    } else if constexpr (K == Kind::Other) {
        switch (kind) {
        case Kind::Register:
            return place<Kind::Register>(r, kind, word);
        case Kind::Local:
            return place<Kind::Local>(r, kind, word);
        case Kind::Global:
            return place<Kind::Global>(r, kind, word);
        case Kind::LocalByRegister:
            return place<Kind::LocalByRegister>(r, kind, word);
        case Kind::GlobalByRegister:
            return place<Kind::GlobalByRegister>(r, kind, word);
        default:
            return nullptr;
        }
    } else {
        return nullptr;
    }
}

// A source operand that holds a word value; false for a text, a block or an operand the simple
// path must read.
template <Kind K>
[[gnu::always_inline]] inline bool scalar(Run& r, Kind kind, int32_t word, Scalar* out) {
    if constexpr (K == Kind::Int) {
        *out = {ValueType::ValueInt, word};
        return true;
    } else if constexpr (K == Kind::Float) {
        *out = {ValueType::ValueFloat, word};
        return true;
    } else if constexpr (K == Kind::BP) {
        *out = {ValueType::ValueInt, r.bp};
        return true;
    } else if constexpr (K == Kind::SP) {
        *out = {ValueType::ValueInt, r.sp};
        return true;
    } else if constexpr (K == Kind::Other) {
        switch (kind) {
        case Kind::Int:
            return scalar<Kind::Int>(r, kind, word, out);
        case Kind::Float:
            return scalar<Kind::Float>(r, kind, word, out);
        case Kind::BP:
            return scalar<Kind::BP>(r, kind, word, out);
        case Kind::SP:
            return scalar<Kind::SP>(r, kind, word, out);
        default:
            break;
        }
    }
    const VmValue* v = place<K>(r, kind, word);
    if (v == nullptr || holds_buffer(*v)) return false;
    *out = {v->type, v->integer};
    return true;
}

// A source operand that holds an integer.
template <Kind K>
[[gnu::always_inline]] inline bool integer(Run& r, Kind kind, int32_t word, int32_t* out) {
    if constexpr (K == Kind::Int) {
        *out = word;
        return true;
    } else {
        Scalar s;
        if (!scalar<K>(r, kind, word, &s) || s.type != ValueType::ValueInt) return false;
        *out = s.word;
        return true;
    }
}

// A destination that holds an integer.
template <Kind K>
[[gnu::always_inline]] inline VmValue* int_place(Run& r, Kind kind, int32_t word) {
    VmValue* d = place<K>(r, kind, word);
    return d != nullptr && is_int(*d) ? d : nullptr;
}

// Writes a word value over a destination that holds none; false (nothing changed) over a text
// or block, whose release is the simple path's. The hot paths use this one: without a call to
// release a buffer they need no saved registers.
[[nodiscard]] [[gnu::always_inline]] inline bool put_word(VmValue* d, Scalar s) {
    if (holds_buffer(*d)) [[unlikely]]
        return false;
    d->type = s.type;
    d->integer = s.word;
    return true;
}

// The following record: the records are in address order, and the one after the last decoded
// instruction is the empty record that sends the loop to the simple path.
inline Next advance(Run&, const DecodedInstruction& d) {
    return &d + 1;
}

// The record of a jump's target inside the code; none for a target outside it (or the end of
// the code), which is the simple path's error to report, and for one inside an instruction, which
// the simple path decodes.
inline Next jump_to(Run& r, int32_t target) {
    if (target < 0 || target >= r.code_size) return nullptr;
    const Next to = &r.records[record_index(r.at, r.code_size, target)];
    return to != r.empty ? to : nullptr;
}

bool is_place(Kind k) {
    return k == Kind::Register || k == Kind::Local || k == Kind::Global ||
           k == Kind::LocalByRegister || k == Kind::GlobalByRegister;
}

bool is_source(Kind k) {
    return k != Kind::Other && k != Kind::Text;
}

bool is_int_source(Kind k) {
    return is_source(k) && k != Kind::Float;
}

// --- data movement ------------------------------------------------------------------------

template <Kind D, Kind S>
[[gnu::always_inline]] inline Next fast_mov(Run& r, const DecodedInstruction& d) {
    Scalar s;
    if (!scalar<S>(r, d.kind[1], d.word[1], &s)) return nullptr;
    VmValue* to = place<D>(r, d.kind[0], d.word[0]);
    if (to == nullptr || !put_word(to, s)) return nullptr;
    return advance(r, d);
}

[[gnu::always_inline]] inline Next fast_mov_bp(Run& r, const DecodedInstruction& d) {
    int32_t v;
    if (!integer<Kind::Other>(r, d.kind[1], d.word[1], &v)) return nullptr;
    r.bp = v;
    return advance(r, d);
}

[[gnu::always_inline]] inline Next fast_mov_sp(Run& r, const DecodedInstruction& d) {
    int32_t v;
    if (!integer<Kind::Other>(r, d.kind[1], d.word[1], &v) || v < 0 || v > r.cell_count) {
        return nullptr;
    }
    r.sp = v;
    return advance(r, d);
}

template <Kind S>
[[gnu::always_inline]] inline Next fast_push(Run& r, const DecodedInstruction& d) {
    Scalar s;
    const int32_t sp = r.sp;
    if (sp <= 0 || !scalar<S>(r, d.kind[0], d.word[0], &s) || !put_word(&r.cells[sp - 1], s)) {
        return nullptr;
    }
    r.sp = sp - 1;
    return advance(r, d);
}

template <Kind D> [[gnu::always_inline]] inline Next fast_pop(Run& r, const DecodedInstruction& d) {
    if (r.sp >= r.cell_count) return nullptr;
    VmValue* to = place<D>(r, d.kind[0], d.word[0]);
    if (to == nullptr) return nullptr;
    VmValue* top = &r.cells[r.sp];
    if (to != top) {
        if (holds_buffer(*to)) return nullptr;
        *to = *top;
        *top = value_int(0);
    }
    r.sp += 1;
    return advance(r, d);
}

[[gnu::always_inline]] inline Next fast_pop_bp(Run& r, const DecodedInstruction& d) {
    if (r.sp >= r.cell_count || !is_int(r.cells[r.sp])) return nullptr;
    r.bp = r.cells[r.sp].integer;
    r.sp += 1;
    return advance(r, d);
}

[[gnu::always_inline]] inline Next fast_popn(Run& r, const DecodedInstruction& d) {
    const int32_t n = d.word[0];
    const int32_t sp = r.sp;
    if (n < 0 || int64_t{sp} + n > r.cell_count) return nullptr;
    VmValue* c = &r.cells[sp];
    for (int32_t i = 0; i < n; ++i) {
        if (holds_buffer(c[i])) [[unlikely]]
            value_clear(&c[i]);
        c[i] = value_int(0);
    }
    r.sp = sp + n;
    return advance(r, d);
}

// --- arithmetic -----------------------------------------------------------------------------

enum class IntOp { Add, Sub, Mul, Div, Mod, Shl, Shr, And, Or, Xor, AndL, OrL };

// d := d (op) a on two integers; false where the simple path must decide (division by zero).
template <IntOp op> inline bool int_op(int32_t* d, int32_t a) {
    const int32_t l = *d;
    switch (op) {
    case IntOp::Add:
        *d = wrap_add(l, a);
        return true;
    case IntOp::Sub:
        *d = wrap_sub(l, a);
        return true;
    case IntOp::Mul:
        *d = wrap_mul(l, a);
        return true;
    case IntOp::Div:
        if (a == 0) return false;
        *d = a == -1 ? wrap_sub(0, l) : l / a;
        return true;
    case IntOp::Mod:
        if (a == 0) return false;
        *d = a == -1 ? 0 : l % a;
        return true;
    case IntOp::Shl:
        *d = static_cast<int32_t>(static_cast<uint32_t>(l) << (a & 31));
        return true;
    case IntOp::Shr:
        *d = l >> (a & 31);
        return true;
    case IntOp::And:
        *d = l & a;
        return true;
    case IntOp::Or:
        *d = l | a;
        return true;
    case IntOp::Xor:
        *d = l ^ a;
        return true;
    case IntOp::AndL:
        *d = (l != 0 && a != 0) ? 1 : 0;
        return true;
    case IntOp::OrL:
        *d = (l != 0 || a != 0) ? 1 : 0;
        return true;
    }
    return false;
}

inline float word_float(int32_t word) {
    VmValue v;
    v.integer = word;
    return v.real;
}

// d := d (op) a where a float takes part, with the simple path's rules: ADD, SUB, MUL and DIV
// give a float; MOD, SHL, SHR and AND work on the words and keep d's type, with an integer on one
// side; OR, XOR, ANDL and ORL give an integer from the words. false where the simple path must
// decide (a type it refuses, a division by zero).
template <IntOp op> [[gnu::noinline]] bool mixed_op(VmValue* d, Scalar a) {
    const bool numeric = a.type == ValueType::ValueInt || a.type == ValueType::ValueFloat;
    if (!numeric || !value_is_numeric(*d)) return false;
    const float l = as_float(*d);
    const float x =
        a.type == ValueType::ValueFloat ? word_float(a.word) : static_cast<float>(a.word);
    switch (op) {
    case IntOp::Add:
        *d = value_float(l + x);
        return true;
    case IntOp::Sub:
        *d = value_float(l - x);
        return true;
    case IntOp::Mul:
        *d = value_float(l * x);
        return true;
    case IntOp::Div:
        // Integer 0 and float +0.0 share the word 0, which the simple path refuses.
        if (a.word == 0) return false;
        *d = value_float(l / x);
        return true;
    case IntOp::Mod:
    case IntOp::Shl:
    case IntOp::Shr:
    case IntOp::And:
        if (!is_int(*d) && a.type != ValueType::ValueInt) return false;
        return int_op<op>(&d->integer, a.word);
    case IntOp::Or:
    case IntOp::Xor:
    case IntOp::AndL:
    case IntOp::OrL: {
        int32_t w = d->integer;
        (void)int_op<op>(&w, a.word);
        *d = value_int(w);
        return true;
    }
    }
    return false;
}

// mixed_op's common case without a call: ADD, SUB, MUL and DIV on two floats (a division by a
// zero word stays mixed_op's to refuse).
template <IntOp op> [[gnu::always_inline]] inline bool arith_op(VmValue* d, Scalar a) {
    if constexpr (op == IntOp::Add || op == IntOp::Sub || op == IntOp::Mul || op == IntOp::Div) {
        if (is_float(*d) && a.type == ValueType::ValueFloat && (op != IntOp::Div || a.word != 0))
            [[likely]] {
            const float l = d->real;
            const float x = word_float(a.word);
            float result;
            if constexpr (op == IntOp::Add) result = l + x;
            if constexpr (op == IntOp::Sub) result = l - x;
            if constexpr (op == IntOp::Mul) result = l * x;
            if constexpr (op == IntOp::Div) result = l / x;
            d->real = result;
            return true;
        }
    }
    return mixed_op<op>(d, a);
}

template <IntOp op, Kind D, Kind S>
[[gnu::always_inline]] inline Next fast_int_op(Run& r, const DecodedInstruction& d) {
    Scalar a;
    if (!scalar<S>(r, d.kind[1], d.word[1], &a)) return nullptr;
    VmValue* to = place<D>(r, d.kind[0], d.word[0]);
    if (to == nullptr) return nullptr;
    if (is_int(*to) && a.type == ValueType::ValueInt) [[likely]] {
        if (!int_op<op>(&to->integer, a.word)) return nullptr;
    } else if (!arith_op<op>(to, a)) {
        return nullptr;
    }
    return advance(r, d);
}

// INT, FLT and NEG on a number.
enum class Convert { ToInt, ToFloat, Negate };

template <Convert c, Kind D>
[[gnu::always_inline]] inline Next fast_convert(Run& r, const DecodedInstruction& d) {
    VmValue* to = place<D>(r, d.kind[0], d.word[0]);
    if (to == nullptr) return nullptr;
    if (is_float(*to)) {
        if constexpr (c == Convert::ToInt) *to = value_int(truncate_float(to->real));
        if constexpr (c == Convert::Negate) to->real = -to->real;
    } else if (is_int(*to)) {
        if constexpr (c == Convert::ToFloat) *to = value_float(static_cast<float>(to->integer));
        if constexpr (c == Convert::Negate) to->integer = wrap_sub(0, to->integer);
    } else {
        return nullptr;
    }
    return advance(r, d);
}

// STRLEN d,a and STRCHR d,a,b on a text read in place (the kept length bounds the index).
template <Kind D, Kind A>
[[gnu::always_inline]] inline Next fast_strlen(Run& r, const DecodedInstruction& d) {
    const VmValue* text = place<A>(r, d.kind[1], d.word[1]);
    if (text == nullptr || !is_string(*text)) return nullptr;
    const int32_t length = value_text_length(*text);
    VmValue* to = place<D>(r, d.kind[0], d.word[0]);
    if (to == nullptr || !put_word(to, {ValueType::ValueInt, length})) return nullptr;
    return advance(r, d);
}

template <Kind D, Kind A>
[[gnu::always_inline]] inline Next fast_strchr(Run& r, const DecodedInstruction& d) {
    const VmValue* text = place<A>(r, d.kind[1], d.word[1]);
    int32_t i;
    if (text == nullptr || !is_string(*text) ||
        !integer<Kind::Other>(r, d.kind[2], d.word[2], &i)) {
        return nullptr;
    }
    const int32_t byte =
        i >= 0 && i < value_text_length(*text) ? static_cast<uint8_t>(text->string->text[i]) : 0;
    VmValue* to = place<D>(r, d.kind[0], d.word[0]);
    if (to == nullptr || !put_word(to, {ValueType::ValueInt, byte})) return nullptr;
    return advance(r, d);
}

// ADD or SUB on SP: the stack pointer must stay inside the cells (the simple path reports the
// rest). On BP there is no such bound.
template <bool subtract>
[[gnu::always_inline]] inline Next fast_move_sp(Run& r, const DecodedInstruction& d) {
    int32_t a;
    if (!integer<Kind::Other>(r, d.kind[1], d.word[1], &a)) return nullptr;
    const int64_t sp = subtract ? int64_t{r.sp} - a : int64_t{r.sp} + a;
    if (sp < 0 || sp > r.cell_count) return nullptr;
    r.sp = static_cast<int32_t>(sp);
    return advance(r, d);
}

template <bool subtract>
[[gnu::always_inline]] inline Next fast_move_bp(Run& r, const DecodedInstruction& d) {
    int32_t a;
    if (!integer<Kind::Other>(r, d.kind[1], d.word[1], &a)) return nullptr;
    const int32_t bp = subtract ? wrap_sub(r.bp, a) : wrap_add(r.bp, a);
    r.bp = bp;
    return advance(r, d);
}

// LGZ and the sign tests look at the word of an integer or a float.
template <Sign sign, Kind D>
[[gnu::always_inline]] inline Next fast_test(Run& r, const DecodedInstruction& d) {
    VmValue* to = place<D>(r, d.kind[0], d.word[0]);
    if (to == nullptr || !value_is_numeric(*to)) return nullptr;
    *to = value_int(sign_holds(sign, to->integer) ? 1 : 0);
    return advance(r, d);
}

// LGE and LGNE on two word values of the same type compare their words; values of different
// types (an integer and a float compare as numbers) take the simple path.
template <bool want_equal, Kind A, Kind B>
[[gnu::always_inline]] inline Next fast_compare(Run& r, const DecodedInstruction& d) {
    Scalar a, b;
    if (!scalar<A>(r, d.kind[1], d.word[1], &a) || !scalar<B>(r, d.kind[2], d.word[2], &b) ||
        a.type != b.type) {
        return nullptr;
    }
    VmValue* to = place<Kind::Other>(r, d.kind[0], d.word[0]);
    if (to == nullptr || !put_word(to, {ValueType::ValueInt, (a.word == b.word) == want_equal})) {
        return nullptr;
    }
    return advance(r, d);
}

// --- jumps and calls ------------------------------------------------------------------------

[[gnu::always_inline]] inline Next fast_jmp(Run& r, const DecodedInstruction& d) {
    int32_t target;
    if (!integer<Kind::Other>(r, d.kind[0], d.word[0], &target)) return nullptr;
    return jump_to(r, target);
}

// A JMP to an instruction of the code: the translation keeps its record in `tail`.
[[gnu::always_inline]] inline Next fast_jmp_fixed(Run& r, const DecodedInstruction& d) {
    return &r.records[d.tail];
}

// The conditional jumps take their target from an immediate (a label).
// Word values of different types are neither equal nor unequal: no jump.
template <bool want_equal, Kind A, Kind B>
[[gnu::always_inline]] inline Next fast_jump_equal(Run& r, const DecodedInstruction& d) {
    Scalar a, b;
    if (!scalar<A>(r, d.kind[0], d.word[0], &a) || !scalar<B>(r, d.kind[1], d.word[1], &b)) {
        return nullptr;
    }
    if (a.type != b.type || (a.word == b.word) != want_equal) return advance(r, d);
    return jump_to(r, d.word[2]);
}

inline float order_value(Scalar s) {
    if (s.type == ValueType::ValueFloat) {
        VmValue v;
        v.type = s.type;
        v.integer = s.word;
        return v.real;
    }
    return static_cast<float>(s.word);
}

// The ordered jumps compare as 32-bit floats, integers included, exactly like the simple path.
template <Order order, Kind A, Kind B>
[[gnu::always_inline]] inline Next fast_jump_order(Run& r, const DecodedInstruction& d) {
    Scalar a, b;
    if (!scalar<A>(r, d.kind[0], d.word[0], &a) || !scalar<B>(r, d.kind[1], d.word[1], &b)) {
        return nullptr;
    }
    const bool take = order_holds(order, order_value(a), order_value(b));
    if (!take) return advance(r, d);
    return jump_to(r, d.word[2]);
}

// The target is an instruction of the code (the translation makes sure of it).
[[gnu::always_inline]] inline Next fast_call(Run& r, const DecodedInstruction& d) {
    if (r.sp <= 0) return nullptr;
    r.sp -= 1;
    VmValue* slot = &r.cells[r.sp];
    if (holds_buffer(*slot)) value_clear(slot);
    *slot = value_int(d.next);
    return &r.records[d.tail];
}

// A return inside the thread; the outermost return (which ends it) takes the simple path.
[[gnu::always_inline]] inline Next fast_ret(Run& r, const DecodedInstruction&) {
    if (r.sp >= r.cell_count - 1) return nullptr;
    const VmValue& top = r.cells[r.sp];
    if (!is_int(top)) return nullptr;
    const Next to = jump_to(r, top.integer);
    if (to == nullptr) return nullptr;
    r.sp += 1;
    return to;
}

[[gnu::always_inline]] inline Next fast_nop(Run& r, const DecodedInstruction& d) {
    return advance(r, d);
}

// --- fused runs -----------------------------------------------------------------------------

// Register `word` of a fused step; with `fixed` the translation made sure that it is R`index`,
// the register the compiler uses in that place, so that its address needs no computing.
template <bool fixed, int32_t index>
[[gnu::always_inline]] inline VmValue* reg(Run& r, int32_t word) {
    if constexpr (fixed) {
        return &r.regs[index];
    } else {
        return &r.regs[word];
    }
}

// The compiler's sequences, each executed as one step. Every one of them works like its
// instructions one after another: when an instruction of it meets a case outside the fast
// paths, the ones before it stay done, ip points at it, and the count says how many completed.
// Their registers are fixed by the translation (Rx and Ry below are two different registers).

inline int32_t stopped_at(Run& r, const DecodedInstruction* d, int32_t done) {
    r.next = d + done;
    return done;
}

// The condition of an if, while or for: MOV Rx,b; MOV Ry,a; SUB Ry,Rx; LGcc Ry; JE Ry,0,target,
// or the same comparison as a value: without the JE, or with PUSH Ry in its place.
// How a condition ends: with its jump (an if or a loop), as a value (combined with && or ||),
// or as a value pushed (the left side of && or ||, which waits on the stack).
enum class Tail { Jump, Value, Push };

template <Sign sign, Kind B, Kind A, bool F = false, Tail T = Tail::Jump>
[[gnu::always_inline]] inline int32_t fused_condition(Run& r, const DecodedInstruction* d) {
    Scalar b, a;
    if (!scalar<B>(r, d[0].kind[1], d[0].word[1], &b)) return 0;
    VmValue* rx = reg<F, 2>(r, d[0].word[0]);
    if (!put_word(rx, b)) return 0;
    if (!scalar<A>(r, d[1].kind[1], d[1].word[1], &a)) return stopped_at(r, d, 1);
    VmValue* ry = reg<F, 1>(r, d[1].word[0]);
    if (!put_word(ry, a)) return stopped_at(r, d, 1);
    if (a.type == ValueType::ValueInt && b.type == ValueType::ValueInt) [[likely]] {
        ry->integer = wrap_sub(a.word, b.word);
    } else if (!arith_op<IntOp::Sub>(ry, b)) {
        return stopped_at(r, d, 2);
    }
    const bool holds = sign_holds(sign, ry->integer);
    *ry = value_int(holds ? 1 : 0);
    if constexpr (T == Tail::Value) return stopped_at(r, d, 4);
    if constexpr (T == Tail::Push) {
        const int32_t sp = r.sp;
        if (sp <= 0 || holds_buffer(r.cells[sp - 1])) return stopped_at(r, d, 4);
        r.cells[sp - 1] = *ry;
        r.sp = sp - 1;
        return stopped_at(r, d, 5);
    }
    if (holds) return stopped_at(r, d, 5);
    const Next target = jump_to(r, d[4].word[2]);
    if (target == nullptr) return stopped_at(r, d, 4);
    r.next = target;
    return 5;
}

// An operation on two loaded values: MOV Rx,b; MOV Ry,a; OP Ry,Rx, and with `store` a
// following MOV place,Ry.
template <IntOp op, bool store, Kind B, Kind A, bool F = false>
[[gnu::always_inline]] inline int32_t fused_operation(Run& r, const DecodedInstruction* d) {
    Scalar b, a;
    if (!scalar<B>(r, d[0].kind[1], d[0].word[1], &b)) return 0;
    if (!put_word(reg<F, 2>(r, d[0].word[0]), b)) return 0;
    if (!scalar<A>(r, d[1].kind[1], d[1].word[1], &a)) return stopped_at(r, d, 1);
    VmValue* ry = reg<F, 1>(r, d[1].word[0]);
    if (!put_word(ry, a)) return stopped_at(r, d, 1);
    if (a.type == ValueType::ValueInt && b.type == ValueType::ValueInt) [[likely]] {
        if (!int_op<op>(&ry->integer, b.word)) return stopped_at(r, d, 2);
    } else if (!arith_op<op>(ry, b)) {
        return stopped_at(r, d, 2);
    }
    if constexpr (store) {
        // A local destination is the common one: the translation gives the others the
        // instance that looks at the kind.
        VmValue* to =
            place < B == Kind::Other ? Kind::Other : Kind::Local > (r, d[3].kind[0], d[3].word[0]);
        if (to == nullptr || !put_word(to, {ry->type, ry->integer})) return stopped_at(r, d, 3);
        return stopped_at(r, d, 4);
    }
    return stopped_at(r, d, 3);
}

// An operation with a loaded value: MOV Rx,b; OP Ry,Rx.
template <IntOp op, Kind B, bool F = false>
[[gnu::always_inline]] inline int32_t fused_operand(Run& r, const DecodedInstruction* d) {
    Scalar b;
    if (!scalar<B>(r, d[0].kind[1], d[0].word[1], &b)) return 0;
    if (!put_word(reg<F, 2>(r, d[0].word[0]), b)) return 0;
    VmValue* ry = reg<F, 1>(r, d[1].word[0]);
    if (is_int(*ry) && b.type == ValueType::ValueInt) [[likely]] {
        if (!int_op<op>(&ry->integer, b.word)) return stopped_at(r, d, 1);
    } else if (!arith_op<op>(ry, b)) {
        return stopped_at(r, d, 1);
    }
    return stopped_at(r, d, 2);
}

// A statement x++ or x--, or x += a, whose value the compiler loads after it:
// ADD|SUB P,a; MOV Rn,P with P a local or global cell holding an integer.
template <bool subtract, Kind P, bool F = false>
[[gnu::always_inline]] inline int32_t fused_update(Run& r, const DecodedInstruction* d) {
    int32_t a;
    if (!integer<Kind::Other>(r, d[0].kind[1], d[0].word[1], &a)) return 0;
    VmValue* p = place<P>(r, d[0].kind[0], d[0].word[0]);
    if (p == nullptr || !is_int(*p)) return 0;
    p->integer = subtract ? wrap_sub(p->integer, a) : wrap_add(p->integer, a);
    VmValue* rn = reg<F, 1>(r, d[1].word[0]);
    if (holds_buffer(*rn)) return stopped_at(r, d, 1);
    *rn = value_int(p->integer);
    return stopped_at(r, d, 2);
}

// A value loaded into a register and operated on with a constant, and with `push` pushed (an
// array index or a call's argument): MOV Rn,b; [OP Rn,c;] [PUSH Rn]. Without `operate` there
// is no OP.
template <IntOp op, bool operate, bool push>
[[gnu::always_inline]] inline int32_t fused_load(Run& r, const DecodedInstruction* d) {
    Scalar b;
    if (!scalar<Kind::Other>(r, d[0].kind[1], d[0].word[1], &b)) return 0;
    VmValue* rn = &r.regs[d[0].word[0]];
    if (!put_word(rn, b)) return 0;
    int32_t done = 1;
    if constexpr (operate) {
        const int32_t c = d[1].word[1];
        if (b.type == ValueType::ValueInt) [[likely]] {
            if (!int_op<op>(&rn->integer, c)) return stopped_at(r, d, 1);
        } else if (!arith_op<op>(rn, {ValueType::ValueInt, c})) {
            return stopped_at(r, d, 1);
        }
        done = 2;
    }
    if constexpr (push) {
        const int32_t sp = r.sp;
        if (sp <= 0 || holds_buffer(r.cells[sp - 1])) return stopped_at(r, d, done);
        r.cells[sp - 1] = *rn;
        r.sp = sp - 1;
        ++done;
    }
    return stopped_at(r, d, done);
}

// The right operand of a binary operation whose left one waited on the stack:
// MOV Rx,Ry; POP Ry; OP Ry,Rx, and with `jump` the JE Ry,0,target of an if or a loop on it.
template <IntOp op, bool F = false, bool jump = false>
[[gnu::always_inline]] inline int32_t fused_pop_operation(Run& r, const DecodedInstruction* d) {
    VmValue* rx = reg<F, 2>(r, d[0].word[0]);
    VmValue* ry = reg<F, 1>(r, d[0].word[1]);
    if (holds_buffer(*ry) || holds_buffer(*rx)) return 0;
    *rx = *ry;
    const int32_t sp = r.sp;
    if (sp >= r.cell_count || holds_buffer(r.cells[sp])) return stopped_at(r, d, 1);
    *ry = r.cells[sp];
    r.cells[sp] = value_int(0);
    r.sp = sp + 1;
    const Scalar b{rx->type, rx->integer};
    if (is_int(*ry) && b.type == ValueType::ValueInt) [[likely]] {
        if (!int_op<op>(&ry->integer, b.word)) return stopped_at(r, d, 2);
    } else if (!arith_op<op>(ry, b)) {
        return stopped_at(r, d, 2);
    }
    if constexpr (jump) {
        const Next after = fast_jump_equal<true, Kind::Register, Kind::Int>(r, d[3]);
        if (after == nullptr) return stopped_at(r, d, 3);
        r.next = after;
        return 4;
    }
    return stopped_at(r, d, 3);
}

// A comparison whose result is a value (pushed, or combined with && and ||):
// SUB Ry,Rx; LGcc Ry.
template <Sign sign>
[[gnu::always_inline]] inline int32_t fused_compare_value(Run& r, const DecodedInstruction* d) {
    VmValue* ry = &r.regs[d[0].word[0]];
    const VmValue& rx = r.regs[d[0].word[1]];
    if (holds_buffer(rx)) return 0;
    const Scalar b{rx.type, rx.integer};
    if (is_int(*ry) && b.type == ValueType::ValueInt) [[likely]] {
        ry->integer = wrap_sub(ry->integer, b.word);
    } else if (!arith_op<IntOp::Sub>(ry, b)) {
        return 0;
    }
    *ry = value_int(sign_holds(sign, ry->integer) ? 1 : 0);
    return stopped_at(r, d, 2);
}

// An equality test and its jump, as an if on == or != compiles: LGE|LGNE Rd,a,b; JE Rd,0,target.
template <bool want_equal>
[[gnu::always_inline]] inline int32_t fused_equal_jump(Run& r, const DecodedInstruction* d) {
    if (fast_compare<want_equal, Kind::Other, Kind::Other>(r, d[0]) == nullptr) return 0;
    const Next after = fast_jump_equal<true, Kind::Register, Kind::Int>(r, d[1]);
    if (after == nullptr) return stopped_at(r, d, 1);
    r.next = after;
    return 2;
}

// --- texts ----------------------------------------------------------------------------------

// s = s + x on a text in a register or cell P: MOV Ry,P; STRCAT Ry,x; MOV P,Ry. The effect is
// P's text with x appended, and Ry a copy of it; the text grows in place, so one copy goes to
// Ry instead of two whole copies (P into Ry, Ry back into P). When the instructions that follow
// (the record's tail, through fixed jumps) overwrite Ry before anything reads it and touch
// neither Ry nor P otherwise, Ry's copy is never needed: it is made only if the tail stops
// early. Taken only with room in the pool for every block the single steps would take, so that
// no allocation fails here that would not fail there too.
int32_t fused_append(Run& r, const DecodedInstruction* d) {
    VmValue* p = place<Kind::Other>(r, d[0].kind[1], d[0].word[1]);
    VmValue* ry = &r.regs[d[0].word[0]];
    if (p == nullptr || p == ry || !is_string(*p) || p->string->buffer_size <= 0 ||
        p->string->text == nullptr) {
        return 0;
    }
    const int32_t length = p->string->length;
    if (length >= p->string->buffer_size) return 0;
    char c = 0;
    const char* text = nullptr;
    int32_t count = 1;
    const Kind kind = d[1].kind[1];
    const int32_t word = d[1].word[1];
    if (kind == Kind::Text) {
        if (word < 0 || word >= r.vm->strings_size) return 0;
        text = r.vm->strings + word;
        count = text_length(text);
    } else if (kind == Kind::Int) {
        c = static_cast<char>(word & 0xFF);
    } else {
        // A register or cell holds the character code or the text; P's own text may be
        // appended to itself (the bytes are copied before its old buffer is freed).
        const VmValue* from = place<Kind::Other>(r, kind, word);
        if (from == nullptr || from == ry) return 0;
        if (is_int(*from)) {
            c = static_cast<char>(from->integer & 0xFF);
        } else if (is_string(*from) && from->string->text != nullptr) {
            text = from->string->text;
            count = from->string->length;
        } else {
            return 0;
        }
    }
    const int64_t grown = int64_t{length} + count + 1;
    if (grown >= (int64_t{1} << 29) ||
        int64_t{r.vm->pool->free_size} < 8 * (grown + p->string->buffer_size) + 4096) {
        return 0;
    }
    // P's bytes change in place: a text it shares with another value is copied first (the
    // single steps copy it when Ry's append makes Ry's own).
    if (!value_own(r.vm->pool, p)) return 0;
    value_clear(ry);
    const int32_t ok = text == nullptr ? string_push_char(p->string, c)
                       : count > 0     ? string_append_bytes(p->string, text, count)
                                       : 1;
    if (!ok) {
        // Not reached with the room checked above; the single steps would stop at STRCAT.
        (void)value_copy(r.vm->pool, ry, p);
        return stopped_at(r, d, 1);
    }
    if (d->tail_count > 0 && r.limit >= 3 + d->tail_count) {
        Next next = &r.records[d->tail];
        for (int32_t i = 0; i < d->tail_count; ++i) {
            const Next after = next->single(r, *next);
            if (after == nullptr) {
                (void)value_copy(r.vm->pool, ry, p);
                r.next = next;
                return 3 + i;
            }
            next = after;
        }
        r.next = next;
        return 3 + d->tail_count;
    }
    (void)value_copy(r.vm->pool, ry, p);
    r.next = d + 3;
    return 3;
}

// An indexed store or load: MOV Rx,i; PUSH Rx; MOV Rx,v; POP Ry leaves Ry = i and Rx = v (the
// stack cell it passed through ends as integer 0). With `tail`, up to two MOVs that follow
// (storing Rx into the cell Ry selects, reading it back) run as their fast paths; the threaded
// loop dispatches them on its own.
template <bool tail>
[[gnu::always_inline]] inline int32_t fused_pair(Run& r, const DecodedInstruction* d) {
    int32_t index;
    if (!integer<Kind::Other>(r, d[0].kind[1], d[0].word[1], &index)) return 0;
    VmValue* rx = &r.regs[d[0].word[0]];
    if (!put_word(rx, {ValueType::ValueInt, index})) return 0;
    const int32_t sp = r.sp;
    if (sp <= 0 || holds_buffer(r.cells[sp - 1])) return stopped_at(r, d, 1);
    // The pushed cell is written before v is read: v may be that very cell.
    r.sp = sp - 1;
    VmValue* slot = &r.cells[sp - 1];
    *slot = value_int(index);
    Scalar v;
    if (!scalar<Kind::Other>(r, d[2].kind[1], d[2].word[1], &v)) return stopped_at(r, d, 2);
    rx->type = v.type;
    rx->integer = v.word;
    VmValue* ry = &r.regs[d[3].word[0]];
    if (holds_buffer(*ry)) return stopped_at(r, d, 3);
    *ry = value_int(index);
    *slot = value_int(0);
    r.sp = sp;
    Next next = d + 4;
    if constexpr (!tail) {
        // The store into the cell Ry selects and the load from it back, in place; any other
        // MOV is left to its own handler.
        const int32_t count = d->pattern_count;
        if (count > 4 && d[4].kind[0] == Kind::GlobalByRegister && d[4].kind[1] == Kind::Register &&
            fast_mov<Kind::GlobalByRegister, Kind::Register>(r, d[4]) != nullptr) {
            if (count > 5 && d[5].kind[0] == Kind::Register &&
                d[5].kind[1] == Kind::GlobalByRegister &&
                fast_mov<Kind::Register, Kind::GlobalByRegister>(r, d[5]) != nullptr) {
                r.next = d + 6;
                return 6;
            }
            r.next = d + 5;
            return 5;
        }
        if (count > 4 && d[4].kind[0] == Kind::Register && d[4].kind[1] == Kind::GlobalByRegister &&
            fast_mov<Kind::Register, Kind::GlobalByRegister>(r, d[4]) != nullptr) {
            r.next = d + 5;
            return 5;
        }
        r.next = next;
        return 4;
    }
    for (int32_t k = 4; k < d->pattern_count; ++k) {
        const Next after = d[k].single(r, d[k]);
        if (after == nullptr) {
            r.next = next;
            return k;
        }
        next = after;
    }
    r.next = next;
    return d->pattern_count;
}

// A call: [PUSH a;] CALL f, and the prologue f starts with: PUSH BP; MOV BP,SP. The record's
// tail is the record of f.
template <bool push, Kind A>
[[gnu::always_inline]] inline int32_t fused_call(Run& r, const DecodedInstruction* d) {
    VmValue* cells = r.cells;
    int32_t sp = r.sp;
    int32_t done = 0;
    if constexpr (push) {
        Scalar a;
        if (sp <= 0 || !scalar<A>(r, d[0].kind[0], d[0].word[0], &a) ||
            !put_word(&cells[sp - 1], a)) {
            return 0;
        }
        sp -= 1;
        done = 1;
    }
    const DecodedInstruction& call = d[done];
    const DecodedInstruction* entry = &r.records[d->tail];
    if (sp <= 0 || !put_word(&cells[sp - 1], {ValueType::ValueInt, call.next})) {
        r.sp = sp;
        if (done > 0) r.next = d + done;
        return done;
    }
    sp -= 1;
    if (sp <= 0 || !put_word(&cells[sp - 1], {ValueType::ValueInt, r.bp})) {
        r.sp = sp;
        r.next = entry;
        return done + 1;
    }
    sp -= 1;
    r.sp = sp;
    r.bp = sp;
    r.next = entry + 2;
    return done + 3;
}

// A call's arguments: `fixed` pairs MOV Rn,a; PUSH Rn (d->tail_count of them without a fixed
// number), and with `call` the call that follows them as fused_call without its push takes
// it. A fixed number comes with a pattern_count of all the instructions, which the limit then
// covers; otherwise each pair is taken whole while the limit covers it, the call when it
// covers the call's three.
template <int32_t fixed, bool call>
[[gnu::always_inline]] inline int32_t fused_arguments(Run& r, const DecodedInstruction* d) {
    const int32_t pairs = fixed > 0 ? fixed : d->tail_count;
    int32_t done = 0;
    for (int32_t k = 0; k < pairs; ++k) {
        if (fixed == 0 && r.limit < done + 2) return stopped_at(r, d, done);
        const int32_t got = fused_load<IntOp::Add, false, true>(r, d + done);
        if (got < 2) return stopped_at(r, d, done + got);
        done += 2;
    }
    if constexpr (call) {
        if (fixed == 0 && r.limit < done + 3) return stopped_at(r, d, done);
        const int32_t more = fused_call<false, Kind::Other>(r, d + done);
        if (more == 0) return stopped_at(r, d, done);
        return done + more;
    }
    return stopped_at(r, d, done);
}

// A return: POP BP; RET to a caller inside the thread.
[[gnu::always_inline]] inline int32_t fused_return(Run& r, const DecodedInstruction* d) {
    const int32_t sp = r.sp;
    if (sp >= r.cell_count || !is_int(r.cells[sp])) return 0;
    r.bp = r.cells[sp].integer;
    // The return address, inside the thread's stack and the code (else RET takes the simple
    // path, which ends the thread or stops the machine).
    if (sp + 1 < r.cell_count - 1) {
        const VmValue& top = r.cells[sp + 1];
        if (is_int(top)) [[likely]] {
            const Next to = jump_to(r, top.integer);
            if (to != nullptr) [[likely]] {
                r.sp = sp + 2;
                r.next = to;
                // The caller's POPN of the arguments, when the budget covers it too.
                if (to->op == static_cast<uint8_t>(Opcode::POPN) && to->single != nullptr &&
                    r.limit >= 3) {
                    const Next after = fast_popn(r, *to);
                    if (after != nullptr) {
                        r.next = after;
                        return 3;
                    }
                }
                return 2;
            }
        }
    }
    r.sp = sp + 1;
    return stopped_at(r, d, 1);
}

// --- translation ----------------------------------------------------------------------------

Kind kind_of(const VirtualMachine* vm, int32_t type, int32_t word) {
    const bool register_index = word >= 0 && word < kVmRegisterCount;
    switch (static_cast<OperandCode>(type)) {
    case OperandCode::Int:
        return Kind::Int;
    case OperandCode::Float:
        return Kind::Float;
    case OperandCode::Register:
        return register_index ? Kind::Register : Kind::Other;
    case OperandCode::Local:
        return word >= -(1 << 30) && word <= (1 << 30) ? Kind::Local : Kind::Other;
    case OperandCode::Global:
        return word >= 0 && word < vm->cell_count ? Kind::Global : Kind::Other;
    case OperandCode::LocalByRegister:
        return register_index ? Kind::LocalByRegister : Kind::Other;
    case OperandCode::GlobalByRegister:
        return register_index ? Kind::GlobalByRegister : Kind::Other;
    case OperandCode::BP:
        return Kind::BP;
    case OperandCode::SP:
        return Kind::SP;
    case OperandCode::String:
        return Kind::Text;
    default:
        return Kind::Other;
    }
}

// Picks the instance of a fast path or fused step for the operand kinds of an instruction: the
// common kinds get an instance of their own, the rest share the one that looks at the kinds at
// run time. F::path<A, B>() names the instance for the kinds A and B; `globals` gives global
// cells instances of their own too.
template <class F, bool globals, Kind A> auto pick_second(Kind b) {
    switch (b) {
    case Kind::Int:
        return F::template path<A, Kind::Int>();
    case Kind::Register:
        return F::template path<A, Kind::Register>();
    case Kind::Local:
        return F::template path<A, Kind::Local>();
    case Kind::Global:
        if constexpr (globals) return F::template path<A, Kind::Global>();
        break;
    default:
        break;
    }
    return F::template path<A, Kind::Other>();
}

template <class F, bool globals = true> auto pick(Kind a, Kind b) {
    switch (a) {
    case Kind::Int:
        return pick_second<F, globals, Kind::Int>(b);
    case Kind::Register:
        return pick_second<F, globals, Kind::Register>(b);
    case Kind::Local:
        return pick_second<F, globals, Kind::Local>(b);
    case Kind::Global:
        if constexpr (globals) return pick_second<F, globals, Kind::Global>(b);
        break;
    case Kind::GlobalByRegister:
        if constexpr (globals) return pick_second<F, globals, Kind::GlobalByRegister>(b);
        break;
    default:
        break;
    }
    return pick_second<F, globals, Kind::Other>(b);
}

struct MovPaths {
    template <Kind A, Kind B> static FastPath path() {
        if constexpr (A == Kind::Int) {
            return nullptr;
        } else {
            return fast_mov<A, B>;
        }
    }
};

template <IntOp op> struct IntOpPaths {
    template <Kind A, Kind B> static FastPath path() {
        if constexpr (A == Kind::Int) {
            return nullptr;
        } else {
            return fast_int_op<op, A, B>;
        }
    }
};

template <bool want_equal> struct ComparePaths {
    template <Kind A, Kind B> static FastPath path() { return fast_compare<want_equal, A, B>; }
};

template <bool want_equal> struct JumpEqualPaths {
    template <Kind A, Kind B> static FastPath path() { return fast_jump_equal<want_equal, A, B>; }
};

template <Order order> struct JumpOrderPaths {
    template <Kind A, Kind B> static FastPath path() { return fast_jump_order<order, A, B>; }
};

// One-operand families use the first kind only.
struct PushPaths {
    template <Kind A, Kind> static FastPath path() { return fast_push<A>; }
};

struct PopPaths {
    template <Kind A, Kind> static FastPath path() {
        if constexpr (A == Kind::Int) {
            return nullptr;
        } else {
            return fast_pop<A>;
        }
    }
};

template <Sign sign> struct TestPaths {
    template <Kind A, Kind> static FastPath path() {
        if constexpr (A == Kind::Int) {
            return nullptr;
        } else {
            return fast_test<sign, A>;
        }
    }
};

struct StrlenPaths {
    template <Kind A, Kind B> static FastPath path() {
        if constexpr (A == Kind::Int || B == Kind::Int) {
            return nullptr;
        } else {
            return fast_strlen<A, B>;
        }
    }
};

struct StrchrPaths {
    template <Kind A, Kind B> static FastPath path() {
        if constexpr (A == Kind::Int || B == Kind::Int) {
            return nullptr;
        } else {
            return fast_strchr<A, B>;
        }
    }
};

template <Convert c> struct ConvertPaths {
    template <Kind A, Kind> static FastPath path() {
        if constexpr (A == Kind::Int) {
            return nullptr;
        } else {
            return fast_convert<c, A>;
        }
    }
};

template <IntOp op> FastPath int_op_path(const DecodedInstruction& d) {
    if (!is_place(d.kind[0]) || !is_source(d.kind[1])) return nullptr;
    return pick<IntOpPaths<op>>(d.kind[0], d.kind[1]);
}

// ADD and SUB also move SP and BP.
template <IntOp op, bool subtract> FastPath add_path(const DecodedInstruction& d) {
    if (d.kind[0] == Kind::SP) return is_int_source(d.kind[1]) ? fast_move_sp<subtract> : nullptr;
    if (d.kind[0] == Kind::BP) return is_int_source(d.kind[1]) ? fast_move_bp<subtract> : nullptr;
    return int_op_path<op>(d);
}

// The sign test of an LGZ-family opcode as a template argument: `pick.operator()<sign>()` for
// that opcode's sign, none for any other opcode. One list for every path chooser below.
template <class Pick> auto with_sign(uint8_t op, Pick pick) {
    using Path = decltype(pick.template operator()<Sign::Zero>());
    switch (static_cast<Opcode>(op)) {
    case Opcode::LGZ:
        return pick.template operator()<Sign::Zero>();
    case Opcode::LGGZ:
        return pick.template operator()<Sign::Positive>();
    case Opcode::LGGEZ:
        return pick.template operator()<Sign::NotNegative>();
    case Opcode::LGLZ:
        return pick.template operator()<Sign::Negative>();
    case Opcode::LGLEZ:
        return pick.template operator()<Sign::NotPositive>();
    default:
        return Path{};
    }
}

template <Sign sign> FastPath test_path(const DecodedInstruction& d) {
    return is_place(d.kind[0]) ? pick<TestPaths<sign>>(d.kind[0], Kind::Other) : nullptr;
}

template <class F> FastPath jump_path(const DecodedInstruction& d, bool ints) {
    const bool sources = ints ? is_int_source(d.kind[0]) && is_int_source(d.kind[1])
                              : is_source(d.kind[0]) && is_source(d.kind[1]);
    if (!sources || d.kind[2] != Kind::Int) return nullptr;
    return pick<F>(d.kind[0], d.kind[1]);
}

FastPath choose_single(const DecodedInstruction& d) {
    const Kind k0 = d.kind[0], k1 = d.kind[1], k2 = d.kind[2];
    switch (static_cast<Opcode>(d.op)) {
    case Opcode::MOV:
        if (!is_source(k1)) return nullptr;
        if (k0 == Kind::BP) return is_int_source(k1) ? fast_mov_bp : nullptr;
        if (k0 == Kind::SP) return is_int_source(k1) ? fast_mov_sp : nullptr;
        return is_place(k0) ? pick<MovPaths>(k0, k1) : nullptr;
    case Opcode::ADD:
        return add_path<IntOp::Add, false>(d);
    case Opcode::SUB:
        return add_path<IntOp::Sub, true>(d);
    case Opcode::MUL:
        return int_op_path<IntOp::Mul>(d);
    case Opcode::DIV:
        return int_op_path<IntOp::Div>(d);
    case Opcode::MOD:
        return int_op_path<IntOp::Mod>(d);
    case Opcode::SHL:
        return int_op_path<IntOp::Shl>(d);
    case Opcode::SHR:
        return int_op_path<IntOp::Shr>(d);
    case Opcode::AND:
        return int_op_path<IntOp::And>(d);
    case Opcode::OR:
        return int_op_path<IntOp::Or>(d);
    case Opcode::XOR:
        return int_op_path<IntOp::Xor>(d);
    case Opcode::ANDL:
        return int_op_path<IntOp::AndL>(d);
    case Opcode::ORL:
        return int_op_path<IntOp::OrL>(d);
    case Opcode::INT:
        return is_place(k0) ? pick<ConvertPaths<Convert::ToInt>>(k0, Kind::Other) : nullptr;
    case Opcode::FLT:
        return is_place(k0) ? pick<ConvertPaths<Convert::ToFloat>>(k0, Kind::Other) : nullptr;
    case Opcode::NEG:
        return is_place(k0) ? pick<ConvertPaths<Convert::Negate>>(k0, Kind::Other) : nullptr;
    case Opcode::STRLEN:
        return is_place(k0) && is_place(k1) ? pick<StrlenPaths>(k0, k1) : nullptr;
    case Opcode::STRCHR:
        return is_place(k0) && is_place(k1) && is_int_source(k2) ? pick<StrchrPaths>(k0, k1)
                                                                 : nullptr;
    case Opcode::LGZ:
    case Opcode::LGGZ:
    case Opcode::LGGEZ:
    case Opcode::LGLZ:
    case Opcode::LGLEZ:
        return with_sign(d.op, [&]<Sign sign>() { return test_path<sign>(d); });
    case Opcode::LGE:
    case Opcode::LGNE:
        if (!is_place(k0) || !is_source(k1) || !is_source(k2)) return nullptr;
        return d.op == static_cast<uint8_t>(Opcode::LGE) ? pick<ComparePaths<true>>(k1, k2)
                                                         : pick<ComparePaths<false>>(k1, k2);
    case Opcode::JMP:
        return is_int_source(k0) ? fast_jmp : nullptr;
    case Opcode::JE:
        return jump_path<JumpEqualPaths<true>>(d, false);
    case Opcode::JNE:
        return jump_path<JumpEqualPaths<false>>(d, false);
    case Opcode::JGE:
        return jump_path<JumpOrderPaths<Order::GE>>(d, false);
    case Opcode::JLE:
        return jump_path<JumpOrderPaths<Order::LE>>(d, false);
    case Opcode::JG:
        return jump_path<JumpOrderPaths<Order::G>>(d, false);
    case Opcode::JL:
        return jump_path<JumpOrderPaths<Order::L>>(d, false);
    case Opcode::CALL:
        return k0 == Kind::Int ? fast_call : nullptr;
    case Opcode::PUSH:
        return is_source(k0) ? pick<PushPaths>(k0, Kind::Other) : nullptr;
    case Opcode::POP:
        if (k0 == Kind::BP) return fast_pop_bp;
        return is_place(k0) ? pick<PopPaths>(k0, Kind::Other) : nullptr;
    case Opcode::POPN:
        return k0 == Kind::Int ? fast_popn : nullptr;
    case Opcode::RET:
        return fast_ret;
    case Opcode::NOP:
        return fast_nop;
    default:
        return nullptr;
    }
}

// Instructions that never go on with the following instruction.
bool never_falls_through(uint8_t op) {
    return op == static_cast<uint8_t>(Opcode::JMP) || op == static_cast<uint8_t>(Opcode::CALL) ||
           op == static_cast<uint8_t>(Opcode::RET);
}

bool is_register(const DecodedInstruction& d, int32_t k) {
    return d.kind[k] == Kind::Register;
}

bool same_register(const DecodedInstruction& a, int32_t i, const DecodedInstruction& b, int32_t j) {
    return is_register(a, i) && is_register(b, j) && a.word[i] == b.word[j];
}

// MOV Rn,value with a word source kind.
bool is_load(const DecodedInstruction& d) {
    return d.op == static_cast<uint8_t>(Opcode::MOV) && is_register(d, 0) && is_source(d.kind[1]);
}

template <Sign sign, Tail T = Tail::Jump> struct ConditionSteps {
    template <Kind B, Kind A> static FusedPath path() {
        return fused_condition<sign, B, A, false, T>;
    }
};

template <IntOp op, bool store> struct OperationSteps {
    template <Kind B, Kind A> static FusedPath path() { return fused_operation<op, store, B, A>; }
};

template <IntOp op> struct OperandSteps {
    template <Kind B, Kind> static FusedPath path() { return fused_operand<op, B>; }
};

// The steps of an integer operation; the two-load forms of the less common operations share
// one instance.
template <IntOp op>
void operation_patterns(Kind b, Kind a, FusedPath* two, FusedPath* three, FusedPath* four) {
    *two = pick<OperandSteps<op>, false>(b, Kind::Other);
    if constexpr (op == IntOp::Add || op == IntOp::Sub || op == IntOp::Mul) {
        *three = pick<OperationSteps<op, false>, false>(b, a);
        *four = pick<OperationSteps<op, true>, false>(b, a);
    } else {
        *three = fused_operation<op, false, Kind::Other, Kind::Other>;
        *four = fused_operation<op, true, Kind::Other, Kind::Other>;
    }
}

// The steps of an integer operation by opcode, for the source kinds of its loads; false for
// other opcodes.
bool operation_paths(uint8_t op, Kind b, Kind a, FusedPath* two, FusedPath* three,
                     FusedPath* four) {
    switch (static_cast<Opcode>(op)) {
    case Opcode::ADD:
        operation_patterns<IntOp::Add>(b, a, two, three, four);
        return true;
    case Opcode::SUB:
        operation_patterns<IntOp::Sub>(b, a, two, three, four);
        return true;
    case Opcode::MUL:
        operation_patterns<IntOp::Mul>(b, a, two, three, four);
        return true;
    case Opcode::DIV:
        operation_patterns<IntOp::Div>(b, a, two, three, four);
        return true;
    case Opcode::MOD:
        operation_patterns<IntOp::Mod>(b, a, two, three, four);
        return true;
    case Opcode::SHL:
        operation_patterns<IntOp::Shl>(b, a, two, three, four);
        return true;
    case Opcode::SHR:
        operation_patterns<IntOp::Shr>(b, a, two, three, four);
        return true;
    case Opcode::AND:
        operation_patterns<IntOp::And>(b, a, two, three, four);
        return true;
    case Opcode::OR:
        operation_patterns<IntOp::Or>(b, a, two, three, four);
        return true;
    case Opcode::XOR:
        operation_patterns<IntOp::Xor>(b, a, two, three, four);
        return true;
    case Opcode::ANDL:
        operation_patterns<IntOp::AndL>(b, a, two, three, four);
        return true;
    case Opcode::ORL:
        operation_patterns<IntOp::OrL>(b, a, two, three, four);
        return true;
    default:
        return false;
    }
}

// The storing step of an operation for any destination.
FusedPath operation_paths_any(uint8_t op) {
    FusedPath two = nullptr, three = nullptr, four = nullptr;
    (void)operation_paths(op, Kind::Other, Kind::Other, &two, &three, &four);
    return four;
}

// The comparison as a value: instances for any kinds (the translation gives the compiler's
// registers their own, see fix_registers).
FusedPath condition_value_path(uint8_t op, bool push, Kind b, Kind a) {
    return with_sign(op, [&]<Sign sign>() -> FusedPath {
        return push ? pick<ConditionSteps<sign, Tail::Push>, false>(b, a)
                    : pick<ConditionSteps<sign, Tail::Value>, false>(b, a);
    });
}

FusedPath condition_path(uint8_t op, Kind b, Kind a) {
    return with_sign(op, [&]<Sign sign>() { return pick<ConditionSteps<sign>, false>(b, a); });
}

// Whether an operand reads register y (as its value or as the index of a cell).
bool reads_register(const DecodedInstruction& d, int32_t k, int32_t y) {
    const Kind kind = d.kind[k];
    return (kind == Kind::Register || kind == Kind::LocalByRegister ||
            kind == Kind::GlobalByRegister) &&
           d.word[k] == y;
}

// An instruction of a text sequence's tail: integer work on registers and direct cells that
// leaves register y and the cell P (kind pk, word pw) alone, and cannot reach P through another
// name (a Local and a Global may be the same cell).
bool leaves_alone(const DecodedInstruction& d, int32_t y, Kind pk, int32_t pw) {
    const int32_t operands = opcode_operand_count(d.op);
    for (int32_t k = 0; k < operands; ++k) {
        if (reads_register(d, k, y) || d.kind[k] == Kind::Other || d.kind[k] == Kind::Text) {
            return false;
        }
    }
    switch (static_cast<Opcode>(d.op)) {
    case Opcode::MOV:
    case Opcode::ADD:
    case Opcode::SUB:
    case Opcode::MUL:
    case Opcode::DIV:
    case Opcode::MOD:
    case Opcode::SHL:
    case Opcode::SHR:
    case Opcode::AND:
    case Opcode::OR:
    case Opcode::XOR:
    case Opcode::ANDL:
    case Opcode::ORL:
        break;
    default:
        return false;
    }
    const Kind dk = d.kind[0];
    if (dk == Kind::Register) return pk != Kind::Register || d.word[0] != pw;
    if (dk == Kind::Local && pk == Kind::Local) return d.word[0] != pw;
    if (dk == Kind::Global && pk == Kind::Global) return d.word[0] != pw;
    return (dk == Kind::Local || dk == Kind::Global) && pk == Kind::Register;
}

// The longest tail of a text sequence.
constexpr int32_t kMaxTail = 6;

// MOV Ry,P; STRCAT Ry,x; MOV P,Ry with P a register or a direct cell, and its tail: up to
// kMaxTail instructions through fixed jumps, ending with one that overwrites Ry.
bool choose_append(DecodedInstruction* records, const int32_t* at, int32_t i, int32_t count,
                   int32_t code_size) {
    if (i + 3 > count) return false;
    DecodedInstruction* n = records + i;
    const Kind pk = n[0].kind[1];
    const int32_t pw = n[0].word[1];
    const bool direct = pk == Kind::Register || pk == Kind::Local || pk == Kind::Global;
    if (n[0].op != static_cast<uint8_t>(Opcode::MOV) || !is_register(n[0], 0) || !direct ||
        (pk == Kind::Register && pw == n[0].word[0]) ||
        n[1].op != static_cast<uint8_t>(Opcode::STRCAT) || !same_register(n[1], 0, n[0], 0) ||
        (!is_source(n[1].kind[1]) && n[1].kind[1] != Kind::Text) ||
        n[2].op != static_cast<uint8_t>(Opcode::MOV) || n[2].kind[0] != pk || n[2].word[0] != pw ||
        !same_register(n[2], 1, n[0], 0) || n[2].single == nullptr) {
        return false;
    }
    const int32_t y = n[0].word[0];
    n[0].pattern = fused_append;
    n[0].pattern_count = 3;
    n[0].tail = i + 3;
    n[0].tail_count = 0;
    int32_t j = i + 3;
    for (int32_t steps = 1; steps <= kMaxTail && j < count; ++steps) {
        const DecodedInstruction& t = records[j];
        if (t.single == nullptr) break;
        if (t.op == static_cast<uint8_t>(Opcode::JMP) && t.kind[0] == Kind::Int) {
            if (t.word[0] < 0 || t.word[0] >= code_size) break;
            j = record_index(at, code_size, t.word[0]);
            continue;
        }
        if (t.op == static_cast<uint8_t>(Opcode::MOV) && same_register(t, 0, n[0], 0) &&
            !reads_register(t, 1, y) && is_source(t.kind[1])) {
            n[0].tail_count = steps;
            break;
        }
        if (!leaves_alone(t, y, pk, pw)) break;
        ++j;
    }
    return true;
}

// MOV Rx,i; PUSH Rx; MOV Rx,v; POP Ry, and the MOVs after it that use Ry's cell.
bool choose_pair(DecodedInstruction* records, int32_t i, int32_t count) {
    if (i + 4 > count) return false;
    DecodedInstruction* n = records + i;
    for (int32_t k = 0; k < 4; ++k) {
        if (n[k].single == nullptr) return false;
    }
    if (!is_load(n[0]) || n[1].op != static_cast<uint8_t>(Opcode::PUSH) ||
        !same_register(n[1], 0, n[0], 0) || n[2].op != static_cast<uint8_t>(Opcode::MOV) ||
        !same_register(n[2], 0, n[0], 0) || !is_source(n[2].kind[1]) ||
        reads_register(n[2], 1, n[0].word[0]) || n[3].op != static_cast<uint8_t>(Opcode::POP) ||
        !is_register(n[3], 0) || same_register(n[3], 0, n[0], 0)) {
        return false;
    }
    int32_t length = 4;
    while (length < 6 && i + length < count && n[length].single != nullptr &&
           n[length].op == static_cast<uint8_t>(Opcode::MOV) &&
           (reads_register(n[length], 0, n[3].word[0]) ||
            reads_register(n[length], 1, n[3].word[0]))) {
        ++length;
    }
    n[0].pattern = fused_pair<true>;
    n[0].pattern_count = length;
    return true;
}

// Whether the function at record f starts with PUSH BP; MOV BP,SP on their fast paths.
bool starts_frame(const DecodedInstruction* records, int32_t f, int32_t count) {
    if (f + 1 >= count) return false;
    const DecodedInstruction* entry = records + f;
    return entry[0].op == static_cast<uint8_t>(Opcode::PUSH) && entry[0].kind[0] == Kind::BP &&
           entry[0].single != nullptr && entry[1].op == static_cast<uint8_t>(Opcode::MOV) &&
           entry[1].kind[0] == Kind::BP && entry[1].kind[1] == Kind::SP &&
           entry[1].single != nullptr;
}

// Whether records[c] is a CALL that fused_call without a push takes: to a function of the code
// that starts its frame (its record is the CALL's tail).
bool fused_callee(const DecodedInstruction* records, const int32_t* at, int32_t c, int32_t count,
                  int32_t code_size) {
    const DecodedInstruction& n = records[c];
    return c < count && n.op == static_cast<uint8_t>(Opcode::CALL) && n.single != nullptr &&
           n.word[0] >= 0 && n.word[0] < code_size &&
           starts_frame(records, record_index(at, code_size, n.word[0]), count);
}

// [PUSH a;] CALL f where f starts with PUSH BP; MOV BP,SP, and POP BP; RET.
bool choose_call(DecodedInstruction* records, const int32_t* at, int32_t i, int32_t count,
                 int32_t code_size) {
    DecodedInstruction* n = records + i;
    if (n[0].single == nullptr) return false;
    if (i + 1 < count && n[0].op == static_cast<uint8_t>(Opcode::POP) && n[0].kind[0] == Kind::BP &&
        n[1].op == static_cast<uint8_t>(Opcode::RET) && n[1].single != nullptr) {
        n[0].pattern = fused_return;
        n[0].pattern_count = 2;
        return true;
    }
    const bool push = n[0].op == static_cast<uint8_t>(Opcode::PUSH) && is_source(n[0].kind[0]);
    const int32_t c = push ? 1 : 0;
    if (i + c >= count || n[c].op != static_cast<uint8_t>(Opcode::CALL) || n[c].single == nullptr ||
        n[c].word[0] < 0 || n[c].word[0] >= code_size) {
        return false;
    }
    const int32_t f = record_index(at, code_size, n[c].word[0]);
    if (!starts_frame(records, f, count)) return false;
    if (!push) {
        n[0].pattern = fused_call<false, Kind::Other>;
    } else if (n[0].kind[0] == Kind::Register) {
        n[0].pattern = fused_call<true, Kind::Register>;
    } else if (n[0].kind[0] == Kind::Local) {
        n[0].pattern = fused_call<true, Kind::Local>;
    } else if (n[0].kind[0] == Kind::Int) {
        n[0].pattern = fused_call<true, Kind::Int>;
    } else {
        n[0].pattern = fused_call<true, Kind::Other>;
    }
    n[0].pattern_count = push ? 4 : 3;
    n[0].tail = f;
    return true;
}

// ADD|SUB P,a; MOV Rn,P on a local or global P with an integer a.
bool choose_update(DecodedInstruction* records, int32_t i, int32_t count) {
    if (i + 2 > count) return false;
    DecodedInstruction* n = records + i;
    const bool add = n[0].op == static_cast<uint8_t>(Opcode::ADD);
    if ((!add && n[0].op != static_cast<uint8_t>(Opcode::SUB)) || n[0].single == nullptr ||
        n[1].single == nullptr || !is_int_source(n[0].kind[1]) ||
        (n[0].kind[0] != Kind::Local && n[0].kind[0] != Kind::Global) ||
        n[1].op != static_cast<uint8_t>(Opcode::MOV) || !is_register(n[1], 0) ||
        n[1].kind[1] != n[0].kind[0] || n[1].word[1] != n[0].word[0]) {
        return false;
    }
    const bool local = n[0].kind[0] == Kind::Local;
    n[0].pattern =
        add ? (local ? fused_update<false, Kind::Local> : fused_update<false, Kind::Global>)
            : (local ? fused_update<true, Kind::Local> : fused_update<true, Kind::Global>);
    n[0].pattern_count = 2;
    return true;
}

template <IntOp op> FusedPath load_path(bool push) {
    return push ? fused_load<op, true, true> : fused_load<op, true, false>;
}

// MOV Rn,a; PUSH Rn on their fast paths.
bool is_argument(const DecodedInstruction& mov, const DecodedInstruction& push) {
    return mov.op == static_cast<uint8_t>(Opcode::MOV) && is_register(mov, 0) &&
           is_source(mov.kind[1]) && mov.single != nullptr && push.single != nullptr &&
           push.op == static_cast<uint8_t>(Opcode::PUSH) && same_register(push, 0, mov, 0);
}

// MOV Rn,b; [OP Rn,c with an integer constant c;] [PUSH Rn], at least two of them; pairs of a
// load and its push go on as one step with the ones after them and a call.
bool choose_load(DecodedInstruction* records, const int32_t* at, int32_t i, int32_t count,
                 int32_t code_size) {
    DecodedInstruction* n = records + i;
    if (i + 2 > count || n[0].op != static_cast<uint8_t>(Opcode::MOV) || !is_register(n[0], 0) ||
        !is_source(n[0].kind[1]) || n[0].single == nullptr || n[1].single == nullptr) {
        return false;
    }
    const bool operate = same_register(n[1], 0, n[0], 0) && n[1].kind[1] == Kind::Int;
    const int32_t p = operate ? 2 : 1;
    const bool push = i + p < count && n[p].single != nullptr &&
                      n[p].op == static_cast<uint8_t>(Opcode::PUSH) &&
                      same_register(n[p], 0, n[0], 0);
    FusedPath path = nullptr;
    if (operate) {
        switch (static_cast<Opcode>(n[1].op)) {
        case Opcode::ADD:
            path = load_path<IntOp::Add>(push);
            break;
        case Opcode::SUB:
            path = load_path<IntOp::Sub>(push);
            break;
        case Opcode::MUL:
            path = load_path<IntOp::Mul>(push);
            break;
        case Opcode::SHL:
            path = load_path<IntOp::Shl>(push);
            break;
        case Opcode::AND:
            path = load_path<IntOp::And>(push);
            break;
        default:
            return false;
        }
    } else if (push) {
        // The pairs MOV Rn,a; PUSH Rn that push a call's arguments, and the call after them.
        int32_t pairs = 1;
        while (i + 2 * pairs + 1 < count && is_argument(n[2 * pairs], n[2 * pairs + 1]))
            ++pairs;
        const bool call = fused_callee(records, at, i + 2 * pairs, count, code_size);
        if (pairs > 1 || call) {
            const bool fixed = pairs <= 2;
            n[0].pattern = pairs == 1 ? fused_arguments<1, true>
                           : fixed ? (call ? fused_arguments<2, true> : fused_arguments<2, false>)
                           : call  ? fused_arguments<0, true>
                                   : fused_arguments<0, false>;
            n[0].pattern_count = fixed ? 2 * pairs + (call ? 3 : 0) : 2;
            n[0].tail_count = pairs;
            return true;
        }
        path = fused_load<IntOp::Add, false, true>;
    } else {
        return false;
    }
    n[0].pattern = path;
    n[0].pattern_count = p + (push ? 1 : 0);
    return true;
}

// LGE|LGNE Rd,a,b; JE Rd,0,target.
bool choose_equal_jump(DecodedInstruction* records, int32_t i, int32_t count) {
    DecodedInstruction* n = records + i;
    const bool equal = n[0].op == static_cast<uint8_t>(Opcode::LGE);
    if (i + 2 > count || (!equal && n[0].op != static_cast<uint8_t>(Opcode::LGNE)) ||
        !is_register(n[0], 0) || n[0].single == nullptr || n[1].single == nullptr ||
        n[1].op != static_cast<uint8_t>(Opcode::JE) || !same_register(n[1], 0, n[0], 0) ||
        n[1].kind[1] != Kind::Int || n[1].word[1] != 0 || n[1].kind[2] != Kind::Int) {
        return false;
    }
    n[0].pattern = equal ? fused_equal_jump<true> : fused_equal_jump<false>;
    n[0].pattern_count = 2;
    return true;
}

// SUB Ry,Rx; LGcc Ry.
bool choose_compare_value(DecodedInstruction* records, int32_t i, int32_t count) {
    DecodedInstruction* n = records + i;
    if (i + 2 > count || n[0].op != static_cast<uint8_t>(Opcode::SUB) || !is_register(n[0], 0) ||
        !is_register(n[0], 1) || !same_register(n[1], 0, n[0], 0) || n[0].single == nullptr ||
        n[1].single == nullptr) {
        return false;
    }
    const FusedPath path =
        with_sign(n[1].op, []<Sign sign>() -> FusedPath { return fused_compare_value<sign>; });
    if (path == nullptr) return false;
    n[0].pattern = path;
    n[0].pattern_count = 2;
    return true;
}

// MOV Rx,Ry; POP Ry; OP Ry,Rx.
bool choose_pop_operation(DecodedInstruction* records, int32_t i, int32_t count) {
    DecodedInstruction* n = records + i;
    if (i + 3 > count || n[0].op != static_cast<uint8_t>(Opcode::MOV) || !is_register(n[0], 0) ||
        !is_register(n[0], 1) || n[0].word[0] == n[0].word[1] ||
        n[1].op != static_cast<uint8_t>(Opcode::POP) || !same_register(n[1], 0, n[0], 1) ||
        !same_register(n[2], 0, n[0], 1) || !same_register(n[2], 1, n[0], 0) ||
        n[0].single == nullptr || n[1].single == nullptr || n[2].single == nullptr) {
        return false;
    }
    FusedPath path = nullptr;
    switch (static_cast<Opcode>(n[2].op)) {
    case Opcode::ADD:
        path = fused_pop_operation<IntOp::Add>;
        break;
    case Opcode::SUB:
        path = fused_pop_operation<IntOp::Sub>;
        break;
    case Opcode::MUL:
        path = fused_pop_operation<IntOp::Mul>;
        break;
    case Opcode::DIV:
        path = fused_pop_operation<IntOp::Div>;
        break;
    case Opcode::MOD:
        path = fused_pop_operation<IntOp::Mod>;
        break;
    case Opcode::ANDL:
    case Opcode::ORL: {
        // A && or || that an if or a loop tests takes its JE along.
        const bool jump = i + 4 <= count && n[3].single != nullptr &&
                          n[3].op == static_cast<uint8_t>(Opcode::JE) &&
                          same_register(n[3], 0, n[0], 1) && n[3].kind[1] == Kind::Int &&
                          n[3].word[1] == 0 && n[3].kind[2] == Kind::Int;
        const bool both = n[2].op == static_cast<uint8_t>(Opcode::ANDL);
        path = jump   ? (both ? fused_pop_operation<IntOp::AndL, false, true>
                              : fused_pop_operation<IntOp::OrL, false, true>)
               : both ? fused_pop_operation<IntOp::AndL>
                      : fused_pop_operation<IntOp::OrL>;
        n[0].pattern = path;
        n[0].pattern_count = jump ? 4 : 3;
        return true;
    }
    default:
        return false;
    }
    n[0].pattern = path;
    n[0].pattern_count = 3;
    return true;
}

// Recognises the compiler's sequence starting at records[i] (all of whose instructions have
// fast paths), longest first.
void choose_pattern(DecodedInstruction* records, const int32_t* at, int32_t i, int32_t count,
                    int32_t code_size) {
    DecodedInstruction& d = records[i];
    d.pattern = nullptr;
    d.pattern_count = kNoPattern;
    if (choose_append(records, at, i, count, code_size) || choose_pair(records, i, count) ||
        choose_call(records, at, i, count, code_size) || choose_update(records, i, count) ||
        choose_pop_operation(records, i, count) || choose_compare_value(records, i, count) ||
        choose_equal_jump(records, i, count)) {
        return;
    }
    int32_t fast = 0;
    while (i + fast < count && fast < 5 && records[i + fast].single != nullptr)
        ++fast;
    if (fast < 2 || !is_load(d)) return;
    const DecodedInstruction* n = records + i;
    // The two-load sequences below come first; a load that no other instruction of them
    // follows may go on with a constant operation or a push.
    const bool two_loads = fast >= 3 && is_load(n[1]) && !same_register(n[0], 0, n[1], 0);
    const bool operand =
        is_register(n[1], 0) && !same_register(n[1], 0, n[0], 0) && same_register(n[1], 1, n[0], 0);
    if (!two_loads && !operand && choose_load(records, at, i, count, code_size)) return;
    FusedPath two = nullptr, three = nullptr, four = nullptr;
    const Kind b = n[0].kind[1], a = n[1].kind[1];
    // MOV Rx,b; MOV Ry,a; ...
    if (fast >= 3 && is_load(n[1]) && !same_register(n[0], 0, n[1], 0)) {
        const bool on_ry_rx = same_register(n[2], 0, n[1], 0) && same_register(n[2], 1, n[0], 0);
        if (fast == 5 && on_ry_rx && n[2].op == static_cast<uint8_t>(Opcode::SUB) &&
            condition_path(n[3].op, b, a) != nullptr && same_register(n[3], 0, n[1], 0) &&
            n[4].op == static_cast<uint8_t>(Opcode::JE) && same_register(n[4], 0, n[1], 0) &&
            n[4].kind[1] == Kind::Int && n[4].word[1] == 0 && n[4].kind[2] == Kind::Int) {
            d.pattern = condition_path(n[3].op, b, a);
            d.pattern_count = 5;
            return;
        }
        // The same comparison as a value, pushed or not.
        if (fast >= 4 && on_ry_rx && n[2].op == static_cast<uint8_t>(Opcode::SUB) &&
            condition_path(n[3].op, b, a) != nullptr && same_register(n[3], 0, n[1], 0)) {
            const bool push = fast == 5 && n[4].op == static_cast<uint8_t>(Opcode::PUSH) &&
                              same_register(n[4], 0, n[1], 0);
            d.pattern = condition_value_path(n[3].op, push, b, a);
            d.pattern_count = push ? 5 : 4;
            return;
        }
        if (on_ry_rx && operation_paths(n[2].op, b, a, &two, &three, &four)) {
            const bool stores = fast >= 4 && n[3].op == static_cast<uint8_t>(Opcode::MOV) &&
                                is_place(n[3].kind[0]) && same_register(n[3], 1, n[1], 0);
            if (stores && n[3].kind[0] != Kind::Local) {
                four = operation_paths_any(n[2].op);
            }
            d.pattern = stores ? four : three;
            d.pattern_count = stores ? 4 : 3;
            return;
        }
    }
    // MOV Rx,b; OP Ry,Rx
    if (is_register(n[1], 0) && !same_register(n[1], 0, n[0], 0) &&
        same_register(n[1], 1, n[0], 0) &&
        operation_paths(n[1].op, b, Kind::Other, &two, &three, &four)) {
        d.pattern = two;
        d.pattern_count = 2;
    }
}

// --- the threaded loop -------------------------------------------------------------------------

// The fast paths and fused steps the threaded loop executes in place, each with a handler of its
// own: X(name, path) for one instruction, Y(name, path, threaded path) for a fused step (the
// threaded form of an indexed store leaves the MOVs after it to their own handlers). Any other
// path runs through its pointer, and a record without one goes to the simple path.
#define LQ_K(a) Kind::a
#define LQ_MOV_ROW(X, a)                                                                           \
    X(mov_##a##_Int, (fast_mov<LQ_K(a), Kind::Int>))                                               \
    X(mov_##a##_Register, (fast_mov<LQ_K(a), Kind::Register>))                                     \
    X(mov_##a##_Local, (fast_mov<LQ_K(a), Kind::Local>))                                           \
    X(mov_##a##_Global, (fast_mov<LQ_K(a), Kind::Global>))                                         \
    X(mov_##a##_Other, (fast_mov<LQ_K(a), Kind::Other>))
#define LQ_OP_ROW(X, op, a)                                                                        \
    X(op_##op##_##a##_Int, (fast_int_op<IntOp::op, LQ_K(a), Kind::Int>))                           \
    X(op_##op##_##a##_Register, (fast_int_op<IntOp::op, LQ_K(a), Kind::Register>))                 \
    X(op_##op##_##a##_Local, (fast_int_op<IntOp::op, LQ_K(a), Kind::Local>))                       \
    X(op_##op##_##a##_Other, (fast_int_op<IntOp::op, LQ_K(a), Kind::Other>))
#define LQ_OP_SOME(X, op)                                                                          \
    X(op_##op##_Register_Int, (fast_int_op<IntOp::op, Kind::Register, Kind::Int>))                 \
    X(op_##op##_Register_Register, (fast_int_op<IntOp::op, Kind::Register, Kind::Register>))       \
    X(op_##op##_Local_Int, (fast_int_op<IntOp::op, Kind::Local, Kind::Int>))                       \
    X(op_##op##_Other_Other, (fast_int_op<IntOp::op, Kind::Other, Kind::Other>))
#define LQ_OP_FEW(X, op)                                                                           \
    X(op_##op##_Register_Register, (fast_int_op<IntOp::op, Kind::Register, Kind::Register>))       \
    X(op_##op##_Other_Other, (fast_int_op<IntOp::op, Kind::Other, Kind::Other>))
#define LQ_OP_COMMON(X, op)                                                                        \
    LQ_OP_ROW(X, op, Register) LQ_OP_ROW(X, op, Local) LQ_OP_ROW(X, op, Other)
#define LQ_OP_RARE(X, op)                                                                          \
    X(op_##op##_Register_Int, (fast_int_op<IntOp::op, Kind::Register, Kind::Int>))                 \
    X(op_##op##_Register_Register, (fast_int_op<IntOp::op, Kind::Register, Kind::Register>))       \
    X(op_##op##_Other_Other, (fast_int_op<IntOp::op, Kind::Other, Kind::Other>))
#define LQ_CONVERT(X, c)                                                                           \
    X(convert_##c##_Register, (fast_convert<Convert::c, Kind::Register>))                          \
    X(convert_##c##_Local, (fast_convert<Convert::c, Kind::Local>))                                \
    X(convert_##c##_Other, (fast_convert<Convert::c, Kind::Other>))
#define LQ_TEST(X, s)                                                                              \
    X(test_##s##_Register, (fast_test<Sign::s, Kind::Register>))                                   \
    X(test_##s##_Other, (fast_test<Sign::s, Kind::Other>))
#define LQ_COMPARE(X, n, e)                                                                        \
    X(compare_##n##_Register_Register, (fast_compare<e, Kind::Register, Kind::Register>))          \
    X(compare_##n##_Register_Int, (fast_compare<e, Kind::Register, Kind::Int>))                    \
    X(compare_##n##_Other_Other, (fast_compare<e, Kind::Other, Kind::Other>))
#define LQ_JUMP_EQUAL_ROW(X, n, e, a)                                                              \
    X(jump_##n##_##a##_Int, (fast_jump_equal<e, LQ_K(a), Kind::Int>))                              \
    X(jump_##n##_##a##_Register, (fast_jump_equal<e, LQ_K(a), Kind::Register>))                    \
    X(jump_##n##_##a##_Other, (fast_jump_equal<e, LQ_K(a), Kind::Other>))
#define LQ_JUMP_EQUAL(X, n, e)                                                                     \
    LQ_JUMP_EQUAL_ROW(X, n, e, Register)                                                           \
    LQ_JUMP_EQUAL_ROW(X, n, e, Local) LQ_JUMP_EQUAL_ROW(X, n, e, Other)
#define LQ_JUMP_ORDER(X, o)                                                                        \
    X(order_##o##_Register_Int, (fast_jump_order<Order::o, Kind::Register, Kind::Int>))            \
    X(order_##o##_Register_Register, (fast_jump_order<Order::o, Kind::Register, Kind::Register>))  \
    X(order_##o##_Local_Int, (fast_jump_order<Order::o, Kind::Local, Kind::Int>))                  \
    X(order_##o##_Other_Other, (fast_jump_order<Order::o, Kind::Other, Kind::Other>))
#define LQ_SIGNS(M, X) M(X, Zero) M(X, Positive) M(X, NotNegative) M(X, Negative) M(X, NotPositive)

#define LQ_THREADED_SINGLES(X)                                                                     \
    LQ_MOV_ROW(X, Register)                                                                        \
    LQ_MOV_ROW(X, Local)                                                                           \
    LQ_MOV_ROW(X, Global)                                                                          \
    LQ_MOV_ROW(X, GlobalByRegister)                                                                \
    X(mov_Other_Other, (fast_mov<Kind::Other, Kind::Other>))                                       \
    X(mov_bp, (fast_mov_bp))                                                                       \
    X(mov_sp, (fast_mov_sp))                                                                       \
    LQ_OP_SOME(X, Add)                                                                             \
    LQ_OP_SOME(X, Sub)                                                                             \
    LQ_OP_FEW(X, Mul)                                                                              \
    LQ_OP_FEW(X, Div)                                                                              \
    LQ_OP_FEW(X, Mod)                                                                              \
    X(add_sp, (fast_move_sp<false>))                                                               \
    X(sub_sp, (fast_move_sp<true>))                                                                \
    X(convert_ToInt_Other, (fast_convert<Convert::ToInt, Kind::Other>))                            \
    X(convert_ToFloat_Other, (fast_convert<Convert::ToFloat, Kind::Other>))                        \
    X(convert_Negate_Other, (fast_convert<Convert::Negate, Kind::Other>))                          \
    X(strlen_Register_Local, (fast_strlen<Kind::Register, Kind::Local>))                           \
    X(strlen_Other_Other, (fast_strlen<Kind::Other, Kind::Other>))                                 \
    X(strchr_Register_Local, (fast_strchr<Kind::Register, Kind::Local>))                           \
    X(strchr_Other_Other, (fast_strchr<Kind::Other, Kind::Other>))                                 \
    LQ_SIGNS(LQ_TEST, X)                                                                           \
    X(compare_equal_Register_Register, (fast_compare<true, Kind::Register, Kind::Register>))       \
    X(compare_equal_Other_Other, (fast_compare<true, Kind::Other, Kind::Other>))                   \
    X(compare_unequal_Register_Register, (fast_compare<false, Kind::Register, Kind::Register>))    \
    X(compare_unequal_Other_Other, (fast_compare<false, Kind::Other, Kind::Other>))                \
    X(jmp, (fast_jmp))                                                                             \
    X(jmp_fixed, (fast_jmp_fixed))                                                                 \
    X(jump_equal_Register_Int, (fast_jump_equal<true, Kind::Register, Kind::Int>))                 \
    X(jump_equal_Other_Other, (fast_jump_equal<true, Kind::Other, Kind::Other>))                   \
    X(jump_unequal_Register_Int, (fast_jump_equal<false, Kind::Register, Kind::Int>))              \
    X(jump_unequal_Other_Other, (fast_jump_equal<false, Kind::Other, Kind::Other>))                \
    X(order_GE, (fast_jump_order<Order::GE, Kind::Other, Kind::Other>))                            \
    X(order_LE, (fast_jump_order<Order::LE, Kind::Other, Kind::Other>))                            \
    X(order_G, (fast_jump_order<Order::G, Kind::Other, Kind::Other>))                              \
    X(order_L, (fast_jump_order<Order::L, Kind::Other, Kind::Other>))                              \
    X(call, (fast_call))                                                                           \
    X(ret, (fast_ret))                                                                             \
    X(nop, (fast_nop))                                                                             \
    X(push_Int, (fast_push<Kind::Int>))                                                            \
    X(push_Register, (fast_push<Kind::Register>))                                                  \
    X(push_Local, (fast_push<Kind::Local>))                                                        \
    X(push_Other, (fast_push<Kind::Other>))                                                        \
    X(pop_Register, (fast_pop<Kind::Register>))                                                    \
    X(pop_Local, (fast_pop<Kind::Local>))                                                          \
    X(pop_Other, (fast_pop<Kind::Other>))                                                          \
    X(pop_bp, (fast_pop_bp))                                                                       \
    X(popn, (fast_popn))

// A fused step of the compiler's common registers (Rx = R2, Ry = R1: see reg) stands in for
// its instance that reads the registers' numbers; with other registers the translation takes
// the instance for any kinds instead. Z(instance, fixed instance, any kinds, role).
#define LQ_FIX_CONDITION(Z, s)                                                                     \
    Z((fused_condition<Sign::s, Kind::Int, Kind::Local>),                                          \
      (fused_condition<Sign::s, Kind::Int, Kind::Local, true>),                                    \
      (fused_condition<Sign::s, Kind::Other, Kind::Other>), Loads)                                 \
    Z((fused_condition<Sign::s, Kind::Local, Kind::Local>),                                        \
      (fused_condition<Sign::s, Kind::Local, Kind::Local, true>),                                  \
      (fused_condition<Sign::s, Kind::Other, Kind::Other>), Loads)
#define LQ_FIX_CONDITION_TAIL(Z, s, t, b, a)                                                       \
    Z((fused_condition<Sign::s, Kind::b, Kind::a, false, Tail::t>),                                \
      (fused_condition<Sign::s, Kind::b, Kind::a, true, Tail::t>),                                 \
      (fused_condition<Sign::s, Kind::Other, Kind::Other, false, Tail::t>), Loads)
#define LQ_FIX_CONDITION_VALUE(Z, s)                                                               \
    LQ_FIX_CONDITION_TAIL(Z, s, Value, Int, Local)                                                 \
    LQ_FIX_CONDITION_TAIL(Z, s, Value, Local, Local)                                               \
    LQ_FIX_CONDITION_TAIL(Z, s, Push, Int, Local)                                                  \
    LQ_FIX_CONDITION_TAIL(Z, s, Push, Local, Local)
#define LQ_FIX_OPERATION_KINDS(Z, op, st, b, a)                                                    \
    Z((fused_operation<IntOp::op, st, LQ_K(b), LQ_K(a)>),                                          \
      (fused_operation<IntOp::op, st, LQ_K(b), LQ_K(a), true>),                                    \
      (fused_operation<IntOp::op, st, Kind::Other, Kind::Other>), Loads)
#define LQ_FIX_OPERATION_STORE(Z, op, st)                                                          \
    LQ_FIX_OPERATION_KINDS(Z, op, st, Local, Local)                                                \
    LQ_FIX_OPERATION_KINDS(Z, op, st, Register, Local)                                             \
    LQ_FIX_OPERATION_KINDS(Z, op, st, Int, Local)                                                  \
    LQ_FIX_OPERATION_KINDS(Z, op, st, Local, Other)                                                \
    LQ_FIX_OPERATION_KINDS(Z, op, st, Other, Local)
#define LQ_FIX_OPERAND(Z, op, b)                                                                   \
    Z((fused_operand<IntOp::op, Kind::b>), (fused_operand<IntOp::op, Kind::b, true>),              \
      (fused_operand<IntOp::op, Kind::Other>), Loads)
#define LQ_FIX_OFTEN(Z, op)                                                                        \
    LQ_FIX_OPERATION_STORE(Z, op, false)                                                           \
    LQ_FIX_OPERATION_STORE(Z, op, true)                                                            \
    LQ_FIX_OPERAND(Z, op, Int)                                                                     \
    LQ_FIX_OPERAND(Z, op, Local)                                                                   \
    Z((fused_pop_operation<IntOp::op>), (fused_pop_operation<IntOp::op, true>),                    \
      (fused_pop_operation<IntOp::op>), PopOperation)
#define LQ_FIX_UPDATE(Z, sub, p)                                                                   \
    Z((fused_update<sub, Kind::p>), (fused_update<sub, Kind::p, true>),                            \
      (fused_update<sub, Kind::p>), Update)
#define LQ_FIXED_REGISTERS(Z)                                                                      \
    LQ_SIGNS(LQ_FIX_CONDITION, Z)                                                                  \
    LQ_SIGNS(LQ_FIX_CONDITION_VALUE, Z)                                                            \
    LQ_FIX_OFTEN(Z, Add)                                                                           \
    LQ_FIX_OFTEN(Z, Sub)                                                                           \
    LQ_FIX_OFTEN(Z, Mul)                                                                           \
    LQ_FIX_OPERAND(Z, Div, Int)                                                                    \
    LQ_FIX_OPERAND(Z, Mod, Int)                                                                    \
    LQ_FIX_UPDATE(Z, false, Local)                                                                 \
    LQ_FIX_UPDATE(Z, false, Global)                                                                \
    LQ_FIX_UPDATE(Z, true, Local)                                                                  \
    LQ_FIX_UPDATE(Z, true, Global)

#define LQ_CONDITION(Y, s)                                                                         \
    Y(condition_##s##_Int_Local, (fused_condition<Sign::s, Kind::Int, Kind::Local, true>),         \
      (fused_condition<Sign::s, Kind::Int, Kind::Local, true>))                                    \
    Y(condition_##s##_Local_Local, (fused_condition<Sign::s, Kind::Local, Kind::Local, true>),     \
      (fused_condition<Sign::s, Kind::Local, Kind::Local, true>))                                  \
    Y(condition_##s##_Other_Other, (fused_condition<Sign::s, Kind::Other, Kind::Other>),           \
      (fused_condition<Sign::s, Kind::Other, Kind::Other>))
#define LQ_CONDITION_TAIL(Y, s, t, b, a, f)                                                        \
    Y(condition_##t##_##s##_##b##_##a, (fused_condition<Sign::s, Kind::b, Kind::a, f, Tail::t>),   \
      (fused_condition<Sign::s, Kind::b, Kind::a, f, Tail::t>))
#define LQ_CONDITION_VALUE(Y, s)                                                                   \
    LQ_CONDITION_TAIL(Y, s, Value, Int, Local, true)                                               \
    LQ_CONDITION_TAIL(Y, s, Value, Local, Local, true)                                             \
    LQ_CONDITION_TAIL(Y, s, Value, Other, Other, false)                                            \
    LQ_CONDITION_TAIL(Y, s, Push, Int, Local, true)                                                \
    LQ_CONDITION_TAIL(Y, s, Push, Local, Local, true)                                              \
    LQ_CONDITION_TAIL(Y, s, Push, Other, Other, false)
#define LQ_OPERATION_KINDS(Y, op, st, b, a, f)                                                     \
    Y(operation_##op##_##st##_##b##_##a, (fused_operation<IntOp::op, st, LQ_K(b), LQ_K(a), f>),    \
      (fused_operation<IntOp::op, st, LQ_K(b), LQ_K(a), f>))
#define LQ_OPERATION_COMMON(Y, op, st)                                                             \
    LQ_OPERATION_KINDS(Y, op, st, Local, Local, true)                                              \
    LQ_OPERATION_KINDS(Y, op, st, Register, Local, true)                                           \
    LQ_OPERATION_KINDS(Y, op, st, Int, Local, true)                                                \
    LQ_OPERATION_KINDS(Y, op, st, Local, Other, true)                                              \
    LQ_OPERATION_KINDS(Y, op, st, Other, Local, true)                                              \
    LQ_OPERATION_KINDS(Y, op, st, Other, Other, false)
#define LQ_OPERATION(Y, op)                                                                        \
    LQ_OPERATION_KINDS(Y, op, false, Other, Other, false)                                          \
    LQ_OPERATION_KINDS(Y, op, true, Other, Other, false)                                           \
    Y(operand_##op##_Int, (fused_operand<IntOp::op, Kind::Int, true>),                             \
      (fused_operand<IntOp::op, Kind::Int, true>))                                                 \
    Y(operand_##op##_Other, (fused_operand<IntOp::op, Kind::Other>),                               \
      (fused_operand<IntOp::op, Kind::Other>))
#define LQ_OPERATION_OFTEN(Y, op)                                                                  \
    LQ_OPERATION_COMMON(Y, op, false)                                                              \
    LQ_OPERATION_COMMON(Y, op, true)                                                               \
    Y(operand_##op##_Int, (fused_operand<IntOp::op, Kind::Int, true>),                             \
      (fused_operand<IntOp::op, Kind::Int, true>))                                                 \
    Y(operand_##op##_Local, (fused_operand<IntOp::op, Kind::Local, true>),                         \
      (fused_operand<IntOp::op, Kind::Local, true>))                                               \
    Y(operand_##op##_Other, (fused_operand<IntOp::op, Kind::Other>),                               \
      (fused_operand<IntOp::op, Kind::Other>))                                                     \
    Y(pop_operation_fixed_##op, (fused_pop_operation<IntOp::op, true>),                            \
      (fused_pop_operation<IntOp::op, true>))
#define LQ_LOAD(Y, op)                                                                             \
    Y(load_##op, (fused_load<IntOp::op, true, false>), (fused_load<IntOp::op, true, false>))       \
    Y(load_push_##op, (fused_load<IntOp::op, true, true>), (fused_load<IntOp::op, true, true>))
#define LQ_POP_OPERATION(Y, op)                                                                    \
    Y(pop_operation_##op, (fused_pop_operation<IntOp::op>), (fused_pop_operation<IntOp::op>))
#define LQ_COMPARE_VALUE(Y, s)                                                                     \
    Y(compare_value_##s, (fused_compare_value<Sign::s>), (fused_compare_value<Sign::s>))
#define LQ_CALL(Y, n, p, a) Y(call_##n, (fused_call<p, Kind::a>), (fused_call<p, Kind::a>))

#define LQ_THREADED_FUSED(Y)                                                                       \
    LQ_SIGNS(LQ_CONDITION, Y)                                                                      \
    LQ_SIGNS(LQ_CONDITION_VALUE, Y)                                                                \
    LQ_OPERATION_OFTEN(Y, Add)                                                                     \
    LQ_OPERATION_OFTEN(Y, Sub)                                                                     \
    LQ_OPERATION_OFTEN(Y, Mul)                                                                     \
    LQ_OPERATION(Y, Div)                                                                           \
    LQ_OPERATION(Y, Mod)                                                                           \
    Y(update_add_Local, (fused_update<false, Kind::Local>), (fused_update<false, Kind::Local>))    \
    Y(update_add_Global, (fused_update<false, Kind::Global>), (fused_update<false, Kind::Global>)) \
    Y(update_sub_Local, (fused_update<true, Kind::Local>), (fused_update<true, Kind::Local>))      \
    Y(update_sub_Global, (fused_update<true, Kind::Global>), (fused_update<true, Kind::Global>))   \
    Y(update_add_fixed_Local, (fused_update<false, Kind::Local, true>),                            \
      (fused_update<false, Kind::Local, true>))                                                    \
    Y(update_add_fixed_Global, (fused_update<false, Kind::Global, true>),                          \
      (fused_update<false, Kind::Global, true>))                                                   \
    Y(update_sub_fixed_Local, (fused_update<true, Kind::Local, true>),                             \
      (fused_update<true, Kind::Local, true>))                                                     \
    Y(update_sub_fixed_Global, (fused_update<true, Kind::Global, true>),                           \
      (fused_update<true, Kind::Global, true>))                                                    \
    LQ_LOAD(Y, Add)                                                                                \
    LQ_LOAD(Y, Sub)                                                                                \
    LQ_LOAD(Y, Mul)                                                                                \
    Y(load_push, (fused_load<IntOp::Add, false, true>), (fused_load<IntOp::Add, false, true>))     \
    Y(arguments_one_call, (fused_arguments<1, true>), (fused_arguments<1, true>))                  \
    Y(arguments_two, (fused_arguments<2, false>), (fused_arguments<2, false>))                     \
    Y(arguments_two_call, (fused_arguments<2, true>), (fused_arguments<2, true>))                  \
    Y(arguments, (fused_arguments<0, false>), (fused_arguments<0, false>))                         \
    Y(arguments_call, (fused_arguments<0, true>), (fused_arguments<0, true>))                      \
    LQ_POP_OPERATION(Y, Add)                                                                       \
    LQ_POP_OPERATION(Y, Sub)                                                                       \
    LQ_POP_OPERATION(Y, Mul)                                                                       \
    LQ_POP_OPERATION(Y, Div)                                                                       \
    LQ_POP_OPERATION(Y, Mod)                                                                       \
    LQ_POP_OPERATION(Y, AndL)                                                                      \
    LQ_POP_OPERATION(Y, OrL)                                                                       \
    Y(pop_operation_jump_AndL, (fused_pop_operation<IntOp::AndL, false, true>),                    \
      (fused_pop_operation<IntOp::AndL, false, true>))                                             \
    Y(pop_operation_jump_OrL, (fused_pop_operation<IntOp::OrL, false, true>),                      \
      (fused_pop_operation<IntOp::OrL, false, true>))                                              \
    LQ_SIGNS(LQ_COMPARE_VALUE, Y)                                                                  \
    Y(pair, (fused_pair<true>), (fused_pair<false>))                                               \
    Y(equal_jump, (fused_equal_jump<true>), (fused_equal_jump<true>))                              \
    Y(unequal_jump, (fused_equal_jump<false>), (fused_equal_jump<false>))                          \
    LQ_CALL(Y, bare, false, Other)                                                                 \
    LQ_CALL(Y, push_Register, true, Register)                                                      \
    LQ_CALL(Y, push_Local, true, Local)                                                            \
    LQ_CALL(Y, push_Int, true, Int)                                                                \
    LQ_CALL(Y, push_Other, true, Other)                                                            \
    Y(return, (fused_return), (fused_return))

// Handler numbers: the simple path, a fast path or a fused step run through its pointer, then
// the listed ones.
enum : uint16_t {
    kHandlerSimple,
    kHandlerSingle,
    kHandlerFused,
#define LQ_HANDLER_SINGLE(name, path) kHandler_##name,
#define LQ_HANDLER_FUSED(name, path, threaded) kHandler_##name,
    LQ_THREADED_SINGLES(LQ_HANDLER_SINGLE) LQ_THREADED_FUSED(LQ_HANDLER_FUSED)
#undef LQ_HANDLER_SINGLE
#undef LQ_HANDLER_FUSED
        kHandlerCount
};

#define LQ_SINGLE_POINTER(name, path) path,
#define LQ_FUSED_POINTER(name, path, threaded) path,
const FastPath kThreadedSingles[] = {LQ_THREADED_SINGLES(LQ_SINGLE_POINTER)};
const FusedPath kThreadedFused[] = {LQ_THREADED_FUSED(LQ_FUSED_POINTER)};
#undef LQ_SINGLE_POINTER
#undef LQ_FUSED_POINTER
constexpr int32_t kSingleCount = sizeof(kThreadedSingles) / sizeof(kThreadedSingles[0]);
constexpr int32_t kFusedCount = sizeof(kThreadedFused) / sizeof(kThreadedFused[0]);
static_assert(3 + kSingleCount + kFusedCount == kHandlerCount);

// The handler of a path's address, from a table filled once (the translation asks for every
// record): open addressing on the address.
struct HandlerKey {
    uintptr_t path;
    uint16_t handler;
};

constexpr int32_t kKeyCount = kSingleCount + kFusedCount;
constexpr uint32_t kKeySlots = 1024;
static_assert(kKeyCount * 2 <= static_cast<int32_t>(kKeySlots));

inline uint32_t key_slot(uintptr_t path) {
    return static_cast<uint32_t>((static_cast<uint64_t>(path) * 0x9E3779B97F4A7C15ull) >> 54);
}

const HandlerKey* handler_keys() {
    static HandlerKey keys[kKeySlots];
    static const bool filled = [] {
        auto add = [](uintptr_t path, int32_t handler) {
            uint32_t i = key_slot(path);
            while (keys[i].path != 0 && keys[i].path != path)
                i = (i + 1) & (kKeySlots - 1);
            keys[i] = {path, static_cast<uint16_t>(handler)};
        };
        for (int32_t i = 0; i < kSingleCount; ++i)
            add(reinterpret_cast<uintptr_t>(kThreadedSingles[i]), 3 + i);
        for (int32_t i = 0; i < kFusedCount; ++i)
            add(reinterpret_cast<uintptr_t>(kThreadedFused[i]), 3 + kSingleCount + i);
        return true;
    }();
    (void)filled;
    return keys;
}

// The handler listed for `path`, or `otherwise`.
uint16_t handler_of(uintptr_t path, uint16_t otherwise) {
    const HandlerKey* keys = handler_keys();
    for (uint32_t i = key_slot(path); keys[i].path != 0; i = (i + 1) & (kKeySlots - 1)) {
        if (keys[i].path == path) return keys[i].handler;
    }
    return otherwise;
}

uint16_t single_handler_of(FastPath path) {
    if (path == nullptr) return kHandlerSimple;
    return handler_of(reinterpret_cast<uintptr_t>(path), kHandlerSingle);
}

uint16_t fused_handler_of(FusedPath path) {
    return handler_of(reinterpret_cast<uintptr_t>(path), kHandlerFused);
}

enum class Role { Loads, PopOperation, Update };

struct FixedRegisters {
    FusedPath instance;
    FusedPath fixed;
    FusedPath any;
    Role role;
};

#define LQ_FIXED_ENTRY(instance, fixed, any, role) {instance, fixed, any, Role::role},
const FixedRegisters kFixedRegisters[] = {LQ_FIXED_REGISTERS(LQ_FIXED_ENTRY)};
#undef LQ_FIXED_ENTRY

// Whether the registers of a fused step starting at `d` are the ones its fixed instance assumes.
bool registers_fixed(const DecodedInstruction* d, Role role) {
    switch (role) {
    case Role::Loads:
        return d[0].word[0] == 2 && d[1].word[0] == 1;
    case Role::PopOperation:
        return d[0].word[0] == 2 && d[0].word[1] == 1;
    case Role::Update:
        return d[1].word[0] == 1;
    }
    return false;
}

// Gives a fused step of an instance with a fixed copy that copy where the registers fit, and
// the instance for any kinds where they do not (that one has a handler of its own).
void fix_registers(DecodedInstruction* records, int32_t count) {
    constexpr int32_t n = sizeof(kFixedRegisters) / sizeof(kFixedRegisters[0]);
    // The table sorted once by the instance's address, halved for every fused step.
    static FixedRegisters sorted[n];
    static const bool ready = [] {
        for (int32_t i = 0; i < n; ++i) {
            const FixedRegisters entry = kFixedRegisters[i];
            int32_t j = i;
            for (; j > 0 && reinterpret_cast<uintptr_t>(sorted[j - 1].instance) >
                                reinterpret_cast<uintptr_t>(entry.instance);
                 --j) {
                sorted[j] = sorted[j - 1];
            }
            sorted[j] = entry;
        }
        return true;
    }();
    (void)ready;
    for (int32_t i = 0; i < count; ++i) {
        DecodedInstruction& d = records[i];
        if (d.pattern == nullptr) continue;
        const uintptr_t key = reinterpret_cast<uintptr_t>(d.pattern);
        int32_t low = 0, high = n;
        while (low < high) {
            const int32_t middle = (low + high) / 2;
            if (reinterpret_cast<uintptr_t>(sorted[middle].instance) < key) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low < n && reinterpret_cast<uintptr_t>(sorted[low].instance) == key) {
            d.pattern = registers_fixed(&d, sorted[low].role) ? sorted[low].fixed : sorted[low].any;
        }
    }
}

void assign_handlers(DecodedInstruction* records, int32_t count) {
    fix_registers(records, count);
    for (int32_t i = 0; i <= count; ++i) {
        DecodedInstruction& d = records[i];
        d.single_handler = single_handler_of(d.single);
        d.handler = d.pattern != nullptr ? fused_handler_of(d.pattern) : d.single_handler;
    }
}

// The run's state of thread `t`, which the fast paths keep until the simple path takes over.
inline Run run_state(VirtualMachine* vm, ScriptThread* t, const DecodedInstruction* empty) {
    return Run{vm,    t,     t->registers,   vm->cells,   vm->cell_count, vm->code_size,
               t->sp, t->bp, vm->decoded_at, vm->decoded, empty,          nullptr,
               0};
}

// The plain loop over the records from `d` (the fallback without threaded dispatch, and the
// reference the threaded loop is tested against): every fast path and fused step through its
// pointer. Gives the record the simple path must take over at; `*slice_done` when the budget
// ran out first.
const DecodedInstruction* run_plain(Run& r, const DecodedInstruction* d, int32_t* budget,
                                    bool* slice_done) {
    // `left` counts down and stays positive: a run without a limit counts from the largest
    // count and starts again at 0. A record whose fused sequence the count covers takes it.
    const bool unlimited = *budget < 0;
    int32_t left = unlimited ? kUnlimitedCount : *budget;
    for (;;) {
        if (left >= d->pattern_count) {
            r.limit = left;
            const int32_t done = d->pattern(r, d);
            if (done > 0) {
                d = r.next;
                if ((left -= done) == 0) {
                    if (!unlimited) {
                        *slice_done = true;
                        break;
                    }
                    left = kUnlimitedCount;
                }
                continue;
            }
        }
        if (d->single == nullptr) break;
        const DecodedInstruction* next = d->single(r, *d);
        if (next == nullptr) break;
        d = next;
        if (--left == 0) {
            if (!unlimited) {
                *slice_done = true;
                break;
            }
            left = kUnlimitedCount;
        }
    }
    *budget = unlimited ? -1 : left;
    return d;
}

#if defined(__GNUC__) && !defined(LQ_VM_PLAIN_DISPATCH)
#define LQ_THREADED_DISPATCH 1
#endif

#ifdef LQ_THREADED_DISPATCH
// The same loop with threaded dispatch: every handler ends with the jump to the next record's
// handler, and the run's state (the record, the budget, sp and bp) stays in locals: `r` never
// has its address taken here (the paths run through their pointers are the caller's). The
// thread's ip, sp and bp are written back on the way out.
[[gnu::flatten]] const DecodedInstruction* run_threaded(VirtualMachine* vm, ScriptThread* t,
                                                        const DecodedInstruction* d,
                                                        const DecodedInstruction* empty,
                                                        int32_t* budget, bool* slice_done,
                                                        int32_t more, int32_t* extra) {
    static void* const kHandlers[] = {&&simple, &&single, &&fused,
#define LQ_LABEL_SINGLE(name, path) &&single_##name,
#define LQ_LABEL_FUSED(name, path, threaded) &&fused_##name,
                                      LQ_THREADED_SINGLES(LQ_LABEL_SINGLE)
                                          LQ_THREADED_FUSED(LQ_LABEL_FUSED)
#undef LQ_LABEL_SINGLE
#undef LQ_LABEL_FUSED
    };
    static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kHandlerCount);
    Run r = run_state(vm, t, empty);
    const bool unlimited = *budget < 0;
    const int32_t slice = *budget;
    int32_t left = unlimited ? kUnlimitedCount : slice;
    Next n;
    int32_t done;

#define LQ_DISPATCH() goto* kHandlers[d->handler]
    LQ_DISPATCH();

single:
fused:
    // Through the pointer, by the caller.
    goto simple;

#define LQ_RUN_SINGLE(name, path)                                                                  \
    single_##name : n = path(r, *d);                                                               \
    if (n == nullptr) [[unlikely]]                                                                 \
        goto simple;                                                                               \
    goto single_done;
    LQ_THREADED_SINGLES(LQ_RUN_SINGLE)
#undef LQ_RUN_SINGLE

#define LQ_RUN_FUSED(name, path, threaded)                                                         \
    fused_##name : if (left < d->pattern_count) goto* kHandlers[d->single_handler];                \
    r.limit = left;                                                                                \
    done = threaded(r, d);                                                                         \
    if (done == 0) goto* kHandlers[d->single_handler];                                             \
    goto fused_done;
    LQ_THREADED_FUSED(LQ_RUN_FUSED)
#undef LQ_RUN_FUSED

single_done:
    d = n;
    if (--left == 0) [[unlikely]]
        goto budget_end;
    LQ_DISPATCH();
fused_done:
    d = r.next;
    if ((left -= done) == 0) [[unlikely]]
        goto budget_end;
    // The JMP that ends a loop's body, taken here as its own handler takes it.
    if (d->handler == kHandler_jmp_fixed) {
        d = &r.records[d->tail];
        if (--left == 0) [[unlikely]]
            goto budget_end;
    }
    LQ_DISPATCH();
budget_end:
    if (unlimited) {
        left = kUnlimitedCount;
        LQ_DISPATCH();
    }
    // The next slice of vm_run_slices: since this one started, only fast paths ran, so the
    // thread is as ready as vm_run's checks want it but for the two the paths move.
    if (more > 0 && d != empty && r.sp >= 0 && r.sp <= r.cell_count) {
        --more;
        ++*extra;
        left = slice;
        LQ_DISPATCH();
    }
    *slice_done = true;
simple:
#undef LQ_DISPATCH
    t->ip = d->address;
    t->sp = r.sp;
    t->bp = r.bp;
    *budget = unlimited ? -1 : left;
    return d;
}
#endif

} // namespace

void predecode(VirtualMachine* vm) {
    vm->decoded = nullptr;
    vm->decoded_at = nullptr;
    const int32_t size = vm->code_size;
    // The one comparison per local needs fewer than 2^30 cells (see place).
    if (size <= 0 || vm->cell_count >= (1 << 30)) return;
    // Instructions are decoded up to the end of the code or the first byte that is no opcode,
    // which only the simple path executes.
    int32_t count = 0;
    for (int32_t ip = 0; ip < size;) {
        const int32_t n = opcode_operand_count(vm->code[ip]);
        if (n < 0) break;
        ip += kInstructionHeaderSize + kOperandWordSize * n;
        ++count;
    }
    const int32_t quarters = (size + 3) >> 2;
    auto* at =
        static_cast<int32_t*>(pool_alloc(vm->pool, (quarters + 1) * int32_t{sizeof(int32_t)}));
    if (at == nullptr) return;
    // One record more than instructions: the empty record, for every address that starts no
    // decoded instruction.
    DecodedInstruction* records = nullptr;
    const int64_t bytes = (int64_t{count} + 1) * int64_t{sizeof(DecodedInstruction)};
    if (bytes <= 0x7FFFFFF0) {
        records =
            static_cast<DecodedInstruction*>(pool_alloc(vm->pool, static_cast<int32_t>(bytes)));
    }
    if (records == nullptr) {
        pool_free(vm->pool, at);
        return;
    }
    mem_fill(records, 0, static_cast<int32_t>(bytes));
    for (int32_t i = 0; i <= quarters; ++i)
        at[i] = count;
    int32_t ip = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = vm->code + ip;
        DecodedInstruction& d = records[i];
        d.op = p[0];
        d.address = ip;
        const int32_t operands = opcode_operand_count(d.op);
        d.next = ip + kInstructionHeaderSize + kOperandWordSize * operands;
        for (int32_t k = 0; k < kMaxOperands; ++k) {
            const int32_t type = k < operands ? p[1 + k] : 0;
            d.word[k] = k < operands ? read_word(p + kInstructionHeaderSize + 4 * k) : 0;
            d.kind[k] = k < operands ? kind_of(vm, type, d.word[k]) : Kind::Other;
        }
        // IP, SP and BP come first only where the machine allows them (it stops elsewhere), and
        // the last instruction runs off the code when it goes on to the next one (a conditional
        // jump not taken too): the simple path stops the machine in both cases.
        const int32_t first = operands > 0 ? p[1] : 0;
        const bool register_first = first == kTypeIP || first == kTypeSP || first == kTypeBP;
        const bool allowed = !register_first || takes_register_first(d.op);
        d.single =
            allowed && (d.next < size || never_falls_through(d.op)) ? choose_single(d) : nullptr;
        at[ip >> 2] = i;
        ip = d.next;
    }
    // Only the last instruction goes on to the empty record, at the address decoding stopped.
    records[count].address = ip;
    // A call goes to an instruction of the code, whose record it keeps; any other target is the
    // simple path's.
    for (int32_t i = 0; i < count; ++i) {
        DecodedInstruction& d = records[i];
        if (d.single == fast_jmp && d.kind[0] == Kind::Int && d.word[0] >= 0 && d.word[0] < size) {
            // What fast_jmp finds at run time, found once (a target that is no instruction
            // start is the empty record's, where fast_jmp gives none).
            const int32_t target = record_index(at, size, d.word[0]);
            if (target != count) {
                d.single = fast_jmp_fixed;
                d.tail = target;
            }
            continue;
        }
        if (d.single != fast_call) continue;
        const int32_t target = d.word[0];
        d.tail = target >= 0 && target < size ? record_index(at, size, target) : count;
        if (d.tail == count) d.single = nullptr;
    }
    for (int32_t i = 0; i < count; ++i)
        choose_pattern(records, at, i, count, size);
    records[count].pattern_count = kNoPattern;
    assign_handlers(records, count);
    vm->decoded = records;
    vm->decoded_at = at;
}

void release_predecoded(VirtualMachine* vm) {
    pool_free(vm->pool, vm->decoded);
    pool_free(vm->pool, vm->decoded_at);
    vm->decoded = nullptr;
    vm->decoded_at = nullptr;
}

} // namespace interpreter

namespace interpreter {

namespace {

#ifdef LQ_THREADED_DISPATCH
// One record through its fast path or fused step's pointer (as run_plain does); false when the
// simple path must take it.
bool run_one(Run& r, const DecodedInstruction** at, int32_t* budget, bool* slice_done) {
    const DecodedInstruction* d = *at;
    const bool unlimited = *budget < 0;
    const int32_t left = unlimited ? kUnlimitedCount : *budget;
    int32_t done = 0;
    if (left >= d->pattern_count) {
        r.limit = left;
        done = d->pattern(r, d);
        if (done > 0) d = r.next;
    }
    if (done == 0) {
        if (d->single == nullptr) return false;
        d = d->single(r, *d);
        if (d == nullptr) return false;
        done = 1;
    }
    *at = d;
    if (!unlimited) {
        *budget = left - done;
        *slice_done = *budget == 0;
    }
    return true;
}
#endif

// The common case of ready_to_step, without a call: a thread that may run on and has budget
// left, outside debug mode.
[[gnu::always_inline]] inline bool plainly_ready(const VirtualMachine* vm, const ScriptThread* t,
                                                 int32_t budget) {
    return t != nullptr && t->active && t->ip >= 0 && t->ip < vm->code_size && t->sp >= 0 &&
           t->sp <= vm->cell_count && !vm->halted && !t->suspended && t->sleep_ms == 0 &&
           !vm->debug_enabled && budget != 0;
}

// `budget` stays in a register: its address is never taken (the single step gets a copy).
// With `more`, a slice that runs to its end in the threaded loop from its start goes on with up
// to `more` further ones of the same budget (see vm_run_slices); `*extra` counts them.
RunResult run_predecoded(VirtualMachine* vm, int32_t* budget_left, int32_t more = 0,
                         int32_t* extra = nullptr) {
    int32_t budget = *budget_left;
    ScriptThread* t =
        vm->threads != nullptr && vm->current_thread >= 0 && vm->current_thread < vm->thread_count
            ? &vm->threads[vm->current_thread]
            : nullptr;
    RunResult result = RunResult::RunThreadEnded;
    const DecodedInstruction* records = vm->decoded;
    const int32_t count_at = (vm->code_size + 3) >> 2;
    const DecodedInstruction* empty = &records[vm->decoded_at[count_at]];
    for (;;) {
        if (!plainly_ready(vm, t, budget) && !ready_to_step(vm, t, budget, &result)) break;
        const DecodedInstruction* d = &records[record_index(vm->decoded_at, vm->code_size, t->ip)];
        if (d != empty) {
            bool slice_done = false;
            if (vm->debug_enabled) {
                // Every instruction goes through the breakpoint check; no fused step is taken.
                more = 0;
                Run r = run_state(vm, t, empty);
                if (d->single != nullptr) {
                    const DecodedInstruction* next = d->single(r, *d);
                    if (next != nullptr) {
                        t->ip = next->address;
                        t->sp = r.sp;
                        t->bp = r.bp;
                        if (budget > 0) --budget;
                        continue;
                    }
                }
            } else {
                // Straight on while the fast paths keep the thread in a state that needs no
                // check but the budget's (only the simple path changes the debug mode).
#ifdef LQ_THREADED_DISPATCH
                if (!vm->plain_dispatch) {
                    // The threaded loop hands over the records whose paths it runs through
                    // their pointers.
                    for (;;) {
                        d = run_threaded(vm, t, d, empty, &budget, &slice_done, more, extra);
                        more = 0;
                        const bool by_pointer = d->handler == kHandlerSingle ||
                                                d->handler == kHandlerFused ||
                                                d->single_handler == kHandlerSingle;
                        if (slice_done || !by_pointer) break;
                        Run r = run_state(vm, t, empty);
                        const bool ran = run_one(r, &d, &budget, &slice_done);
                        t->ip = d->address;
                        t->sp = r.sp;
                        t->bp = r.bp;
                        if (!ran || slice_done) break;
                    }
                } else
#endif
                {
                    Run r = run_state(vm, t, empty);
                    d = run_plain(r, d, &budget, &slice_done);
                    t->ip = d->address;
                    t->sp = r.sp;
                    t->bp = r.bp;
                }
                if (slice_done) {
                    result = RunResult::RunSliceDone;
                    break;
                }
            }
        }
        more = 0;
        int32_t stepped = budget;
        const bool go_on = step_instruction(vm, t, &stepped, &result);
        budget = stepped;
        if (!go_on) break;
    }
    *budget_left = budget;
    return result;
}

} // namespace

} // namespace interpreter

RunResult vm_run(VirtualMachine* vm, int32_t budget) {
    if (vm->decoded == nullptr) return vm_run_single_step(vm, budget);
    const int32_t start = budget;
    const RunResult result = interpreter::run_predecoded(vm, &budget);
    vm->last_run_units = start >= 0 ? start - budget : -1;
    return result;
}

RunResult vm_run_slices(VirtualMachine* vm, int32_t budget, int32_t more, int32_t* extra) {
    *extra = 0;
    if (vm->decoded == nullptr || budget <= 0 || more <= 0) return vm_run(vm, budget);
    int32_t left = budget;
    const RunResult result = interpreter::run_predecoded(vm, &left, more, extra);
    vm->last_run_units = budget - left;
    return result;
}

} // namespace lq
