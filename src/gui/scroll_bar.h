// Scroll bar: a track with a thumb that is pressed, dragged and announces its value.
//
// While its thumb is dragged the bar holds the focus, so it keeps hearing the cursor wherever
// the cursor goes; it gives the focus back when the button goes up.
#pragma once

#include <cstdint>

#include "gui/object.h"

namespace lq {

enum class ScrollDirection : int32_t {
    Horizontal = 0,
    Vertical = 1,
};

struct ScrollBar {
    ScrollDirection direction;
    int32_t style;    // 0: framed track
    int32_t released; // 1 while the thumb is not being dragged
    float anchor_x;   // last cursor position while dragging
    float anchor_y;
    float thumb_x; // thumb offset along the track in pixels
    float thumb_y;
    int32_t minimum;  // [0]
    int32_t maximum;  // [100]
    int32_t reported; // value last announced with ValueChanged
    int32_t value;
    int32_t thumb_length; // along the track [16]
    uint32_t thumb_colour;
    uint32_t frame_colour;
    uint32_t track_colour;
};

[[nodiscard]] Object* scroll_bar_create(MemoryPool* pool, Object* parent, float x, float width,
                                        float height, ScrollDirection direction);

ScrollBar* scroll_bar_of(const Object* object);

// Delivers ValueChanged to the bar's own handlers when the value differs from the one last
// announced.
void scroll_bar_announce(Object* object);

} // namespace lq
