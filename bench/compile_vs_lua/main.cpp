// Side by side with Lua 5.4, in one run, medians of interleaved rounds:
// - compiling 11,000 and 44,000 lines: the compile job's whole build (compile, optimise,
//   assemble) of a generated build script against Lua's compiler on the same program written in
//   Lua (luaL_loadbuffer, the work of `luac5.4 -p`), both in this process; then whole processes
//   against `luac5.4 -p`: `lqscript compile` (the optimised text) and `lqscript run` of a
//   function that does nothing (the image built and loaded), with the range of the rounds;
// - start-up: `lqscript run` of an empty script against `lua5.4` of an empty file;
// - listing: `lqscript dis` of images of 100,000 and 200,000 instructions (no peer: the figure
//   shows the listing grows linearly).
// usage: bench_compile_vs_lua [LQSCRIPT]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "foundation/memory_buffer.h"
#include "script/assembler/assembler.h"
#include "script/compiler/compile_job.h"
#include "script/compiler/generated_script.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kPoolBytes = 256u << 20;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The program of lq::test::generated_script in Lua, line for line: the same functions, paths,
// checks, loops, a switch as an if-chain, and the same host calls as globals.
std::string lua_script(int32_t lines) {
    std::string text = "local root = \"Lumenquill\"\n"
                       "local steps = 0\n"
                       "local targets = {}\n"
                       "for t = 1, 8 do targets[t] = {name = \"\", flags = 0, files = {}} end\n"
                       "local print, fileexist = print, fileexist\n"
                       "local runcmd, LastProcessBarValue = runcmd, LastProcessBarValue\n"
                       "local tostring = tostring\n"
                       "\n"
                       "\n";
    int32_t written = 9;
    for (int32_t f = 0; written < lines; ++f, written += 21) {
        const std::string n = std::to_string(f);
        text += "function build_" + n +
                "(folder, level)\n"
                "    local path = root .. \"/\" .. folder .. \"/part" +
                n +
                "\"\n"
                "    local i\n"
                "    local done = 0\n"
                "    if fileexist(path .. \"/CMakeLists.txt\") == 0 then\n"
                "        print(\"missing \" .. path)\n"
                "        return 0\n"
                "    else\n"
                "        steps = steps + 1\n"
                "    end\n"
                "    for i = 0, 3 do\n"
                "        targets[i + 1].files[i % 4 + 1] = path .. \"/file\" .. tostring(i)\n"
                "        if level == 0 then\n"
                "            runcmd(\"cmake \" .. targets[i + 1].files[i % 4 + 1])\n"
                "        elseif level == 1 or level == 2 then done = done + level * 2 end\n"
                "        LastProcessBarValue((i + 1) * 25)\n"
                "    end\n"
                "    while done > 10 do done = done - 3 end\n"
                "    return done + " +
                n +
                "\n"
                "end\n";
    }
    text += "function main() print(tostring(build_0(\"src\", 1))) end\n";
    return text;
}

struct Region {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kPoolBytes]};
};

// One whole build in a fresh pool, as `lqscript` and the launcher build; -1 on failure.
double build_ours(Region* region, const std::string& source) {
    const Clock::time_point start = Clock::now();
    lq::MemoryPool pool = lq::pool_create(region->bytes.get(), kPoolBytes);
    pool.silent = 1;
    lq::CompileJob job;
    lq::compile_job_init(&job, &pool);
    lq::MemoryBuffer image;
    lq::membuf_init(&pool, &image);
    const bool ok = lq::compile_job_add_source(&job, source.c_str()) &&
                    lq::compile_job_build(&job, &image, nullptr);
    lq::membuf_free(&image);
    lq::compile_job_free(&job);
    const double ms = ms_since(start);
    return ok ? ms : -1;
}

double parse_lua(const std::string& source) {
    const Clock::time_point start = Clock::now();
    lua_State* state = luaL_newstate();
    const int status = luaL_loadbufferx(state, source.data(), source.size(), "=generated", "t");
    lua_close(state);
    const double ms = ms_since(start);
    return status == LUA_OK ? ms : -1;
}

// Wall-clock milliseconds of one process with its output thrown away; -1 when it fails. The
// process is spawned without copying this one's address space: after a fork, every page of the
// build's pool that the next round of ours touches would first fault to be copied, a cost that
// belongs to the benchmark and not to the compiler.
double run_process(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
    const double ms = ms_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void print_row(const char* work, double ours, const char* peer, double theirs) {
    std::printf("%-34s %10.2f ms   %-22s %8.2f ms   %6.2fx\n", work, ours, peer, theirs,
                ours / theirs);
}

// The median ratio with the range of the rounds' own ratios (each round runs both side by side).
void print_ratio_row(const char* work, const std::vector<double>& ours, const char* peer,
                     const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-34s %10.2f ms   %-22s %8.2f ms   %6.2fx (rounds %.2f-%.2f)\n", work,
                median(ours), peer, median(theirs), median(ours) / median(theirs), ratios.front(),
                ratios.back());
}

