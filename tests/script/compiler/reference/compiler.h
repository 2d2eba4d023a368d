// The records shared by the passes of the script compiler: the job with its named sources, the
// working record of one compilation, variables, structs, functions, blocks, expression tokens
// and operands, and the small emitting helpers every pass writes assembly text with.
#pragma once

#include <cstdint>

#include "foundation/lexer.h"
#include "foundation/memory_pool.h"
#include "foundation/string.h"
#include "foundation/vector.h"

namespace lq::compiler_reference {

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
    // Every expression is split by this one lexer, set up at the first expression.
    Lexer expression_lexer;
    int32_t expression_lexer_ready;
};

// Nesting of brackets and calls: each level recurses once, so hostile sources are bounded here
// rather than by the native stack. Blocks are a table, not recursion, and need no bound.
constexpr int32_t kMaxExpressionDepth = 96;

// Emitting. Each returns 1, or 0 after marking the compilation out of memory.
[[nodiscard]] int32_t emit(Compiler* compiler, String* out, const char* text);
[[nodiscard]] int32_t emit_format(Compiler* compiler, String* out, const char* format,
                                  const FormatArg& a1 = {}, const FormatArg& a2 = {},
                                  const FormatArg& a3 = {});

void compiler_report(Compiler* compiler, const char* message);
[[nodiscard]] int32_t compiler_collect(Compiler* compiler, String* out, char terminator);

// Small lexer helpers over the compiler's lexer.
int32_t compiler_is_delimiter(const Compiler* compiler, char c);
int32_t next_significant(Compiler* compiler); // skips spacers and line breaks
int32_t lexeme_is(const Compiler* compiler, const char* text);
int32_t lexeme_is_delimiter(const Compiler* compiler, char c);

} // namespace lq::compiler_reference
