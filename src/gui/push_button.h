// Push button: tracks the cursor through hover, press and release, raises Execute on a completed
// click and draws a filled shape with a border and a centred caption.
#pragma once

#include <cstdint>

#include "graphics/font.h"
#include "gui/object.h"

namespace lq {

enum class ButtonState : int32_t {
    Hovered = 0,
    Pressed = 1,
    Normal = 2,
};

enum class ButtonShape : int32_t {
    Rectangle = 0,
    Rounded = 1,
};

struct Button {
    int32_t border; // draw the border [1]
    uint32_t caption_colour;
    uint32_t border_colour;
    uint32_t fill;          // base fill, also the fill of the normal state
    uint32_t hover_fill;    // laid over `fill` while hovered
    uint32_t pressed_fill;  // laid over `fill` while pressed
    char* caption;          // the button's own copy, from the object's pool
    const FontModule* font; // none: the built-in font
    float corner_radius;
    ButtonShape shape;
    ButtonState state;
    int32_t key_focus; // Tab moved the keyboard's focus here: a ring is drawn inside the border
};

// Owners change the record's fields directly after creation and attach their action to
// Execute, which carries the release position. None when the object, the record or the caption
// copy cannot be allocated.
[[nodiscard]] Object* button_create(MemoryPool* pool, Object* parent, float x, float y, float width,
                                    float height, const char* caption, const FontModule* font);

// The button component of an object, or none.
Button* button_of(const Object* object);

} // namespace lq
