/*
 * Reads the declarations of a script from the main lexer and files them: structs in the struct
 * table, variables among the locals while `in_function` is set and among the globals otherwise.
 * Each declarator fills a zeroed record, gets its slot when it is filed and then belongs to its
 * table. A local with an initialiser or a default has its assignment compiled into `code` at once,
 * while a global only keeps its initialiser text in its record. Type names are looked up as they
 * are read, so a struct must be defined before a declaration names it. Functions that can fail
 * return 0 and release the strings not yet handed to a table.
 */
#include "script/compiler/declarations.h"

#include "foundation/bytes.h"
#include "foundation/numbers.h"
#include "script/compiler/compiler_detail.h"
#include "script/compiler/expression_parser.h"
#include "script/compiler/statements.h"

namespace lq {

namespace {

// "RETURN" stands twice in the list the language has always used; the duplicate is harmless.
constexpr const char* kReservedWords[] = {"IF",     "ELSE",   "SWITCH", "CASE",   "WHILE",
                                          "FOR",    "BREAK",  "RETURN", "STRUCT", "FUNCTION",
                                          "EXPORT", "HOST",   "INT",    "HANDLE", "FLOAT",
                                          "STRING", "MEMORY", "_BOOT",  "RETURN", "_ASM"};

struct BasicType {
    const char* word;
    int32_t type;
};

constexpr BasicType kBasicTypes[] = {
    {"INT", kVarInt},     {"HANDLE", kVarHandle}, {"STRING", kVarString},
    {"FLOAT", kVarFloat}, {"MEMORY", kVarMemory}, {"VOID", kVarVoid},
};

// Arrays beyond this many cells are refused: the boot code writes one line per element.
constexpr int32_t kMaxArrayCells = 1 << 20;
// Largest slot or cell total an int32 can hold; sums are formed in 64 bits and compared with this
// before they are stored.
constexpr int32_t kMaxCellIndex = 0x7FFFFFFF;

// Copies the current lexeme into a new String that the caller then owns. `out` needs no set-up
// beforehand, and after a failure it holds nothing the caller must free. The copy is needed
// because the lexer's lexeme changes with the next read.
int32_t copy_lexeme(Compiler* compiler, String* out) {
    if (string_init(compiler->pool, out) == 0) {
        compiler->out_of_memory = 1;
        return 0;
    }
    if (string_set(out, compiler->lexer.lexeme.text) == 0) {
        string_free(out);
        compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

// "[" n "]" after a name: the element count, or 0 after a report.
int32_t read_array_count(Compiler* compiler, int32_t cells_per_element) {
    int32_t count = 0;
    // The lexer must stand on "[" here. A lexeme that is no number is reported and leaves the
    // count at 0, so the range test below ends the function.
    if (next(compiler) == kToken && text_is_number(compiler->lexer.lexeme.text) != 0) {
        count = text_to_int(compiler->lexer.lexeme.text);
    } else {
        compiler_report(compiler, CompileMessage::InvalidVarToken);
    }
    // Dividing the limit instead of multiplying the count keeps the test free of overflow, and
    // callers may then multiply count by cells without a check. For a struct of 3 cells the
    // largest count is 1048576 / 3 = 349525.
    if (count <= 0 || count > kMaxArrayCells / (cells_per_element > 0 ? cells_per_element : 1)) {
        return fail(compiler, CompileMessage::InvalidArray);
    }
    if (next(compiler) != kDelimiter || !lexeme_is_delimiter(compiler, ']')) {
        return fail(compiler, CompileMessage::InvalidVarToken);
    }
    return count;
}

// The initialiser text after "=", up to "," or ";" outside parentheses; the lexer is left on
// that delimiter. Spacers are left out; line breaks stay (the code's comment line shows them as
// spaces).
int32_t collect_initialiser(Compiler* compiler, String* out) {
    // Only parentheses are counted. In "A=F(1,2),B=3" the first comma is met at depth 1 and is
    // collected, while the second is met at depth 0 and ends the initialiser with "F(1,2)".
    Lexer* lexer = &compiler->lexer;
    int32_t depth = 0;
    int32_t empty = 1;
    collect_begin(compiler, out);
    for (;;) {
        int32_t kind = lexer_next(lexer);
        if (kind == static_cast<int32_t>(LexemeKind::Spacer)) continue;
        if (kind == static_cast<int32_t>(LexemeKind::End) ||
            kind == static_cast<int32_t>(LexemeKind::Error)) {
            return fail(compiler, CompileMessage::ErrorExpression);
        }
        if (kind == kDelimiter) {
            char c = lexer->symbol;
            if ((c == ',' || c == ';') && depth == 0) {
                // Line breaks do not clear `empty`, so an initialiser made of nothing but spacers
                // and line breaks is refused like a missing one.
                if (empty != 0) return fail(compiler, CompileMessage::ErrorExpression);
                collect_end(compiler, out);
                return 1;
            }
            if (c == '(') ++depth;
            if (c == ')') {
                // A ")" at depth 0 closes something the initialiser never opened; refusing it here
                // keeps `depth` from going negative, where no delimiter could end the text.
                if (depth == 0) return fail(compiler, CompileMessage::ErrorExpression);
                --depth;
            }
        }
        if (kind != static_cast<int32_t>(LexemeKind::Newline)) empty = 0;
        if (collect_lexeme(compiler, out) == 0) return 0;
    }
}

// Also runs on records whose initialiser was never set up, which is why new_record fills the whole
// record with zeros first.
void free_record(VariableRecord* record) {
    string_free(&record->name);
    string_free(&record->initialiser);
}

// Default values of locals: floats, strings and memory blocks start empty, the rest as found.
const char* local_default(int32_t type) {
    // The codes are compared exactly, so an array or pointer of these types, such as
    // kVarFloatArray (10) or kVarFloatPointer (16), falls to the default branch and gets no
    // initialisation code.
    switch (type) {
    case kVarFloat:
        return "%1=0";
    case kVarString:
        return "%1=\"\"";
    case kVarMemory:
        return "%1=@@";
    default:
        return nullptr;
    }
}

// Compiles "name=value" into the function's code.
int32_t emit_local_assignment(Compiler* compiler, const char* format, const char* name,
                              const char* value) {
    String text;
    String code;
    code.text = nullptr;
    if (scratch_take(compiler, &text) == 0 || scratch_take(compiler, &code) == 0) {
        scratch_give(compiler, &text);
        return 0;
    }
    // Builds the statement text from the format: "%1=%2" with the name A and the value B+1 gives
    // "A=B+1". The formats of local_default use only the name.
    int32_t ok = emit_format(compiler, &text, format, fmt_text(name), fmt_text(value));
    Operand result;
    // The assembly goes into a scratch text first and is appended to the function's code only when
    // the whole assignment compiled, so a failed expression leaves no partial code behind.
    ok = ok != 0 &&
         compile_assignment_expression(compiler, text.text, name, value, &code, &result) != 0 &&
         emit(compiler, &compiler->code, code.text) != 0;
    scratch_give(compiler, &code);
    scratch_give(compiler, &text);
    return ok;
}

// Files a declared variable as a local (with its initialisation code) or a global.
int32_t register_variable(Compiler* compiler, VariableRecord* record) {
    // Takes the record over: on success its strings belong to the table, on failure they are freed
    // here, so the caller must not free them in either case.
    Vector* table = compiler->in_function != 0 ? &compiler->locals : &compiler->globals;
    // Only the table in use is searched, so a local may carry the name of a global. Locals of
    // enclosing blocks are in the same table, so an inner block cannot declare one of their names
    // again.
    if (find_variable(table, record->name.text) != nullptr) {
        free_record(record);
        return fail(compiler, CompileMessage::VariableRedefined);
    }
    // A global's slot is its first cell, and the globals lie end to end: INT A, B[4], C get the
    // slots 0, 1 and 5.
    if (compiler->in_function == 0) {
        int32_t slot = 0;
        if (table->count > 0) {
            const VariableRecord* last = table_at<const VariableRecord>(table, table->count - 1);
            slot = last->slot + last->size;
        }
        // Cells are counted in 32 bits: the last cell of every global must stay countable.
        if (static_cast<int64_t>(slot) + record->size > kMaxCellIndex) {
            free_record(record);
            return fail(compiler, CompileMessage::InvalidArray);
        }
        record->slot = slot;
        if (vector_push(table, record) == 0) {
            free_record(record);
            compiler->out_of_memory = 1;
            return 0;
        }
        return 1;
    }
    // The record's strings belong to the table from here on; the name stays where it is.
    const char* name = record->name.text;
    int32_t type = record->type;
    // The initialiser is taken out of the record before add_local sees it, because it is freed
    // here after use. Left in the record, the same buffer would be freed a second time with the
    // table entry, or by add_local when that fails.
    String initialiser = record->initialiser;
    int32_t has_initialiser = record->has_initialiser;
    record->initialiser.text = nullptr;
    record->initialiser.buffer_size = 0;
    record->has_initialiser = 0;
    // The local is filed before its assignment is compiled, since the assignment text refers to it
    // by name. On failure add_local has freed the record, and only the detached initialiser
    // remains to be released.
    if (add_local(compiler, record) == 0) {
        string_free(&initialiser);
        return 0;
    }
    int32_t ok = 1;
    if (has_initialiser != 0) {
        ok = emit_local_assignment(compiler, "%1=%2", name, initialiser.text);
    } else if (local_default(type) != nullptr) {
        ok = emit_local_assignment(compiler, local_default(type), name, "");
    }
    string_free(&initialiser);
    return ok;
}

// Starts a record with empty strings and no struct (-1). `depth` is the number of blocks open now,
// which remove_locals later compares to decide whether the variable goes.
VariableRecord new_record(Compiler* compiler, int32_t type, int32_t size) {
    VariableRecord record;
    mem_fill(&record, 0, sizeof(record));
    record.type = type;
    record.size = size;
    record.struct_index = -1;
    record.depth = compiler->blocks.count;
    record.position = compiler->lexer.position;
    return record;
}

// One member declaration line of a struct: a type, then declarators up to ";".
int32_t define_members(Compiler* compiler, StructRecord* record) {
    Lexer* lexer = &compiler->lexer;
    // The lexer already stands on the type word, which define_struct has read. The struct being
    // defined is not in the table until its closing ";", so a member naming that struct, even as a
    // pointer, finds no type.
    int32_t inner_index = struct_index_of(compiler, lexer->lexeme.text);
    int32_t base = inner_index >= 0 ? kVarStruct : basic_type_of(lexer->lexeme.text, 0);
    if (base < 0) return fail(compiler, CompileMessage::InvalidVarToken);
    // The pointer into the struct table holds for the whole loop because nothing is added to that
    // table while members are read.
    const StructRecord* inner = inner_index >= 0 ? struct_at(compiler, inner_index) : nullptr;
    for (;;) {
        MemberRecord member;
        mem_fill(&member, 0, sizeof(member));
        member.struct_index = inner_index;
        int32_t pointer = 0;
        int32_t kind = next(compiler);
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, '*')) {
            pointer = 1;
            kind = next(compiler);
        }
        if (kind != kToken || is_identifier(lexer->lexeme.text) == 0) {
            return fail(compiler, CompileMessage::InvalidVarToken);
        }
        if (copy_lexeme(compiler, &member.name) == 0) return 0;
        int32_t size = 1;
        if (inner != nullptr) {
            member.type = pointer != 0 ? kVarStructPointer : kVarStruct;
            // A pointer takes one cell whatever it points to, while a struct held by value takes
            // all the cells of its type.
            size = pointer != 0 ? 1 : inner->size;
        } else {
            // Relies on the spacing of the type codes: INT (0) becomes kVarIntPointer (13) and
            // MEMORY (4) becomes kVarMemoryPointer (17). Arrays use the same scheme with 7.
            member.type = pointer != 0 ? base + 13 : base;
        }
        kind = next(compiler);
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, '[')) {
            if (pointer != 0) {
                string_free(&member.name);
                if (inner != nullptr) return fail(compiler, CompileMessage::StructArray);
                return 0;
            }
            int32_t cells = inner != nullptr ? inner->size : 1;
            int32_t count = read_array_count(compiler, cells);
            if (count == 0) {
                string_free(&member.name);
                return 0;
            }
            member.type = inner != nullptr ? kVarStructArray : base + 7;
            member.array_length = count;
            size = count * cells;
            kind = next(compiler);
            if (kind == kDelimiter && lexeme_is_delimiter(compiler, '=')) {
                string_free(&member.name);
                return fail(compiler, CompileMessage::ArrayInitialiser);
            }
        }
        // The cell limit covers the struct as a whole as well as each array. `size` never exceeds
        // the limit, so the subtraction cannot go negative.
        if (record->size > kMaxArrayCells - size) {
            string_free(&member.name);
            return fail(compiler, CompileMessage::InvalidArray);
        }
        // Members are packed in declaration order: INT A; INT B[4]; INT *C; gives the offsets 0, 1
        // and 5 and a struct size of 6.
        member.offset = record->size;
        record->size += size;
        // From a successful push on, the member's name belongs to the struct record. The failures
        // above free it themselves, while the one after the push leaves it to define_struct's
        // free_struct.
        if (vector_push(&record->members, &member) == 0) {
            string_free(&member.name);
            compiler->out_of_memory = 1;
            return 0;
        }
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, ',')) continue;
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, ';')) return 1;
        return fail(compiler, CompileMessage::SemicolonExpected);
    }
}

