/*
 * Hand-built SDL events go through sdl_translate_event, and the Windows-style messages it writes
 * are checked field by field: message number, detail and position. The fixture holds one window
 * state and one output array per test, so a call sees what earlier calls in the same test left in
 * the state. The return value is the number of messages written, and the tests assert it before
 * they read the array.
 */
#include "platform/sdl/sdl_input.h"

#include <gtest/gtest.h>

#include "gui/object.h"

namespace lq {
namespace {

struct Translation : ::testing::Test {
    SdlWindowState state{0, 0, 0};
    InputMessage out[kMaxMessagesPerEvent]{};

    int32_t key(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        return sdl_translate_event(event, &state, out);
    }
    int32_t button(uint32_t type, uint8_t which, int32_t x, int32_t y) {
        SDL_Event event{};
        event.type = type;
        event.button.button = which;
        event.button.x = x;
        event.button.y = y;
        return sdl_translate_event(event, &state, out);
    }
};

TEST_F(Translation, KeysGiveVirtualKeysAndTheCharactersWindowsAdds) {
    struct Case {
        SDL_Keycode sym;
        uint16_t mod;
        uint32_t vk;
        uint32_t character; // 0: no WM_CHAR
    } cases[] = {
        {SDLK_BACKSPACE, KMOD_NONE, 8, 8},
        {SDLK_TAB, KMOD_NONE, 9, 9},
        {SDLK_RETURN, KMOD_NONE, 13, 13},
        {SDLK_ESCAPE, KMOD_NONE, 27, 27},
        {SDLK_a, KMOD_NONE, 'A', 0},
        {SDLK_c, KMOD_LCTRL, 'C', 3},
        {SDLK_7, KMOD_NONE, '7', 0},
        {SDLK_LEFT, KMOD_NONE, 37, 0},
        {SDLK_RIGHT, KMOD_NONE, 39, 0},
        {SDLK_DELETE, KMOD_NONE, 46, 0},
        {SDLK_F5, KMOD_NONE, 0x74, 0},
        {SDLK_QUOTE, KMOD_NONE, 0xDE, 0},
        {SDLK_BACKSPACE, KMOD_LCTRL, 8, 127},
        {SDLK_RETURN, KMOD_RCTRL, 13, 10},
        {SDLK_TAB, KMOD_LCTRL, 9, 0},
        {SDLK_TAB, KMOD_RSHIFT, 9, 9},
        {SDLK_TAB, KMOD_LSHIFT | KMOD_CAPS, 9, 9},
    };
    for (const Case& c : cases) {
        int32_t count = key(c.sym, c.mod);
        // A key with a character gives two messages, the key first and then the character: Ctrl+C
        // gives 'C' and then 3. The assertion ends the test on a wrong count, so out[1] is not
        // read when nothing was written there.
        ASSERT_EQ(count, c.character ? 2 : 1) << c.sym;
        EXPECT_EQ(out[0].message, 0x100u);
        EXPECT_EQ(out[0].detail, c.vk) << c.sym;
        // Shift and Ctrl go beyond lParam's 32 bits; other modifiers do not show.
        const uint64_t shift = (c.mod & KMOD_SHIFT) ? kModifierShift : 0;
        const uint64_t ctrl = (c.mod & KMOD_CTRL) ? kModifierControl : 0;
        EXPECT_EQ(out[0].position, (shift | ctrl) << kKeyModifierShift) << c.sym;
        if (c.character) {
            EXPECT_EQ(out[1].message, 0x102u);
            EXPECT_EQ(out[1].detail, c.character);
        }
    }
}

TEST_F(Translation, MouseMessagesPackPositionAndButtons) {
    ASSERT_EQ(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 300, 200), 1);
    EXPECT_EQ(out[0].message, 0x201u);
    // y fills the upper 16 bits and x the lower ones: 200 * 65536 + 300 = 13107500.
    EXPECT_EQ(out[0].position, (200u << 16) | 300u);
    EXPECT_EQ(out[0].detail, 1u);

    // The motion event carries no button state, so the held left button must come from the press
    // remembered in the fixture's state. This step has to stay between the press and the release.
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 310;
    move.motion.y = 205;
    ASSERT_EQ(sdl_translate_event(move, &state, out), 1);
    EXPECT_EQ(out[0].message, 0x200u);
    EXPECT_EQ(out[0].detail & 1u, 1u); // a drag: the left button is held

    ASSERT_EQ(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 310, 205), 1);
    EXPECT_EQ(out[0].message, 0x202u);
    EXPECT_EQ(out[0].detail, 0u);
    ASSERT_EQ(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1), 1);
    EXPECT_EQ(out[0].message, 0x204u);
    ASSERT_EQ(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 1), 1);
    EXPECT_EQ(out[0].message, 0x208u);
}

TEST_F(Translation, WindowEvents) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    event.window.data1 = 1024;
    event.window.data2 = 768;
    ASSERT_EQ(sdl_translate_event(event, &state, out), 1);
    EXPECT_EQ(out[0].message, 0x5u);
    EXPECT_EQ(out[0].position, (768u << 16) | 1024u);

    // Only the kind of event changes: data1 and data2 still hold 1024 and 768, so the zero size
    // must come from the minimizing itself.
    event.window.event = SDL_WINDOWEVENT_MINIMIZED;
    ASSERT_EQ(sdl_translate_event(event, &state, out), 1);
    EXPECT_EQ(out[0].message, 0x5u);
    EXPECT_EQ(out[0].position, 0u); // the frame update ignores an empty client area

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    ASSERT_EQ(sdl_translate_event(wheel, &state, out), 1);
    EXPECT_EQ(out[0].message, 0x20Au);
    // One wheel step counts 120 in the signed upper half of detail, so -2 gives -240; without the
    // cast it would read as 65296.
    EXPECT_EQ(static_cast<int16_t>(out[0].detail >> 16), -240);
}

} // namespace
} // namespace lq
