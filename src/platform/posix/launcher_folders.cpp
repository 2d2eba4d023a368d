#include "platform/posix/launcher_folders.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shared/shared.h"

// The installed assets' folder relative to the installed programs' (from GNUInstallDirs).
#ifndef LQ_ASSETS_FROM_BIN
#define LQ_ASSETS_FROM_BIN "../share/lumenquill/assets"
#endif

namespace lq {

namespace {

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// access() answers for the caller's rights and for a read-only mount, also for root.
bool writable(const char* path) {
    return access(path, W_OK | X_OK) == 0;
}

// `a`/`b` into `out` (kPathMax bytes); false when it does not fit.
bool join(char* out, const char* a, const char* b) {
    const int n = std::snprintf(out, kPathMax, "%s%s%s", a,
                                a[0] != 0 && a[std::strlen(a) - 1] == '/' ? "" : "/", b);
    return n > 0 && n < kPathMax;
}

bool copy(char* out, const char* path) {
    const size_t n = std::strlen(path);
    if (n >= static_cast<size_t>(kPathMax)) return false;
    std::memcpy(out, path, n + 1);
    return true;
}

// The XDG base folder `value` (only an absolute path counts, as the XDG rules say), else
// HOME/`fallback`; with "lumenquill" appended. False when neither is absolute.
bool xdg_folder(const char* value, const char* home, const char* fallback, char* out) {
    char base[kPathMax];
    if (value != nullptr && value[0] == '/') {
        if (!copy(base, value)) return false;
    } else if (home != nullptr && home[0] == '/') {
        if (!join(base, home, fallback)) return false;
    } else {
        return false;
    }
    return join(out, base, "lumenquill");
}

// The folder and every missing parent, new ones for the user alone (as the XDG rules ask).
bool make_folders(const char* path) {
    char partial[kPathMax];
    if (!copy(partial, path)) return false;
    for (char* c = partial + 1; *c != 0; ++c) {
        if (*c != '/') continue;
        *c = 0;
        if (mkdir(partial, 0700) != 0 && errno != EEXIST) return false;
        *c = '/';
    }
    if (mkdir(partial, 0700) != 0 && errno != EEXIST) return false;
    return is_folder(path);
}

void portable(const char* program, const char* assets, LauncherFolders* out) {
    *out = LauncherFolders{};
    (void)copy(out->assets, assets);
    (void)copy(out->work, program);
    (void)copy(out->settings, program);
}

} // namespace

int32_t launcher_folders_choose(const char* program, const char* data_home, const char* config_home,
                                const char* home, LauncherFolders* out) {
    char beside[kPathMax];
    char installed[kPathMax];
    char probe[kPathMax];
    const bool have_beside = join(beside, program, "assets") && is_folder(beside);
    bool have_installed = join(installed, program, LQ_ASSETS_FROM_BIN) && is_folder(installed);
    if (have_installed) {
        // PREFIX/bin/../share/... reads better as PREFIX/share/... in messages.
        char resolved[PATH_MAX];
        if (realpath(installed, resolved) != nullptr && std::strlen(resolved) < kPathMax) {
            (void)copy(installed, resolved);
        }
    }
    const char* assets = have_beside || !have_installed ? beside : installed;
    const bool marked = have_beside || (join(probe, program, "Lumenquill") && is_folder(probe)) ||
                        (join(probe, program, "build.txt") && exists(probe));
    portable(program, assets, out);
    // A folder with nothing to find in either place stays as it was: the launcher says what is
    // missing there.
    if ((marked && writable(program)) || (!have_beside && !have_installed)) return 1;
    LauncherFolders chosen = *out;
    chosen.installed = 1;
    if (!xdg_folder(data_home, home, ".local/share", chosen.work) ||
        !xdg_folder(config_home, home, ".config", chosen.settings)) {
        return 0;
    }
    *out = chosen;
    return 1;
}

int32_t platform_enter_launcher_folders(LauncherFolders* out, char* why, int32_t why_size) {
    char program[kPathMax];
    if (platform_program_folder(program, sizeof program) == 0) program[0] = 0;
    if (why_size > 0) why[0] = 0;
    int32_t ok = launcher_folders_choose(program, std::getenv("XDG_DATA_HOME"),
                                         std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), out);
    if (!ok) {
        std::snprintf(why, static_cast<size_t>(why_size),
                      "neither XDG_DATA_HOME nor HOME names a folder");
    } else if (out->installed) {
        const char* failed = !make_folders(out->work)       ? out->work
                             : !make_folders(out->settings) ? out->settings
                             : chdir(out->work) != 0        ? out->work
                                                            : nullptr;
        if (failed != nullptr) {
            std::snprintf(why, static_cast<size_t>(why_size), "%s: %s", failed,
                          std::strerror(errno));
            ok = 0;
        }
    }
    // Else the program's folder, as a portable launcher has it (with the assets found).
    if (!ok) {
        char assets[kPathMax];
        (void)copy(assets, out->assets);
        portable(program, assets, out);
    }
    if (!out->installed) {
        if (out->work[0] != 0) (void)platform_set_current_folder(out->work);
    } else {
        // The build script reads its settings in its current folder: each is a link there to
        // the settings folder (unless a file of that name is already there), which finds what
        // the user writes there, also later.
        for (const char* name : kLauncherSettingFiles) {
            char link[kPathMax];
            char target[kPathMax];
            if (join(link, out->work, name) && join(target, out->settings, name) && !exists(link)) {
                (void)symlink(target, link);
            }
        }
        // The build script also runs files of the assets (the web server, CMake toolchain
        // files) by their path from its current folder: "assets" there is a link to the
        // installed ones, made again when the installation moved.
        char link[kPathMax];
        if (join(link, out->work, "assets")) {
            char target[kPathMax];
            const ssize_t n = readlink(link, target, sizeof target - 1);
            if (n >= 0) target[n] = 0;
            if (n >= 0 && std::strcmp(target, out->assets) != 0) (void)unlink(link);
            if (!exists(link)) (void)symlink(out->assets, link);
        }
    }
    launcher_folders_set(*out);
    return ok;
}

} // namespace lq
