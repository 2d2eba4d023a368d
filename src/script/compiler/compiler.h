// The records shared by the passes of the script compiler: the job with its named sources, the
// working record of one compilation, variables, structs, functions, blocks, expression tokens
// and operands, and the small emitting helpers every pass writes assembly text with.
#pragma once

#include <cstdint>

#include "foundation/lexer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/compiler/compile_messages.h"

namespace lq {

// Declared types of variables, members, parameters and function results. An array code is its
// element code plus 7 and a pointer code its target code plus 13, except for structs (6, 12, 18).
constexpr int32_t kVarInt = 0;
constexpr int32_t kVarHandle = 1;
constexpr int32_t kVarString = 2;
constexpr int32_t kVarFloat = 3;
constexpr int32_t kVarMemory = 4;
constexpr int32_t kVarVoid = 5;
constexpr int32_t kVarStruct = 6;
constexpr int32_t kVarIntArray = 7;
constexpr int32_t kVarHandleArray = 8;
constexpr int32_t kVarStringArray = 9;
constexpr int32_t kVarFloatArray = 10;
constexpr int32_t kVarMemoryArray = 11;
constexpr int32_t kVarStructArray = 12;
constexpr int32_t kVarIntPointer = 13;
constexpr int32_t kVarHandlePointer = 14;
constexpr int32_t kVarStringPointer = 15;
constexpr int32_t kVarFloatPointer = 16;
constexpr int32_t kVarMemoryPointer = 17;
constexpr int32_t kVarStructPointer = 18;

// Operand types of the expression evaluator.
constexpr int32_t kOpNone = 0;
constexpr int32_t kOpIntVar = 1;
constexpr int32_t kOpFloatVar = 2;
constexpr int32_t kOpStringVar = 3;
constexpr int32_t kOpMemoryVar = 4;
constexpr int32_t kOpStructVar = 5;
constexpr int32_t kOpHandleVar = 6;
constexpr int32_t kOpIntValue = 7;
constexpr int32_t kOpFloatValue = 8;
constexpr int32_t kOpStringValue = 9;
constexpr int32_t kOpMemoryValue = 10;
constexpr int32_t kOpHandleValue = 11;
constexpr int32_t kOpIntPointer = 12;
constexpr int32_t kOpHandlePointer = 13;
constexpr int32_t kOpFloatPointer = 14;
constexpr int32_t kOpStringPointer = 15;
constexpr int32_t kOpMemoryPointer = 16;
constexpr int32_t kOpStructPointer = 17;
constexpr int32_t kOpIntAddress = 18;
constexpr int32_t kOpHandleAddress = 19;
constexpr int32_t kOpFloatAddress = 20;
constexpr int32_t kOpStringAddress = 21;
constexpr int32_t kOpMemoryAddress = 22;
constexpr int32_t kOpStructAddress = 23;
constexpr int32_t kOpStringChar = 24;
constexpr int32_t kOpMemoryByte = 25;

// Where an operand lives.
constexpr int32_t kStorageLocal = 0;  // value: frame offset (LOCAL[n])
constexpr int32_t kStorageGlobal = 1; // value: global slot, or the constant itself
constexpr int32_t kStoragePushed = 2; // the value or address is on the machine stack

constexpr int32_t kNameSize = 48;
constexpr int32_t kMaxParameters = 16;
// Structural limits, each named in its message: far beyond any real script, and low enough that
// the launcher's pool always holds what they allow.
constexpr int32_t kMaxFunctions = 4096;
constexpr int32_t kMaxOpenBlocks = 4096; // nesting depth; each "else if" of a chain holds one
constexpr int32_t kReportSize = 256;
constexpr int32_t kMessagesSize = 1024;

struct SourceEntry {
    String name;
    String text; // sorted, after the "#NAME" line
    int32_t included;
    Vector line_map; // int32: zero-based line of the registered text for each line of `text`
};

// Where the first report of a failed build points: its message and the source line.
struct CompileDiagnostic {
    int32_t present;
    char message[kReportSize];
    char source[kNameSize];
    int32_t line; // 1-based; 0 when unknown
};

// An exported function of a successful build with its declared return type (kVarInt ...): the
// image keeps only the name, but a caller may want to know whether the function gives a result.
struct CompileExport {
    char name[kNameSize];
    int32_t return_type;
};

struct CompileJob {
    MemoryPool* pool;
    Vector sources; // of SourceEntry
    char messages[kMessagesSize];
    CompileDiagnostic diagnostic;
    Vector exports; // of CompileExport, from the last successful build
};

struct VariableRecord {
    String name;
    int32_t type;
    int32_t depth;
    int32_t struct_index;
    int32_t slot;
    int32_t size;
    int32_t no_default;
    int32_t has_initialiser;
    String initialiser;
    int32_t position; // of the declaration in the prepared text, for diagnostics
};

struct MemberRecord {
    int32_t offset;
    String name;
    int32_t type;
    int32_t struct_index;
    int32_t array_length;
};

struct StructRecord {
    String name;
    Vector members; // of MemberRecord
    int32_t size;
};

constexpr int32_t kFunctionHost = 0;
constexpr int32_t kFunctionExported = 1;
constexpr int32_t kFunctionInline = 2;

struct FunctionRecord {
    int32_t kind;
    char name[kNameSize];
    VariableRecord params[kMaxParameters]; // names are not kept: only types and slots matter
    int32_t param_count;
    int32_t param_cells;
    int32_t return_type;
    int32_t return_struct_index;
    int32_t defined; // a body was compiled
    int32_t called;  // a call was compiled
};

struct Operand {
    int32_t type;
    int32_t storage;
    const StructRecord* struct_record;
    union {
        int32_t i;
        float f;
        const char* text; // literal token text, valid only while its expression compiles
    } value;
    // String characters and memory bytes: where the index is.
    int32_t index_pushed;
    int32_t index;
    int32_t member; // 1 for a struct member named after "." or "->" (value: its offset)
};

constexpr int32_t kBlockFunction = 0;
constexpr int32_t kBlockIf = 1;
constexpr int32_t kBlockElse = 2;
constexpr int32_t kBlockWhile = 3;
constexpr int32_t kBlockFor = 4;
constexpr int32_t kBlockSwitch = 5;
constexpr int32_t kBlockCase = 6;

struct BlockRecord {
    int32_t kind;
    char function_name[kNameSize];
    int32_t label_a;
    int32_t label_b;
    int32_t label_c;
    int32_t single;
    Operand switch_operand;
};

// A lexeme of the main pass that compiler_collect appended to an expression text: where its
// bytes are in that text, so that the expression can be split from these instead of again.
struct CollectedLexeme {
    int32_t kind; // LexemeKind: Token, Delimiter or Container
    char symbol;  // the delimiter
    int32_t offset;
    int32_t length;
};

// Nesting of brackets and calls: each level recurses once, so hostile sources are bounded here
// rather than by the native stack. Blocks are a table, not recursion, and need no bound.
constexpr int32_t kMaxExpressionDepth = 96;
// Released scratch texts kept for reuse, and the largest buffer one may keep.
constexpr int32_t kSpareTexts = 8;
constexpr int32_t kSpareTextBytes = 64 * 1024;

// One origin per line of the text being preprocessed: which source and which line of its text.
struct LineOrigin {
    int32_t source;
    int32_t line;
};

struct Compiler {
    MemoryPool* pool;
    String boot_code;
    String code;
    Lexer lexer;
    int32_t in_function;
    int32_t body_start;
    FunctionRecord function;
    Vector structs;   // of StructRecord
    Vector functions; // of FunctionRecord
    Vector globals;   // of VariableRecord
    Vector locals;    // of VariableRecord
    int32_t frame_size;
    Vector blocks; // of BlockRecord
    int32_t label_counter;
    char report[kReportSize];
    int32_t stack_size;
    int32_t thread_count;

