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

// The list coordinates are floats: far beyond 2^20 pixels they lose whole pixels, so the
// elements are moved back once the offset of the dropped ones grows that large.
constexpr float kRebaseDistance = 1 << 20;

int32_t live_count(const Console* c) {
    return c->elements.count - c->first;
}

ConsoleEntry* entry_at(const Console* c, int32_t index) {
    return static_cast<ConsoleEntry*>(vector_at(&c->elements, c->first + index));
}

float whole(float height) {
    return static_cast<float>(static_cast<int32_t>(height));
}

float list_top(const Console* c) {
    return c->list->y;
}

// Shows the oldest remaining element at the top: the list moves instead of each element.
void align_list(Console* c) {
    c->pad = 0;
    if (live_count(c) == 0) {
        c->list->y = 0;
        c->bottom = kConsoleTop;
        return;
    }
    c->list->y = kConsoleTop - entry_at(c, 0)->element->y;
    if (c->list->y > -kRebaseDistance) return;
    float shift = c->list->y;
    for (int32_t i = 0; i < live_count(c); ++i)
        entry_at(c, i)->element->y += shift;
    c->bottom += shift;
    c->list->y = 0;
}

bool is_shown(const Console* c, int32_t index) {
    return index >= c->shown_first && index <= c->shown_last;
}

// An element outside the window is not in the list's chain of children: it is let go of its
// parent first, so that deleting it does not unlink it from a chain it is not in.
void delete_element(Console* c, int32_t index) {
    Object* element = entry_at(c, index)->element;
    if (element == c->key_focus) c->key_focus = nullptr;
    if (!is_shown(c, index)) element->parent = nullptr;
    object_delete(element);
}

// Makes the elements from `first` to `last` the list's children, in order.
void show_window(Console* c, int32_t first, int32_t last) {
    for (int32_t i = c->shown_first; i <= c->shown_last; ++i) {
        Object* element = entry_at(c, i)->element;
        element->next = nullptr;
        element->prev = nullptr;
    }
    c->list->first_child = nullptr;
    Object* previous = nullptr;
    for (int32_t i = first; i <= last; ++i) {
        Object* element = entry_at(c, i)->element;
        object_append_after(c->list, previous, element);
        previous = element;
    }
    c->shown_first = first;
    c->shown_last = last;
}

