// Side by side: each algorithm compiled and run on the machine as the launcher runs scripts
// (slices of 64 instructions), and the same algorithm run by lua5.4. Prints both wall-clock
// times (best of three) and our time divided by Lua's; both must print the same result.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/memory_buffer.h"
#include "script/compiler/compile_job.h"
#include "script/vm/virtual_machine.h"

namespace {

constexpr uint32_t kPoolBytes = 64u << 20;
constexpr int kRepeats = 3;

using Clock = std::chrono::steady_clock;

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int32_t print_host(lq::VirtualMachine* vm, void* user) {
    const lq::VmValue* text = lq::vm_arg(vm, 0);
    if (text->type == lq::ValueType::ValueString) {
        *static_cast<std::string*>(user) = text->string.text;
    }
    lq::vm_return_int(vm, 1);
    return 1;
}

// Milliseconds of the run of main (loading and boot excluded); -1 on failure.
double run_script(const std::string& path, std::string* printed) {
    const std::string source = read_text(path);
    std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    pool.silent = 1;
    lq::CompileJob job;
    lq::compile_job_init(&job, &pool);
    lq::MemoryBuffer image;
    lq::membuf_init(&pool, &image);
    if (!lq::compile_job_add_source(&job, source.c_str()) ||
        !lq::compile_job_build(&job, &image, nullptr)) {
        std::fprintf(stderr, "%s does not compile:\n%s", path.c_str(), job.messages);
        return -1;
    }
    lq::compile_job_free(&job);
    lq::VirtualMachine vm{};
    if (!lq::vm_load(&vm, &pool, image.data, image.used_size)) return -1;
    (void)lq::vm_register_host(&vm, "print", print_host, printed);
    if (!lq::vm_begin_thread(&vm, 0, "main")) return -1;
    const Clock::time_point start = Clock::now();
    lq::RunResult result;
    do {
        result = lq::vm_run(&vm, 64);
    } while (result == lq::RunResult::RunSliceDone);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool ok = result == lq::RunResult::RunThreadEnded;
    lq::vm_free(&vm);
    return ok ? ms : -1;
}

// Milliseconds of one lua5.4 process (start-up included); -1 when Lua is not there.
double run_lua(const std::string& path, std::string* printed) {
    const std::string command = "lua5.4 " + path + " 2>/dev/null";
    const Clock::time_point start = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char line[256] = {0};
    std::string output;
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
        output += line;
    const int status = pclose(pipe);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (status != 0) return -1;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    *printed = output;
    return ms;
}

} // namespace

int main() {
    const std::string dir = LQ_SCRIPT_VS_LUA_DIR;
    const char* names[] = {"fib", "loops", "strings"};
    const char* titles[] = {"recursive fib(27)", "nested loops 1000 x 1000",
                            "string of 100,000 characters"};
    std::printf("%-30s %12s %12s %10s\n", "algorithm", "script ms", "lua5.4 ms", "ratio");
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
        double best_script = -1;
        double best_lua = -1;
        std::string script_out;
        std::string lua_out;
        for (int r = 0; r < kRepeats; ++r) {
            const double s = run_script(dir + "/" + names[i] + ".c", &script_out);
            const double l = run_lua(dir + "/" + names[i] + ".lua", &lua_out);
            if (s >= 0 && (best_script < 0 || s < best_script)) best_script = s;
            if (l >= 0 && (best_lua < 0 || l < best_lua)) best_lua = l;
        }
        if (best_script < 0) {
            std::printf("%-30s %12s\n", titles[i], "failed");
            ++failures;
            continue;
        }
        if (best_lua < 0) {
            std::printf("%-30s %12.1f %12s %10s\n", titles[i], best_script, "(no lua5.4)", "-");
            continue;
        }
        if (script_out != lua_out) {
            std::printf("%-30s results differ: script %s, lua %s\n", titles[i], script_out.c_str(),
                        lua_out.c_str());
            ++failures;
            continue;
        }
        std::printf("%-30s %12.1f %12.1f %10.2f\n", titles[i], best_script, best_lua,
                    best_script / best_lua);
    }
    if (failures == 0 && system("command -v lua5.4 >/dev/null 2>&1") != 0) {
        std::printf("lua5.4 is not installed: run bench/script_vs_lua/install-deps.sh\n");
    }
    return failures == 0 ? 0 : 1;
}
