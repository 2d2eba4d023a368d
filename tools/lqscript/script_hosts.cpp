#include "script_hosts.h"

#include <cstdio>

#include "app/command_runner.h"
#include "app/downloader.h"
#include "app/host_library.h"
#include "commands.h"
#include "platform/platform.h"
#include "run_driver.h"
#include "serve.h"
#include "terminal_console.h"

namespace lq::lqscript {

namespace {

// One driver frame of the host functions' own work; a running download can still wake the
// halted machine.
int32_t poll_hosts(void* user) {
    auto* context = static_cast<HostContext*>(user);
    host_poll(context);
    return context->download.active != nullptr ? 1 : 0;
}

} // namespace

int run_with_hosts(VirtualMachine* vm, MemoryPool* pool, const DebugInfo* debug,
                   const char* function) {
    TerminalConsole terminal;
    terminal_console_init(&terminal, stdout, stdin);
    // Notes a web server that run_webserver leaves running.
    ServeWatch serve;
    const ScriptConsole console =
        serve_watch_console(&serve, terminal_console(&terminal), function);
    HostContext context;
    if (!host_context_init(&context, pool, vm, console)) {
        std::fputs("lqscript: out of memory\n", stderr);
        return kExitRuntimeError;
    }
    host_register_all(&context);
    RunHooks hooks{poll_hosts, &context};
    int code = run_machine(vm, debug, function, &hooks);
    if (code == kExitOk && serve_wanted(&serve, context.cmd.process)) {
        // What the function printed comes before the line that says how to stop the server.
        cmd_drain_output(&context);
        code = serve_until_stopped(&serve, context.cmd.process);
    }
    // The command processor ends with the script, and what it printed before still reaches the
    // terminal, a last line without line break included.
    platform_process_terminate_all();
    download_poll(&context);
    cmd_drain_output(&context);
    std::fflush(stdout);
    host_context_free(&context);
    return code;
}

} // namespace lq::lqscript
