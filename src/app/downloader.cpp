#include "app/downloader.h"

#include "app/host_library.h"
#include "foundation/bytes.h"
#include "foundation/string.h"

namespace lq {

namespace {

int32_t clamp_to_int(uint64_t value) {
    return value > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(value);
}

// Every reason a download fails for, with the line the console shows. %1 is the HTTP status or
// the system's own words.
struct FailureText {
    DownloadFailure failure;
    const char* text;
};

constexpr FailureText kFailureTexts[] = {
    {DownloadFailure::NotAllowed, "The download failed: only http and https can be downloaded"},
    {DownloadFailure::Resolve, "The download failed: the host name could not be resolved"},
    {DownloadFailure::Refused, "The download failed: the connection was refused"},
    {DownloadFailure::Unreachable, "The download failed: no connection could be made"},
    {DownloadFailure::HttpStatus, "The download failed: the server answered HTTP %1"},
    {DownloadFailure::TooSlow, "The download failed: too slow (under 1 KiB/s for 30 s)"},
    {DownloadFailure::Write, "The download failed: the file could not be written"},
    {DownloadFailure::Network, "The download failed: %1"},
    {DownloadFailure::Cancelled, "The download was cancelled"},
    {DownloadFailure::TooLarge, "The download failed: the file is larger than the 1 GiB limit"},
    {DownloadFailure::TooLong,
     "The download failed: the address or the path is longer than 259 characters"},
};

} // namespace

int32_t download_start(HostContext* context, const char* url, const char* path) {
    ScriptConsole& console = context->console;
    // A cut address would fetch something else, a cut path write somewhere else: refused.
    if (text_length(url) >= kPathMax || text_length(path) >= kPathMax) {
        DownloadStatus status{};
        status.failure = DownloadFailure::TooLong;
        char reason[192];
        download_failure_text(status, reason, sizeof reason);
        console.print(console.user, reason);
        return 0;
    }
    char line[kPathMax + 32];
    console.clear(console.user);
    format_text(line, sizeof line, "Downloading from:%1", fmt_text(url));
    console.print(console.user, line);
    console.add_progress(console.user);
    VirtualMachine* vm = context->vm;
    vm->halted = 1;
    Downloader& download = context->download;
    download.thread = vm->current_thread;
    download.shown_progress = 0;
    download.shown_maximum = 0;
    download.active = platform_download_start(url, path);
    return 1;
}

void download_poll(HostContext* context) {
    Downloader& download = context->download;
    if (download.active == nullptr) return;
    DownloadStatus status{};
    platform_download_poll(download.active, &status);
    ScriptConsole& console = context->console;
    bool changed =
        status.progress != download.shown_progress || status.maximum != download.shown_maximum;
    if (status.maximum != 0 && changed) {
        download.shown_progress = status.progress;
        download.shown_maximum = status.maximum;
        char line[64];
        format_text(line, sizeof line, "progress:%1/%2", fmt_int(clamp_to_int(status.progress)),
                    fmt_int(clamp_to_int(status.maximum)));
        console.print_last(console.user, line);
        if (status.maximum >= 100) {
            uint64_t value = status.progress / (status.maximum / 100);
            console.set_progress(console.user, clamp_to_int(value));
        }
    }
    if (!status.finished) return;
    if (status.result == 0) {
        char reason[192];
        download_failure_text(status, reason, sizeof reason);
        console.print(console.user, reason);
    }
    platform_download_release(download.active);
    download.active = nullptr;
    // The result goes to the thread that asked, whichever thread is current now.
    VmValue result = value_int(status.result);
    host_return_to(context, download.thread, &result);
    download.thread = -1;
    context->vm->halted = 0;
}

void download_cancel(HostContext* context) {
    if (context->download.active != nullptr) platform_download_cancel(context->download.active);
}

void download_failure_text(const DownloadStatus& status, char* text, int32_t size) {
    const char* format = "The download failed: %1";
    for (const FailureText& entry : kFailureTexts) {
        if (entry.failure == status.failure) format = entry.text;
    }
    if (status.failure == DownloadFailure::HttpStatus) {
        format_text(text, size, format, fmt_int(status.http_status));
    } else {
        format_text(text, size, format,
                    fmt_text(status.detail[0] != '\0' ? status.detail : "unknown error"));
    }
}

} // namespace lq
