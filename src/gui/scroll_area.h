// Scroll area: a clipped viewport with its own inner object tree and two scroll bars.
//
// Children created under the area are adopted into the inner tree, whose root `content` has no
// parent: positions inside it are relative to the area, and the position of `content` itself is
// the scroll offset. The inner tree is drawn straight onto the target with the clip rectangle
// narrowed to the area, so whatever lies outside the area is clipped; the area needs no picture
// of its own, whatever its size.
#pragma once

#include <cstdint>

#include "graphics/surface.h"
#include "gui/object.h"

namespace lq {

struct ScrollArea {
    int32_t border;      // draw a one-pixel border [1]
    int32_t drawn_width; // the size the area was last drawn at
    int32_t drawn_height;
    uint32_t background;    // fill of `surface` before the content is drawn [0]
    uint32_t border_colour; // [0xff000000]
    Object* content;        // root of the inner tree
    Object* hbar;           // scroll bars, children of the area
    Object* vbar;
    int32_t line_step; // one text line, for the wheel: three per notch [17]
    int32_t following; // 1 while the view stays at the end as content grows [1]
    // The owner's size of the content, used instead of walking the inner tree when set: an
    // owner with thousands of objects knows it without looking at each.
    int32_t extent_set;
    float extent_width;
    float extent_height;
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

// The content's size, from now on instead of the walk over the inner tree.
void scroll_area_set_extent(Object* area, float width, float height);

// After the content changed: the ranges again, and the view at the end while it follows the
// end, else where it was. `moved_up` is how far the content moved up since (its oldest part was
// dropped): a view that stays put moves with it, so it keeps showing the same lines.
void scroll_area_refresh(Object* area, float moved_up);

// Moves the view down by `pixels` (up when negative), clamped to the content. The view follows
// the end again exactly when it arrives there.
void scroll_area_scroll_by(Object* area, float pixels);
// The view to the top (and no longer following) or to the end (following).
void scroll_area_scroll_home(Object* area);
void scroll_area_follow_end(Object* area);

// How far the view is scrolled down: the vertical bar's value.
int32_t scroll_area_offset(const Object* area);

} // namespace lq
