#include "platform/win32/presenter.h"

#include "gui/runtime.h"

namespace lq {

namespace {

using CreateFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*,
                                         void**);

// The frame in the bitmap's byte order when that is B, G, R, A.
uint32_t g_swapped[kFrameWidth * kFrameHeight];

template <typename T> void release(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

} // namespace

bool presenter_create_factory(Presenter* presenter) {
    // Loaded at run time, so that a system without Direct2D gets the message instead of a
    // program that does not start.
    HMODULE d2d = LoadLibraryA("d2d1.dll");
    if (d2d == nullptr) return false;
    auto create = reinterpret_cast<CreateFactoryFn>(
        reinterpret_cast<void*>(GetProcAddress(d2d, "D2D1CreateFactory")));
    if (create == nullptr) return false;
    HRESULT made = create(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                          reinterpret_cast<void**>(&presenter->factory));
    return SUCCEEDED(made) && presenter->factory != nullptr;
}

bool presenter_create_target(Presenter* presenter, HWND window, int32_t width, int32_t height) {
    D2D1_RENDER_TARGET_PROPERTIES properties{};
    properties.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
    properties.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_UNKNOWN, D2D1_ALPHA_MODE_UNKNOWN};
    properties.dpiX = 96.0f;
    properties.dpiY = 96.0f;
    properties.usage = D2D1_RENDER_TARGET_USAGE_NONE;
    properties.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
    D2D1_HWND_RENDER_TARGET_PROPERTIES on_window{};
    on_window.hwnd = window;
    on_window.pixelSize = D2D1_SIZE_U{static_cast<UINT32>(width), static_cast<UINT32>(height)};
    on_window.presentOptions = D2D1_PRESENT_OPTIONS_NONE;
    HRESULT made =
        presenter->factory->CreateHwndRenderTarget(&properties, &on_window, &presenter->target);
    return SUCCEEDED(made) && presenter->target != nullptr;
}

bool presenter_make_bitmap(Presenter* presenter, int32_t width, int32_t height) {
    release(&presenter->bitmap);
    const D2D1_SIZE_U size{static_cast<UINT32>(width), static_cast<UINT32>(height)};
    D2D1_BITMAP_PROPERTIES properties{};
    properties.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_R8G8B8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    presenter->swap = 0;
    if (SUCCEEDED(
            presenter->target->CreateBitmap(size, nullptr, 0, &properties, &presenter->bitmap))) {
        return true;
    }
    presenter->bitmap = nullptr;
    properties.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    presenter->swap = 1;
    if (SUCCEEDED(
            presenter->target->CreateBitmap(size, nullptr, 0, &properties, &presenter->bitmap))) {
        return true;
    }
    presenter->bitmap = nullptr;
    return false;
}

void presenter_resize(Presenter* presenter, int32_t width, int32_t height, int32_t surface_width,
                      int32_t surface_height) {
    if (presenter->target == nullptr) return;
    const D2D1_SIZE_U size{static_cast<UINT32>(width), static_cast<UINT32>(height)};
    if (FAILED(presenter->target->Resize(&size))) return;
    (void)presenter_make_bitmap(presenter, surface_width, surface_height);
}

void presenter_draw(Presenter* presenter, const uint32_t* pixels, int32_t surface_width,
                    int32_t surface_height) {
    ID2D1HwndRenderTarget* target = presenter->target;
    if (target == nullptr) return;
    target->BeginDraw();
    target->Clear(D2D1_COLOR_F{0.0f, 0.0f, 0.0f, 0.0f});
    if (presenter->bitmap != nullptr) {
        const uint32_t* source = pixels;
        const int32_t count = surface_width * surface_height;
        if (presenter->swap != 0 && count <= static_cast<int32_t>(sizeof g_swapped / 4)) {
            // Bytes 0 and 2 change places; the presentation buffer keeps the engine's order.
            for (int32_t i = 0; i < count; ++i) {
                uint32_t c = pixels[i];
                g_swapped[i] = (c & 0xff00ff00u) | ((c & 0xffu) << 16) | ((c >> 16) & 0xffu);
            }
            source = g_swapped;
        }
        const D2D1_RECT_U area{0, 0, static_cast<UINT32>(surface_width),
                               static_cast<UINT32>(surface_height)};
        presenter->bitmap->CopyFromMemory(&area, source, static_cast<UINT32>(surface_width) * 4);
        const D2D1_RECT_F destination{0.0f, 0.0f, static_cast<float>(presenter->width),
                                      static_cast<float>(presenter->height)};
        target->DrawBitmap(presenter->bitmap, &destination, 1.0f,
                           D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
    }
    // A lost device shows nothing this time; the result is not needed.
    (void)target->EndDraw(nullptr, nullptr);
}

} // namespace lq
