// The command processor on POSIX systems: /bin/sh with its standard input and output on pipes.
//
// The launcher's read end is non-blocking so that the update thread never waits for output. A
// waiter thread blocks in waitpid; when the shell ends it closes the input pipe under the
// record's lock (so never in the middle of a write) and publishes the "ended" mark. The output
// pipe stays open until its last bytes have been read, so the end of a command's output is
// never lost; it closes at the end of the data or when the record goes.
//
// The shell leads a process group of its own, so that everything it starts can be ended with it
// (platform_process_terminate) and a Ctrl-C in the terminal reaches only the launcher, which
// decides what happens to the commands.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/wait.h"

namespace lq {

// The program every command runs in. A fixed setting of the launcher, like its asset paths.
constexpr const char* kCommandProcessor = "/bin/sh";

struct PlatformProcess {
    std::mutex lock;
    int read_fd = -1;  // the launcher's end of the child's output
    int write_fd = -1; // the launcher's end of the child's input
    pid_t pid = -1;    // also the number of the shell's process group
    std::atomic<int> ended{0};
    std::atomic<int> group_gone{0}; // set once terminate has seen the group empty
    // Two owners: the launcher (until platform_process_release) and the waiter thread.
    std::atomic<int> owners{2};
    PlatformProcess* next_started = nullptr; // the program's list of processors

    ~PlatformProcess() {
        if (read_fd >= 0) close(read_fd);
        if (write_fd >= 0) close(write_fd);
    }
};

namespace {

// Every processor record of the program, so that all of them can be ended on the way out. A
// record leaves the list (under its lock) before it is freed.
std::mutex processor_list_lock;
PlatformProcess* processor_list = nullptr;

void drop_owner(PlatformProcess* process) {
    if (process->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        std::lock_guard<std::mutex> guard(processor_list_lock);
        for (PlatformProcess** link = &processor_list; *link != nullptr;
             link = &(*link)->next_started) {
            if (*link == process) {
                *link = process->next_started;
                break;
            }
        }
    }
    delete process;
}

void wait_for_end(PlatformProcess* process) {
    int status = 0;
    while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> guard(process->lock);
        close(process->write_fd);
        process->write_fd = -1;
        process->ended.store(1, std::memory_order_release);
    }
    // A group left empty by the shell's end may soon carry a stranger's number: it is never
    // signalled again.
    if (kill(-process->pid, 0) != 0 && errno == ESRCH) {
        process->group_gone.store(1, std::memory_order_release);
    }
    drop_owner(process);
}

void close_pair(int fds[2]) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
}

} // namespace

