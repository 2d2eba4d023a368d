// The system clipboard through SDL. SDL's video calls belong to the window's thread, so the
// update thread leaves the text here and wakes that thread with an event of the launcher's own.
#include <SDL.h>

#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/sdl_input.h"

namespace lq {

namespace {

std::mutex g_lock;
std::string g_pending;
bool g_waiting = false;
Uint32 g_event_type = static_cast<Uint32>(-1);
std::once_flag g_register_once;

} // namespace

void platform_set_clipboard_text(const char* text) {
    std::call_once(g_register_once, [] { g_event_type = SDL_RegisterEvents(1); });
    if (g_event_type == static_cast<Uint32>(-1)) return;
    std::lock_guard<std::mutex> guard(g_lock);
    g_pending = text != nullptr ? text : "";
    if (g_waiting) return;
    SDL_Event event = {};
    event.type = g_event_type;
    g_waiting = SDL_PushEvent(&event) == 1;
}

bool sdl_clipboard_event(const SDL_Event& event) {
    if (g_event_type == static_cast<Uint32>(-1) || event.type != g_event_type) return false;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        text.swap(g_pending);
        g_waiting = false;
    }
    SDL_SetClipboardText(text.c_str());
    return true;
}

} // namespace lq
