/* Start-up probe for the launcher figures: preloaded into a program, it writes a line
 * "EVENT NANOSECONDS" (CLOCK_MONOTONIC) to the file named by LQ_PROBE_LOG when main begins,
 * when an asset is opened, when the application's start-up is done, around SDL's video start and
 * the window's creation and after each of the first presents.
 * The program itself is not changed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static FILE* probe_log;
static int presents;

static void mark(const char* event) {
    if (probe_log == NULL) {
        const char* path = getenv("LQ_PROBE_LOG");
        if (path == NULL) return;
        /* The real fopen, so the probe does not log its own file. */
        FILE* (*real_fopen)(const char*, const char*) =
            (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
        probe_log = real_fopen(path, "w");
        if (probe_log == NULL) return;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(probe_log, "%s %lld\n", event, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    fflush(probe_log);
}

typedef int (*main_fn)(int, char**, char**);
static main_fn real_main;

static int probe_main(int argc, char** argv, char** envp) {
    mark("main");
    return real_main(argc, argv, envp);
}

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
    int (*real)(main_fn, int, char**, void (*)(void), void (*)(void), void (*)(void), void*) =
        dlsym(RTLD_NEXT, "__libc_start_main");
    real_main = main;
    return real(probe_main, argc, argv, init, fini, rtld_fini, stack_end);
}

static void mark_asset(const char* path) {
    const char* name = path != NULL ? strrchr(path, '/') : NULL;
    if (name == NULL || strstr(path, "assets/") == NULL) return;
    char event[128];
    snprintf(event, sizeof event, "open:%s", name + 1);
    mark(event);
}

/* The platform layer reads whole files through open(). */
int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    va_list args;
    va_start(args, flags);
    int mode = (flags & O_CREAT) ? va_arg(args, int) : 0;
    va_end(args);
    mark_asset(path);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    va_list args;
    va_start(args, flags);
    int mode = (flags & O_CREAT) ? va_arg(args, int) : 0;
    va_end(args);
    mark_asset(path);
    return real(path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (real == NULL) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    mark_asset(path);
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (real == NULL) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
    mark_asset(path);
    return real(path, mode);
}

int SDL_InitSubSystem(unsigned flags) {
    int (*real)(unsigned) = (int (*)(unsigned))dlsym(RTLD_NEXT, "SDL_InitSubSystem");
    if (flags & 0x20u) mark("video-init"); /* SDL_INIT_VIDEO */
    int result = real(flags);
    if (flags & 0x20u) mark("video-ready");
    return result;
}

/* The minimal program initialises through SDL_Init. */
int SDL_Init(unsigned flags) {
    int (*real)(unsigned) = (int (*)(unsigned))dlsym(RTLD_NEXT, "SDL_Init");
    if (flags & 0x20u) mark("video-init");
    int result = real(flags);
    if (flags & 0x20u) mark("video-ready");
    return result;
}

void* SDL_CreateWindow(const char* title, int x, int y, int w, int h, unsigned flags) {
    void* (*real)(const char*, int, int, int, int, unsigned) =
        (void* (*)(const char*, int, int, int, int, unsigned))dlsym(RTLD_NEXT, "SDL_CreateWindow");
    void* window = real(title, x, y, w, h, flags);
    mark("window");
    return window;
}

/* The launcher looks up its own path twice: entering its folder at the start, and checking that
 * folder as the application's last start-up step. The second look marks the application done. */
ssize_t readlink(const char* path, char* buffer, size_t size) {
    static int looks;
    ssize_t (*real)(const char*, char*, size_t) =
        (ssize_t(*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
    if (path != NULL && strcmp(path, "/proc/self/exe") == 0 && ++looks == 2) mark("app-done");
    return real(path, buffer, size);
}

void* SDL_CreateRenderer(void* window, int index, unsigned flags) {
    void* (*real)(void*, int, unsigned) =
        (void* (*)(void*, int, unsigned))dlsym(RTLD_NEXT, "SDL_CreateRenderer");
    void* renderer = real(window, index, flags);
    mark("renderer");
    return renderer;
}

void SDL_RenderPresent(void* renderer) {
    void (*real)(void*) = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    if (presents++ < 3) mark("present");
}
