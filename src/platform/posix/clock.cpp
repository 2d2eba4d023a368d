// Clock, sleep and the program's folder on POSIX systems.
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace lq {

uint32_t platform_clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

int64_t platform_time_seconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

void platform_sleep_ms(uint32_t milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000u),
                  static_cast<long>(milliseconds % 1000u) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

int32_t platform_executable_path(char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 1) return 0;
    // A path that fills the whole buffer may have been cut: only a shorter one is whole.
    ssize_t n = readlink("/proc/self/exe", buffer, static_cast<size_t>(size));
    if (n <= 0 || n >= size) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

int32_t platform_set_current_folder(const char* path) {
    return path != nullptr && chdir(path) == 0 ? 1 : 0;
}

} // namespace lq
