// The simple interpreter: the effect of every opcode and the single-step loop.
//
// This loop is the reference that the pre-decoded machine (predecoded.cpp) must match; that
// machine also hands every case it has no fast path for to step_instruction. Each turn checks
// the thread, decodes one instruction (opcode, three operand type bytes, one word per operand)
// and dispatches on the opcode. Source operands are read as copies that the instruction owns; only
// the destination, the thread registers, the signals and the halted flag change. An error stops the
// machine with its message (or none), leaves the thread at the failing instruction and never ends
// the thread.
#include "foundation/maths.h"
#include "script/vm/interpreter_detail.h"

namespace lq {

namespace interpreter {

namespace {

// The macro keeps only the message of each LQ_VM_FAULTS entry, in list order. step() picks a
// message by using the numeric value of Fault as the index, so the enumerators and this table must
// stay in the same order.
#define LQ_FAULT_MESSAGE(name, message) message,
constexpr const char* kFaultMessages[] = {LQ_VM_FAULTS(LQ_FAULT_MESSAGE)};
#undef LQ_FAULT_MESSAGE

// --- data movement ------------------------------------------------------------------------

Flow op_mov(Exec& x) {
    // The source is copied into x.a before any destination is touched. step() releases x.a, x.b
    // and x.c however a handler returns, so none of the handlers frees its operands, even on an
    // early stop.
    if (!read(x, 1, &x.a)) return stop(x, Fault::MovOutOfMemory);
    switch (x.type[0]) {
    case kTypeIP:
        // Jumped tells step() to keep the ip written here instead of moving to the next
        // instruction. The target is not checked in this case: step() ends the thread on -1 and
        // stops on anything else outside the code.
        if (!is_int(x.a)) return stop(x, Fault::MovIpNotInt);
        x.t->ip = x.a.integer;
        return Flow::Jumped;
    case kTypeSP:
        // The new sp is stored unchecked. ready() refuses a value below 0 or above cell_count
        // before the next instruction can use it.
        if (!is_int(x.a)) return stop(x, Fault::MovSpNotInt);
        x.t->sp = x.a.integer;
        return Flow::Advance;
    case kTypeBP:
        if (!is_int(x.a)) return stop(x, Fault::MovBpNotInt);
        x.t->bp = x.a.integer;
        return Flow::Advance;
    default:
        break;
    }
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::MovCrash);
    // A failed store carries its own fault here, so step() reports that message and does not
    // replace it with the out-of-memory one, which only a Silent stop can receive.
    if (!value_store(x.vm->pool, d, &x.a)) return stop(x, Fault::MovCrash);
    return Flow::Advance;
}

Flow op_push(Exec& x) {
    if (!read(x, 0, &x.a)) return stop(x, Fault::Silent);
    // The stack grows downwards and sp names the cell on top, so sp 0 means full and sp equal to
    // cell_count means empty. With sp 5, a push lowers sp to 4 and writes cell 4.
    if (x.t->sp <= 0) return stop(x, Fault::PushError);
    x.t->sp -= 1;
    if (!value_store(x.vm->pool, &x.vm->cells[x.t->sp], &x.a)) return stop(x, Fault::Silent);
    return Flow::Advance;
}

Flow op_pop(Exec& x) {
    ScriptThread* t = x.t;
    // SP cannot be popped into because the pop itself moves sp. Only the empty stack needs a test
    // here, since ready() has already refused a negative sp.
    if (x.type[0] == kTypeSP || t->sp >= x.vm->cell_count) return stop(x, Fault::PopError);
    VmValue* top = &x.vm->cells[t->sp];
    if (x.type[0] == kTypeIP || x.type[0] == kTypeBP) {
        if (!is_int(*top)) return stop(x, Fault::PopError);
        const int32_t value = top->integer;
        t->sp += 1;
        if (x.type[0] == kTypeBP) {
            t->bp = value;
            return Flow::Advance;
        }
        t->ip = value;
        return Flow::Jumped;
    }
    // The destination is resolved while sp still has its old value, and a bad one stops with the
    // stack unchanged.
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    // Ownership passes from the cell to the local and then to d. Resetting the cell to integer 0
    // in between keeps two cells from owning the same value, and it also works when d is the
    // popped cell itself: the cell is zeroed first and then gets its value back.
    VmValue taken = *top;
    *top = value_int(0);
    value_move(d, &taken);
    t->sp += 1;
    return Flow::Advance;
}

Flow op_popn(Exec& x) {
    if (!read(x, 0, &x.a)) return stop(x, Fault::Silent);
    if (!is_int(x.a)) return stop(x, Fault::PopnError);
    const int32_t n = x.a.integer;
    if (n > 0) {
        // The sum is made in 64 bits because sp plus a large count could overflow 32. The test
        // comes before the loop, so a count that reaches past the stack clears nothing.
        if (int64_t{x.t->sp} + n > x.vm->cell_count) return stop(x, Fault::PopnError);
        for (int32_t i = 0; i < n; ++i)
            value_clear(&x.vm->cells[x.t->sp + i]);
    }
    // A negative count lowers sp; below 0 the next instruction stops the machine.
    const int64_t sp = int64_t{x.t->sp} + n;
    // Clamping to -1 keeps the result within 32 bits and still out of range for ready(). With sp
    // 3, a count of -2 gives 1, while a count of -10 gives -7, which is stored as -1.
    x.t->sp = sp < -1 ? -1 : static_cast<int32_t>(sp);
    return Flow::Advance;
}

Flow op_datacpy(Exec& x) {
    if (!read(x, 0, &x.a) || !read(x, 1, &x.b) || !read(x, 2, &x.c)) {
        return stop(x, Fault::Silent);
    }
    if (!is_int(x.a) || !is_int(x.b) || !is_int(x.c)) return stop(x, Fault::DatacpyParams);
    // The operands are cell indices and a cell count. They are widened to 64 bits so that the end
    // positions computed below cannot wrap round and pass the range test.
    const int64_t to = x.a.integer, from = x.b.integer, count = x.c.integer;
    const int64_t cells = x.vm->cell_count;
    if (to < 0 || from < 0 || to + count > cells || from + count > cells) {
        return stop(x, Fault::OutOfMemoryAccess);
    }
    // A zero or negative count does nothing, but only after the range test: a start index that is
    // negative or beyond the cells still stops the machine.
    if (count <= 0 || to == from) return Flow::Advance;
    // Copying away from the overlap reads every source cell before it is overwritten.
    const bool forward = to < from;
    // Copying 3 cells from 0 to 2 runs backwards, with k = 2, 1, 0: cell 2 goes to 4, 1 to 3 and 0
    // to 2. Running forwards would overwrite cell 2 before it had been read.
    for (int64_t i = 0; i < count; ++i) {
        const int64_t k = forward ? i : count - 1 - i;
        VmValue copy;
        // The copy is completed before the destination cell is touched, so a refused copy leaves
        // that cell as it was. Cells copied in earlier turns keep their new values.
        if (!value_copy(x.vm->pool, &copy, &x.vm->cells[from + k])) return stop(x, Fault::Silent);
        value_move(&x.vm->cells[to + k], &copy);
    }
    return Flow::Advance;
}

Flow op_adr(Exec& x) {
    const VirtualMachine* vm = x.vm;
    const ScriptThread* t = x.t;
    const int32_t type = x.type[1];
    const int32_t word = x.word[1];
    // ADR yields the index of a cell, not its contents. An operand type that matches none of the
    // forms below leaves the index at 0.
    int32_t index = 0;
    if (type == static_cast<int32_t>(OperandCode::Local)) {
        // Locals count downwards from bp: with bp 100, word 3 names cell 97.
        index = wrap_sub(t->bp, word);
    } else if (type == static_cast<int32_t>(OperandCode::Global)) {
        index = word;
    } else if (is_indirect_form(type)) {
        // The cell found first holds an index, not the answer. The local form takes that index as
        // another offset below bp, and the other form uses it as it stands.
        const VmValue* via = index_holder(vm, t, type, word);
        if (via == nullptr || !is_int(*via)) return stop(x, Fault::AdrError);
        index = is_local_form(type) ? wrap_sub(t->bp, via->integer) : via->integer;
    }
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    // The index is stored without a range check; whoever uses it as a cell index has to check it.
    set_int(d, index);
    return Flow::Advance;
}

// --- arithmetic -----------------------------------------------------------------------------

enum class Arith { Add, Sub, Mul, Div };

// d := d (op) a for numbers: integers stay integers (wrapping), a float on either side makes
// the result a float. false for any other pair of types.
bool arith(VmValue* d, const VmValue& a, Arith kind) {
    if (!value_is_numeric(*d) || !value_is_numeric(a)) return false;
    // Two integers give an integer, so 7 / 2 is 3. If either side is a float, both are converted
    // and d changes type, so integer 7 divided by 2.0 leaves the float 3.5 in d.
    if (is_int(*d) && is_int(a)) {
        const int32_t l = d->integer, r = a.integer;
        switch (kind) {
        case Arith::Add:
            d->integer = wrap_add(l, r);
            break;
        case Arith::Sub:
            d->integer = wrap_sub(l, r);
            break;
        case Arith::Mul:
            d->integer = wrap_mul(l, r);
            break;
        // op_div turns away a zero divisor before it calls arith, so l / r never sees r == 0 here.
        // For -2147483648 / -1, the negation wraps and gives -2147483648 again.
        case Arith::Div:
            // The one quotient that does not fit wraps like the other operations.
            d->integer = (r == -1) ? wrap_sub(0, l) : l / r;
            break;
        }
        return true;
    }
    const float l = as_float(*d), r = as_float(a);
    float result = 0.0f;
    switch (kind) {
    case Arith::Add:
        result = l + r;
        break;
    case Arith::Sub:
        result = l - r;
        break;
    case Arith::Mul:
        result = l * r;
        break;
    case Arith::Div:
        result = l / r;
        break;
    }
    *d = value_float(result);
    return true;
}

// ADD and SUB may move IP (relative to the instruction itself), SP or BP.
Flow move_register(Exec& x, bool subtract, Fault ip_fault, Fault sp_fault, Fault bp_fault) {
    // The word is taken before its type is known. That is harmless only because each case below
    // tests is_int before it uses delta.
    const int32_t delta = subtract ? wrap_sub(0, x.a.integer) : x.a.integer;
    switch (x.type[0]) {
    case kTypeIP:
        if (!is_int(x.a)) return stop(x, ip_fault);
        // step() has not moved ip yet, so it still holds the address of this instruction. At
        // address 40, adding 12 continues at 52, and adding 0 runs the same instruction again.
        x.t->ip = wrap_add(x.t->ip, delta);
        return Flow::Jumped;
    case kTypeSP: {
        if (!is_int(x.a)) return stop(x, sp_fault);
        const int32_t sp = wrap_add(x.t->sp, delta);
        // Only a subtraction that takes sp below 0 has its own message. Other results outside the
        // stack are stored and then refused by ready() before the next instruction.
        if (subtract && sp < 0) return stop(x, Fault::SubSpNegative);
        x.t->sp = sp;
        return Flow::Advance;
    }
    // This case means BP: both callers check moves_register first, which lets through only IP, SP
    // and BP.
    default:
        if (!is_int(x.a)) return stop(x, bp_fault);
        x.t->bp = wrap_add(x.t->bp, delta);
        return Flow::Advance;
    }
}

bool moves_register(const Exec& x) {
    return x.type[0] == kTypeIP || x.type[0] == kTypeSP || x.type[0] == kTypeBP;
}

Flow op_add(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::AddCrash);
    // The register forms must leave before dest() is called, because they change the thread's
    // registers and not a cell.
    if (moves_register(x)) {
        return move_register(x, false, Fault::AddIpNotInt, Fault::AddSpNotInt, Fault::AddBpNotInt);
    }
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!arith(d, x.a, Arith::Add)) return stop(x, Fault::AddInvalid);
    return Flow::Advance;
}

