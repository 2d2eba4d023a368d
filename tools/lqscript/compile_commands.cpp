// lqscript compile [--stdlib FILE] SOURCE and lqscript run [--stdlib FILE] SOURCE [FUNCTION]:
// the sources are registered as the launcher registers them (the standard header first, cut
// after 2,047 characters, then the script) and the script named "main" is compiled.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "../common/tool_cli.h"
#include "../common/tool_files.h"
#include "commands.h"
#include "diagnostics.h"
#include "foundation/memory_buffer.h"
#include "foundation/random.h"
#include "platform/platform.h"
#include "run_driver.h"
#include "script/assembler/diagnostic.h"
#include "script/compiler/compile_job.h"
#include "script_hosts.h"

namespace lq::lqscript {

namespace {

constexpr uint32_t kPoolBytes = 64u << 20;
// The launcher keeps this much of its standard header.
constexpr size_t kStdlibLimit = 2047;

#ifndef LQ_ASSETS_FROM_BIN
#define LQ_ASSETS_FROM_BIN "../share/lumenquill/assets"
#endif

// assets/stdlib.h beside the executable, as the launcher looks for it; for an installed lqscript
// the installed assets' stdlib.h.
std::string default_stdlib() {
    char path[4096];
    if (platform_executable_path(path, sizeof path) == 0) return "assets/stdlib.h";
    std::string exe(path);
    size_t slash = exe.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    const std::string beside = folder + "assets/stdlib.h";
    const std::string installed = folder + LQ_ASSETS_FROM_BIN "/stdlib.h";
    return platform_file_readable(beside.c_str()) || !platform_file_readable(installed.c_str())
               ? beside
               : installed;
}

struct Arguments {
    std::string stdlib;
    bool stdlib_given = false;
    const char* source = nullptr;
    const char* function = "main";
};

// SOURCE [FUNCTION] and --stdlib from the parsed command line; false on a usage error (after
// its message when there is more to say than the usage).
bool source_arguments(const char* command, const tools::Arguments& parsed, bool allow_function,
                      Arguments* out) {
    if (const std::string* stdlib = parsed.option("--stdlib")) {
        out->stdlib = *stdlib;
        out->stdlib_given = true;
    }
    const size_t most = allow_function ? 2 : 1;
    if (parsed.operands.empty() || parsed.operands.size() > most) return false;
    out->source = parsed.operands[0].c_str();
    if (parsed.operands.size() == 2) out->function = parsed.operands[1].c_str();
    if (!tools::stdin_used_once(command, {&parsed.operands[0], parsed.option("--stdlib")})) {
        return false;
    }
    if (std::strcmp(out->function, "-") == 0) {
        std::fprintf(stderr, "%s: '-' is not a function name\n", command);
        return false;
    }
    return true;
}

// A compile job with both sources registered; 1 on success, else the exit code was reported.
struct Build {
    std::unique_ptr<uint8_t[]> region{new uint8_t[kPoolBytes]};
    MemoryPool pool{};
    CompileJob job{};
    bool job_ready = false;
    // The registered texts, for the messages that name their lines.
    std::string stdlib_path;
    std::string stdlib_text;
    std::string source_text;

