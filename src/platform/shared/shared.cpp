#include "platform/shared/shared.h"

#include <cstdlib>

namespace lq {

void shell_update_loop(FrameState* frame, uint32_t* presentation, void (*frame_ready)()) {
    frame_prepare(frame);
    platform_sleep_ms(1);
    FramePacer pacer;
    frame_pace_init(&pacer, platform_clock_ms());
    bool first = true;
    for (;;) {
        frame_pace_run(frame, &pacer, platform_clock_ms());
        // The presenting thread copies and stretches only frames it has not shown.
        if (first || frame_differs(frame, presentation)) {
            frame_publish(frame, presentation);
            if (frame_ready != nullptr) frame_ready();
            first = false;
        }
        const uint32_t wait = frame_pace_wait(frame, &pacer, platform_clock_ms());
        if (wait > 0) shell_wait(wait);
    }
}

void shell_enter_program_folder() {
    char folder[kPathMax];
    if (platform_program_folder(folder, sizeof folder) != 0) {
        (void)platform_set_current_folder(folder);
    }
}

int32_t platform_program_folder(char* folder, int32_t size) {
    char path[kPathMax];
    if (size < kPathMax || platform_executable_path(path, sizeof path) == 0) return 0;
    int32_t cut = -1;
    for (int32_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\') cut = i;
    }
    if (cut < 0) return 0;
    int32_t length = cut;
    for (int32_t i = 0; i < length; ++i) folder[i] = path[i];
    if (length == 0) {
        // A program at the root of a POSIX file system.
        folder[length++] = '/';
    } else if (folder[length - 1] == ':') {
        // A drive root such as "C:" needs its slash, or it would mean that drive's current
        // folder.
        folder[length++] = '/';
    }
    if (length > kPathMax - 1) return 0;
    folder[length] = '\0';
    return length;
}

FileData read_open_file(std::FILE* file, size_t size) {
    FileData result{nullptr, 0};
    auto* data = static_cast<uint8_t*>(std::malloc(size + 1));
    if (data == nullptr) return result;
    // One read for the whole file: the font is 4.9 MB, and stdio would otherwise copy it through
    // its buffer in small pieces. A short read (the file shrank) keeps what arrived.
    size_t total = 0;
    while (total < size) {
        size_t got = std::fread(data + total, 1, size - total, file);
        if (got == 0) break;
        total += got;
    }
    if (total == 0) {
        std::free(data);
        return result;
    }
    data[total] = 0;
    result.data = data;
    result.size = static_cast<int32_t>(total);
    return result;
}

namespace {

void download_drop(PlatformDownload* download) {
    if (download->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete download;
}

}  // namespace

PlatformDownload* download_create(const char* url, const char* path) {
    auto* download = new PlatformDownload;
    download->url = url != nullptr ? url : "";
    download->path = path != nullptr ? platform_local_path(path) : "";
    return download;
}

void download_report_progress(PlatformDownload* download, uint64_t progress, uint64_t maximum) {
    // Transfers report often and mostly unchanged: only a change is worth a frame.
    bool changed = download->progress.load(std::memory_order_relaxed) != progress ||
                   download->maximum.load(std::memory_order_relaxed) != maximum;
    download->progress.store(progress, std::memory_order_relaxed);
    download->maximum.store(maximum, std::memory_order_release);
    if (changed) shell_wake();
}

void download_finish(PlatformDownload* download, int result) {
    download->result.store(result, std::memory_order_relaxed);
    download->finished.store(1, std::memory_order_release);
    download_drop(download);
    shell_wake();
}

void platform_download_poll(PlatformDownload* download, DownloadStatus* status) {
    status->finished = download->finished.load(std::memory_order_acquire);
    status->result = download->result.load(std::memory_order_relaxed);
    status->maximum = download->maximum.load(std::memory_order_acquire);
    status->progress = download->progress.load(std::memory_order_relaxed);
}

void platform_download_release(PlatformDownload* download) {
    if (download != nullptr) download_drop(download);
}

bool download_url_allowed(const std::string& url) {
    auto starts = [&](const char* prefix) {
        size_t n = std::char_traits<char>::length(prefix);
        if (url.size() < n) return false;
        for (size_t i = 0; i < n; ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

std::string download_temporary_path(const std::string& path, unsigned long process_id) {
    return path + ".download-" + std::to_string(process_id);
}

}  // namespace lq
