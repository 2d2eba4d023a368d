// The command processor on POSIX systems: /bin/sh with its standard input and output on pipes.
//
// The launcher's read end is non-blocking so that the update thread never waits for output. A
// waiter thread blocks in waitpid; when the shell ends it closes the input pipe under the
// record's lock (so never in the middle of a write) and publishes the "ended" mark. The output
// pipe stays open until its last bytes have been read, so the end of a command's output is
// never lost; it closes at the end of the data or when the record goes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/wait.h"

namespace lq {

// The program every command runs in. A fixed setting of the launcher, like its asset paths.
constexpr const char* kCommandProcessor = "/bin/sh";

struct PlatformProcess {
    std::mutex lock;
    int read_fd = -1;   // the launcher's end of the child's output
    int write_fd = -1;  // the launcher's end of the child's input
    pid_t pid = -1;
    std::atomic<int> ended{0};
    // Two owners: the launcher (until platform_process_release) and the waiter thread.
    std::atomic<int> owners{2};

    ~PlatformProcess() {
        if (read_fd >= 0) close(read_fd);
        if (write_fd >= 0) close(write_fd);
    }
};

namespace {

void drop_owner(PlatformProcess* process) {
    if (process->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete process;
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
    drop_owner(process);
}

void close_pair(int fds[2]) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
}

}  // namespace

PlatformProcess* platform_process_start() {
    // A write into a pipe whose reader has gone must fail, not end the launcher.
    signal(SIGPIPE, SIG_IGN);

    int input[2] = {-1, -1};   // child reads input[0], the launcher writes input[1]
    int output[2] = {-1, -1};  // the launcher reads output[0], the child writes output[1]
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
        // Child: the pipes become standard input and output, standard error goes nowhere.
        signal(SIGPIPE, SIG_DFL);
        dup2(input[0], 0);
        dup2(output[1], 1);
        dup2(null_fd, 2);
        execl(kCommandProcessor, kCommandProcessor, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(null_fd);
    close(input[0]);
    close(output[1]);

    auto* process = new PlatformProcess;
    process->read_fd = output[0];
    process->write_fd = input[1];
    process->pid = pid;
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

void platform_process_release(PlatformProcess* process) {
    if (process == nullptr) return;
    {
        // Nobody reads a forgotten processor's output: it must not keep ending the waits.
        std::lock_guard<std::mutex> guard(process->lock);
        if (process->read_fd >= 0) wait_forget_output(process->read_fd);
    }
    drop_owner(process);
}

}  // namespace lq
