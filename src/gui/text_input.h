// Text input line: a one-line field with a blinking cursor. It starts editing when clicked,
// takes typed characters and the Backspace, Tab, Left and Right keys, and draws itself through
// a private surface of its own size that is then copied onto the target.
//
// Cursor steps follow the font's code page: without a font every byte is a character; with a
// GBK font a byte of 0x80 or more starts a two-byte character; with a UTF-8 font continuation
// bytes belong to the character before them.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "graphics/font.h"
#include "graphics/surface.h"
#include "gui/object.h"

namespace lq {

struct InputLine {
    String text;                  // on the object's pool
    int32_t editing;              // takes keys and shows the cursor
    int32_t border;               // [1]
    uint32_t text_colour;         // text and cursor [0xff202020]
    uint32_t border_colour;       // while the mouse cursor is away [0xff101010]
    uint32_t hover_border_colour; // while it is over the field [0xffffffff]
    uint32_t background;          // [0xffe0e0e0]
    int32_t scroll_x; // how far the text is shifted left and up to keep the cursor visible
    int32_t scroll_y;
    int32_t inset_y; // position of the first character inside the field [3, 3]
    int32_t inset_x;
    int32_t char_spacing; // extra pixels after every character
    int32_t line_spacing; // extra pixels between lines
    int32_t cursor;       // byte index in `text` before which the cursor stands
    Surface surface;      // private picture of the field
    const FontModule* font;
    int32_t cursor_away; // 1 while the mouse cursor is not over the field
    uint32_t blink_time; // milliseconds accumulated for the blink
    // The Tab key is the owner's (it moves the keyboard's focus): typing Tab inserts nothing [0].
    int32_t tab_moves_focus;
};

// At (0, 0). None when the object, the record, the text or the surface cannot be made.
[[nodiscard]] Object* text_input_create(MemoryPool* pool, Object* parent, float width, float height,
                                        const FontModule* font);

InputLine* text_input_of(const Object* object);

// Applies a text at the cursor: Backspace (8) deletes the character before the cursor, Tab (9)
// inserts a space before the cursor, a line feed or carriage return ending the text is dropped,
// other control characters are ignored, any other byte is inserted (the typed '%' and '\'' too,
// although their codes are those of the Left and Right keys). Then the scroll is recomputed and
// ValueChanged raised.
void text_input_insert(Object* field, const char* text);
// The Left (direction < 0) and Right keys: the cursor moves over one whole character, nothing
// happens at the start or the end; then as after an insert.
void text_input_move(Object* field, int32_t direction);
void text_input_clear(Object* field);
void text_input_begin(Object* field);

} // namespace lq
