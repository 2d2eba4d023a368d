// The launcher application: a component (type 0) on an object under the root. At start-up it
// loads the font, the texts, the logo and the build script, builds the console and the message
// box, compiles and loads the script, registers the host functions and fills the console with
// the welcome screen. Every frame it steps the script threads and moves command output into the
// console.
#pragma once

#include <cstdint>

#include "app/host_library.h"
#include "app/status_line.h"
#include "foundation/json.h"
#include "foundation/string.h"
#include "graphics/font.h"
#include "graphics/texture.h"
#include "gui/object.h"
#include "gui/runtime.h"
#include "script/assembler/script_image.h"
#include "script/vm/virtual_machine.h"

namespace lq {

// Files read at start-up, beside the program.
constexpr const char* kFontPath = "assets/gbk_18.lqf";
constexpr const char* kLanguagePath = "assets/language.json";
constexpr const char* kLogoPath = "assets/logo.png";
constexpr const char* kScriptPath = "assets/function.c";
constexpr const char* kStdlibPath = "assets/stdlib.h";
// The folder whose presence enables the platform build buttons.
constexpr const char* kEngineFolder = "Lumenquill";
constexpr int32_t kStdlibMax = 2047;

// The console's own pool: its elements, up to the 5,000 of the scrollback; when long lines fill
// it, the oldest lines make room. A pool of its own, so that a long build's output never takes
// the memory of the script machine (nor stops the launcher when it runs out).
constexpr uint32_t kConsolePoolSize = 12u << 20;

// Scripts run in slices of 64 instructions, the threads in turn, until every thread blocks or
// the frame's script time is used up; the frame then draws, so the window stays responsive.
// While scripts keep the machine busy a frame comes every kScriptFrameMs: the scripts get what
// the last frame's drawing left of it, never less than kScriptTimeMs.
constexpr int32_t kThreadSlice = 64;
constexpr uint32_t kScriptTimeMs = 8;
constexpr uint32_t kScriptFrameMs = 16;
// Slices between two readings of the clock: a reading costs about as much as a few instructions.
constexpr int32_t kSlicesPerClockReading = 16;

struct Application {
    Runtime* runtime;
    Object* object; // the application's own object
    Object* console;
    Object* msgbox;
    MemoryPool console_pool;
    Json language;
    HostContext host; // the command processor, the file slot and the downloads
    String script_source;
    int32_t script_file_size; // bytes of the file: more than the text when a NUL byte cut it
    VirtualMachine vm;
    DebugInfo debug_info;
    FontModule font;
    Texture logo;
    int32_t loaded; // the script compiled and loaded: host functions are registered
    // The last run-time error of the machine, shown by the next frame's step.
    int32_t error_pending;
    // Milliseconds already counted off the sleepers while the last step ran: the next frame's
    // time includes them.
    uint32_t sleep_counted_ahead;
    // The clock when the last step used up its time, and whether it did: the time until the next
    // step is what the frame's drawing took.
    uint32_t step_end;
    int32_t step_timed_out;
    // The build's status above the buttons while a script runs.
    StatusLine status;
    // The exported function the running script began with ("" while none runs).
    char running[64];
    // The web server as the launcher knows it: 0 nothing to serve, 1 a page to serve (the
    // "run webserver" button), 2 serving (the "stop webserver" button).
    int32_t webserver;
    int32_t webserver_button_id; // the console element of its button, -1 for none
};

constexpr const char* kWebserverRunFunction = "run_webserver";
constexpr const char* kWebserverStopFunction = "stop_webserver";

// The application object, or none when a start-up step failed (what was built stays in the tree).
Object* app_create(Runtime* runtime, Object* root);
Application* app_of(const Object* object);

// Appends the logo (to an empty console only), the welcome text and the command buttons.
void app_welcome(Application* app);
// The host function `Webserver`: there is a page to serve or, called while run_webserver runs,
// the server runs. The web server's button shows it ("run webserver" or "stop webserver"): its
// caption changes when it is in the console, else it is appended with a spacer line. Later
// welcome screens keep it until make_clean runs.
void app_add_webserver_button(Application* app);
// Opens the file a console line names at its line (a compiler's, a linker's or CMake's message):
// with build.txt's `editor` command, else $VISUAL, else the system's opener. 1 when a program
// was started; a line that names no file does nothing and gives 0.
int32_t app_open_error_line(Application* app, const char* text);
// Starts the exported function on thread slot 0; 0 while any script thread runs or when the
// function cannot be started.
int32_t app_run_function(Application* app, const char* name);
// Escape: ends what the running command waits for, a download or the command processor with
// everything it started. The script sees it end and finishes itself. 1 when something was ended.
int32_t app_cancel(Application* app);
// Every text line of the console, one a line, to the system clipboard (Ctrl+C).
void app_copy_console(Application* app);
// The language text of a key; "" when it is missing or not a text.
const char* app_text(Application* app, const char* key);
// One frame's script step: slices of 64 instructions, the threads in turn, until none can run or
// the frame's script time has passed; sleeps are counted off in real time, also while it runs.
// 1 when some thread made progress.
int32_t app_step_scripts(Application* app, uint32_t elapsed);
// The frame request of the script threads and the host functions after a frame's step: at once
// while a thread can run or output waits to be printed, at the earliest sleeper's wake-up, or
// none while every thread waits for something outside.
void app_request_frame(Application* app, int32_t progressed);

// The console of the host functions over the window's console and message box.
ScriptConsole app_console(Application* app);

} // namespace lq
