// The launcher's entry point on SDL: start-up in its fixed order (the application built on a
// second thread while the window is made), the update thread that produces frames, and the main
// loop that sleeps in the event queue and presents a frame
// when the update thread has made a new one or the window must be painted again.
//
// Every pixel is drawn by the engine, so presentation goes through SDL's software renderer on
// the window's own surface: no OpenGL stack is loaded, which saves start-up time, memory and the
// cost of each present.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "app/launcher.h"
#include "foundation/memory_pool.h"
#include "gui/frame.h"
#include "main/launcher_command_line.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_window.h"
#include "platform/shared/shared.h"

namespace lq {
namespace {

Launcher g_launcher;
// The sizes of the window and the frame, read by the presentation.
const Runtime& g_runtime = g_launcher.runtime;
std::mutex g_frame_lock;

// Presentation state, guarded by g_frame_lock.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* bitmap = nullptr;
    int32_t width = 0; // the client size the frame is stretched over
    int32_t height = 0;
    int swap = 0; // the bitmap's byte order is B, G, R, A
    bool remake_bitmap = false;
};
Presenter g_presenter;

// The event that tells the main thread a new frame is waiting; at most one in the queue.
uint32_t g_frame_event = static_cast<uint32_t>(-1);
std::atomic<bool> g_frame_event_queued{false};

// Where the client area is on the screen, kept by the main thread for the update thread.
std::atomic<int32_t> g_client_x{0};
std::atomic<int32_t> g_client_y{0};
std::atomic<int32_t> g_client_height{0};

// The engine's byte order first; the swapped order when the renderer cannot take it.
bool make_bitmap(Presenter* presenter) {
    if (presenter->bitmap != nullptr) SDL_DestroyTexture(presenter->bitmap);
    presenter->bitmap = SDL_CreateTexture(presenter->renderer, SDL_PIXELFORMAT_ABGR8888,
                                          SDL_TEXTUREACCESS_STREAMING, g_runtime.surface_width,
                                          g_runtime.surface_height);
    presenter->swap = 0;
    if (presenter->bitmap == nullptr) {
        presenter->bitmap = SDL_CreateTexture(presenter->renderer, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, g_runtime.surface_width,
                                              g_runtime.surface_height);
        presenter->swap = 1;
    }
    return presenter->bitmap != nullptr;
}

void record_client_position() {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetWindowPosition(g_presenter.window, &x, &y);
    SDL_GetWindowSize(g_presenter.window, &w, &h);
    g_client_x.store(x, std::memory_order_relaxed);
    g_client_y.store(y, std::memory_order_relaxed);
    g_client_height.store(h, std::memory_order_relaxed);
}

bool create_window() {
    g_presenter.width = g_runtime.window_width;
    g_presenter.height = g_runtime.window_height;
    // The software renderer straight on the window's surface: without the second hint SDL would
    // back that surface with an accelerated renderer and load OpenGL after all.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // X11 window managers offer maximising only for resizable windows.
    g_presenter.window = SDL_CreateWindow(
        kLauncherTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, g_runtime.window_width,
        g_runtime.window_height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (g_presenter.window == nullptr) {
        platform_message_box("create window failed", "error");
        return false;
    }
    // The smallest frame at the window's scale; the frame update clamps smaller sizes anyway.
    SDL_SetWindowMinimumSize(g_presenter.window, static_cast<int>(kMinFrameWidth * g_runtime.scale),
                             static_cast<int>(kMinFrameHeight * g_runtime.scale));
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    if (SDL_GetNumRenderDrivers() <= 0) {
        platform_message_box("could not create d2d factory", "error");
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    g_presenter.renderer = SDL_CreateRenderer(g_presenter.window, -1, SDL_RENDERER_SOFTWARE);
    if (g_presenter.renderer == nullptr) {
        g_presenter.renderer = SDL_CreateRenderer(g_presenter.window, -1, 0);
    }
    if (g_presenter.renderer == nullptr) {
        platform_message_box("could not create d2d render target", "error");
        return false;
    }
    if (!make_bitmap(&g_presenter)) return false;
    SDL_StartTextInput();
    record_client_position();
    return true;
}

// Copies the presentation buffer into the bitmap and stretches it over the client area.
void present() {
    std::lock_guard<std::mutex> guard(g_frame_lock);
    Presenter& p = g_presenter;
    if (p.remake_bitmap) {
        p.remake_bitmap = false;
        make_bitmap(&p);
    }
    // After a resize the buffer holds a frame of the old size until the next one is in it: the
    // window keeps what it shows until then.
    if (g_launcher.frame.presentation_stale) return;
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 0);
    SDL_RenderClear(p.renderer);
    if (p.bitmap != nullptr) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(p.bitmap, nullptr, &pixels, &pitch) == 0) {
            const int32_t width = g_runtime.surface_width;
            for (int32_t y = 0; y < g_runtime.surface_height; ++y) {
                const uint32_t* from = g_launcher.presentation + static_cast<size_t>(y) * width;
                auto* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                       static_cast<size_t>(y) * pitch);
                if (p.swap == 0) {
                    std::memcpy(to, from, static_cast<size_t>(width) * 4);
                } else {
                    // Bytes 0 and 2 change places; the presentation buffer keeps its order.
                    for (int32_t x = 0; x < width; ++x) {
                        uint32_t c = from[x];
                        to[x] = (c & 0xff00ff00u) | ((c & 0xffu) << 16) | ((c >> 16) & 0xffu);
                    }
                }
            }
            SDL_UnlockTexture(p.bitmap);
            SDL_Rect target{0, 0, p.width, p.height};
            SDL_RenderCopy(p.renderer, p.bitmap, nullptr, &target);
        }
    }
    SDL_RenderPresent(p.renderer);
}

