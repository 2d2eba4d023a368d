// Presentation through Direct2D 1.0: a single-threaded factory, a render target on the window
// and one bitmap that receives each frame and is stretched over the client area with linear
// filtering. The bitmap takes the engine's byte order (R, G, B, A) where Direct2D offers it and
// B, G, R, A otherwise, with the bytes swapped on the way in.
#pragma once

#include <windows.h>

#include <d2d1.h>

#include <cstdint>

namespace lq {

struct Presenter {
    ID2D1Factory* factory;
    ID2D1HwndRenderTarget* target;
    ID2D1Bitmap* bitmap;
    int32_t width; // the client size the frame is stretched over
    int32_t height;
    int32_t swap;        // the bitmap's byte order is B, G, R, A
    bool resize_pending; // the client area changed: the target and bitmap follow it
};

[[nodiscard]] bool presenter_create_factory(Presenter* presenter);
[[nodiscard]] bool presenter_create_target(Presenter* presenter, HWND window, int32_t width,
                                           int32_t height);
// The frame bitmap in R8G8B8A8, else B8G8R8A8 with the swap flag; false when neither works.
[[nodiscard]] bool presenter_make_bitmap(Presenter* presenter, int32_t width, int32_t height);
// The render target follows a client area of width x height; the bitmap is made again.
void presenter_resize(Presenter* presenter, int32_t width, int32_t height, int32_t surface_width,
                      int32_t surface_height);
// Shows `pixels` (surface size, rows top to bottom, engine byte order).
void presenter_draw(Presenter* presenter, const uint32_t* pixels, int32_t surface_width,
                    int32_t surface_height);

} // namespace lq
