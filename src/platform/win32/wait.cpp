/*
 * Blocks the caller until shell_wake sets the event, a watched pipe has output or can no longer be
 * peeked, or the time-out runs out. One Waiter, built on first use, holds the event and the pipe
 * list; the lock guards the list and is not held while waiting. Pipes are only peeked at, so
 * unread output ends the next wait at its first look.
 */
#include "platform/win32/wait.h"

#include <cstdint>

#include "gui/frame.h"
#include "platform/platform.h"
#include "platform/shared/shared.h"

namespace lq {

namespace {

constexpr int kMaxWatched = 8;
// How often a watched pipe is looked into while the update thread waits.
constexpr DWORD kPipeLookMs = 10;

struct Waiter {
    CRITICAL_SECTION lock;
    HANDLE wake;
    HANDLE watched[kMaxWatched];
    int watched_count;
};

Waiter& waiter() {
    static Waiter instance = [] {
        Waiter w{};
        InitializeCriticalSection(&w.lock);
        // Auto-reset and unset at first: a wake sent before a wait is kept for it, and several
        // merge into one.
        w.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        return w;
    }();
    return instance;
}

// Data waiting, or a pipe whose writer has gone (its end must be read to be noticed).
bool any_output(Waiter& w) {
    EnterCriticalSection(&w.lock);
    bool found = false;
    for (int i = 0; i < w.watched_count && !found; ++i) {
        DWORD available = 0;
        if (PeekNamedPipe(w.watched[i], nullptr, 0, nullptr, &available, nullptr) == 0 ||
            available > 0) {
            found = true;
        }
    }
    LeaveCriticalSection(&w.lock);
    return found;
}

bool watching(Waiter& w) {
    EnterCriticalSection(&w.lock);
    bool any = w.watched_count > 0;
    LeaveCriticalSection(&w.lock);
    return any;
}

} // namespace

void wait_watch_output(HANDLE pipe) {
    Waiter& w = waiter();
    EnterCriticalSection(&w.lock);
    if (w.watched_count < kMaxWatched) w.watched[w.watched_count++] = pipe;
    LeaveCriticalSection(&w.lock);
}

void wait_forget_output(HANDLE pipe) {
    Waiter& w = waiter();
    EnterCriticalSection(&w.lock);
    for (int i = 0; i < w.watched_count; ++i) {
        if (w.watched[i] == pipe) {
            // The last entry fills the gap, so the list keeps no order.
            w.watched[i] = w.watched[--w.watched_count];
            break;
        }
    }
    LeaveCriticalSection(&w.lock);
}

void shell_wake() {
    Waiter& w = waiter();
    if (w.wake != nullptr) SetEvent(w.wake);
}

void shell_wait(uint32_t timeout_ms) {
    Waiter& w = waiter();
    if (w.wake == nullptr) {
        // Without the event a wait could miss input: no longer than a frame then.
        Sleep(timeout_ms < 16 ? timeout_ms : 16);
        return;
    }
    const DWORD start = platform_clock_ms();
    for (;;) {
        DWORD remaining = INFINITE;
        if (timeout_ms != kFrameWaitForever) {
            // Unsigned subtraction survives a clock wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
            const DWORD spent = platform_clock_ms() - start;
            if (spent >= timeout_ms) return;
            remaining = timeout_ms - spent;
        }
        const bool look = watching(w);
        // With a pipe watched, 25 ms are waited as about 10, 10 and 5; INFINITE, the largest
        // DWORD, is cut to 10 as well.
        const DWORD slice = look && remaining > kPipeLookMs ? kPipeLookMs : remaining;
        if (WaitForSingleObject(w.wake, slice) == WAIT_OBJECT_0) return;
        if (look && any_output(w)) return;
    }
}

} // namespace lq
