#include "serve.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/application.h"
#include "commands.h"
#include "exit_guard.h"
#include "run_driver.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace lq::lqscript {

namespace {

constexpr char kEscape = 0x1b;

ServeWatch* watch_of(void* user) {
    return static_cast<ServeWatch*>(user);
}

// Notes the newest http:// address in a printed line.
void note_address(ServeWatch* watch, const char* text) {
    const char* at = std::strstr(text, "http://");
    if (at == nullptr) return;
    size_t length = 0;
    while (at[length] != 0 && at[length] != ' ' && at[length] != '\t' && at[length] != '\n' &&
           length + 1 < sizeof watch->address) {
        ++length;
    }
    std::memcpy(watch->address, at, length);
    watch->address[length] = 0;
}

int32_t on_print(void* user, const char* text) {
    ServeWatch* watch = watch_of(user);
    note_address(watch, text);
    return watch->inner.print(watch->inner.user, text);
}

int32_t on_print_last(void* user, const char* text) {
    ServeWatch* watch = watch_of(user);
    note_address(watch, text);
    return watch->inner.print_last(watch->inner.user, text);
}

void on_webserver_button(void* user) {
    ServeWatch* watch = watch_of(user);
    if (watch->watching) watch->announced = true;
    watch->inner.add_webserver_button(watch->inner.user);
}

// Every other element goes straight through.
int32_t pass_add_progress(void* user) {
    ServeWatch* w = watch_of(user);
    return w->inner.add_progress(w->inner.user);
}
int32_t pass_set_progress(void* user, int32_t value) {
    ServeWatch* w = watch_of(user);
    return w->inner.set_progress(w->inner.user, value);
}
void pass_clear(void* user) {
    ServeWatch* w = watch_of(user);
    w->inner.clear(w->inner.user);
}
void pass_begin_input(void* user, HostContext* context, int32_t thread) {
    ServeWatch* w = watch_of(user);
    w->inner.begin_input(w->inner.user, context, thread);
}
void pass_message(void* user, const char* text) {
    ServeWatch* w = watch_of(user);
    w->inner.message(w->inner.user, text);
}
void pass_ask(void* user, HostContext* context, const char* text) {
    ServeWatch* w = watch_of(user);
    w->inner.ask(w->inner.user, context, text);
}
void pass_welcome(void* user) {
    ServeWatch* w = watch_of(user);
    w->inner.welcome(w->inner.user);
}

// Set by the exit guard's hook once a signal ends the run: the guard ends the group and the
// program, the waiting thread only stays out of its way.
std::atomic<bool> signal_taken{false};

enum class Stop { Escape, ServerEnded, TimeLimit };

// Once a signal was taken, the exit guard ends the group and then the program with the signal:
// this thread does nothing more.
void stay_out_of_the_guards_way() {
    if (!signal_taken.load()) return;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

const char* signal_name(int number) {
#ifndef _WIN32
    if (number == SIGTERM) return "SIGTERM";
    if (number == SIGHUP) return "SIGHUP";
#endif
    (void)number;
    return "SIGINT";
}

#ifndef _WIN32

// The terminal's settings while Escape is read key by key; put back on every way out.
// The guard's thread may put it back while this one does: only the first does it.
struct KeyReader {
    std::atomic<bool> active{false};
    termios saved{};
};
KeyReader key_reader;

void keys_restore() {
    if (key_reader.active.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &key_reader.saved);
}

// Reads keys without waiting for Enter, echo off, Ctrl-C still a signal. Only a terminal that
// lqscript has in its foreground: a background job that touched it would be stopped.
bool keys_start() {
    if (isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
    if (tcgetattr(STDIN_FILENO, &key_reader.saved) != 0) return false;
    termios keys = key_reader.saved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return false;
    key_reader.active.store(true);
    return true;
}

// True when the waiting input is the Escape key alone: the keys that send sequences starting
// with Escape (arrows, function keys) send the rest at once, within a few milliseconds.
bool read_escape() {
    char bytes[64];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) return false;
    const bool lone = n == 1 && bytes[0] == kEscape;
    pollfd more{STDIN_FILENO, POLLIN, 0};
    bool followed = false;
    while (poll(&more, 1, lone ? 30 : 0) > 0 && (more.revents & POLLIN) != 0) {
        followed = true;
        if (read(STDIN_FILENO, bytes, sizeof bytes) <= 0) break;
    }
    return lone && !followed;
}

void on_signal(int number) {
    signal_taken.store(true);
    keys_restore();
    std::fprintf(stderr, "lqscript: %s: stopping the web server\n", signal_name(number));
}

Stop wait_for_stop(PlatformProcess* process, bool keys) {
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC) != 0) {
        // Without the pipe the group's end is all that is waited for.
        platform_process_wait_group(process);
        return Stop::ServerEnded;
    }
    std::thread group([process, end = wake[1]] {
        platform_process_wait_group(process);
        const char one = 1;
        while (write(end, &one, 1) < 0 && errno == EINTR) {
        }
    });
    Stop stop = Stop::ServerEnded;
    for (;;) {
        pollfd fds[2] = {{wake[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int64_t left = run_time_left_ms();
        const int timeout =
            left < 0 ? -1 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left));
        const int ready = poll(fds, keys ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            stop = Stop::TimeLimit;
            break;
        }
        if (ready < 0 || (fds[0].revents & POLLIN) != 0) break;
        if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            keys = false; // the terminal went away: the other ways to stop remain
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0 && read_escape()) {
            stop = Stop::Escape;
            break;
        }
    }
    keys_restore();
    stay_out_of_the_guards_way();
    // The group ends here (a server that ended by itself has no group left to end), which also
    // ends the wait of the thread.
    platform_process_terminate(process);
    group.join();
    close(wake[0]);
    close(wake[1]);
    return stop;
}

