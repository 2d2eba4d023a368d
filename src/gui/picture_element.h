// Picture element: shows a texture inside its rectangle.
#pragma once

#include <cstdint>

#include "graphics/texture.h"
#include "gui/object.h"

namespace lq {

struct PictureElement {
    TextAlign align;        // anchor of the picture inside the rectangle [Center]
    float scale;            // [1.0]; pictures are drawn unscaled
    const Texture* texture; // none draws nothing
};

// At (0, 0), width x height. The texture is the caller's and must outlive the element.
[[nodiscard]] Object* picture_create(MemoryPool* pool, Object* parent, float width, float height,
                                     const Texture* texture);

PictureElement* picture_of(const Object* object);

} // namespace lq
