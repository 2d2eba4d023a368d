#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory_pool.h"
#include "gui/frame.h"
#include "http_fixture.h"
#include "platform/platform.h"
#include "platform/shared/shared.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

struct TempFolder : ::testing::Test {
    fs::path root;
    void SetUp() override {
        char pattern[] = "/tmp/lq-platform-XXXXXX";
        root = mkdtemp(pattern);
    }
    void TearDown() override {
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        for (auto& entry : fs::recursive_directory_iterator(root)) {
            std::error_code ignored;
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(root);
    }
    std::string path(const char* name) const { return (root / name).string(); }
    void write(const char* name, const std::string& content) const {
        std::ofstream(root / name, std::ios::binary) << content;
    }
    std::string read(const char* name) const {
        std::ifstream in(root / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

using Files = TempFolder;

TEST_F(Files, WholeFileIsZeroTerminatedAndEmptyCountsAsMissing) {
    write("a.txt", "abc");
    write("empty.txt", "");
    FileData data = platform_read_whole_file(path("a.txt").c_str());
    ASSERT_EQ(data.size, 3);
    EXPECT_STREQ(reinterpret_cast<char*>(data.data), "abc");
    platform_free_file_data(data.data);
    EXPECT_EQ(platform_read_whole_file(path("empty.txt").c_str()).size, 0);
    EXPECT_EQ(platform_read_whole_file(path("missing.txt").c_str()).size, 0);
    EXPECT_EQ(platform_read_whole_file(root.c_str()).size, 0); // a folder is no file
}

// Read into a pool: the same bytes and zero, in the pool's memory; what is no file takes nothing
// from the pool (a file that reads empty gives back what it took).
TEST_F(Files, APooledReadHoldsTheSameBytesInThePool) {
    write("a.txt", "abc");
    write("empty.txt", "");
    std::vector<uint8_t> region(1 << 16);
    MemoryPool pool = pool_create(region.data(), static_cast<uint32_t>(region.size()));
    pool.silent = 1; // a refusal is an answer here, not the end of the program
    FileData data = platform_read_asset_pooled(path("a.txt").c_str(), &pool);
    ASSERT_EQ(data.size, 3);
    EXPECT_STREQ(reinterpret_cast<char*>(data.data), "abc");
    EXPECT_GE(data.data, region.data());
    EXPECT_LT(data.data + 3, region.data() + region.size());
    EXPECT_EQ(pool.alloc_count, 1);
    pool_free(&pool, data.data);
    for (const std::string& name : {path("empty.txt"), path("missing.txt"), root.string()}) {
        EXPECT_EQ(platform_read_asset_pooled(name.c_str(), &pool).size, 0) << name;
        EXPECT_EQ(pool.alloc_count, 0) << name;
    }
    // A file larger than the pool's room is no file either.
    write("big.txt", std::string(1 << 17, 'x'));
    EXPECT_EQ(platform_read_asset_pooled(path("big.txt").c_str(), &pool).size, 0);
    EXPECT_EQ(pool.alloc_count, 0);
}

TEST_F(Files, APipeWithoutWriterIsNoFileAndDoesNotWait) {
    const std::string fifo = path("x.c");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        EXPECT_EQ(platform_read_whole_file(fifo.c_str()).size, 0);
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i)
        platform_sleep_ms(10);
    EXPECT_TRUE(done) << "the read waited for a writer";
    if (!done) {
        // Lets a waiting read go, so that the test ends.
        int writer = open(fifo.c_str(), O_WRONLY);
        if (writer >= 0) close(writer);
    }
    reader.join();
}

TEST_F(Files, PathsOf260CharactersFail) {
    std::string long_path = root.string() + "/" + std::string(260, 'x');
    EXPECT_EQ(platform_read_whole_file(long_path.c_str()).size, 0);
    EXPECT_EQ(platform_write_whole_file("x", 1, long_path.c_str()), 0);
    EXPECT_EQ(platform_file_attributes(long_path.c_str()), kNoAttributes);
}

TEST_F(Files, WriteCreatesAndTruncates) {
    ASSERT_EQ(platform_write_whole_file("hello", 5, path("w.txt").c_str()), 1);
    ASSERT_EQ(platform_write_whole_file("hi", 2, path("w.txt").c_str()), 1);
    EXPECT_EQ(read("w.txt"), "hi");
    EXPECT_EQ(platform_write_whole_file("x", 1, path("no/such/dir/f").c_str()), 0);
}

TEST_F(Files, AttributesFollowTheLauncherNumbering) {
    write("file", "1");
    fs::create_directory(root / "dir");
    fs::create_directory(root / "ro");
    fs::create_directory(root / ".hidden");
    fs::create_symlink(root / "dir", root / "link");
    chmod(path("ro").c_str(), 0555);
    struct Case {
        const char* name;
        uint32_t attributes;
    } cases[] = {
        {"file", kAttrArchive},
        {"dir", kAttrDirectory},
        {"ro", kAttrDirectory | kAttrReadOnly},
        {".hidden", kAttrDirectory | kAttrHidden},
        {"link", kAttrDirectory | kAttrLink},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform_file_attributes(path(c.name).c_str()), c.attributes) << c.name;
    }
    EXPECT_EQ(platform_file_attributes(path("missing").c_str()), kNoAttributes);
}

TEST_F(Files, FolderListingIncludesDotEntries) {
    // A folder near the path limit: its entries' own paths are longer than a path may be, and
    // still keep their attributes.
    fs::path deep = root / std::string(200, 'd') / std::string(20, 'e');
    ASSERT_LT(deep.string().size(), 259u);
    fs::create_directories(deep);
    std::ofstream(deep / "a") << "1";
    const std::string sub = "sub-" + std::string(30, 's');
    fs::create_directory(deep / sub);
    std::map<std::string, uint32_t> entries;
    auto collect = [](void* user, const char* name, uint32_t attributes) -> int32_t {
        (*static_cast<std::map<std::string, uint32_t>*>(user))[name] = attributes;
        return 1;
    };
    ASSERT_EQ(platform_list_folder(deep.c_str(), collect, &entries), 1);
    EXPECT_EQ(entries, (std::map<std::string, uint32_t>{{".", kAttrDirectory},
                                                        {"..", kAttrDirectory},
                                                        {"a", kAttrArchive},
                                                        {sub, kAttrDirectory}}));
    EXPECT_EQ(platform_list_folder(path("missing").c_str(), collect, &entries), 0);
}

TEST(ProgramPath, APathThatFitsWithItsZeroIsWhole) {
    char full[4096];
    ssize_t n = readlink("/proc/self/exe", full, sizeof full - 1);
    ASSERT_GT(n, 0);
    full[n] = '\0';
    const int32_t length = static_cast<int32_t>(n);
    std::string buffer(static_cast<size_t>(length) + 1, 'x');
    EXPECT_EQ(platform_executable_path(buffer.data(), length + 1), length);
    EXPECT_STREQ(buffer.c_str(), full);
    // One byte less and the path would be cut.
    EXPECT_EQ(platform_executable_path(buffer.data(), length), 0);
}

TEST(LocalPath, OnlyALeadingBackslashIsDropped) {
    EXPECT_STREQ(platform_local_path("\\assets/x"), "assets/x");
    EXPECT_STREQ(platform_local_path("/tmp/x"), "/tmp/x");
}

// Reads until `wanted` has arrived or two seconds have passed.
std::string read_until(PlatformProcess* process, const std::string& wanted) {
    std::string output;
    char buffer[256];
    for (int i = 0; i < 200 && output.find(wanted) == std::string::npos; ++i) {
        int32_t n = platform_process_read(process, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
        else
            platform_sleep_ms(10);
    }
    return output;
}

TEST(CommandProcessor, RunsCommandsAndEndsOnExit) {
    PlatformProcess* process = platform_process_start();
    ASSERT_NE(process, nullptr);
    char buffer[64];
    EXPECT_EQ(platform_process_read(process, buffer, sizeof buffer), 0); // never blocks
    // Error output is not connected: only standard output arrives.
    const char command[] = "echo out; echo err >&2; echo done\n";
    platform_process_write(process, command, sizeof command - 1);
    EXPECT_EQ(read_until(process, "done\n"), "out\ndone\n");
    EXPECT_EQ(platform_process_ended(process), 0);
    platform_process_write(process, "exit\n", 5);
    for (int i = 0; i < 200 && !platform_process_ended(process); ++i)
        platform_sleep_ms(10);
    EXPECT_EQ(platform_process_ended(process), 1);
    // After the end, reads and writes leave the closed pipes alone.
    EXPECT_EQ(platform_process_read(process, buffer, sizeof buffer), 0);
    platform_process_write(process, "echo x\n", 7);
    platform_process_release(process);
}

TEST(CommandProcessor, TextWithoutLineEndIsNotRun) {
    PlatformProcess* process = platform_process_start();
    ASSERT_NE(process, nullptr);
    platform_process_write(process, "echo partial", 12);
    platform_sleep_ms(200);
    char buffer[64];
    EXPECT_EQ(platform_process_read(process, buffer, sizeof buffer), 0);
    platform_process_write(process, "\n", 1);
    EXPECT_EQ(read_until(process, "partial\n"), "partial\n");
    platform_process_write(process, "exit\n", 5);
    platform_process_release(process);
}

// How long the update thread's wait lasted, in milliseconds.
uint32_t timed_wait(uint32_t timeout_ms) {
    const uint32_t start = platform_clock_ms();
    shell_wait(timeout_ms);
    return platform_clock_ms() - start;
}

TEST(UpdateThreadWait, EndsOnAWakeAndOnCommandOutputOnly) {
    shell_wait(0); // whatever earlier tests left
    std::thread waker([] {
        platform_sleep_ms(50);
        shell_wake();
    });
    EXPECT_LT(timed_wait(10000), 5000u);
    waker.join();

    PlatformProcess* process = platform_process_start();
    ASSERT_NE(process, nullptr);
    const char command[] = "sleep 0.1; echo hi\n";
    platform_process_write(process, command, sizeof command - 1);
    EXPECT_LT(timed_wait(10000), 5000u);
    EXPECT_EQ(read_until(process, "hi\n"), "hi\n");
    // Nothing more to read: the wait runs to its end.
    EXPECT_GE(timed_wait(150), 140u);

    // At the end of the output the pipe is no longer watched, closed or not.
    platform_process_write(process, "exit\n", 5);
    for (int i = 0; i < 200 && !platform_process_ended(process); ++i)
        platform_sleep_ms(10);
    char buffer[16];
    EXPECT_EQ(platform_process_read(process, buffer, sizeof buffer), 0);
    EXPECT_GE(timed_wait(150), 140u);
    platform_process_release(process);

    // A processor the launcher let go of is not read any more: its output wakes nobody.
    PlatformProcess* forgotten = platform_process_start();
    ASSERT_NE(forgotten, nullptr);
    platform_process_write(forgotten, "echo unread; exit\n", 18);
    platform_sleep_ms(100);
    platform_process_release(forgotten);
    EXPECT_GE(timed_wait(150), 140u);
}

// Members of a process group that can still act (zombies waiting to be reaped do not count).
int live_members(pid_t group) {
    int count = 0;
    for (auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // "pid (name) state parent group ...": the name may hold spaces, so parse after ')'.
        size_t name_end = line.rfind(')');
        if (name_end == std::string::npos) continue;
        char state = 0;
        long parent = 0, member_group = 0;
        if (sscanf(line.c_str() + name_end + 1, " %c %ld %ld", &state, &parent, &member_group) != 3)
            continue;
        if (member_group == group && state != 'Z' && state != 'X') ++count;
    }
    return count;
}

struct TerminateCase {
    const char* name;
    // Leave the shell busy with one child in the background and one waited for, or leave one
    // child in the background and end the shell.
    const char* commands;
    bool shell_exits;
};

class CommandProcessorTerminate : public ::testing::TestWithParam<TerminateCase> {};

TEST_P(CommandProcessorTerminate, EndsTheWholeGroupAndKeepsTheOutput) {
    PlatformProcess* process = platform_process_start();
    ASSERT_NE(process, nullptr);
    platform_process_write(process, "echo $$\n", 8);
    const pid_t group = static_cast<pid_t>(std::atoi(read_until(process, "\n").c_str()));
    ASSERT_GT(group, 0);
    EXPECT_EQ(getpgid(group), group); // the shell leads a group of its own
    EXPECT_NE(getpgid(group), getpgrp());
    const char* commands = GetParam().commands;
    platform_process_write(process, commands, static_cast<int32_t>(strlen(commands)));
    if (GetParam().shell_exits) {
        for (int i = 0; i < 200 && !platform_process_ended(process); ++i)
            platform_sleep_ms(10);
        ASSERT_EQ(platform_process_ended(process), 1);
        ASSERT_EQ(live_members(group), 2); // the sleep the shell left behind, the watcher
    } else {
        for (int i = 0; i < 200 && live_members(group) < 3; ++i)
            platform_sleep_ms(10);
        ASSERT_GE(live_members(group), 3); // the shell and both sleeps
    }

    platform_process_terminate(process);
    EXPECT_EQ(platform_process_ended(process), 1);
    EXPECT_EQ(live_members(group), 0);
    // What the shell wrote before the end is still there to read.
    EXPECT_EQ(read_until(process, "before\n"), "before\n");
    platform_process_terminate(process); // a second call finds nothing left to do
    platform_process_release(process);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandProcessorTerminate,
    ::testing::Values(
        TerminateCase{"Polite", "echo before; sleep 30 & sleep 30\n", false},
        // Ignores the polite request: only the kill after the grace ends it.
        TerminateCase{"Stubborn", "trap '' TERM; echo before; sleep 30 & sleep 30\n", false},
        // The shell goes at the polite request, a member that ignores it stays.
        TerminateCase{"StubbornChild", "echo before; (trap '' TERM; sleep 30) & sleep 30\n", false},
        // The shell has gone and was seen to leave a member behind.
        TerminateCase{"ShellGone", "echo before; sleep 30 & exit\n", true},
        TerminateCase{"StubbornShellGone", "trap '' TERM; echo before; sleep 30 & exit\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The shell dies while a command it started still holds its input open and nobody reads it: a
// write larger than the pipe ends instead of waiting for that command, and the end is seen.
TEST(CommandProcessor, AWriteEndsWhenTheShellDiesUnderIt) {
    PlatformProcess* process = platform_process_start();
    ASSERT_NE(process, nullptr);
    platform_process_write(process, "echo $$; sleep 30\n", 18);
    const pid_t shell = static_cast<pid_t>(std::atoi(read_until(process, "\n").c_str()));
    ASSERT_GT(shell, 0);
    std::thread killer([shell] {
        platform_sleep_ms(300);
        kill(shell, SIGKILL);
    });
    const std::string text(1 << 20, '#'); // far more than a pipe holds
    const uint32_t start = platform_clock_ms();
    platform_process_write(process, text.data(), static_cast<int32_t>(text.size()));
    killer.join();
    for (int i = 0; i < 200 && !platform_process_ended(process); ++i)
        platform_sleep_ms(10);
    EXPECT_LT(platform_clock_ms() - start, 5000u);
    EXPECT_EQ(platform_process_ended(process), 1);
    platform_process_terminate(process); // the sleep goes too
    platform_process_release(process);
}

using GroupWait = TempFolder;

// The wait outlasts the shell: it ends with the last of the group, a background job here, and
// a terminate from another thread ends it too.
TEST_F(GroupWait, EndsWithTheLastMemberOrATerminate) {
    PlatformProcess* process = platform_process_start();
    ASSERT_NE(process, nullptr);
    const std::string job =
        "(sleep 0.3; echo > '" + path("job-ended") + "') </dev/null >/dev/null &\nexit\n";
    platform_process_write(process, job.data(), static_cast<int32_t>(job.size()));
    platform_process_wait_group(process);
    EXPECT_EQ(platform_process_ended(process), 1);
    EXPECT_TRUE(fs::exists(path("job-ended")));
    platform_process_release(process);

    process = platform_process_start();
    ASSERT_NE(process, nullptr);
    platform_process_write(process, "sleep 30 &\nexit\n", 15);
    std::thread stopper([process] {
        platform_sleep_ms(200);
        platform_process_terminate(process);
    });
    platform_process_wait_group(process);
    stopper.join();
    EXPECT_EQ(platform_process_ended(process), 1);
    platform_process_release(process);
}

using Downloads = TempFolder;

DownloadStatus wait_for(PlatformDownload* download) {
    DownloadStatus status{};
    for (int i = 0; i < 1000; ++i) {
        platform_download_poll(download, &status);
        if (status.finished) break;
        platform_sleep_ms(10);
    }
    return status;
}

TEST_F(Downloads, SuccessWritesTheFileAndReportsProgress) {
    test::HttpFixture server;
    server.body = std::string(5000, 'z');
    std::string target = path("out.bin");
    PlatformDownload* download = platform_download_start(server.url("/f").c_str(), target.c_str());
    DownloadStatus status = wait_for(download);
    platform_download_release(download);
    EXPECT_EQ(status.finished, 1);
    EXPECT_EQ(status.result, 1);
    EXPECT_EQ(status.maximum, 5000u);
    EXPECT_EQ(status.progress, 5000u);
    EXPECT_EQ(read("out.bin"), server.body);
}

TEST_F(Downloads, FailuresKeepAnExistingFileIntact) {
    test::HttpFixture server;
    server.body = std::string(4000, 'n');
    write("keep.txt", "original");
    struct Case {
        const char* what;
        int status;
        long drop_after;
        std::string url;
        DownloadFailure failure;
    } cases[] = {
        {"404", 404, -1, server.url("/missing"), DownloadFailure::HttpStatus},
        {"dropped connection", 200, 1000, server.url("/cut"), DownloadFailure::Network},
        {"unsupported scheme", 200, -1, "file:///etc/hostname", DownloadFailure::NotAllowed},
        {"no server", 200, -1, "http://127.0.0.1:1/x", DownloadFailure::Refused},
    };
    for (const Case& c : cases) {
        server.status = c.status;
        server.drop_after = c.drop_after;
        PlatformDownload* download =
            platform_download_start(c.url.c_str(), path("keep.txt").c_str());
        DownloadStatus status = wait_for(download);
        platform_download_release(download);
        EXPECT_EQ(status.finished, 1) << c.what;
        EXPECT_EQ(status.result, 0) << c.what;
        EXPECT_EQ(status.failure, c.failure) << c.what;
        if (c.failure == DownloadFailure::HttpStatus) {
            EXPECT_EQ(status.http_status, 404);
        }
        if (c.failure == DownloadFailure::Network) {
            EXPECT_STRNE(status.detail, "") << c.what;
        }
        EXPECT_EQ(read("keep.txt"), "original") << c.what;
    }
    // No temporary file is left behind.
    int entries = 0;
    for (auto& entry : fs::directory_iterator(root)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(LowSpeed, ASpellUnderTheLimitAsLongAsItsTimeIsTooSlow) {
    // (milliseconds, bytes so far) fed once a second or so; the limit is 1,024 bytes/s for 3 s.
    struct Case {
        const char* what;
        std::vector<std::pair<uint64_t, uint64_t>> feed;
        int too_slow_at; // index of the first feed that trips it, -1 for none
    };
    const Case cases[] = {
        {"silent from the start", {{1000, 0}, {2000, 0}, {3000, 0}, {4000, 0}}, 2},
        {"a trickle", {{1000, 2}, {2000, 4}, {3000, 6}}, 2},
        {"fast throughout", {{1000, 5000}, {2000, 10000}, {3000, 15000}, {4000, 20000}}, -1},
        {"a fast second ends the spell",
         {{1000, 0}, {2000, 0}, {3000, 4000}, {4000, 4000}, {5000, 4000}, {6000, 4000}},
         5},
        {"calls within a second are not measured", {{300, 0}, {600, 0}, {900, 0}}, -1},
    };
    for (const Case& c : cases) {
        LowSpeedWatch watch{1024, 3, 0, 0, 0, false};
        int tripped = -1;
        for (size_t i = 0; i < c.feed.size() && tripped < 0; ++i) {
            if (low_speed_too_slow(&watch, c.feed[i].first, c.feed[i].second)) {
                tripped = static_cast<int>(i);
            }
        }
        EXPECT_EQ(tripped, c.too_slow_at) << c.what;
    }
}

} // namespace
} // namespace lq
