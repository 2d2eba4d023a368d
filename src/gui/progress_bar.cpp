/*
 * Draws a framed bar whose filled part follows value / maximum, with an optional percentage on
 * top. progress_create attaches a record with defaults and a render callback; owners then change
 * that record through progress_of, and no call is needed to announce a change. The next render
 * clamps the value, stores it back and derives both the bar length and the text from one fraction.
 */
#include "gui/progress_bar.h"

#include "foundation/string.h"
#include "graphics/ascii_font.h"

namespace lq {

namespace {

void render(Surface* surface, Object* object, int32_t slot, uint32_t) {
    auto* bar = static_cast<ProgressBar*>(object->component_data[slot]);
    ObjectRect r = object_global_rect(object);
    int32_t left = static_cast<int32_t>(r.left);
    int32_t top = static_cast<int32_t>(r.top);
    int32_t w = static_cast<int32_t>(r.width);
    int32_t h = static_cast<int32_t>(r.height);

    // The order matters for a negative maximum: with value 3 and maximum -5 the value becomes -5,
    // then 0, which still counts as full below.
    if (bar->value > bar->maximum) bar->value = bar->maximum;
    if (bar->value < 0) bar->value = 0;
    // The bar's length is taken from w - 4, which is nothing at 4 pixels. The clamped value has
    // been stored by then, even if nothing is drawn.
    if (w < 5) return;

    // A maximum of 0 (or below) leaves nothing to wait for: the bar is full.
    bool full = bar->value >= bar->maximum;
    // Testing for full first keeps a maximum of 0 out of the division.
    double fraction = full ? 1.0 : static_cast<double>(bar->value) / bar->maximum;
    // With w 104, value 50 of 100 gives length 50 and fills left + 2 to left + 49. A full bar gets
    // length 102 and ends at left + 101, one pixel short of the frame.
    int32_t length = full ? w - 2 : static_cast<int32_t>(fraction * (w - 4));

    fill_rect_opaque_clipped(surface, left, top, left + w - 1, top + h - 1, bar->background);
    fill_rect(surface, left, top, left + w - 1, top, bar->bar_colour);
    fill_rect(surface, left, top + h - 1, left + w - 1, top + h - 1, bar->bar_colour);
    // The sides leave out the corner rows, which the top and bottom lines have already painted.
    if (h > 2) {
        fill_rect(surface, left, top + 1, left, top + h - 2, bar->bar_colour);
        fill_rect(surface, left + w - 1, top + 1, left + w - 1, top + h - 2, bar->bar_colour);
    }
    // The corners are ordered by fill_rect, so a length below 3 gives the sliver over the
    // frame's left edge from left + length - 1 to left + 2.
    fill_rect(surface, left + 2, top + 2, left + length - 1, top + h - 3, bar->bar_colour);

    if ((bar->text_colour >> 24) == 0) return;
    char text[16];
    // The cast drops the remainder: 2 of 3 shows 66%, and 100% appears just when the bar is full.
    format_text(text, sizeof(text), "%1%", fmt_int(static_cast<int32_t>(fraction * 100.0)));
    draw_ascii_text(surface, left + w / 2, top + h / 2, TextAlign::Center, text, bar->text_colour);
}

} // namespace

Object* progress_create(MemoryPool* pool, Object* parent, float width) {
    Object* object = object_create(pool, parent, 3, 0, width, 24);
    if (!object) return nullptr;
    auto* bar = static_cast<ProgressBar*>(object_add_component(
        object, ComponentType::ProgressBar, sizeof(ProgressBar), nullptr, render, nullptr));
    if (!bar) {
        object_delete(object);
        return nullptr;
    }
    // The value and the text colour stay zero from the allocation, so a new bar is empty and shows
    // no percentage until its owner sets a colour.
    bar->maximum = 100;
    bar->bar_colour = 0xff202020;
    bar->background = 0xffe0e0e0;
    return object;
}

ProgressBar* progress_of(const Object* object) {
    return static_cast<ProgressBar*>(object_component(object, ComponentType::ProgressBar));
}

} // namespace lq
