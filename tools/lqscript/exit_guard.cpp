#include "exit_guard.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>

#include <thread>
#endif

namespace lq::lqscript {

namespace {

std::atomic<void (*)(int)> before_signal_end{nullptr};

void end_processors() {
    platform_process_terminate_all();
}

// The guard takes the signals itself, so the downloads' own handlers never see them: their
// temporary files are removed here.
void end_all() {
    end_processors();
    platform_download_discard_temporaries();
}

#ifdef _WIN32

BOOL WINAPI on_console_event(DWORD) {
    if (auto* hook = before_signal_end.load()) hook(SIGINT);
    end_all();
    std::fflush(stdout);
    return FALSE; // the default handler ends the program
}

#else

void take_signals(sigset_t signals) {
    int taken = 0;
    while (sigwait(&signals, &taken) != 0) {
    }
    if (auto* hook = before_signal_end.load()) hook(taken);
    end_all();
    std::fflush(stdout);
    // The signal ends the program as it would have without the guard.
    signal(taken, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, taken);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(taken);
    std::_Exit(128 + taken);
}

#endif

} // namespace

void exit_guard_install() {
    std::atexit(end_processors);
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Held back in every thread started from here on; only the guard's thread takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(take_signals, signals).detach();
#endif
}

void exit_guard_before_signal_end(void (*hook)(int signal_number)) {
    before_signal_end.store(hook);
}

} // namespace lq::lqscript