Flow op_sub(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::SubOutOfMemory);
    if (moves_register(x)) {
        return move_register(x, true, Fault::SubIpNotInt, Fault::SubSpNotInt, Fault::SubBpNotInt);
    }
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!arith(d, x.a, Arith::Sub)) return stop(x, Fault::SubParams);
    return Flow::Advance;
}

Flow op_mul(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!arith(d, x.a, Arith::Mul)) return stop(x, Fault::MulParams);
    return Flow::Advance;
}

Flow op_div(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    // Integer 0 and float +0.0 share the word value 0.
    if (value_is_numeric(x.a) && x.a.integer == 0) return stop(x, Fault::DivideByZero);
    // A float divisor of -0.0 has its sign bit set, so its word is not 0. It passes the test above
    // and is divided as a float.
    if (!arith(d, x.a, Arith::Div)) return stop(x, Fault::DivParams);
    return Flow::Advance;
}

enum class Bits { Mod, Shl, Shr, And };

// MOD, SHL, SHR and AND work on the word values and keep d's type; one side must be an integer.
// Both must be numbers: the word of a text or block is no number to compute with.
Flow word_op(Exec& x, Bits kind, Fault fault) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    // One side may be a float, and then its raw bit pattern is the word used, not its rounded
    // value. Only d->integer is written below, so d keeps its type.
    if (!value_is_numeric(*d) || !value_is_numeric(x.a) || (!is_int(*d) && !is_int(x.a))) {
        return stop(x, fault);
    }
    const int32_t l = d->integer, r = x.a.integer;
    switch (kind) {
    case Bits::Mod:
        if (r == 0) return stop(x, Fault::Silent);
        // A remainder by -1 is always 0. It is given directly because the lowest integer % -1
        // overflows in C++ and can trap.
        d->integer = (r == -1) ? 0 : l % r;
        break;
    case Bits::Shl:
        // The count is taken modulo 32, so 33 shifts by 1 and 32 leaves the word unchanged.
        // Shifting as unsigned keeps a negative left side well defined.
        d->integer = static_cast<int32_t>(static_cast<uint32_t>(l) << (r & 31));
        break;
    case Bits::Shr:
        // The shift is made on the signed word, so the sign is kept: -8 shifted by 1 gives -4.
        d->integer = l >> (r & 31);
        break;
    case Bits::And:
        d->integer = l & r;
        break;
    }
    return Flow::Advance;
}

