// The update thread's wait on Windows: an event that shell_wake sets, and the output pipes of the
// command processors the launcher still holds. Anonymous pipes cannot be waited on, so while one
// is watched the wait looks into it every few milliseconds; a look costs microseconds and draws
// nothing.
#pragma once

#include <windows.h>

namespace lq {

// The output pipe of a running command processor: its data ends a wait. Removed before the
// pipe closes or when the launcher lets go of the processor, whichever comes first.
void wait_watch_output(HANDLE pipe);
void wait_forget_output(HANDLE pipe);

} // namespace lq