// The first element whose bottom is below `y` (content coordinates), by bisection: the elements
// are stacked in order.
int32_t first_below(const Console* c, float y) {
    int32_t low = 0;
    int32_t high = live_count(c);
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        Object* element = entry_at(c, middle)->element;
        if (list_top(c) + element->y + element->height > y) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// Before each frame is drawn: the window follows the view, one element beyond it at each end.
// It stays while an element in it holds the focus (a pressed button keeps hearing the cursor).
void follow_view(Console* c) {
    int32_t count = live_count(c);
    float top = -scroll_area_of(c->content)->content->y;
    int32_t first = first_below(c, top) - 1;
    int32_t last = first_below(c, top + c->content->height) + 1;
    first = first < 0 ? 0 : first;
    last = last >= count ? count - 1 : last;
    if (first == c->shown_first && last == c->shown_last) return;
    for (int32_t i = c->shown_first; i <= c->shown_last; ++i) {
        if (entry_at(c, i)->element->focus_path) return;
    }
    show_window(c, first, last);
}

float widest_element(const Console* c) {
    float widest = 0;
    for (int32_t i = 0; i < live_count(c); ++i) {
        float w = entry_at(c, i)->element->width;
        widest = w > widest ? w : widest;
    }
    return widest;
}

// Deletes the oldest element; returns how far the others moved up. The entries left behind are
// moved to the front of the array once they are as many as the live ones, so each drop costs
// the same on average.
float drop_oldest(Console* c) {
    Object* oldest = entry_at(c, 0)->element;
    float before = list_top(c) + oldest->y;
    // Only something wider than the view makes a horizontal bar; the widest is looked for again
    // only when such an element goes.
    bool was_widest = oldest->width >= c->widest && oldest->width > c->content->width;
    delete_element(c, 0);
    // The indices move down by one; a window that held the oldest loses it.
    if (c->shown_first > 0) c->shown_first -= 1;
    c->shown_last -= 1;
    c->first += 1;
    if (c->first >= live_count(c)) {
        mem_move(c->elements.data, entry_at(c, 0),
                 static_cast<int64_t>(live_count(c)) * sizeof(ConsoleEntry));
        c->elements.count = live_count(c);
        c->first = 0;
    }
    if (was_widest) c->widest = widest_element(c);
    float top_before = live_count(c) ? list_top(c) + entry_at(c, 0)->element->y : kConsoleTop;
    align_list(c);
    return top_before - before;
}

void place_input(Console* c) {
    c->input->x = 0;
    c->input->y = list_top(c) + c->bottom;
}

// The content's size without walking the elements: the widest element, the input line when
// shown, and the bottom of the list.
void settle(Console* c, float moved_up) {
    c->list->y -= c->pad;
    c->pad = 0;
    if (c->bottom_aligned && live_count(c) > 0) {
        float used = list_top(c) + c->bottom;
        if (c->input->visible) used += c->input->height;
        const float room = whole(c->content->height - used);
        if (room > 0) {
            c->pad = room;
            c->list->y += room;
        }
    }
    place_input(c);
    float width = c->widest;
    float height = live_count(c) ? list_top(c) + c->bottom : 0;
    if (c->input->visible) {
        width = c->input->width > width ? c->input->width : width;
        height = c->input->y + c->input->height;
    }
    scroll_area_set_extent(c->content, width, height);
    scroll_area_refresh(c->content, moved_up);
}

// Lists a new element below the last one and drops the oldest beyond the limit. An element that
// cannot be listed stays in the scroll area, unlisted.
Object* append(Console* c, Object* element) {
    if (!element) return nullptr;
    // Shown at once when the window reaches the end (as while the view follows it); else it
    // waits outside the list's children until the view comes to it.
    int32_t index = live_count(c);
    bool shown = index == 0 || c->shown_last == index - 1;
    if (shown) {
        object_append_after(c->list, index ? entry_at(c, index - 1)->element : nullptr, element);
    } else {
        element->parent = c->list;
    }
    ConsoleEntry entry = {c->next_id, element};
    if (!vector_push(&c->elements, &entry)) {
        // Unlisted: it stays where the window put it (or nowhere), never laid out or cleared.
        if (!shown) element->parent = nullptr;
        settle(c, 0);
        return element;
    }
    if (shown) {
        c->shown_first = index == 0 ? 0 : c->shown_first;
        c->shown_last = index;
    }
    c->next_id += 1;
    element->x = 0;
    element->y = c->bottom;
    c->bottom += whole(element->height);
    c->widest = element->width > c->widest ? element->width : c->widest;
    float moved_up = 0;
    while (live_count(c) > c->max_elements)
        moved_up += drop_oldest(c);
    settle(c, moved_up);
    return element;
}

// Makes room in a full pool by dropping the oldest elements: 1 when something was dropped.
bool make_room(Console* c) {
    if (live_count(c) == 0) return false;
    float moved_up = drop_oldest(c);
    settle(c, moved_up);
    return true;
}

// Stacks the elements from index `from` on again, below the one before it.
void restack_from(Console* c, int32_t from) {
    float y =
        from > 0 ? entry_at(c, from - 1)->element->y + whole(entry_at(c, from - 1)->element->height)
                 : entry_at(c, 0)->element->y;
    for (int32_t i = from; i < live_count(c); ++i) {
        Object* element = entry_at(c, i)->element;
        element->y = y;
        y += whole(element->height);
    }
    c->bottom = y;
}

float area_width(const Console* c) {
    return c->content->width;
}

// Where the keyboard's focus can go, in order: the buttons, then the input line while shown.
bool takes_key_focus(const Console* c, const Object* element) {
    return element == c->input ? c->input->visible != 0 : button_of(element) != nullptr;
}

void show_key_focus(Console* c, Object* element, bool focused) {
    if (Button* button = button_of(element)) {
        button->key_focus = focused ? 1 : 0;
    } else if (element == c->input) {
        // The input line shows its focus by editing: the cursor blinks and typing goes there.
        InputLine* line = text_input_of(c->input);
        if (line && focused && !line->editing) text_input_begin(c->input);
        if (line && !focused) line->editing = 0;
    }
}

// Scrolls the element into view: its top when it is above the view, its bottom when below.
void scroll_into_view(Console* c, const Object* element) {
    const float offset = scroll_area_of(c->content)->content->y;
    const float top = offset + (element == c->input ? 0 : list_top(c)) + element->y;
    const float bottom = top + element->height;
    const float view = c->content->height;
    if (top < 0) {
        scroll_area_scroll_by(c->content, top - kConsoleTop);
    } else if (bottom > view) {
        scroll_area_scroll_by(c->content, bottom - view + kConsoleTop);
    }
}

// The next (or previous) place for the focus after `from` (none: from before the first or
// after the last), wrapping around; none when nothing takes it.
Object* next_key_focus(Console* c, const Object* from, bool backwards) {
    const int32_t count = live_count(c) + 1; // the input line counts as the last place
    auto at = [&](int32_t i) { return i == count - 1 ? c->input : entry_at(c, i)->element; };
    int32_t start = backwards ? count : -1;
    for (int32_t i = 0; i < count && from != nullptr; ++i) {
        if (at(i) == from) start = i;
    }
    for (int32_t step = 1; step <= count; ++step) {
        int32_t i = ((start + (backwards ? -step : step)) % count + count) % count;
        if (takes_key_focus(c, at(i))) return at(i);
    }
    return nullptr;
}

void move_key_focus(Console* c, bool backwards) {
    Object* current = c->key_focus;
    if (current != nullptr && !takes_key_focus(c, current)) current = nullptr;
    Object* next = next_key_focus(c, current, backwards);
    if (c->key_focus != nullptr) show_key_focus(c, c->key_focus, false);
    // Typing goes to the input line only while it has the focus.
    if (next != c->input) show_key_focus(c, c->input, false);
    c->key_focus = next;
    if (next == nullptr) return;
    show_key_focus(c, next, true);
    scroll_into_view(c, next);
}

// Tab, Shift+Tab, and Enter or Space on a focused button.
void on_focus_key(Object*, ObjectEvent event, void* user) {
    auto* console = static_cast<Object*>(user);
    Console* c = console_of(console);
    if (!c) return;
    if (event.key == kKeyTab && (event.modifiers & kModifierControl) == 0) {
        move_key_focus(c, (event.modifiers & kModifierShift) != 0);
        return;
    }
    if ((event.key == kKeyEnter || event.key == kKeySpace) && c->key_focus != nullptr &&
        button_of(c->key_focus) != nullptr) {
        ObjectEvent pressed = object_event(EventKind::Execute);
        object_deliver(c->key_focus, pressed);
    }
}

void on_enter(Object*, ObjectEvent event, void* user) {
    auto* console = static_cast<Object*>(user);
    Console* c = console_of(console);
    if (!c || !c->input->visible || event.key != 13) return;
    // Enter on a focused button presses the button, not the input line.
    if (c->key_focus != nullptr && button_of(c->key_focus) != nullptr) return;
    InputLine* line = text_input_of(c->input);
    ObjectEvent submitted = object_event(EventKind::Execute);
    submitted.text = line ? line->text.text : "";
    object_deliver(console, submitted);
    text_input_clear(c->input);
    object_release_focus(c->input);
    c->input->visible = 0;
    c->input_active = 0;
    if (c->key_focus == c->input) c->key_focus = nullptr;
}

// The view's keys, unless the input line is being typed into (it has its own Home and End).
void on_view_key(Object*, ObjectEvent event, void* user) {
    Console* c = console_of(static_cast<Object*>(user));
    if (!c) return;
    InputLine* line = text_input_of(c->input);
    if (c->input->visible && line && line->editing) return;
    float page = c->content->height;
    switch (event.key) {
    case kKeyPageUp:
        scroll_area_scroll_by(c->content, -page);
        break;
    case kKeyPageDown:
        scroll_area_scroll_by(c->content, page);
        break;
    case kKeyHome:
        scroll_area_scroll_home(c->content);
        break;
    case kKeyEnd:
        scroll_area_follow_end(c->content);
        break;
    default:
        break;
    }
}

void on_down(Object*, ObjectEvent, void* user) {
    Console* c = console_of(static_cast<Object*>(user));
    if (!c) return;
    InputLine* line = text_input_of(c->input);
    if (line && !line->editing) text_input_begin(c->input);
    // A click into the console gives the input line its typing back: Enter submits it again.
    if (c->key_focus != nullptr && c->key_focus != c->input) {
        show_key_focus(c, c->key_focus, false);
        c->key_focus = c->input->visible ? c->input : nullptr;
    }
}

void render(Surface*, Object* object, int32_t slot, uint32_t) {
    auto* c = static_cast<Console*>(object->component_data[slot]);
    follow_view(c);
    if (!c->auto_size) return;
    c->content->width = object->width;
    c->content->height = object->height;
    c->input->width = object->width;
    c->input->visible = c->input_active;
}

// The shown elements went with the object tree; the others are deleted here.
void free_console(Object* object, int32_t slot) {
    auto* c = static_cast<Console*>(object->component_data[slot]);
    for (int32_t i = 0; i < live_count(c); ++i) {
        if (!is_shown(c, i)) delete_element(c, i);
    }
    vector_free(&c->elements);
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
    c->bottom = kConsoleTop;
    c->shown_last = -1;
    vector_init(pool, &c->elements, sizeof(ConsoleEntry), kConsoleMaxElements);
    c->content = scroll_area_create(pool, object, width, height);
    if (c->content) c->list = object_create(pool, c->content, 0, 0, 0, 0);
    if (!c->elements.data || !c->content || !c->list ||
        !object_add_handler(c->content, EventKind::KeyDown, on_enter, object) ||
        !object_add_handler(c->content, EventKind::KeyDown, on_focus_key, object) ||
        !object_add_handler(c->content, EventKind::KeyDown, on_view_key, object) ||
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
    line->tab_moves_focus = 1;
    ScrollArea* area = scroll_area_of(c->content);
    area->background = 0xff000000;
    area->line_step = font ? font->line_height + 2 : 17;
    settle(c, 0);
    return object;
}

Console* console_of(const Object* object) {
    return static_cast<Console*>(object_component(object, ComponentType::Console));
}

Object* console_print(Object* console, const char* text) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    for (;;) {
        Object* line = text_create(console->pool, nullptr, area_width(c), c->font);
        if (line && text_set(line, text)) {
            text_of(line)->colour = c->colour;
            text_measure(line);
            return append(c, line);
        }
        if (line) object_delete(line);
        if (!make_room(c)) return nullptr;
    }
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
        float height = element->height;
        text_measure(element);
        if (element->height != height) restack_from(c, i + 1);
        settle(c, 0);
        return element;
    }
    return nullptr;
}