enum class Logic { Or, Xor, AndL, OrL };

// OR, XOR, ANDL and ORL: both numbers; d becomes an integer.
Flow logic_op(Exec& x, Logic kind, Fault fault) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    // Two floats are accepted here, unlike in word_op, and their raw words are combined. The check
    // on d also matters for the plain assignment at the end, which must only replace a number.
    if (!value_is_numeric(*d) || !value_is_numeric(x.a)) return stop(x, fault);
    const int32_t l = d->integer, r = x.a.integer;
    int32_t result = 0;
    switch (kind) {
    case Logic::Or:
        result = l | r;
        break;
    case Logic::Xor:
        result = l ^ r;
        break;
    // ANDL and ORL ask only whether each word is zero, where OR combines bits: for 6 and 1, OR
    // gives 7 and ORL gives 1.
    case Logic::AndL:
        result = (l != 0 && r != 0) ? 1 : 0;
        break;
    case Logic::OrL:
        result = (l != 0 || r != 0) ? 1 : 0;
        break;
    }
    *d = value_int(result);
    return Flow::Advance;
}

Flow op_pow(Exec& x) {
    if (!read(x, 1, &x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!value_is_numeric(*d) || !value_is_numeric(x.a)) return stop(x, Fault::PowParams);
    // The types follow the same rule as in arith: two integers stay an integer, and a float on
    // either side makes the result a float.
    if (is_int(*d) && is_int(x.a)) {
        d->integer = int_power(d->integer, x.a.integer);
    } else {
        *d = value_float(static_cast<float>(power(as_float(*d), as_float(x.a))));
    }
    return Flow::Advance;
}

Flow op_trig(Exec& x, bool cosine) {
    if (!read(x, 1, &x.a) || !value_is_numeric(x.a)) return stop(x, Fault::Silent);
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    // The cosine comes from the sine series through cos(r) = sin(pi/2 - r), so r = 0 asks for the
    // sine of pi/2. The subtraction is made in double, and only the result is narrowed to float.
    const double r = as_float(x.a);
    set_float(d, static_cast<float>(sin_series(cosine ? 1.5707963267948966 - r : r)));
    return Flow::Advance;
}

Flow op_int(Exec& x) {
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    // d is both source and destination. A value that is already an integer passes unchanged, and
    // anything that is not a number stops the machine.
    if (is_float(*d)) {
        *d = value_int(truncate_float(d->real));
    } else if (!is_int(*d)) {
        return stop(x, Fault::IntTransform);
    }
    return Flow::Advance;
}

Flow op_flt(Exec& x) {
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (is_int(*d)) {
        *d = value_float(static_cast<float>(d->integer));
    } else if (!is_float(*d)) {
        return stop(x, Fault::FltTransform);
    }
    return Flow::Advance;
}

Flow op_neg(Exec& x) {
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (is_int(*d)) {
        // Negating the lowest integer wraps back to itself instead of overflowing.
        d->integer = wrap_sub(0, d->integer);
    } else if (is_float(*d)) {
        d->real = -d->real;
    } else {
        return stop(x, Fault::NegParams);
    }
    return Flow::Advance;
}

Flow op_inv(Exec& x) {
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!is_int(*d)) return stop(x, Fault::InvParams);
    d->integer = ~d->integer;
    return Flow::Advance;
}

