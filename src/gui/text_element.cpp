#include "gui/text_element.h"

#include "graphics/ascii_font.h"

namespace lq {

namespace {

// Draws (with a surface) or only measures (without) and sets the height. Only the first line
// is indented by 5 pixels; a wrap or a line feed starts at the left edge. Lines break at the
// last space before the edge, keeping a glyph's width clear of the right side for the scroll
// bar; only a word longer than a whole line is broken inside.
void layout(Surface* surface, Object* object, TextElement* element) {
    ObjectRect r = object_global_rect(object);
    int32_t left = static_cast<int32_t>(r.left);
    int32_t top = static_cast<int32_t>(r.top);
    int32_t w = static_cast<int32_t>(r.width);
    const FontModule* font = element->font;
    const char* text = element->text.text ? element->text.text : "";

    int32_t line_step = font ? font->line_height + 2 : 17;
    int32_t edge = font ? left + w - font->max_width : left + w - 16;
    int32_t pen_y = top;
    int32_t lines = 0;
    for (int32_t start = left + 5;; start = left) {
        int32_t bytes = 0;
        int32_t width = 0;
        int32_t next = font_wrap_line(font, text, edge - start, &bytes, &width);
        if (next == 0) break;
        if (surface) {
            int32_t pen_x = start;
            for (const char* p = text; p < text + bytes;) {
                uint32_t code = static_cast<uint8_t>(*p);
                int32_t advance = kAsciiCellWidth;
                int32_t used = 1;
                if (font) {
                    int32_t height = 0;
                    used = font_decode_char(font, p, &code, &advance, &height);
                    if (used <= 0) break;
                    font_draw_glyph(surface, font, pen_x, pen_y, code, element->colour);
                } else if (code < 0x20) {
                    advance = 0;
                } else {
                    draw_ascii_char(surface, pen_x, pen_y, static_cast<uint8_t>(code),
                                    element->colour);
                }
                p += used;
                pen_x += advance;
            }
        }
        text += next;
        // A text that ends with a line feed has an empty last line, as before.
        if (*text == '\0' && text[-1] != '\n') break;
        pen_y += line_step;
        ++lines;
    }

    int32_t height = lines * line_step + line_step;
    object->height = static_cast<float>(height < 16 ? 16 : height);
}

void render(Surface* surface, Object* object, int32_t slot, uint32_t) {
    // A long scrollback is mostly out of view: a line outside the clip rectangle keeps the
    // height it was measured with and costs nothing.
    ObjectRect r = object_global_rect(object);
    if (surface && (r.top > static_cast<float>(surface->clip_bottom) ||
                    r.top + r.height < static_cast<float>(surface->clip_top))) {
        return;
    }
    layout(surface, object, static_cast<TextElement*>(object->component_data[slot]));
}

void free_text(Object* object, int32_t slot) {
    string_free(&static_cast<TextElement*>(object->component_data[slot])->text);
}

} // namespace

Object* text_create(MemoryPool* pool, Object* parent, float width, const FontModule* font) {
    Object* object = object_create(pool, parent, 0, 0, width, 16);
    if (!object) return nullptr;
    auto* element = static_cast<TextElement*>(object_add_component(
        object, ComponentType::Text, sizeof(TextElement), nullptr, render, free_text));
    if (!element || !string_init(pool, &element->text)) {
        object_delete(object);
        return nullptr;
    }
    element->colour = 0xff202020;
    element->font = font;
    return object;
}

TextElement* text_of(const Object* object) {
    return static_cast<TextElement*>(object_component(object, ComponentType::Text));
}

int32_t text_set(Object* object, const char* text) {
    TextElement* element = text_of(object);
    if (!element) return 0;
    return string_set(&element->text, text ? text : "");
}

void text_measure(Object* object) {
    TextElement* element = text_of(object);
    if (element) layout(nullptr, object, element);
}

} // namespace lq
