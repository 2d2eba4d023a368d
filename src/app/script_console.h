// What the host functions need from the console a script writes to. The launcher's window and
// the terminal of `lqscript run` each fill one of these; the host functions, the command runner
// and the downloader are the same code for both.
#pragma once

#include <cstdint>

namespace lq {

struct HostContext;

struct ScriptConsole {
    void* user;
    // Console elements. Each returns the id of the newest element afterwards (-1 when empty).
    int32_t (*print)(void* user, const char* text);
    int32_t (*print_last)(void* user, const char* text);
    int32_t (*add_progress)(void* user);
    // The newest progress bar takes `value`; an empty console first gets one.
    int32_t (*set_progress)(void* user, int32_t value);
    void (*clear)(void* user);
    // Starts waiting for a line of input for `thread`; the console hands the line over with
    // host_deliver_input (at once or later).
    void (*begin_input)(void* user, HostContext* context, int32_t thread);
    void (*message)(void* user, const char* text);
    // Asks a yes/no question; the answer arrives through host_deliver_answer (at once or later).
    void (*ask)(void* user, HostContext* context, const char* text);
    void (*welcome)(void* user);
    void (*add_webserver_button)(void* user);
};

} // namespace lq
