// `DownloadFile`: a download on a thread of its own while the console shows the source, a
// progress text and a bar. The machine is halted until the result arrives; the update thread
// applies progress and the result.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace lq {

struct HostContext;

struct Downloader {
    PlatformDownload* active; // none when idle
    int32_t thread;           // the script thread that asked
    uint64_t shown_progress;  // the last pair put into the console
    uint64_t shown_maximum;
};

// Starts the download; 0 (and the reason in the console) when the URL or the path is 260
// characters or longer, since a cut one would fetch or write something else.
[[nodiscard]] int32_t download_start(HostContext* context, const char* url, const char* path);
// Once per frame: progress into the console, and the result once the download has finished.
// A failed download prints its reason as a console line.
void download_poll(HostContext* context);
// Escape: a running download stops, the script's call returns 0, the old file stays intact.
// Nothing happens while no download runs.
void download_cancel(HostContext* context);

// The console line that says why a download failed (HTTP status or the system's words where
// the reason has them); `text` gets at most `size` bytes.
void download_failure_text(const DownloadStatus& status, char* text, int32_t size);

} // namespace lq
