// `lqscript run SOURCE run_webserver`: a web server that the function started keeps serving after
// the function has returned, until it is stopped.
//
// The launcher's window keeps running after a button's function, so the server it starts runs on
// and its button stops it. lqscript ends with the function, and every processor group with it.
// So when the function run is run_webserver and it announced a running server (the host
// function `Webserver`), lqscript says where it serves and how to stop it, and waits, blocked,
// for one of:
//   - Escape on the terminal (standard input a terminal and lqscript in its foreground): the
//     group is ended and the run ends with the function's result;
//   - SIGINT or SIGTERM (Ctrl-C, Ctrl-Break or the console's close on Windows): the exit guard
//     ends the group and the signal ends lqscript as it ends any run (a shell reports 130 for
//     SIGINT, 143 for SIGTERM);
//   - the server's own end (stop_webserver or make clean from elsewhere, or a crash): the run
//     ends with the function's result;
//   - the end of --max-seconds: the group is ended and the run ends with 124.
#pragma once

#include "app/script_console.h"
#include "platform/platform.h"

namespace lq::lqscript {

struct ServeWatch {
    ScriptConsole inner;
    bool watching;     // the function run is run_webserver
    bool announced;    // it called Webserver()
    char address[256]; // the newest http:// address the script printed, "" for none
};

// A console that passes everything on to `inner` and notes what serving needs to know.
ScriptConsole serve_watch_console(ServeWatch* watch, const ScriptConsole& inner,
                                  const char* function);

// 1 when the function announced a server and `process`, the processor that started it, still
// has something running.
bool serve_wanted(const ServeWatch* watch, PlatformProcess* process);

// Serves as described above; ends `process` with everything it started before it returns.
// Returns kExitOk (the function's result applies) or kExitTimeLimit.
int serve_until_stopped(const ServeWatch* watch, PlatformProcess* process);

} // namespace lq::lqscript