void queue_message(const InputMessage& message) {
    (void)input_queue_push(&g_launcher.queue, message.message, message.position, message.detail);
}

// Window events after which the window shows nothing or a stale picture until presented again.
bool needs_repaint(uint8_t window_event) {
    switch (window_event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        return true;
    default:
        return false;
    }
}

// The window procedure: queue what the frame update reads (and wake it), end the program on
// close. True when the window must be presented again.
bool handle_event(const SDL_Event& event, SdlWindowState* state) {
    if (event.type == g_frame_event) {
        g_frame_event_queued.store(false, std::memory_order_relaxed);
        return true;
    }
    if (sdl_clipboard_event(event)) return false;
    bool repaint = false;
    switch (event.type) {
    case SDL_QUIT:
        // Closing the window ends the program at once, whatever is running; a download's
        // temporary file goes with it.
        platform_download_discard_temporaries();
        std::_Exit(0);
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            platform_download_discard_temporaries();
            std::_Exit(0);
        }
        record_client_position();
        repaint = needs_repaint(event.window.event);
        break;
    case SDL_DROPFILE:
        SDL_free(event.drop.file);
        queue_message(InputMessage{static_cast<uint32_t>(WindowMessage::DropFiles), 0, 0});
        shell_wake();
        return false;
    case SDL_TEXTINPUT:
        for (const char* c = event.text.text; *c != '\0'; ++c) {
            queue_message(InputMessage{static_cast<uint32_t>(WindowMessage::Char), 0,
                                       static_cast<uint8_t>(*c)});
        }
        shell_wake();
        return false;
    default:
        break;
    }
    InputMessage messages[kMaxMessagesPerEvent];
    int32_t count = sdl_translate_event(event, state, messages);
    for (int32_t i = 0; i < count; ++i)
        queue_message(messages[i]);
    if (count > 0) shell_wake();
    return repaint;
}

// On the update thread: a new frame is in the presentation buffer.
void frame_ready() {
    if (g_frame_event == static_cast<uint32_t>(-1)) return;
    if (g_frame_event_queued.exchange(true, std::memory_order_relaxed)) return;
    SDL_Event event{};
    event.type = g_frame_event;
    if (SDL_PushEvent(&event) != 1) g_frame_event_queued.store(false, std::memory_order_relaxed);
}

