// The platform interface: everything the engine needs from the operating system, as plain
// functions. Each platform layer (posix, win32, headless) implements it; the engine above calls
// nothing else of the system.
#pragma once

#include <cstdint>

namespace lq {

struct MemoryPool;

// Paths are limited the way the launcher has always limited them: 259 characters and a zero.
constexpr int32_t kPathMax = 260;

// ---- Whole files (platform heap) -----------------------------------------------------------

// A leading slash or backslash is dropped and a path of 260 characters or more fails. The data
// is followed by one zero byte, so a text file is also a zero-terminated text. Size 0 means
// failure (an empty file counts as missing); the caller frees the data with
// platform_free_file_data.
// The path as the file functions use it: on Windows a leading slash or backslash is dropped (the
// path is then relative to the program's folder); on POSIX only a leading backslash is, because
// a leading slash starts an absolute path there.
const char* platform_local_path(const char* path);

struct FileData {
    uint8_t* data;
    int32_t size;
};
FileData platform_read_whole_file(const char* path);
void platform_free_file_data(uint8_t* data);
// Creates or replaces the file, as platform_replace_file does; 1 on success, 0 when it cannot be
// written (the old file is then untouched).
[[nodiscard]] int32_t platform_write_whole_file(const void* data, int32_t size, const char* path);

// The files of the tools, whose paths are taken as given and whose sizes may pass 2 GiB. On
// failure `*reason` says why in a few words ("is a folder", "No space left on
// device"), to follow the path in a message.
//
// Reads a whole file of at most `limit` bytes, followed by a zero byte (an empty file is a file
// here). A folder is refused, a pipe nobody writes to reads as empty instead of waiting, and an
// input that goes on past the limit (a device, a stream) is refused once the limit is reached.
[[nodiscard]] int32_t platform_read_input_file(const char* path, int64_t limit, FileData* out,
                                               const char** reason);
// Writes a whole file so that a failure never damages what was there: the bytes go to a new file
// beside the target, which replaces it only after a checked write, flush and close. A symbolic
// link keeps pointing where it did (its target is replaced); a device or a pipe given as the path
// is written directly.
[[nodiscard]] int32_t platform_replace_file(const char* path, const void* data, uint64_t size,
                                            const char** reason);

// A memory region of `size` bytes for a tool's pool, or none. Its pages cost nothing until they
// are first written, and then come as large pages where the system offers them (a decoded image
// of many megabytes then takes a few page faults instead of thousands). Its contents start as
// zeros. platform_region_free returns it, with the size it was asked for.
void* platform_region_alloc(uint64_t size);
void platform_region_free(void* region, uint64_t size);

// 1 when the file can be opened for reading (same path rule).
int32_t platform_file_readable(const char* path);
int32_t platform_delete_file(const char* path);

// File attributes in the launcher's numbering: directory 0x10, read-only 0x01, hidden 0x02,
// archive (a regular file) 0x20, symbolic link 0x400. kNoAttributes when the path cannot be read.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrLink = 0x400;
constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;
uint32_t platform_file_attributes(const char* path);

// Lists every entry of a folder ("." and ".." included) in the order the system returns them.
// The callback returns 0 to stop early. Result 0 when the folder cannot be opened.
using FolderEntryFn = int32_t (*)(void* user, const char* name, uint32_t attributes);
int32_t platform_list_folder(const char* folder, FolderEntryFn on_entry, void* user);

// The system's open-file dialog; the chosen full path (valid until the next call) or none.
const char* platform_choose_open_file();

// A system message box with an OK button (also usable before the window exists).
void platform_message_box(const char* text, const char* caption);

// Puts a UTF-8 text on the system clipboard, its line feeds as the system's line ends. The
// window's thread does the copy soon after; a later text replaces an earlier one.
void platform_set_clipboard_text(const char* text);

// ---- Time and the program's folder ---------------------------------------------------------

uint32_t platform_clock_ms();    // milliseconds, wrapping at 2^32
int64_t platform_time_seconds(); // calendar time since 1970
void platform_sleep_ms(uint32_t milliseconds);
// Full path of the running program; its length, 0 on failure.
int32_t platform_executable_path(char* buffer, int32_t size);
int32_t platform_set_current_folder(const char* path);
// The folder of the running program: its path up to the last separator, "/" for a program at
// the root, a drive root with its slash ("C:/"). Its length, 0 when the path has no separator
// or the folder would be longer than 259 characters. `size` must be at least kPathMax.
int32_t platform_program_folder(char* folder, int32_t size);

// ---- The launcher's folders ----------------------------------------------------------------
//
// Chosen once at start-up. Portable: everything in the program's folder, as in a build tree or
// an unpacked archive; that holds when the folder is writable and holds "Lumenquill", build.txt
// or assets/ (and always on Windows). Installed (POSIX): the program's folder lacks them or is
// read-only, and the launcher reads its assets from PREFIX/share/lumenquill/assets, keeps the
// engine and the builds in $XDG_DATA_HOME/lumenquill (~/.local/share/lumenquill) and its
// settings in $XDG_CONFIG_HOME/lumenquill (~/.config/lumenquill). The build script reads the
// settings and runs files of the assets from its current folder, so the data folder holds links
// to the settings and to the assets' folder.
struct LauncherFolders {
    int32_t installed;
    char assets[kPathMax];   // the fonts, texts, logo and build script
    char work[kPathMax];     // the current folder: "Lumenquill", build/
    char settings[kPathMax]; // build.txt, update-url.txt, webserver-port.txt
};
// The setting files that live in the settings folder.
constexpr const char* kLauncherSettingFiles[] = {"build.txt", "update-url.txt",
                                                 "webserver-port.txt"};
// Chooses the folders, makes the installed ones and moves into `work`. 0 when an installed
// launcher could not make or enter its folders; it then stays in the program's folder and `why`
// names the folder that failed.
int32_t platform_enter_launcher_folders(LauncherFolders* out, char* why, int32_t why_size);
// The folders chosen at start-up (all zero before, which reads assets from the current folder).
const LauncherFolders* platform_launcher_folders();
// "assets/NAME" from the assets folder, any other path as platform_read_whole_file reads it.
FileData platform_read_asset(const char* path);
// The same, with the bytes (and the zero after them) in memory from `pool` instead of the
// platform heap: they stay as long as the pool, or until pool_free.
FileData platform_read_asset_pooled(const char* path, MemoryPool* pool);

// ---- Programs started apart from the launcher ----------------------------------------------

// Starts a program with exactly these arguments (argv[0] is looked up on PATH, as a shell
// would), no shell in between, so that no character of an argument means anything. The program
// runs on its own: its standard input reads nothing, it is not waited for and outlives the
// launcher. 1 once it runs; 0 when it could not be started, with `why` naming the cause.
[[nodiscard]] int32_t platform_spawn_detached(const char* const* argv, int32_t count, char* why,
                                              int32_t why_size);
// Opens the file with the program the system associates with it (xdg-open; the shell's open
// verb on Windows). A file the opener would run rather than show is refused: an executable or a
// desktop entry on POSIX, a file of a program type (PATHEXT's, .lnk, .url, .msi, .reg, .hta,
// .scr, .cpl, .ps1 and the like) on Windows. 1 once the opener started, else 0 with `why`.
[[nodiscard]] int32_t platform_open_with_system(const char* path, char* why, int32_t why_size);
// The value of an environment variable, "" when it is not set.
const char* platform_environment(const char* name);
// The absolute, normalised path of an existing file; its length, 0 when it does not exist or the
// result would not fit.
int32_t platform_absolute_path(const char* path, char* out, int32_t size);

// ---- The command processor -----------------------------------------------------------------

// A running command processor with its input and output connected through pipes: started in the
// current folder, standard error not connected, in a process group (POSIX) or job object
// (Windows) of its own together with everything it starts, none of which outlives the program,
// however the program ends. None when the processor cannot be started. A waiter thread of the
// platform notices
// its end and closes the input pipe, never while a write is under way; what the processor wrote
// before it ended can still be read.
struct PlatformProcess;
PlatformProcess* platform_process_start();
// Non-blocking: the bytes read (> 0), or 0 when nothing is waiting or all output has been read.
int32_t platform_process_read(PlatformProcess* process, void* buffer, int32_t size);
// Writes all bytes unless the process has ended; nothing happens then.
void platform_process_write(PlatformProcess* process, const void* data, int32_t size);
// 1 once the process has ended (published by the waiter with release ordering).
int32_t platform_process_ended(PlatformProcess* process);
// Ends the processor and everything it started (a polite request, then force after a short
// grace) and returns once the processor has ended. The output already written can still be
// read; the record is released as usual.
void platform_process_terminate(PlatformProcess* process);
// platform_process_terminate for every processor the program started whose record is still
// held, by the caller or by a waiter (a released processor that is still running, too). Safe
// from any thread, for the ways out of a program.
void platform_process_terminate_all();
// Blocks until the processor and everything it started have ended (POSIX: nothing is left in its
// process group; Windows: no process is left in its job), however they ended. The caller holds
// the record meanwhile; platform_process_terminate from another thread ends the wait too.
void platform_process_wait_group(PlatformProcess* process);
// The caller forgets the process; the record is freed once it has ended too.
void platform_process_release(PlatformProcess* process);

// ---- Downloads -----------------------------------------------------------------------------

// One download on a thread of its own. Only http and https URLs; an HTTP error status is a
// failure; the file is written under a temporary name beside `path` and renamed on success, so a
// failed or cancelled download never damages an existing file and leaves no temporary file.
// A transfer slower than 1 KiB/s for 30 seconds fails as too slow (the test-only environment
// variable LQ_TEST_DOWNLOAD_LOW_SPEED="BYTES_PER_SECOND:SECONDS" changes the limit). A body
// larger than kDownloadMaxBytes fails as too large, whether the server announced its length or
// not (the test-only LQ_TEST_DOWNLOAD_MAX_BYTES lowers the cap).
struct PlatformDownload;

constexpr uint64_t kDownloadMaxBytes = uint64_t{1} << 30; // 1 GiB

// Why a download failed, one of the fixed reasons the console names.
enum class DownloadFailure : int32_t {
    None = 0,
    NotAllowed = 1,  // not an http or https URL (also after a redirect)
    Resolve = 2,     // the host name is unknown
    Refused = 3,     // nobody accepts connections there
    Unreachable = 4, // no connection could be made (or not in time)
    HttpStatus = 5,  // the server answered with an error status
    TooSlow = 6,     // under the low-speed limit for its whole time
    Write = 7,       // the file could not be written
    Network = 8,     // the transfer broke off; `detail` says how
    Cancelled = 9,   // stopped by the user
    TooLarge = 10,   // the body is larger than the cap
    TooLong = 11,    // the address or the path is longer than 259 characters
};

struct DownloadStatus {
    uint64_t progress; // bytes so far
    uint64_t maximum;  // expected bytes, 0 while unknown
    int32_t finished;  // 1 when the result is there
    int32_t result;    // 1 success, 0 failure
    DownloadFailure failure;
    int32_t http_status; // the server's status for HttpStatus
    char detail[96];     // the system's own words for Network, else empty
};
PlatformDownload* platform_download_start(const char* url, const char* path);
// Also where the low-speed limit is kept (the caller polls at least about once a second): a
// download it gives up has finished as TooSlow at once, and its thread cleans up behind it.
void platform_download_poll(PlatformDownload* download, DownloadStatus* status);
// Stops a running download: from now on it has finished as Cancelled, and its thread removes
// the temporary file as it ends. Too late (the file is already being put in place) it does
// nothing and the real result arrives.
void platform_download_cancel(PlatformDownload* download);
// Frees the record once the download has finished (at once when it has).
void platform_download_release(PlatformDownload* download);
// Removes the temporary files of the downloads still running, for a program that ends now.
// Async-signal-safe on POSIX.
void platform_download_discard_temporaries();

} // namespace lq
