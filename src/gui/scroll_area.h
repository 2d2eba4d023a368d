// Scroll area: a clipped viewport with its own inner object tree and two scroll bars.
//
// Children created under the area are adopted into the inner tree, whose root `content` has no
// parent: positions inside it are relative to the area, and the position of `content` itself is
// the scroll offset. The inner tree is drawn into the area's private surface, which is then
// copied onto the target, so whatever lies outside the area is clipped.
#pragma once

#include <cstdint>

#include "graphics/surface.h"
#include "gui/object.h"

namespace lq {

struct ScrollArea {
    int32_t border;         // draw a one-pixel border [1]
    Surface surface;        // private picture, the area's width x height
    uint32_t background;    // fill of `surface` before the content is drawn [0]
    uint32_t border_colour; // [0xff000000]
    Object* content;        // root of the inner tree
    Object* hbar;           // scroll bars, children of the area
    Object* vbar;
};

// At (0, 0). None when width or height is 24 or less, or when a part cannot be made.
[[nodiscard]] Object* scroll_area_create(MemoryPool* pool, Object* parent, float width,
                                         float height);

ScrollArea* scroll_area_of(const Object* object);

// Moves the content back to the top-left and fits both bars to the content: a bar is shown only
// when the content is larger than the view in its direction.
void scroll_area_update_ranges(Object* area);

// Shows the bottom of the content when it is taller than the view.
void scroll_area_scroll_to_end(Object* area);

} // namespace lq
