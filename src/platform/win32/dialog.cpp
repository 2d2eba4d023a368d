// The system's message box, open-file dialog and clipboard.
#include <windows.h>

#include <commdlg.h>

#include <string>

#include "platform/platform.h"

namespace lq {

void platform_message_box(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

const char* platform_choose_open_file() {
    static char chosen[kPathMax];
    chosen[0] = '\0';
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetActiveWindow();
    // No file types to choose from: an empty filter list.
    dialog.lpstrFilter = "\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = sizeof chosen;
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (GetOpenFileNameA(&dialog) == 0) return nullptr;
    return chosen;
}

namespace {

BOOL CALLBACK find_own_window(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

} // namespace

// The clipboard takes UTF-16 with CR LF line ends; it is owned by the launcher's window (a
// clipboard opened without a window cannot be given data).
void platform_set_clipboard_text(const char* text) {
    std::string lines;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        if (*c == '\n' && (c == text || c[-1] != '\r')) lines += '\r';
        lines += *c;
    }
    int units = MultiByteToWideChar(CP_UTF8, 0, lines.c_str(), -1, nullptr, 0);
    if (units <= 0) return;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(units) * sizeof(wchar_t));
    if (memory == nullptr) return;
    auto* wide = static_cast<wchar_t*>(GlobalLock(memory));
    if (wide == nullptr) {
        GlobalFree(memory);
        return;
    }
    MultiByteToWideChar(CP_UTF8, 0, lines.c_str(), -1, wide, units);
    GlobalUnlock(memory);
    HWND owner = nullptr;
    EnumWindows(find_own_window, reinterpret_cast<LPARAM>(&owner));
    if (OpenClipboard(owner) == 0) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    // Once set, the memory belongs to the system.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    CloseClipboard();
}

} // namespace lq
