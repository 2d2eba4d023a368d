// Every message the script compiler reports, once: name beside text. The passes fail with a
// name (fail(compiler, CompileMessage::UnexpectedLexeme)); the report and the first diagnostic
// carry the text. The texts are what scripts and tools have always seen: keep them as written,
// typos included, and add a new message here rather than at its call site.
#pragma once

#include <cstdint>

// Keeps each compile error as one name and text pair in a macro list, and expands that list twice:
// once into the enumerators of CompileMessage, once into the array of texts. Both expansions walk
// the same pairs in the same order, so an enumerator's number is also the index of its text, and
// compile_message_text gets from name to text with a single array read. A new pair therefore needs
// no edit below the list. Each pair but the last must end in a backslash with nothing after it,
// since the macro stops at the first line without one.
#define LQ_COMPILE_MESSAGES(X)                                                                     \
    X(UnexpectedLexeme, "unexpected lexeme.")                                                      \
    X(FunctionDefineError, "function define error")                                                \
    X(InvalidFunctionDefined, "Invalid function defined")                                          \
    X(HostNotImplementable, "Could not implement host function.")                                  \
    X(InvalidLexeme, "invalid lexeme.")                                                            \
    X(OutsideFunction, "must be funtion inside")                                                   \
    X(InvalidStructDefined, "Invalid struct defined")                                              \
    X(InvalidVariableDefined, "Invalid variable defined")                                          \
    X(InvalidExpression, "Invalid expression.")                                                    \
    X(NameNotFound, "Code of name was not existed")                                                \
    X(MemoryError, "memory error.")                                                                \
    X(CompileTerminated, "ERROR:Compile terminated.")                                              \
    X(InvalidVarToken, "Invalid var token")                                                        \
    X(InvalidArray, "Invalid array")                                                               \
    X(ErrorExpression, "Error Expression.")                                                        \
    X(VariableRedefined, "variable redefined.")                                                    \
    X(StructArray, "Array of struct is not support.")                                              \
    X(ArrayInitialiser, "Initialize of array is not support.")                                     \
    X(SemicolonExpected, "\";\" is expected but not found.")                                       \
    X(InvalidStructName, "Invalid struct name")                                                    \
    X(InvalidStructType, "Invalid struct type")                                                    \
    X(StructPointerArray, "Array of struct pointers is not support.")                              \
    X(ZeroSizeStruct, "Zero size of struct")                                                       \
    X(MismatchIndex, "'[]' not match error.")                                                      \
    X(MismatchAmpersand, "'&' not match error.")                                                   \
    X(MismatchStar, "'*' not match error.")                                                        \
    X(InvalidLeftValue, "Invalid left-value.")                                                     \
    X(MismatchAssign, "'=' not match error.")                                                      \
    X(FunctionUndefined, "Function name undefined.")                                               \
    X(OpenBracketExpected, "'(' expected but not found.")                                          \
    X(ParameterCount, "Function parameter-count error.")                                           \
    X(FunctionParse, "Function parse error.")                                                      \
    X(FunctionComma, "Function comma missing.")                                                    \
    X(FunctionCloseBracket, "Function left-bracket-end missing.")                                  \
    X(UnexpectedError, "unexpected error.")                                                        \
    X(ParameterMismatch, "Parameter not matched.")                                                 \
    X(MismatchArrow, "'->' not match error.")                                                      \
    X(MismatchDot, "'.' not match error.")                                                         \
    X(FloatOutOfRange, "Float constant out of range.")                                             \
    X(UnexpectedOpcode, "Unexpected opcode.")                                                      \
    X(MismatchPlus, "'+' not match error.")                                                        \
    X(StructCompared, "Struct-type could not be compared.")                                        \
    X(MatchedTypeDifference, "Matched-type difference.")                                           \
    X(MismatchEqual, "'==' not match error.")                                                      \
    X(MismatchNotEqual, "'!=' not match error.")                                                   \
    X(DivideByZero, "Divide by zero error.")                                                       \
    X(ModByZero, "mod by zero error.")                                                             \
    X(MismatchIncrement, "'++' not match error.")                                                  \
    X(MismatchDecrement, "'--' not match error.")                                                  \
    X(MismatchMinus, "'-' not match error.")                                                       \
    X(MismatchNot, "'!' not match error.")                                                         \
    X(MismatchInvert, "'~' not match error.")                                                      \
    X(NestedTooDeeply, "Expression nested too deeply.")                                            \
    X(UnknownToken, "unknown token error.")                                                        \
    X(MapToR1, "map to r1 error")                                                                  \
    X(MismatchCastInt, "'int' not match error.")                                                   \
    X(MismatchCastFloat, "'float' not match error.")                                               \
    X(MismatchCastString, "'string' not match error.")                                             \
    X(MismatchCastMemory, "'memory' not match error.")                                             \
    X(MismatchStrlen, "'strlen' not match error.")                                                 \
    X(MismatchMemlen, "'memlen' not match error.")                                                 \
    X(MismatchDivide, "'/' not match error.")                                                      \
    X(MismatchModulo, "'%' not match error.")                                                      \
    X(MismatchBitOr, "'|' not match error.")                                                       \
    X(MismatchXor, "'^' not match error.")                                                         \
    X(MismatchShiftLeft, "'<<' not match error.")                                                  \
    X(MismatchShiftRight, "'>>' not match error.")                                                 \
    X(MismatchGreater, "'>' not match error.")                                                     \
    X(MismatchGreaterEqual, "'>=' not match error.")                                               \
    X(MismatchLess, "'<' not match error.")                                                        \
    X(MismatchLessEqual, "'<=' not match error.")                                                  \
    X(MismatchLogicalAnd, "'&&' not match error.")                                                 \
    X(MismatchLogicalOr, "'||' not match error.")                                                  \
    X(IllegalHexadecimal, "Illegal hexadecimal.")                                                  \
    X(UnexpectedLexemeInFunction, "Unexpected Lexeme.")                                            \
    X(StructParameter, "Could not use a struct for parameter.consider use a struct pointer.")      \
    X(BootCodeError, "BootCode Error.")                                                            \
    X(FunctionBodyNotFound, "Function body not found.")                                            \
    X(StructReturn, "Could not return a struct-type")                                              \
    X(InvalidToken, "Invalid Token.")                                                              \
    X(TokenTooLong, "Token too long")                                                              \
    X(FunctionRedefined, "Function redefined error.")                                              \
    X(ParametersIncompatible, "Function parameters are not compatible")                            \
    X(TooManyFunctions, "More than 4096 functions (host, inline and exported together)")           \
    X(ReturnTypeMismatch, "Return-type not matched.")                                              \
    X(InvalidAstStructure, "Invalid astStructure.")                                                \
    X(LexerError, "lexer error.")                                                                  \
    X(IncludeNameExpected, "syntactic error:include-name expected but not found.")                 \
    X(SpacerExpected, "syntactic error:spacer expected but not found.")                            \
    X(IncludeQuotedNameExpected, "syntactic error: include \"name\" expected but not found.")      \
    X(IncludeNotFound, "include error: source not found.")                                         \
    X(IncludeRepeated, "syntactic error: reduplicate included-name.")                              \
    X(IncludeOnLastLine, "syntactic error:include on last line without newline")                   \
    X(NewlineExpected, "syntactic error:new line expected but not found.")                         \
    X(ExpressionError, "expression error.")                                                        \
    X(InvalidOperandType, "Invalid operand-type.")                                                 \
    X(BracketNotClosed, "Non closed-bracket")                                                      \
    X(UnknownAst, "unknow ast error")                                                              \
    X(BreakOutsideBlock, "Could not matched  break to block.")                                     \
    X(InvalidExpressionLower, "invalid expression")                                                \
    X(IfLastAstError, "IF Last AST error.")                                                        \
    X(TooManyOpenBlocks, "More than 4096 blocks open at once (each \"else if\" of a chain keeps "  \
                         "one open): split the chain or the nesting")                              \
    X(UselessComparison, "expression in useless compared.")                                        \
    X(UnexpectedToken, "unexpected token.")                                                        \
    X(InvalidIfLastAst, "Invalid IF Last ast.")                                                    \
    X(NulByte, "A NUL byte (character 0) in the source: a script is text")

