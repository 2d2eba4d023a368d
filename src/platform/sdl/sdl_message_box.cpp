// System message boxes: an SDL box, or the terminal when no display can show one.
#include <SDL.h>

#include <cstdio>

#include "platform/platform.h"

namespace lq {

void platform_message_box(const char* text, const char* caption) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
}

} // namespace lq
