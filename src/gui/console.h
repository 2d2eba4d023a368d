// Console: the launcher's main view, a vertical scrolling list of elements (text lines, push
// buttons, progress bars, pictures and spacer lines) with an input line after the last one.
//
// The elements live in a scroll area that fills the console. They are stacked from y = 10 in
// the order they were added; beyond 5,000 the oldest are dropped. The scrollback is long, so no
// operation walks it: an append places the new element below the last one, dropping the oldest
// moves the list up through one offset, and only the lines in view are drawn. An append keeps
// the view at the end while it is there; a view the user scrolled up stays where it is.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/vector.h"
#include "graphics/font.h"
#include "graphics/texture.h"
#include "gui/object.h"

namespace lq {

constexpr int32_t kConsoleMaxElements = 5000;
constexpr float kConsoleTop = 10; // the first element's distance from the top

struct ConsoleEntry {
    int32_t id;
    Object* element;
};

struct Console {
    Object* content;        // the scroll area holding the elements and the input line
    Object* input;          // the text input line, after the last element
    int32_t max_elements;   // 5,000
    int32_t auto_size;      // 1: the area and the input line follow the console's size
    Vector elements;        // of ConsoleEntry, oldest first
    int32_t next_id;        // number of the next element, from 1
    int32_t input_active;   // 1 while waiting for input; the input line shows exactly then
    const FontModule* font; // text, buttons and the input line; none: the built-in font
    uint32_t colour;        // new text lines, button captions, the input line [0xff00ff00]
    Object* list;           // holds the elements; its y moves them all up when one is dropped
    int32_t first;          // index of the oldest entry in `elements`
    float bottom;           // below the newest element, in the list's coordinates
    float widest;           // the widest element
    // The elements in or next to the view, by index (none when last < first): only they are
    // children of `list`, so that the frame's walks over the tree pass over them alone. The
    // others keep `list` as their parent for their positions.
    int32_t shown_first;
    int32_t shown_last;
    // The keyboard's focus: a button or the input line that Tab moved to, none before the first
    // Tab. Enter and Space press a focused button; the input line takes the typing.
    Object* key_focus;
    // 1: while the elements are shorter than the view they end at its bottom, so the last ones
    // (the command buttons) keep their place however many lines come before them. Cleared with
    // the console.
    int32_t bottom_aligned;
    float pad; // how far the list is moved down for that, part of its y
};

// At (0, 0). Elements come from the same pool; when it cannot hold a new one, the oldest are
// dropped to make room. None when the scroll area (24 pixels or less in a direction), the input
// line or the list cannot be made; the object is deleted then.
[[nodiscard]] Object* console_create(MemoryPool* pool, Object* parent, float width, float height,
                                     const FontModule* font);

Console* console_of(const Object* object);

// Appends; each returns the new element, none when it cannot be made (nothing changes then).
Object* console_print(Object* console, const char* text);
Object* console_add_progress(Object* console);
Object* console_add_button(Object* console, const char* caption);
Object* console_newline(Object* console);
Object* console_add_picture(Object* console, const Texture* texture);

// Replaces the text of the newest text line (passing over newer elements of other kinds); the
// elements below it move with its new height and the view stays as an append leaves it. With no
// element it appends a line; none when no element is a text line.
Object* console_print_last(Object* console, const char* text);

// The console takes a new size: text lines wrap again at the new width, progress bars keep to
// two thirds of it, buttons keep their width, the elements are stacked again and the view stays
// at the end while it followed it (else at the same element). Sizes of 24 or less are raised to
// 25, the smallest a scroll area can be.
void console_resize(Object* console, float width, float height);

// Shows the input line, starts its editing and scrolls to it.
void console_begin_input(Object* console);
// Elements shorter than the view end at its bottom until the console is cleared.
void console_set_bottom_aligned(Object* console, int32_t on);
// Deletes every element; ids keep counting.
void console_clear(Object* console);
void console_set_background(Object* console, uint32_t colour);
// The colour of new lines and buttons, and of the input line's text and borders.
void console_set_colour(Object* console, uint32_t colour);
// Id of the newest element, -1 when there is none.
int32_t console_last_id(const Object* console);

// Tab and Shift+Tab move the keyboard's focus to the next or previous button (the input line,
// while it is shown, comes after the last one), wrapping around and scrolling it into view;
// Enter and Space press the focused button.
constexpr uint32_t kKeyTab = 9;
constexpr uint32_t kKeyEnter = 13;
constexpr uint32_t kKeySpace = 32;

// Keys of the view while no input line is being edited: PageUp and PageDown scroll by the
// view's height, Home goes to the top and End to the end (following new output again).
constexpr uint32_t kKeyPageUp = 33;
constexpr uint32_t kKeyPageDown = 34;
constexpr uint32_t kKeyEnd = 35;
constexpr uint32_t kKeyHome = 36;

// Every text line, oldest first, each followed by a line feed, into `out` (replacing it).
// 0 when the pool cannot hold the text.
[[nodiscard]] int32_t console_text(const Object* console, String* out);

int32_t console_count(const Object* console);
// The element shown under a point of the window, none when no element is there.
Object* console_element_at(const Object* console, float x, float y);
// The element with that id, none when it is no longer in the console.
Object* console_element_by_id(const Object* console, int32_t id);
// The element at index (0 the oldest), none out of range.
Object* console_element(const Object* console, int32_t index);

} // namespace lq
