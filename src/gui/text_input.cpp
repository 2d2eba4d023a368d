/*
 * Keeps an editable byte string with a cursor and paints it. Event handlers registered at creation
 * change the record: a press sets focus and cursor, text and keys go through the public insert and
 * move functions, which then refresh the scroll. Measuring, clicking and painting each walk the
 * text from its first byte with the same advances, so the pen position found for a byte index is
 * where that byte is painted. The cursor is a byte index, and stepping or deleting covers whole
 * characters of the font's code page. Code that changes text or cursor must call the scroll update
 * afterwards, since painting only reads the offsets.
 */
#include "gui/text_input.h"

#include "foundation/bytes.h"
#include "graphics/ascii_font.h"
#include "graphics/texture.h"
#include "gui/frame.h"

namespace lq {

namespace {

constexpr int32_t kAsciiAdvance = 8;
constexpr int32_t kAsciiLine = 15;

int32_t line_height(const InputLine* line) {
    return line->font ? line->font->line_height : kAsciiLine;
}

// Bytes of the character that starts at index i.
int32_t char_length(const InputLine* line, int32_t i) {
    const char* text = line->text.text;
    int32_t length = line->text.length;
    // Zero at the end of the text is what makes a step to the right from there a no-op.
    if (i >= length) return 0;
    auto byte = [&](int32_t k) { return static_cast<uint8_t>(text[k]); };
    if (!line->font) return 1;
    switch (line->font->code_page) {
    case CodePage::Gbk:
        // A lead byte that is the last byte of the text counts as one, so the result never reaches
        // past the end.
        return (byte(i) >= 0x80 && i + 1 < length) ? 2 : 1;
    case CodePage::Utf8: {
        // Takes the first byte whatever it is, then every continuation byte after it: e4 bd a0
        // gives 3, and a stray continuation byte still gives at least 1, so walks always advance.
        int32_t n = 1;
        while (i + n < length && (byte(i + n) & 0xc0) == 0x80)
            ++n;
        return n;
    }
    default:
        return 1;
    }
}

// Start of the character before index i (GBK cannot be read backwards, so walk from the front).
int32_t previous_start(const InputLine* line, int32_t i) {
    // Remembers the start of each character until the walk reaches i. With a GBK font and the
    // bytes 61 b0 a1, i = 3 visits starts 0 and 1 and returns 1, so both bytes of the last
    // character are covered. For i = 0 the result is 0.
    int32_t start = 0;
    for (int32_t k = 0; k < i;) {
        start = k;
        int32_t n = char_length(line, k);
        if (n <= 0) break;
        k += n;
    }
    return start;
}

// Advance of the character at index i as drawing places it; *used gets its byte count.
int32_t advance_at(const InputLine* line, int32_t i, uint32_t* code, int32_t* used) {
    const char* p = line->text.text + i;
    if (!line->font) {
        *code = static_cast<uint8_t>(*p);
        *used = 1;
        return kAsciiAdvance + line->char_spacing;
    }
    int32_t advance = 0;
    int32_t height = 0;
    *used = font_decode_char(line->font, p, code, &advance, &height);
    return advance + line->char_spacing;
}

// Pen position where drawing reaches byte index `target` (unscrolled).
void pen_at(const InputLine* line, int32_t target, int32_t* x, int32_t* y) {
    // Starts at the inset and ignores scrolling, because the scroll offsets are derived from this
    // result. A line feed returns to the inset and goes down one step; a carriage return takes no
    // room. These rules must stay the same as in place_cursor and render, or the cursor and the
    // glyphs drift apart.
    int32_t px = line->inset_x;
    int32_t py = line->inset_y;
    int32_t step = line_height(line) + line->line_spacing;
    for (int32_t i = 0; i < target && i < line->text.length;) {
        uint32_t code = 0;
        int32_t used = 0;
        int32_t advance = advance_at(line, i, &code, &used);
        // A decoder that consumes nothing would otherwise keep this loop running forever; the
        // other walks stop in the same way.
        if (used <= 0) break;
        if (code == '\n') {
            px = line->inset_x;
            py += step;
        } else if (code != '\r') {
            px += advance;
        }
        i += used;
    }
    *x = px;
    *y = py;
}

void update_scroll(Object* object, InputLine* line) {
    int32_t x = 0;
    int32_t y = 0;
    pen_at(line, line->cursor, &x, &y);
    int32_t width = static_cast<int32_t>(object->width);
    int32_t height = static_cast<int32_t>(object->height);
    // Computed afresh from the cursor each time, so the shift falls back to 0 once the cursor fits
    // again. In a field 100 wide a cursor at x = 120 gives 28, which puts it at 92, 8 pixels from
    // the right edge.
    line->scroll_x = x > width - 8 ? x - width + 8 : 0;
    int32_t below = y + line_height(line) + 2;
    // Keeps two rows free under the cursor's line. With the built-in font, height 40 and y = 33,
    // below is 50 and the shift 10: the cursor then covers rows 23 to 37.
    line->scroll_y = below > height - 2 ? below - height : 0;
}

// False when the text cannot grow; the byte is then dropped and the cursor must stay.
bool insert_byte(InputLine* line, char c) {
    if (!string_push_char(&line->text, c)) return false;
    // Fetched only after the push, as growing the string may replace its buffer.
    char* text = line->text.text;
    // The push has already counted the new byte, hence length - 1. Inserting b into "ac" at 1: the
    // push makes "acb", one byte moves to give "acc", and the store below makes "abc".
    mem_move(text + line->cursor + 1, text + line->cursor, line->text.length - 1 - line->cursor);
    text[line->cursor] = c;
    return true;
}

void delete_range(InputLine* line, int32_t first, int32_t count) {
    // The caller must keep first + count within the text. Only the tail moves, and the terminator
    // is written anew: removing 2 bytes at 1 from "abcd" moves the d and leaves "ad".
    char* text = line->text.text;
    mem_move(text + first, text + first + count, line->text.length - first - count);
    line->text.length -= count;
    text[line->text.length] = 0;
}

void on_move(Object* object, ObjectEvent event, void*) {
    InputLine* line = text_input_of(object);
    if (line) line->cursor_away = object_hit(object, event.x, event.y) ? 0 : 1;
}

// Places the cursor before the first character of the clicked line whose middle lies at or
// right of the click, or after the line's last character.
void place_cursor(Object* object, InputLine* line, float click_x, float click_y) {
    ObjectRect r = object_global_rect(object);
    // Adding the scroll turns the click into the unscrolled coordinates that the walk below uses.
    float x = click_x - r.left + line->scroll_x;
    float y = click_y - r.top + line->scroll_y;
    int32_t step = line_height(line) + line->line_spacing;
    // A line spacing negative enough to cancel the line height would make the step zero or less;
    // the first row is then taken instead of dividing. Normally, with step 15 and inset 3, y = 40
    // gives 37 / 15, row 2.
    int32_t wanted = step > 0 ? static_cast<int32_t>((y - line->inset_y) / step) : 0;
    // A click far above the first row would give a negative row, which the walk never meets, and
    // the cursor would land at the end of the text.
    if (y < line->inset_y) wanted = 0;

    int32_t px = line->inset_x;
    int32_t row = 0;
    for (int32_t i = 0; i < line->text.length;) {
        uint32_t code = 0;
        int32_t used = 0;
        int32_t advance = advance_at(line, i, &code, &used);
        if (used <= 0) break;
        if (code == '\n') {
            // The click was right of this row's last character, so the cursor stops before the
            // line feed and stays on the row.
            if (row == wanted) {
                line->cursor = i;
                return;
            }
            ++row;
            px = line->inset_x;
        } else if (code != '\r') {
            // With inset 3 and advance 8 the first two middles are at 7 and 15, so x = 10 passes
            // the first character and puts the cursor at index 1.
            if (row == wanted && px + advance / 2.0f >= x) {
                line->cursor = i;
                return;
            }
            px += advance;
        }
        i += used;
    }
    // Right of the last line's end, or below the last line: the end of the text.
    line->cursor = line->text.length;
}

void on_down(Object* object, ObjectEvent event, void*) {
    InputLine* line = text_input_of(object);
    if (!line) return;
    if (!object_hit(object, event.x, event.y)) {
        // A press outside the field ends editing but leaves the cursor and the scroll as they
        // were.
        line->editing = 0;
        return;
    }
    line->editing = 1;
    place_cursor(object, line, event.x, event.y);
    update_scroll(object, line);
}

void on_text(Object* object, ObjectEvent event, void*) {
    InputLine* line = text_input_of(object);
    if (!line || !line->editing || !event.text) return;
    if (line->tab_moves_focus && event.text[0] == '\t') return;
    // Backspace has no branch in on_key; it takes effect here, as byte 8 in the text.
    text_input_insert(object, event.text);
}

void on_key(Object* object, ObjectEvent event, void*) {
    InputLine* line = text_input_of(object);
    if (!line || !line->editing) return;
    if (event.key == 9) {
        if (!line->tab_moves_focus) text_input_insert(object, "\t");
    } else if (event.key == 37 || event.key == 39) {
        text_input_move(object, event.key == 37 ? -1 : 1);
    }
}

void render(Surface* target, Object* object, int32_t slot, uint32_t elapsed) {
    auto* line = static_cast<InputLine*>(object->component_data[slot]);
    int32_t w = static_cast<int32_t>(object->width);
    int32_t h = static_cast<int32_t>(object->height);
    // The surface follows the object's size, so resizing the object needs no call here. If the new
    // surface cannot be made, nothing is painted in this frame.
    if (line->surface.width != w || line->surface.height != h) {
        surface_free(&line->surface);
        if (!surface_create(object->pool, w, h, &line->surface)) return;
    }
    Surface* s = &line->surface;
    fill_rect_opaque(s, 0, 0, w - 1, h - 1, line->background);
    if (line->border) {
        uint32_t c = line->cursor_away ? line->border_colour : line->hover_border_colour;
        // Each pixel once, so that a translucent colour is as strong in the corners.
        fill_rect(s, 0, 0, w - 1, 0, c);
        if (h > 1) fill_rect(s, 0, h - 1, w - 1, h - 1, c);
        if (h > 2) {
            fill_rect(s, 0, 1, 0, h - 2, c);
            if (w > 1) fill_rect(s, w - 1, 1, w - 1, h - 2, c);
        }
    }

    int32_t step = line_height(line) + line->line_spacing;
    int32_t px = line->inset_x;
    int32_t py = line->inset_y;
    auto draw_cursor = [&] {
        // Time accumulates only while the cursor is being drawn, that is, while editing. At 450
        // the phase is 2, even, so the cursor is hidden and a frame is requested in 150 ms; at 600
        // the phase is 3 and it shows.
        line->blink_time += elapsed;
        frame_request(200 - line->blink_time % 200);
        if ((line->blink_time / 200) % 2 == 1) {
            int32_t x = px - line->scroll_x;
            int32_t y = py - line->scroll_y;
            fill_rect(s, x, y, x + 1, y + line_height(line) - 1, line->text_colour);
        }
    };
    int32_t i = 0;
    while (i < line->text.length) {
        if (line->editing && i == line->cursor) draw_cursor();
        uint32_t code = 0;
        int32_t used = 0;
        int32_t advance = advance_at(line, i, &code, &used);
        if (used <= 0) break;
        if (code == '\n') {
            px = line->inset_x;
            py += step;
        } else if (code != '\r') {
            int32_t x = px - line->scroll_x;
            int32_t y = py - line->scroll_y;
            if (line->font) {
                font_draw_glyph(s, line->font, x, y, code, line->text_colour);
            } else {
                draw_ascii_char(s, x, y, static_cast<uint8_t>(code), line->text_colour);
            }
            px += advance;
        }
        i += used;
    }
    // The loop draws the cursor only before a character, so a cursor after the last one, or in an
    // empty text, is drawn here.
    if (line->editing && line->cursor >= i) draw_cursor();

    ObjectRect r = object_global_rect(object);
    texture_draw(target, s, static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), w, h,
                 TextAlign::LeftTop, nullptr);
}

void free_line(Object* object, int32_t slot) {
    // The font is left alone: the record only holds a pointer to it.
    auto* line = static_cast<InputLine*>(object->component_data[slot]);
    string_free(&line->text);
    surface_free(&line->surface);
}

} // namespace

