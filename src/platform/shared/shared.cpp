/*
 * Holds the parts of the platform layer that do not depend on one system: the update loop, asset
 * and file reading, and the bookkeeping of downloads. The loop runs frames, publishes changed ones
 * and sleeps in shell_wait until shell_wake or the pacer's time ends the wait. File readers take
 * their memory through a FileMemory, so the same code fills the heap or a pool. A download is
 * shared by its transfer thread and its poller: atomics carry progress and state between them, one
 * state change decides between commit, cancel and too slow, and the last owner to let go deletes
 * it.
 */
#include "platform/shared/shared.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_pool.h"

namespace lq {

// Does not return. The presentation buffer holds the last published frame and serves as the
// reference for spotting changes; frame_ready may be null.
void shell_update_loop(FrameState* frame, uint32_t* presentation, void (*frame_ready)()) {
    frame_prepare(frame);
    platform_sleep_ms(1);
    FramePacer pacer;
    frame_pace_init(&pacer, platform_clock_ms());
    bool first = true;
    for (;;) {
        frame_pace_run(frame, &pacer, platform_clock_ms());
        // The presenting thread copies and stretches only frames it has not shown.
        if (first || frame->resized || frame_differs(frame, presentation)) {
            frame_publish(frame, presentation);
            if (frame_ready != nullptr) frame_ready();
            first = false;
        }
        // The clock is read again here, so the time spent running and publishing the frame counts
        // against the wait. A wait of 0 goes straight to the next frame.
        const uint32_t wait = frame_pace_wait(frame, &pacer, platform_clock_ms());
        if (wait > 0) shell_wait(wait);
    }
}

// If the folder cannot be found or entered, the current folder stays as it was and relative paths
// keep resolving against it.
void shell_enter_program_folder() {
    char folder[kPathMax];
    if (platform_program_folder(folder, sizeof folder) != 0) {
        (void)platform_set_current_folder(folder);
    }
}

namespace {

LauncherFolders g_folders;

} // namespace

// Copies without a lock, so it has to run before other threads read the folders. Pointers from
// platform_launcher_folders stay valid, as the same object is overwritten in place.
void launcher_folders_set(const LauncherFolders& folders) {
    g_folders = folders;
}

const LauncherFolders* platform_launcher_folders() {
    return &g_folders;
}

namespace {

// Swaps the leading "assets/" for the configured folder: with "/opt/lq", "assets/a.png" is read
// from "/opt/lq/a.png". Other paths, and all paths while no folder is set, are read as given.
FileData read_asset_in(const char* path, const FileMemory& memory) {
    constexpr char kPrefix[] = "assets/";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    if (g_folders.assets[0] == '\0' || std::strncmp(path, kPrefix, kPrefixLength) != 0) {
        return read_whole_file_in(path, memory);
    }
    char full[kPathMax];
    const int n = std::snprintf(full, sizeof full, "%s/%s", g_folders.assets, path + kPrefixLength);
    // snprintf returns the length it needed, so a path that did not fit is refused here and a
    // cut-off name is not opened.
    if (n <= 0 || n >= kPathMax) return FileData{nullptr, 0};
    return read_whole_file_in(full, memory);
}

} // namespace

FileData platform_read_asset(const char* path) {
    return read_asset_in(path, heap_file_memory());
}

// The bytes come from the pool, so they go back with pool_free, not free, and must not be used
// after the pool is gone.
FileData platform_read_asset_pooled(const char* path, MemoryPool* pool) {
    const FileMemory memory{
        [](void* user, size_t size) -> void* {
            // The pool counts in signed 32-bit sizes; files stay below 2 GiB.
            if (size > 0x7FFFFFFF) return nullptr;
            return pool_alloc(static_cast<MemoryPool*>(user), static_cast<int32_t>(size));
        },
        [](void* user, void* data) { pool_free(static_cast<MemoryPool*>(user), data); }, pool};
    return read_asset_in(path, memory);
}

// Writes the folder of the executable without its file name and returns its length, or 0 on
// failure. The buffer must hold at least kPathMax bytes. "/opt/lq/run" gives "/opt/lq", "/run"
// gives "/", and "C:\run.exe" gives "C:/".
int32_t platform_program_folder(char* folder, int32_t size) {
    char path[kPathMax];
    if (size < kPathMax || platform_executable_path(path, sizeof path) == 0) return 0;
    int32_t cut = -1;
    for (int32_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\') cut = i;
    }
    if (cut < 0) return 0;
    int32_t length = cut;
    for (int32_t i = 0; i < length; ++i)
        folder[i] = path[i];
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

FileMemory heap_file_memory() {
    return FileMemory{[](void*, size_t size) { return std::malloc(size); },
                      [](void*, void* data) { std::free(data); }, nullptr};
}

// Allocates one byte more than size for a closing zero, which the reported size leaves out, so
// text can be parsed in place. An empty or unreadable file gives null data, and its block is
// released first. The file stays open for the caller to close.
FileData read_open_file(std::FILE* file, size_t size, const FileMemory& memory) {
    FileData result{nullptr, 0};
    auto* data = static_cast<uint8_t*>(memory.allocate(memory.user, size + 1));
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
        memory.release(memory.user, data);
        return result;
    }
    data[total] = 0;
    result.data = data;
    result.size = static_cast<int32_t>(total);
    return result;
}

// Reads input whose size is not known beforehand, doubling the buffer as it fills: 100,000 bytes
// fill 65,536, then fit in 131,072. The file is closed on every path. Returns 1 with heap data the
// caller must free, or 0 with a reason. Unlike read_open_file, empty input succeeds, with size 0
// and a valid pointer.
int32_t read_limited_and_close(std::FILE* file, int64_t limit, FileData* out, const char** reason) {
    *out = FileData{nullptr, 0};
    if (limit > 0x7FFFFFFE) limit = 0x7FFFFFFE; // the size of FileData
    size_t capacity = 64 * 1024;
    auto* data = static_cast<uint8_t*>(std::malloc(capacity + 1));
    size_t total = 0;
    while (data != nullptr) {
        if (total == capacity) {
            // One byte past the limit is enough to know the input is too large.
            if (static_cast<int64_t>(total) > limit) break;
            capacity *= 2;
            // The extra byte keeps room for the closing zero. When realloc fails the old block is
            // still allocated, so it is freed here, and the null pointer then selects the memory
            // error below.
            auto* grown = static_cast<uint8_t*>(std::realloc(data, capacity + 1));
            if (grown == nullptr) {
                std::free(data);
                data = nullptr;
                break;
            }
            data = grown;
        }
        size_t got = std::fread(data + total, 1, capacity - total, file);
        total += got;
        if (got == 0) break;
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(file);
    if (data == nullptr) {
        *reason = "not enough memory to read it";
        return 0;
    }
    if (static_cast<int64_t>(total) > limit) {
        std::free(data);
        *reason = "larger than the size limit";
        return 0;
    }
    if (failed) {
        std::free(data);
        *reason = std::strerror(error);
        return 0;
    }
    data[total] = 0;
    out->data = data;
    out->size = static_cast<int32_t>(total);
    return 1;
}

// Hands out at most 1 GiB at a time, so each length fits the 32-bit count that put takes: 2.5 GiB
// goes out as 1, 1 and 0.5 GiB if put accepts everything. A partial write continues after the
// bytes accepted; zero or a negative count is failure. With size 0, put is not called.
bool write_in_pieces(const uint8_t* bytes, uint64_t size, PutBytesFn put, void* user) {
    constexpr uint64_t kPiece = uint64_t{1} << 30;
    while (size > 0) {
        const int64_t n = put(user, bytes, static_cast<uint32_t>(size < kPiece ? size : kPiece));
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

namespace {

// Acquire-release ordering makes the other owners' last writes visible to the one that deletes. A
// caller must not touch the download after this.
void download_drop(PlatformDownload* download) {
    if (download->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete download;
}

} // namespace

PlatformDownload* download_create(const char* url, const char* path) {
    auto* download = new PlatformDownload;
    download->url = url != nullptr ? url : "";
    download->path = path != nullptr ? platform_local_path(path) : "";
    download->watch = download_low_speed_watch(download_clock_ms());
    return download;
}

void download_report_progress(PlatformDownload* download, uint64_t progress, uint64_t maximum) {
    // Transfers report often and mostly unchanged: only a change is worth a frame.
    bool changed = download->progress.load(std::memory_order_relaxed) != progress ||
                   download->maximum.load(std::memory_order_relaxed) != maximum;
    // Progress is stored before maximum, and the poll loads them in the opposite order. A poll
    // that sees the new maximum therefore sees progress at least as recent.
    download->progress.store(progress, std::memory_order_relaxed);
    download->maximum.store(maximum, std::memory_order_release);
    if (changed) shell_wake();
}

// The first failure wins, so a later follow-on error does not hide the cause. These fields are not
// atomic: they must be written before download_finish, whose release store publishes them to the
// poll. A long detail is cut to fit.
void download_fail(PlatformDownload* download, DownloadFailure failure, int32_t http_status,
                   const char* detail) {
    if (download->failure != DownloadFailure::None) return;
    download->failure = failure;
    download->http_status = http_status;
    if (detail != nullptr) {
        std::strncpy(download->detail, detail, sizeof download->detail - 1);
        download->detail[sizeof download->detail - 1] = '\0';
    }
}

bool download_running(const PlatformDownload* download) {
    return download->state.load(std::memory_order_acquire) ==
           static_cast<int>(DownloadState::Running);
}

// Succeeds only from Running. Cancelling and the speed limit also start from Running, so exactly
// one of them wins: after a commit they change nothing, and after either of them the commit
// returns false.
bool download_commit(PlatformDownload* download) {
    int running = static_cast<int>(DownloadState::Running);
    return download->state.compare_exchange_strong(
        running, static_cast<int>(DownloadState::Committing), std::memory_order_acq_rel);
}

// The result goes in before the finished flag, so whoever sees the flag also sees the result. The
// wake comes last and does not use the download, which may already be deleted by then.
void download_finish(PlatformDownload* download, int result) {
    download->result.store(result, std::memory_order_relaxed);
    download->finished.store(1, std::memory_order_release);
    download_drop(download);
    shell_wake();
}

void platform_download_cancel(PlatformDownload* download) {
    if (download == nullptr) return;
    int running = static_cast<int>(DownloadState::Running);
    download->state.compare_exchange_strong(running, static_cast<int>(DownloadState::Cancelled),
                                            std::memory_order_acq_rel);
}

// Called repeatedly by the waiting side; it also drives the speed check, so a stalled transfer is
// noticed only while someone polls.
void platform_download_poll(PlatformDownload* download, DownloadStatus* status) {
    status->maximum = download->maximum.load(std::memory_order_acquire);
    status->progress = download->progress.load(std::memory_order_relaxed);
    status->detail[0] = '\0';
    status->http_status = 0;
    if (low_speed_too_slow(&download->watch, download_clock_ms(), status->progress)) {
        int running = static_cast<int>(DownloadState::Running);
        // Fails harmlessly if the transfer is already committing or cancelled; the state loaded
        // next decides what is reported.
        download->state.compare_exchange_strong(running, static_cast<int>(DownloadState::TooSlow),
                                                std::memory_order_acq_rel);
    }
    int state = download->state.load(std::memory_order_acquire);
    if (state == static_cast<int>(DownloadState::Cancelled) ||
        state == static_cast<int>(DownloadState::TooSlow)) {
        // The script goes on at once; the thread cleans up behind it.
        status->finished = 1;
        status->result = 0;
        status->failure = state == static_cast<int>(DownloadState::Cancelled)
                              ? DownloadFailure::Cancelled
                              : DownloadFailure::TooSlow;
        return;
    }
    status->finished = download->finished.load(std::memory_order_acquire);
    status->result = download->result.load(std::memory_order_relaxed);
    status->failure = DownloadFailure::None;
    // The failure fields are read only once finished is seen, as the transfer thread may still be
    // writing them before that. A failure without a recorded reason counts as Network.
    if (!status->finished || status->result != 0) return;
    status->failure =
        download->failure != DownloadFailure::None ? download->failure : DownloadFailure::Network;
    status->http_status = download->http_status;
    std::memcpy(status->detail, download->detail, sizeof status->detail);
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

// The process id keeps two running launchers from writing the same file: "a.zip" in process 42
// becomes "a.zip.download-42".
std::string download_temporary_path(const std::string& path, unsigned long process_id) {
    return path + ".download-" + std::to_string(process_id);
}

namespace {

// Enough for every download at once: the launcher runs one at a time.
constexpr int32_t kTemporarySlots = 8;
// Room for the suffix: ".download-" is 10 characters, a 64-bit process id at most 20 digits, and
// the closing zero 1, so 31 in all.
constexpr size_t kTemporaryPathSize = kPathMax + 32;

// A slot goes from 0 (free) to 1 (claimed, path being written) to 2, and back to 0 when let go.
struct TemporarySlot {
    std::atomic<int> held{0}; // 2 while the path is complete and may be removed
    char path[kTemporaryPathSize];
};

TemporarySlot g_temporaries[kTemporarySlots];

} // namespace

// The exchange from 0 to 1 lets one thread alone claim a slot, and the release store of 2
// publishes the finished path. Returns the index plus one, so 0 can mean that the path was too
// long or no slot was free.
int32_t download_hold_temporary(const std::string& path) {
    if (path.size() >= kTemporaryPathSize) return 0;
    for (int32_t i = 0; i < kTemporarySlots; ++i) {
        int free_slot = 0;
        if (!g_temporaries[i].held.compare_exchange_strong(free_slot, 1)) continue;
        std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
        g_temporaries[i].held.store(2, std::memory_order_release);
        return i + 1;
    }
    return 0;
}

void download_let_go_temporary(int32_t slot) {
    if (slot > 0 && slot <= kTemporarySlots) g_temporaries[slot - 1].held.store(0);
}

// Takes no lock and skips slots whose path is still being written. The slots stay held afterwards.
void download_each_temporary(void (*remove)(const char* path)) {
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.held.load(std::memory_order_acquire) == 2) remove(slot.path);
    }
}

uint64_t download_clock_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

LowSpeedWatch download_low_speed_watch(uint64_t now_ms) {
    LowSpeedWatch watch{1024, 30, now_ms, 0, 0, false};
    // For tests only, so that a test of the limit need not wait half a minute.
    if (const char* setting = std::getenv("LQ_TEST_DOWNLOAD_LOW_SPEED")) {
        char* end = nullptr;
        unsigned long long rate = std::strtoull(setting, &end, 10);
        if (end != nullptr && *end == ':') {
            unsigned long long seconds = std::strtoull(end + 1, &end, 10);
            if (*end == '\0' && rate > 0 && seconds > 0) {
                watch.bytes_per_second = rate;
                watch.seconds = seconds;
            }
        }
    }
    return watch;
}

uint64_t download_max_bytes() {
    // For tests only, so that a test of the cap need not write a whole GiB.
    if (const char* setting = std::getenv("LQ_TEST_DOWNLOAD_MAX_BYTES")) {
        char* end = nullptr;
        unsigned long long cap = std::strtoull(setting, &end, 10);
        // The setting can only lower the cap; anything else falls back to the built-in one.
        if (end != setting && *end == '\0' && cap > 0 && cap < kDownloadMaxBytes) return cap;
    }
    return kDownloadMaxBytes;
}

// Like a speedometer: each second that brought fewer bytes than the limit continues a slow
// spell, a faster one ends it; a spell as long as the limit's time is too slow.
bool low_speed_too_slow(LowSpeedWatch* watch, uint64_t now_ms, uint64_t bytes) {
    uint64_t elapsed = now_ms - watch->mark_ms;
    // Polls less than a second after the mark leave it alone, so short intervals add up until they
    // can be judged.
    if (elapsed < 1000) return false;
    uint64_t got = bytes - watch->mark_bytes;
    // Multiplied out to avoid a rounding division: 1,500 bytes in 2,000 ms compare as 1,500,000 <
    // 1024 * 2,000 = 2,048,000, which is slow.
    bool slow = got * 1000 < watch->bytes_per_second * elapsed;
    // A spell counts from the start of its first slow interval, not from when it was noticed. With
    // the defaults, a stall from 0 ms polled every second is reported at 30,000 ms.
    if (slow && !watch->slow) watch->slow_since_ms = watch->mark_ms;
    watch->slow = slow;
    watch->mark_ms = now_ms;
    watch->mark_bytes = bytes;
    return slow && now_ms - watch->slow_since_ms >= watch->seconds * 1000;
}

} // namespace lq
