#include "gui/console.h"

#include "foundation/bytes.h"
#include "gui/picture_element.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/scroll_area.h"
#include "gui/text_element.h"
#include "gui/text_input.h"

namespace lq {

namespace {

constexpr float kButtonWidth = 639;
constexpr float kButtonHeight = 48;
constexpr float kSpacerHeight = 16;
constexpr float kPictureSize = 100;

ConsoleEntry* entry_at(const Console* c, int32_t index) {
    return static_cast<ConsoleEntry*>(vector_at(&c->elements, index));
}

void layout(Console* c) {
    // The oldest go first; their successors close up.
    while (c->elements.count > c->max_elements) {
        object_delete(entry_at(c, 0)->element);
        mem_move(c->elements.data, entry_at(c, 1),
                 static_cast<int64_t>(c->elements.count - 1) * sizeof(ConsoleEntry));
        c->elements.count -= 1;
    }
    float y = kConsoleTop;
    for (int32_t i = 0; i < c->elements.count; ++i) {
        Object* element = entry_at(c, i)->element;
        element->x = 0;
        element->y = y;
        y += static_cast<float>(static_cast<int32_t>(element->height));
    }
    c->input->x = 0;
    c->input->y = y;
}

void settle(Console* c) {
    layout(c);
    scroll_area_update_ranges(c->content);
    scroll_area_scroll_to_end(c->content);
}

// Lists a new element and shows the end of the list. An element that cannot be listed stays in
// the scroll area, unlisted.
Object* append(Console* c, Object* element) {
    if (!element) return nullptr;
    ConsoleEntry entry = {c->next_id, element};
    if (vector_push(&c->elements, &entry)) c->next_id += 1;
    settle(c);
    return element;
}

float area_width(const Console* c) {
    return c->content->width;
}

void on_enter(Object*, ObjectEvent event, void* user) {
    auto* console = static_cast<Object*>(user);
    Console* c = console_of(console);
    if (!c || !c->input->visible || event.key != 13) return;
    InputLine* line = text_input_of(c->input);
    ObjectEvent submitted = object_event(EventKind::Execute);
    submitted.text = line ? line->text.text : "";
    object_deliver(console, submitted);
    text_input_clear(c->input);
    object_release_focus(c->input);
    c->input->visible = 0;
    c->input_active = 0;
}

void on_down(Object*, ObjectEvent, void* user) {
    Console* c = console_of(static_cast<Object*>(user));
    if (!c) return;
    InputLine* line = text_input_of(c->input);
    if (line && !line->editing) text_input_begin(c->input);
}

void render(Surface*, Object* object, int32_t slot, uint32_t) {
    auto* c = static_cast<Console*>(object->component_data[slot]);
    if (!c->auto_size) return;
    c->content->width = object->width;
    c->content->height = object->height;
    c->input->width = object->width;
    c->input->visible = c->input_active;
}

void free_console(Object* object, int32_t slot) {
    vector_free(&static_cast<Console*>(object->component_data[slot])->elements);
}

} // namespace

Object* console_create(MemoryPool* pool, Object* parent, float width, float height,
                       const FontModule* font) {
    Object* object = object_create(pool, parent, 0, 0, width, height);
    if (!object) return nullptr;
    auto* c = static_cast<Console*>(object_add_component(
        object, ComponentType::Console, sizeof(Console), nullptr, render, free_console));
    if (!c) {
        object_delete(object);
        return nullptr;
    }
    c->max_elements = kConsoleMaxElements;
    c->auto_size = 1;
    c->next_id = 1;
    c->colour = 0xff00ff00;
    c->font = font;
    vector_init(pool, &c->elements, sizeof(ConsoleEntry), kConsoleMaxElements);
    c->content = scroll_area_create(pool, object, width, height);
    if (!c->elements.data || !c->content ||
        !object_add_handler(c->content, EventKind::KeyDown, on_enter, object) ||
        !object_add_handler(c->content, EventKind::CursorDown, on_down, object)) {
        object_delete(object);
        return nullptr;
    }
    float input_height = font ? static_cast<float>(font->line_height + 4) : 19;
    c->input = text_input_create(pool, c->content, width, input_height, font);
    if (!c->input) {
        object_delete(object);
        return nullptr;
    }
    c->input->visible = 0;
    InputLine* line = text_input_of(c->input);
    line->text_colour = c->colour;
    line->border_colour = c->colour;
    line->hover_border_colour = c->colour;
    line->inset_x = 3;
    line->inset_y = 2;
    scroll_area_of(c->content)->background = 0xff000000;
    return object;
}

Console* console_of(const Object* object) {
    return static_cast<Console*>(object_component(object, ComponentType::Console));
}

Object* console_print(Object* console, const char* text) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    Object* line = text_create(console->pool, c->content, area_width(c), c->font);
    if (!line) return nullptr;
    text_of(line)->colour = c->colour;
    if (!text_set(line, text)) {
        object_delete(line);
        return nullptr;
    }
    text_measure(line);
    return append(c, line);
}

