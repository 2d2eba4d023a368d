// Programs started apart from the launcher: an editor on an error's file, the system's opener.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace lq {

namespace {

constexpr int32_t kMostArguments = 64;

void set_why(char* why, int32_t size, const char* what, const char* program, int error) {
    if (why == nullptr || size <= 0) return;
    if (error != 0) {
        snprintf(why, static_cast<size_t>(size), "%s %s: %s", what, program, strerror(error));
    } else {
        snprintf(why, static_cast<size_t>(size), "%s %s", what, program);
    }
}

// Between fork and exec of a program with other threads: system calls only.
[[noreturn]] void run_grandchild(char* const* args, int report) {
    setsid();
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) {
        dup2(null_in, 0);
        if (null_in != 0) close(null_in);
    }
    // The launcher may hold SIGPIPE or SIGCHLD otherwise; the program starts with the defaults.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    execvp(args[0], args);
    const int error = errno;
    ssize_t written = write(report, &error, sizeof error);
    (void)written;
    _exit(127);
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
    char* args[kMostArguments + 1];
    for (int32_t i = 0; i < count; ++i)
        args[i] = const_cast<char*>(argv[i]);
    args[count] = nullptr;
    // The exec's failure comes back through a pipe that the exec itself closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        set_why(why, why_size, "cannot start", argv[0], errno);
        return 0;
    }
    // Two forks: the program is nobody's child here, so it is never left a zombie.
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        set_why(why, why_size, "cannot start", argv[0], error);
        return 0;
    }
    if (child == 0) {
        close(report[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0) run_grandchild(args, report[1]);
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        set_why(why, why_size, "cannot start", argv[0], EAGAIN);
        return 0;
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
        set_why(why, why_size, "cannot run", argv[0], error);
        return 0;
    }
    return 1;
}

int32_t platform_open_with_system(const char* path, char* why, int32_t why_size) {
    // The opener runs what it takes for a program (an executable, a desktop entry) instead of
    // showing it: such a file is refused, so opening a message's file never runs it.
    struct stat status {};
    const size_t length = strlen(path);
    constexpr char kDesktopEntry[] = ".desktop";
    const size_t entry_length = sizeof kDesktopEntry - 1;
    const bool desktop_entry =
        length >= entry_length && strcmp(path + length - entry_length, kDesktopEntry) == 0;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || desktop_entry) {
        set_why(why, why_size, "the system's opener might run it rather than show", "it", 0);
        return 0;
    }
#if defined(__APPLE__)
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    const char* argv[] = {opener, path};
    return platform_spawn_detached(argv, 2, why, why_size);
}

const char* platform_environment(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

int32_t platform_absolute_path(const char* path, char* out, int32_t size) {
    char resolved[PATH_MAX];
    if (path == nullptr || path[0] == '\0' || realpath(path, resolved) == nullptr) return 0;
    const size_t length = strlen(resolved);
    if (length + 1 > static_cast<size_t>(size)) return 0;
    memcpy(out, resolved, length + 1);
    return static_cast<int32_t>(length);
}

} // namespace lq