// Also used on a partly read struct. The member names are freed before the vector, because they
// are reached through its buffer.
void free_struct(StructRecord* record) {
    string_free(&record->name);
    for (int32_t m = 0; m < record->members.count; ++m) {
        string_free(&table_at<MemberRecord>(&record->members, m)->name);
    }
    vector_free(&record->members);
}

} // namespace

// The words are upper case, as the lexer delivers names, and the comparison relies on that. Null
// and empty texts give 0, since no word starts with the zero byte.
int32_t is_reserved_word(const char* text) {
    // Most names start with a letter no reserved word starts with.
    static constexpr auto kFirstBytes = [] {
        struct Table {
            bool starts[256] = {};
        } table;
        for (const char* word : kReservedWords)
            table.starts[static_cast<uint8_t>(word[0])] = true;
        return table;
    }();
    // The cast keeps bytes above 127 from becoming negative indices. A name such as "TOTAL" ends
    // here because no word starts with T, while "COUNT" passes because of "CASE" and is compared
    // in full.
    if (text == nullptr || !kFirstBytes.starts[static_cast<uint8_t>(text[0])]) return 0;
    for (const char* word : kReservedWords) {
        if (text_equal(text, word) != 0) return 1;
    }
    return 0;
}

// A usable name is not empty, does not start with a digit, is not reserved and consists of
// letters, digits, "_" and ":". "A1" passes, "1A" and "WHILE" do not.
int32_t is_identifier(const char* text) {
    if (text == nullptr || text[0] == 0 || (text[0] >= '0' && text[0] <= '9')) return 0;
    if (is_reserved_word(text) != 0) return 0;
    static constexpr auto kNameBytes = [] {
        struct Table {
            bool allowed[256] = {};
        } table;
        for (int32_t c = 0; c < 256; ++c) {
            table.allowed[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '_' || c == ':';
        }
        return table;
    }();
    for (const char* c = text; *c != 0; ++c) {
        if (!kNameBytes.allowed[static_cast<uint8_t>(*c)]) return 0;
    }
    return 1;
}

// Gives -1 both for an unknown word and for VOID where the caller does not allow it, so variables
// and members cannot be declared VOID.
int32_t basic_type_of(const char* word, int32_t allow_void) {
    for (const BasicType& entry : kBasicTypes) {
        if (text_equal(word, entry.word) != 0) {
            if (entry.type == kVarVoid && allow_void == 0) return -1;
            return entry.type;
        }
    }
    return -1;
}

// Returns a position in definition order, or -1. Records store this index rather than a pointer,
// since the table's buffer may move when a struct is added.
int32_t struct_index_of(const Compiler* compiler, const char* name) {
    for (int32_t i = 0; i < compiler->structs.count; ++i) {
        const StructRecord* record = table_at<const StructRecord>(&compiler->structs, i);
        if (record->name.text != nullptr && text_equal(record->name.text, name) != 0) return i;
    }
    return -1;
}

// Accepts the -1 of struct_index_of and returns null for it, so the two can be chained without a
// test between them. The pointer is good only until the struct table next changes.
const StructRecord* struct_at(const Compiler* compiler, int32_t index) {
    if (index < 0 || index >= compiler->structs.count) return nullptr;
    return table_at<const StructRecord>(&compiler->structs, index);
}

const StructRecord* find_struct(const Compiler* compiler, const char* name) {
    return struct_at(compiler, struct_index_of(compiler, name));
}

// Searches in declaration order without looking at depth. The result points into the table, so
// adding or removing variables can make it stale.
VariableRecord* find_variable(const Vector* table, const char* name) {
    for (int32_t i = 0; i < table->count; ++i) {
        VariableRecord* record = table_at<VariableRecord>(table, i);
        if (record->name.text != nullptr && text_equal(record->name.text, name) != 0) return record;
    }
    return nullptr;
}

// Takes ownership of the record and frees it on failure; it does not look for duplicate names,
// which is left to the caller. A local's slot counts the cells up to and including its own, unlike
// a global's: INT A, B[4], C get 1, 5 and 6.
int32_t add_local(Compiler* compiler, VariableRecord* record) {
    int32_t slot = record->size;
    if (compiler->locals.count > 0) {
        const VariableRecord* last =
            table_at<const VariableRecord>(&compiler->locals, compiler->locals.count - 1);
        if (static_cast<int64_t>(last->slot) + record->size > kMaxCellIndex) {
            free_record(record);
            return fail(compiler, CompileMessage::InvalidArray);
        }
        slot = last->slot + record->size;
    }
    record->slot = slot;
    if (vector_push(&compiler->locals, record) == 0) {
        free_record(record);
        compiler->out_of_memory = 1;
        return 0;
    }
    // The frame keeps its highest extent, because locals of closed blocks give their cells back.
    // With A in slot 1 and B[4] in slot 5 of an inner block, a later C gets slot 2 once B is
    // removed, but the frame still needs 5 cells.
    if (slot > compiler->frame_size) compiler->frame_size = slot;
    return 1;
}

// Drops the locals declared at `depth` or deeper, after which their names can be declared again.
// The survivors keep their order, which add_local needs because it places a new local after the
// last record.
void remove_locals(Compiler* compiler, int32_t depth) {
    Vector* locals = &compiler->locals;
    int32_t kept = 0;
    for (int32_t i = 0; i < locals->count; ++i) {
        VariableRecord* record = table_at<VariableRecord>(locals, i);
        if (record->depth >= depth) {
            free_record(record);
            continue;
        }
        // The bytes are moved together with the ownership of the strings. The old place is either
        // overwritten or lies beyond the new count, so nothing is freed twice.
        if (kept != i) mem_copy(vector_at(locals, kept), record, sizeof(VariableRecord));
        ++kept;
    }
    locals->count = kept;
}

// Empties the table but keeps its buffer for further locals; `frame_size` is left as it is.
void clear_locals(Compiler* compiler) {
    for (int32_t i = 0; i < compiler->locals.count; ++i) {
        free_record(table_at<VariableRecord>(&compiler->locals, i));
    }
    compiler->locals.count = 0;
}

// The lexer must stand just before the type word, which is read here. next() does not skip line
// breaks, so one between a type, a name and its delimiter ends the declaration with a failure.
int32_t declare_variables(Compiler* compiler) {
    Lexer* lexer = &compiler->lexer;
    if (next(compiler) != kToken) return 0;
    int32_t base = basic_type_of(lexer->lexeme.text, 0);
    if (base < 0) return 0;
    // Each declarator is filed, and for a local its code emitted, before the next one is read. In
    // "INT A=1,B=A;" A is therefore already in the table when B's initialiser is compiled.
    for (;;) {
        VariableRecord record = new_record(compiler, base, 1);
        int32_t pointer = 0;
        int32_t kind = next(compiler);
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, '*')) {
            pointer = 1;
            record.type = base + 13;
            kind = next(compiler);
        }
        if (kind != kToken || is_identifier(lexer->lexeme.text) == 0) {
            return fail(compiler, CompileMessage::InvalidVarToken);
        }
        if (copy_lexeme(compiler, &record.name) == 0) return 0;
        kind = next(compiler);
        if (kind != kDelimiter) {
            free_record(&record);
            return fail(compiler, CompileMessage::InvalidVarToken);
        }
        if (lexeme_is_delimiter(compiler, '[')) {
            int32_t count = pointer != 0 ? 0 : read_array_count(compiler, 1);
            if (count == 0) {
                free_record(&record);
                return 0;
            }
            record.type = base + 7;
            record.size = count;
            kind = next(compiler);
            // Only "," or ";" may follow the "]", so an array with "=" behind it is refused here.
            if (kind != kDelimiter ||
                (!lexeme_is_delimiter(compiler, ',') && !lexeme_is_delimiter(compiler, ';'))) {
                free_record(&record);
                return fail(compiler, CompileMessage::InvalidVarToken);
            }
        } else if (lexeme_is_delimiter(compiler, '=')) {
            if (string_init(compiler->pool, &record.initialiser) == 0) {
                free_record(&record);
                compiler->out_of_memory = 1;
                return 0;
            }
            if (collect_initialiser(compiler, &record.initialiser) == 0) {
                free_record(&record);
                return 0;
            }
            record.has_initialiser = 1;
        }
        // The lexer now stands on the delimiter after the declarator.
        char after = lexer->symbol;
        // No free is needed on failure, because register_variable has already released the record.
        if (register_variable(compiler, &record) == 0) return 0;
        if (after == ',') continue;
        if (after == ';') return 1;
        return fail(compiler, CompileMessage::InvalidVarToken);
    }
}

