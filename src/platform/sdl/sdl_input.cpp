/*
 * Turns one SDL event into zero, one or two window messages with Windows numbers and packing.
 * sdl_translate_event picks the case; for a key press it asks sdl_virtual_key for the key code and
 * key_character for the character that may follow it. The held mouse buttons are the one thing
 * carried between events: button events update them in the caller's SdlWindowState, and mouse
 * messages report them. An event without a counterpart here returns 0 and leaves the output array
 * untouched.
 */
#include "platform/sdl/sdl_input.h"

#include "gui/object.h"

namespace lq {

namespace {

constexpr uint32_t kButtonLeft = 0x0001;
constexpr uint32_t kButtonRight = 0x0002;
constexpr uint32_t kButtonMiddle = 0x0010;

InputMessage message_of(WindowMessage number, uint64_t position, uint64_t detail) {
    return InputMessage{static_cast<uint32_t>(number), position, detail};
}

struct KeyMapping {
    SDL_Keycode key;
    uint32_t vk;
};

// Keys whose virtual-key code is not their own character code.
constexpr KeyMapping kKeys[] = {
    {SDLK_BACKSPACE, 8},
    {SDLK_TAB, 9},
    {SDLK_RETURN, 13},
    {SDLK_KP_ENTER, 13},
    {SDLK_LSHIFT, 16},
    {SDLK_RSHIFT, 16},
    {SDLK_LCTRL, 17},
    {SDLK_RCTRL, 17},
    {SDLK_LALT, 18},
    {SDLK_RALT, 18},
    {SDLK_PAUSE, 19},
    {SDLK_CAPSLOCK, 20},
    {SDLK_ESCAPE, 27},
    {SDLK_SPACE, 32},
    {SDLK_PAGEUP, 33},
    {SDLK_PAGEDOWN, 34},
    {SDLK_END, 35},
    {SDLK_HOME, 36},
    {SDLK_LEFT, 37},
    {SDLK_UP, 38},
    {SDLK_RIGHT, 39},
    {SDLK_DOWN, 40},
    {SDLK_INSERT, 45},
    {SDLK_DELETE, 46},
    {SDLK_KP_0, 0x60},
    {SDLK_KP_1, 0x61},
    {SDLK_KP_2, 0x62},
    {SDLK_KP_3, 0x63},
    {SDLK_KP_4, 0x64},
    {SDLK_KP_5, 0x65},
    {SDLK_KP_6, 0x66},
    {SDLK_KP_7, 0x67},
    {SDLK_KP_8, 0x68},
    {SDLK_KP_9, 0x69},
    {SDLK_KP_MULTIPLY, 0x6A},
    {SDLK_KP_PLUS, 0x6B},
    {SDLK_KP_MINUS, 0x6D},
    {SDLK_KP_PERIOD, 0x6E},
    {SDLK_KP_DIVIDE, 0x6F},
    {SDLK_SEMICOLON, 0xBA},
    {SDLK_EQUALS, 0xBB},
    {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, 0xBD},
    {SDLK_PERIOD, 0xBE},
    {SDLK_SLASH, 0xBF},
    {SDLK_BACKQUOTE, 0xC0},
    {SDLK_LEFTBRACKET, 0xDB},
    {SDLK_BACKSLASH, 0xDC},
    {SDLK_RIGHTBRACKET, 0xDD},
    {SDLK_QUOTE, 0xDE},
};

// Positions left of or above the client area become 0, so a drag to (-5, 40) is reported at (0,
// 40). There is no upper clamp.
uint64_t client_point(int32_t x, int32_t y) {
    return input_pack_point(x < 0 ? 0 : x, y < 0 ? 0 : y);
}

// Returns 0 for further buttons, such as the side ones; the caller then drops the event before it
// touches the held state.
uint32_t button_bit(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return kButtonLeft;
    case SDL_BUTTON_RIGHT:
        return kButtonRight;
    case SDL_BUTTON_MIDDLE:
        return kButtonMiddle;
    default:
        return 0;
    }
}

// The character TranslateMessage adds for a key, 0 when it adds none from the key alone.
uint32_t key_character(const SDL_KeyboardEvent& key) {
    // Windows treats Ctrl+Alt as AltGr, so the pair does not count as Ctrl here:
    // Ctrl+Alt+Backspace gives 8, not 127.
    const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0 && (key.keysym.mod & KMOD_ALT) == 0;
    // With Ctrl, Windows turns Backspace into DEL and Enter into a line feed, and Tab into
    // nothing.
    switch (key.keysym.sym) {
    case SDLK_BACKSPACE:
        return ctrl ? 127 : 8;
    case SDLK_TAB:
        return ctrl ? 0 : 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return ctrl ? 10 : 13;
    case SDLK_ESCAPE:
        return 27;
    default:
        break;
    }
    // Ctrl with a letter gives the control characters 1 to 26.
    if (ctrl && key.keysym.sym >= SDLK_a && key.keysym.sym <= SDLK_z) {
        // For example, Ctrl+C gives 'c' - 'a' + 1 = 3.
        return static_cast<uint32_t>(key.keysym.sym - SDLK_a + 1);
    }
    // Ordinary letters and digits end here. Their characters come from SDL's text input events,
    // which the caller queues, so a character from this place as well would type them twice.
    return 0;
}

} // namespace

