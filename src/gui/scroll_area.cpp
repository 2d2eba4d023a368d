/*
 * Shows a tree of objects through a smaller view and lets two bars, the wheel or the owner move
 * it. A bar's value is the scroll offset, and content->x and content->y hold it negated. A bar
 * reports a change through ValueChanged to on_hbar or on_vbar, while show_offset and
 * scroll_area_scroll_to_end write the vertical bar and the content together.
 * scroll_area_update_ranges measures the content, sets both ranges and resets the offset, so
 * scroll_area_refresh wraps it to put the view back, with `following` choosing between the end and
 * the old place. render itself calls the refresh only for a new size.
 */
#include "gui/scroll_area.h"

#include "graphics/texture.h"
#include "gui/scroll_bar.h"

namespace lq {

namespace {

// The bars lie over the right and bottom edges of the view; neither the clip rectangle nor the
// view size used for the ranges is reduced by this thickness.
constexpr float kBarThickness = 16;

struct Box {
    float left;
    float top;
    float right;
    float bottom;
};

void extend(Box* box, const Object* object) {
    ObjectRect r = object_global_rect(object);
    if (r.left < box->left) box->left = r.left;
    if (r.top < box->top) box->top = r.top;
    if (r.left + r.width > box->right) box->right = r.left + r.width;
    if (r.top + r.height > box->bottom) box->bottom = r.top + r.height;
}

// Siblings are walked in the loop and children by recursion, so the stack grows with the nesting
// of the tree and not with the length of a list.
void extend_list(Box* box, const Object* first) {
    for (const Object* o = first; o; o = o->next) {
        if (!o->visible) continue; // with its whole subtree
        extend(box, o);
        extend_list(box, o->first_child);
    }
}

// The box around everything visible in the inner tree, always holding the origin.
Box content_box(const ScrollArea* area) {
    Box box = {0, 0, 0, 0};
    if (area->extent_set) {
        box.right = area->extent_width > 0 ? area->extent_width : 0;
        box.bottom = area->extent_height > 0 ? area->extent_height : 0;
        return box;
    }
    // The root is made 0 x 0, so it adds just its own position. The rectangles below it include
    // that position, so a scrolled root would shift the whole box.
    extend(&box, area->content);
    extend_list(&box, area->content->first_child);
    return box;
}

// The minimum is applied last, so it wins if the maximum lies below it.
int32_t clamped(const ScrollBar* bar, int32_t value) {
    if (value > bar->maximum) value = bar->maximum;
    if (value < bar->minimum) value = bar->minimum;
    return value;
}

// Runs as a handler of the bar, so the area comes in through `user`. Scrolling right by 40 puts
// the content at x = -40.
void on_hbar(Object*, ObjectEvent, void* user) {
    auto* area = static_cast<Object*>(user);
    ScrollArea* a = scroll_area_of(area);
    if (a) a->content->x = -static_cast<float>(scroll_bar_of(a->hbar)->value);
}

// The view shows the end of the content: no vertical bar, or the bar where scrolling to the end
// puts it (short of its maximum by the room the horizontal bar keeps).
bool at_end(const ScrollArea* a) {
    const ScrollBar* bar = scroll_bar_of(a->vbar);
    // Content 500 high in a view 200 high gives a maximum of 336 while the horizontal bar shows.
    // The end is then 300, the value scroll_area_scroll_to_end sets.
    int32_t end = bar->maximum - (a->hbar->visible ? 36 : 0);
    return !a->vbar->visible || bar->value >= end;
}

// The bar moved (dragged, pressed, or set by the area): the content follows it, and the view
// follows the end exactly while the bar is at its end.
void on_vbar(Object*, ObjectEvent, void* user) {
    auto* area = static_cast<Object*>(user);
    ScrollArea* a = scroll_area_of(area);
    if (!a) return;
    ScrollBar* bar = scroll_bar_of(a->vbar);
    a->content->y = -static_cast<float>(bar->value);
    a->following = at_end(a);
}

// Three text lines per notch (120), away from the user scrolling up, over the area only.
void on_wheel(Object* object, ObjectEvent event, void*) {
    ScrollArea* a = scroll_area_of(object);
    if (!a || !object_hit(object, event.x, event.y)) return;
    // The sign turns wheel-up into a negative move: a wheel of 120 with a line step of 17 gives
    // -51 pixels.
    scroll_area_scroll_by(object, -event.wheel / 120.0f * 3.0f * static_cast<float>(a->line_step));
}

// Moves the bar and the content in one step, without waiting for the bar to announce its value.
// With the bar hidden the content stays at the top whatever the value is.
void show_offset(ScrollArea* a, int32_t value) {
    ScrollBar* bar = scroll_bar_of(a->vbar);
    bar->value = clamped(bar, value);
    a->content->y = a->vbar->visible ? -static_cast<float>(bar->value) : 0;
    a->following = at_end(a);
}

// Cursor events outside the view are not the content's business; inside they are made relative
// to the area. Everything else (clicks included) passes unchanged.
void on_any(Object* object, ObjectEvent event, void*) {
    ScrollArea* area = scroll_area_of(object);
    if (!area) return;
    switch (event.kind) {
    case EventKind::CursorMove:
    case EventKind::CursorUp:
    case EventKind::CursorDown:
    case EventKind::CursorDrag:
    case EventKind::Execute: {
        if (!object_hit(object, event.x, event.y)) return;
        ObjectRect r = object_global_rect(object);
        // The inner root has no parent, so its objects are hit-tested in area coordinates: for an
        // area at (100, 50) a cursor at (130, 70) becomes (30, 20). The event is a copy, so other
        // handlers don't see the change.
        event.x -= r.left;
        event.y -= r.top;
        break;
    }
    default:
        break;
    }
    object_dispatch(area->content, event);
}

// Refitting the ranges also puts the view back at the top-left. `following` is left alone, so a
// later scroll_area_refresh can bring the end into view again.
void adopt(Object* parent, Object* child) {
    ScrollArea* area = scroll_area_of(parent);
    if (!area) return;
    object_append_child(area->content, child);
    scroll_area_update_ranges(parent);
}

void render(Surface* surface, Object* object, int32_t slot, uint32_t elapsed) {
    auto* area = static_cast<ScrollArea*>(object->component_data[slot]);
    ObjectRect r = object_global_rect(object);
    int32_t w = static_cast<int32_t>(object->width);
    int32_t h = static_cast<int32_t>(object->height);
    if (area->drawn_width != w || area->drawn_height != h) {
        // A new size: the bars fit it, and a view at the end stays there.
        area->drawn_width = w;
        area->drawn_height = h;
        scroll_area_refresh(object, 0);
    }
    if (w <= 0 || h <= 0) return;
    const int32_t left = static_cast<int32_t>(r.left);
    const int32_t top = static_cast<int32_t>(r.top);
    // Right and bottom are the last pixels inside, as in the clip rectangle: left 10 and width 100
    // give right 109.
    const int32_t right = left + w - 1;
    const int32_t bottom = top + h - 1;
    const int32_t clip[4] = {surface->clip_left, surface->clip_top, surface->clip_right,
                             surface->clip_bottom};
    // Within the area and within what the caller allowed.
    const int32_t x1 = left > clip[0] ? left : clip[0];
    const int32_t y1 = top > clip[1] ? top : clip[1];
    const int32_t x2 = right < clip[2] ? right : clip[2];
    const int32_t y2 = bottom < clip[3] ? bottom : clip[3];
    // Nothing of the area can be seen. The clip has not been changed yet, so there is nothing to
    // restore on this way out.
    if (x1 > x2 || y1 > y2) return;
    surface_set_clip(surface, x1, y1, x2, y2);
    fill_rect_opaque_clipped(surface, left, top, right, bottom, area->background);
    // The inner tree's positions are relative to the area: for this drawing they are placed
    // where the area is.
    const float content_x = area->content->x;
    const float content_y = area->content->y;
    area->content->x = content_x + static_cast<float>(left);
    area->content->y = content_y + static_cast<float>(top);
    object_render(surface, area->content, elapsed);
    // Back to the plain scroll offset, which event handling and measuring rely on; otherwise the
    // area's position would be added again with each drawing.
    area->content->x = content_x;
    area->content->y = content_y;
    if (area->border) {
        uint32_t c = area->border_colour;
        // Each pixel once, so that a translucent colour is as strong in the corners.
        fill_rect(surface, left, top, right, top, c);
        fill_rect(surface, left, bottom, right, bottom, c);
        fill_rect(surface, left, top + 1, left, bottom - 1, c);
        fill_rect(surface, right, top + 1, right, bottom - 1, c);
    }
    // The surface is shared with whatever is drawn next, so the caller's clip has to come back.
    surface->clip_left = clip[0];
    surface->clip_top = clip[1];
    surface->clip_right = clip[2];
    surface->clip_bottom = clip[3];
}

// The inner root has no parent, so deleting the area's own children would not reach it; it is
// deleted here.
void free_area(Object* object, int32_t slot) {
    auto* area = static_cast<ScrollArea*>(object->component_data[slot]);
    object_delete(area->content);
    area->content = nullptr;
}

} // namespace

Object* scroll_area_create(MemoryPool* pool, Object* parent, float width, float height) {
    if (width <= 24 || height <= 24) return nullptr;
    Object* object = object_create(pool, parent, 0, 0, width, height);
    if (!object) return nullptr;
    auto* area = static_cast<ScrollArea*>(object_add_component(
        object, ComponentType::ScrollArea, sizeof(ScrollArea), nullptr, render, free_area));
    if (!area) {
        object_delete(object);
        return nullptr;
    }
    area->border = 1;
    area->border_colour = 0xff000000;
    area->line_step = 17;
    area->following = 1;
    area->content = object_create(pool, nullptr, 0, 0, 0, 0);
    // The bars are made before attach_hook is set. Made later, they would be adopted into the
    // inner tree and scroll away with the content.
    area->hbar = scroll_bar_create(pool, object, 0, kBarThickness, kBarThickness,
                                   ScrollDirection::Horizontal);
    area->vbar =
        scroll_bar_create(pool, object, 0, kBarThickness, kBarThickness, ScrollDirection::Vertical);
    // Recording the size now keeps the first drawing from being taken for a resize.
    area->drawn_width = static_cast<int32_t>(width);
    area->drawn_height = static_cast<int32_t>(height);
    if (!area->content || !area->hbar || !area->vbar ||
        !object_add_handler(object, EventKind::Any, on_any, nullptr) ||
        !object_add_handler(object, EventKind::CursorWheel, on_wheel, nullptr) ||
        !object_add_handler(area->hbar, EventKind::ValueChanged, on_hbar, object) ||
        !object_add_handler(area->vbar, EventKind::ValueChanged, on_vbar, object)) {
        object_delete(object);
        return nullptr;
    }
    // From here on every new child goes into the inner tree.
    object->attach_hook = adopt;
    return object;
}

ScrollArea* scroll_area_of(const Object* object) {
    return static_cast<ScrollArea*>(object_component(object, ComponentType::ScrollArea));
}

void scroll_area_update_ranges(Object* object) {
    ScrollArea* area = scroll_area_of(object);
    if (!area) return;
    float w = object->width;
    float h = object->height;
    // The content goes to the origin before it is measured, so that the old scroll offset does not
    // end up in the box.
    area->content->x = 0;
    area->content->y = 0;
    Box box = content_box(area);
    float content_width = box.right - box.left;
    float content_height = box.bottom - box.top;

    Object* hbar = area->hbar;
    ScrollBar* hb = scroll_bar_of(hbar);
    hbar->x = 0;
    hbar->y = h - kBarThickness;
    hbar->width = w;
    hbar->height = kBarThickness;
    if (w != 0 && w < content_width) {
        hbar->visible = 1;
        // The thumb takes the same share of the bar as the view takes of the content: a view 300
        // wide over 600 gives a thumb of 150 and, with the left edge at 0, a maximum of 300.
        hb->thumb_length = static_cast<int32_t>(w / content_width * w);
        hb->minimum = static_cast<int32_t>(box.left);
        hb->maximum = static_cast<int32_t>(box.right - w);
        hb->value = clamped(hb, static_cast<int32_t>(box.left));
    } else {
        hbar->visible = 0;
        hb->value = clamped(hb, 0);
    }

    // The horizontal bar has to be settled first, because the vertical maximum below depends on
    // whether it shows.
    Object* vbar = area->vbar;
    ScrollBar* vb = scroll_bar_of(vbar);
    vbar->x = w - kBarThickness;
    vbar->y = 0;
    vbar->width = kBarThickness;
    vbar->height = h;
    if (h != 0 && h < content_height) {
        vbar->visible = 1;
        vb->thumb_length = static_cast<int32_t>(h / content_height * h);
        vb->minimum = static_cast<int32_t>(box.top);
        vb->maximum = static_cast<int32_t>(box.bottom - h) + (hbar->visible ? 36 : 0);
        vb->value = clamped(vb, static_cast<int32_t>(box.top));
    } else {
        vbar->visible = 0;
        vb->value = clamped(vb, 0);
    }
}

void scroll_area_scroll_to_end(Object* object) {
    ScrollArea* area = scroll_area_of(object);
    if (!area) return;
    // Without a set extent this measures the tree where it now stands, so content->y should be 0
    // on entry; scroll_area_refresh sees to that by updating the ranges first.
    Box box = content_box(area);
    float depth = box.bottom - box.top;
    float h = object->height;
    if (h <= depth) {
        area->content->y = -(depth - h);
        ScrollBar* vb = scroll_bar_of(area->vbar);
        vb->value = clamped(vb, static_cast<int32_t>(depth - h));
    } else {
        area->content->y = 0;
    }
}

// Just stores the size. The bars and the offset change at the next scroll_area_refresh or
// scroll_area_update_ranges, so set the extent before calling them.
void scroll_area_set_extent(Object* object, float width, float height) {
    ScrollArea* area = scroll_area_of(object);
    if (!area) return;
    area->extent_set = 1;
    area->extent_width = width;
    area->extent_height = height;
}

void scroll_area_refresh(Object* object, float moved_up) {
    ScrollArea* area = scroll_area_of(object);
    if (!area) return;
    // Saved first, because updating the ranges resets the bar to its minimum. At offset 200 with
    // 34 pixels dropped from the top, the view is put back at 166.
    int32_t before = scroll_bar_of(area->vbar)->value;
    int32_t following = area->following;
    scroll_area_update_ranges(object);
    if (following) {
        scroll_area_scroll_to_end(object);
        area->following = 1;
    } else {
        show_offset(area, before - static_cast<int32_t>(moved_up));
        // Still scrolled up, even where the content now ends at the view.
        area->following = 0;
    }
}

void scroll_area_scroll_by(Object* object, float pixels) {
    ScrollArea* area = scroll_area_of(object);
    if (!area || !area->vbar->visible) return;
    // The cast drops fractions, so a move of less than one pixel does nothing. Reaching the end
    // here sets `following` again through show_offset.
    show_offset(area, scroll_bar_of(area->vbar)->value + static_cast<int32_t>(pixels));
}

void scroll_area_scroll_home(Object* object) {
    ScrollArea* area = scroll_area_of(object);
    if (!area || !area->vbar->visible) return;
    show_offset(area, scroll_bar_of(area->vbar)->minimum);
    // Content less than a pixel taller than the view has a maximum of 0, where the top also counts
    // as the end and show_offset would have set this to 1.
    area->following = 0;
}

void scroll_area_follow_end(Object* object) {
    ScrollArea* area = scroll_area_of(object);
    if (!area) return;
    // Set before the refresh, which reads it to choose the end over the old offset.
    area->following = 1;
    scroll_area_refresh(object, 0);
}

int32_t scroll_area_offset(const Object* object) {
    ScrollArea* area = scroll_area_of(object);
    return area ? scroll_bar_of(area->vbar)->value : 0;
}

} // namespace lq
