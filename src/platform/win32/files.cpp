// Files and folders on Windows: whole-file buffers through the C runtime, attributes and folder
// listings straight from the system (its attribute bits are the launcher's numbering).
#include <windows.h>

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
    result = read_open_file(file, static_cast<size_t>(end));
    std::fclose(file);
    return result;
}

void platform_free_file_data(uint8_t* data) {
    std::free(data);
}

int32_t platform_write_whole_file(const void* data, int32_t size, const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr || size < 0) return 0;
    FILE* file = std::fopen(local, "wb");
    if (file == nullptr) return 0;
    size_t written = size > 0 ? std::fwrite(data, 1, static_cast<size_t>(size), file) : 0;
    int closed = std::fclose(file);
    return written == static_cast<size_t>(size) && closed == 0 ? 1 : 0;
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

} // namespace lq