Flow op_not(Exec& x) {
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    if (!value_is_numeric(*d)) return stop(x, Fault::NotParams);
    *d = value_int(d->integer == 0 ? 1 : 0);
    return Flow::Advance;
}

// --- comparisons and jumps ------------------------------------------------------------------

Flow op_jmp(Exec& x) {
    if (!read(x, 0, &x.a)) return stop(x, Fault::Silent);
    if (!is_int(x.a)) return stop(x, Fault::JmpParams);
    return jump(x, x.a.integer, Fault::JmpInvalid);
}

Flow op_jump_equal(Exec& x, bool want_equal) {
    if (!read(x, 0, &x.a) || !read(x, 1, &x.b) || !read(x, 2, &x.c)) {
        return stop(x, Fault::Silent);
    }
    // The target's type is checked before the comparison, so a target that is not an integer stops
    // the machine even when the jump would not be taken.
    if (!is_int(x.c)) return stop(x, Fault::Silent);
    // Values of different types are neither equal nor unequal.
    if (x.a.type != x.b.type || values_equal(x.a, x.b) != want_equal) return Flow::Advance;
    return jump(x, x.c.integer, want_equal ? Fault::JeInvalid : Fault::JneInvalid);
}

Flow op_jump_order(Exec& x, Order order, Fault params, Fault invalid) {
    if (!read(x, 0, &x.a) || !read(x, 1, &x.b) || !read(x, 2, &x.c)) {
        return stop(x, Fault::Silent);
    }
    // Text and memory blocks have no order and stop the machine. Integers and floats may be mixed,
    // because both sides are compared as floats. As with JE, the target must be an integer even if
    // the jump is not taken.
    if (!is_int(x.c) || is_string(x.a) || is_memory(x.a) || is_string(x.b) || is_memory(x.b)) {
        return stop(x, params);
    }
    // A host reference counts as its index.
    const bool take = order_holds(order, as_float(x.a), as_float(x.b));
    if (!take) return Flow::Advance;
    return jump(x, x.c.integer, invalid);
}

