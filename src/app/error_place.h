// Error lines the user can act on: where a compiler, a linker or CMake says a message belongs
// (`FILE:LINE[:COLUMN]: ...`, `FILE(LINE[,COLUMN]): ...`, `CMake Error at FILE:LINE`), and the
// editor command that opens a file at a line, split into words without a shell.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace lq {

struct ErrorPlace {
    char file[kPathMax]; // as the line wrote it
    int32_t line;        // from 1
    int32_t column;      // from 1, 0 when the line gives none
};

// 1 when the text names a file and a line; `out` then holds them.
[[nodiscard]] int32_t error_place_parse(const char* text, ErrorPlace* out);

// A command as separate words: split at blanks; '...' keeps everything inside as it is and
// "..." too, but for \" and \\. No other character means anything (no variables, globs,
// redirections or separators): the words go to the program as they are.
constexpr int32_t kCommandWordsMax = 32;
constexpr int32_t kCommandTextMax = 4096;
struct CommandWords {
    char text[kCommandTextMax]; // the words, each followed by a zero
    int32_t used;
    const char* word[kCommandWordsMax];
    int32_t count;
};

void command_words_init(CommandWords* words);
// 0 when the command has an unclosed quote or more words or text than the record holds.
[[nodiscard]] int32_t command_words_split(const char* command, CommandWords* out);
[[nodiscard]] int32_t command_words_add(CommandWords* words, const char* word);
// Each word of `command` with {file} and {line} (and {column}) replaced inside it, into `out`.
// `*named_file` tells whether {file} was there. 0 when the result does not fit.
[[nodiscard]] int32_t command_words_substitute(const CommandWords& command, const char* file,
                                               int32_t line, int32_t column, CommandWords* out,
                                               int32_t* named_file);

// The value of the last `editor = COMMAND` line of build.txt's text, "" without one (a '#'
// line is a comment; platform lines such as "linux.editor" do not count).
void editor_setting(const char* build_text, char* out, int32_t size);

} // namespace lq