PlatformProcess* platform_process_start() {
    // A write into a pipe whose reader has gone must fail, not end the launcher.
    signal(SIGPIPE, SIG_IGN);

    int input[2] = {-1, -1};  // child reads input[0], the launcher writes input[1]
    int output[2] = {-1, -1}; // the launcher reads output[0], the child writes output[1]
    if (pipe2(input, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close_pair(input);
        return nullptr;
    }
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0 || fcntl(output[0], F_SETFL, O_NONBLOCK) != 0) {
        if (null_fd >= 0) close(null_fd);
        close_pair(input);
        close_pair(output);
        return nullptr;
    }

    pid_t pid = fork();
    if (pid < 0) {
        close(null_fd);
        close_pair(input);
        close_pair(output);
        return nullptr;
    }
    if (pid == 0) {
        // Child: a process group of its own; the pipes become standard input and output,
        // standard error goes nowhere.
        setpgid(0, 0);
        // The launcher may hold signals back for a thread of its own; the commands get them.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(input[0], 0);
        dup2(output[1], 1);
        dup2(null_fd, 2);
        execl(kCommandProcessor, kCommandProcessor, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Also from this side, so that the group exists before anyone signals it.
    setpgid(pid, pid);
    close(null_fd);
    close(input[0]);
    close(output[1]);

    auto* process = new PlatformProcess;
    process->read_fd = output[0];
    process->write_fd = input[1];
    process->pid = pid;
    {
        std::lock_guard<std::mutex> guard(processor_list_lock);
        process->next_started = processor_list;
        processor_list = process;
    }
    // Its output wakes the update thread from its wait.
    wait_watch_output(process->read_fd);
    std::thread(wait_for_end, process).detach();
    return process;
}

int32_t platform_process_read(PlatformProcess* process, void* buffer, int32_t size) {
    if (process == nullptr || size <= 0) return 0;
    std::lock_guard<std::mutex> guard(process->lock);
    if (process->read_fd < 0) return 0;
    ssize_t n;
    do {
        n = read(process->read_fd, buffer, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        // End of the data: every writer has closed its end.
        wait_forget_output(process->read_fd);
        close(process->read_fd);
        process->read_fd = -1;
    }
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

void platform_process_write(PlatformProcess* process, const void* data, int32_t size) {
    if (process == nullptr || size <= 0) return;
    std::lock_guard<std::mutex> guard(process->lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0 && process->write_fd >= 0) {
        ssize_t n = write(process->write_fd, bytes, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<int32_t>(n);
    }
}

int32_t platform_process_ended(PlatformProcess* process) {
    return process == nullptr || process->ended.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

namespace {

// True while a process of the group can still act. A member that has ended but was not reaped
// yet (an orphan whose new parent is slow to collect it) no longer counts: where the system
// lists its processes, their states are read; elsewhere any member counts.
bool group_alive(pid_t group) {
    if (kill(-group, 0) != 0 && errno != EPERM) return false;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return true;
    bool alive = false;
    while (!alive) {
        dirent* entry = readdir(processes);
        if (entry == nullptr) break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char path[sizeof entry->d_name + 16];
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE* file = fopen(path, "re");
        if (file == nullptr) continue;
        char line[512];
        size_t n = fread(line, 1, sizeof line - 1, file);
        fclose(file);
        line[n] = '\0';
        // "pid (name) state parent group ...": the name may hold anything, so read after ')'.
        const char* name_end = strrchr(line, ')');
        char state = 0;
        long parent = 0, member_group = 0;
        if (name_end != nullptr &&
            sscanf(name_end + 1, " %c %ld %ld", &state, &parent, &member_group) == 3 &&
            member_group == group && state != 'Z' && state != 'X') {
            alive = true;
        }
    }
    closedir(processes);
    return alive;
}

} // namespace

void platform_process_terminate(PlatformProcess* process) {
    if (process == nullptr || process->group_gone.load(std::memory_order_acquire) != 0) return;
    const pid_t group = process->pid;
    // A polite request first; whatever is still there after the grace is killed. The group's
    // number stays reserved while it has members, so the signals cannot reach a stranger.
    constexpr int kGraceSteps = 50; // 50 x 10 ms
    kill(-group, SIGTERM);
    for (int i = 0; i < kGraceSteps && group_alive(group); ++i)
        platform_sleep_ms(10);
    if (group_alive(group)) kill(-group, SIGKILL);
    // The waiter reaps the shell; once it has, the record says "ended" as after an exit.
    for (int i = 0; i < 200 && process->ended.load(std::memory_order_acquire) == 0; ++i) {
        platform_sleep_ms(5);
    }
    if (!group_alive(group)) process->group_gone.store(1, std::memory_order_release);
}

void platform_process_terminate_all() {
    // Records cannot be freed meanwhile: freeing one takes the list's lock first.
    std::lock_guard<std::mutex> guard(processor_list_lock);
    for (PlatformProcess* process = processor_list; process != nullptr;
         process = process->next_started) {
        platform_process_terminate(process);
    }
}

void platform_process_release(PlatformProcess* process) {
    if (process == nullptr) return;
    {
        // Nobody reads a forgotten processor's output: it must not keep ending the waits.
        std::lock_guard<std::mutex> guard(process->lock);
        if (process->read_fd >= 0) wait_forget_output(process->read_fd);
    }
    drop_owner(process);
}

} // namespace lq