void frame_lock(void*) {
    g_frame_lock.lock();
}
void frame_unlock(void*) {
    g_frame_lock.unlock();
}

// Under the frame lock, on the update thread: the renderer belongs to the main thread, which
// makes the bitmap again at its next presentation.
void resize_presentation(void*, int32_t width, int32_t height) {
    g_presenter.width = width;
    g_presenter.height = height;
    g_presenter.remake_bitmap = true;
    // The update thread publishes the next frame whatever it shows, and announces it.
}

void window_rect(void*, WindowRect* rect) {
    // Chosen so that the wheel's screen position maps back onto the client area exactly.
    int32_t height = g_client_height.load(std::memory_order_relaxed);
    rect->left = g_client_x.load(std::memory_order_relaxed);
    rect->top = g_client_y.load(std::memory_order_relaxed);
    rect->bottom = rect->top + height + 2;
    rect->client_height = height;
}

void update_thread() {
    shell_update_loop(&g_launcher.frame, g_launcher.presentation, frame_ready);
}

void on_fatal(const char* reason) {
    platform_message_box(reason, "error");
    std::_Exit(0);
}

// The exit code: 0 in every case but one, a display that cannot be reached (1).
int run() {
    fatal_set_handler(on_fatal);
    // Without a display nobody would see the window: say so and stop before any work is done.
    if (!sdl_display_named("lumenquill")) return 1;
    LauncherFolders folders;
    char why[kPathMax + 64];
    if (!platform_enter_launcher_folders(&folders, why, sizeof why)) {
        // An installed launcher that cannot make its folders still opens, in its own folder.
        std::fprintf(stderr, "lumenquill: cannot use the user's folders (%s); working in %s\n", why,
                     folders.work);
    }
    const FramePlatform platform{frame_lock, frame_unlock, resize_presentation, window_rect,
                                 nullptr};
    // The runtime (pools, the cleared frame) is set up and the application built while SDL
    // opens the display (the slow part of the start-up) and the window is made. Neither touches
    // the other's state: the scale sets only the window's size in the runtime, once the runtime
    // is there, and the application does not read it.
    std::promise<bool> runtime_ready;
    std::future<bool> started = runtime_ready.get_future();
    std::thread builder([&platform, &runtime_ready] {
        const bool ok = launcher_start(&g_launcher, platform) != 0;
        runtime_ready.set_value(ok);
        if (ok) launcher_build_app(&g_launcher);
    });
    const bool video = sdl_video_open("lumenquill");
    if (!started.get()) {
        builder.join();
        return 0;
    }
    if (video) launcher_set_scale(&g_launcher, launcher_scale(sdl_desktop_scale()));
    const bool window_made = video && create_window();
    builder.join();
    // A display that is named but cannot be opened ends the program as before, with exit code 1.
    if (!video) return 1;
    if (!window_made) return 0;
    // The icon is the application's logo: set once the builder is done with it.
    const LauncherIcon icon = launcher_icon(&g_launcher);
    sdl_window_set_icon(g_presenter.window, icon.pixels, icon.width, icon.height, icon.stride);
    g_frame_event = SDL_RegisterEvents(1);
    // Without an event number of its own (SDL has none left) no frame can be announced: the loop
    // then looks for new frames every 10 ms instead.
    const bool announced = g_frame_event != static_cast<uint32_t>(-1);
    (void)sdl_audio_start();
    std::thread(update_thread).detach();

    // Everything that is waiting is handled before one presentation.
    SdlWindowState state{0, 0, 0};
    for (;;) {
        SDL_Event event;
        bool repaint = !announced;
        if (announced ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, 10) != 0) {
            repaint = handle_event(event, &state) || repaint;
        }
        while (SDL_PollEvent(&event) != 0)
            repaint = handle_event(event, &state) || repaint;
        if (repaint) present();
    }
}

} // namespace
} // namespace lq

int main(int argc, char** argv) {
    // --help and --version answer without a display.
    if (int code = lq::launcher_command_line(argc, argv); code >= 0) return code;
    std::_Exit(lq::run());
}
