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
//
// Nothing of the group outlives the program, however the program ends (SIGKILL included): the
// shell gets SIGKILL when the program goes (PR_SET_PDEATHSIG), and a watcher process joins the
// group and holds the read end of a pipe whose only writer is the program. When the program
// ends, the pipe reports its end and the watcher ends the group, itself last. While the program
// lives, the watcher keeps the group's number from being reused and leaves once no other member
// is left (a web server started in the background keeps it there).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/wait.h"

namespace lq {

// The program every command runs in. A fixed setting of the launcher, like its asset paths.
constexpr const char* kCommandProcessor = "/bin/sh";

namespace {

// The watcher of one processor's group, shared by the processor's record and the thread that
// reaps the watcher; the last of the two frees it.
struct GroupWatcher {
    std::mutex lock;
    pid_t pid = -1;
    bool reaped = false; // once set, the number may belong to a stranger: never signalled
    std::condition_variable reaped_changed; // told once `reaped` is set
    int program_end = -1;                   // the pipe's write end, the program's alone
    std::atomic<int> owners{2};
};

void drop_watcher(GroupWatcher* watcher) {
    if (watcher != nullptr && watcher->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete watcher;
    }
}

} // namespace

struct PlatformProcess {
    std::mutex lock;
    int read_fd = -1;  // the launcher's end of the child's output
    int write_fd = -1; // the launcher's end of the child's input
    pid_t pid = -1;    // also the number of the shell's process group
    std::atomic<int> ended{0};
    // Set by the waiter as soon as the shell has ended, before it takes the lock: a write that
    // waits for room in the input pipe under the lock gives up on it.
    std::atomic<int> shell_gone{0};
    std::atomic<int> group_gone{0}; // set once terminate has seen the group empty
    // Set once the waiter has looked at the group after the shell's end, with group_gone
    // already set when it found the group empty; terminate waits for that answer.
    std::mutex check_lock;
    std::condition_variable check_signal;
    bool group_checked = false;
    // Two owners: the launcher (until platform_process_release) and the waiter thread.
    std::atomic<int> owners{2};
    PlatformProcess* next_started = nullptr; // the program's list of processors
    GroupWatcher* watcher = nullptr;         // none when no watcher could be started