Flow op_compare(Exec& x, bool want_equal) {
    if (!read(x, 1, &x.a) || !read(x, 2, &x.b)) return stop(x, Fault::Silent);
    // The destination is resolved only after both sources have been copied, so it may be the same
    // cell as one of them.
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    bool equal;
    // Numbers of different types are compared by value here, so integer 1 equals float 1.0.
    // op_jump_equal differs: with that pair, neither JE nor JNE jumps.
    if (value_is_numeric(x.a) && value_is_numeric(x.b) && x.a.type != x.b.type) {
        equal = as_float(x.a) == as_float(x.b);
    } else {
        equal = values_equal(x.a, x.b);
    }
    // d's old type has not been checked, so set_int replaces it, where handlers that know d is a
    // number assign directly.
    set_int(d, equal == want_equal ? 1 : 0);
    return Flow::Advance;
}

Flow op_test(Exec& x, Sign sign, Fault fault) {
    VmValue* d = dest(x);
    if (d == nullptr) return stop(x, Fault::BadDestination);
    // The sign is read from the word even for a float. This works because the float's sign bit is
    // also the word's sign bit and +0.0 is word 0: 2.5 tests as positive and -2.5 as negative.
    if (!value_is_numeric(*d)) return stop(x, fault);
    *d = value_int(sign_holds(sign, d->integer) ? 1 : 0);
    return Flow::Advance;
}

// --- calls ----------------------------------------------------------------------------------

// The host's result c is the call's cost: with b the budget left after the CALL's own unit,
// a cost beyond b ends the slice (when b is positive), a cost within b is subtracted from it.
void charge_host_call(int32_t* budget, int32_t cost) {
    // With 10 units left, a cost of 1 takes nothing more, a cost of 4 leaves 6 and a cost of 12
    // leaves 0. A negative budget means no limit and is left unchanged.
    const int32_t b = *budget;
    if (b < cost) {
        if (b > 0) *budget = 0;
    } else if (cost > 1) {
        *budget = b - cost;
    }
}

Flow host_call(Exec& x, int32_t index) {
    VirtualMachine* vm = x.vm;
    if (index < 0 || index >= vm->host_count || vm->hosts[index].callback == nullptr) {
        return stop(x, Fault::CallHostNotFound);
    }
    // The callback receives the whole machine and may change current_thread, so the caller's index
    // is saved across the call.
    const int32_t caller = vm->current_thread;
    const int32_t cost = vm->hosts[index].callback(vm, vm->hosts[index].user);
    // Whatever the host did, the rest of this run belongs to the calling thread.
    vm->current_thread = caller;
    // A result of 0 is the host's way to report failure, so it stops the machine before anything
    // is charged.
    if (cost == 0) return stop(x, Fault::CallFunctionCrash);
    charge_host_call(x.budget, cost);
    // step() sets ip from the address it saved before the call, so an ip that the callback wrote
    // into this thread is overwritten.
    return Flow::Advance;
}

Flow op_call(Exec& x) {
    if (!read(x, 0, &x.a)) return stop(x, Fault::Silent);
    if (!is_int(x.a)) return stop(x, Fault::CallParams);
    if (x.type[0] == kTypeHost) return host_call(x, x.a.integer);
    ScriptThread* t = x.t;
    if (t->sp <= 0) return stop(x, Fault::CallError);
    t->sp -= 1;
    // The return address is that of the instruction after the CALL, and op_ret pops it again. The
    // target is not checked here; step() does that once the jump is made.
    set_int(&x.vm->cells[t->sp], t->ip + x.size);
    t->ip = x.a.integer;
    return Flow::Jumped;
}

Flow op_ret(Exec& x) {
    ScriptThread* t = x.t;
    const int32_t cells = x.vm->cell_count;
    // A RET on an empty stack ends the thread normally; it is not an error.
    if (t->sp >= cells) return Flow::End;
    const VmValue& top = x.vm->cells[t->sp];
    if (!is_int(top)) return stop(x, Fault::RetError);
    const int32_t r = top.integer;
    t->sp += 1;
    // The last cell never serves as a return address. With 100 cells and sp 99, the pop brings sp
    // to 100 and the thread ends whatever the cell held. A popped -1 ends it at any depth.
    if (t->sp == cells || r == -1) return Flow::End;
    t->ip = r;
    return Flow::Jumped;
}

