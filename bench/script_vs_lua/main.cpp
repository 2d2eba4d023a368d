// Side by side in one process: each algorithm compiled and run on the machine as the launcher
// runs scripts (slices of 64 instructions), once on the pre-decoded machine (vm_run) and once by
// single steps (vm_run_single_step, the simple interpreter), and the same algorithm in an
// embedded Lua 5.4 state. Loading is excluded on both sides: the time is that of running main
// (the Lua chunk is compiled before its clock starts). The runs are interleaved and the median
// of kRepeats is printed with the ratios to Lua; all three must print the same result.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "foundation/memory_buffer.h"
#include "script/compiler/compile_job.h"
#include "script/vm/virtual_machine.h"

namespace {

constexpr uint32_t kPoolBytes = 128u << 20;
constexpr int kRepeats = 5;

using Clock = std::chrono::steady_clock;

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int32_t print_host(lq::VirtualMachine* vm, void* user) {
    const lq::VmValue* text = lq::vm_arg(vm, 0);
    if (text->type == lq::ValueType::ValueString) {
        *static_cast<std::string*>(user) = text->string->text;
    }
    lq::vm_return_int(vm, 1);
    return 1;
}

// Milliseconds of the run of main (compiling, loading and boot excluded); -1 on failure.
double run_script(const std::string& source, bool single_step, std::string* printed) {
    std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    lq::MemoryPool pool = lq::pool_create(region.get(), kPoolBytes);
    pool.silent = 1;
    lq::CompileJob job;
    lq::compile_job_init(&job, &pool);
    lq::MemoryBuffer image;
    lq::membuf_init(&pool, &image);
    if (!lq::compile_job_add_source(&job, source.c_str()) ||
        !lq::compile_job_build(&job, &image, nullptr)) {
        std::fprintf(stderr, "the script does not compile:\n%s", job.messages);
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
        result = single_step ? lq::vm_run_single_step(&vm, 64) : lq::vm_run(&vm, 64);
    } while (result == lq::RunResult::RunSliceDone);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool ok = result == lq::RunResult::RunThreadEnded;
    lq::vm_free(&vm);
    return ok ? ms : -1;
}

int lua_capture_print(lua_State* L) {
    auto* out = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
    *out = luaL_tolstring(L, 1, nullptr);
    return 0;
}

// Milliseconds of running the compiled chunk; -1 on failure.
double run_lua(const std::string& source, std::string* printed) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushlightuserdata(L, printed);
    lua_pushcclosure(L, lua_capture_print, 1);
    lua_setglobal(L, "print");
    if (luaL_loadstring(L, source.c_str()) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        lua_close(L);
        return -1;
    }
    const Clock::time_point start = Clock::now();
    const int status = lua_pcall(L, 0, 0, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (status != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_close(L);
    return status == LUA_OK ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = LQ_SCRIPT_VS_LUA_DIR;
    struct Case {
        const char* name;
        const char* title;
    };
    const Case cases[] = {{"fib", "recursive fib(27)"},
                          {"loops", "nested loops 1000 x 1000"},
                          {"sieve", "sieve to 10^6 (int array)"},
                          {"calls", "10^6 calls"},
                          {"strings", "string of 100,000 chars"}};
    // Arguments pick cases by name; --profile runs only the pre-decoded machine, for perf.
    bool profile = false;
    int picked = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--profile") {
            profile = true;
        } else {
            ++picked;
        }
    }
    auto wanted = [&](const char* name) {
        if (picked == 0) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == name) return true;
        }
        return false;
    };
    std::printf("%-28s %11s %11s %11s %9s %9s\n", "algorithm", "single ms", "decoded ms", "lua ms",
                "single/l", "decoded/l");
    int failures = 0;
    for (const Case& c : cases) {
        if (!wanted(c.name)) continue;
        const std::string script = read_text(dir + "/" + c.name + ".c");
        const std::string lua = read_text(dir + "/" + c.name + ".lua");
        if (profile) {
            std::string out;
            std::printf("%-28s %11s %11.1f\n", c.title, "-", run_script(script, false, &out));
            continue;
        }
        std::vector<double> single, decoded, reference;
        std::string single_out, decoded_out, lua_out;
        bool ok = true;
        for (int r = 0; r < kRepeats && ok; ++r) {
            const double s = run_script(script, true, &single_out);
            const double d = run_script(script, false, &decoded_out);
            const double l = run_lua(lua, &lua_out);
            ok = s >= 0 && d >= 0 && l >= 0;
            single.push_back(s);
            decoded.push_back(d);
            reference.push_back(l);
        }
        if (!ok) {
            std::printf("%-28s failed\n", c.title);
            ++failures;
            continue;
        }
        if (single_out != lua_out || decoded_out != lua_out) {
            std::printf("%-28s results differ: single %s, decoded %s, lua %s\n", c.title,
                        single_out.c_str(), decoded_out.c_str(), lua_out.c_str());
            ++failures;
            continue;
        }
        const double s = median(single), d = median(decoded), l = median(reference);
        std::printf("%-28s %11.1f %11.1f %11.1f %9.2f %9.2f\n", c.title, s, d, l, s / l, d / l);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