    // Beyond the core state: the job's sources, resource guards and diagnostics.
    Vector* sources;
    int32_t out_of_memory;    // a string or table could not grow: the compilation fails
    int32_t expression_depth; // nesting of bracketed sub-expressions and calls
    CompileDiagnostic* diagnostic;
    int32_t main_text_ready;     // the lexer reads the prepared main text (else the work text)
    int32_t diagnostic_position; // >= 0: the position diagnostics use instead of the lexer's
    Vector origins;              // of LineOrigin, for the work text of the preprocessor
    // Where compiler_script_line last counted: a position of the prepared main text and the
    // line it is on, so that counting goes on from there.
    int32_t line_cursor_position;
    int32_t line_cursor_line;
    // Every expression is split by this one lexer, set up at the first expression.
    Lexer expression_lexer;
    int32_t expression_lexer_ready;
    // The lexemes of the text last collected, while that text is unchanged: `collected_text` is
    // the String they were appended to and `collected_length` its length then. `collected_same`
    // says whether splitting the text again gives exactly these lexemes.
    Vector collected; // of CollectedLexeme
    const String* collected_text;
    const char* collected_buffer; // its text then
    int32_t collected_length;
    int32_t collected_same;
    int32_t collected_last_kind; // of the lexeme appended last
    Vector shifted;              // of CollectedLexeme: the collected ones behind a prefix
    // Working storage that outlives one statement or expression, so that its buffers are taken
    // from the pool once rather than for every use: released scratch texts, the tokens of the
    // expression being compiled with their texts, and the stacks of each bracket level.
    String spare_texts[kSpareTexts];
    int32_t spare_count;
    Vector expression_tokens; // of ExprToken
    String expression_texts;
    // Open addressing over the names of `functions`: an index into it per slot, -1 for a free
    // slot; none while it could not be set up (the table is then searched in order).
    int32_t* function_slots;
    int32_t function_slot_count; // a power of two, at least twice the functions
    // With a table (of int32): where each function's text begins in `code`, then (from
    // emit_boot_and_output on) in the output text, the boot function's first. The optimiser
    // works through the text function by function.
    Vector* pieces;
    Vector level_operands[kMaxExpressionDepth];  // of Operand
    Vector level_operators[kMaxExpressionDepth]; // of OperatorEntry
};

// vector_at for a table of T, inline: the passes read their tables at every step.
template <typename T> inline T* table_at(const Vector* vector, int32_t index) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(vector->data) +
                                static_cast<int64_t>(index) * vector->element_size);
}