uint32_t sdl_virtual_key(SDL_Keycode key) {
    // SDL's letter codes are lower-case ASCII and the virtual-key codes upper-case: 'c' (99)
    // becomes 'C' (67). Digits have the same code in both, and the function keys run
    // consecutively, so F5 gives 0x70 + 4 = 0x74. Other keys are looked up in the table.
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>(key);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70u + static_cast<uint32_t>(key - SDLK_F1);
    for (const KeyMapping& mapping : kKeys) {
        if (mapping.key == key) return mapping.vk;
    }
    return 0;
}

int32_t sdl_translate_event(const SDL_Event& event, SdlWindowState* state,
                            InputMessage out[kMaxMessagesPerEvent]) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
        out[0] = message_of(WindowMessage::MouseMove, client_point(event.motion.x, event.motion.y),
                            state->buttons);
        return 1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        uint32_t bit = button_bit(event.button.button);
        if (bit == 0) return 0;
        // The state changes before the message is built, so a press includes its own bit and a
        // release no longer does. Pressing right while left is held reports 1 | 2 = 3; releasing
        // left after that reports 2.
        state->buttons = down ? state->buttons | bit : state->buttons & ~bit;
        WindowMessage number;
        if (bit == kButtonLeft)
            number = down ? WindowMessage::LButtonDown : WindowMessage::LButtonUp;
        else if (bit == kButtonRight)
            number = down ? WindowMessage::RButtonDown : WindowMessage::RButtonUp;
        else
            number = down ? WindowMessage::MButtonDown : WindowMessage::MButtonUp;
        out[0] = message_of(number, client_point(event.button.x, event.button.y), state->buttons);
        return 1;
    }
    case SDL_MOUSEWHEEL: {
        // Windows sends the wheel with screen coordinates and 120 per notch.
        int32_t notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        // A purely horizontal scroll has y = 0 and sends nothing.
        if (notches == 0) return 0;
        int32_t x = 0;
        int32_t y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        // Screen coordinates can be negative on a monitor left of or above the main one, so they
        // do not go through client_point, which would move them to 0.
        out[0] = message_of(WindowMessage::MouseWheel, input_pack_point(x, y),
                            input_pack_wheel(notches * kWheelNotch, state->buttons));
        return 1;
    }
    case SDL_KEYDOWN: {
        int32_t count = 0;
        uint32_t vk = sdl_virtual_key(event.key.keysym.sym);
        uint64_t modifiers = ((event.key.keysym.mod & KMOD_SHIFT) ? kModifierShift : 0u) |
                             ((event.key.keysym.mod & KMOD_CTRL) ? kModifierControl : 0u);
        // The key message precedes its character, as with TranslateMessage: Ctrl+C gives KeyDown
        // 67, then Char 3. Either may be missing, hence the running count. Auto-repeat is not
        // filtered, so a held key sends its messages again.
        if (vk != 0) {
            out[count++] = message_of(WindowMessage::KeyDown, modifiers << kKeyModifierShift, vk);
        }
        uint32_t character = key_character(event.key);
        if (character != 0) out[count++] = message_of(WindowMessage::Char, 0, character);
        return count;
    }
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out[0] = message_of(WindowMessage::Size,
                                input_pack_point(event.window.data1, event.window.data2), 0);
            return 1;
        case SDL_WINDOWEVENT_MINIMIZED:
            // SIZE_MINIMIZED with an empty client area, as Windows reports it.
            out[0] = message_of(WindowMessage::Size, 0, 1);
            return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out[0] = message_of(WindowMessage::SetFocus, 0, 0);
            return 1;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out[0] = message_of(WindowMessage::KillFocus, 0, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

} // namespace lq
