/*
 * Turns raw cursor events into a three-state button and draws it according to that state. Handlers
 * registered by button_create hear moves, drags, presses and releases, test the position against
 * the object's rectangle and update the state in the shared Button record. They raise CursorEnter,
 * CursorLeave and Execute on the same object, where owners listen for them. render reads the
 * record and changes nothing in it, so the look follows the state at the next draw.
 */
#include "gui/push_button.h"

#include "foundation/bytes.h"
#include "graphics/ascii_font.h"
#include "graphics/round_rect.h"

namespace lq {

namespace {

// Reaches the handlers of this object alone. The event carries no position, unlike Execute, which
// on_up builds from the release event.
void raise(Object* object, EventKind kind) {
    object_deliver(object, object_event(kind));
}

// The test makes CursorLeave fire once per stay, although events outside the button keep arriving.
// The state is written after the handlers return, so they still see the old one, anything they
// store in it is overwritten, and they must leave the object alive.
void leave(Object* object, Button* button) {
    if (button->state != ButtonState::Normal) raise(object, EventKind::CursorLeave);
    button->state = ButtonState::Normal;
}

// Serves both CursorMove and CursorDrag. Dragging a held press out of the button ends it: the
// state goes to Normal, and dragging back in gives Hovered, not Pressed, so the release then
// raises no Execute.
void on_hover(Object* object, ObjectEvent event, void*) {
    Button* button = button_of(object);
    if (!button) return;
    if (!object_hit(object, event.x, event.y)) {
        leave(object, button);
        return;
    }
    // A held press survives moving about inside the button.
    if (button->state == ButtonState::Pressed) return;
    // CursorEnter belongs to the step from Normal; further moves inside find Hovered and stay
    // silent.
    if (button->state == ButtonState::Normal) raise(object, EventKind::CursorEnter);
    button->state = ButtonState::Hovered;
}

// Presses outside the rectangle arrive here too, hence the leave branch. A press that comes
// straight from Normal raises no CursorEnter, yet leaving later does raise CursorLeave, so
// handlers cannot count on the two coming in pairs.
void on_down(Object* object, ObjectEvent event, void*) {
    Button* button = button_of(object);
    if (!button) return;
    if (object_hit(object, event.x, event.y)) {
        button->state = ButtonState::Pressed;
    } else {
        leave(object, button);
    }
}

void on_up(Object* object, ObjectEvent event, void*) {
    Button* button = button_of(object);
    if (!button) return;
    if (button->state != ButtonState::Pressed || !object_hit(object, event.x, event.y)) return;
    // Set before the delivery, so Execute handlers see the button released and a state they store
    // is kept.
    button->state = ButtonState::Hovered;
    // The event is this handler's own copy, so changing its kind affects no other listener, and
    // its x and y pass the release position on to Execute.
    event.kind = EventKind::Execute;
    object_deliver(object, event);
}

// The normal state returns the base fill itself, which render then lays down twice. That makes no
// difference for an opaque colour, but one at half alpha ends up covering about three quarters.
uint32_t state_fill(const Button* button) {
    switch (button->state) {
    case ButtonState::Hovered:
        return button->hover_fill;
    case ButtonState::Pressed:
        return button->pressed_fill;
    default:
        return button->fill;
    }
}

void render(Surface* surface, Object* object, int32_t slot, uint32_t) {
    auto* button = static_cast<Button*>(object->component_data[slot]);
    ObjectRect r = object_global_rect(object);
    int32_t left = static_cast<int32_t>(r.left);
    int32_t top = static_cast<int32_t>(r.top);
    int32_t width = static_cast<int32_t>(r.width);
    int32_t height = static_cast<int32_t>(r.height);
    // Right and bottom are the last pixels inside: left 10 with width 80 gives 89.
    int32_t right = left + width - 1;
    int32_t bottom = top + height - 1;

    // The state's fill goes over the base fill, so a translucent one darkens or lightens it.
    if (button->shape == ButtonShape::Rounded) {
        fill_round_rect(surface, left, top, right, bottom, button->corner_radius, button->fill);
        fill_round_rect(surface, left, top, right, bottom, button->corner_radius,
                        state_fill(button));
    } else {
        fill_rect(surface, left, top, right, bottom, button->fill);
        fill_rect(surface, left, top, right, bottom, state_fill(button));
    }

    if (button->border) {
        if (button->shape == ButtonShape::Rounded) {
            draw_round_rect(surface, left, top, right, bottom, button->corner_radius, 0.6f,
                            button->border_colour);
        } else {
            fill_rect(surface, left, top, right, top, button->border_colour);
            fill_rect(surface, left, bottom, right, bottom, button->border_colour);
            // The sides start below the top line and stop above the bottom one, so a translucent
            // border is not blended twice at the corners. They need at least one row in between.
            if (bottom - top > 1) {
                fill_rect(surface, left, top + 1, left, bottom - 1, button->border_colour);
                fill_rect(surface, right, top + 1, right, bottom - 1, button->border_colour);
            }
        }
    }

    // The keyboard's focus: a ring of two pixels in the caption's colour, inside the border.
    if (button->key_focus && width > 8 && height > 8) {
        // The ring occupies insets 3 and 4. At the smallest width let through, 9, right is left +
        // 8, so the inner line shrinks to the single column left + 4.
        constexpr int32_t kInset = 3;
        if (button->shape == ButtonShape::Rounded) {
            // Reduced by the inset so that the ring runs parallel to the border: a corner radius
            // of 8 becomes 5, and one below 3 is held at 0.
            float radius = button->corner_radius - kInset;
            radius = radius < 0 ? 0 : radius;
            draw_round_rect(surface, left + kInset, top + kInset, right - kInset, bottom - kInset,
                            radius, 2.0f, button->caption_colour);
        } else {
            for (int32_t ring = kInset; ring < kInset + 2; ++ring) {
                fill_rect(surface, left + ring, top + ring, right - ring, top + ring,
                          button->caption_colour);
                fill_rect(surface, left + ring, bottom - ring, right - ring, bottom - ring,
                          button->caption_colour);
                fill_rect(surface, left + ring, top + ring + 1, left + ring, bottom - ring - 1,
                          button->caption_colour);
                fill_rect(surface, right - ring, top + ring + 1, right - ring, bottom - ring - 1,
                          button->caption_colour);
            }
        }
    }

    int32_t cx = left + width / 2;
    int32_t cy = top + height / 2;
    // A font that is set but has no glyphs draws no caption at all; the built-in font steps in
    // just when no font is set.
    if (button->font && button->font->glyphs.count > 0) {
        font_draw_text(surface, button->font, cx, cy, TextAlign::Center, button->caption,
                       button->caption_colour);
    } else if (!button->font) {
        draw_ascii_text(surface, cx, cy, TextAlign::Center, button->caption,
                        button->caption_colour);
    }
}

// The caption is a pool block separate from the record, so it has to be released while the record
// can still be read.
void free_caption(Object* object, int32_t slot) {
    auto* button = static_cast<Button*>(object->component_data[slot]);
    pool_free(object->pool, button->caption);
    button->caption = nullptr;
}

} // namespace

Object* button_create(MemoryPool* pool, Object* parent, float x, float y, float width, float height,
                      const char* caption, const FontModule* font) {
    Object* object = object_create(pool, parent, x, y, width, height);
    if (!object) return nullptr;
    auto* button = static_cast<Button*>(object_add_component(
        object, ComponentType::PushButton, sizeof(Button), nullptr, render, free_caption));
    if (!button) {
        object_delete(object);
        return nullptr;
    }
    if (!caption) caption = "";
    int32_t length = text_length(caption);
    // One byte more for the terminator: "Play" takes 5.
    button->caption = static_cast<char*>(pool_alloc(pool, length + 1));
    if (!button->caption) {
        object_delete(object);
        return nullptr;
    }
    mem_copy(button->caption, caption, length + 1);
    button->border = 1;
    button->caption_colour = 0xff202020;
    button->border_colour = 0xff101010;
    button->fill = 0xffe0e0e0;
    button->hover_fill = 0xffc8c8c8;
    button->pressed_fill = 0xffa8a8a8;
    button->font = font;
    button->corner_radius = 8.0f;
    button->shape = ButtonShape::Rectangle;
    // Must be set explicitly: the zeroed record would read as Hovered, and the first move over the
    // button would raise no CursorEnter.
    button->state = ButtonState::Normal;
    // Moves arrive as CursorMove or CursorDrag depending on the left button, so on_hover needs
    // both to notice the cursor leaving during a press.
    if (!object_add_handler(object, EventKind::CursorMove, on_hover, nullptr) ||
        !object_add_handler(object, EventKind::CursorDrag, on_hover, nullptr) ||
        !object_add_handler(object, EventKind::CursorDown, on_down, nullptr) ||
        !object_add_handler(object, EventKind::CursorUp, on_up, nullptr)) {
        object_delete(object);
        return nullptr;
    }
    return object;
}

Button* button_of(const Object* object) {
    return static_cast<Button*>(object_component(object, ComponentType::PushButton));
}

} // namespace lq
