// Internals shared by the interpreter's files: the run-time errors, the decoded instruction,
// and the operand access that every instruction uses. Not part of the machine's interface.
#pragma once

#include <cstdint>

#include "foundation/bytes.h"
#include "script/assembler/instruction_table.h"
#include "script/vm/virtual_machine.h"

namespace lq::interpreter {

// Every run-time error of the machine, with its message; Silent stops pass none.
#define LQ_VM_FAULTS(X)                                                                            \
    X(Silent, nullptr)                                                                             \
    X(BadDestination, "invalid destination operand")                                               \
    X(MovOutOfMemory, "MOV out of memory.")                                                        \
    X(MovIpNotInt, "MOV IP is not a integer.")                                                     \
    X(MovSpNotInt, "MOV SP is not a integer.")                                                     \
    X(MovBpNotInt, "MOV BP is not a integer.")                                                     \
    X(MovCrash, "MOV crash.")                                                                      \
    X(AddCrash, "Add crash.")                                                                      \
    X(AddIpNotInt, "ADD IP is not a integer.")                                                     \
    X(AddSpNotInt, "ADD SP is not a integer.")                                                     \
    X(AddBpNotInt, "ADD BP is not a integer.")                                                     \
    X(AddInvalid, "ADD Invalid instr")                                                             \
    X(SubOutOfMemory, "SUB out of memory.")                                                        \
    X(SubIpNotInt, "SUB IP is not a integer.")                                                     \
    X(SubSpNotInt, "SUB SP is not a integer.")                                                     \
    X(SubBpNotInt, "SUB BP is not a integer.")                                                     \
    X(SubSpNegative, "SUB SP<0.")                                                                  \
    X(SubParams, "SUB parameters error.")                                                          \
    X(DivideByZero, "Divide by zero error")                                                        \
    X(DivParams, "DIV parameters error.")                                                          \
    X(MulParams, "MUL parameters error.")                                                          \
    X(ModParams, "MOD parameters error.")                                                          \
    X(ShlParams, "SHL parameters error.")                                                          \
    X(ShrParams, "SHR parameters error.")                                                          \
    X(AndParams, "AND parameters error.")                                                          \
    X(OrParams, "OR parameters error.")                                                            \
    X(XorParams, "XOR parameters error.")                                                          \
    X(AndlParams, "ANDL parameters error.")                                                        \
    X(OrlParams, "ORL parameters error.")                                                          \
    X(PowParams, "POW parameters error.")                                                          \
    X(IntTransform, "INT transform error.")                                                        \
    X(FltTransform, "FLT transform error.")                                                        \
    X(StrlenParams, "strlen parameters error.")                                                    \
    X(StrcatParams, "strcat parameters error.")                                                    \
    X(StrrepParams, "strrep parameters error.")                                                    \
    X(StrchrParams, "strchr parameters error.")                                                    \
    X(StrtoiParams, "strtoi parameters error.")                                                    \
    X(StrtofParams, "strtof parameters error.")                                                    \
    X(StrfriParams, "strfri parameters error.")                                                    \
    X(StrfrfParams, "strfrf parameters error.")                                                    \
    X(StrsetParams, "strset parameters error.")                                                    \
    X(StrfindParams, "strfind parameters error.")                                                  \
    X(StrcutParams, "strcut parameters error.")                                                    \
    X(StrtmemParams, "strtmem parameters error.")                                                  \
    X(AscParams, "asc parameters error.")                                                          \
    X(MembyteParams, "membyte parameters error.")                                                  \
    X(MemsetParams, "memset parameters error.")                                                    \
    X(MemfindParams, "memfind parameters error.")                                                  \
    X(MemtrmParams, "memtrm parameters error.")                                                    \
    X(MemtrmRange, "memtrm out of range.")                                                         \
    X(MemcatCrash, "memcat crash.")                                                                \
    X(MemstrCrash, "memstr crash.")                                                                \
    X(DatacpyParams, "datacpy parameters error")                                                   \
    X(OutOfMemoryAccess, "Out of memory access")                                                   \
    X(InvParams, "inv parameters error")                                                           \
    X(NotParams, "not parameters error")                                                           \
    X(NegParams, "neg parameters error")                                                           \
    X(JmpParams, "JMP parameters error")                                                           \
    X(JmpInvalid, "JMP jump to invalid address")                                                   \
    X(JeInvalid, "JE jump to invalid address")                                                     \
    X(JneInvalid, "JNE jump to invalid address")                                                   \
    X(JgeParams, "JGE parameters error")                                                           \
    X(JgeInvalid, "JGE jump to invalid address")                                                   \
    X(JleParams, "JLE parameters error")                                                           \
    X(JleInvalid, "JLE jump to invalid address")                                                   \
    X(JgParams, "JG parameters error")                                                             \
    X(JgInvalid, "JG jump to invalid address")                                                     \
    X(JlParams, "JL parameters error")                                                             \
    X(JlInvalid, "JL jump to invalid address")                                                     \
    X(LgzParams, "LGZ parameters error")                                                           \
    X(LggzParams, "LGGZ parameters error")                                                         \
    X(LggezParams, "LGGEZ parameters error")                                                       \
    X(LglzParams, "LGLZ parameters error")                                                         \
    X(LglezParams, "LGLEZ parameters error")                                                       \
    X(CallParams, "CALL parameters error")                                                         \
    X(CallHostNotFound, "CALL host call not found")                                                \
    X(CallFunctionCrash, "CALL function crash")                                                    \
    X(CallError, "CALL error")                                                                     \
    X(PushError, "push error")                                                                     \
    X(PopError, "POP error")                                                                       \
    X(PopnError, "POPN error")                                                                     \
    X(AdrError, "ADR error")                                                                       \
    X(RetError, "RET error")                                                                       \
    X(WaitIndex, "WAIT index error")                                                               \
    X(SignalError, "SIGNAL ERROR")                                                                 \
    X(OutOfMemory, "out of memory")

#define LQ_FAULT_NAME(name, message) name,
enum class Fault : int32_t { LQ_VM_FAULTS(LQ_FAULT_NAME) };
#undef LQ_FAULT_NAME

// What an instruction did to the flow of its thread.
enum class Flow : int32_t {
    Advance, // continue after this instruction
    Jumped,  // ip was set
    Stop,    // run-time error (x.fault)
    End,     // the thread returned from its outermost frame
    Block,   // WAIT on a raised signal: run again later
};

// The ordered jumps and the sign tests.
enum class Order { GE, LE, G, L };
enum class Sign { Zero, Positive, NotNegative, Negative, NotPositive };

// The ordered jumps compare as 32-bit floats: a NaN satisfies none of them.
inline bool order_holds(Order order, float l, float r) {
    switch (order) {
    case Order::GE:
        return l >= r;
    case Order::LE:
        return l <= r;
    case Order::G:
        return l > r;
    case Order::L:
        return l < r;
    }
    return false;
}

// The sign tests look at the word of the value.
inline bool sign_holds(Sign sign, int32_t w) {
    switch (sign) {
    case Sign::Zero:
        return w == 0;
    case Sign::Positive:
        return w > 0;
    case Sign::NotNegative:
        return w >= 0;
    case Sign::Negative:
        return w < 0;
    case Sign::NotPositive:
        return w <= 0;
    }
    return false;
}

constexpr int32_t kTypeHost = static_cast<int32_t>(OperandCode::Host);
constexpr int32_t kTypeBP = static_cast<int32_t>(OperandCode::BP);
constexpr int32_t kTypeSP = static_cast<int32_t>(OperandCode::SP);
constexpr int32_t kTypeIP = static_cast<int32_t>(OperandCode::IP);

// The records a constant text or block operand is read into: one per operand.
struct OperandRecords {
    String text[kMaxOperands];
    MemoryBuffer block[kMaxOperands];
};

// One decoded instruction and its source operands. A text or block operand is read in place
// (a view of its cell's record, or of the constant's record in `records`) and only copied when
// the instruction's destination holds that very record; views live only as long as the
// instruction.
struct Exec {
    VirtualMachine* vm;
    ScriptThread* t;
    int32_t* budget;
    int32_t op;
    int32_t size;
    int32_t type[kMaxOperands];
    int32_t word[kMaxOperands];
    VmValue a, b, c;
    Fault fault;
    OperandRecords records;
};

inline int32_t read_word(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline bool is_int(const VmValue& v) {
    return v.type == ValueType::ValueInt;
}
inline bool is_float(const VmValue& v) {
    return v.type == ValueType::ValueFloat;
}
inline bool is_string(const VmValue& v) {
    return v.type == ValueType::ValueString;
}
inline bool is_memory(const VmValue& v) {
    return v.type == ValueType::ValueMemory;
}

inline float as_float(const VmValue& v) {
    return is_float(v) ? v.real : static_cast<float>(v.integer);
}

// Truncation toward zero; a NaN gives 0 and magnitudes beyond 32 bits saturate.
inline int32_t truncate_float(float f) {
    if (f != f) return 0;
    if (f >= 2147483648.0f) return 0x7FFFFFFF;
    if (f < -2147483648.0f) return -0x7FFFFFFF - 1;
    return static_cast<int32_t>(f);
}

// Releases an operand copy; integers and views need no call.
inline void release(VmValue& v) {
    if ((is_string(v) || is_memory(v)) && !v.view) value_clear(&v);
}

inline void set_int(VmValue* d, int32_t i) {
    if (is_string(*d) || is_memory(*d)) value_clear(d);
    *d = value_int(i);
}

inline void set_float(VmValue* d, float f) {
    if (is_string(*d) || is_memory(*d)) value_clear(d);
    *d = value_float(f);
}

// Only these may name IP, SP or BP as their first operand.
inline bool takes_register_first(int32_t op) {
    switch (static_cast<Opcode>(op)) {
    case Opcode::MOV:
    case Opcode::ADD:
    case Opcode::SUB:
    case Opcode::PUSH:
    case Opcode::POP:
        return true;
    default:
        return false;
    }
}

// Whether a type code is one of the indirect Local or Global forms, whose index is held by a
// register or a cell.
inline bool is_indirect_form(int32_t type) {
    switch (static_cast<OperandCode>(type)) {
    case OperandCode::LocalByRegister:
    case OperandCode::GlobalByRegister:
    case OperandCode::LocalByGlobal:
    case OperandCode::GlobalByGlobal:
    case OperandCode::LocalByLocal:
    case OperandCode::GlobalByLocal:
        return true;
    default:
        return false;
    }
}

// For an indirect form, the register or cell that holds its index; none when that holder does
// not exist (or for any other form).
inline const VmValue* index_holder(const VirtualMachine* vm, const ScriptThread* t, int32_t type,
                                   int32_t word) {
    switch (static_cast<OperandCode>(type)) {
    case OperandCode::LocalByRegister:
    case OperandCode::GlobalByRegister:
        return word >= 0 && word < kVmRegisterCount ? &t->registers[word] : nullptr;
    case OperandCode::LocalByGlobal:
    case OperandCode::GlobalByGlobal:
        return word >= 0 && word < vm->cell_count ? &vm->cells[word] : nullptr;
    case OperandCode::LocalByLocal:
    case OperandCode::GlobalByLocal: {
        const int64_t at = int64_t{t->bp} - word;
        return at >= 0 && at < vm->cell_count ? &vm->cells[at] : nullptr;
    }
    default:
        return nullptr;
    }
}

// Whether an indirect form counts its index from the frame base (the Local ones) or from cell 0.
inline bool is_local_form(int32_t type) {
    return type <= static_cast<int32_t>(OperandCode::LocalByLocal);
}

// The index of the cell a Local, Global or stack-relative form designates, or -1 when it does
// not resolve (out of range, or an index register or cell that is not an integer).
inline int64_t cell_index(const VirtualMachine* vm, const ScriptThread* t, int32_t type,
                          int32_t word) {
    int64_t index = -1;
    switch (static_cast<OperandCode>(type)) {
    case OperandCode::Local:
        index = int64_t{t->bp} - word;
        break;
    case OperandCode::Global:
        index = word;
        break;
    case OperandCode::StackRelative:
        index = int64_t{t->sp} + word;
        break;
    default: {
        if (!is_indirect_form(type)) return -1;
        const VmValue* via = index_holder(vm, t, type, word);
        if (via == nullptr) return -1;
        if (!is_int(*via)) return -1;
        index = is_local_form(type) ? int64_t{t->bp} - via->integer : int64_t{via->integer};
        break;
    }
    }
    return (index >= 0 && index < vm->cell_count) ? index : -1;
}

inline VmValue* operand_cell(VirtualMachine* vm, ScriptThread* t, int32_t type, int32_t word) {
    if (type == static_cast<int32_t>(OperandCode::Register)) {
        return (word >= 0 && word < kVmRegisterCount) ? &t->registers[word] : nullptr;
    }
    const int64_t index = cell_index(vm, t, type, word);
    return index >= 0 ? &vm->cells[index] : nullptr;
}

// A string constant borrows the machine's copy of the string section: a view of `record`.
inline VmValue string_constant(VirtualMachine* vm, int32_t offset, String* record) {
    if (offset < 0 || offset >= vm->strings_size) return value_int(0);
    record->text = vm->strings + offset;
    record->pool = vm->pool;
    record->buffer_size = 0;
    record->length = text_length(record->text);
    return value_text_view(record);
}

// A memory constant borrows the bytes behind its length word.
inline VmValue memory_constant(VirtualMachine* vm, int32_t offset, MemoryBuffer* record) {
    if (offset < 0 || int64_t{offset} + 4 > vm->memory_size) return value_int(0);
    const int32_t length = read_word(vm->memory + offset);
    if (length < 0 || int64_t{offset} + 4 + length > vm->memory_size) return value_int(0);
    record->data = vm->memory + offset + 4;
    record->pool = vm->pool;
    record->used_size = length;
    record->alloc_size = 0;
    record->cursor_mark = 0;
    return value_block_view(record);
}

// Reads a source operand in place: a word value as it is, a text or block as a view of the
// cell's record (a constant's in `records`, operand `slot`). Never fails and never allocates.
inline void read_operand(VirtualMachine* vm, ScriptThread* t, int32_t type, int32_t word,
                         VmValue* out, OperandRecords* records, int32_t slot) {
    const VmValue* from = nullptr;
    switch (static_cast<OperandCode>(type)) {
    case OperandCode::Int:
    case OperandCode::Host:
        *out = value_int(word);
        return;
    case OperandCode::Float:
        *out = value_int(word);
        out->type = ValueType::ValueFloat;
        return;
    case OperandCode::Register:
        if (word >= 0 && word < kVmRegisterCount) from = &t->registers[word];
        break;
    case OperandCode::String:
        *out = string_constant(vm, word, &records->text[slot]);
        return;
    case OperandCode::Memory:
        *out = memory_constant(vm, word, &records->block[slot]);
        return;
    case OperandCode::BP:
        *out = value_int(t->bp);
        return;
    case OperandCode::SP:
        *out = value_int(t->sp);
        return;
    case OperandCode::IP:
        *out = value_int(t->ip);
        return;
    case OperandCode::HostValue:
        *out = value_int(word);
        out->type = ValueType::ValueHostRef;
        return;
    default: {
        const int64_t index = cell_index(vm, t, type, word);
        if (index >= 0) from = &vm->cells[index];
        break;
    }
    }
    if (from == nullptr) {
        *out = value_int(0);
        return;
    }
    *out = *from;
    if (value_holds_buffer(*from)) out->view = 1;
}

inline Flow stop(Exec& x, Fault fault) {
    x.fault = fault;
    return Flow::Stop;
}

// Source operand i of the instruction. A text or block that the destination (operand 0) holds
// itself is copied, so that the instruction may change its destination while it reads it; that
// copy is the only way this fails (the pool ran out).
inline bool read(Exec& x, int32_t i, VmValue* out) {
    read_operand(x.vm, x.t, x.type[i], x.word[i], out, &x.records, i);
    if (i == 0 || !out->view || x.type[0] == static_cast<int32_t>(OperandCode::String) ||
        x.type[0] == static_cast<int32_t>(OperandCode::Memory)) {
        return true;
    }
    const VmValue* d = operand_cell(x.vm, x.t, x.type[0], x.word[0]);
    if (d == nullptr || d->type != out->type || d->string != out->string) return true;
    const VmValue view = *out;
    return value_copy(x.vm->pool, out, &view) != 0;
}

inline VmValue* dest(Exec& x) {
    return operand_cell(x.vm, x.t, x.type[0], x.word[0]);
}

// A jump target must lie in 0 to code_size (code_size itself stops the machine afterwards).
inline bool target_valid(const Exec& x, int32_t target) {
    return target >= 0 && target <= x.vm->code_size;
}

inline Flow jump(Exec& x, int32_t target, Fault invalid) {
    if (!target_valid(x, target)) return stop(x, invalid);
    x.t->ip = target;
    return Flow::Jumped;
}

// Same type and equal value: texts by content, blocks by size and bytes, all else by word.
inline bool values_equal(const VmValue& a, const VmValue& b) {
    if (a.type != b.type) return false;
    if (is_string(a)) {
        return a.string->length == b.string->length &&
               text_equal(value_text(a), value_text(b)) != 0;
    }
    if (is_memory(a)) {
        return a.memory->used_size == b.memory->used_size &&
               (a.memory->used_size == 0 ||
                mem_equal(a.memory->data, b.memory->data, a.memory->used_size) != 0);
    }
    return a.integer == b.integer;
}

// Sets the kept length of a text to its length up to the first zero byte after its bytes were
// changed in place.
inline void sync_length(VmValue* d) {
    d->string->length = text_length(d->string->text);
}

// A failed growth leaves no text behind (the cell goes back to integer 0) or a text that may
// be cut short.
inline Flow string_failed(Exec& x, VmValue* d) {
    if (d->string->text == nullptr) {
        value_clear(d);
    } else {
        sync_length(d);
    }
    return stop(x, Fault::Silent);
}

// The checks before every instruction, in the order the machine makes them (thread, addresses,
// pause, sleep, breakpoint, budget). false when the run ends here with `*result`.
bool ready_to_step(VirtualMachine* vm, ScriptThread* t, int32_t budget, RunResult* result);

// Decodes the instruction at t->ip from the code bytes and executes it, charging the budget.
// false when the run ends here with `*result`.
bool step_instruction(VirtualMachine* vm, ScriptThread* t, int32_t* budget, RunResult* result);

// Builds the pre-decoded form of the loaded code (predecoded.cpp). Without it (the pool had no
// room) vm_run executes by single steps, with the same results.
void predecode(VirtualMachine* vm);
void release_predecoded(VirtualMachine* vm);

// Instructions on texts and byte blocks (text_instructions.cpp).
Flow op_strlen(Exec& x);
Flow op_strcat(Exec& x);
Flow op_strrep(Exec& x);
Flow op_strchr(Exec& x);
Flow op_strtoi(Exec& x);
Flow op_strtof(Exec& x);
Flow op_strfri(Exec& x);
Flow op_strfrf(Exec& x);
Flow op_strset(Exec& x);
Flow op_strfind(Exec& x);
Flow op_strcut(Exec& x);
Flow op_strtmem(Exec& x);
Flow op_asc(Exec& x);
Flow op_membyte(Exec& x);
Flow op_memset(Exec& x);
Flow op_memfind(Exec& x);
Flow op_memlen(Exec& x);
Flow op_memtrm(Exec& x);
Flow op_memcat(Exec& x);
Flow op_memtstr(Exec& x);

} // namespace lq::interpreter
