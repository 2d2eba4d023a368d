#include "gui/message_box.h"

#include "foundation/bytes.h"
#include "graphics/ascii_font.h"
#include "gui/frame.h"
#include "gui/push_button.h"
#include "gui/text_input.h"

namespace lq {

namespace {

constexpr uint32_t kMaxFrameTime = 2000;

void answer(Object* box, MsgBoxAnswer function, void* user) {
    if (function) function(box, object_event(EventKind::Execute), user);
}

void on_ok(Object*, ObjectEvent, void* user) {
    auto* box = static_cast<Object*>(user);
    MsgBox* m = msgbox_of(box);
    if (!m) return;
    msgbox_close(box);
    answer(box, m->on_ok, m->user);
}

void on_cancel(Object*, ObjectEvent, void* user) {
    auto* box = static_cast<Object*>(user);
    MsgBox* m = msgbox_of(box);
    if (!m) return;
    msgbox_close(box);
    answer(box, m->on_cancel, m->user);
}

// Enter answers like OK. It is heard on the box itself, which holds the focus while open, so it
// works whether or not the input line is shown; a closing box no longer answers.
void on_key(Object* box, ObjectEvent event, void*) {
    MsgBox* m = msgbox_of(box);
    if (!m || m->closing || event.key != 13) return;
    msgbox_close(box);
    answer(box, m->on_ok, m->user);
}

int32_t min_of(int32_t a, int32_t b) {
    return a < b ? a : b;
}

void place(Object* child, float x, float y, const ObjectRect& origin) {
    child->x = x - origin.left;
    child->y = y - origin.top;
}

void render(Surface* surface, Object* object, int32_t slot, uint32_t elapsed) {
    auto* m = static_cast<MsgBox*>(object->component_data[slot]);
    // A frame that long (a stall, a debugger) would skip the whole animation: ignore it.
    if (elapsed > kMaxFrameTime) {
        frame_request(0);
        return;
    }
    int32_t W = surface->width;
    int32_t H = surface->height;
    if ((m->backdrop >> 24) != 0) fill_rect_opaque(surface, 0, 0, W - 1, H - 1, m->backdrop);

    // Children sit at absolute places, kept inside the frame.
    ObjectRect origin = object_global_rect(object);
    int32_t ok_x = min_of(W / 2 + 200, W - static_cast<int32_t>(m->ok->width) - 100);
    int32_t ok_y = min_of(H / 2 + 150, H - static_cast<int32_t>(m->ok->height) - 1);
    int32_t cancel_x = min_of(W / 2 + 300, W - static_cast<int32_t>(m->cancel->width) - 30);
    int32_t cancel_y = min_of(H / 2 + 150, H - static_cast<int32_t>(m->cancel->height) - 1);
    place(m->ok, static_cast<float>(ok_x), static_cast<float>(ok_y), origin);
    place(m->cancel, static_cast<float>(cancel_x), static_cast<float>(cancel_y), origin);
    place(m->input, static_cast<float>(W / 2 - 100), static_cast<float>(H / 2 - 12), origin);
    InputLine* input = text_input_of(m->input);
    if (m->input->visible && input && !input->editing) text_input_begin(m->input);

    if (m->closing) {
        m->openness -= static_cast<int32_t>(elapsed);
        if (m->openness < 0) {
            m->openness = 0;
            object->visible = 0;
            return;
        }
        frame_request(0);
    } else {
        m->openness += static_cast<int32_t>(elapsed);
        if (m->openness > kMsgBoxOpenTime) m->openness = kMsgBoxOpenTime;
        if (m->openness < kMsgBoxOpenTime) frame_request(0);
    }

    uint32_t band = m->inverted ? 0xffffffffu : 0xff000000u;
    uint32_t ink = m->inverted ? 0xff000000u : 0xffffffffu;
    int64_t a = m->openness;
    if (a <= 59) {
        // A line grows from the centre outward over the first 60 ms...
        int32_t f = static_cast<int32_t>(a * a * W / 3600);
        fill_rect(surface, (W - f) / 2, (H - m->line_thickness) / 2, (W + f) / 2,
                  (H + m->line_thickness) / 2, band);
        return;
    }
    if (a < kMsgBoxOpenTime) {
        // ...then widens into the band.
        int32_t d = static_cast<int32_t>(a * a * 200 / 57600);
        fill_rect(surface, 0, (H - d) / 2, W - 1, (H + d) / 2, band);
        return;
    }
    int32_t top = (H - m->band_height) / 2;
    int32_t bottom = (H + m->band_height) / 2;
    fill_rect(surface, 0, top, W - 1, bottom, band);
    fill_rect(surface, 0, top - 30, W - 1, top - 10, band);
    fill_rect(surface, 0, bottom + 10, W - 1, bottom + 30, band);

    bool beside_input = m->input->visible != 0;
    if (m->font && m->font->glyphs.count > 0) {
        int32_t w = 0;
        int32_t h = 0;
        font_measure_text(m->font, m->text, &w, &h);
        int32_t x0 = beside_input ? W / 2 - (w + 108) : W / 2 - w / 2;
        font_draw_text(surface, m->font, x0, H / 2 - h / 2, TextAlign::LeftTop, m->text, ink);
    } else if (!m->font) {
        if (beside_input) {
            draw_ascii_text(surface, W / 2 - 108, H / 2, TextAlign::RightMid, m->text, ink);
        } else {
            draw_ascii_text(surface, W / 2, H / 2, TextAlign::Center, m->text, ink);
        }
    }
}

void open(Object* box, MsgBox* m, const char* text) {
    m->openness = 0;
    m->closing = 0;
    box->visible = 1;
    text_copy_max(m->text, text ? text : "", kMsgBoxTextSize);
    m->ok->visible = 1;
    m->cancel->visible = 0;
    m->input->visible = 0;
}

} // namespace

Object* msgbox_create(MemoryPool* pool, Object* parent, const FontModule* font) {
    Object* object = object_create(pool, parent, 0, 0, 0, 0);
    if (!object) return nullptr;
    auto* m = static_cast<MsgBox*>(object_add_component(object, ComponentType::MessageBox,
                                                        sizeof(MsgBox), nullptr, render, nullptr));
    if (!m) {
        object_delete(object);
        return nullptr;
    }
    object->visible = 0;
    m->line_thickness = 10;
    m->band_height = 200;
    m->font = font;
    m->backdrop = 0xffe0e0e0;
    m->ok = button_create(pool, object, 0, 0, 84, 28, "OK", nullptr);
    m->cancel = button_create(pool, object, 0, 0, 84, 28, "Cancel", nullptr);
    m->input = text_input_create(pool, object, 256, 32, font);
    if (!m->ok || !m->cancel || !m->input ||
        !object_add_handler(m->ok, EventKind::Execute, on_ok, object) ||
        !object_add_handler(m->cancel, EventKind::Execute, on_cancel, object) ||
        !object_add_handler(object, EventKind::KeyDown, on_key, nullptr)) {
        object_delete(object);
        return nullptr;
    }
    m->input->visible = 0;
    return object;
}

MsgBox* msgbox_of(const Object* object) {
    return static_cast<MsgBox*>(object_component(object, ComponentType::MessageBox));
}

void msgbox_show(Object* box, const char* text) {
    MsgBox* m = msgbox_of(box);
    if (!m) return;
    m->on_ok = nullptr;
    m->user = nullptr;
    open(box, m, text);
    object_set_focus(box);
}

void msgbox_ask(Object* box, const char* text, MsgBoxAnswer on_ok, MsgBoxAnswer on_cancel,
                void* user) {
    MsgBox* m = msgbox_of(box);
    if (!m) return;
    m->on_ok = on_ok;
    m->on_cancel = on_cancel;
    m->user = user;
    open(box, m, text);
    m->cancel->visible = 1;
    object_set_focus(box);
}

void msgbox_close(Object* box) {
    MsgBox* m = msgbox_of(box);
    if (!m) return;
    object_release_focus(box);
    m->closing = 1;
    m->ok->visible = 0;
    m->cancel->visible = 0;
    m->input->visible = 0;
}

} // namespace lq
