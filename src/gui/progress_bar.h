// Progress bar: a horizontal bar showing a value between 0 and a maximum, with the percentage
// written in its middle.
#pragma once

#include <cstdint>

#include "gui/object.h"

namespace lq {

struct ProgressBar {
    int32_t value;        // clamped into 0 .. maximum when drawn, and stored back
    int32_t maximum;      // [100]
    uint32_t text_colour; // percentage text; alpha 0 draws none [0]
    uint32_t bar_colour;  // frame and bar [0xff202020]
    uint32_t background;  // [0xffe0e0e0]
};

// At (3, 0), width x 24. Owners set the value, the maximum and the colours directly.
[[nodiscard]] Object* progress_create(MemoryPool* pool, Object* parent, float width);

ProgressBar* progress_of(const Object* object);

} // namespace lq
