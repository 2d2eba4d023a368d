// lqscript run --asm FILE.asm [FUNCTION] and run --image IMAGE [FUNCTION]; a plain
// run SOURCE goes to the compiler's command_run_source.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "run_driver.h"
#include "script/assembler/assembler.h"
#include "script_hosts.h"

namespace lq::lqscript {

namespace {

// The machine, its values and the assembler's temporaries all come from this pool.
constexpr uint32_t kPoolBytes = 64u << 20;

int run_usage() {
    std::fputs("usage: lqscript run [--max-seconds N] --asm FILE.asm [FUNCTION]\n"
               "       lqscript run [--max-seconds N] --image IMAGE [FUNCTION]\n",
               stderr);
    return kExitUsage;
}

// Loads the image, binds the terminal's host functions and drives the machine.
int load_and_run(MemoryPool* pool, const uint8_t* image, int32_t length, const DebugInfo* debug,
                 const char* function, const char* path) {
    VirtualMachine vm{};
    if (!vm_load(&vm, pool, image, length)) {
        std::fprintf(stderr, "lqscript: %s: not a loadable script image\n", path);
        return kExitBuildFailed;
    }
    const int code = run_with_hosts(&vm, pool, debug, function);
    vm_free(&vm);
    return code;
}

int run_assembly(MemoryPool* pool, const char* path, const char* function) {
    std::string text;
    if (!tools::read_input_text("lqscript", path, &text)) return kExitBuildFailed;
    DebugInfo debug;
    if (!debug_info_init(pool, &debug)) {
        std::fputs("lqscript: out of memory\n", stderr);
        return kExitBuildFailed;
    }
    MemoryBuffer image;
    membuf_init(pool, &image);
    if (!assemble(pool, text.c_str(), &image, &debug)) {
        print_assemble_failure(path, text.c_str());
        membuf_free(&image);
        debug_info_free(&debug);
        return kExitBuildFailed;
    }
    const int code = load_and_run(pool, image.data, image.used_size, &debug, function, path);
    membuf_free(&image);
    debug_info_free(&debug);
    return code;
}

int run_image(MemoryPool* pool, const char* path, const char* function) {
    std::string bytes;
    if (!tools::read_input_text("lqscript", path, &bytes)) return kExitBuildFailed;
    return load_and_run(pool, reinterpret_cast<const uint8_t*>(bytes.data()),
                        static_cast<int32_t>(bytes.size()), nullptr, function, path);
}

} // namespace

int command_run(int argc, char** argv) {
    static constexpr tools::OptionSpec kOptions[] = {
        {"--max-seconds", true}, {"--stdlib", true}, {"--asm", true}, {"--image", true}};
    tools::Arguments args;
    if (int code = tools::parse_arguments("lqscript run", argc, argv, kOptions, &args);
        code != tools::kParsed) {
        return code;
    }
    // --max-seconds holds for every form of run.
    if (const std::string* given = args.option("--max-seconds")) {
        char* end = nullptr;
        const long long seconds = std::strtoll(given->c_str(), &end, 10);
        if (end == given->c_str() || *end != 0 || seconds <= 0 || seconds > 1000LL * 1000 * 1000) {
            std::fputs("lqscript: --max-seconds takes a whole number of seconds from 1 to "
                       "1000000000\n",
                       stderr);
            return kExitUsage;
        }
        run_limit_seconds(seconds);
    }
    const std::string* asm_path = args.option("--asm");
    const std::string* image_path = args.option("--image");
    int code = kExitOk;
    if (asm_path == nullptr && image_path == nullptr) {
        code = command_run_source(args);
    } else {
        if ((asm_path != nullptr && image_path != nullptr) || args.has("--stdlib") ||
            args.operands.size() > 1) {
            return run_usage();
        }
        const char* function = args.operands.empty() ? "main" : args.operands[0].c_str();
        if (std::strcmp(function, "-") == 0) {
            std::fputs("lqscript run: '-' is not a function name\n", stderr);
            return kExitUsage;
        }
        std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
        MemoryPool pool = pool_create(region.get(), kPoolBytes);
        // Exhaustion is handled where it happens (the machine stops, the assembler fails).
        pool.silent = 1;
        // The launcher seeds its generator from the clock at start-up; the finest clock keeps
        // two runs started together apart (the build script names its files with rand()).
        random_seed(static_cast<int64_t>(std::time(nullptr)) * 1000000007 +
                    std::chrono::high_resolution_clock::now().time_since_epoch().count());
        const char* path = asm_path != nullptr ? asm_path->c_str() : image_path->c_str();
        run_name_files(nullptr, diagnostic_file(path));
        code = asm_path != nullptr ? run_assembly(&pool, path, function)
                                   : run_image(&pool, path, function);
    }
    // What the script printed is its result: output that could not be written is a failure.
    if (!tools::finish_stdout("lqscript") && code == kExitOk) code = kExitBuildFailed;
    return code;
}

} // namespace lq::lqscript
