#include "app/command_runner.h"

#include "app/host_library.h"
#include "foundation/bytes.h"

namespace lq {

namespace {

bool is_separator(char c) {
    return c == '\n' || c == '\r';
}

void print_line(HostContext* context, const char* text) {
    context->console.print(context->console.user, text);
}

} // namespace

int32_t cmd_init(MemoryPool* pool, CommandRunner* runner) {
    runner->process = nullptr;
    return string_init(pool, &runner->pending);
}

int32_t cmd_open(HostContext* context) {
    CommandRunner& cmd = context->cmd;
    // Only a processor that still runs is waited for: until it has gone, 200 ms at the most.
    if (cmd.process != nullptr && !platform_process_ended(cmd.process)) {
        static const char kExit[] = "exit\n";
        platform_process_write(cmd.process, kExit, sizeof kExit - 1);
        constexpr uint32_t kStepMs = 2;
        for (uint32_t waited = 0; waited < 200 && !platform_process_ended(cmd.process);
             waited += kStepMs) {
            platform_sleep_ms(kStepMs);
        }
    }
    // The old processor is forgotten; its waiter releases it when it ends.
    platform_process_release(cmd.process);
    cmd.process = nullptr;
    context->console.clear(context->console.user);
    cmd.process = platform_process_start();
    return cmd.process != nullptr ? 1 : 0;
}

void cmd_write_text(HostContext* context, const char* text) {
    platform_process_write(context->cmd.process, text, text_length(text));
}

int32_t cmd_is_done(HostContext* context) {
    if (!platform_process_ended(context->cmd.process)) return 0;
    // What the processor wrote comes before anything the script prints once it knows the end.
    cmd_drain_output(context);
    return 1;
}

void cmd_drain_output(HostContext* context) {
    // An ended processor writes nothing more, so its pipe empties; a command it left running in
    // the background might not stop writing, hence the bound.
    constexpr int32_t kMostFrames = 64;
    for (int32_t frame = 0; frame < kMostFrames; ++frame) {
        if (cmd_poll_output(context) == 0) return;
    }
}

int32_t cmd_cancel(HostContext* context) {
    PlatformProcess* process = context->cmd.process;
    if (process == nullptr || platform_process_ended(process)) return 0;
    platform_process_terminate(process);
    return 1;
}

void cmd_print_lines(HostContext* context, int32_t read_something) {
    String& pending = context->cmd.pending;
    if (pending.text == nullptr) return;
    // A partial line (a prompt) is printed once a frame brings nothing new.
    if (!read_something && pending.length > 0) {
        print_line(context, pending.text);
        string_remove_front(&pending, pending.length);
        return;
    }
    // Lines are taken from a moving start; the printed part leaves the text once at the end, so a
    // frame with many lines does not move the rest of the text for each of them.
    char piece[kCommandLinePiece + 1];
    int32_t start = 0;
    while (start < pending.length) {
        const char* rest = pending.text + start;
        int32_t available = pending.length - start;
        int32_t limit = available < kCommandLinePiece ? available : kCommandLinePiece;
        int32_t found = -1;
        for (int32_t i = 0; i < limit; ++i) {
            if (is_separator(rest[i])) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            // A separator at the front is the rest of a CR LF pair or a blank line that an
            // earlier read cut off: it prints no empty line either.
            if (found > 0) {
                mem_copy(piece, rest, found);
                piece[found] = '\0';
                print_line(context, piece);
            }
            // The separator and every further CR or LF go: blank lines print nothing.
            int32_t drop = found;
            while (drop < available && is_separator(rest[drop]))
                ++drop;
            start += drop;
        } else if (limit == kCommandLinePiece) {
            mem_copy(piece, rest, kCommandLinePiece);
            piece[kCommandLinePiece] = '\0';
            print_line(context, piece);
            start += kCommandLinePiece;
        } else {
            break;
        }
    }
    string_remove_front(&pending, start);
}

int32_t cmd_poll_output(HostContext* context) {
    CommandRunner& cmd = context->cmd;
    if (cmd.pending.text == nullptr) {
        // A failed growth left no text: start again rather than lose every later line.
        if (!string_init(context->pool, &cmd.pending)) return 0;
    }
    int32_t read_something = 0;
    if (cmd.process != nullptr) {
        char chunk[kCommandReadSize + 2];
        for (int32_t reads = 0; reads < kCommandReadsPerFrame; ++reads) {
            int32_t n = platform_process_read(cmd.process, chunk, kCommandReadSize);
            if (n <= 0) break;
            chunk[n] = '\0';
            read_something = 1;
            if (!string_cat(&cmd.pending, chunk)) return 0;
        }
    }
    cmd_print_lines(context, read_something);
    return read_something;
}

} // namespace lq
