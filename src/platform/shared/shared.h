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

// The rest of an open file of `size` bytes, followed by a zero byte.
// A file that shrank meanwhile keeps what was read; nothing read is a failure (size 0).
FileData read_open_file(std::FILE* file, size_t size);

// One download, the same record on every platform: its thread writes the progress and the
// result, the update thread reads them (release/acquire). Two owners share it, the caller until
// platform_download_release and the download thread until download_finish; the last frees it.
struct PlatformDownload {
    std::string url;
    std::string path;  // the local form of the destination
    std::atomic<uint64_t> progress{0};
    std::atomic<uint64_t> maximum{0};
    std::atomic<int> result{0};
    std::atomic<int> finished{0};
    std::atomic<int> owners{2};
};

PlatformDownload* download_create(const char* url, const char* path);
void download_report_progress(PlatformDownload* download, uint64_t progress, uint64_t maximum);
// The download thread's last act: the result is published and the thread's share dropped.
void download_finish(PlatformDownload* download, int result);

// Only http and https are downloaded, whatever the letter case of the scheme.
bool download_url_allowed(const std::string& url);
// The name a download is written under until it is complete.
std::string download_temporary_path(const std::string& path, unsigned long process_id);

}  // namespace lq
