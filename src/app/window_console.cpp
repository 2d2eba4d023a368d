// The host functions' console in the launcher's window: the console widget and the message box.
#include "app/application.h"
#include "gui/console.h"
#include "gui/message_box.h"
#include "gui/progress_bar.h"

namespace lq {

namespace {

// The user pointer is the Application that app_console stored, or that on_ask handed to the
// message box; another type here would break every callback.
Application* app_from(void* user) {
    return static_cast<Application*>(user);
}

// A "compiling now" line goes to the status line instead of the console.
int32_t on_print(void* user, const char* text) {
    Application* app = app_from(user);
    // A line the status takes adds no element, so the script gets the id of the element that was
    // already newest.
    if (status_take_line(&app->status, text)) return console_last_id(app->console);
    console_print(app->console, text);
    return console_last_id(app->console);
}

int32_t on_print_last(void* user, const char* text) {
    Application* app = app_from(user);
    if (status_take_line(&app->status, text)) return console_last_id(app->console);
    console_print_last(app->console, text);
    return console_last_id(app->console);
}

int32_t on_add_progress(void* user) {
    Application* app = app_from(user);
    console_add_progress(app->console);
    return console_last_id(app->console);
}

// The newest progress bar takes the value; an empty console gets one first.
int32_t on_set_progress(void* user, int32_t value) {
    Application* app = app_from(user);
    // The status line clamps its copy to 0..100, while the console's bar below receives the value
    // as given.
    status_set_progress(&app->status, value);
    if (console_count(app->console) == 0) console_add_progress(app->console);
    // The search runs from the newest element back and stops at the first progress bar. If the
    // console holds only other elements, none is added and just the status line changes.
    for (int32_t i = console_count(app->console) - 1; i >= 0; --i) {
        ProgressBar* bar = static_cast<ProgressBar*>(
            object_component(console_element(app->console, i), ComponentType::ProgressBar));
        if (bar != nullptr) {
            bar->value = value;
            break;
        }
    }
    return console_last_id(app->console);
}

// Only the console is emptied; the status line keeps its step and time.
void on_clear(void* user) {
    console_clear(app_from(user)->console);
}

void on_begin_input(void* user, HostContext*, int32_t) {
    // The line arrives with the console's Execute event (see app_create).
    console_begin_input(app_from(user)->console);
}

void on_message(void* user, const char* text) {
    msgbox_show(app_from(user)->msgbox, text);
}

// The two answer handlers differ only in the value delivered, 1 for yes and 0 for no.
void on_answer_yes(Object*, ObjectEvent, void* user) {
    host_deliver_answer(&app_from(user)->host, 1);
}

void on_answer_no(Object*, ObjectEvent, void* user) {
    host_deliver_answer(&app_from(user)->host, 0);
}

// The context argument is unused: the application goes along as the handlers' user pointer, and
// the answer is delivered to its own host.
void on_ask(void* user, HostContext*, const char* text) {
    Application* app = app_from(user);
    msgbox_ask(app->msgbox, text, on_answer_yes, on_answer_no, app);
}

void on_welcome(void* user) {
    app_welcome(app_from(user));
}

void on_webserver_button(void* user) {
    app_add_webserver_button(app_from(user));
}

} // namespace

// The table is returned by value but keeps the application's address, so the application must
// outlive each copy. The empty initialiser leaves a callback null if it is added to ScriptConsole
// and not assigned here.
ScriptConsole app_console(Application* app) {
    ScriptConsole console{};
    console.user = app;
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

} // namespace lq
