/* The floor for a first frame: an 800 x 600 SDL window that presents one software-drawn frame
 * through SDL's software renderer, then sleeps in its event queue until it is closed.
 *
 * Built with LQ_FLOOR_THREAD it first starts and joins one thread that does nothing: from then on
 * the C library locks each stream for every character read, which the X library's reading of
 * the compose table at the display's opening pays for (about a million getc calls). */
#include <SDL.h>
#ifdef LQ_FLOOR_THREAD
#include <pthread.h>

static void* do_nothing(void* argument) {
    return argument;
}
#endif

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
#ifdef LQ_FLOOR_THREAD
    pthread_t thread;
    if (pthread_create(&thread, NULL, do_nothing, NULL) != 0) return 1;
    pthread_join(thread, NULL);
#endif
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("Minimal", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 800, 600, SDL_WINDOW_SHOWN);
    if (window == NULL) return 1;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == NULL) return 1;
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                             SDL_TEXTUREACCESS_STREAMING, 800, 600);
    if (texture == NULL) return 1;
    void* pixels = NULL;
    int pitch = 0;
    if (SDL_LockTexture(texture, NULL, &pixels, &pitch) == 0) {
        for (int y = 0; y < 600; ++y) {
            Uint32* row = (Uint32*)((Uint8*)pixels + y * pitch);
            for (int x = 0; x < 800; ++x) row[x] = 0xffc05020u; /* R 0x20, G 0x50, B 0xc0 */
        }
        SDL_UnlockTexture(texture);
    }
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, NULL, NULL);
    SDL_RenderPresent(renderer);
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT) break;
    }
    SDL_Quit();
    return 0;
}
