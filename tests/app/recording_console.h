// A ScriptConsole that records what the host functions do to it, for tests.
#pragma once

#include <string>
#include <vector>

#include "app/host_library.h"

namespace lq::test {

// The console it hands out keeps a pointer to this object, so the recorder must stay in place and
// outlive every use of that console.
struct RecordingConsole {
    std::vector<std::string> lines; // text lines; "[bar N]" for progress bars
    std::vector<std::string> messages;
    std::string input_answer; // what begin_input delivers, when `answer_input`
    bool answer_input = false;
    int32_t yes_no_answer = -1; // -1: leave the question open
    int32_t clears = 0;
    int32_t welcomes = 0;
    int32_t webserver_buttons = 0;
    std::string last_question;
    // Kept so that a test can see which context and thread asked for input. An immediate answer
    // does not reset them.
    HostContext* waiting_input = nullptr;
    int32_t waiting_thread = -1;

    // A line's id is its index in lines, so this gives -1 when there are none.
    int32_t last_id() const { return static_cast<int32_t>(lines.size()) - 1; }

    ScriptConsole console() {
        ScriptConsole c{};
        c.user = this;
        c.print = [](void* u, const char* text) {
            auto* self = static_cast<RecordingConsole*>(u);
            self->lines.emplace_back(text);
            return self->last_id();
        };
        // Replaces the newest line that is not a progress bar: with "a" and "[bar 0]" recorded,
        // printing "b" leaves "b" and "[bar 0]". The id returned is that of the last line, 1 here,
        // not that of the replaced one. With no text line to replace, the text is appended.
        c.print_last = [](void* u, const char* text) {
            auto* self = static_cast<RecordingConsole*>(u);
            for (auto it = self->lines.rbegin(); it != self->lines.rend(); ++it) {
                // rfind from position 0 tests only the start of the line, so any text beginning
                // with "[bar" counts as a bar.
                if (it->rfind("[bar", 0) != 0) {
                    *it = text;
                    return self->last_id();
                }
            }
            self->lines.emplace_back(text);
            return self->last_id();
        };
        c.add_progress = [](void* u) {
            auto* self = static_cast<RecordingConsole*>(u);
            self->lines.emplace_back("[bar 0]");
            return self->last_id();
        };
        c.set_progress = [](void* u, int32_t value) {
            auto* self = static_cast<RecordingConsole*>(u);
            // A bar is made only when there are no lines at all. If there are text lines but no
            // bar, the value is recorded nowhere.
            if (self->lines.empty()) self->lines.emplace_back("[bar 0]");
            for (auto it = self->lines.rbegin(); it != self->lines.rend(); ++it) {
                if (it->rfind("[bar", 0) == 0) {
                    *it = "[bar " + std::to_string(value) + "]";
                    break;
                }
            }
            return self->last_id();
        };
        c.clear = [](void* u) {
            auto* self = static_cast<RecordingConsole*>(u);
            // Ids start again at 0 after this; messages and the other counters are kept.
            self->lines.clear();
            ++self->clears;
        };
        c.begin_input = [](void* u, HostContext* context, int32_t thread) {
            auto* self = static_cast<RecordingConsole*>(u);
            self->waiting_input = context;
            self->waiting_thread = thread;
            // The answer is delivered inside the begin_input call, before it returns to the host.
            if (self->answer_input) host_deliver_input(context, thread, self->input_answer.c_str());
        };
        c.message = [](void* u, const char* text) {
            static_cast<RecordingConsole*>(u)->messages.emplace_back(text);
        };
        c.ask = [](void* u, HostContext* context, const char* text) {
            auto* self = static_cast<RecordingConsole*>(u);
            self->last_question = text;
            // Any value from 0 up is delivered at once, also before the call returns.
            if (self->yes_no_answer >= 0) host_deliver_answer(context, self->yes_no_answer);
        };
        c.welcome = [](void* u) { ++static_cast<RecordingConsole*>(u)->welcomes; };
        c.add_webserver_button = [](void* u) {
            ++static_cast<RecordingConsole*>(u)->webserver_buttons;
        };
        return c;
    }
};

} // namespace lq::test
