// Pieces every platform layer shares: the launcher's update loop, the reading of a whole file
// once it is open, and the rules of a download. The operating-system calls around them stay in
// each layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gui/frame.h"
#include "platform/platform.h"

namespace lq {

// The update thread of the launcher. It makes a frame whenever something can have changed the
// picture and hands it over (copied into `presentation` under the frame lock, then
// `frame_ready`, which tells the presenting thread) only when it differs from the last one.
// Between frames it waits as long as the frame allows: for input, the earliest deadline the
// frame asked for, command output or download progress. Never returns.
[[noreturn]] void shell_update_loop(FrameState* frame, uint32_t* presentation,
                                    void (*frame_ready)());

// Ends the update thread's current or next wait; from any thread (the window procedure after
// queueing input, a download thread after progress).
void shell_wake();
// The update thread's wait, per platform: at most `timeout_ms` (kFrameWaitForever: no limit),
// ended early by shell_wake or by output of a command processor the launcher holds.
void shell_wait(uint32_t timeout_ms);

// Moves into the program's folder, so that "assets/..." resolves beside the program.
void shell_enter_program_folder();

// Keeps the folders platform_launcher_folders answers with (from platform_enter_launcher_folders).
void launcher_folders_set(const LauncherFolders& folders);

// The rest of an open file of `size` bytes, followed by a zero byte.
// A file that shrank meanwhile keeps what was read; nothing read is a failure (size 0).
// Where a whole file's bytes go: the platform heap or a pool.
struct FileMemory {
    void* (*allocate)(void* user, size_t size); // null when there is no room
    void (*release)(void* user, void* data);
    void* user;
};
FileMemory heap_file_memory();
FileData read_open_file(std::FILE* file, size_t size, const FileMemory& memory);
// platform_read_whole_file with the bytes in `memory` (each platform's own).
FileData read_whole_file_in(const char* path, const FileMemory& memory);

// The rest of an input of unknown length, at most `limit` bytes, followed by a zero byte; 0 with
// a reason when it goes on past the limit or reading fails. The file is closed either way.
int32_t read_limited_and_close(std::FILE* file, int64_t limit, FileData* out, const char** reason);

// Writes `size` bytes in pieces of at most 1 GiB through `put`, which writes what it can of a
// piece and returns how much (0 or less is a failure). False when a piece fails.
using PutBytesFn = int64_t (*)(void* user, const uint8_t* bytes, uint32_t size);
bool write_in_pieces(const uint8_t* bytes, uint64_t size, PutBytesFn put, void* user);

// The low-speed limit: fed the bytes so far about once a second, it answers true once the
// transfer has stayed under the limit for the whole time.
struct LowSpeedWatch {
    uint64_t bytes_per_second;
    uint64_t seconds;
    uint64_t mark_ms;    // start of the second being measured
    uint64_t mark_bytes; // bytes at that start
    uint64_t slow_since_ms;
    bool slow;
};
// The default limit, or the one LQ_TEST_DOWNLOAD_LOW_SPEED gives.
LowSpeedWatch download_low_speed_watch(uint64_t now_ms);
bool low_speed_too_slow(LowSpeedWatch* watch, uint64_t now_ms, uint64_t bytes);
uint64_t download_clock_ms();
// kDownloadMaxBytes, or the smaller cap LQ_TEST_DOWNLOAD_MAX_BYTES gives.
uint64_t download_max_bytes();

// One download, the same record on every platform: its thread writes the progress and the
// result, the update thread reads them (release/acquire). Two owners share it, the caller until
// platform_download_release and the download thread until download_finish; the last frees it.
enum class DownloadState : int {
    Running = 0,
    Committing = 1, // the file is being put in place: too late to cancel
    Cancelled = 2,
    TooSlow = 3, // given up by the low-speed limit
};

struct PlatformDownload {
    std::string url;
    std::string path; // the local form of the destination
    std::atomic<uint64_t> progress{0};
    std::atomic<uint64_t> maximum{0};
    std::atomic<int> result{0};
    std::atomic<int> finished{0};
    std::atomic<int> owners{2};
    std::atomic<int> state{static_cast<int>(DownloadState::Running)};
    // The low-speed limit, watched by the caller's polls: it also stops a transfer that the
    // system's service reports nothing of.
    LowSpeedWatch watch{};
    // Written by the download thread before `finished` is published.
    DownloadFailure failure = DownloadFailure::None;
    int32_t http_status = 0;
    char detail[96] = {};
};

PlatformDownload* download_create(const char* url, const char* path);
void download_report_progress(PlatformDownload* download, uint64_t progress, uint64_t maximum);
// Why the download is failing; the first reason given stays.
void download_fail(PlatformDownload* download, DownloadFailure failure, int32_t http_status = 0,
                   const char* detail = nullptr);
// 1 while nobody cancelled the download and the low-speed limit did not give it up; the thread
// stops its transfer otherwise.
bool download_running(const PlatformDownload* download);
// Before the temporary file replaces the destination: 1 when it may, 0 when the download was
// cancelled (the caller removes the temporary file instead).
bool download_commit(PlatformDownload* download);
// The download thread's last act: the result is published and the thread's share dropped.
void download_finish(PlatformDownload* download, int result);

// Only http and https are downloaded, whatever the letter case of the scheme.
bool download_url_allowed(const std::string& url);
// The name a download is written under until it is complete.
std::string download_temporary_path(const std::string& path, unsigned long process_id);

// The temporary files of running downloads, so that a program ending on a signal can remove
// them: a fixed table that a signal handler may read. 0 when the table is full (the download
// goes on; only a signal would leave its file behind).
int32_t download_hold_temporary(const std::string& path);
void download_let_go_temporary(int32_t slot);
// Calls `remove` (which must be async-signal-safe) for every held temporary file.
void download_each_temporary(void (*remove)(const char* path));

} // namespace lq