Object* console_print_last(Object* console, const char* text) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    if (c->elements.count == 0) return console_print(console, text);
    for (int32_t i = c->elements.count - 1; i >= 0; --i) {
        Object* element = entry_at(c, i)->element;
        TextElement* t = text_of(element);
        if (!t) continue;
        if (!text_set(element, text)) return nullptr;
        t->colour = c->colour;
        text_measure(element);
        scroll_area_update_ranges(c->content);
        return element;
    }
    return nullptr;
}

Object* console_add_progress(Object* console) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    Object* element = progress_create(
        console->pool, c->content, static_cast<float>(2 * static_cast<int32_t>(area_width(c)) / 3));
    if (!element) return nullptr;
    ProgressBar* bar = progress_of(element);
    bar->value = 0;
    bar->maximum = 100;
    bar->background = 0xff000000;
    bar->bar_colour = 0xff00c000;
    bar->text_colour = 0xffffffff;
    return append(c, element);
}

Object* console_add_button(Object* console, const char* caption) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    Object* element = button_create(console->pool, c->content, 0, 0, kButtonWidth, kButtonHeight,
                                    caption, c->font);
    if (!element) return nullptr;
    Button* b = button_of(element);
    b->shape = ButtonShape::Rounded;
    b->corner_radius = 23.0f;
    b->fill = 0xffffc584;
    b->hover_fill = 0xffffe0a8;
    b->pressed_fill = 0x40000000;
    b->border_colour = 0xc0806444;
    b->caption_colour = c->colour;
    b->border = 1;
    return append(c, element);
}

Object* console_newline(Object* console) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    return append(c, object_create(console->pool, c->content, 0, 0, 1, kSpacerHeight));
}

Object* console_add_picture(Object* console, const Texture* texture) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    bool sized = texture && texture->pixels;
    float w = sized ? static_cast<float>(texture->width) : kPictureSize;
    float h = sized ? static_cast<float>(texture->height) : kPictureSize;
    Object* element = picture_create(console->pool, c->content, w, h, texture);
    if (!element) return nullptr;
    picture_of(element)->align = TextAlign::LeftTop;
    return append(c, element);
}

void console_begin_input(Object* console) {
    Console* c = console_of(console);
    if (!c) return;
    c->input_active = 1;
    InputLine* line = text_input_of(c->input);
    if (line && !line->editing) text_input_begin(c->input);
    c->input->visible = 1;
    // The ranges follow too, or the bar would hold the view short of the new input line.
    settle(c);
}

void console_clear(Object* console) {
    Console* c = console_of(console);
    if (!c) return;
    for (int32_t i = 0; i < c->elements.count; ++i)
        object_delete(entry_at(c, i)->element);
    c->elements.count = 0;
}

void console_set_background(Object* console, uint32_t colour) {
    Console* c = console_of(console);
    if (c) scroll_area_of(c->content)->background = colour;
}

void console_set_colour(Object* console, uint32_t colour) {
    Console* c = console_of(console);
    if (!c) return;
    c->colour = colour;
    InputLine* line = text_input_of(c->input);
    if (!line) return;
    line->text_colour = colour;
    line->border_colour = colour;
    line->hover_border_colour = colour;
}

int32_t console_last_id(const Object* console) {
    Console* c = console_of(console);
    if (!c || c->elements.count == 0) return -1;
    return entry_at(c, c->elements.count - 1)->id;
}

int32_t console_count(const Object* console) {
    Console* c = console_of(console);
    return c ? c->elements.count : 0;
}

Object* console_element(const Object* console, int32_t index) {
    Console* c = console_of(console);
    if (!c || index < 0 || index >= c->elements.count) return nullptr;
    return entry_at(c, index)->element;
}

} // namespace lq
