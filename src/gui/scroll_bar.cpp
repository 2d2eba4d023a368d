/*
 * Turns presses and drags on a track into a whole-number value between minimum and maximum. Value
 * and thumb offset describe the same position, and `released` says which one leads: during a drag
 * on_drag moves the offset and render derives the value from it, otherwise render places the thumb
 * from the value. A press on the track changes the value directly. scroll_bar_announce then tells
 * the handlers, at once after such a press and otherwise at the end of a drawing.
 */
#include "gui/scroll_bar.h"

namespace lq {

namespace {

bool vertical(const ScrollBar* bar) {
    return bar->direction == ScrollDirection::Vertical;
}

float track_length(const Object* object, const ScrollBar* bar) {
    return vertical(bar) ? object->height : object->width;
}

// Returns a reference, so that on_drag and render can change the offset in place for either
// direction.
float& thumb_offset(ScrollBar* bar) {
    return vertical(bar) ? bar->thumb_y : bar->thumb_x;
}

int32_t clamp_value(const ScrollBar* bar, int32_t value) {
    if (value > bar->maximum) value = bar->maximum;
    if (value < bar->minimum) value = bar->minimum;
    return value;
}

void on_press(Object* object, ObjectEvent event, void*) {
    ScrollBar* bar = scroll_bar_of(object);
    if (!bar || object->width <= 10 || object->height <= 9) return;
    if (!object_hit(object, event.x, event.y)) return;
    ObjectRect r = object_global_rect(object);
    float along = vertical(bar) ? event.y - r.top : event.x - r.left;
    float offset = thumb_offset(bar);
    // A press on the thumb starts a drag and leaves the value alone; the anchor is where the first
    // drag distance is measured from.
    if (along >= offset && along <= offset + bar->thumb_length) {
        bar->released = 0;
        bar->anchor_x = event.x;
        bar->anchor_y = event.y;
        return;
    }
    // A press on the track pages by one thumb length toward the press.
    float length = track_length(object, bar);
    int32_t range = bar->maximum - bar->minimum;
    // The step is the thumb's share of the track applied to the range: range 300, thumb 80 and
    // track 200 give 120, so a press beyond the thumb takes 50 to 170.
    int32_t step = length > 0 ? static_cast<int32_t>(range * bar->thumb_length / length) : 0;
    bar->value = clamp_value(bar, along < offset ? bar->value - step : bar->value + step);
    scroll_bar_announce(object);
}

// Also handles CursorMove: dragging arrives as CursorDrag, so a plain move ends the drag even if
// no CursorUp reached the bar.
void on_release(Object* object, ObjectEvent, void*) {
    ScrollBar* bar = scroll_bar_of(object);
    if (bar) bar->released = 1;
}

void on_drag(Object* object, ObjectEvent event, void*) {
    ScrollBar* bar = scroll_bar_of(object);
    if (!bar || bar->released) return;
    ObjectRect r = object_global_rect(object);
    float length = track_length(object, bar);
    float start = vertical(bar) ? r.top : r.left;
    float cursor = vertical(bar) ? event.y : event.x;
    float anchor = vertical(bar) ? bar->anchor_y : bar->anchor_x;
    // The furthest the thumb can go: track 200 and thumb 80 leave 120. A thumb longer than the
    // track cannot move at all.
    float limit = length - bar->thumb_length;
    if (limit < 0) limit = 0;
    float& offset = thumb_offset(bar);
    offset += cursor - anchor;
    if (offset < 0) offset = 0;
    if (offset > limit) offset = limit;
    // Beyond either end of the bar the thumb sits at that end, however the cursor got there.
    if (cursor < start) offset = 0;
    if (cursor > start + length) offset = limit;
    // The anchor moves along even while the thumb is held at an end, so each event adds just the
    // distance since the one before.
    bar->anchor_x = event.x;
    bar->anchor_y = event.y;
}

void render(Surface* surface, Object* object, int32_t slot, uint32_t) {
    auto* bar = static_cast<ScrollBar*>(object->component_data[slot]);
    if (object->width <= 10 || object->height < 10) return;
    // Owners write the value and the range directly into the struct, so the value is brought into
    // range before it is used.
    bar->value = clamp_value(bar, bar->value);

    ObjectRect r = object_global_rect(object);
    int32_t left = static_cast<int32_t>(r.left);
    int32_t top = static_cast<int32_t>(r.top);
    int32_t right = left + static_cast<int32_t>(r.width) - 1;
    int32_t bottom = top + static_cast<int32_t>(r.height) - 1;
    fill_rect_opaque(surface, left, top, right, bottom, bar->track_colour);

    float length = track_length(object, bar);
    float travel = length - bar->thumb_length;
    int32_t range = bar->maximum - bar->minimum;
    float& offset = thumb_offset(bar);
    if (!bar->released) {
        // The focus is requested once; later drawings in the same drag find focus_path already
        // set.
        if (!object->focus_path) object_set_focus(object);
        if (travel > 0) {
            bar->value =
                clamp_value(bar, static_cast<int32_t>(range * offset / travel) + bar->minimum);
        }
    } else {
        object_release_focus(object);
        offset = range > 0 ? travel * (bar->value - bar->minimum) / range : 0;
    }

    uint32_t frame = bar->released ? bar->frame_colour : bar->thumb_colour;
    // Each pixel once, so that a translucent colour is as strong in the corners.
    fill_rect(surface, left, top, right, top, frame);
    fill_rect(surface, left, bottom, right, bottom, frame);
    fill_rect(surface, left, top + 1, left, bottom - 1, frame);
    fill_rect(surface, right, top + 1, right, bottom - 1, frame);

    int32_t start = static_cast<int32_t>(offset);
    if (vertical(bar)) {
        fill_rect(surface, left + 2, top + start, right - 2, top + start + bar->thumb_length - 1,
                  bar->thumb_colour);
    } else {
        fill_rect(surface, left + start, top + 2, left + start + bar->thumb_length - 1, bottom - 2,
                  bar->thumb_colour);
    }
    // Reports values found by dragging as well as those an owner wrote into the struct since the
    // last announcement.
    scroll_bar_announce(object);
}

} // namespace

Object* scroll_bar_create(MemoryPool* pool, Object* parent, float x, float width, float height,
                          ScrollDirection direction) {
    Object* object = object_create(pool, parent, x, 0, width, height);
    if (!object) return nullptr;
    auto* bar = static_cast<ScrollBar*>(object_add_component(
        object, ComponentType::ScrollBar, sizeof(ScrollBar), nullptr, render, nullptr));
    if (!bar) {
        object_delete(object);
        return nullptr;
    }
    bar->direction = direction;
    // Left at 0, the first drawing would take the bar for one being dragged and grab the focus.
    bar->released = 1;
    bar->maximum = 100;
    bar->thumb_length = 16;
    bar->thumb_colour = 0xffa8a8a8;
    bar->frame_colour = 0xff101010;
    bar->track_colour = 0xffe0e0e0;
    if (!object_add_handler(object, EventKind::CursorDown, on_press, nullptr) ||
        !object_add_handler(object, EventKind::CursorMove, on_release, nullptr) ||
        !object_add_handler(object, EventKind::CursorUp, on_release, nullptr) ||
        !object_add_handler(object, EventKind::CursorDrag, on_drag, nullptr)) {
        object_delete(object);
        return nullptr;
    }
    return object;
}

ScrollBar* scroll_bar_of(const Object* object) {
    return static_cast<ScrollBar*>(object_component(object, ComponentType::ScrollBar));
}

void scroll_bar_announce(Object* object) {
    ScrollBar* bar = scroll_bar_of(object);
    if (!bar || bar->value == bar->reported) return;
    // Recorded before the delivery, so a handler that leads back here with the same value does not
    // set off another round.
    bar->reported = bar->value;
    object_deliver(object, object_event(EventKind::ValueChanged));
}

} // namespace lq