Object* console_add_progress(Object* console) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    Object* element = progress_create(
        console->pool, nullptr, static_cast<float>(2 * static_cast<int32_t>(area_width(c)) / 3));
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
    Object* element =
        button_create(console->pool, nullptr, 0, 0, kButtonWidth, kButtonHeight, caption, c->font);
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
    return append(c, object_create(console->pool, nullptr, 0, 0, 1, kSpacerHeight));
}

Object* console_add_picture(Object* console, const Texture* texture) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    bool sized = texture && texture->pixels;
    float w = sized ? static_cast<float>(texture->width) : kPictureSize;
    float h = sized ? static_cast<float>(texture->height) : kPictureSize;
    Object* element = picture_create(console->pool, nullptr, w, h, texture);
    if (!element) return nullptr;
    picture_of(element)->align = TextAlign::LeftTop;
    return append(c, element);
}

void console_resize(Object* console, float width, float height) {
    Console* c = console_of(console);
    if (!c) return;
    constexpr float kSmallest = 25;
    width = width < kSmallest ? kSmallest : width;
    height = height < kSmallest ? kSmallest : height;
    if (console->width == width && console->height == height) return;
    const bool width_changed = c->content->width != width;
    console->width = width;
    console->height = height;
    c->content->width = width;
    c->content->height = height;
    c->input->width = width;
    if (width_changed && live_count(c) > 0) {
        c->widest = 0;
        for (int32_t i = 0; i < live_count(c); ++i) {
            Object* element = entry_at(c, i)->element;
            if (text_of(element)) {
                element->width = width;
                text_measure(element);
            } else if (progress_of(element)) {
                element->width = static_cast<float>(2 * static_cast<int32_t>(width) / 3);
            }
            c->widest = element->width > c->widest ? element->width : c->widest;
        }
        restack_from(c, 0);
    }
    settle(c, 0);
}