int32_t declare_struct_variables(Compiler* compiler) {
    Lexer* lexer = &compiler->lexer;
    if (next(compiler) != kToken || is_identifier(lexer->lexeme.text) == 0) {
        return fail(compiler, CompileMessage::InvalidStructName);
    }
    int32_t index = struct_index_of(compiler, lexer->lexeme.text);
    // The lookup comes before any declarator is read, and `type` stays valid throughout the loop
    // since declaring variables adds no struct.
    const StructRecord* type = struct_at(compiler, index);
    if (type == nullptr) return fail(compiler, CompileMessage::InvalidStructType);
    for (;;) {
        int32_t pointer = 0;
        int32_t kind = next(compiler);
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, '*')) {
            pointer = 1;
            kind = next(compiler);
        }
        if (kind != kToken || is_identifier(lexer->lexeme.text) == 0) {
            return fail(compiler, CompileMessage::InvalidStructName);
        }
        VariableRecord record = new_record(compiler, pointer != 0 ? kVarStructPointer : kVarStruct,
                                           pointer != 0 ? 1 : type->size);
        record.struct_index = index;
        // Struct variables start as they are found: no initialisation code.
        record.no_default = 0;
        if (copy_lexeme(compiler, &record.name) == 0) return 0;
        kind = next(compiler);
        if (kind != kDelimiter) {
            free_record(&record);
            return fail(compiler, CompileMessage::InvalidVarToken);
        }
        if (lexeme_is_delimiter(compiler, '[')) {
            if (pointer != 0) {
                free_record(&record);
                return fail(compiler, CompileMessage::StructPointerArray);
            }
            int32_t count = read_array_count(compiler, type->size);
            if (count == 0) {
                free_record(&record);
                return 0;
            }
            record.type = kVarStructArray;
            // read_array_count was given the struct's size, so the product is at most
            // kMaxArrayCells: 10 elements of a 6-cell struct take 60 cells.
            record.size = count * type->size;
            kind = next(compiler);
        }
        // Anything but a delimiter becomes 0, which matches neither "," nor ";" and so ends in the
        // report after the variable has been filed.
        char after = kind == kDelimiter ? lexer->symbol : 0;
        if (compiler->in_function != 0) {
            // add_local does not check names, so the duplicate test is made here; for globals
            // register_variable makes its own.
            if (find_variable(&compiler->locals, record.name.text) != nullptr) {
                free_record(&record);
                return fail(compiler, CompileMessage::VariableRedefined);
            }
            if (add_local(compiler, &record) == 0) return 0;
        } else if (register_variable(compiler, &record) == 0) {
            return 0;
        }
        if (after == ',') continue;
        if (after == ';') return 1;
        return fail(compiler, CompileMessage::SemicolonExpected);
    }
}