    Build() {
        pool = pool_create(region.get(), kPoolBytes);
        // Exhaustion is reported by the compiler and the machine where it happens.
        pool.silent = 1;
    }
    ~Build() {
        if (job_ready) compile_job_free(&job);
    }
};

bool register_source(Build* build, const std::string& text, const char* path) {
    if (compile_job_add_source_text(&build->job, text.c_str(), static_cast<int32_t>(text.size()))) {
        return true;
    }
    const CompileDiagnostic& diagnostic = build->job.diagnostic;
    if (diagnostic.present != 0) {
        print_diagnostic(path, diagnostic.line, 0, kSeverityError, diagnostic.message);
        print_source_line(text.c_str(), diagnostic.line);
    } else {
        print_diagnostic(path, 1, 0, kSeverityError,
                         "not a script source (a \"#name\" line must come first, and each name "
                         "may be registered once)");
    }
    return false;
}

int register_sources(Build* build, const Arguments& args) {
    std::string& stdlib_text = build->stdlib_text;
    build->stdlib_path = args.stdlib_given ? args.stdlib : default_stdlib();
    const std::string& stdlib_path = build->stdlib_path;
    // The default header may be missing (the launcher then has none either); a given one may not.
    if ((args.stdlib_given || platform_file_readable(stdlib_path.c_str())) &&
        !tools::read_input_text("lqscript", stdlib_path.c_str(), &stdlib_text)) {
        return kExitBuildFailed;
    }
    if (stdlib_text.size() > kStdlibLimit) stdlib_text.resize(kStdlibLimit);
    std::string& source_text = build->source_text;
    if (!tools::read_input_text("lqscript", args.source, &source_text)) return kExitBuildFailed;
    compile_job_init(&build->job, &build->pool);
    build->job_ready = true;
    // A missing header is an empty one: there is nothing to register.
    if (!stdlib_text.empty() && !register_source(build, stdlib_text, stdlib_path.c_str())) {
        return kExitBuildFailed;
    }
    if (!register_source(build, source_text, args.source)) return kExitBuildFailed;
    return kExitOk;
}

// The name of a registered text: its first line, #name "NAME".
std::string registered_name(const std::string& text) {
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    const size_t line_end = text.find('\n');
    if (close == std::string::npos || (line_end != std::string::npos && close > line_end)) {
        return {};
    }
    return text.substr(open + 1, close - open - 1);
}

// The launcher's report, then where it started and why, with the line it points at.
void report_failure(const Build& build, const Arguments& args) {
    std::fputs(build.job.messages, stderr);
    const CompileDiagnostic& diagnostic = build.job.diagnostic;
    if (diagnostic.present == 0) return;
    const char* file = args.source;
    const char* text = build.source_text.c_str();
    if (diagnostic.source[0] != 0 && std::strcmp(diagnostic.source, "main") != 0) {
        const bool in_header = diagnostic.source == registered_name(build.stdlib_text);
        file = in_header ? build.stdlib_path.c_str() : diagnostic.source;
        text = in_header ? build.stdlib_text.c_str() : nullptr;
    }
    print_diagnostic(file, diagnostic.line, 0, kSeverityError, diagnostic.message);
    print_source_line(text, diagnostic.line);
}

// A function that returns an int ends the program with it, so that a script can tell CI whether
// its work succeeded; a result outside 0 to 125 (the codes the shells leave alone) becomes 1.
// Slot 0 ran the function and keeps its last R1 when it has ended.
int result_exit_code(const VirtualMachine* vm) {
    const VmValue& result = vm->threads[0].registers[1];
    if (result.type != ValueType::ValueInt) return kExitBuildFailed;
    return result.integer >= 0 && result.integer <= 125 ? result.integer : 1;
}

} // namespace

int command_compile(int argc, char** argv) {
    static constexpr tools::OptionSpec kOptions[] = {{"--stdlib", true}};
    tools::Arguments parsed;
    if (int code = tools::parse_arguments("lqscript compile", argc, argv, kOptions, &parsed);
        code != tools::kParsed) {
        return code;
    }
    Arguments args;
    if (!source_arguments("lqscript compile", parsed, false, &args)) {
        std::fputs("usage: lqscript compile [--stdlib FILE] SOURCE\n", stderr);
        return kExitUsage;
    }
    Build build;
    if (int code = register_sources(&build, args); code != kExitOk) return code;
    String text;
    if (!string_init(&build.pool, &text)) {
        std::fputs("lqscript: out of memory\n", stderr);
        return kExitBuildFailed;
    }
    if (!compile_job_assembly(&build.job, &text)) {
        report_failure(build, args);
        string_free(&text);
        return kExitBuildFailed;
    }
    std::fputs(text.text, stdout);
    string_free(&text);
    return tools::finish_stdout("lqscript") ? kExitOk : kExitBuildFailed;
}

int command_run_source(const tools::Arguments& parsed) {
    Arguments args;
    if (!source_arguments("lqscript run", parsed, true, &args)) {
        std::fputs("usage: lqscript run [--max-seconds N] [--stdlib FILE] SOURCE [FUNCTION]\n",
                   stderr);
        return kExitUsage;
    }
    Build build;
    if (int code = register_sources(&build, args); code != kExitOk) return code;
    DebugInfo debug;
    if (!debug_info_init(&build.pool, &debug)) {
        std::fputs("lqscript: out of memory\n", stderr);
        return kExitBuildFailed;
    }
    MemoryBuffer image;
    membuf_init(&build.pool, &image);
    if (!compile_job_build(&build.job, &image, &debug)) {
        report_failure(build, args);
        membuf_free(&image);
        debug_info_free(&debug);
        return kExitBuildFailed;
    }
    // The launcher seeds its generator from the clock at start-up; the finest clock keeps two
    // runs started together apart (the build script names its files with rand()).
    random_seed(static_cast<int64_t>(std::time(nullptr)) * 1000000007 +
                std::chrono::high_resolution_clock::now().time_since_epoch().count());
    run_name_files(diagnostic_file(args.source), nullptr);
    VirtualMachine vm{};
    int code = kExitBuildFailed;
    if (!vm_load(&vm, &build.pool, image.data, image.used_size)) {
        std::fprintf(stderr, "lqscript: %s: the compiled image does not load\n", args.source);
    } else {
        code = run_with_hosts(&vm, &build.pool, &debug, args.function);
        if (code == kExitOk && compile_job_export_type(&build.job, args.function) == kVarInt) {
            code = result_exit_code(&vm);
        }
        vm_free(&vm);
    }
    membuf_free(&image);
    debug_info_free(&debug);
    return code;
}

} // namespace lq::lqscript
