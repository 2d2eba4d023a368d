#include "app/application.h"

#include "app/command_runner.h"
#include "app/error_place.h"
#include "foundation/bytes.h"
#include "graphics/texture_load.h"
#include "gui/console.h"
#include "gui/frame.h"
#include "gui/message_box.h"
#include "gui/push_button.h"
#include "gui/text_element.h"
#include "platform/platform.h"
#include "script/assembler/diagnostic.h"
#include "script/compiler/compile_job.h"

namespace lq {

namespace {

struct Command {
    const char* caption_key;
    const char* function;
};

// A platform's build, and the command that runs what it built (none for Android): offered when
// the script exports it and build/FOLDER (or build/FOLDER-debug) records a program.
struct PlatformCommand {
    Command make;
    Command run;
    const char* folder;
};

constexpr Command kUpdateCommand = {"update lumenquill", "update_lumenquill"};
constexpr PlatformCommand kPlatformCommands[] = {
    {{"make windows", "make_windows"}, {"run windows", "run_windows"}, "windows"},
    {{"make webassembly", "make_webassembly"}, {"run webassembly", "run_webassembly"}, "web"},
    {{"make android", "make_android"}, {nullptr, nullptr}, "android"},
    {{"make arm-linux", "make_arm_linux"}, {"run arm-linux", "run_arm_linux"}, "arm-linux"},
#if !defined(_WIN32)
    // A build for the machine the launcher runs on; Windows hosts build for Windows already.
    {{"make linux", "make_linux"}, {"run linux", "run_linux"}, "linux"},
#endif
};
// Every platform whose toolchain is there, one after another; offered when the script has it.
constexpr Command kMakeAllCommand = {"make all", "make_all"};
// Where a successful build records its program.
constexpr const char* kProgramRecord = ".launcher-program";
constexpr Command kCleanCommand = {"make clean", "make_clean"};
constexpr Command kWebserverCommand = {"run webserver", "run_webserver"};

// What a command button runs; the record lives in the button's pool. The web server's button
// (no function) runs what its state asks for.
struct ButtonAction {
    Application* app;
    const char* function;
};

void on_button(Object*, ObjectEvent, void* user) {
    auto* action = static_cast<ButtonAction*>(user);
    Application* app = action->app;
    const char* function = action->function;
    if (function == nullptr) {
        function = app->webserver == 2 ? kWebserverStopFunction : kWebserverRunFunction;
    }
    (void)app_run_function(app, function);
}

// A caption's text, the key itself when the language file lacks it.
const char* caption_of(Application* app, const char* key) {
    const char* text = app_text(app, key);
    return text[0] != '\0' ? text : key;
}

// The button keeps a caption of this many bytes, so that a later one fits where it was.
constexpr int32_t kCaptionRoom = 63;

Object* add_button(Application* app, const char* caption, const char* function) {
    char room[kCaptionRoom + 1];
    mem_fill(room, ' ', kCaptionRoom);
    room[kCaptionRoom] = '\0';
    Object* button = console_add_button(app->console, room);
    if (button == nullptr) return nullptr;
    text_copy_max(button_of(button)->caption, caption, kCaptionRoom + 1);
    auto* action = static_cast<ButtonAction*>(pool_alloc(button->pool, sizeof(ButtonAction)));
    if (action != nullptr) {
        action->app = app;
        action->function = function;
        (void)object_add_handler(button, EventKind::Execute, on_button, action);
    }
    return button;
}

void add_command_button(Application* app, const Command& command) {
    (void)add_button(app, caption_of(app, command.caption_key), command.function);
}

const char* webserver_caption(Application* app) {
    return caption_of(app, app->webserver == 2 ? "stop webserver" : kWebserverCommand.caption_key);
}

void append_webserver_button(Application* app) {
    Object* button = add_button(app, webserver_caption(app), nullptr);
    app->webserver_button_id = button != nullptr ? console_last_id(app->console) : -1;
    console_newline(app->console);
}

// The status line's button: what Escape does.
void on_status_button(Object*, ObjectEvent, void* user) {
    (void)app_cancel(static_cast<Application*>(user));
}

// A click on a console line that names a file and a line opens it there.
void on_console_click(Object* console, ObjectEvent event, void* user) {
    Object* element = console_element_at(console, event.x, event.y);
    const TextElement* text = element != nullptr ? text_of(element) : nullptr;
    if (text == nullptr || text->text.text == nullptr) return;
    (void)app_open_error_line(static_cast<Application*>(user), text->text.text);
}

// The entered line of `gets` goes to the thread that asked for it.
void on_console_input(Object*, ObjectEvent event, void* user) {
    auto* app = static_cast<Application*>(user);
    for (int32_t slot = 0; slot < app->vm.thread_count; ++slot) {
        if (app->vm.threads[slot].active && app->vm.threads[slot].suspended) {
            host_deliver_input(&app->host, slot, event.text);
            return;
        }
    }
}

// The keys the launcher itself answers, while no message box holds the focus: Escape stops a
// running command or download, Ctrl+C (the character 3) copies the console's text.
constexpr uint32_t kKeyEscape = 27;
constexpr char kCopyCharacter = 3;

void on_app_key(Object*, ObjectEvent event, void* user) {
    auto* app = static_cast<Application*>(user);
    if (event.kind == EventKind::KeyDown && event.key == kKeyEscape) {
        (void)app_cancel(app);
    } else if (event.kind == EventKind::TextInput && event.text != nullptr &&
               event.text[0] == kCopyCharacter) {
        app_copy_console(app);
    }
}

void on_machine_error(VirtualMachine*, const char*, void* user) {
    static_cast<Application*>(user)->error_pending = 1;
}

// Where an asset is: in the assets folder the launcher chose, else beside it ("assets/NAME").
void asset_location(const char* path, char* out, int32_t size) {
    const char* folder = platform_launcher_folders()->assets;
    constexpr char kPrefix[] = "assets/";
    constexpr int32_t kPrefixLength = sizeof kPrefix - 1;
    bool in_assets = folder[0] != '\0';
    for (int32_t i = 0; in_assets && i < kPrefixLength; ++i)
        in_assets = path[i] == kPrefix[i];
    if (in_assets) {
        format_text(out, size, "%1/%2", fmt_text(folder), fmt_text(path + kPrefixLength));
    } else {
        text_copy_max(out, path, size);
    }
}

// A machine stopped by a run-time error: the console shows why and where, as the compilers
// write it (the build script's line, then the assembly line of the failing instruction), the
// failed thread ends, and the machine runs again so that the command buttons work.
void present_machine_error(Application* app) {
    app->error_pending = 0;
    VirtualMachine& vm = app->vm;
    char message[256];
    format_text(message, sizeof message, "run-time error: %1",
                fmt_text(vm.error_message != nullptr ? vm.error_message : "no message"));
    const int32_t line = debug_info_line_of(&app->debug_info, vm.error_address);
    char where[400];
    if (line >= 0 && app->debug_info.source.text != nullptr) {
        const char* text = app->debug_info.source.text;
        int32_t current = 0;
        while (current < line && *text != '\0') {
            if (*text++ == '\n') ++current;
        }
        char copy[256];
        int32_t n = 0;
        while (text[n] != '\0' && text[n] != '\n' && n < 255) {
            copy[n] = text[n];
            ++n;
        }
        copy[n] = '\0';
        format_text(where, sizeof where,
                    "in the assembly, line %1 (thread %2, code address %3): %4", fmt_int(line + 1),
                    fmt_int(vm.error_thread), fmt_int(vm.error_address), fmt_text(copy));
    } else {
        format_text(where, sizeof where, "thread %1, code address %2", fmt_int(vm.error_thread),
                    fmt_int(vm.error_address));
    }
    char script[kPathMax + 32];
    asset_location(kScriptPath, script, sizeof script);
    const int32_t script_line = debug_info_script_line(&app->debug_info, line);
    char text[kPathMax + 512];
    diagnostic_format(text, sizeof text, script, script_line, 0, kSeverityError, message);
    console_print(app->console, text);
    diagnostic_format(text, sizeof text, script, script_line, 0, kSeverityNote, where);
    console_print(app->console, text);
    if (vm.error_thread >= 0 && vm.error_thread < vm.thread_count &&
        vm.threads[vm.error_thread].active) {
        vm_end_thread(&vm, vm.error_thread);
    }
    vm.halted = 0;
}

// What a slice that ends blocked or paused may have changed: a WAIT is passed only once the
// signals differ, a host pauses by setting a flag, so an unchanged mark means nothing ran.
struct MachineMark {
    int32_t thread[6]; // active, suspended, sleep_ms, ip, sp, bp
    int32_t signals[kVmSignalCount];
    int32_t halted;
};

MachineMark machine_mark(const VirtualMachine& vm, int32_t slot) {
    const ScriptThread& t = vm.threads[slot];
    MachineMark mark{{t.active, t.suspended, t.sleep_ms, t.ip, t.sp, t.bp}, {}, vm.halted};
    for (int32_t i = 0; i < kVmSignalCount; ++i)
        mark.signals[i] = vm.signals[i];
    return mark;
}

bool machine_mark_equal(const MachineMark& a, const MachineMark& b) {
    return mem_equal(&a, &b, sizeof a) != 0;
}

// Sleeps are real milliseconds: each one is counted off once, however many passes a frame makes.
void count_off_sleeps(VirtualMachine* vm, uint32_t elapsed) {
    if (elapsed == 0) return;
    // A time beyond the int range counts as the largest one: every sleep is over.
    const int32_t step = elapsed > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(elapsed);
    for (int32_t slot = 0; slot < vm->thread_count; ++slot) {
        ScriptThread& thread = vm->threads[slot];
        if (!thread.active) continue;
        thread.sleep_ms = thread.sleep_ms > step ? thread.sleep_ms - step : 0;
    }
}

// The script time of a frame: after a frame whose scripts used up their time, what the drawing
// since then left of kScriptFrameMs, else (or when drawing took longer) kScriptTimeMs.
uint32_t script_time(const Application* app, uint32_t now) {
    const uint32_t drawing = now - app->step_end;
    if (!app->step_timed_out || drawing > kScriptFrameMs - kScriptTimeMs) return kScriptTimeMs;
    return kScriptFrameMs - drawing;
}

// The threads that cannot run for a reason outside the machine: all of them while it is halted,
// else the suspended ones.
int32_t held_threads(const VirtualMachine& vm) {
    int32_t held = 0;
    for (int32_t slot = 0; slot < vm.thread_count; ++slot) {
        if (vm.threads[slot].active && (vm.halted || vm.threads[slot].suspended)) ++held;
    }
    return held;
}

bool has_script_thread(const VirtualMachine& vm);

// The console fills the frame, whose size follows the window's.
// While a script runs the status line takes the bottom of the frame, and the console's view ends
// above it.
void follow_frame_size(Application* app, uint32_t elapsed) {
    if (app->console == nullptr) return;
    const Runtime* rt = app->runtime;
    const float width = static_cast<float>(rt->surface_width - 1);
    const float height = static_cast<float>(rt->surface_height - 1);
    const bool status = app->status.shown && app->status.object != nullptr;
    console_resize(app->console, width, status ? height - kStatusHeight : height);
    if (status) status_update(&app->status, elapsed, width, height);
}

void app_update(Object* object, int32_t, uint32_t elapsed) {
    Application* app = app_of(object);
    if (app == nullptr) return;
    int32_t progressed = app_step_scripts(app, elapsed);
    if (app->error_pending) {
        present_machine_error(app);
        progressed = 1;
    }
    // A download's result or a host's answer resumes the machine: its threads run next frame.
    const int32_t held = held_threads(app->vm);
    host_poll(&app->host);
    if (held_threads(app->vm) < held) progressed = 1;
    if (app->status.shown && !has_script_thread(app->vm)) {
        status_end(&app->status);
        app->running[0] = '\0';
    }
    follow_frame_size(app, elapsed);
    app_request_frame(app, progressed);
}

void app_free(Object* object, int32_t) {
    Application* app = app_of(object);
    if (app == nullptr) return;
    json_value_free(&app->language, &app->language.root);
    string_free(&app->script_source);
    host_context_free(&app->host);
    vm_free(&app->vm);
    debug_info_free(&app->debug_info);
}

// Reads a whole file as the start-up does: size 0 is a missing file.
FileData read_asset(const char* path) {
    return platform_read_asset(path);
}

bool has_script_thread(const VirtualMachine& vm) {
    for (int32_t slot = 0; slot < vm.thread_count; ++slot) {
        if (vm.threads[slot].active) return true;
    }
    return false;
}

// The first error of a failed compile in the compilers' form, naming the build script or the
// standard header by its path.
void print_compile_diagnostic(Application* app, const CompileDiagnostic& diagnostic) {
    if (diagnostic.present == 0) return;
    const bool in_script = diagnostic.source[0] == '\0' || text_equal(diagnostic.source, "main");
    char file[kPathMax + 32];
    asset_location(in_script ? kScriptPath : kStdlibPath, file, sizeof file);
    char text[kPathMax + kReportSize + 32];
    diagnostic_format(text, sizeof text, file, diagnostic.line, 0, kSeverityError,
                      diagnostic.message);
    console_print(app->console, text);
}

// Compiles the declarations and the build script, loads the image and registers the hosts.
bool build_script(Application* app) {
    MemoryPool* pool = &app->runtime->app_pool;
    FileData stdlib = read_asset(kStdlibPath);
    char* stdlib_text = static_cast<char*>(pool_alloc(pool, kStdlibMax + 1));
    if (stdlib_text == nullptr) {
        platform_free_file_data(stdlib.data);
        return false;
    }
    text_copy_max(stdlib_text, stdlib.size != 0 ? reinterpret_cast<char*>(stdlib.data) : "",
                  kStdlibMax + 1);
    if (stdlib.size != 0) platform_free_file_data(stdlib.data);

    CompileJob job;
    MemoryBuffer image;
    membuf_init(pool, &image);
    bool ok = debug_info_init(pool, &app->debug_info) != 0;
    if (ok) {
        (void)compile_job_init(&job, pool);
        // A NUL byte in the file ended the text early; the zero after the text stands where it
        // was, so the registration sees it and names its line.
        const String& source = app->script_source;
        const int32_t checked = source.length + (app->script_file_size > source.length ? 1 : 0);
        ok = compile_job_add_source(&job, stdlib_text) &&
             compile_job_add_source_text(&job, source.text, checked) &&
             compile_job_build(&job, &image, &app->debug_info) &&
             vm_load(&app->vm, pool, image.data, image.used_size);
        membuf_free(&image);
        if (!ok) {
            console_clear(app->console);
            console_print(app->console, job.messages);
            print_compile_diagnostic(app, job.diagnostic);
            debug_info_free(&app->debug_info);
        }
        compile_job_free(&job);
    }
    pool_free(pool, stdlib_text);
    if (!ok) return false;
    host_register_all(&app->host);
    app->loaded = 1;
    return true;
}

// Whether the build commands can work in the program's folder. The build script quotes paths
// for the shell and escapes them for Ninja, so spaces and any letter are fine; a control
// character is not (a line break splits the commands' lists), nor on Windows a letter beyond
// ASCII or a character that cmd.exe reads even inside quotes.
bool program_folder_is_plain() {
    char folder[kPathMax];
    if (platform_program_folder(folder, sizeof folder) == 0) return true;
    for (const char* c = folder; *c != '\0'; ++c) {
        const uint8_t byte = static_cast<uint8_t>(*c);
        if (byte < 0x20 || byte == 0x7F) return false;
#if defined(_WIN32)
        if (byte >= 0x80 || *c == '%' || *c == '^' || *c == '!' || *c == '"') return false;
#endif
    }
    return true;
}

// Whether the loaded script exports the function (names compare in upper case).
bool script_exports(const Application* app, const char* function) {
    char upper[kImageNameSize];
    mem_fill(upper, 0, sizeof upper);
    for (int32_t i = 0; function[i] != '\0' && i < kImageNameSize - 1; ++i) {
        const char c = function[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return app->loaded && vm_find_export(&app->vm, upper) != nullptr;
}

bool has_program_record(const char* folder) {
    char path[kPathMax];
    static const char* const kSuffixes[] = {"", "-debug"};
    for (const char* suffix : kSuffixes) {
        format_text(path, sizeof path, "build/%1%2/%3", fmt_text(folder), fmt_text(suffix),
                    fmt_text(kProgramRecord));
        if (platform_file_readable(path)) return true;
    }
    return false;
}

} // namespace

Application* app_of(const Object* object) {
    return static_cast<Application*>(object_component(object, ComponentType::Application));
}

const char* app_text(Application* app, const char* key) {
    JsonValue* value = json_get(&app->language.root, key);
    if (value == nullptr || value->type != JsonType::JsonString ||
        value->payload.string.text == nullptr) {
        return "";
    }
    return value->payload.string.text;
}

void app_welcome(Application* app) {
    // The logo heads an empty console. Below a command's output the screen starts with its text,
    // so that what the command printed last (a build's summary) stays in view above the buttons.
    const bool after_output = console_count(app->console) > 0;
    if (!after_output) console_add_picture(app->console, &app->logo);
    console_print(app->console, "");
    console_print(app->console, app_text(app, "welcome"));
    // The platform builds need the engine's folder beside the program; a folder with any further
    // attribute (read-only, hidden, a link) does not count.
    const bool engine_present = platform_file_attributes(kEngineFolder) == kAttrDirectory;
    // A new user learns where the engine's sources go before looking for the missing buttons.
    if (!engine_present && app_text(app, "no engine")[0] != 0) {
        // "%1" is the folder the engine belongs in: the program's, or an installed launcher's
        // data folder.
        const char* text = app_text(app, "no engine");
        const char* work = platform_launcher_folders()->work;
        char line[1024 + kPathMax];
        if (text_length(text) < 1024) {
            format_text(line, sizeof line, text, fmt_text(work[0] != '\0' ? work : "this folder"));
            text = line;
        }
        console_print(app->console, text);
    }
    console_newline(app->console);
    add_command_button(app, kUpdateCommand);
    console_newline(app->console);
    if (engine_present) {
        for (const PlatformCommand& platform : kPlatformCommands) {
            add_command_button(app, platform.make);
            console_newline(app->console);
            if (platform.run.function != nullptr && script_exports(app, platform.run.function) &&
                has_program_record(platform.folder)) {
                add_command_button(app, platform.run);
                console_newline(app->console);
            }
        }
        if (script_exports(app, kMakeAllCommand.function)) {
            add_command_button(app, kMakeAllCommand);
            console_newline(app->console);
        }
    }
    add_command_button(app, kCleanCommand);
    console_newline(app->console);
    app->webserver_button_id = -1;
    if (app->webserver != 0) append_webserver_button(app);
    // After a short output the buttons stay at the bottom of the view, where a long one leaves
    // them: they keep their place whatever the summary's length.
    if (after_output) console_set_bottom_aligned(app->console, 1);
}

void app_add_webserver_button(Application* app) {
    app->webserver = text_equal(app->running, kWebserverRunFunction) ? 2 : 1;
    Object* shown = app->webserver_button_id >= 0
                        ? console_element_by_id(app->console, app->webserver_button_id)
                        : nullptr;
    Button* button = shown != nullptr ? button_of(shown) : nullptr;
    if (button != nullptr) {
        text_copy_max(button->caption, webserver_caption(app), kCaptionRoom + 1);
        return;
    }
    append_webserver_button(app);
}

int32_t app_cancel(Application* app) {
    // What a running script waits for: a download, or the command processor with everything it
    // started. The script sees it end and finishes itself.
    const bool downloading = app->host.download.active != nullptr;
    if (downloading) download_cancel(&app->host);
    if (!has_script_thread(app->vm)) return downloading ? 1 : 0;
    return cmd_cancel(&app->host) != 0 || downloading ? 1 : 0;
}

void app_copy_console(Application* app) {
    // The copy may be large: a pool that cannot hold it means no copy, not the launcher's end.
    MemoryPool* pool = &app->runtime->app_pool;
    uint32_t silent = pool->silent;
    pool->silent = 1;
    String text = {};
    if (string_init(pool, &text) && console_text(app->console, &text)) {
        platform_set_clipboard_text(text.text);
    }
    string_free(&text);
    pool->silent = silent;
}

int32_t app_run_function(Application* app, const char* name) {
    if (!app->loaded || has_script_thread(app->vm)) return 0;
    if (!vm_begin_thread(&app->vm, 0, name)) return 0;
    text_copy_max(app->running, name, sizeof app->running);
    // Stopping the server, or removing what it serves, ends what its button offered.
    if (text_equal(name, kWebserverStopFunction) && app->webserver == 2) app->webserver = 1;
    if (text_equal(name, "make_clean")) app->webserver = 0;
    // A program that runs is stopped; a build is cancelled.
    const bool runs_program = name[0] == 'r' && name[1] == 'u' && name[2] == 'n' && name[3] == '_';
    status_begin(&app->status, caption_of(app, runs_program ? "stop" : "cancel"));
    return 1;
}

namespace {

bool is_absolute(const char* path) {
    if (path[0] == '/' || path[0] == '\\') return true;
    const bool drive = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return drive && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

struct Resolve {
    const char* file;
    char* out;
    int32_t found;
};

bool resolve_in(Resolve* resolve, const char* folder) {
    char candidate[2 * kPathMax];
    format_text(candidate, sizeof candidate, "%1/%2", fmt_text(folder), fmt_text(resolve->file));
    const uint32_t attributes = platform_file_attributes(candidate);
    if (attributes == kNoAttributes || (attributes & kAttrDirectory) != 0) return false;
    resolve->found = platform_absolute_path(candidate, resolve->out, kPathMax) > 0 ? 1 : 0;
    return resolve->found != 0;
}

// The build steps run in build/<platform>: a path of theirs is relative to one of them.
int32_t on_build_folder(void* user, const char* name, uint32_t attributes) {
    auto* resolve = static_cast<Resolve*>(user);
    if ((attributes & kAttrDirectory) == 0 || name[0] == '.') return 1;
    char folder[kPathMax];
    format_text(folder, sizeof folder, "build/%1", fmt_text(name));
    return resolve_in(resolve, folder) ? 0 : 1;
}

// The absolute path of the file a message names: as it is when absolute, else in the program's
// folder, the engine's folder or a platform's build folder. 0 when it is in none of them.
int32_t resolve_error_file(const char* file, char* out) {
    Resolve resolve{file, out, 0};
    if (is_absolute(file)) {
        const uint32_t attributes = platform_file_attributes(file);
        if (attributes == kNoAttributes || (attributes & kAttrDirectory) != 0) return 0;
        return platform_absolute_path(file, out, kPathMax) > 0 ? 1 : 0;
    }
    if (resolve_in(&resolve, ".") || resolve_in(&resolve, kEngineFolder)) return 1;
    (void)platform_list_folder("build", on_build_folder, &resolve);
    return resolve.found;
}

} // namespace

int32_t app_open_error_line(Application* app, const char* text) {
    ErrorPlace place{};
    if (!error_place_parse(text, &place)) return 0;
    char file[kPathMax];
    char message[kPathMax + 600];
    if (!resolve_error_file(place.file, file)) {
        // Said only for what looks like a file ("Built at 12:30:05" is a time, not a file).
        bool looks_like_file = false;
        for (const char* c = place.file; *c != '\0'; ++c) {
            if (*c == '.' || *c == '/' || *c == '\\') looks_like_file = true;
        }
        if (looks_like_file) {
            format_text(message, sizeof message, "There is no file %1 to open.",
                        fmt_text(place.file));
            console_print(app->console, message);
        }
        return 0;
    }
    // build.txt's editor, then $VISUAL (as "+LINE FILE"), then the system's opener.
    char editor[kCommandTextMax];
    editor[0] = '\0';
    FileData settings = platform_read_whole_file("build.txt");
    if (settings.size != 0) {
        editor_setting(reinterpret_cast<const char*>(settings.data), editor, sizeof editor);
        platform_free_file_data(settings.data);
    }
    const bool from_settings = editor[0] != '\0';
    if (!from_settings) text_copy_max(editor, platform_environment("VISUAL"), sizeof editor);
    char why[512];
    if (editor[0] == '\0') {
        if (platform_open_with_system(file, why, sizeof why)) return 1;
        format_text(message, sizeof message,
                    "Cannot open %1: %2 (set editor = COMMAND in build.txt).", fmt_text(file),
                    fmt_text(why));
        console_print(app->console, message);
        return 0;
    }
    // Static: the records are large for the update thread's stack and used one at a time.
    static CommandWords words;
    static CommandWords command;
    int32_t named_file = 0;
    char line_word[24];
    format_text(line_word, sizeof line_word, "+%1", fmt_int(place.line));
    bool ok =
        command_words_split(editor, &words) != 0 && words.count > 0 &&
        command_words_substitute(words, file, place.line, place.column, &command, &named_file) != 0;
    if (ok && !named_file) {
        ok = (from_settings || command_words_add(&command, line_word)) &&
             command_words_add(&command, file);
    }
    if (!ok) {
        format_text(message, sizeof message,
                    "The editor command %1 has an unclosed quote or more than 32 words.",
                    fmt_text(from_settings ? "in build.txt" : "in $VISUAL"));
        console_print(app->console, message);
        return 0;
    }
    if (platform_spawn_detached(command.word, command.count, why, sizeof why)) return 1;
    format_text(message, sizeof message, "The editor %1: %2",
                fmt_text(from_settings ? "of build.txt" : "of $VISUAL"), fmt_text(why));
    console_print(app->console, message);
    return 0;
}

namespace {

// Whether no thread but `slot`'s is active.
bool only_active(const VirtualMachine& vm, int32_t slot) {
    for (int32_t t = 0; t < vm.thread_count; ++t) {
        if (t != slot && vm.threads[t].active) return false;
    }
    return true;
}

} // namespace

int32_t app_step_scripts(Application* app, uint32_t elapsed) {
    VirtualMachine& vm = app->vm;
    if (vm.code_size <= 0 || !has_script_thread(vm)) {
        app->sleep_counted_ahead = 0;
        return 0;
    }
    // What the last step counted off while it ran is part of this frame's time.
    uint32_t fresh = elapsed > app->sleep_counted_ahead ? elapsed - app->sleep_counted_ahead : 0;
    app->sleep_counted_ahead = 0;
    count_off_sleeps(&vm, fresh);
    const uint32_t start = platform_clock_ms();
    const uint32_t allowed = script_time(app, start);
    app->step_timed_out = 0;
    uint32_t counted = start;
    int32_t until_reading = kSlicesPerClockReading;
    int32_t progressed = 0;
    bool ran = true;
    while (ran) {
        ran = false;
        for (int32_t slot = 0; slot < vm.thread_count; ++slot) {
            if (!vm.threads[slot].active) continue;
            vm.current_thread = slot;
            const MachineMark before = machine_mark(vm, slot);
            // A thread alone runs the slices up to the next clock reading in one call while
            // they end on their budget: the passes would run it again with nothing between.
            int32_t extra = 0;
            const RunResult result =
                until_reading > 1 && only_active(vm, slot)
                    ? vm_run_slices(&vm, kThreadSlice, until_reading - 1, &extra)
                    : vm_run(&vm, kThreadSlice);
            if (extra > 0) {
                ran = true;
                progressed = 1;
                until_reading -= extra;
            }
            if (result == RunResult::RunPaused || result == RunResult::RunBlocked) {
                // A slice that ran into a WAIT or a host's pause may still have moved on.
                if (!machine_mark_equal(before, machine_mark(vm, slot))) progressed = 1;
                continue;
            }
            ran = true;
            progressed = 1;
            if (--until_reading > 0) continue;
            until_reading = kSlicesPerClockReading;
            const uint32_t now = platform_clock_ms();
            count_off_sleeps(&vm, now - counted);
            app->sleep_counted_ahead += now - counted;
            counted = now;
            // Input waiting is answered by the next frame, not after the whole time slice.
            if (now - start >= allowed || frame_input_waiting()) {
                app->step_end = now;
                app->step_timed_out = 1;
                return 1;
            }
        }
    }
    return progressed;
}

void app_request_frame(Application* app, int32_t progressed) {
    const VirtualMachine& vm = app->vm;
    // The status line's time moves on each second, whatever the script waits for.
    if (app->status.shown) frame_request(status_next_change(&app->status));
    if (progressed || app->host.cmd.pending.length > 0) {
        frame_request(0);
        return;
    }
    // A halted machine waits for an answer or a download, a suspended thread for its host: the
    // input or the platform's notice of the download brings the next frame.
    if (vm.halted || vm.code_size <= 0) return;
    for (int32_t slot = 0; slot < vm.thread_count; ++slot) {
        const ScriptThread& thread = vm.threads[slot];
        if (thread.active && !thread.suspended && thread.sleep_ms > 0) {
            frame_request(static_cast<uint32_t>(thread.sleep_ms));
        }
    }
}

Object* app_create(Runtime* runtime, Object* root) {
    MemoryPool* app_pool = &runtime->app_pool;
    MemoryPool* resources = &runtime->resource_pool;
    Object* object = object_create(app_pool, root, 0, 0, 0, 0);
    if (object == nullptr) return nullptr;
    auto* app = static_cast<Application*>(object_add_component(
        object, ComponentType::Application, sizeof(Application), app_update, nullptr, app_free));
    if (app == nullptr) return nullptr;
    app->runtime = runtime;
    app->object = object;
    app->vm.error_hook = on_machine_error;
    app->vm.error_user = app;
    // The update callback polls the host functions' state from the first frame on, whatever
    // the start-up manages to build.
    if (!host_context_init(&app->host, app_pool, &app->vm, app_console(app))) return nullptr;

    font_init(resources, &app->font);
    // The font's file is read into the resource pool and stays there: its glyphs read their
    // masks from it, so some 22,000 copies (7 MB of fresh pages) are not made at start-up.
    FileData font = platform_read_asset_pooled(kFontPath, resources);
    if (font.size == 0) return nullptr;
    if (font_load_borrowed(&app->font, font.data, font.size) == 0) return nullptr;
    // Everything the console shows is UTF-8: command output, script strings, language texts.
    // The font's glyphs are keyed by code point, so it reads them whatever page it was baked in.
    (void)font_set_text_code_page(&app->font, CodePage::Utf8);

    json_init(resources, &app->language);
    FileData language = read_asset(kLanguagePath);
    if (language.size == 0) return nullptr;
    bool language_ok = json_parse(&app->language, reinterpret_cast<char*>(language.data)) != 0;
    platform_free_file_data(language.data);
    if (!language_ok) return nullptr;

    FileData logo = read_asset(kLogoPath);
    if (logo.size == 0) return nullptr;
    bool logo_ok = texture_load(resources, logo.data, logo.size, &app->logo) != 0;
    platform_free_file_data(logo.data);
    if (!logo_ok) return nullptr;

    FileData script = read_asset(kScriptPath);
    if (script.size == 0) return nullptr;
    bool script_ok = string_init(resources, &app->script_source) &&
                     string_set(&app->script_source, reinterpret_cast<char*>(script.data));
    app->script_file_size = script.size;
    platform_free_file_data(script.data);
    if (!script_ok) return nullptr;

    void* console_region = pool_alloc(app_pool, static_cast<int32_t>(kConsolePoolSize));
    if (console_region == nullptr) return nullptr;
    app->console_pool = pool_create(console_region, kConsolePoolSize);
    app->console_pool.silent = 1;
    app->console =
        console_create(&app->console_pool, object, static_cast<float>(runtime->surface_width - 1),
                       static_cast<float>(runtime->surface_height - 1), &app->font);
    if (app->console == nullptr) return nullptr;
    console_set_background(app->console, 0xffffffffu);
    console_set_colour(app->console, 0xc0000000u);
    (void)object_add_handler(app->console, EventKind::Execute, on_console_input, app);
    (void)object_add_handler(object, EventKind::KeyDown, on_app_key, app);
    (void)object_add_handler(object, EventKind::TextInput, on_app_key, app);
    (void)object_add_handler(app->console, EventKind::CursorClick, on_console_click, app);
    app->webserver_button_id = -1;
    // Above the console, below the message box.
    status_create(&app->status, app_pool, object, &app->font, on_status_button, app);

    app->msgbox = msgbox_create(app_pool, object, &app->font);
    if (app->msgbox == nullptr) return nullptr;
    msgbox_of(app->msgbox)->inverted = 0;
    msgbox_of(app->msgbox)->backdrop = 0xffffffffu;

    if (build_script(app)) {
        app_welcome(app);
    } else {
        console_print(app->console, app_text(app, "errorscript"));
    }
    if (!program_folder_is_plain()) msgbox_show(app->msgbox, app_text(app, "root path error"));
    return object;
}

} // namespace lq
