// The command processor behind `opencmd`, `runcmd` and `cmdisdone`: one at a time, fed through
// its input pipe, its output read every frame without blocking and printed line by line.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "platform/platform.h"

namespace lq {

struct HostContext;

struct CommandRunner {
    PlatformProcess* process; // none when no processor was started or it was forgotten
    String pending;           // output received but not yet printed
};

// Reads of at most this many bytes; a line without a separator is printed in pieces this long.
constexpr int32_t kCommandReadSize = 8190;
constexpr int32_t kCommandLinePiece = 8191;
// Reads per frame at the most: a processor that writes without pause (a `cat` of a large file)
// is read over several frames instead of holding the update thread and growing the pending text
// until the pool runs out.
constexpr int32_t kCommandReadsPerFrame = 32;

[[nodiscard]] int32_t cmd_init(MemoryPool* pool, CommandRunner* runner);
// Asks a running processor to exit and waits until it has (200 ms at the most), clears the
// console and starts a new one. Without a running processor it waits for nothing.
[[nodiscard]] int32_t cmd_open(HostContext* context);
void cmd_write_text(HostContext* context, const char* text);
// 1 once the processor has ended; its remaining output has then been printed.
int32_t cmd_is_done(HostContext* context);
// Ends a running processor and everything it started; 1 when one was running. The script sees
// it end through cmd_is_done, and the output it wrote so far is still printed.
int32_t cmd_cancel(HostContext* context);
// Once per frame, after the script step; 1 when something was read.
int32_t cmd_poll_output(HostContext* context);
// Reads and prints all that an ended processor left, a last line without separator included.
void cmd_drain_output(HostContext* context);
// Prints what `pending` holds by the line rules; exposed for the tests of those rules.
void cmd_print_lines(HostContext* context, int32_t read_something);

} // namespace lq
