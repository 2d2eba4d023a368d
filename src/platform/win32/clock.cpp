// Clock, sleep and the program's folder on Windows.
#include <windows.h>

#include <mmsystem.h>

#include <ctime>

#include "platform/platform.h"

namespace lq {

uint32_t platform_clock_ms() {
    return timeGetTime();
}

int64_t platform_time_seconds() {
    return static_cast<int64_t>(_time64(nullptr));
}

void platform_sleep_ms(uint32_t milliseconds) {
    Sleep(milliseconds);
}

int32_t platform_executable_path(char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 1) return 0;
    DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    // A full buffer means the path was cut.
    if (n == 0 || n >= static_cast<DWORD>(size)) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(n);
}

int32_t platform_set_current_folder(const char* path) {
    return path != nullptr && SetCurrentDirectoryA(path) != 0 ? 1 : 0;
}

} // namespace lq
