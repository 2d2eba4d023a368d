#include "platform/win32/icon.h"

namespace lq {

HICON win32_make_icon(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                      int32_t size) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width || size <= 0) {
        return nullptr;
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size; // rows top to bottom
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    // Nearest pixel of the picture, kept square in the middle of the icon.
    const int32_t longer = width > height ? width : height;
    const int32_t left = (longer - width) / 2;
    const int32_t top = (longer - height) / 2;
    auto* out = static_cast<uint32_t*>(bits);
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const int32_t px = x * longer / size - left;
            const int32_t py = y * longer / size - top;
            uint32_t c = 0;
            if (px >= 0 && py >= 0 && px < width && py < height) {
                c = pixels[static_cast<size_t>(py) * stride + px];
                // R, G, B, A in memory to the bitmap's A, R, G, B word.
                c = (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
            }
            out[static_cast<size_t>(y) * size + x] = c;
        }
    }
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    if (mask != nullptr) DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

} // namespace lq
