// The system's message box and open-file dialog.
#include <windows.h>

#include <commdlg.h>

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

} // namespace lq
