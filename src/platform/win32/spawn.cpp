// Programs started apart from the launcher on Windows: an editor on an error's file, the shell's
// open verb. A program is started with CreateProcessW and a command line quoted by the rules its
// C runtime splits it by, so each argument arrives as it was given.
//
// A name without an extension is looked up on PATH as .exe, .com, .cmd and .bat (editors often
// come as a .cmd). The system runs a batch file through cmd.exe, which reads the command line
// again: every argument is quoted there, so & | < > ( ) ^ stay literal, and an argument with a
// character that cmd.exe would still act on inside quotes (% " ! or a line break) is refused.
#include <windows.h>

#include <shellapi.h>

#include <new>

#include "platform/platform.h"

namespace lq {

namespace {

constexpr int32_t kMostArguments = 64;

void set_why(char* why, int32_t size, const char* what, const char* program, DWORD error) {
    if (why == nullptr || size <= 0) return;
    char reason[256] = "";
    if (error != 0) {
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, reason, sizeof reason, nullptr);
        // The system's text ends in a line end.
        for (char* c = reason; *c != '\0'; ++c) {
            if (*c == '\r' || *c == '\n') *c = '\0';
        }
    }
    char text[1025]; // the most wsprintfA writes
    wsprintfA(text, error != 0 ? "%.80s %.160s: %.200s" : "%.80s %.160s", what, program, reason);
    int32_t n = 0;
    for (; text[n] != '\0' && n < size - 1; ++n)
        why[n] = text[n];
    why[n] = '\0';
}

// UTF-8 to UTF-16 into `out` (a zero after); the characters written, -1 when it does not fit.
int32_t widen(const char* text, wchar_t* out, int32_t size) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, out, size);
    return n > 0 ? n - 1 : -1;
}

// Appends one argument, quoted when it needs it: backslashes before a quote are doubled, the
// quote itself escaped, and the closing quote follows doubled trailing backslashes.
bool append_argument(wchar_t* line, int32_t* used, int32_t size, const wchar_t* argument,
                     bool always_quote) {
    auto put = [&](wchar_t c) {
        if (*used + 1 >= size) return false;
        line[(*used)++] = c;
        return true;
    };
    bool quote = always_quote || argument[0] == L'\0';
    for (const wchar_t* c = argument; *c != L'\0'; ++c) {
        if (*c == L' ' || *c == L'\t' || *c == L'"') quote = true;
    }
    if (*used > 0 && !put(L' ')) return false;
    if (!quote) {
        for (const wchar_t* c = argument; *c != L'\0'; ++c) {
            if (!put(*c)) return false;
        }
        return true;
    }
    if (!put(L'"')) return false;
    int32_t backslashes = 0;
    for (const wchar_t* c = argument;; ++c) {
        if (*c == L'\\') {
            ++backslashes;
            continue;
        }
        const int32_t copies = *c == L'\0' || *c == L'"' ? backslashes * 2 : backslashes;
        for (int32_t i = 0; i < copies; ++i) {
            if (!put(L'\\')) return false;
        }
        backslashes = 0;
        if (*c == L'\0') break;
        if (*c == L'"' && !put(L'\\')) return false;
        if (!put(*c)) return false;
    }
    return put(L'"');
}

bool ends_with(const wchar_t* text, const wchar_t* tail) {
    const size_t n = wcslen(text);
    const size_t m = wcslen(tail);
    return n >= m && _wcsicmp(text + n - m, tail) == 0;
}

bool is_batch(const wchar_t* path) {
    return ends_with(path, L".cmd") || ends_with(path, L".bat");
}

// The program's path: as given when it names a file; a name without an extension found on PATH
// with the first of the extensions that exists. `out` holds kPathMax * 2 characters.
bool find_program(const wchar_t* name, wchar_t* out) {
    const wchar_t* last = name;
    for (const wchar_t* c = name; *c != L'\0'; ++c) {
        if (*c == L'\\' || *c == L'/') last = c + 1;
    }
    bool has_extension = false;
    for (const wchar_t* c = last; *c != L'\0'; ++c) {
        if (*c == L'.') has_extension = true;
    }
    static const wchar_t* const kExtensions[] = {L".exe", L".com", L".cmd", L".bat"};
    for (const wchar_t* extension : kExtensions) {
        const DWORD n = SearchPathW(nullptr, name, has_extension ? nullptr : extension,
                                    kPathMax * 2, out, nullptr);
        if (n > 0 && n < kPathMax * 2) return true;
        if (has_extension) break;
    }
    return false;
}

bool safe_for_batch(const wchar_t* argument) {
    for (const wchar_t* c = argument; *c != L'\0'; ++c) {
        if (*c == L'%' || *c == L'"' || *c == L'!' || *c == L'\r' || *c == L'\n') return false;
    }
    return true;
}

} // namespace

