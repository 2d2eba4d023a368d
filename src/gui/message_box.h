// Message box: the launcher's modal message. A band opens across the middle of the frame with an
// animation and shows a text with an OK button (and Cancel for a question). While it is shown it
// holds the focus, so only the box and its buttons hear input.
#pragma once

#include <cstdint>

#include "graphics/font.h"
#include "gui/object.h"

namespace lq {

constexpr int32_t kMsgBoxOpenTime = 240; // milliseconds of the opening animation
constexpr int32_t kMsgBoxTextSize = 256;

using MsgBoxAnswer = void (*)(Object* box, ObjectEvent event, void* user);

struct MsgBox {
    int32_t openness;       // animation time in milliseconds, 0 .. 240
    int32_t closing;        // 1 while the box closes
    int32_t inverted;       // 0: black band and white text; 1: the reverse
    int32_t line_thickness; // of the opening line [10]
    int32_t band_height;    // of the open band [200]
    MsgBoxAnswer on_ok;     // after OK or Enter
    MsgBoxAnswer on_cancel; // after Cancel
    void* user;
    char text[kMsgBoxTextSize]; // at most 255 characters
    const FontModule* font;
    Object* ok;
    Object* cancel;
    Object* input;     // a text input line, hidden in every use the launcher makes
    uint32_t backdrop; // fills the frame behind the band when its alpha is not 0
};

// A hidden 0 x 0 object at (0, 0) with the OK and Cancel buttons and the input line. None when a
// part cannot be made.
[[nodiscard]] Object* msgbox_create(MemoryPool* pool, Object* parent, const FontModule* font);

MsgBox* msgbox_of(const Object* object);

// Opens the box with OK only; a text longer than 255 characters is cut.
void msgbox_show(Object* box, const char* text);
// Opens the box with OK and Cancel and the functions that hear the answer.
void msgbox_ask(Object* box, const char* text, MsgBoxAnswer on_ok, MsgBoxAnswer on_cancel,
                void* user);
// Gives up the focus at once and plays the animation backwards; the box hides at its end.
void msgbox_close(Object* box);

} // namespace lq
