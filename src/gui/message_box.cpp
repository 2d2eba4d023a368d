#include "gui/message_box.h"

#include "foundation/bytes.h"
#include "graphics/ascii_font.h"
#include "gui/frame.h"
#include "gui/push_button.h"
#include "gui/text_input.h"

namespace lq {

namespace {

constexpr uint32_t kMaxFrameTime = 2000;
constexpr uint32_t kKeyTab = 9;
constexpr uint32_t kKeyEnter = 13;
constexpr uint32_t kKeyEscape = 27;
constexpr uint32_t kKeySpace = 32;
constexpr int32_t kTextMargin = 40;  // between the text and the frame's sides, and above and below
constexpr int32_t kStripeReach = 30; // how far the stripes reach beyond the band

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

// Enter answers like OK, Escape like Cancel (like OK on a box that has only OK), and Tab moves a
// focus ring between the buttons for Enter or Space to press. They are heard on the box itself,
// which holds the focus while open, so they work whether or not the input line is shown; a
// closing box no longer answers.
// The button Tab moved the keyboard's focus to, or none.
Object* focused_button(const MsgBox* m) {
    Object* const buttons[] = {m->ok, m->cancel};
    for (Object* button : buttons) {
        if (button->visible && button_of(button) && button_of(button)->key_focus) return button;
    }
    return nullptr;
}

void set_key_focus(MsgBox* m, const Object* focused) {
    Object* const buttons[] = {m->ok, m->cancel};
    for (Object* button : buttons) {
        if (Button* b = button_of(button)) b->key_focus = button == focused ? 1 : 0;
    }
}

// Tab and Shift+Tab move the focus between OK and Cancel (the only button of a box with OK
// alone); Enter or Space presses the focused button. Without a focused one Space does nothing.
void on_key(Object* box, ObjectEvent event, void*) {
    MsgBox* m = msgbox_of(box);
    if (!m || m->closing) return;
    Object* focused = focused_button(m);
    if (event.key == kKeyTab && (event.modifiers & kModifierControl) == 0) {
        Object* next = m->ok;
        if (m->cancel->visible && focused == m->ok) next = m->cancel;
        // Shift+Tab from nothing starts at the last button.
        if (m->cancel->visible && focused == nullptr && (event.modifiers & kModifierShift)) {
            next = m->cancel;
        }
        set_key_focus(m, next);
        return;
    }
    bool cancel = false;
    if ((event.key == kKeyEnter || event.key == kKeySpace) && focused != nullptr) {
        cancel = focused == m->cancel;
    } else if (event.key == kKeyEnter || event.key == kKeyEscape) {
        cancel = event.key == kKeyEscape && m->cancel->visible;
    } else {
        return;
    }
    msgbox_close(box);
    answer(box, cancel ? m->on_cancel : m->on_ok, m->user);
}

// The text's lines wrapped to `limit` pixels, drawn centred one by one from y (or ending at
// right_x when it is not negative); returns how many lines there are. Without a surface it only
// counts.
int32_t draw_lines(Surface* surface, const FontModule* font, const char* text, int32_t limit,
                   int32_t centre_x, int32_t right_x, int32_t y, int32_t line_height,
                   uint32_t colour) {
    char line[kMsgBoxTextSize];
    int32_t count = 0;
    for (int32_t next = 0; *text; text += next, ++count) {
        int32_t bytes = 0;
        int32_t width = 0;
        next = font_wrap_line(font, text, limit, &bytes, &width);
        if (next == 0) break;
        if (!surface) continue;
        text_copy_max(line, text, bytes + 1);
        int32_t x = right_x >= 0 ? right_x - width : centre_x - width / 2;
        font_draw_text(surface, font, x, y + count * line_height, TextAlign::LeftTop, line, colour);
    }
    return count;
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

    // The text wraps to the band's width, beside the input line when that is shown; the band
    // grows with it as far as the frame leaves room for the stripes and the buttons.
    bool beside_input = m->input->visible != 0;
    int32_t line_height = m->font ? m->font->line_height : kAsciiLineHeight;
    int32_t limit = beside_input ? W / 2 - 108 - kTextMargin : W - 2 * kTextMargin;
    int32_t lines = draw_lines(nullptr, m->font, m->text, limit, 0, -1, 0, 0, 0);
    int32_t largest = H - 2 * kStripeReach - 2 * static_cast<int32_t>(m->ok->height) - 2;
    int32_t band_height = lines * line_height + 2 * kTextMargin;
    band_height = band_height > largest ? largest : band_height;
    band_height = band_height < m->band_height ? m->band_height : band_height;

    // Children sit at absolute places, kept inside the frame and below a band that grew.
    ObjectRect origin = object_global_rect(object);
    int32_t below_band = (H + band_height) / 2 + kStripeReach + 4;
    int32_t buttons_y = H / 2 + 150 > below_band ? H / 2 + 150 : below_band;
    int32_t ok_x = min_of(W / 2 + 200, W - static_cast<int32_t>(m->ok->width) - 100);
    int32_t ok_y = min_of(buttons_y, H - static_cast<int32_t>(m->ok->height) - 1);
    int32_t cancel_x = min_of(W / 2 + 300, W - static_cast<int32_t>(m->cancel->width) - 30);
    int32_t cancel_y = min_of(buttons_y, H - static_cast<int32_t>(m->cancel->height) - 1);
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
            // This frame still has the backdrop; the next one shows what lies behind the box.
            frame_request(0);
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
    int32_t top = (H - band_height) / 2;
    int32_t bottom = (H + band_height) / 2;
    fill_rect(surface, 0, top, W - 1, bottom, band);
    fill_rect(surface, 0, top - 30, W - 1, top - 10, band);
    fill_rect(surface, 0, bottom + 10, W - 1, bottom + 30, band);

    if (m->font && m->font->glyphs.count == 0) return;
    // Lines centred one by one, the block of them centred in the band; the built-in font's lines
    // are 19 pixels apart, its glyphs 15 high.
    int32_t block = lines * line_height - (m->font ? 0 : line_height - 15);
    draw_lines(surface, m->font, m->text, limit, W / 2, beside_input ? W / 2 - 108 : -1,
               H / 2 - block / 2, line_height, ink);
}

// A UTF-8 text cut at 255 bytes may end inside a character: that part goes, so the box does not
// end with a replacement mark.
void drop_cut_character(MsgBox* m) {
    if (!m->font || m->font->code_page != CodePage::Utf8) return;
    int32_t length = 0;
    while (m->text[length])
        ++length;
    int32_t start = length;
    while (start > 0 && (static_cast<uint8_t>(m->text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0 || static_cast<uint8_t>(m->text[start - 1]) < 0xC0) return;
    uint8_t lead = static_cast<uint8_t>(m->text[start - 1]);
    int32_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length - (start - 1) < needed) m->text[start - 1] = '\0';
}

void open(Object* box, MsgBox* m, const char* text) {
    m->openness = 0;
    m->closing = 0;
    box->visible = 1;
    text_copy_max(m->text, text ? text : "", kMsgBoxTextSize);
    drop_cut_character(m);
    m->ok->visible = 1;
    m->cancel->visible = 0;
    m->input->visible = 0;
    set_key_focus(m, nullptr);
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
