/*
 * Implements a script console as plain lines on an output stream, with a table of callbacks that
 * share one TerminalConsole. Printing and element counting are separate steps: the put functions
 * write a line and record its kind, while add_element hands out ids. The recorded kind decides
 * whether the next change may overwrite the line above. Input and questions block on the input
 * stream and deliver their result before the callback returns.
 */
#include "terminal_console.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "app/host_library.h"

namespace lq::lqscript {

namespace {

constexpr int kNone = 0;
constexpr int kText = 1;
constexpr int kBar = 2;
constexpr int kBarWidth = 30;

TerminalConsole* self(void* user) {
    return static_cast<TerminalConsole*>(user);
}

// Ids keep counting across a clear, so an empty console is recognised by element_count and yields
// -1.
int last_id(TerminalConsole* t) {
    return t->element_count == 0 ? -1 : t->next_id - 1;
}

int add_element(TerminalConsole* t) {
    ++t->next_id;
    ++t->element_count;
    return last_id(t);
}

// Moves back over the newest printed line so that it can be printed again.
void erase_last_line(TerminalConsole* t) {
    // Up one row, erase it, return to column one. This relies on the newest output having ended
    // with a line break.
    std::fputs("\x1b[1A\x1b[2K\r", t->out);
}

void put_bar(TerminalConsole* t, int value) {
    int shown = value < 0 ? 0 : (value > 100 ? 100 : value);
    // Integer division rounds down: 45 gives 13 filled cells and 17 dashes. A value of 150 fills
    // the bar but is still printed as 150%.
    int filled = shown * kBarWidth / 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                      std::to_string(value) + "%";
    std::fprintf(t->out, "%s\n", bar.c_str());
    std::fflush(t->out);
    t->last_kind = kBar;
    t->last_bar = value;
}

void put_text(TerminalConsole* t, const char* text) {
    std::fprintf(t->out, "%s\n", text);
    std::fflush(t->out);
    t->last_kind = kText;
}

std::string read_line(FILE* in) {
    std::string line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    // Input with CRLF line ends would otherwise leave a carriage return in the line. End of input
    // yields whatever was read so far, possibly nothing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int32_t on_print(void* user, const char* text) {
    TerminalConsole* t = self(user);
    put_text(t, text);
    return add_element(t);
}

int32_t on_print_last(void* user, const char* text) {
    TerminalConsole* t = self(user);
    if (t->element_count == 0) return on_print(user, text);
    // If something other than text was printed last, the text goes on a new line, yet no element
    // is added and the newest id is returned.
    if (t->rewrite && t->last_kind == kText) erase_last_line(t);
    put_text(t, text);
    return last_id(t);
}

int32_t on_add_progress(void* user) {
    TerminalConsole* t = self(user);
    put_bar(t, 0);
    return add_element(t);
}

int32_t on_set_progress(void* user, int32_t value) {
    TerminalConsole* t = self(user);
    if (t->element_count == 0) {
        // An empty console first gets a bar, as in the window.
        add_element(t);
        // Lets the check below pass; last_kind is still kNone here, so nothing is erased.
        t->last_bar = 0;
    }
    if (t->last_bar < 0) return last_id(t); // elements, but no progress bar among them
    if (t->rewrite && t->last_kind == kBar) erase_last_line(t);
    put_bar(t, value);
    return last_id(t);
}

void on_clear(void* user) {
    TerminalConsole* t = self(user);
    // Nothing is removed from the screen. After ids 1 to 3 and a clear, the next print returns 4.
    t->element_count = 0;
    t->last_kind = kNone;
    t->last_bar = -1;
}

void on_begin_input(void* user, HostContext* context, int32_t thread) {
    TerminalConsole* t = self(user);
    if (t->rewrite) {
        std::fputs("> ", t->out);
        std::fflush(t->out);
    }
    // The typed line now stands below the last output, so a later change must not move up and
    // erase it.
    t->last_kind = kNone;
    std::string line = read_line(t->in);
    host_deliver_input(context, thread, line.c_str());
}

void on_message(void* user, const char* text) {
    TerminalConsole* t = self(user);
    std::fprintf(t->out, "[message] %s\n", text);
    std::fflush(t->out);
    t->last_kind = kNone;
}

void on_ask(void* user, HostContext* context, const char* text) {
    TerminalConsole* t = self(user);
    std::fprintf(t->out, "[question] %s [y/N] ", text);
    std::fflush(t->out);
    std::string answer = read_line(t->in);
    std::fputs("\n", t->out);
    t->last_kind = kNone;
    // Only the first character counts; an empty line or end of input means no.
    bool yes = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    host_deliver_answer(context, yes ? 1 : 0);
}

void on_welcome(void* user) {
    TerminalConsole* t = self(user);
    std::fputs("[welcome screen]\n", t->out);
    std::fflush(t->out);
    t->last_kind = kNone;
    add_element(t);
}

void on_webserver_button(void* user) {
    TerminalConsole* t = self(user);
    std::fputs("[button] run webserver\n", t->out);
    std::fflush(t->out);
    t->last_kind = kNone;
    // The button takes two ids: on a new console these are 1 and 2, and the next print returns 3.
    add_element(t);
    add_element(t);
}

} // namespace

void terminal_console_init(TerminalConsole* terminal, FILE* out, FILE* in) {
    *terminal = TerminalConsole{};
    terminal->out = out;
    terminal->in = in;
    terminal->rewrite = isatty(fileno(out)) != 0;
    terminal->next_id = 1;
    // Zero would count as an existing bar at 0%.
    terminal->last_bar = -1;
}

ScriptConsole terminal_console(TerminalConsole* terminal) {
    ScriptConsole console{};
    // The console keeps this pointer, so the terminal must outlive it.
    console.user = terminal;
    console.print = on_print;
    console.print_last = on_print_last;
    console.add_progress = on_add_progress;
    console.set_progress = on_set_progress;
    console.clear = on_clear;
    console.begin_input = on_begin_input;
    console.message = on_message;
    console.ask = on_ask;
    console.welcome = on_welcome;
    console.add_webserver_button = on_webserver_button;
    return console;
}

} // namespace lq::lqscript