int32_t platform_spawn_detached(const char* const* argv, int32_t count, char* why,
                                int32_t why_size) {
    if (why != nullptr && why_size > 0) why[0] = '\0';
    if (argv == nullptr || count <= 0 || count > kMostArguments || argv[0] == nullptr ||
        argv[0][0] == '\0') {
        set_why(why, why_size, "no program to run", "", 0);
        return 0;
    }
    constexpr int32_t kLineSize = 32768; // the longest command line CreateProcessW takes
    auto* line = new (std::nothrow) wchar_t[kLineSize];
    auto* argument = new (std::nothrow) wchar_t[kLineSize];
    if (line == nullptr || argument == nullptr) {
        delete[] line;
        delete[] argument;
        set_why(why, why_size, "cannot start", argv[0], ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    int32_t used = 0;
    wchar_t program[kPathMax * 2];
    DWORD error = ERROR_FILE_NOT_FOUND;
    bool fits = widen(argv[0], argument, kLineSize) >= 0 && find_program(argument, program);
    const bool batch = fits && is_batch(program);
    if (fits) fits = append_argument(line, &used, kLineSize, program, true);
    for (int32_t i = 1; i < count && fits; ++i) {
        fits = widen(argv[i], argument, kLineSize) >= 0;
        if (fits && batch && !safe_for_batch(argument)) {
            fits = false;
            error = ERROR_BAD_ARGUMENTS;
            break;
        }
        fits = fits && append_argument(line, &used, kLineSize, argument, batch);
        if (!fits) error = ERROR_FILENAME_EXCED_RANGE;
    }
    line[used] = L'\0';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // No application name: the system takes the program from the first, quoted word, and runs a
    // batch file through cmd.exe.
    const BOOL ok = fits && CreateProcessW(nullptr, line, nullptr, nullptr, FALSE,
                                           CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS, nullptr,
                                           nullptr, &startup, &started);
    if (fits) error = GetLastError();
    delete[] line;
    delete[] argument;
    if (!ok && error == ERROR_BAD_ARGUMENTS) {
        set_why(why, why_size, "refused to give cmd.exe an argument with % \" ! or a line end for",
                argv[0], 0);
        return 0;
    }
    if (!ok) {
        set_why(why, why_size, "cannot run", argv[0], error);
        return 0;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 1;
}

// A file the shell's open verb runs instead of showing: the program types of PATHEXT and those
// the shell starts itself.
bool runs_when_opened(const wchar_t* path) {
    const wchar_t* dot = nullptr;
    for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'.') dot = c;
        if (*c == L'\\' || *c == L'/') dot = nullptr;
    }
    if (dot == nullptr) return false;
    static const wchar_t* const kRunning[] = {
        L".exe", L".com",       L".bat",         L".cmd",       L".lnk", L".url", L".pif",
        L".scr", L".msi",       L".msp",         L".reg",       L".hta", L".cpl", L".msc",
        L".vbs", L".vbe",       L".js",          L".jse",       L".wsf", L".wsh", L".ps1",
        L".jar", L".appref-ms", L".application", L".library-ms"};
    for (const wchar_t* extension : kRunning) {
        if (_wcsicmp(dot, extension) == 0) return true;
    }
    wchar_t list[2048];
    const DWORD n = GetEnvironmentVariableW(L"PATHEXT", list, 2048);
    if (n == 0 || n >= 2048) return false;
    const size_t length = wcslen(dot);
    for (wchar_t* item = list; *item != L'\0';) {
        wchar_t* end = item;
        while (*end != L'\0' && *end != L';')
            ++end;
        const bool last = *end == L'\0';
        *end = L'\0';
        if (wcslen(item) == length && _wcsicmp(item, dot) == 0) return true;
        item = last ? end : end + 1;
    }
    return false;
}

int32_t platform_open_with_system(const char* path, char* why, int32_t why_size) {
    if (why != nullptr && why_size > 0) why[0] = '\0';
    wchar_t wide[kPathMax * 2];
    if (widen(path, wide, kPathMax * 2) < 0) {
        set_why(why, why_size, "cannot open", path, ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (runs_when_opened(wide)) {
        set_why(why, why_size, "the system's opener might run it rather than show", "it", 0);
        return 0;
    }
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        set_why(why, why_size, "cannot open", path, static_cast<DWORD>(result));
        return 0;
    }
    return 1;
}

const char* platform_environment(const char* name) {
    // A copy per call site would do; one buffer is enough for the launcher's single thread.
    static char value[4096];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n == 0 || n >= sizeof value) return "";
    return value;
}

int32_t platform_absolute_path(const char* path, char* out, int32_t size) {
    if (path == nullptr || path[0] == '\0') return 0;
    wchar_t wide[kPathMax * 2];
    wchar_t full[kPathMax * 2];
    if (widen(path, wide, kPathMax * 2) < 0) return 0;
    const DWORD n = GetFullPathNameW(wide, kPathMax * 2, full, nullptr);
    if (n == 0 || n >= kPathMax * 2) return 0;
    const DWORD attributes = GetFileAttributesW(full);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, full, -1, out, size, nullptr, nullptr);
    return bytes > 0 ? bytes - 1 : 0;
}

} // namespace lq