namespace lq {

// Picks the name out of a pair and drops the text. The comma belongs to the expansion because the
// list itself puts nothing between its pairs. The list looks its argument up only where it is
// expanded, so this helper has to be defined before the enum and can be undefined straight after
// it, which keeps it from leaking into files that include this header.
#define LQ_COMPILE_MESSAGE_NAME(name, text) name,
// The enumerators take no explicit values, so they count up from 0 in list order: UnexpectedLexeme
// is 0, FunctionDefineError is 1, InvalidFunctionDefined is 2. A pair inserted in the middle
// shifts the number of every later one, while a pair added at the end leaves the existing numbers
// alone; code should hold on to the name, not the number. The comma left after the last name is
// legal in an enum. Because the enum is scoped, common words such as InvalidToken stay out of the
// namespace, and turning a value into an index takes an explicit cast.
enum class CompileMessage : int32_t { LQ_COMPILE_MESSAGES(LQ_COMPILE_MESSAGE_NAME) };
#undef LQ_COMPILE_MESSAGE_NAME

// The counterpart of the name helper: it keeps the text and drops the name. Commas inside a quoted
// text, as in the one for TooManyFunctions, do not split the macro's arguments. A text written as
// two adjacent literals, as for TooManyOpenBlocks, is still one argument, and the compiler joins
// the halves into one string, so it fills one array element and the later indexes stay in step.
#define LQ_COMPILE_MESSAGE_TEXT(name, text) text,
// Indexed by the number of a CompileMessage: element 0 is "unexpected lexeme." and element 1 is
// "function define error". The comma after the last text adds no element, so the array is exactly
// as long as the enum. Some texts differ only in small ways, such as "unexpected lexeme." and
// "Unexpected Lexeme.", or "Invalid expression." and "invalid expression"; they belong to separate
// names and must not be merged. Being inline, the array is one object shared by all the source
// files that include this header, and its elements point to string literals, which live as long as
// the program.
inline constexpr const char* kCompileMessageTexts[] = {
    LQ_COMPILE_MESSAGES(LQ_COMPILE_MESSAGE_TEXT)};
#undef LQ_COMPILE_MESSAGE_TEXT

// Worked out from the array, so it follows the list without being kept by hand: the size of the
// whole array divided by the size of one pointer, for instance 24 / 8 = 3 for three texts with
// 8-byte pointers. Valid message numbers run from 0 to one less than this count. The count is not
// itself an enumerator, so a switch over CompileMessage has no extra case to handle.
constexpr int32_t kCompileMessageCount =
    static_cast<int32_t>(sizeof kCompileMessageTexts / sizeof kCompileMessageTexts[0]);

// Turns a message into its text by position, with no search and no allocation. The result points
// into static storage: the caller must not free it and may keep it as long as it likes. The
// argument has to be one of the listed enumerators. A value cast from a plain integer must first
// be checked to be at least 0 and below kCompileMessageCount, because the index is used as it
// comes.
inline const char* compile_message_text(CompileMessage message) {
    // The cast is needed because a scoped enum does not convert to an integer by itself. For
    // CompileMessage::InvalidFunctionDefined it gives 2, which selects the third text, "Invalid
    // function defined". This holds only while the enum and the array are both expanded from the
    // same list, so neither should be given an entry of its own.
    return kCompileMessageTexts[static_cast<int32_t>(message)];
}

} // namespace lq
