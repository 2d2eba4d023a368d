// The open-file dialog on POSIX desktops: a file chooser program started as a child process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace lq {

namespace {

// Runs a chooser and returns its first output line, or "" when it is missing or cancelled.
std::string run_chooser(const char* command) {
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr) return "";
    std::string line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        line += buffer;
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    return line;
}

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

const char* platform_choose_open_file() {
    static std::string chosen;
    struct Chooser {
        const char* program;
        const char* command; // a fixed text: nothing from a script reaches the shell here
    };
    static constexpr Chooser kChoosers[] = {
        {"zenity", "zenity --file-selection 2>/dev/null"},
        {"kdialog", "kdialog --getopenfilename . 2>/dev/null"},
    };
    // The first chooser present decides; cancelling it is the answer, not a reason to ask again.
    for (const Chooser& chooser : kChoosers) {
        if (!on_path(chooser.program)) continue;
        chosen = run_chooser(chooser.command);
        if (chosen.empty() || chosen.size() >= static_cast<size_t>(kPathMax)) return nullptr;
        return chosen.c_str();
    }
    return nullptr;
}

} // namespace lq
