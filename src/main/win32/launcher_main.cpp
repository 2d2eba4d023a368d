// The launcher's entry point on Windows: start-up in its fixed order (the application built on a
// second thread while the window is made), the window and its window
// procedure, the update thread that produces frames, and the main loop that sleeps until a
// window message arrives or the update thread has made a new frame, and presents through
// Direct2D only a new frame or when the window must be painted again.
#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/launcher.h"
#include "foundation/memory_pool.h"
#include "gui/frame.h"
#include "main/launcher_command_line.h"
#include "platform/platform.h"
#include "platform/shared/shared.h"
#include "platform/win32/audio.h"
#include "platform/win32/icon.h"
#include "platform/win32/presenter.h"

namespace lq {
namespace {

constexpr const char* kWindowClass = "WindowCls";
constexpr const char* kWindowTitle = kLauncherTitle;

Launcher g_launcher;
// The sizes of the window and the frame, read by the presentation.
const Runtime& g_runtime = g_launcher.runtime;
CRITICAL_SECTION g_frame_lock;
Presenter g_presenter; // guarded by g_frame_lock
HWND g_window;
// Set by the update thread when a new frame is waiting (auto-reset).
HANDLE g_frame_ready;
// The window procedure found the window must be presented again (main thread only).
bool g_repaint;

void queue_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // A full queue drops the message.
    (void)input_queue_push(&g_launcher.queue, message, static_cast<uint64_t>(lparam),
                           static_cast<uint64_t>(wparam));
    shell_wake();
}

void frame_ready() {
    SetEvent(g_frame_ready);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: {
        // Painting is presenting the newest frame, after the messages now waiting.
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        g_repaint = true;
        return 0;
    }
    case WM_SIZE:
        g_repaint = true;
        queue_message(message, wparam, lparam);
        return 1;
    case WM_KEYDOWN: {
        // The modifiers held go beyond lParam's 32 bits, where the frame update reads them.
        uint64_t modifiers = (GetKeyState(VK_SHIFT) < 0 ? kModifierShift : 0u) |
                             (GetKeyState(VK_CONTROL) < 0 ? kModifierControl : 0u);
        (void)input_queue_push(&g_launcher.queue, message,
                               static_cast<uint32_t>(lparam) | modifiers << kKeyModifierShift,
                               static_cast<uint64_t>(wparam));
        shell_wake();
        return 1;
    }
    case WM_GETMINMAXINFO: {
        // The smallest frame at the window's scale; the frame update clamps smaller sizes anyway.
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize.x = static_cast<LONG>(kMinFrameWidth * g_runtime.scale);
        limits->ptMinTrackSize.y = static_cast<LONG>(kMinFrameHeight * g_runtime.scale);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_CHAR:
        queue_message(message, wparam, lparam);
        return 1;
    case WM_DROPFILES:
        // Dropped files have no effect: the handle is released, the frame update ignores it.
        DragFinish(reinterpret_cast<HDROP>(wparam));
        queue_message(message, wparam, lparam);
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // Closing ends the program at once: running commands, downloads and scripts are
        // abandoned; only a download's temporary file is removed.
        platform_download_discard_temporaries();
        PostQuitMessage(0);
        TerminateProcess(GetCurrentProcess(), 0);
        return 0;
    default:
        break;
    }
    // The class is an ANSI class, so its messages go to the ANSI default procedure.
    return DefWindowProcA(window, message, wparam, lparam);
}

bool register_class(HINSTANCE instance) {
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_CLASSDC;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    window_class.hIconSm = LoadIcon(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExA(&window_class) != 0;
}

// The icon is the application's logo: set once the application is built.
void set_window_icon() {
    const LauncherIcon icon = launcher_icon(&g_launcher);
    if (icon.pixels != nullptr) {
        // Kept for the window's life, as the class's default icons are.
        HICON big = win32_make_icon(icon.pixels, icon.width, icon.height, icon.stride,
                                    GetSystemMetrics(SM_CXICON));
        HICON small = win32_make_icon(icon.pixels, icon.width, icon.height, icon.stride,
                                      GetSystemMetrics(SM_CXSMICON));
        if (big != nullptr) {
            SendMessageA(g_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        }
        if (small != nullptr) {
            SendMessageA(g_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
        }
    }
}

bool create_window(HINSTANCE instance) {
    static bool registered = false;
    if (!registered) registered = register_class(instance);
    const int32_t width = g_runtime.window_width;
    const int32_t height = g_runtime.window_height;
    g_presenter.width = width;
    g_presenter.height = height;
    // A caption with the system menu, the maximise box and a sizing border: the frame follows
    // the window's size.
    g_window = CreateWindowExA(
        0, kWindowClass, kWindowTitle,
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_THICKFRAME, CW_USEDEFAULT,
        CW_USEDEFAULT, width, height, nullptr, nullptr, instance, nullptr);
    if (g_window == nullptr) {
        platform_message_box("create window failed", "error");
        return false;
    }
    ShowWindow(g_window, SW_SHOWNORMAL);
    UpdateWindow(g_window);
    DragAcceptFiles(g_window, TRUE);
    if (!presenter_create_factory(&g_presenter)) {
        platform_message_box("could not create d2d factory", "error");
        return false;
    }
    // The outer size grows by the border, so that the client area is exactly width x height.
    RECT client{};
    GetClientRect(g_window, &client);
    SetWindowPos(g_window, nullptr, 0, 0, 2 * width - (client.right - client.left),
                 2 * height - (client.bottom - client.top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(g_window, &client);
    if (!presenter_create_target(&g_presenter, g_window, client.right - client.left,
                                 client.bottom - client.top)) {
        platform_message_box("could not create d2d render target", "error");
        return false;
    }
    return presenter_make_bitmap(&g_presenter, g_runtime.surface_width, g_runtime.surface_height);
}

void frame_lock(void*) {
    EnterCriticalSection(&g_frame_lock);
}
void frame_unlock(void*) {
    LeaveCriticalSection(&g_frame_lock);
}

// Under the frame lock, on the update thread. The render target and the bitmap are the main
// thread's: it follows the client area at its next presentation, still under the lock.
void resize_presentation(void*, int32_t width, int32_t height) {
    g_presenter.width = width;
    g_presenter.height = height;
    g_presenter.resize_pending = true;
    // The update thread publishes the next frame whatever it shows, and announces it.
}

void window_rect(void*, WindowRect* rect) {
    RECT outer{};
    RECT client{};
    GetWindowRect(g_window, &outer);
    GetClientRect(g_window, &client);
    rect->left = outer.left;
    rect->top = outer.top;
    rect->bottom = outer.bottom;
    rect->client_height = client.bottom - client.top;
}

void present() {
    EnterCriticalSection(&g_frame_lock);
    if (g_presenter.resize_pending) {
        g_presenter.resize_pending = false;
        RECT client{};
        GetClientRect(g_window, &client);
        presenter_resize(&g_presenter, client.right - client.left, client.bottom - client.top,
                         g_runtime.surface_width, g_runtime.surface_height);
    }
    // After a resize the buffer holds a frame of the old size until the next one is in it.
    if (!g_launcher.frame.presentation_stale) {
        presenter_draw(&g_presenter, g_launcher.presentation, g_runtime.surface_width,
                       g_runtime.surface_height);
    }
    LeaveCriticalSection(&g_frame_lock);
}

DWORD WINAPI update_thread(void*) {
    shell_update_loop(&g_launcher.frame, g_launcher.presentation, frame_ready);
}

void on_fatal(const char* reason) {
    platform_message_box(reason, "error");
    TerminateProcess(GetCurrentProcess(), 0);
}

DWORD WINAPI build_thread(LPVOID) {
    launcher_build_app(&g_launcher);
    return 0;
}

int run(HINSTANCE instance) {
    InitializeCriticalSection(&g_frame_lock);
    // A 1 ms timer, so that the update thread's waits (a script's sleep, the next animation
    // step) end on time and not on a scheduler tick.
    timeBeginPeriod(1);
    fatal_set_handler(on_fatal);
    LauncherFolders folders;
    char why[kPathMax + 64];
    (void)platform_enter_launcher_folders(&folders, why, sizeof why);
    const FramePlatform platform{frame_lock, frame_unlock, resize_presentation, window_rect,
                                 nullptr};
    if (!launcher_start(&g_launcher, platform)) return 0;
    // A program that does not declare itself DPI-aware is scaled by Windows itself, which then
    // reports 96 DPI: only build.txt's scale applies here.
    launcher_set_scale(&g_launcher, launcher_scale(1.0f));
    g_frame_ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (g_frame_ready == nullptr) return 0;
    // The application is built while the window is made; neither touches the other's state.
    // Without a thread for it the build runs first, as it always did.
    HANDLE builder = CreateThread(nullptr, 0, build_thread, nullptr, 0, nullptr);
    if (builder == nullptr) launcher_build_app(&g_launcher);
    const bool window_made = create_window(instance);
    if (builder != nullptr) {
        WaitForSingleObject(builder, INFINITE);
        CloseHandle(builder);
    }
    if (!window_made) return 0;
    set_window_icon();
    (void)win32_audio_start(g_window);
    HANDLE updater = CreateThread(nullptr, 0, update_thread, nullptr, 0, nullptr);
    if (updater == nullptr) return 0;
    CloseHandle(updater);

    // Every message that is waiting is handled before one presentation.
    for (;;) {
        // Input already in the queue counts too, not only messages new since the last look.
        DWORD woke = MsgWaitForMultipleObjectsEx(1, &g_frame_ready, INFINITE, QS_ALLINPUT,
                                                 MWMO_INPUTAVAILABLE);
        bool present_now = woke == WAIT_OBJECT_0;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (WaitForSingleObject(g_frame_ready, 0) == WAIT_OBJECT_0) present_now = true;
        if (g_repaint) {
            g_repaint = false;
            present_now = true;
        }
        if (present_now) present();
    }
}

} // namespace
} // namespace lq

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (__argc > 1) {
        // A GUI program has no console of its own: the answer goes to the one it was started
        // from, unless its output is redirected.
        if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
            (void)std::freopen("CONOUT$", "w", stdout);
            (void)std::freopen("CONOUT$", "w", stderr);
        }
        if (int code = lq::launcher_command_line(__argc, __argv); code >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
            return code;
        }
    }
    lq::run(instance);
    // The exit code is 0 in every case.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