// vector_push for a table of T: the element is stored in place while the table has room.
template <typename T> [[nodiscard]] inline int32_t push_element(Vector* vector, const T& element) {
    if (vector->count < vector->capacity && vector->data != nullptr &&
        vector->element_size == static_cast<int32_t>(sizeof(T))) {
        static_cast<T*>(vector->data)[vector->count++] = element;
        return 1;
    }
    return vector_push(vector, &element);
}

// Emitting. Each returns 1, or 0 after marking the compilation out of memory.
[[nodiscard]] int32_t emit(Compiler* compiler, String* out, const char* text);
[[nodiscard]] int32_t emit_format(Compiler* compiler, String* out, const char* format,
                                  const FormatArg& a1 = {}, const FormatArg& a2 = {},
                                  const FormatArg& a3 = {});

// Fails the compilation with `message`: the report shows it after the text read so far, and the
// first diagnostic keeps it with its source and line.
void compiler_report(Compiler* compiler, CompileMessage message);

// The 1-based line of the script (the source registered as "main") that the lexer reads now, 0
// when it reads another source or the line is not known.
int32_t compiler_script_line(Compiler* compiler);

// Each expression's comment line in the compiled text begins with the script line it was
// compiled from, between two kLineMark bytes (";\x01" "12" "\x01" "A=B+1"); the byte never occurs
// in the script's own text. compile_job strips the marks from the optimised text and keeps
// the lines as the debug info's script lines.
constexpr char kLineMark = '\x01';

// A scratch text, empty: a released one when there is one. 1, or 0 after marking the
// compilation out of memory.
[[nodiscard]] int32_t scratch_take(Compiler* compiler, String* text);
// Gives a scratch text back (its buffer is kept for the next taker or released); `text` is left
// without a buffer.
void scratch_give(Compiler* compiler, String* text);
// `vector`, set up for elements of `element_size` on first use, emptied.
void reuse_vector(Compiler* compiler, Vector* vector, int32_t element_size, int32_t capacity);
// Appends the lexemes up to `terminator` (outside brackets) to `out` without spacers and line
// breaks; the lexer is left on the terminator. 0 at the end of the text or an unmatched bracket.
[[nodiscard]] int32_t compiler_collect(Compiler* compiler, String* out, char terminator);
// The parts of compiler_collect for callers with rules of their own: begin with `out` empty,
// append the lexer's current lexeme, and end once the text is complete.
void collect_begin(Compiler* compiler, String* out);
[[nodiscard]] int32_t collect_lexeme(Compiler* compiler, String* out);
void collect_end(Compiler* compiler, const String* out);

// Small lexer helpers over the compiler's lexer.
int32_t compiler_is_delimiter(const Compiler* compiler, char c);
int32_t next_significant(Compiler* compiler); // skips spacers and line breaks
int32_t lexeme_is(const Compiler* compiler, const char* text);
int32_t lexeme_is_delimiter(const Compiler* compiler, char c);

} // namespace lq
