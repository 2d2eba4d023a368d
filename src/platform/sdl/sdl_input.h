// Translation of SDL events into the window messages of the launcher's window procedure: Windows
// message numbers, with wParam and lParam packed as Windows packs them, so that the frame update
// reads the same messages on every platform.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "gui/input_queue.h"

namespace lq {

// Where the window and its client area are on the screen, for the messages that carry screen
// coordinates (the wheel) and for buttons held while the cursor moves.
struct SdlWindowState {
    int32_t client_x; // screen position of the client area's top-left pixel
    int32_t client_y;
    uint32_t buttons; // MK_ bits of the buttons held: 1 left, 2 right, 0x10 middle
};

constexpr int32_t kMaxMessagesPerEvent = 4;

// Translates one event into at most kMaxMessagesPerEvent messages; returns their count. A key
// that Windows turns into a character (Backspace, Tab, Enter, Escape, Ctrl+letter) also gives the
// WM_CHAR that TranslateMessage would add; text input events are queued by the caller, one
// WM_CHAR per byte.
int32_t sdl_translate_event(const SDL_Event& event, SdlWindowState* state,
                            InputMessage out[kMaxMessagesPerEvent]);

// The virtual-key code of an SDL key, 0 for keys without one.
uint32_t sdl_virtual_key(SDL_Keycode key);

// On the window's thread: puts the text platform_set_clipboard_text left on the clipboard when
// the event is the one it sent; false for every other event.
bool sdl_clipboard_event(const SDL_Event& event);

} // namespace lq
