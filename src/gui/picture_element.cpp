/*
 * Shows a caller's texture inside an object's rectangle. picture_create makes the object and gives
 * it a component with just a render callback, so all drawing happens when the tree's render walk
 * calls render with the slot. That function turns the alignment into an anchor point and draws
 * with the surface's clip narrowed to the rectangle. Owners reach the same record through
 * picture_of, and a new texture or alignment takes effect at the next draw.
 */
#include "gui/picture_element.h"

namespace lq {

namespace {

int32_t max_of(int32_t a, int32_t b) {
    return a > b ? a : b;
}
int32_t min_of(int32_t a, int32_t b) {
    return a < b ? a : b;
}

void render(Surface* surface, Object* object, int32_t slot, uint32_t) {
    auto* picture = static_cast<PictureElement*>(object->component_data[slot]);
    if (!picture->texture || !picture->texture->pixels) return;
    ObjectRect r = object_global_rect(object);
    int32_t left = static_cast<int32_t>(r.left);
    int32_t top = static_cast<int32_t>(r.top);
    int32_t w = static_cast<int32_t>(r.width);
    int32_t h = static_cast<int32_t>(r.height);
    if (w <= 0 || h <= 0) return;

    // The anchor point of the rectangle for the alignment, keypad style.
    int32_t a = static_cast<int32_t>(picture->align);
    // The arithmetic below needs 1 to 9, so other values fall back to left top. For example, 6
    // gives column 2 and row 1: the right edge at half height.
    if (a < 1 || a > 9) a = static_cast<int32_t>(TextAlign::LeftTop);
    int32_t column = (a - 1) % 3; // 0 left, 1 middle, 2 right
    int32_t row = (a - 1) / 3;    // 0 bottom, 1 middle, 2 top
    int32_t x = left + (column == 0 ? 0 : column == 1 ? w / 2 : w);
    int32_t y = top + (row == 2 ? 0 : row == 1 ? h / 2 : h);

    // Narrow the clip rectangle to the element for the picture, then put it back.
    int32_t saved[4] = {surface->clip_left, surface->clip_top, surface->clip_right,
                        surface->clip_bottom};
    // Clip bounds are inclusive, hence the - 1: left 10 with w 50 ends at 59. Intersecting with
    // the saved bounds keeps an enclosing clip in force.
    surface->clip_left = max_of(saved[0], left);
    surface->clip_top = max_of(saved[1], top);
    surface->clip_right = min_of(saved[2], left + w - 1);
    surface->clip_bottom = min_of(saved[3], top + h - 1);
    if (surface->clip_left <= surface->clip_right && surface->clip_top <= surface->clip_bottom) {
        texture_draw(surface, picture->texture, x, y, picture->texture->width,
                     picture->texture->height, picture->align, nullptr);
    }
    // Runs even when nothing was drawn, because the narrowed bounds would otherwise cut off
    // whatever is drawn on this surface next.
    surface->clip_left = saved[0];
    surface->clip_top = saved[1];
    surface->clip_right = saved[2];
    surface->clip_bottom = saved[3];
}

} // namespace

Object* picture_create(MemoryPool* pool, Object* parent, float width, float height,
                       const Texture* texture) {
    Object* object = object_create(pool, parent, 0, 0, width, height);
    if (!object) return nullptr;
    auto* picture = static_cast<PictureElement*>(object_add_component(
        object, ComponentType::Picture, sizeof(PictureElement), nullptr, render, nullptr));
    if (!picture) {
        // Deleting also unlinks the object, so the parent keeps no child without a picture.
        object_delete(object);
        return nullptr;
    }
    picture->align = TextAlign::Center;
    picture->scale = 1.0f;
    picture->texture = texture;
    return object;
}

PictureElement* picture_of(const Object* object) {
    return static_cast<PictureElement*>(object_component(object, ComponentType::Picture));
}

} // namespace lq