int32_t define_struct(Compiler* compiler) {
    Lexer* lexer = &compiler->lexer;
    if (next(compiler) != kToken || is_identifier(lexer->lexeme.text) == 0) {
        return fail(compiler, CompileMessage::InvalidStructName);
    }
    StructRecord record;
    // The zero fill gives the struct a size of 0, from which define_members counts up as it places
    // each member.
    mem_fill(&record, 0, sizeof(record));
    if (copy_lexeme(compiler, &record.name) == 0) return 0;
    vector_init(compiler->pool, &record.members, sizeof(MemberRecord), 1);
    // next_significant is used between the parts of the definition, so the braces, the member
    // declarations and the final ";" may stand on separate lines.
    int32_t kind = next_significant(compiler);
    if (kind != kDelimiter || !lexeme_is_delimiter(compiler, '{')) {
        free_struct(&record);
        return fail(compiler, CompileMessage::UnexpectedLexeme);
    }
    for (;;) {
        kind = next_significant(compiler);
        if (kind == kDelimiter && lexeme_is_delimiter(compiler, '}')) break;
        if (kind != kToken) {
            free_struct(&record);
            return fail(compiler, CompileMessage::InvalidVarToken);
        }
        if (define_members(compiler, &record) == 0) {
            free_struct(&record);
            return 0;
        }
    }
    kind = next_significant(compiler);
    if (kind != kDelimiter || !lexeme_is_delimiter(compiler, ';')) {
        free_struct(&record);
        return fail(compiler, CompileMessage::SemicolonExpected);
    }
    // Each member takes at least one cell, so size 0 means a struct without members. Refusing it
    // guarantees that a filed struct has a size of at least 1, which array limits and slots are
    // computed from.
    if (record.size == 0) {
        free_struct(&record);
        return fail(compiler, CompileMessage::ZeroSizeStruct);
    }
    // The push hands the name and the member table to the struct table, and only from here on can
    // declarations find the struct.
    if (vector_push(&compiler->structs, &record) == 0) {
        free_struct(&record);
        compiler->out_of_memory = 1;
        return 0;
    }
    return 1;
}

} // namespace lq