#else

HANDLE keys_handle = nullptr;

bool keys_start() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) {
        return false;
    }
    keys_handle = input;
    return true;
}

void on_signal(int number) {
    signal_taken.store(true);
    std::fprintf(stderr, "lqscript: %s: stopping the web server\n", signal_name(number));
}

// True when the console's waiting input held the Escape key.
bool read_escape() {
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (ReadConsoleInputA(keys_handle, records, 16, &count) == 0) return false;
    for (DWORD i = 0; i < count; ++i) {
        if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown &&
            records[i].Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE) {
            return true;
        }
    }
    return false;
}

Stop wait_for_stop(PlatformProcess* process, bool keys) {
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (ended == nullptr) {
        platform_process_wait_group(process);
        return Stop::ServerEnded;
    }
    std::thread group([process, ended] {
        platform_process_wait_group(process);
        SetEvent(ended);
    });
    Stop stop = Stop::ServerEnded;
    for (;;) {
        HANDLE handles[2] = {ended, keys_handle};
        const int64_t left = run_time_left_ms();
        const DWORD timeout =
            left < 0 ? INFINITE : (left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left));
        const DWORD ready = WaitForMultipleObjects(keys ? 2 : 1, handles, FALSE, timeout);
        if (ready == WAIT_TIMEOUT) {
            stop = Stop::TimeLimit;
            break;
        }
        if (ready != WAIT_OBJECT_0 + 1) break;
        if (read_escape()) {
            stop = Stop::Escape;
            break;
        }
    }
    stay_out_of_the_guards_way();
    platform_process_terminate(process);
    group.join();
    CloseHandle(ended);
    return stop;
}

#endif

} // namespace

ScriptConsole serve_watch_console(ServeWatch* watch, const ScriptConsole& inner,
                                  const char* function) {
    *watch = ServeWatch{};
    watch->inner = inner;
    watch->watching = std::strcmp(function, kWebserverRunFunction) == 0;
    ScriptConsole console{};
    console.user = watch;
    console.print = on_print;
    console.print_last = on_print_last;
    console.add_progress = pass_add_progress;
    console.set_progress = pass_set_progress;
    console.clear = pass_clear;
    console.begin_input = pass_begin_input;
    console.message = pass_message;
    console.ask = pass_ask;
    console.welcome = pass_welcome;
    console.add_webserver_button = on_webserver_button;
    return console;
}

bool serve_wanted(const ServeWatch* watch, PlatformProcess* process) {
    return watch->watching && watch->announced && process != nullptr;
}

int serve_until_stopped(const ServeWatch* watch, PlatformProcess* process) {
    std::fflush(stdout);
    exit_guard_before_signal_end(on_signal);
    const bool keys = keys_start();
    const char* where = watch->address[0] != 0 ? watch->address : "build/web";
    std::fprintf(stderr, "lqscript: serving %s until stopped: %s\n", where,
                 keys ? "press Escape or Ctrl-C" : "send SIGINT (Ctrl-C) or SIGTERM");
    const Stop stop = wait_for_stop(process, keys);
    exit_guard_before_signal_end(nullptr);
    stay_out_of_the_guards_way();
    switch (stop) {
    case Stop::Escape:
        std::fputs("lqscript: Escape: the web server is stopped\n", stderr);
        return kExitOk;
    case Stop::TimeLimit:
        std::fprintf(stderr,
                     "lqscript: the run reached --max-seconds; the web server is stopped\n");
        return kExitTimeLimit;
    case Stop::ServerEnded:
        break;
    }
    std::fputs("lqscript: the web server has ended\n", stderr);
    return kExitOk;
}

} // namespace lq::lqscript