    ~PlatformProcess() {
        if (read_fd >= 0) close(read_fd);
        if (write_fd >= 0) close(write_fd);
        drop_watcher(watcher);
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

// ---- The group's watcher --------------------------------------------------------------------
//
// It runs between fork and _exit of a program that has other threads, so it makes system calls
// only: no allocation, no stdio, no locks.

struct ProcEntry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Reads "/proc/<pid>/stat" of the process named `pid_text`; its state and its group, or false.
bool read_member(const char* pid_text, char* state, long* group) {
    char path[64] = "/proc/";
    int at = 6;
    for (const char* c = pid_text; *c != '\0' && at < 50; ++c)
        path[at++] = *c;
    const char tail[] = "/stat";
    for (const char c : tail)
        path[at++] = c;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char line[512];
    ssize_t n = read(fd, line, sizeof line - 1);
    close(fd);
    if (n <= 0) return false;
    // "pid (name) state parent group ...": the name may hold anything, so read after the last ')'.
    int close_at = -1;
    for (ssize_t i = 0; i < n; ++i) {
        if (line[i] == ')') close_at = static_cast<int>(i);
    }
    if (close_at < 0 || close_at + 3 >= n) return false;
    *state = line[close_at + 2];
    int field = 0; // 0 state, 1 parent, 2 group
    long value = 0;
    for (ssize_t i = close_at + 2; i < n; ++i) {
        if (line[i] == ' ') {
            if (field == 2) break;
            ++field;
            value = 0;
        } else if (field >= 1) {
            if (line[i] < '0' || line[i] > '9') return false;
            value = value * 10 + (line[i] - '0');
        }
    }
    if (field != 2) return false;
    *group = value;
    return true;
}

// True while a process of `group` other than `ignored` can still act. A member that has ended
// but was not reaped yet (an orphan whose new parent is slow to collect it) no longer counts.
// Without /proc any member counts.
bool group_alive(pid_t group, pid_t ignored) {
    if (kill(-group, 0) != 0 && errno != EPERM) return false;
    int folder = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return true;
    alignas(8) char entries[4096];
    bool alive = false;
    while (!alive) {
        long n = syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (n <= 0) break;
        for (long at = 0; at < n && !alive;) {
            const auto* entry = reinterpret_cast<const ProcEntry*>(entries + at);
            at += entry->length;
            if (entry->name[0] < '1' || entry->name[0] > '9') continue;
            long pid = 0;
            for (const char* c = entry->name; *c >= '0' && *c <= '9'; ++c)
                pid = pid * 10 + (*c - '0');
            // The group's number alone is one system call; the status (to leave out a member
            // that has ended) is read for members only.
            if (pid == ignored || getpgid(static_cast<pid_t>(pid)) != group) continue;
            char state = 0;
            long member_group = 0;
            if (read_member(entry->name, &state, &member_group) && member_group == group &&
                state != 'Z' && state != 'X') {
                alive = true;
            }
        }
    }
    close(folder);
    return alive;
}

void pause_ms(long milliseconds) {
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// The watcher's whole life, in the child of a fork.
[[noreturn]] void watch_group(pid_t group, int program_end_reader) {
    if (setpgid(0, group) != 0) _exit(0); // the group is gone already
    // Only SIGKILL ends it: the group's own signals (a polite SIGTERM, a script's `kill 0`)
    // leave it in place to keep the promise.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2})
        sigaction(number, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Every other descriptor goes: it must hold no pipe of the program open, no other
    // watcher's writer above all.
    if (program_end_reader != 3) {
        dup2(program_end_reader, 3);
        close(program_end_reader);
    }
    int null_fd = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) {
        if (null_fd >= 0 && null_fd != fd) dup2(null_fd, fd);
    }
    if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
        for (int fd = 4; fd < 4096; ++fd)
            close(fd);
    }
    const pid_t self = getpid();
    for (;;) {
        pollfd end{3, POLLIN, 0};
        int ready = poll(&end, 1, 1000);
        if (ready > 0) {
            // Nobody writes to the pipe: readable means its writer, the program, has gone.
            kill(-group, SIGTERM);
            for (int i = 0; i < 25 && group_alive(group, self); ++i)
                pause_ms(20);
            kill(-group, SIGKILL); // this ends the watcher too
            _exit(0);
        }
        if (ready == 0 && !group_alive(group, self)) _exit(0);
    }
}

void reap_watcher(GroupWatcher* watcher) {
    // Waits without reaping, so that the number is still the watcher's while terminate may
    // signal it; then reaps under the lock.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(watcher->pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> guard(watcher->lock);
        int status = 0;
        while (waitpid(watcher->pid, &status, 0) < 0 && errno == EINTR) {
        }
        watcher->reaped = true;
        close(watcher->program_end);
        watcher->program_end = -1;
    }
    watcher->reaped_changed.notify_all();
    drop_watcher(watcher);
}

// Starts the watcher of the shell's group; none when no watcher could be started (the group
// then lives as long as its members do).
GroupWatcher* start_watcher(pid_t group) {
    int end[2] = {-1, -1};
    if (pipe2(end, O_CLOEXEC) != 0) return nullptr;
    pid_t pid = fork();
    if (pid == 0) watch_group(group, end[0]);
    close(end[0]);
    if (pid < 0) {
        close(end[1]);
        return nullptr;
    }
    // Also from this side, so that the watcher is in the group when the caller goes on.
    setpgid(pid, group);
    auto* watcher = new GroupWatcher;
    watcher->pid = pid;
    watcher->program_end = end[1];
    std::thread(reap_watcher, watcher).detach();
    return watcher;
}

// Ends the watcher of a group whose other members are gone.
void end_watcher(GroupWatcher* watcher) {
    if (watcher == nullptr) return;
    std::unique_lock<std::mutex> guard(watcher->lock);
    if (!watcher->reaped) kill(watcher->pid, SIGKILL);
    // Reaped within a millisecond or two once killed; a second at the most.
    watcher->reaped_changed.wait_for(guard, std::chrono::seconds(1),
                                     [watcher] { return watcher->reaped; });
}

pid_t watcher_pid(const PlatformProcess* process) {
    return process->watcher != nullptr ? process->watcher->pid : -1;
}

void wait_for_end(PlatformProcess* process) {
    int status = 0;
    while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    process->shell_gone.store(1, std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(process->lock);
        close(process->write_fd);
        process->write_fd = -1;
        process->ended.store(1, std::memory_order_release);
    }
    // A group left empty by the shell's end may soon carry a stranger's number: it is never
    // signalled again. (Its watcher keeps the number while it lives, and leaves soon.)
    if (!group_alive(process->pid, watcher_pid(process))) {
        process->group_gone.store(1, std::memory_order_release);
    }
    {
        std::lock_guard<std::mutex> guard(process->check_lock);
        process->group_checked = true;
        process->check_signal.notify_all();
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
    // Both of the launcher's ends are non-blocking: a read never waits, and a write waits for
    // room only while the shell lives.
    if (null_fd < 0 || fcntl(output[0], F_SETFL, O_NONBLOCK) != 0 ||
        fcntl(input[1], F_SETFL, O_NONBLOCK) != 0) {
        if (null_fd >= 0) close(null_fd);
        close_pair(input);
        close_pair(output);
        return nullptr;
    }

    // Carries the reason when the shell cannot be started; closed by a successful exec.
    int started[2] = {-1, -1};
    if (pipe2(started, O_CLOEXEC) != 0) {
        close(null_fd);
        close_pair(input);
        close_pair(output);
        return nullptr;
    }
    const pid_t program = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(null_fd);
        close_pair(input);
        close_pair(output);
        close_pair(started);
        return nullptr;
    }
    if (pid == 0) {
        // Child: a process group of its own; the pipes become standard input and output,
        // standard error goes nowhere.
        setpgid(0, 0);
        // Ends with the program (strictly: with the thread that started it, which in every
        // program here lives as long as the program). A program already gone meanwhile is
        // seen in the parent's number.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != program) _exit(127);
        // The launcher may hold signals back for a thread of its own; the commands get them.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(input[0], 0);
        dup2(output[1], 1);
        dup2(null_fd, 2);
        execl(kCommandProcessor, kCommandProcessor, static_cast<char*>(nullptr));
        const int reason = errno;
        ssize_t ignored = write(started[1], &reason, sizeof reason);
        (void)ignored;
        _exit(127);
    }
    // Also from this side, so that the group exists before anyone signals it.
    setpgid(pid, pid);
    close(null_fd);
    close(input[0]);
    close(output[1]);
    close(started[1]);
    // A shell that cannot be started is a failed start, not a processor that ends at once.
    int reason = 0;
    ssize_t got;
    do {
        got = read(started[0], &reason, sizeof reason);
    } while (got < 0 && errno == EINTR);
    close(started[0]);
    if (got > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(input[1]);
        close(output[0]);
        return nullptr;
    }

    auto* process = new PlatformProcess;
    process->read_fd = output[0];
    process->write_fd = input[1];
    process->pid = pid;
    process->watcher = start_watcher(pid);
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
        if (n < 0 && errno == EAGAIN) {
            // The pipe is full: the shell reads it when its current command is done. A shell
            // that has died never will, even while a command it left holds the pipe open.
            if (process->shell_gone.load(std::memory_order_acquire) != 0) return;
            pollfd room{process->write_fd, POLLOUT, 0};
            (void)poll(&room, 1, 20);
            continue;
        }
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<int32_t>(n);
    }
}

int32_t platform_process_ended(PlatformProcess* process) {
    return process == nullptr || process->ended.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

namespace {

// Waits until the waiter has looked at the group after the shell's end, at most until
// `deadline`; true when it has.
bool wait_group_checked(PlatformProcess* process, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(process->check_lock);
    return process->check_signal.wait_until(guard, deadline,
                                            [process] { return process->group_checked; });
}

} // namespace

void platform_process_terminate(PlatformProcess* process) {
    if (process == nullptr) return;
    // The waiter looks at the group as soon as it has reaped the shell, and a group it found
    // empty stays empty (a group takes members only from its members). Its answer is used
    // rather than a second look of our own: a look reads every process's status.
    const auto now = std::chrono::steady_clock::now;
    const bool shell_ended = process->ended.load(std::memory_order_acquire) != 0;
    if (shell_ended) wait_group_checked(process, now() + std::chrono::seconds(1));
    if (process->group_gone.load(std::memory_order_acquire) != 0) return;
    const pid_t group = process->pid;
    const pid_t watcher = watcher_pid(process);
    // A polite request first; whatever is still there after the grace is killed. The group's
    // number stays reserved while it has members, so the signals cannot reach a stranger.
    const auto grace_end = now() + std::chrono::milliseconds(500);
    kill(-group, SIGTERM);
    bool alive = true;
    // A shell that was still running usually ends at once: the waiter's look then tells.
    if (!shell_ended && wait_group_checked(process, grace_end)) {
        alive = process->group_gone.load(std::memory_order_acquire) == 0;
    }
    if (alive) alive = group_alive(group, watcher);
    while (alive && now() < grace_end) {
        platform_sleep_ms(10);
        alive = group_alive(group, watcher);
    }
    if (alive) kill(-group, SIGKILL);
    // The waiter reaps the shell; once it has, the record says "ended" as after an exit.
    for (int i = 0; i < 1000 && process->ended.load(std::memory_order_acquire) == 0; ++i) {
        platform_sleep_ms(1);
    }
    // The commands are gone: the watcher has nothing left to watch.
    end_watcher(process->watcher);
    if (!group_alive(group, -1)) process->group_gone.store(1, std::memory_order_release);
}

void platform_process_terminate_all() {
    // Records cannot be freed meanwhile: freeing one takes the list's lock first.
    std::lock_guard<std::mutex> guard(processor_list_lock);
    for (PlatformProcess* process = processor_list; process != nullptr;
         process = process->next_started) {
        platform_process_terminate(process);
    }
}

void platform_process_wait_group(PlatformProcess* process) {
    if (process == nullptr) return;
    if (GroupWatcher* watcher = process->watcher) {
        // The watcher leaves once nothing else is left in the group, or when terminate ends it
        // after the group.
        std::unique_lock<std::mutex> guard(watcher->lock);
        watcher->reaped_changed.wait(guard, [watcher] { return watcher->reaped; });
        return;
    }
    // Without a watcher nothing announces the end: the group is looked at every 100 ms.
    while (process->group_gone.load(std::memory_order_acquire) == 0 &&
           group_alive(process->pid, -1)) {
        platform_sleep_ms(100);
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