// --- threads --------------------------------------------------------------------------------

Flow op_wait(Exec& x, bool budget_was_positive) {
    if (!read(x, 0, &x.a)) return stop(x, Fault::Silent);
    if (!is_int(x.a) || x.a.integer < 0 || x.a.integer >= kVmSignalCount) {
        return stop(x, Fault::WaitIndex);
    }
    // A nonzero signal blocks. ip stays on the WAIT, so the same instruction is tried again on the
    // next run, until the signal is 0.
    if (x.vm->signals[x.a.integer] != 0) return Flow::Block;
    // A WAIT that passes on the last unit of a slice lets the next instruction run too.
    if (budget_was_positive && *x.budget == 0) *x.budget = 1;
    return Flow::Advance;
}

Flow op_signal(Exec& x) {
    if (!read(x, 0, &x.a) || !read(x, 1, &x.b)) return stop(x, Fault::Silent);
    if (!is_int(x.a) || !is_int(x.b) || x.a.integer < 0 || x.a.integer >= kVmSignalCount) {
        return stop(x, Fault::SignalError);
    }
    // Any integer may be stored: 0 lets a WAIT on this signal pass, and every other value blocks
    // it.
    x.vm->signals[x.a.integer] = x.b.integer;
    return Flow::Advance;
}

Flow execute(Exec& x, bool budget_was_positive) {
    switch (static_cast<Opcode>(x.op)) {
    case Opcode::MOV:
        return op_mov(x);
    case Opcode::ADD:
        return op_add(x);
    case Opcode::SUB:
        return op_sub(x);
    case Opcode::DIV:
        return op_div(x);
    case Opcode::MUL:
        return op_mul(x);
    case Opcode::MOD:
        return word_op(x, Bits::Mod, Fault::ModParams);
    case Opcode::SHL:
        return word_op(x, Bits::Shl, Fault::ShlParams);
    case Opcode::SHR:
        return word_op(x, Bits::Shr, Fault::ShrParams);
    case Opcode::AND:
        return word_op(x, Bits::And, Fault::AndParams);
    case Opcode::OR:
        return logic_op(x, Logic::Or, Fault::OrParams);
    case Opcode::XOR:
        return logic_op(x, Logic::Xor, Fault::XorParams);
    case Opcode::ANDL:
        return logic_op(x, Logic::AndL, Fault::AndlParams);
    case Opcode::ORL:
        return logic_op(x, Logic::OrL, Fault::OrlParams);
    case Opcode::POW:
        return op_pow(x);
    case Opcode::SIN:
        return op_trig(x, false);
    case Opcode::COS:
        return op_trig(x, true);
    case Opcode::INT:
        return op_int(x);
    case Opcode::FLT:
        return op_flt(x);
    case Opcode::STRLEN:
        return op_strlen(x);
    case Opcode::STRCAT:
        return op_strcat(x);
    case Opcode::STRREP:
        return op_strrep(x);
    case Opcode::STRCHR:
        return op_strchr(x);
    case Opcode::STRTOI:
        return op_strtoi(x);
    case Opcode::STRTOF:
        return op_strtof(x);
    case Opcode::STRFRI:
        return op_strfri(x);
    case Opcode::STRFRF:
        return op_strfrf(x);
    case Opcode::STRSET:
        return op_strset(x);
    case Opcode::STRFIND:
        return op_strfind(x);
    case Opcode::STRCUT:
        return op_strcut(x);
    case Opcode::STRTMEM:
        return op_strtmem(x);
    case Opcode::ASC:
        return op_asc(x);
    case Opcode::MEMBYTE:
        return op_membyte(x);
    case Opcode::MEMSET:
        return op_memset(x);
    case Opcode::MEMFIND:
        return op_memfind(x);
    case Opcode::MEMLEN:
        return op_memlen(x);
    case Opcode::MEMTRM:
        return op_memtrm(x);
    case Opcode::MEMCAT:
        return op_memcat(x);
    case Opcode::MEMTSTR:
        return op_memtstr(x);
    case Opcode::DATACPY:
        return op_datacpy(x);
    case Opcode::INV:
        return op_inv(x);
    case Opcode::NOT:
        return op_not(x);
    case Opcode::NEG:
        return op_neg(x);
    case Opcode::JMP:
        return op_jmp(x);
    case Opcode::JE:
        return op_jump_equal(x, true);
    case Opcode::JNE:
        return op_jump_equal(x, false);
    case Opcode::JGE:
        return op_jump_order(x, Order::GE, Fault::JgeParams, Fault::JgeInvalid);
    case Opcode::JLE:
        return op_jump_order(x, Order::LE, Fault::JleParams, Fault::JleInvalid);
    case Opcode::JG:
        return op_jump_order(x, Order::G, Fault::JgParams, Fault::JgInvalid);
    case Opcode::JL:
        return op_jump_order(x, Order::L, Fault::JlParams, Fault::JlInvalid);
    case Opcode::LGE:
        return op_compare(x, true);
    case Opcode::LGNE:
        return op_compare(x, false);
    case Opcode::LGZ:
        return op_test(x, Sign::Zero, Fault::LgzParams);
    case Opcode::LGGZ:
        return op_test(x, Sign::Positive, Fault::LggzParams);
    case Opcode::LGGEZ:
        return op_test(x, Sign::NotNegative, Fault::LggezParams);
    case Opcode::LGLZ:
        return op_test(x, Sign::Negative, Fault::LglzParams);
    case Opcode::LGLEZ:
        return op_test(x, Sign::NotPositive, Fault::LglezParams);
    case Opcode::CALL:
        return op_call(x);
    case Opcode::PUSH:
        return op_push(x);
    case Opcode::POP:
        return op_pop(x);
    case Opcode::POPN:
        return op_popn(x);
    case Opcode::ADR:
        return op_adr(x);
    case Opcode::RET:
        return op_ret(x);
    case Opcode::NOP:
        return Flow::Advance;
    case Opcode::BPX:
        // The halt takes effect in ready() before the next instruction. ip has moved past the BPX
        // by then, so resuming does not hit it again.
        if (x.vm->debug_enabled) x.vm->halted = 1;
        return Flow::Advance;
    case Opcode::WAIT:
        return op_wait(x, budget_was_positive);
    case Opcode::SIGNAL:
        return op_signal(x);
    }
    // An opcode byte that matches no case above ends up here and stops the machine.
    return stop(x, Fault::Silent);
}

