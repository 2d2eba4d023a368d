/*
 * Turns member access, indexing, address-of, dereference, assignment and calls into text
 * instructions for a machine with registers R1 to R3, a frame base BP and a stack. An operator
 * takes operands that say what type a value has and where it lives, checks the types, appends code
 * to the output string and describes the outcome in a result operand, which can feed the next
 * operator. Storage known at compile time stays a slot number as long as possible; other operands
 * sit on the machine stack, the right one above the left, so the right one has to be loaded first.
 * Calls evaluate their arguments through the expression evaluator and find the function through a
 * hash index kept in the compiler object. A return of 0 means failure and ends the compilation
 * step.
 */
#include "script/compiler/expression_access.h"

#include "foundation/bytes.h"
#include "script/compiler/compiler_detail.h"
#include "script/compiler/declarations.h"
#include "script/compiler/expression_codegen.h"
#include "script/compiler/expression_parser.h"

namespace lq {

namespace {

// The zero fill matters: member, index_pushed, index and value all start at 0, so a caller sets
// just what differs, as apply_index does with index_pushed.
Operand pushed(int32_t type, const StructRecord* record) {
    Operand operand;
    mem_fill(&operand, 0, sizeof(operand));
    operand.type = type;
    operand.storage = kStoragePushed;
    operand.struct_record = record;
    return operand;
}

// The variable a pointer or address designates, by operand type 12 to 23.
int32_t pointee_of(int32_t t) {
    // The order must match the order of the pointer types and of the address types, because the
    // distance from the first type of the range is the index. With pointers starting at 12, type
    // 14 gives entry 2, a float variable. Types outside both ranges give -1, which callers treat
    // as a type error.
    static constexpr int32_t kPointee[6] = {kOpIntVar,    kOpHandleVar, kOpFloatVar,
                                            kOpStringVar, kOpMemoryVar, kOpStructVar};
    if (t >= kOpIntPointer && t <= kOpStructPointer) return kPointee[t - kOpIntPointer];
    if (t >= kOpIntAddress && t <= kOpStructAddress) return kPointee[t - kOpIntAddress];
    return -1;
}

// The address type of a variable type.
int32_t address_of_type(int32_t t) {
    // Pointer variables, string characters and memory bytes have no case, so taking their address
    // ends as a type error in apply_address_of.
    switch (t) {
    case kOpIntVar:
        return kOpIntAddress;
    case kOpFloatVar:
        return kOpFloatAddress;
    case kOpStringVar:
        return kOpStringAddress;
    case kOpMemoryVar:
        return kOpMemoryAddress;
    case kOpStructVar:
        return kOpStructAddress;
    case kOpHandleVar:
        return kOpHandleAddress;
    default:
        return -1;
    }
}

// The value an assignment to a variable of this type pushes.
int32_t value_of_type(int32_t t) {
    switch (t) {
    case kOpIntVar:
        return kOpIntValue;
    case kOpFloatVar:
        return kOpFloatValue;
    case kOpStringVar:
        return kOpStringValue;
    case kOpMemoryVar:
        return kOpMemoryValue;
    case kOpHandleVar:
        return kOpHandleValue;
    default:
        // A pointer variable yields an address with the same pointee, which lies six types further
        // on: 12 becomes 18. A struct variable gives -1 here, which is why apply_assign names it
        // separately as storable.
        return t >= kOpIntPointer && t <= kOpStructPointer ? t + 6 : -1;
    }
}

// Expects the new character or byte in R2 and leaves it there, using R1 and R3 for the address and
// index, so apply_assign can push R2 afterwards as the value of the assignment.
int32_t store_character(Compiler* c, String* out, const Operand* left) {
    const char* inst = left->type == kOpStringChar ? "STRSET" : "MEMSET";
    const FormatArg i = fmt_text(inst);
    if (left->storage == kStoragePushed) {
        // The address is popped before the index because apply_index pushes the index first and
        // the address on top of it.
        if (left->index_pushed != 0) {
            return emit_format(c, out, "POP R1\nPOP R3\n%1 GLOBAL[R1],R3,R2\n", i);
        }
        return emit_format(c, out, "POP R1\n%1 GLOBAL[R1],%2,R2\n", i, fmt_int(left->index));
    }
    const FormatArg base = fmt_text(left->storage == kStorageLocal ? "LOCAL" : "GLOBAL");
    if (left->index_pushed != 0) {
        return emit(c, out, "POP R3\n") &&
               emit_format(c, out, "%1 %2[%3],R3,R2\n", i, base, fmt_int(left->value.i));
    }
    // Four parts make up this line, so it is written in two pieces that join at the open bracket.
    // A string in local slot 4 with index 2 gives STRSET LOCAL[4],2,R2.
    return emit_format(c, out, "%1 %2[", i, base) &&
           emit_format(c, out, "%1],%2,R2\n", fmt_int(left->value.i), fmt_int(left->index));
}

// Whether the right side of an assignment fits the left side's type.
int32_t assignable(const Operand* left, const Operand* right) {
    const int32_t l = left->type;
    const int32_t r = right->type;
    switch (l) {
    case kOpIntVar:
    case kOpFloatVar:
    case kOpStringChar:
    case kOpMemoryByte:
        // Any numeric type will do here, since apply_assign converts between integer and float
        // before it stores.
        return is_numeric(r);
    case kOpStringVar:
        return r == kOpStringVar || r == kOpStringValue;
    case kOpMemoryVar:
        return r == kOpMemoryVar || r == kOpMemoryValue;
    case kOpHandleVar:
        return r == kOpHandleVar || r == kOpHandleValue;
    case kOpStructVar:
        return r == kOpStructVar && right->struct_record == left->struct_record;
    default:
        break;
    }
    if (l >= kOpIntPointer && l <= kOpStructPointer) {
        // A pointer takes another pointer of its own type or the matching address, six types
        // further on: type 12 accepts 12 and 18. There is no conversion between pointee types.
        if (r != l && r != l + 6) return 0;
        // Struct types are compared by the identity of their record, so two structs with equal
        // members still do not mix.
        return l != kOpStructPointer || right->struct_record == left->struct_record;
    }
    return 0;
}

// Whether an argument fits a declared parameter type.
int32_t parameter_accepts(Compiler* compiler, const VariableRecord* param, const Operand* arg) {
    // Compares two different sets of types: the declared type of the parameter and the operand
    // type of the argument. Numeric parameters accept both integers and floats because
    // compile_call converts the value. A declared type without a case accepts nothing.
    const int32_t a = arg->type;
    switch (param->type) {
    case kVarInt:
    case kVarFloat:
        return is_numeric(a);
    case kVarString:
        return a == kOpStringVar || a == kOpStringValue;
    case kVarMemory:
        return a == kOpMemoryVar || a == kOpMemoryValue;
    case kVarHandle:
        return a == kOpHandleVar || a == kOpHandleValue;
    case kVarIntPointer:
        return a == kOpIntPointer || a == kOpIntAddress;
    case kVarHandlePointer:
        return a == kOpHandlePointer || a == kOpHandleAddress;
    case kVarStringPointer:
        return a == kOpStringPointer || a == kOpStringAddress;
    case kVarFloatPointer:
        return a == kOpFloatPointer || a == kOpFloatAddress;
    case kVarMemoryPointer:
        return a == kOpMemoryPointer || a == kOpMemoryAddress;
    case kVarStructPointer:
        return (a == kOpStructPointer || a == kOpStructAddress) &&
               arg->struct_record == struct_at(compiler, param->struct_index);
    default:
        return 0;
    }
}

// Returned pointers become address types, not pointer types, because the value that comes back is
// the address itself and not a cell holding it. Return types without a case are treated as an
// integer value.
int32_t result_of_return(int32_t return_type) {
    switch (return_type) {
    case kVarHandle:
        return kOpHandleValue;
    case kVarString:
        return kOpStringValue;
    case kVarFloat:
        return kOpFloatValue;
    case kVarMemory:
        return kOpMemoryValue;
    case kVarIntPointer:
        return kOpIntAddress;
    case kVarHandlePointer:
        return kOpHandleAddress;
    case kVarStringPointer:
        return kOpStringAddress;
    case kVarFloatPointer:
        return kOpFloatAddress;
    case kVarMemoryPointer:
        return kOpMemoryAddress;
    case kVarStructPointer:
        return kOpStructAddress;
    default:
        return kOpIntValue;
    }
}

const ExprToken* token_at(const Vector* tokens, int32_t i) {
    return table_at<const ExprToken>(tokens, i);
}

} // namespace

// The result must be a different object from left, since left is still read after the result has
// been written.
int32_t apply_member(Compiler* compiler, String* out, int32_t arrow, const Operand* left,
                     const Operand* member, Operand* result) {
    CompileMessage error = arrow != 0 ? CompileMessage::MismatchArrow : CompileMessage::MismatchDot;
    if (member->member == 0) return fail(compiler, error);
    const int32_t offset = member->value.i;
    *result = *member;
    // Once resolved, the operand is an ordinary variable. With the mark left on, apply_assign
    // would refuse it as a target.
    result->member = 0;
    if (arrow != 0) {
        if (left->type != kOpStructPointer && left->type != kOpStructAddress) {
            return fail(compiler, error);
        }
        result->storage = kStoragePushed;
        // The left side supplies the address of the struct in R1. Adding the offset gives the
        // address of the member's cell, which is what a pushed variable stands for.
        return load_r1(compiler, out, left) &&
               emit_format(compiler, out, "ADD R1,%1\nPUSH R1\n", fmt_int(offset));
    }
    if (left->type != kOpStructVar) return fail(compiler, error);
    switch (left->storage) {
    case kStorageGlobal:
        result->storage = kStorageGlobal;
        // No code is needed, as the sum is known now: a struct at global slot 10 with a member at
        // offset 2 gives slot 12.
        result->value.i = left->value.i + offset;
        return 1;
    case kStorageLocal:
        // The cells of a local run upwards from frame base minus its slot.
        result->storage = kStorageLocal;
        // The offset is subtracted because a local slot is a distance below the frame base. For
        // slot 10 and offset 2 the cell is BP - 10 + 2, which is slot 8.
        result->value.i = left->value.i - offset;
        return 1;
    default:
        result->storage = kStoragePushed;
        return emit_format(compiler, out, "POP R1\nADD R1,%1\nPUSH R1\n", fmt_int(offset));
    }
}

// Leaves the address of the chosen element on the stack; for strings and memory blocks it leaves
// an index and an address instead. The element itself is not read here. The result must not be the
// same object as base, which is read after the result is written.
int32_t apply_index(Compiler* compiler, String* out, const Operand* base, const Operand* index,
                    Operand* result) {
    const int32_t t = base->type;
    const int32_t i = index->type;
    const int32_t index_ok = is_int_like(i) || i == kOpHandleVar || i == kOpHandleValue;
    const int32_t text = t == kOpStringVar || t == kOpMemoryVar;
    const int32_t pointer = t >= kOpIntPointer && t <= kOpStructPointer;
    const int32_t address = t >= kOpIntAddress && t <= kOpStructAddress;
    if (index_ok == 0 || (text == 0 && pointer == 0 && address == 0)) {
        return fail(compiler, CompileMessage::MismatchIndex);
    }
    // The index is loaded before the base is touched: if both are on the stack, the index lies on
    // top.
    if (load_r2(compiler, out, index) == 0) return 0;
    const FormatArg slot = fmt_int(base->value.i);
    if (text != 0) {
        // The index goes under the address of the string or block.
        *result = pushed(t == kOpStringVar ? kOpStringChar : kOpMemoryByte, nullptr);
        result->index_pushed = 1;
        switch (base->storage) {
        case kStoragePushed:
            // The address is on the stack and the index in R2. The index is set aside in R1 so
            // that the two can go back in the order store_character pops them, address on top.
            return emit(compiler, out, "MOV R1,R2\nPOP R2\nPUSH R1\nPUSH R2\n");
        case kStorageGlobal:
            return emit_format(compiler, out, "PUSH R2\nMOV R2,%1\nPUSH R2\n", slot);
        default:
            // The address of a local cell is the frame base minus its slot, and it has to be
            // computed at run time because BP changes with the frame.
            return emit_format(compiler, out, "PUSH R2\nMOV R2,BP\nSUB R2,%1\nPUSH R2\n", slot);
        }
    }
    *result = pushed(pointee_of(t), base->struct_record);
    if ((t == kOpStructPointer || t == kOpStructAddress) && base->struct_record != nullptr) {
        // Struct elements are as many cells apart as the struct has.
        if (emit_format(compiler, out, "MUL R2,%1\n", fmt_int(base->struct_record->size)) == 0) {
            return 0;
        }
    }
    int32_t ok = 0;
    // A pointer variable holds the base address in its cell, so the contents of the cell are
    // added. An address operand is the base itself, so its own position is added.
    if (pointer != 0) {
        switch (base->storage) {
        case kStorageGlobal:
            ok = emit_format(compiler, out, "ADD R2,GLOBAL[%1]\n", slot);
            break;
        case kStorageLocal:
            ok = emit_format(compiler, out, "ADD R2,LOCAL[%1]\n", slot);
            break;
        default:
            // A pushed pointer variable is the address of the cell that holds the pointer, hence
            // the extra read through GLOBAL[R3].
            ok = emit(compiler, out, "POP R3\nADD R2,GLOBAL[R3]\n");
            break;
        }
    } else {
        switch (base->storage) {
        case kStorageGlobal:
            ok = emit_format(compiler, out, "ADD R2,%1\n", slot);
            break;
        case kStorageLocal:
            // Index 2 on a local array at slot 5 gives 2 - 5 + BP, the cell at BP - 3, in line
            // with locals running upwards.
            ok = emit_format(compiler, out, "SUB R2,%1\nADD R2,BP\n", slot);
            break;
        default:
            // A pushed array (a member reached through a pointer, a returned pointer) is
            // its base address itself.
            ok = emit(compiler, out, "POP R3\nADD R2,R3\n");
            break;
        }
    }
    return ok != 0 && emit(compiler, out, "PUSH R2\n");
}

// The result keeps the struct record of the operand, so a member can still be looked up through
// the new address with an arrow.
int32_t apply_address_of(Compiler* compiler, String* out, const Operand* operand, Operand* result) {
    const int32_t type = address_of_type(operand->type);
    if (type < 0) return fail(compiler, CompileMessage::MismatchAmpersand);
    *result = *operand;
    result->type = type;
    result->member = 0;
    if (operand->storage == kStorageLocal) {
        // The slot of a local means something only relative to BP, so the address is worked out by
        // emitted code and the result moves to the stack.
        result->storage = kStoragePushed;
        return emit_format(compiler, out, "MOV R1,BP\nSUB R1,%1\nPUSH R1\n",
                           fmt_int(operand->value.i));
    }
    // A global's address is its slot; a pushed variable is already its address.
    return 1;
}

// Emits no read of the pointee. The address is pushed and the operand relabelled as a variable, so
// it can be loaded as a value or assigned to later. The operand and the result must be different
// objects.
int32_t apply_dereference(Compiler* compiler, String* out, const Operand* operand,
                          Operand* result) {
    const int32_t type = pointee_of(operand->type);
    if (type < 0) return fail(compiler, CompileMessage::MismatchStar);
    *result = pushed(type, operand->struct_record);
    return load_r1(compiler, out, operand) && emit(compiler, out, "PUSH R1\n");
}

int32_t apply_assign(Compiler* compiler, String* out, const Operand* left, const Operand* right,
                     Operand* result) {
    const int32_t l = left->type;
    // value_of_type covers the types held in one cell. Structs, string characters and memory bytes
    // can be stored too, but by other instructions further down.
    const int32_t storable =
        value_of_type(l) >= 0 || l == kOpStructVar || l == kOpStringChar || l == kOpMemoryByte;
    if (storable == 0 || left->member != 0) {
        // Two messages are issued for a bad target: this one says the left side cannot be assigned
        // to, and the next one names the failed operator.
        compiler_report(compiler, CompileMessage::InvalidLeftValue);
        return fail(compiler, CompileMessage::MismatchAssign);
    }
    if (assignable(left, right) == 0) return fail(compiler, CompileMessage::MismatchAssign);
    if (l == kOpStructVar) {
        if (left->struct_record == nullptr) return fail(compiler, CompileMessage::MismatchAssign);
        *result = pushed(kOpStructVar, left->struct_record);
        // The right side is loaded first because it lies above the left one on the stack. The copy
        // covers as many cells as the record has, and pushing R1 makes the target itself the
        // result, so a chained struct assignment has a source to copy from.
        return load_r2(compiler, out, right) && load_r1(compiler, out, left) &&
               emit_format(compiler, out, "DATACPY R1,R2,%1\nPUSH R1\n",
                           fmt_int(left->struct_record->size));
    }
    if (load_r2(compiler, out, right) == 0) return 0;
    // Numbers are converted to the type of the cell that receives them.
    const int32_t left_float = l == kOpFloatVar;
    if (left_float && is_int_like(right->type) && emit(compiler, out, "FLT R2\n") == 0) return 0;
    // Targets other than float cells come here, including string characters and memory bytes, so a
    // float stored in a string is turned into an integer first.
    if (!left_float && is_float(right->type) && emit(compiler, out, "INT R2\n") == 0) return 0;
    if (l == kOpStringChar || l == kOpMemoryByte) {
        *result = pushed(kOpIntValue, nullptr);
        // The assignment yields the integer in R2, not a reference to the character.
        return store_character(compiler, out, left) && emit(compiler, out, "PUSH R2\n");
    }
    *result = pushed(value_of_type(l), left->struct_record);
    const FormatArg slot = fmt_int(left->value.i);
    switch (left->storage) {
    case kStorageLocal:
        // The cell is read back and its value pushed, not its address, which matches the value
        // type of the result.
        return emit_format(compiler, out, "MOV LOCAL[%1],R2\nPUSH LOCAL[%1]\n", slot);
    case kStorageGlobal:
        return emit_format(compiler, out, "MOV GLOBAL[%1],R2\nPUSH GLOBAL[%1]\n", slot);
    default:
        // The popped entry is the address of the target cell. R1 keeps it after the store, so the
        // value can be read back through it.
        return emit(compiler, out, "POP R1\nMOV GLOBAL[R1],R2\nPUSH GLOBAL[R1]\n");
    }
}

namespace {

// A 32-bit FNV-1a hash, with overflow wrapping as unsigned arithmetic does. The cast to an
// unsigned byte gives characters above 127 the same hash whether plain char is signed or not.
uint32_t name_hash(const char* name) {
    uint32_t hash = 2166136261u;
    for (const char* c = name; *c != 0; ++c)
        hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    return hash;
}

// Uses linear probing: a taken slot leads to the next one, wrapping at the end. The mask works
// only because the slot count is a power of two; with 64 slots, hash 130 lands in slot 2. The loop
// ends because index_function keeps at least half of the slots empty.
void place_function(Compiler* compiler, int32_t index) {
    const FunctionRecord* record = table_at<const FunctionRecord>(&compiler->functions, index);
    const uint32_t mask = static_cast<uint32_t>(compiler->function_slot_count) - 1u;
    uint32_t slot = name_hash(record->name) & mask;
    while (compiler->function_slots[slot] >= 0)
        slot = (slot + 1u) & mask;
    compiler->function_slots[slot] = index;
}

} // namespace

// Call it once after each append. The quick path files just the last function, so one that was
// skipped would stay unknown to find_function until the next rebuild.
void index_function(Compiler* compiler) {
    const int32_t count = compiler->functions.count;
    // The index is kept at most half full. 64 slots serve up to 32 functions; the 33rd needs at
    // least 132, so the size doubles from 64 to 128 to 256.
    if (compiler->function_slots != nullptr && count * 2 <= compiler->function_slot_count) {
        place_function(compiler, count - 1);
        return;
    }
    // Grown (or set up) for four times the functions, all of them placed again.
    if (compiler->function_slots != nullptr) pool_free(compiler->pool, compiler->function_slots);
    int32_t size = 64;
    while (size < count * 4)
        size *= 2;
    compiler->function_slots = static_cast<int32_t*>(
        pool_alloc(compiler->pool, size * static_cast<int32_t>(sizeof(int32_t))));
    // Running out of memory is not an error here. Without an index find_function walks the table
    // in order, and the next function added tries the allocation again.
    if (compiler->function_slots == nullptr) {
        compiler->function_slot_count = 0;
        return;
    }
    compiler->function_slot_count = size;
    // Empty slots are marked -1 because 0 is the index of the first function.
    for (int32_t i = 0; i < size; ++i)
        compiler->function_slots[i] = -1;
    for (int32_t i = 0; i < count; ++i)
        place_function(compiler, i);
}

FunctionRecord* find_function(Compiler* compiler, const char* name) {
    // The names are unique (a second declaration finds the first), so the slot that holds the
    // name is the one the search in order would find.
    if (compiler->function_slots != nullptr && name != nullptr) {
        const uint32_t mask = static_cast<uint32_t>(compiler->function_slot_count) - 1u;
        for (uint32_t slot = name_hash(name) & mask;; slot = (slot + 1u) & mask) {
            const int32_t index = compiler->function_slots[slot];
            // An empty slot ends the search: had the name been filed, probing would have put it
            // here or earlier.
            if (index < 0) return nullptr;
            FunctionRecord* record = table_at<FunctionRecord>(&compiler->functions, index);
            if (text_equal(record->name, name) != 0) return record;
        }
    }
    // Reached when there is no index, for instance before the first function is added or after a
    // failed allocation.
    for (int32_t i = 0; i < compiler->functions.count; ++i) {
        FunctionRecord* record = table_at<FunctionRecord>(&compiler->functions, i);
        if (text_equal(record->name, name) != 0) return record;
    }
    return nullptr;
}

// Evaluates the arguments from last to first, brings them to the parameter types, emits the call,
// removes the arguments and pushes the result. Argument expressions may contain calls of their
// own.
int32_t compile_call(Compiler* compiler, const Vector* tokens, int32_t name, int32_t close,
                     String* out, Operand* result) {
    FunctionRecord* function = find_function(compiler, token_at(tokens, name)->text.text);
    if (function == nullptr) return fail(compiler, CompileMessage::FunctionUndefined);
    const int32_t open = name + 1;
    if (open >= close || token_at(tokens, open)->kind != kTokOpen) {
        return fail(compiler, CompileMessage::OpenBracketExpected);
    }
    // Argument boundaries: commas inside the call's own parentheses, outside any brackets.
    int32_t bounds[kMaxParameters + 1];
    int32_t count = 0;
    // Empty parentheses leave the count at 0, which suits a function without parameters.
    if (open + 1 < close) {
        bounds[count++] = open;
        int32_t parens = 0;
        int32_t brackets = 0;
        for (int32_t i = open + 1; i < close; ++i) {
            const ExprToken* token = token_at(tokens, i);
            if (token->kind == kTokOpen) ++parens;
            if (token->kind == kTokClose) --parens;
            if (token->kind == kTokIndexOpen) ++brackets;
            if (token->kind == kTokIndexClose) --brackets;
            if (token->kind == kTokComma && parens == 0 && brackets == 0) {
                // Checked before the store, so the last entry written is bounds[kMaxParameters],
                // the end of the array.
                if (count > kMaxParameters) return fail(compiler, CompileMessage::ParameterCount);
                bounds[count++] = i;
            }
        }
        if (parens != 0 || brackets != 0) return fail(compiler, CompileMessage::FunctionParse);
    }
    if (count != function->param_count) return fail(compiler, CompileMessage::ParameterCount);
    // The last argument is pushed first, so the first one ends on top of the stack.
    for (int32_t a = count - 1; a >= 0; --a) {
        const int32_t first = bounds[a] + 1;
        // An argument runs from the token after its boundary up to, but not including, the next
        // one. In the example above, the second argument covers tokens 4 to 9.
        const int32_t end = a + 1 < count ? bounds[a + 1] : close;
        Operand arg;
        if (evaluate_expression(compiler, tokens, first, end, out, &arg) == 0) {
            return fail(compiler, a + 1 < count ? CompileMessage::FunctionComma
                                                : CompileMessage::FunctionCloseBracket);
        }
        if (arg.type == kOpStructVar) return fail(compiler, CompileMessage::UnexpectedError);
        const VariableRecord* param = &function->params[a];
        if (parameter_accepts(compiler, param, &arg) == 0) {
            return fail(compiler, CompileMessage::ParameterMismatch);
        }
        // Whatever form the argument came in, its value goes through R1, is converted if the
        // parameter is a number of the other kind, and is pushed again as a plain value.
        if (load_r1(compiler, out, &arg) == 0) return 0;
        if (param->type == kVarInt && is_float(arg.type) && emit(compiler, out, "INT R1\n") == 0) {
            return 0;
        }
        if (param->type == kVarFloat && is_int_like(arg.type) &&
            emit(compiler, out, "FLT R1\n") == 0) {
            return 0;
        }
        if (emit(compiler, out, "PUSH R1\n") == 0) return 0;
    }
    // A dollar sign before the name marks a host function for the CALL instruction.
    const char* call = function->kind == kFunctionHost ? "CALL $%1\n" : "CALL %1\n";
    if (emit_format(compiler, out, call, fmt_text(function->name)) == 0) return 0;
    // The caller removes the arguments. This has to come before the push of R1, or the result
    // would be among the cells taken off.
    if (function->param_count > 0 &&
        emit_format(compiler, out, "POPN %1\n", fmt_int(function->param_cells)) == 0) {
        return 0;
    }
    // Set after the call has been emitted, so an attempt that failed earlier does not mark the
    // function as called.
    function->called = 1;
    *result = pushed(result_of_return(function->return_type),
                     function->return_type == kVarStructPointer
                         ? struct_at(compiler, function->return_struct_index)
                         : nullptr);
    // The result arrives in R1 and is pushed whatever the return type, so a call leaves one cell
    // on the stack.
    return emit(compiler, out, "PUSH R1\n");
}

} // namespace lq
