// The launcher application on the headless platform: real assets, real scripts, real frames.
#include "app/application.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/console.h"
#include "gui/message_box.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/scroll_area.h"
#include "gui/text_element.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/shared/shared.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

const char* const kHeader = "#name \"main\"\n#include \"stdlib.h\"\n";

// A program folder of its own for each test: the real assets, a script of the test's choosing,
// and the current folder moved into it as the launcher does at start-up.
struct Launcher : ::testing::Test {
    fs::path folder;
    fs::path previous = fs::current_path();
    Headless* headless = nullptr;
    Application* app = nullptr;

    void SetUp() override {
        char pattern[] = "/tmp/lq-app-XXXXXX";
        folder = mkdtemp(pattern);
        fs::create_directory(folder / "assets");
        for (const char* name : {"gbk_18.lqf", "language.json", "logo.png", "stdlib.h"}) {
            fs::create_symlink(fs::path(LQ_SOURCE_DIR) / "assets" / name, folder / "assets" / name);
        }
        fs::current_path(folder);
        // The folders a portable launcher in `folder` works in.
        LauncherFolders folders{};
        std::snprintf(folders.work, sizeof folders.work, "%s", folder.c_str());
        std::snprintf(folders.settings, sizeof folders.settings, "%s", folder.c_str());
        launcher_folders_set(folders);
    }

    void TearDown() override {
        fs::current_path(previous);
        launcher_folders_set(LauncherFolders{});
        // The application's own release: a command processor's record goes with it.
        if (headless != nullptr && app != nullptr) object_delete(app->object);
        if (headless != nullptr) headless_destroy(headless);
        std::error_code ignored;
        fs::permissions(folder / "Lumenquill", fs::perms::owner_all, fs::perm_options::add,
                        ignored);
        fs::remove_all(folder);
    }

    void start(const std::string& body) { start_script(kHeader + body); }

    void start_script(const std::string& script) {
        std::ofstream(folder / "assets" / "function.c") << script;
        headless = headless_create();
        ASSERT_NE(headless, nullptr);
        Object* object = app_create(&headless->runtime, headless_root(headless));
        ASSERT_NE(object, nullptr);
        app = app_of(object);
        ASSERT_NE(app, nullptr);
    }

    void frames(int count, uint32_t elapsed = 16) {
        for (int i = 0; i < count; ++i)
            headless_run_frame(headless, elapsed);
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < console_count(app->console); ++i) {
            auto* text = static_cast<TextElement*>(
                object_component(console_element(app->console, i), ComponentType::Text));
            if (text != nullptr) lines.emplace_back(text->text.text);
        }
        return lines;
    }

    std::vector<std::string> buttons() const {
        std::vector<std::string> captions;
        for (int32_t i = 0; i < console_count(app->console); ++i) {
            auto* button = static_cast<Button*>(
                object_component(console_element(app->console, i), ComponentType::PushButton));
            if (button != nullptr) captions.emplace_back(button->caption);
        }
        return captions;
    }

    bool has_text(const std::string& wanted) const {
        for (const std::string& line : texts()) {
            if (line == wanted) return true;
        }
        return false;
    }
};

const char* const kQuietScript = "export void make_clean()\n{\n}\n";

TEST_F(Launcher, WelcomeScreenOffersThePlatformBuildsOnlyBesideAPlainEngineFolder) {
    struct Case {
        const char* what;
        int mode; // 0 no folder, 1 folder, 2 read-only folder
        std::vector<std::string> captions;
    } cases[] = {
        {"no folder", 0, {"update lumenquill", "make clean"}},
        {"folder",
         1,
         {"update lumenquill", "make windows", "make webassembly", "make android", "make arm-linux",
          "make linux", "make clean"}},
        {"read-only folder", 2, {"update lumenquill", "make clean"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode > 0) fs::create_directory(folder / "Lumenquill");
        if (c.mode == 2) chmod((folder / "Lumenquill").c_str(), 0555);
        start(kQuietScript);
        EXPECT_EQ(buttons(), c.captions);
        // Without the folder the welcome text says where it goes and how to get one.
        const std::vector<std::string> lines = texts();
        const std::string where = "There is no Lumenquill folder in " + folder.string() + " yet";
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.rfind(where, 0) == 0; }),
                  c.mode != 1);
        headless_destroy(headless);
        headless = nullptr;
        if (c.mode == 2) chmod((folder / "Lumenquill").c_str(), 0755);
        fs::remove(folder / "Lumenquill");
    }
}

// Text lines wholly inside the console's view.
int32_t lines_in_view(const Application* app) {
    const Console* c = console_of(app->console);
    const float offset = c->list->y + scroll_area_of(c->content)->content->y;
    int32_t count = 0;
    for (int32_t i = 0; i < console_count(app->console); ++i) {
        const Object* element = console_element(app->console, i);
        const float top = offset + element->y;
        if (text_of(element) != nullptr && top >= 0 && top + element->height <= c->content->height)
            ++count;
    }
    return count;
}

// Pixels darker than mid-grey in a band of rows: where the console's black text is.
int32_t ink(const Surface* frame, int32_t top, int32_t bottom) {
    int32_t count = 0;
    for (int32_t y = top; y < bottom && y < frame->height; ++y) {
        for (int32_t x = 0; x < frame->width; ++x) {
            if ((frame->pixels[y * frame->width + x] & 0xFF) < 0x80) ++count;
        }
    }
    return count;
}