void console_begin_input(Object* console) {
    Console* c = console_of(console);
    if (!c) return;
    c->input_active = 1;
    InputLine* line = text_input_of(c->input);
    if (line && !line->editing) text_input_begin(c->input);
    c->input->visible = 1;
    // The line waiting for input is shown, wherever the user had scrolled to.
    scroll_area_of(c->content)->following = 1;
    settle(c, 0);
}

void console_set_bottom_aligned(Object* console, int32_t on) {
    Console* c = console_of(console);
    if (!c) return;
    c->bottom_aligned = on;
    settle(c, 0);
}

void console_clear(Object* console) {
    Console* c = console_of(console);
    if (!c) return;
    c->bottom_aligned = 0;
    for (int32_t i = 0; i < live_count(c); ++i)
        delete_element(c, i);
    c->elements.count = 0;
    c->first = 0;
    c->shown_first = 0;
    c->shown_last = -1;
    c->widest = 0;
    align_list(c);
    if (c->key_focus != c->input) c->key_focus = nullptr;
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
    if (!c || live_count(c) == 0) return -1;
    return entry_at(c, live_count(c) - 1)->id;
}

int32_t console_count(const Object* console) {
    Console* c = console_of(console);
    return c ? live_count(c) : 0;
}

Object* console_element(const Object* console, int32_t index) {
    Console* c = console_of(console);
    if (!c || index < 0 || index >= live_count(c)) return nullptr;
    return entry_at(c, index)->element;
}