Object* text_input_create(MemoryPool* pool, Object* parent, float width, float height,
                          const FontModule* font) {
    Object* object = object_create(pool, parent, 0, 0, width, height);
    if (!object) return nullptr;
    auto* line = static_cast<InputLine*>(object_add_component(
        object, ComponentType::TextInput, sizeof(InputLine), nullptr, render, free_line));
    if (!line || !string_init(pool, &line->text) ||
        !surface_create(pool, static_cast<int32_t>(width), static_cast<int32_t>(height),
                        &line->surface)) {
        object_delete(object);
        return nullptr;
    }
    line->border = 1;
    line->text_colour = 0xff202020;
    line->border_colour = 0xff101010;
    line->hover_border_colour = 0xffffffff;
    line->background = 0xffe0e0e0;
    line->inset_x = 3;
    line->inset_y = 3;
    line->font = font;
    line->cursor_away = 1;
    if (!object_add_handler(object, EventKind::CursorMove, on_move, nullptr) ||
        !object_add_handler(object, EventKind::CursorDown, on_down, nullptr) ||
        !object_add_handler(object, EventKind::TextInput, on_text, nullptr) ||
        !object_add_handler(object, EventKind::KeyDown, on_key, nullptr)) {
        object_delete(object);
        return nullptr;
    }
    return object;
}