bool at_breakpoint(const VirtualMachine* vm, int32_t ip) {
    for (int32_t b : vm->breakpoints) {
        // -1 marks an unused breakpoint slot.
        if (b != -1 && b == ip) return true;
    }
    return false;
}

RunResult fail(VirtualMachine* vm, const char* message) {
    vm_error(vm, message);
    return RunResult::RunError;
}

} // namespace

} // namespace interpreter

using namespace interpreter;

int32_t vm_read_operand(VirtualMachine* vm, int32_t type, int32_t word, VmValue* out) {
    ScriptThread* t = vm_current(vm);
    if (t == nullptr) {
        *out = value_int(0);
        return 1;
    }
    OperandRecords records;
    VmValue view;
    read_operand(vm, t, type, word, &view, &records, 0);
    // read_operand may hand back a view, a value that borrows its contents. Only such a value
    // needs a real copy, which can fail; anything else is passed on as it is.
    if (!view.view) {
        *out = view;
        return 1;
    }
    return value_copy(vm->pool, out, &view);
}

VmValue* vm_operand_cell(VirtualMachine* vm, int32_t type, int32_t word) {
    ScriptThread* t = vm_current(vm);
    return t != nullptr ? operand_cell(vm, t, type, word) : nullptr;
}

namespace interpreter {

namespace {

// The bodies of ready_to_step and step_instruction, inlined into the single-step loop below.
[[gnu::always_inline]] inline bool ready(VirtualMachine* vm, ScriptThread* t, int32_t budget,
                                         RunResult* result) {
    // A slot that holds no thread reports so before anything else, whatever its stale
    // registers say.
    if (t == nullptr || !t->active) {
        *result = RunResult::RunThreadEnded;
        return false;
    }
    // sp may equal cell_count, which is the empty stack, but ip must lie strictly inside the code.
    // The handlers rely on both ranges and do not test them again.
    if (t->ip < 0 || t->ip >= vm->code_size || t->sp < 0 || t->sp > vm->cell_count) {
        *result = fail(vm, nullptr);
        return false;
    }
    if (vm->halted || t->suspended) {
        *result = RunResult::RunPaused;
        return false;
    }
    if (t->sleep_ms != 0) {
        *result = RunResult::RunBlocked;
        return false;
    }
    if (vm->debug_enabled && at_breakpoint(vm, t->ip)) {
        // resume_once lets the instruction under the breakpoint run once after a resume. Without
        // it, the machine would stop at the same address for ever.
        if (vm->resume_once) {
            vm->resume_once = 0;
        } else {
            vm->halted = 1;
            *result = RunResult::RunPaused;
            return false;
        }
    }
    // The budget is tested last, so a halted, sleeping or ended thread reports that state even
    // when no units are left. Only exactly 0 stops the run; a negative budget never does.
    if (budget == 0) {
        *result = RunResult::RunSliceDone;
        return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool step(VirtualMachine* vm, ScriptThread* t, int32_t* budget,
                                        RunResult* result) {
    // This is noted before the unit is taken, because afterwards a budget of 0 could no longer be
    // told apart from one that was 0 at the start. WAIT and the Block case both need the
    // difference.
    const bool budget_was_positive = *budget > 0;
    if (*budget > 0) --*budget;

    // Decode. The instruction must lie wholly inside the code: a jump may land anywhere.
    const int32_t address = t->ip;
    const uint8_t* p = vm->code + address;
    // The header must fit before p[0] is read, and the operand words are checked once the opcode
    // has given their count.
    if (vm->code_size - address < kInstructionHeaderSize) {
        *result = fail(vm, nullptr);
        return false;
    }
    Exec x;
    x.op = p[0];
    const int32_t count = opcode_operand_count(x.op);
    if (count < 0) {
        *result = fail(vm, nullptr);
        return false;
    }
    x.size = kInstructionHeaderSize + kOperandWordSize * count;
    if (vm->code_size - address < x.size) {
        *result = fail(vm, nullptr);
        return false;
    }
    for (int32_t i = 0; i < kMaxOperands; ++i) {
        // Operands the opcode does not have are set to 0, so no handler sees leftover types or
        // words.
        x.type[i] = i < count ? p[1 + i] : 0;
        x.word[i] = i < count ? read_word(p + kInstructionHeaderSize + 4 * i) : 0;
    }
    // Only some opcodes may name a register as their first operand. Refusing the rest here means
    // their handlers need no register cases of their own.
    if ((x.type[0] == kTypeIP || x.type[0] == kTypeSP || x.type[0] == kTypeBP) &&
        !takes_register_first(x.op)) {
        *result = fail(vm, nullptr);
        return false;
    }
    x.vm = vm;
    x.t = t;
    x.budget = budget;
    // All three operands start as integer 0, because release() runs on each of them even when the
    // handler read none.
    x.a = x.b = x.c = value_int(0);
    x.fault = Fault::Silent;
    // The pool's count of refused allocations is saved so that a Silent stop can be traced to an
    // allocation refused during this very instruction.
    const uint32_t refused_before = vm->pool->refused;

    const Flow flow = execute(x, budget_was_positive);
    release(x.a);
    release(x.b);
    release(x.c);

    switch (flow) {
    case Flow::Advance:
        // The next address is built from the saved address and not from t->ip, which a handler or
        // a host callback may have changed.
        t->ip = address + x.size;
        break;
    case Flow::Jumped:
        break;
    case Flow::Stop:
        // ip goes back to the failing instruction. Other changes that the handler made before it
        // stopped, such as a lowered sp, are not undone.
        t->ip = address;
        // A stop without a message of its own that came with a refused allocation is the pool
        // running out, and says so.
        if (x.fault == Fault::Silent && vm->pool->refused != refused_before) {
            x.fault = Fault::OutOfMemory;
        }
        *result = fail(vm, kFaultMessages[static_cast<int32_t>(x.fault)]);
        return false;
    case Flow::End:
        // The thread's index comes from pointer arithmetic, so t must point into vm->threads.
        vm_end_thread(vm, static_cast<int32_t>(t - vm->threads));
        *result = RunResult::RunThreadEnded;
        return false;
    case Flow::Block:
        // The blocked WAIT did not happen: the run's count of used units leaves it out.
        if (budget_was_positive) ++*budget;
        *result = RunResult::RunBlocked;
        return false;
    }
    // An ip of -1 is the agreed way to end a thread, so it must be recognised before the range
    // check below would treat it as an error.
    if (t->ip == -1) {
        vm_end_thread(vm, static_cast<int32_t>(t - vm->threads));
        *result = RunResult::RunThreadEnded;
        return false;
    }
    // Running off the code (or jumping before it) stops at the instruction that did it.
    if (t->ip < 0 || t->ip >= vm->code_size) {
        // This also covers an ordinary instruction at the end of the code: with 50 bytes of code,
        // an advance to 50 is put back to the instruction's own address.
        t->ip = address;
        *result = fail(vm, nullptr);
        return false;
    }
    return true;
}

} // namespace

bool ready_to_step(VirtualMachine* vm, ScriptThread* t, int32_t budget, RunResult* result) {
    return ready(vm, t, budget, result);
}

bool step_instruction(VirtualMachine* vm, ScriptThread* t, int32_t* budget, RunResult* result) {
    return step(vm, t, budget, result);
}

} // namespace interpreter

RunResult vm_run_single_step(VirtualMachine* vm, int32_t budget) {
    ScriptThread* t = vm_current(vm);
    RunResult result = RunResult::RunThreadEnded;
    const int32_t start = budget;
    // ready() must come first: it rules out a null thread and registers out of range, which step()
    // uses unchecked. Whichever of the two returns false has already written result.
    while (ready(vm, t, budget, &result) && step(vm, t, &budget, &result)) {
    }
    // Starting with 100 units and ending with 37 records 63, including what host calls were
    // charged. An unlimited run counts no units and records -1.
    vm->last_run_units = start >= 0 ? start - budget : -1;
    return result;
}

} // namespace lq