Object* console_element_at(const Object* console, float x, float y) {
    Console* c = console_of(console);
    if (!c || !object_hit(c->content, x, y)) return nullptr;
    for (int32_t i = c->shown_first; i <= c->shown_last && i < live_count(c); ++i) {
        Object* element = entry_at(c, i)->element;
        if (object_hit(element, x, y)) return element;
    }
    return nullptr;
}

Object* console_element_by_id(const Object* console, int32_t id) {
    Console* c = console_of(console);
    if (!c) return nullptr;
    // The ids grow with the index: a bisection finds it.
    int32_t low = 0;
    int32_t high = live_count(c);
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (entry_at(c, middle)->id < id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < live_count(c) && entry_at(c, low)->id == id ? entry_at(c, low)->element : nullptr;
}

int32_t console_text(const Object* console, String* out) {
    Console* c = console_of(console);
    if (!c) return 0;
    // Measured first and copied once: thousands of lines are not appended one by one.
    int64_t total = 0;
    for (int32_t i = 0; i < live_count(c); ++i) {
        const TextElement* t = text_of(entry_at(c, i)->element);
        if (t && t->text.text) total += t->text.length + 1;
    }
    if (total > 0x7FFFFFF0) return 0;
    MemoryPool* pool = out->pool;
    string_free(out);
    if (!string_init_size(pool, out, static_cast<int32_t>(total) + 1)) return 0;
    char* at = out->text;
    for (int32_t i = 0; i < live_count(c); ++i) {
        const TextElement* t = text_of(entry_at(c, i)->element);
        if (!t || !t->text.text) continue;
        mem_copy(at, t->text.text, t->text.length);
        at += t->text.length;
        *at++ = '\n';
    }
    *at = '\0';
    out->length = static_cast<int32_t>(at - out->text);
    return 1;
}

} // namespace lq