InputLine* text_input_of(const Object* object) {
    return static_cast<InputLine*>(object_component(object, ComponentType::TextInput));
}

void text_input_insert(Object* object, const char* text) {
    InputLine* line = text_input_of(object);
    if (!line || !line->text.text || !text) return;
    // Both the cursor and the text can be changed directly through the record, so the index is
    // brought back into range before it is used for moving memory.
    if (line->cursor < 0) line->cursor = 0;
    if (line->cursor > line->text.length) line->cursor = line->text.length;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        switch (c) {
        case 8:
            if (line->cursor > 0) {
                int32_t start = previous_start(line, line->cursor);
                delete_range(line, start, line->cursor - start);
                line->cursor = start;
            }
            continue;
        case 9:
            insert_byte(line, ' ');
            continue;
        case '\n':
        case '\r':
            // The field holds one line: a line end closing the text is the submission's.
            if (p[1] == 0) continue;
            // A carriage return inside the text is stored as a line feed, because the walks break
            // lines only at line feeds.
            c = '\n';
            break;
        // The cast to unsigned matters: where char is signed, bytes of 0x80 and above are negative
        // and would be dropped as control characters.
        default:
            // Other control characters (Escape, Ctrl with a letter) are keys, not text.
            if (static_cast<unsigned char>(c) < 32) continue;
            break;
        }
        // Characters of several bytes go in one byte at a time, so the cursor may stand inside one
        // until the loop ends; the scroll is therefore computed only after it.
        if (insert_byte(line, c)) line->cursor += 1;
    }
    update_scroll(object, line);
    object_deliver(object, object_event(EventKind::ValueChanged));
}

void text_input_move(Object* object, int32_t direction) {
    InputLine* line = text_input_of(object);
    if (!line || !line->text.text) return;
    if (line->cursor < 0) line->cursor = 0;
    if (line->cursor > line->text.length) line->cursor = line->text.length;
    if (direction < 0) {
        if (line->cursor > 0) line->cursor = previous_start(line, line->cursor);
    } else {
        line->cursor += char_length(line, line->cursor);
    }
    update_scroll(object, line);
    object_deliver(object, object_event(EventKind::ValueChanged));
}

// Keeps the buffer and the editing state, and unlike insert and move it raises no ValueChanged.
void text_input_clear(Object* object) {
    InputLine* line = text_input_of(object);
    if (!line || !line->text.text) return;
    line->text.length = 0;
    line->text.text[0] = 0;
    line->cursor = 0;
    update_scroll(object, line);
}

void text_input_begin(Object* object) {
    InputLine* line = text_input_of(object);
    if (line) line->editing = 1;
}

} // namespace lq
