// Text element: a block of wrapped text whose height follows its text.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "graphics/font.h"
#include "gui/object.h"

namespace lq {

struct TextElement {
    uint32_t colour;        // [0xff202020]
    const FontModule* font; // none: the built-in font
    String text;            // on the object's pool
};

// At (0, 0), width x 16, with an empty text. The caller sets the colour and the text.
[[nodiscard]] Object* text_create(MemoryPool* pool, Object* parent, float width,
                                  const FontModule* font);

TextElement* text_of(const Object* object);

// Replaces the text; 0 when the pool cannot hold it (the old text stays).
[[nodiscard]] int32_t text_set(Object* object, const char* text);

// Walks the text as drawing does, without drawing, and sets the object's height from it.
void text_measure(Object* object);

} // namespace lq
