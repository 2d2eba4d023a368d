// Every way out of lqscript ends the command processors it started, with everything they
// started: a normal end, a call of exit, and an interrupt or termination request from outside
// (which also removes the temporary files of running downloads).
#pragma once

namespace lq::lqscript {

// Call first in main, before any thread starts. On POSIX, SIGINT, SIGTERM and SIGHUP are then
// taken by a thread of their own, which ends the processors and lets the signal end the program
// as it would have (so the caller still sees which signal it was); on Windows the console's
// Ctrl-C, Ctrl-Break and close events do the same.
void exit_guard_install();

// `hook` (none: no hook) is called on the guard's thread with the signal's number (SIGINT for
// Windows' console events) before the processors are ended, so that a state of the terminal can
// be put back and the way out announced.
void exit_guard_before_signal_end(void (*hook)(int signal_number));

} // namespace lq::lqscript