void compare_compile(const std::string& lqscript, int32_t lines, int rounds,
                     const std::string& folder) {
    const std::string ours_source = lq::test::generated_script(lines);
    const std::string lua_source = lua_script(lines);
    const std::string lua_path = folder + "/generated.lua";
    const std::string ours_path = folder + "/generated.c";
    // The same script with a function that does nothing, for `lqscript run`: compile, optimise,
    // assemble and load, then one call.
    const std::string idle_path = folder + "/generated_idle.c";
    const std::string idle_source = ours_source + "int idle() { return 0; }\n";
    if (!write_file(lua_path, lua_source.data(), lua_source.size()) ||
        !write_file(ours_path, ours_source.data(), ours_source.size()) ||
        !write_file(idle_path, idle_source.data(), idle_source.size())) {
        std::exit(1);
    }
    Region region;
    std::vector<double> ours, lua, luac, compile, run;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(build_ours(&region, ours_source));
        lua.push_back(parse_lua(lua_source));
        luac.push_back(run_process({"luac5.4", "-p", lua_path}));
        compile.push_back(run_process({lqscript, "compile", ours_path}));
        run.push_back(run_process({lqscript, "run", idle_path, "idle"}));
    }
    if (*std::min_element(ours.begin(), ours.end()) < 0 ||
        *std::min_element(lua.begin(), lua.end()) < 0) {
        std::fprintf(stderr, "a generated script of %d lines does not compile\n", lines);
        std::exit(1);
    }
    const std::string work = "compile " + std::to_string(lines) + " lines";
    print_ratio_row((work + ", in process").c_str(), ours, "Lua's compiler", lua);
    if (*std::min_element(luac.begin(), luac.end()) < 0) return;
    if (*std::min_element(compile.begin(), compile.end()) > 0) {
        print_ratio_row(("lqscript compile, " + std::to_string(lines)).c_str(), compile,
                        "luac5.4 -p (process)", luac);
    }
    if (*std::min_element(run.begin(), run.end()) > 0) {
        print_ratio_row(("lqscript run idle, " + std::to_string(lines)).c_str(), run,
                        "luac5.4 -p (process)", luac);
    }
}

void compare_startup(const std::string& lqscript, const std::string& folder) {
    const std::string script = folder + "/empty.c";
    const std::string lua = folder + "/empty.lua";
    const char kEmpty[] = "#name \"main\"\nvoid main() {}\n";
    if (!write_file(script, kEmpty, sizeof kEmpty - 1) || !write_file(lua, "", 0)) std::exit(1);
    std::vector<double> ours, theirs;
    for (int round = 0; round < 41; ++round) {
        ours.push_back(run_process({lqscript, "run", script}));
        theirs.push_back(run_process({"lua5.4", lua}));
    }
    if (median(ours) < 0 || median(theirs) < 0) {
        std::fprintf(stderr, "start-up: %s run or lua5.4 failed\n", lqscript.c_str());
        return;
    }
    print_row("start-up, empty script", median(ours), "lua5.4, empty file", median(theirs));
}

void time_listing(const std::string& lqscript, const std::string& folder) {
    double figures[2] = {0, 0};
    const int32_t counts[2] = {100000, 200000};
    for (int k = 0; k < 2; ++k) {
        std::string text = "EXPORT FUNCTION MAIN:\n";
        for (int32_t i = 0; i < counts[k]; ++i)
            text += i % 2 == 0 ? "MOV R1,LOCAL[2]\n" : "ADD R2,7\n";
        Region region;
        lq::MemoryPool pool = lq::pool_create(region.bytes.get(), kPoolBytes);
        lq::MemoryBuffer image;
        lq::membuf_init(&pool, &image);
        const std::string path = folder + "/listing.img";
        if (!lq::assemble(&pool, text.c_str(), &image, nullptr) ||
            !write_file(path, image.data, static_cast<size_t>(image.used_size))) {
            std::exit(1);
        }
        std::vector<double> runs;
        for (int round = 0; round < 5; ++round)
            runs.push_back(run_process({lqscript, "dis", path}));
        figures[k] = median(runs);
        std::printf("%-34s %10.2f ms\n",
                    ("lqscript dis, " + std::to_string(counts[k]) + " instructions").c_str(),
                    figures[k]);
    }
    std::printf("%-34s %10.2fx (2.00x is linear)\n", "200,000 / 100,000", figures[1] / figures[0]);
}

} // namespace

int main(int argc, char** argv) {
#ifdef LQ_LQSCRIPT
    std::string lqscript = LQ_LQSCRIPT;
#else
    std::string lqscript = "lqscript";
#endif
    if (argc > 1) lqscript = argv[1];
    char folder_template[] = "/tmp/bench_compile_vs_lua.XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (folder == nullptr) return 1;
    std::printf("%-34s %13s   %-22s %11s   %7s\n", "work", "ours", "peer", "peer", "ratio");
    compare_compile(lqscript, 11000, 15, folder);
    compare_compile(lqscript, 44000, 9, folder);
    compare_startup(lqscript, folder);
    time_listing(lqscript, folder);
    const std::string cleanup = std::string("rm -rf ") + folder;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
