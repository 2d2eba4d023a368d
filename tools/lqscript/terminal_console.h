// The console of `lqscript run`: the terminal. Text lines and progress bars are printed as
// lines; on a terminal, a change of the newest line or bar rewrites it in place, otherwise every
// change is a new line. Input and yes/no questions are read from standard input.
#pragma once

#include <cstdio>

#include "app/script_console.h"

namespace lq::lqscript {

struct TerminalConsole {
    FILE* out;
    FILE* in;
    bool rewrite;      // out is a terminal: changes of the newest line rewrite it
    int next_id;       // ids as the window's console gives them, from 1
    int element_count; // elements since the last clear
    int last_kind;     // what the newest printed line shows: 0 none, 1 text, 2 bar
    int last_bar;      // value of the newest progress bar, -1 when there is none
};

void terminal_console_init(TerminalConsole* terminal, FILE* out, FILE* in);
ScriptConsole terminal_console(TerminalConsole* terminal);

} // namespace lq::lqscript
