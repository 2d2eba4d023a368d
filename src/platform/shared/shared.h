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

// The update thread of the launcher: frames back to back, each copied into `presentation`
// under the frame lock when finished. Never returns.
[[noreturn]] void shell_update_loop(FrameState* frame, uint32_t* presentation);

// Moves into the program's folder, so that "assets/..." resolves beside the program.
void shell_enter_program_folder();

// The rest of an open file of `size` bytes, read in 1 KiB chunks, followed by a zero byte.
// A file that shrank meanwhile keeps what was read; nothing read is a failure (size 0).
FileData read_open_file(std::FILE* file, size_t size);

// The rest of an input of unknown length, at most `limit` bytes, followed by a zero byte; 0 with
// a reason when it goes on past the limit or reading fails. The file is closed either way.
int32_t read_limited_and_close(std::FILE* file, int64_t limit, FileData* out, const char** reason);

// Writes `size` bytes in pieces of at most 1 GiB through `put`, which writes what it can of a
// piece and returns how much (0 or less is a failure). False when a piece fails.
using PutBytesFn = int64_t (*)(void* user, const uint8_t* bytes, uint32_t size);
bool write_in_pieces(const uint8_t* bytes, uint64_t size, PutBytesFn put, void* user);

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
