/*
 * Lets one thread sleep until another thread signals it, a watched pipe has data or a timeout
 * passes. The eventfd and the watch list live in one shared Waiter. shell_wait copies the
 * descriptors under the lock and polls after releasing it, so a sleeping thread does not hold up
 * watching, forgetting or waking. A descriptor added during a poll counts from the next one.
 */
#include "platform/posix/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>

#include "gui/frame.h"
#include "platform/shared/shared.h"

namespace lq {

namespace {

// A handful of processors at a time at most: the launcher holds one, a replaced one is let go.
constexpr int kMaxWatched = 8;

struct Waiter {
    std::mutex lock;
    int wake_fd = -1;
    int watched[kMaxWatched];
    int watched_count = 0;
};

Waiter& waiter() {
    static Waiter instance;
    static std::once_flag made;
    std::call_once(made, [] { instance.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); });
    return instance;
}

} // namespace

void wait_watch_output(int fd) {
    Waiter& w = waiter();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.watched_count < kMaxWatched) w.watched[w.watched_count++] = fd;
}

// The last entry fills the gap, as order does not matter: forgetting 5 in {5, 7, 9} leaves {9, 7}.
// An unlisted descriptor changes nothing.
void wait_forget_output(int fd) {
    Waiter& w = waiter();
    std::lock_guard<std::mutex> guard(w.lock);
    for (int i = 0; i < w.watched_count; ++i) {
        if (w.watched[i] == fd) {
            w.watched[i] = w.watched[--w.watched_count];
            return;
        }
    }
}

void shell_wake() {
    Waiter& w = waiter();
    if (w.wake_fd < 0) return;
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = write(w.wake_fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void shell_wait(uint32_t timeout_ms) {
    Waiter& w = waiter();
    pollfd fds[kMaxWatched + 1];
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        if (w.wake_fd >= 0) fds[count++] = pollfd{w.wake_fd, POLLIN, 0};
        for (int i = 0; i < w.watched_count; ++i)
            fds[count++] = pollfd{w.watched[i], POLLIN, 0};
    }
    const int timeout = timeout_ms == kFrameWaitForever ? -1
                        : timeout_ms > INT_MAX          ? INT_MAX
                                                        : static_cast<int>(timeout_ms);
    // Without the event counter a wait could miss input: wait no longer than a frame then.
    const int bounded = w.wake_fd >= 0 ? timeout : (timeout < 0 || timeout > 16 ? 16 : timeout);
    (void)poll(fds, static_cast<nfds_t>(count), bounded);
    // Reading resets the counter to zero, so several wakes end one wait together. The descriptor
    // is non-blocking, so this returns at once after a timeout too.
    if (w.wake_fd >= 0) {
        uint64_t value = 0;
        (void)read(w.wake_fd, &value, sizeof value);
    }
}

} // namespace lq
