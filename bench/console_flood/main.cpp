// Frame times of the launcher while a command writes megabytes to the console as fast as it can:
// the real application on the headless platform, the command processor and a shell pipeline.
// Each output runs with the status line shown (as the launcher runs it: every line also goes past
// the status line) and hidden, in turn, several rounds; the table gives the median and the worst
// frame of each round's frames (the first frame, which waits for the processor, left out), the
// time to drain the output, and the ratio shown / hidden of the drain times with their range.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "platform/headless/headless.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Round {
    double median_ms;
    double worst_ms;
    double drain_s;
};

Round run(const fs::path& folder, const std::string& command, bool status) {
    std::ofstream(folder / "assets" / "function.c")
        << "#name \"main\"\n#include \"stdlib.h\"\nexport void make_clean()\n{\n    opencmd();\n"
        << "    runcmd(\"" << command << "; exit\\n\");\n"
        << "    while (cmdisdone() == 0)\n        sleep(10);\n}\n";
    lq::Headless* headless = lq::headless_create();
    lq::Object* object = lq::app_create(&headless->runtime, lq::headless_root(headless));
    lq::Application* app = lq::app_of(object);
    if (app == nullptr || lq::app_run_function(app, "make_clean") == 0) {
        fprintf(stderr, "the launcher did not start\n");
        exit(1);
    }
    std::vector<double> frames;
    const auto start = Clock::now();
    for (int frame = 0; frame < 100000; ++frame) {
        // Hidden: the status line is taken out of the way before each frame's step.
        if (!status) {
            app->status.shown = 0;
            if (app->status.object != nullptr) app->status.object->visible = 0;
        }
        const auto before = Clock::now();
        lq::headless_run_frame(headless, 16);
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        bool running = false;
        for (int32_t slot = 0; slot < app->vm.thread_count; ++slot)
            running = running || app->vm.threads[slot].active;
        if (!running) break;
    }
    const double drain = std::chrono::duration<double>(Clock::now() - start).count();
    lq::object_delete(object);
    lq::headless_destroy(headless);
    frames.erase(frames.begin());
    std::sort(frames.begin(), frames.end());
    return {frames[frames.size() / 2], frames.back(), drain};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    char pattern[] = "/tmp/lq-flood-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    fs::create_directory(folder / "assets");
    for (const char* name : {"gbk_18.lqf", "language.json", "logo.png", "stdlib.h"})
        fs::create_symlink(fs::path(LQ_SOURCE_DIR) / "assets" / name, folder / "assets" / name);
    fs::current_path(folder);
    struct Output {
        const char* what;
        const char* command;
    } outputs[] = {
        {"50 MB of 2-byte lines", "yes | head -c 50000000"},
        {"50 MB of 100-byte lines", "yes 0123456789012345678901234567890123456789012345678901234"
                                    "5678901234567890123456789012345678901234 | head -c 50000000"},
        {"50 MB of [n/N] step lines",
         "yes '[12/40] gcc -O2 -c ../../Lumenquill/src/render.c -o render.o' | head -c 50000000"},
    };
    printf("%-28s %-7s %10s %10s %9s\n", "output", "status", "median ms", "worst ms", "drain s");
    for (const Output& output : outputs) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const Round shown = run(folder, output.command, true);
            const Round hidden = run(folder, output.command, false);
            for (const auto& [name, r] : {std::pair{"shown", shown}, std::pair{"hidden", hidden}})
                printf("%-28s %-7s %10.2f %10.2f %9.2f\n", output.what, name, r.median_ms,
                       r.worst_ms, r.drain_s);
            ratios.push_back(shown.drain_s / hidden.drain_s);
        }
        std::sort(ratios.begin(), ratios.end());
        printf("%-28s drain shown/hidden: median %.3f, range %.3f .. %.3f\n\n", output.what,
               ratios[ratios.size() / 2], ratios.front(), ratios.back());
    }
    fs::current_path("/");
    fs::remove_all(folder);
    return 0;
}