TEST_F(Launcher, RunButtonsFollowTheBuildsThatRecordedAProgramAndMakeAllTheScript) {
    // run_<platform> is offered once build/<folder> or its -debug twin records a program, and
    // only for functions the script has; make all only when the script has it.
    fs::create_directory(folder / "Lumenquill");
    const std::string runs = "export void run_linux()\n{\n}\nexport void run_windows()\n{\n}\n"
                             "export void run_webassembly()\n{\n}\n";
    struct Case {
        const char* what;
        std::vector<const char*> records; // build folders holding .launcher-program
        bool make_all;
        std::vector<std::string> captions;
    } cases[] = {
        {"nothing built",
         {},
         false,
         {"update lumenquill", "make windows", "make webassembly", "make android", "make arm-linux",
          "make linux", "make clean"}},
        {"built",
         {"linux", "windows-debug", "arm-linux", "android"},
         true,
         {"update lumenquill", "make windows", "run windows", "make webassembly", "make android",
          "make arm-linux", "make linux", "run linux", "make all", "make clean"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder / "build");
        for (const char* record : c.records) {
            fs::create_directories(folder / "build" / record);
            std::ofstream(folder / "build" / record / ".launcher-program") << "build/x/game\n";
        }
        start(std::string(kQuietScript) + runs +
              (c.make_all ? "export int make_all()\n{\n    return 0;\n}\n" : ""));
        EXPECT_EQ(buttons(), c.captions);
        headless_destroy(headless);
        headless = nullptr;
    }
}

TEST_F(Launcher, AResizedWindowShowsMoreLinesAndKeepsTheButtonsWidth) {
    start("export void make_clean()\n{\n    int i;\n    while (i < 200)\n    {\n"
          "        print(\"line\");\n        i = i + 1;\n    }\n    print(\"last\");\n}\n");
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    frames(20);
    ASSERT_TRUE(has_text("last"));
    const int32_t before = lines_in_view(app);
    EXPECT_GT(before, 15);

    headless_resize(headless, 1200, 800);
    frames(2);
    const Surface* frame = headless_frame(headless);
    ASSERT_EQ(frame->width, 1200);
    ASSERT_EQ(frame->height, 800);
    EXPECT_EQ(app->console->width, 1199);
    EXPECT_EQ(app->console->height, 799);
    // More lines, the newest still at the bottom, drawn down to the new bottom of the frame.
    EXPECT_GE(lines_in_view(app), before * 4 / 3);
    EXPECT_EQ(texts().back(), "last");
    EXPECT_GT(ink(frame, 620, 790), 50);
    for (int32_t i = 0; i < console_count(app->console); ++i) {
        const Object* element = console_element(app->console, i);
        if (button_of(element) != nullptr) {
            EXPECT_EQ(element->width, 639);
        }
        if (text_of(element) != nullptr) {
            EXPECT_EQ(element->width, 1199);
        }
    }

    // A window of one pixel and back, with a message box on top: a frame of the smallest size
    // meanwhile, no crash, and the console as it was.
    msgbox_show(app->msgbox, "a message box on a window of one pixel");
    headless_resize(headless, 1, 1);
    headless_click(headless, 0, 0);
    frames(2);
    EXPECT_EQ(headless_frame(headless)->width, kMinFrameWidth);
    headless_resize(headless, 65535, 65535);
    frames(2);
    headless_resize(headless, 800, 600);
    headless_key(headless, 13); // answers the box
    frames(2);
    EXPECT_EQ(lines_in_view(app), before);
}

TEST_F(Launcher, AScaleDrawsTheSameFrameForAWindowThatMuchLarger) {
    start(kQuietScript);
    frames(2);
    const Surface* frame = headless_frame(headless);
    std::vector<uint32_t> plain(frame->pixels, frame->pixels + frame->width * frame->height);
    headless->runtime.scale = 2;
    headless_resize(headless, 1600, 1200);
    frames(2);
    frame = headless_frame(headless);
    ASSERT_EQ(frame->width, 800);
    ASSERT_EQ(frame->height, 600);
    EXPECT_EQ(std::vector<uint32_t>(frame->pixels, frame->pixels + 800 * 600), plain);
    EXPECT_EQ(headless->presentation_width, 1600);
    EXPECT_EQ(headless->presentation_height, 1200);
}

TEST_F(Launcher, TabMovesAVisibleFocusOverTheButtonsAndEnterOrSpacePressesIt) {
    const std::string script = "export void update_lumenquill()\n{\n    print(\"update\");\n}\n"
                               "export void make_clean()\n{\n    print(\"clean\");\n}\n";
    struct Key {
        uint32_t key;
        uint32_t modifiers;
    };
    constexpr uint32_t kTab = 9, kEnter = 13, kSpace = 32, kEscape = 27;
    struct Case {
        const char* what;
        std::vector<Key> keys;
        const char* printed; // none: no button pressed
    } cases[] = {
        {"Tab, Tab, Enter", {{kTab, 0}, {kTab, 0}, {kEnter, 0}}, "clean"},
        {"Tab, Space", {{kTab, 0}, {kSpace, 0}}, "update"},
        {"Shift+Tab from nothing", {{kTab, kModifierShift}, {kEnter, 0}}, "clean"},
        {"around the end", {{kTab, 0}, {kTab, 0}, {kTab, 0}, {kEnter, 0}}, "update"},
        {"and back", {{kTab, 0}, {kTab, 0}, {kTab, kModifierShift}, {kSpace, 0}}, "update"},
        {"Enter before any Tab", {{kEnter, 0}, {kSpace, 0}, {kEscape, 0}}, nullptr},
        {"Ctrl+Tab is not Tab", {{kTab, kModifierControl}, {kEnter, 0}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(script);
        frames(1);
        const Surface* frame = headless_frame(headless);
        std::vector<uint32_t> unfocused(frame->pixels, frame->pixels + 800 * 600);
        for (const Key& key : c.keys) {
            headless_key(headless, key.key, key.modifiers);
            frames(1);
            // The first Tab shows where the focus is.
            if (&key == &c.keys[0] && c.printed != nullptr) {
                EXPECT_NE(std::vector<uint32_t>(frame->pixels, frame->pixels + 800 * 600),
                          unfocused);
            }
        }
        frames(2);
        EXPECT_EQ(has_text("update"), c.printed != nullptr && std::string(c.printed) == "update");
        EXPECT_EQ(has_text("clean"), c.printed != nullptr && std::string(c.printed) == "clean");
        object_delete(app->object);
        app = nullptr;
        headless_destroy(headless);
        headless = nullptr;
    }
}

TEST_F(Launcher, TabReachesTheInputLineWhichTakesTheTypingWithoutATab) {
    start("export void make_clean()\n{\n    print(\"got \" + gets());\n}\n");
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    frames(2);
    // On a button the typing goes nowhere; the input line is the place after the last button,
    // so Shift+Tab from the first one wraps around to it.
    headless_key(headless, 9);
    headless_type(headless, "x");
    headless_key(headless, 9, kModifierShift);
    headless_type(headless, "\tab");
    headless_key(headless, 13);
    frames(3);
    EXPECT_TRUE(has_text("got ab"));
}

TEST_F(Launcher, AScriptThatDoesNotCompileShowsTheReportAndNoButtons) {
    start("export void make_clean( {\n");
    EXPECT_TRUE(buttons().empty());
    std::vector<std::string> lines = texts();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("ERROR:Compile terminated."), std::string::npos);
    // The first error as compilers write it, for the editor that opens the script.
    EXPECT_EQ(lines[1].rfind("assets/function.c:3: error: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], app_text(app, "errorscript"));
}

TEST_F(Launcher, ANulByteInTheScriptIsReportedWithItsLine) {
    // kHeader takes two lines; the NUL stands on the fourth of the file.
    start(std::string("export void make_clean()\n{\0\n}\n", 29));
    EXPECT_TRUE(buttons().empty());
    std::vector<std::string> lines = texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("A NUL byte (character 0) in the source: a script is text (line 4)"),
              std::string::npos)
        << lines[0];
}

TEST_F(Launcher, ButtonsDoNothingWhileAScriptThreadRuns) {
    start("export void make_clean()\n{\n    sleep(100000);\n}\n"
          "export void update_lumenquill()\n{\n    print(\"update\");\n}\n");
    EXPECT_EQ(app_run_function(app, "make_clean"), 1);
    frames(1);
    EXPECT_EQ(app_run_function(app, "update_lumenquill"), 0);
    EXPECT_EQ(app_run_function(app, "no_such_function"), 0);
}

TEST_F(Launcher, ASleeperBesideABusyThreadWakesOnTime) {
    // Frames in real time, as the update thread makes them. A sleep is real milliseconds: not
    // over before 100 ms have passed, however many slices the busy thread gets meanwhile, and
    // over within the frame that reaches them (each frame gives the busy thread its time slice).
    start("#RUNTIME THREAD 2\nint spin;\n"
          "export void busy()\n{\n    while (spin < 1000000000)\n    {\n"
          "        spin = spin + 1;\n    }\n}\n"
          "export void make_clean()\n{\n    createthread(\"busy\");\n    sleep(100);\n"
          "    print(\"awake\");\n    spin = 1000000000;\n}\n");
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    // Frame times come from the platform's millisecond clock, as the update thread's do: the
    // machine reads the same clock inside a long step, and two clocks truncated to whole
    // milliseconds at different moments would add up to a few milliseconds too many.
    const uint32_t begin = platform_clock_ms();
    uint32_t mark = begin;
    int frames_taken = 0;
    while (!has_text("awake") && frames_taken < 100) {
        const uint32_t now = platform_clock_ms();
        headless_run_frame(headless, now - mark);
        mark = now;
        ++frames_taken;
    }
    const uint32_t slept = platform_clock_ms() - begin;
    EXPECT_TRUE(has_text("awake"));
    EXPECT_GE(slept, 100u);
    EXPECT_LE(frames_taken, 100 / static_cast<int>(kScriptTimeMs) + 2);
}

TEST_F(Launcher, AFrameLongerThanTheIntRangeEndsEverySleep) {
    start("export void make_clean()\n{\n    sleep(100000);\n    print(\"awake\");\n}\n");
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    frames(1);
    EXPECT_FALSE(has_text("awake"));
    frames(2, 0xFFFFFFFFu);
    EXPECT_TRUE(has_text("awake"));
}

TEST_F(Launcher, AFrameRunsABusyScriptForItsTimeSliceAndThenDraws) {
    start("int spin;\n"
          "export void make_clean()\n{\n    while (spin < 100000000)\n    {\n"
          "        spin = spin + 1;\n    }\n}\n");
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    frames(1);
    VmValue* spin = vm_cell(&app->vm, 0);
    ASSERT_NE(spin, nullptr);
    // Each pass of the loop takes more than five instructions (ten as compiled), so a count of
    // 1,024 instructions would stop short of 205 passes; the time slice goes beyond that even in
    // a sanitizer build, and far short of the whole loop.
    EXPECT_GT(spin->integer, 1024 / 5);
    EXPECT_LT(spin->integer, 100000000);
    const int32_t after_one = spin->integer;
    frames(1);
    EXPECT_GT(spin->integer, after_one);
}

TEST_F(Launcher, TimeSlicesStopAtAWaitAndAtAHaltedMachine) {
    // The busy thread keeps every slice full; the other thread must still stand at its WAIT
    // until the signal clears, and nothing may run while a question halts the machine.
    start(
        "#RUNTIME THREAD 2\nint spin;\nint passed;\n"
        "export void busy()\n{\n    while (spin < 20000)\n    {\n        spin = spin + 1;\n    }\n"
        "    _asm {\n    SIGNAL 3, 0\n    }\n"
        "    while (spin < 1000000000)\n    {\n        spin = spin + 1;\n    }\n}\n"
        "export void make_clean()\n{\n    _asm {\n    SIGNAL 3, 1\n    }\n"
        "    createthread(\"busy\");\n    _asm {\n    WAIT 3\n    }\n    passed = spin;\n"
        "    MessageBoxYesNo(\"sure?\");\n    spin = 1000000000;\n}\n");
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    VmValue* spin = vm_cell(&app->vm, 0);
    VmValue* passed = vm_cell(&app->vm, 1);
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(passed, nullptr);
    for (int i = 0; i < 50 && app->vm.halted == 0; ++i)
        frames(1);
    ASSERT_EQ(app->vm.halted, 1);
    EXPECT_GE(passed->integer, 20000);
    const int32_t at_halt = spin->integer;
    frames(5);
    EXPECT_EQ(spin->integer, at_halt);
}

TEST_F(Launcher, ARunTimeErrorIsShownAndTheButtonsWorkAgain) {
    start("host void missing();\n"
          "export void make_clean()\n{\n    missing();\n}\n"
          "export void update_lumenquill()\n{\n    print(\"second run\");\n}\n");
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    frames(2);
    std::vector<std::string> lines = texts();
    ASSERT_GE(lines.size(), 2u);
    // The script's line of the call, then the failing instruction.
    const std::string& error = lines[lines.size() - 2];
    EXPECT_EQ(error.rfind("assets/function.c:6: error: run-time error: ", 0), 0u) << error;
    EXPECT_NE(error.find("host"), std::string::npos) << error;
    EXPECT_EQ(lines.back().rfind("assets/function.c:6: note: in the assembly, line ", 0), 0u)
        << lines.back();
    EXPECT_NE(lines.back().find("CALL"), std::string::npos) << lines.back();
    EXPECT_EQ(app_run_function(app, "update_lumenquill"), 1);
    frames(2);
    EXPECT_TRUE(has_text("second run"));
}

TEST_F(Launcher, GetsResumesWithTheTypedLine) {
    start("export void make_clean()\n{\n    string line;\n    line = gets();\n"
          "    print(\"got:\" + line);\n}\n");
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    frames(2);
    headless_type(headless, "hello");
    headless_key(headless, 13);
    frames(3);
    EXPECT_TRUE(has_text("got:hello"));
}

TEST_F(Launcher, AFailedBuildEndsWithItsSummaryJustAboveTheWelcomeScreen) {
    fs::copy(fs::path(LQ_SOURCE_DIR) / "tests" / "e2e" / "fixtures" / "engine",
             folder / "Lumenquill");
    // One error, and one warning about the missing result.
    std::ofstream(folder / "Lumenquill" / "broken.c") << "int broken(void) { return nope; }\n";
    std::ifstream real(fs::path(LQ_SOURCE_DIR) / "assets" / "function.c");
    start_script(std::string(std::istreambuf_iterator<char>(real), {}));
    ASSERT_EQ(app_run_function(app, "make_arm_linux"), 1);
    for (int i = 0; i < 200000 && app->vm.threads[0].active; ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(app->vm.threads[0].active) << "the build did not end";
    std::vector<std::string> lines = texts();
    auto summary =
        std::find(lines.begin(), lines.end(), "make arm-linux failed (1 error, 1 warning)");
    ASSERT_NE(summary, lines.end()) << testing::PrintToString(lines);
    ASSERT_GE(lines.end() - summary, 4);
    EXPECT_EQ(summary[1].rfind("  Lumenquill/broken.c:1:", 0), 0u) << summary[1];
    EXPECT_EQ(summary[2], "The whole output is in build/arm-linux/build.log");
    // Then only blank lines before the welcome text and the buttons.
    auto next =
        std::find_if(summary + 3, lines.end(), [](const std::string& l) { return !l.empty(); });
    ASSERT_NE(next, lines.end());
    EXPECT_EQ(*next, app_text(app, "welcome"));
    EXPECT_EQ(buttons().size(), 8u) << testing::PrintToString(buttons()); // with "make all"
}

TEST_F(Launcher, EscapeEndsTheRunningCommandAndEverythingItStarted) {
    start(
        "export void make_clean()\n{\n    opencmd();\n"
        "    runcmd(\"sh -c 'sleep 30; echo late >late.txt' & wait; echo early >early.txt\\n\");\n"
        "    while (cmdisdone() == 0)\n        sleep(10);\n    print(\"cancelled\");\n}\n"
        "export void update_lumenquill()\n{\n    print(\"next command\");\n}\n");
    // Escape with nothing running ends nothing.
    headless_key(headless, 27);
    frames(1);
    EXPECT_EQ(app_cancel(app), 0);
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    frames(20);
    headless_key(headless, 27);
    for (int i = 0; i < 100 && !has_text("cancelled"); ++i)
        frames(1);
    EXPECT_TRUE(has_text("cancelled"));
    EXPECT_FALSE(fs::exists(folder / "early.txt")) << "the processor went on after Escape";
    EXPECT_EQ(app_run_function(app, "update_lumenquill"), 1);
    frames(2);
    EXPECT_TRUE(has_text("next command"));
}

TEST_F(Launcher, MessageBoxYesNoAnswersBothWays) {
    start("export void make_clean()\n{\n    if (MessageBoxYesNo(\"sure?\") == 1)\n    {\n"
          "        print(\"yes\");\n    }\n    else\n    {\n        print(\"no\");\n    }\n}\n");
    struct Case {
        int x;
        const char* answer;
    } cases[] = {{600, "yes"}, {686, "no"}};
    for (const Case& c : cases) {
        ASSERT_EQ(app_run_function(app, "make_clean"), 1);
        frames(20, 20); // the box opens over 240 ms
        EXPECT_EQ(app->vm.halted, 1);
        headless_click(headless, c.x, 450);
        frames(4);
        EXPECT_TRUE(has_text(c.answer)) << c.answer;
        EXPECT_EQ(app->vm.halted, 0);
        frames(20, 20); // and closes again
    }
}

// GCC's quotes under a UTF-8 locale: the quoted name is drawn whole, as the same line without
// the quotes draws it, only moved right by the opening quote.
TEST_F(Launcher, GccQuotedNamesKeepEveryCharacter) {
    start(kQuietScript);
    console_clear(app->console);
    const char* quoted = "unknown type name \xE2\x80\x98undefined_type\xE2\x80\x99";
    const char* plain = "unknown type name undefined_type";
    console_print(app->console, quoted);
    console_print(app->console, plain);
    frames(1);
    const Glyph* quote = font_find_glyph(&app->font, 0x2018);
    ASSERT_NE(quote, nullptr) << "the font has the quotes";
    const Surface* frame = headless_frame(headless);
    ObjectRect a = object_global_rect(console_element(app->console, 0));
    ObjectRect b = object_global_rect(console_element(app->console, 1));
    Object* area = console_of(app->console)->content;
    float scroll = scroll_area_of(area)->content->y;
    int32_t top_a = static_cast<int32_t>(a.top - scroll);
    int32_t top_b = static_cast<int32_t>(b.top - scroll);
    int32_t rows = static_cast<int32_t>(b.top - a.top);
    int32_t prefix = 0; // where the name begins: after "unknown type name "
    int32_t height = 0;
    font_measure_text(&app->font, "unknown type name ", &prefix, &height);
    int32_t name = 0;
    font_measure_text(&app->font, "undefined_type", &name, &height);
    int32_t ink = 0;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < name; ++x) {
            int32_t from = 5 + prefix + x;
            uint32_t want = frame->pixels[(top_b + y) * frame->width + from];
            uint32_t got = frame->pixels[(top_a + y) * frame->width + from + quote->advance];
            ASSERT_EQ(got, want) << "column " << x << " row " << y;
            ink += want != 0xffffffffu;
        }
    }
    EXPECT_GT(ink, 100) << "the name was drawn";
}

TEST_F(Launcher, CtrlCCopiesEveryTextLineOfTheConsole) {
    start(kQuietScript);
    console_clear(app->console);
    console_print(app->console, "first \xE2\x80\x98line\xE2\x80\x99");
    console_add_progress(app->console);
    console_print(app->console, "second");
    headless_push(headless, WindowMessage::KeyDown, 0, 'C');
    headless_push(headless, WindowMessage::Char, 0, 3);
    frames(1);
    EXPECT_EQ(headless_clipboard_text(), "first \xE2\x80\x98line\xE2\x80\x99\nsecond\n");
}

// A server that accepts, answers the headers of a large file with a few bytes, and then says
// nothing more until it is stopped.
struct StallingServer {
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    StallingServer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port = ntohs(address.sin_port);
        thread = std::thread([this] {
            int client = accept(listener, nullptr, nullptr);
            if (client < 0) return;
            char request[4096];
            (void)recv(client, request, sizeof request, 0);
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nabc";
            (void)send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            close(client);
        });
    }
    ~StallingServer() {
        stop = true;
        shutdown(listener, SHUT_RDWR);
        close(listener);
        if (thread.joinable()) thread.join();
    }
};

TEST_F(Launcher, EscapeCancelsADownloadAndKeepsTheOldFile) {
    StallingServer server;
    ASSERT_NE(server.port, 0);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/engine.bin";
    start("export void make_clean()\n{\n    print(\"result \" + string(DownloadFile(\"" + url +
          "\", \"engine.bin\")));\n}\n");
    std::ofstream(folder / "engine.bin") << "the old engine";
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    fs::path temporary = folder / ("engine.bin.download-" + std::to_string(getpid()));
    for (int i = 0; i < 500 && !fs::exists(temporary); ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(temporary)) << "the download started";
    frames(2);
    EXPECT_EQ(app->vm.halted, 1);
    headless_key(headless, 27);
    frames(3);
    EXPECT_TRUE(has_text("The download was cancelled"));
    EXPECT_TRUE(has_text("result 0"));
    EXPECT_EQ(app->vm.halted, 0);
    // The download's thread notices within about a second and removes its file.
    for (int i = 0; i < 300 && fs::exists(temporary); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(temporary));
    std::ifstream old(folder / "engine.bin");
    std::string content((std::istreambuf_iterator<char>(old)), {});
    EXPECT_EQ(content, "the old engine");
    // Escape with no download running does nothing.
    headless_key(headless, 27);
    frames(1);
}

// The update loop under a pretend clock: each frame takes one millisecond, input arrives at
// fixed times. The unpaced loop makes a frame every millisecond; the paced loop makes frames as
// the frame pacing allows and waits in between until the next input.
struct TimedInput {
    uint32_t at;
    void (*send)(Headless*);
};

uint64_t frame_hash(Headless* headless) {
    const Surface* frame = headless_frame(headless);
    uint64_t hash = 1469598103934665603ull;
    for (int64_t i = 0; i < static_cast<int64_t>(frame->width) * frame->height; ++i) {
        hash = (hash ^ frame->pixels[i]) * 1099511628211ull;
    }
    return hash;
}

void send_due(Headless* headless, const std::vector<TimedInput>& inputs, uint32_t now,
              size_t* next) {
    while (*next < inputs.size() && inputs[*next].at <= now)
        inputs[(*next)++].send(headless);
}

// The frame shown at every millisecond.
std::vector<uint64_t> run_unpaced(Headless* headless, const std::vector<TimedInput>& inputs,
                                  uint32_t end) {
    std::vector<uint64_t> shown;
    size_t next = 0;
    for (uint32_t now = 0; now < end; ++now) {
        send_due(headless, inputs, now, &next);
        headless_run_frame(headless, now == 0 ? 0 : 1);
        shown.push_back(frame_hash(headless));
    }
    return shown;
}

struct PacedFrame {
    uint32_t at;
    uint64_t hash;
};

std::vector<PacedFrame> run_paced(Headless* headless, const std::vector<TimedInput>& inputs,
                                  uint32_t end) {
    std::vector<PacedFrame> frames;
    FramePacer pacer;
    frame_pace_init(&pacer, 0);
    size_t next = 0;
    uint32_t now = 0;
    while (now < end) {
        send_due(headless, inputs, now, &next);
        frame_pace_run(&headless->frame, &pacer, now);
        frames.push_back({now, frame_hash(headless)});
        ++now;
        const uint32_t wait = frame_pace_wait(&headless->frame, &pacer, now);
        if (wait == 0) continue;
        uint32_t wake = wait == kFrameWaitForever ? end : now + wait;
        if (next < inputs.size() && inputs[next].at < wake) wake = inputs[next].at;
        now = wake > now ? wake : now;
    }
    return frames;
}

int count_between(const std::vector<PacedFrame>& frames, uint32_t from, uint32_t to) {
    int count = 0;
    for (const PacedFrame& frame : frames)
        count += frame.at >= from && frame.at < to;
    return count;
}

TEST_F(Launcher, ThePacedLoopShowsWhatTheUnpacedLoopShowsAndWaitsInBetween) {
    // A sleep, a message box opening and closing, a blinking input line and typed text.
    const std::string script =
        "export void make_clean()\n{\n    print(\"waiting\");\n    sleep(100);\n"
        "    MessageBox(\"done\");\n    string line;\n    line = gets();\n"
        "    print(\"got:\" + line);\n}\n";
    const std::vector<TimedInput> inputs = {
        {400, [](Headless* h) { headless_click(h, 600, 450); }},
        {700, [](Headless* h) { headless_type(h, "x"); }},
        {720, [](Headless* h) { headless_key(h, 13); }},
    };
    constexpr uint32_t kEnd = 1000;

    start(script);
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    const std::vector<uint64_t> unpaced = run_unpaced(headless, inputs, kEnd);
    EXPECT_TRUE(has_text("got:x"));
    headless_destroy(headless);
    headless = nullptr;

    start(script);
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    const std::vector<PacedFrame> paced = run_paced(headless, inputs, kEnd);
    EXPECT_TRUE(has_text("got:x"));

    // At every millisecond the window shows the paced loop's last frame: it must be the frame
    // the unpaced loop shows then, also while the paced loop waits.
    size_t shown = 0;
    for (uint32_t now = 0; now < kEnd; ++now) {
        while (shown + 1 < paced.size() && paced[shown + 1].at <= now)
            ++shown;
        ASSERT_EQ(paced[shown].hash, unpaced[now]) << "at " << now << " ms";
    }
    // Asleep after the first frames: no frame until the wake-up, which gets its frame on time.
    EXPECT_EQ(count_between(paced, 2, 100), 0);
    EXPECT_EQ(count_between(paced, 100, 101), 1);
    // The box opens over 240 ms of back-to-back frames; then only the blink of the input line
    // behind it asks for frames, every 200 ms, until the click, which is answered at once and
    // closes the box over another 240 ms.
    EXPECT_EQ(count_between(paced, 100, 340), 240);
    EXPECT_LE(count_between(paced, 345, 400), 2);
    EXPECT_EQ(count_between(paced, 400, 401), 1);
    EXPECT_EQ(count_between(paced, 400, 640), 240);
    EXPECT_LE(count_between(paced, 645, 700), 2);
    EXPECT_EQ(count_between(paced, 700, 701), 1);
    EXPECT_EQ(count_between(paced, 720, 721), 1);
    // The thread has ended: nothing but the cursor asks for frames.
    EXPECT_LE(count_between(paced, 730, kEnd), 4);
}

// ---- The build's status line, error lines that open the editor, the web server's button ----

// The middle of an object in window pixels.
std::pair<int32_t, int32_t> centre_of(const Object* object) {
    const ObjectRect r = object_global_rect(object);
    return {static_cast<int32_t>(r.left + r.width / 2), static_cast<int32_t>(r.top + r.height / 2)};
}

TEST_F(Launcher, TheStatusLineStaysOnScreenAndFollowsTheSteps) {
    // Forty steps as Ninja reports them, with the files compiling now; after step 20 two slow
    // files compile for 1.5 s while nothing else is printed. The last step comes from a
    // command's output. The status line stays at the window's bottom throughout and names the
    // newest step and the files compiling; the console's view ends above it.
    start("export void make_clean()\n{\n    int i;\n    opencmd();\n    PrintProcessbar();\n"
          "    for (i = 1; i < 40; i++)\n    {\n"
          "        print(\"[\" + string(i) + \"/40] gcc -O2 -c src/f\" + string(i) + \".c -o "
          "f.o\");\n"
          "        if (i == 20)\n        {\n"
          "            print(\"compiling now: src/f21.c src/slow.c\");\n"
          "            sleep(1500);\n        }\n"
          "        print(\"compiling now: src/f\" + string(i + 1) + \".c\");\n"
          "        sleep(20);\n    }\n"
          "    runcmd(\"echo '[40/40] gcc -c src/last.c -o last.o'\\n\");\n"
          "    sleep(300);\n    LastProcessBarValue(100);\n    sleep(100);\n}\n");
    const float height = static_cast<float>(headless->runtime.surface_height - 1);
    ASSERT_EQ(app_run_function(app, "make_clean"), 1);
    int seen_steps = 0;
    int slow_frames = 0;
    bool saw_a_second = false;
    std::string last_text;
    for (int frame = 0; frame < 600 && app->status.shown; ++frame) {
        frames(1, 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!app->status.shown) break;
        ASSERT_TRUE(app->status.object->visible);
        EXPECT_FLOAT_EQ(app->status.object->y + kStatusHeight, height);
        EXPECT_LE(app->console->height, height - kStatusHeight);
        const std::string text = status_text(&app->status);
        if (text != last_text && text.find("/40] src/f") != std::string::npos) ++seen_steps;
        // The time so far is the frames' time: 16 ms a frame.
        if (text.rfind("0:01", 0) == 0) saw_a_second = true;
        last_text = text;
        if (app->status.done == 20) {
            EXPECT_NE(text.find("[20/40] src/f20.c  now: src/f21.c"), std::string::npos) << text;
            EXPECT_EQ(progress_of(app->status.bar)->value, 50);
            if (text.find("src/slow.c") != std::string::npos) ++slow_frames;
        }
        if (app->status.done == 40) {
            EXPECT_NE(text.find("[40/40] src/last.c"), std::string::npos) << text;
        }
    }
    EXPECT_GT(seen_steps, 10) << "the status line did not follow the steps";
    // The slow files were named, on screen, for the whole of their 1.5 s (94 frames of 16 ms).
    EXPECT_GE(slow_frames, 90);
    EXPECT_TRUE(saw_a_second) << "the time so far did not move: " << last_text;
    EXPECT_EQ(app->status.done, 40);
    // Once the script ends the status goes and the console has the whole window again.
    frames(2);
    EXPECT_FALSE(app->status.shown);
    EXPECT_FALSE(app->status.object->visible);
    EXPECT_FLOAT_EQ(app->console->height, height);
    // "compiling now" lines are the status line's; the steps stay in the console.
    for (const std::string& line : texts())
        EXPECT_EQ(line.find("compiling now"), std::string::npos) << line;
    EXPECT_TRUE(has_text("[40/40] gcc -c src/last.c -o last.o"));
}

TEST_F(Launcher, TheStatusLinesButtonStopsTheRunningProgramAndEverythingItStarted) {
    start(
        "export void run_linux()\n{\n    opencmd();\n"
        "    runcmd(\"sh -c 'sleep 30; echo late >late.txt' & wait; echo early >early.txt\\n\");\n"
        "    while (cmdisdone() == 0)\n        sleep(10);\n    print(\"stopped\");\n}\n");
    ASSERT_EQ(app_run_function(app, "run_linux"), 1);
    frames(20);
    ASSERT_TRUE(app->status.shown);
    EXPECT_EQ(std::string(button_of(app->status.button)->caption), "stop");
    auto [x, y] = centre_of(app->status.button);
    headless_click(headless, x, y);
    for (int i = 0; i < 100 && !has_text("stopped"); ++i)
        frames(1);
    EXPECT_TRUE(has_text("stopped"));
    EXPECT_FALSE(fs::exists(folder / "early.txt")) << "the processor went on after the button";
}

// A fake editor that records its arguments, one a line, into argv.txt beside the launcher.
struct EditorCase {
    std::string setting;           // build.txt's editor value, "" for none
    std::string line;              // the console line clicked
    std::vector<std::string> argv; // what the editor got after its own name; empty: not run
};

TEST_F(Launcher, ClickingAnErrorLineRunsTheEditorOnTheAbsoluteFileAtItsLine) {
    start(kQuietScript);
    fs::create_directories(folder / "Lumenquill" / "src");
    fs::create_directories(folder / "build" / "linux");
    std::ofstream(folder / "Lumenquill" / "src" / "main.c") << "int main;\n";
    std::ofstream(folder / "Lumenquill" / "src" / "a;touch pwned.c") << "\n";
    const fs::path editor = folder / "editor.sh";
    std::ofstream(editor) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >"
                          << (folder / "argv.tmp").string() << "\nmv " << (folder / "argv.tmp")
                          << " " << (folder / "argv.txt") << "\n";
    fs::permissions(editor, fs::perms::owner_all);
    const std::string main_c = fs::canonical(folder / "Lumenquill" / "src" / "main.c").string();
    const std::string odd_c =
        fs::canonical(folder / "Lumenquill" / "src" / "a;touch pwned.c").string();
    const std::string ed = editor.string();
    const std::vector<EditorCase> cases = {
        {ed + " -g {file}:{line}",
         "Lumenquill/src/main.c:12:5: error: 'x' undeclared",
         {"-g", main_c + ":12"}},
        // A build step's path, from build/linux; the MSVC and CMake forms.
        {ed + " {file} +{line}",
         "../../Lumenquill/src/main.c(7): error C2065: 'x'",
         {main_c, "+7"}},
        {ed, "CMake Error at Lumenquill/src/main.c:3 (project):", {main_c}},
        // Shell characters in the file and in the setting are words like any other.
        {ed + " {file} ; touch pwned2 '$(touch pwned3)'",
         "Lumenquill/src/a;touch pwned.c:1: warning: odd",
         {odd_c, ";", "touch", "pwned2", "$(touch pwned3)"}},
        // No file, a file that is not there, no line: nothing runs.
        {ed + " {file}", "ninja: build stopped: subcommand failed.", {}},
        {ed + " {file}", "src/gone.c:4: error: missing", {}},
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove(folder / "argv.txt");
        std::ofstream(folder / "build.txt") << "cflags = -O2\neditor = " << c.setting << "\n";
        console_clear(app->console);
        Object* line = console_print(app->console, c.line.c_str());
        ASSERT_NE(line, nullptr);
        frames(1);
        auto [x, y] = centre_of(line);
        headless_click(headless, x, y);
        frames(1);
        for (int i = 0; i < 200 && !c.argv.empty() && !fs::exists(folder / "argv.txt"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (c.argv.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(fs::exists(folder / "argv.txt"));
            continue;
        }
        std::ifstream recorded(folder / "argv.txt");
        std::vector<std::string> argv;
        for (std::string word; std::getline(recorded, word);)
            argv.push_back(word);
        EXPECT_EQ(argv, c.argv);
    }
    for (const char* name : {"pwned", "pwned2", "pwned3", "Lumenquill/src/pwned"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    // A missing file is named; a time that reads like a place is not a file and says nothing.
    const int32_t before = console_count(app->console);
    EXPECT_EQ(app_open_error_line(app, "Built at 12:30:05 today"), 0);
    EXPECT_EQ(console_count(app->console), before);
    EXPECT_EQ(app_open_error_line(app, "src/gone.c:4: error: missing"), 0);
    EXPECT_EQ(texts().back(), "There is no file src/gone.c to open.");
    // A missing editor is named in the console, and the launcher goes on.
    std::ofstream(folder / "build.txt") << "editor = /no/such/editor {file}\n";
    EXPECT_EQ(app_open_error_line(app, "Lumenquill/src/main.c:1: error: x"), 0);
    EXPECT_NE(texts().back().find("/no/such/editor"), std::string::npos) << texts().back();
}

TEST_F(Launcher, WithoutAnEditorSettingVisualGetsTheLineAndTheFile) {
    start(kQuietScript);
    std::ofstream(folder / "x.c") << "\n";
    const fs::path editor = folder / "visual.sh";
    std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >" << (folder / "argv.tmp")
                          << "\nmv " << (folder / "argv.tmp") << " " << (folder / "argv.txt")
                          << "\n";
    fs::permissions(editor, fs::perms::owner_all);
    const char* before = getenv("VISUAL");
    const std::string saved = before != nullptr ? before : "";
    setenv("VISUAL", (editor.string() + " --wait").c_str(), 1);
    EXPECT_EQ(app_open_error_line(app, "x.c:9:2: error: x"), 1);
    if (before != nullptr) {
        setenv("VISUAL", saved.c_str(), 1);
    } else {
        unsetenv("VISUAL");
    }
    for (int i = 0; i < 200 && !fs::exists(folder / "argv.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream recorded(folder / "argv.txt");
    std::vector<std::string> argv;
    for (std::string word; std::getline(recorded, word);)
        argv.push_back(word);
    EXPECT_EQ(argv, (std::vector<std::string>{"--wait", "+9", fs::canonical(folder / "x.c")}));
}

TEST_F(Launcher, TheSystemsOpenerIsNeverGivenAFileItWouldRun) {
    // Without an editor the system's opener gets the file; one it would run instead of showing
    // (an executable, a desktop entry) is refused with a message, and nothing starts.
    start(kQuietScript);
    const char* before = getenv("VISUAL");
    const std::string saved = before != nullptr ? before : "";
    unsetenv("VISUAL");
    std::ofstream(folder / "run.sh") << "#!/bin/sh\ntouch " << (folder / "ran") << "\n";
    fs::permissions(folder / "run.sh", fs::perms::owner_all);
    std::ofstream(folder / "game.desktop") << "[Desktop Entry]\nExec=touch ran\n";
    for (const char* line : {"run.sh:1: error: x", "game.desktop:2: warning: y"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(app_open_error_line(app, line), 0);
        EXPECT_NE(texts().back().find("might run it rather than show it"), std::string::npos)
            << texts().back();
    }
    if (before != nullptr) setenv("VISUAL", saved.c_str(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(folder / "ran"));
}

TEST_F(Launcher, TheWebserverButtonStaysAndTurnsIntoStopWhileTheServerRuns) {
    start("export void make_webassembly()\n{\n    clear();\n    Welcome();\n    Webserver();\n}\n"
          "export void run_webserver()\n{\n    clear();\n    Welcome();\n    print(\"serving\");\n"
          "    Webserver();\n}\n"
          "export void stop_webserver()\n{\n    clear();\n    Welcome();\n    "
          "print(\"stopped\");\n}\n"
          "export void make_clean()\n{\n    clear();\n    Welcome();\n}\n");
    auto press = [&](const std::string& caption) {
        for (int32_t i = console_count(app->console) - 1; i >= 0; --i) {
            Object* element = console_element(app->console, i);
            Button* button = button_of(element);
            if (button != nullptr && caption == button->caption) {
                object_deliver(element, object_event(EventKind::Execute));
                frames(3);
                return true;
            }
        }
        return false;
    };
    auto count = [&](const std::string& caption) {
        const std::vector<std::string> all = buttons();
        return std::count(all.begin(), all.end(), caption);
    };
    ASSERT_EQ(app_run_function(app, "make_webassembly"), 1);
    frames(3);
    EXPECT_EQ(count("run webserver"), 1);
    ASSERT_TRUE(press("run webserver"));
    EXPECT_TRUE(has_text("serving"));
    EXPECT_EQ(count("run webserver"), 0);
    EXPECT_EQ(count("stop webserver"), 1);
    ASSERT_TRUE(press("stop webserver"));
    EXPECT_TRUE(has_text("stopped"));
    EXPECT_EQ(count("run webserver"), 1) << "the button went after one use";
    ASSERT_TRUE(press("run webserver"));
    ASSERT_TRUE(press("make clean"));
    EXPECT_EQ(count("run webserver") + count("stop webserver"), 0);
}

TEST_F(Launcher, TheButtonsKeepTheirPlaceWhateverTheSummarysLength) {
    // Summaries of 1, 6 and 60 lines: after each, the buttons are where the others left them,
    // at the bottom of the view; the welcome screen at start-up still begins at the top.
    start("export void make_clean()\n{\n    int i;\n    int n;\n    clear();\n"
          "    n = DirectoryFileCount(\"lines\");\n"
          "    for (i = 0; i < n; i++)\n        print(\"summary line \" + string(i));\n"
          "    Welcome();\n}\n");
    auto last_button_top = [&]() {
        for (int32_t i = console_count(app->console) - 1; i >= 0; --i) {
            Object* element = console_element(app->console, i);
            if (button_of(element) != nullptr) return object_global_rect(element).top;
        }
        return -1.0f;
    };
    frames(1);
    const float at_start = last_button_top();
    std::vector<float> tops;
    for (int lines : {1, 6, 60}) {
        fs::remove_all(folder / "lines");
        fs::create_directory(folder / "lines");
        for (int i = 0; i < lines; ++i)
            std::ofstream(folder / "lines" / std::to_string(i)) << "";
        ASSERT_EQ(app_run_function(app, "make_clean"), 1);
        frames(4);
        ASSERT_FALSE(app->status.shown);
        tops.push_back(last_button_top());
    }
    EXPECT_EQ(tops[0], tops[1]);
    EXPECT_EQ(tops[1], tops[2]);
    EXPECT_LT(at_start, tops[0]) << "the start-up screen is not at the top any more";
    const float view_bottom = static_cast<float>(headless->runtime.surface_height - 1);
    EXPECT_LE(tops[0] + 48, view_bottom);
    EXPECT_GT(tops[0] + 48, view_bottom - 60);
}

} // namespace
} // namespace lq
