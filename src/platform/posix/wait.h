// The update thread's wait on POSIX systems: an event counter that shell_wake raises, and the
// output pipes of the command processors the launcher still holds, all in one poll.
#pragma once

namespace lq {

// The output pipe of a running command processor: its data ends a wait. Removed before the
// pipe closes or when the launcher lets go of the processor, whichever comes first.
void wait_watch_output(int fd);
void wait_forget_output(int fd);

} // namespace lq
