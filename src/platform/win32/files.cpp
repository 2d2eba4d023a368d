// Files and folders on Windows: whole-file buffers through the C runtime, attributes and folder
// listings straight from the system (its attribute bits are the launcher's numbering).
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/shared/shared.h"

namespace lq {

namespace {

// Paths of 260 characters or more are refused, as they always were.
const char* checked_path(const char* path) {
    if (path == nullptr) return nullptr;
    const char* local = platform_local_path(path);
    if (local[0] == '\0' || std::strlen(local) >= static_cast<size_t>(kPathMax)) return nullptr;
    return local;
}

} // namespace

// A leading slash or backslash makes the path relative to the program's folder again.
const char* platform_local_path(const char* path) {
    return path[0] == '/' || path[0] == '\\' ? path + 1 : path;
}

FileData platform_read_whole_file(const char* path) {
    return read_whole_file_in(path, heap_file_memory());
}

FileData read_whole_file_in(const char* path, const FileMemory& memory) {
    FileData result{nullptr, 0};
    const char* local = checked_path(path);
    if (local == nullptr) return result;
    FILE* file = std::fopen(local, "rb");
    if (file == nullptr) return result;
    // The size from the end position; files of 2 GiB or more do not fit the launcher's sizes.
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return result;
    }
    long long end = _ftelli64(file);
    if (end <= 0 || end >= 0x7FFFFFFF || _fseeki64(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return result;
    }
    result = read_open_file(file, static_cast<size_t>(end), memory);
    std::fclose(file);
    return result;
}

void platform_free_file_data(uint8_t* data) {
    std::free(data);
}

int32_t platform_write_whole_file(const void* data, int32_t size, const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr || size < 0) return 0;
    const char* reason = nullptr;
    return platform_replace_file(local, data, static_cast<uint64_t>(size), &reason);
}

int32_t platform_read_input_file(const char* path, int64_t limit, FileData* out,
                                 const char** reason) {
    *out = FileData{nullptr, 0};
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *reason = "is a folder";
        return 0;
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return 0;
    }
    return read_limited_and_close(file, limit, out, reason);
}

namespace {

bool write_all(HANDLE file, const uint8_t* bytes, uint64_t size) {
    auto put = [](void* user, const uint8_t* piece, uint32_t length) -> int64_t {
        DWORD written = 0;
        if (WriteFile(static_cast<HANDLE>(user), piece, length, &written, nullptr) == 0) return -1;
        return written;
    };
    return write_in_pieces(bytes, size, put, file);
}

// A device (NUL, a console, a pipe) cannot be replaced by a file: it gets the bytes itself.
// Result -1 when the path is no device.
int32_t write_device(const char* path, const void* data, uint64_t size) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    if (GetFileType(file) == FILE_TYPE_DISK) {
        CloseHandle(file);
        return -1;
    }
    bool ok = write_all(file, static_cast<const uint8_t*>(data), size);
    return CloseHandle(file) != 0 && ok ? 1 : 0;
}

} // namespace

int32_t platform_replace_file(const char* path, const void* data, uint64_t size,
                              const char** reason) {
    if (path == nullptr || path[0] == '\0') {
        *reason = "no path";
        return 0;
    }
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *reason = "is a folder";
        return 0;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        *reason = "is read-only";
        return 0;
    }
    if (int32_t device = write_device(path, data, size); device >= 0) {
        if (device == 0) *reason = "cannot be written";
        return device;
    }
    // The new file lies beside the target, under a name no other writer picks, and replaces it
    // only once every byte is written and flushed.
    const size_t length = std::strlen(path);
    char* temporary = static_cast<char*>(std::malloc(length + 48));
    if (temporary == nullptr) {
        *reason = "not enough memory";
        return 0;
    }
    static std::atomic<uint32_t> serial{0};
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        std::snprintf(temporary, length + 48, "%s.tmp-%lu-%u", path,
                      static_cast<unsigned long>(GetCurrentProcessId()), serial.fetch_add(1));
        file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *reason = "cannot create a file beside it";
        std::free(temporary);
        return 0;
    }
    bool ok =
        write_all(file, static_cast<const uint8_t*>(data), size) && FlushFileBuffers(file) != 0;
    if (CloseHandle(file) == 0) ok = false;
    if (!ok) {
        *reason = "cannot be written (is the disk full?)";
    } else if (MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
               0) {
        ok = false;
        *reason = "cannot be replaced (is it open elsewhere?)";
    }
    if (!ok) DeleteFileA(temporary);
    std::free(temporary);
    return ok ? 1 : 0;
}

int32_t platform_file_readable(const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr) return 0;
    FILE* file = std::fopen(local, "rb");
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}

int32_t platform_delete_file(const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr) return 0;
    return DeleteFileA(local) != 0 ? 1 : 0;
}

uint32_t platform_file_attributes(const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr) return kNoAttributes;
    // INVALID_FILE_ATTRIBUTES is kNoAttributes.
    return GetFileAttributesA(local);
}

int32_t platform_list_folder(const char* folder, FolderEntryFn on_entry, void* user) {
    const char* local = checked_path(folder);
    if (local == nullptr) return 0;
    // The search pattern "folder/*.*", within the 259 characters of a path.
    char pattern[kPathMax];
    size_t length = std::strlen(local);
    bool has_separator = local[length - 1] == '/' || local[length - 1] == '\\';
    size_t needed = length + (has_separator ? 0 : 1) + 3;
    if (needed >= static_cast<size_t>(kPathMax)) return 0;
    std::memcpy(pattern, local, length);
    if (!has_separator) pattern[length++] = '/';
    std::memcpy(pattern + length, "*.*", 4);

    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    // A folder without a single entry (a bare drive root) is still a folder.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    do {
        if (on_entry(user, entry.cFileName, entry.dwFileAttributes) == 0) break;
    } while (FindNextFileA(search, &entry) != 0);
    FindClose(search);
    return 1;
}

// A Windows launcher is always portable: everything stays in the program's folder.
int32_t platform_enter_launcher_folders(LauncherFolders* out, char* why, int32_t why_size) {
    *out = LauncherFolders{};
    if (why_size > 0) why[0] = '\0';
    char program[kPathMax];
    if (platform_program_folder(program, sizeof program) != 0) {
        std::memcpy(out->work, program, sizeof program);
        std::memcpy(out->settings, program, sizeof program);
        (void)platform_set_current_folder(program);
    }
    launcher_folders_set(*out);
    return 1;
}

} // namespace lq
