// Files and folders on POSIX systems, in the launcher's terms (whole-file buffers, attribute bits).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (std::strlen(local) >= static_cast<size_t>(kPathMax)) return nullptr;
    return local;
}

bool is_hidden_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (name[0] != '.') return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The attributes of `path` relative to the folder `folder_fd`, kNoAttributes when it cannot be
// read.
uint32_t attributes_at(int folder_fd, const char* path) {
    struct stat info {};
    if (fstatat(folder_fd, path, &info, AT_SYMLINK_NOFOLLOW) != 0) return kNoAttributes;
    uint32_t attributes = 0;
    if (S_ISLNK(info.st_mode)) {
        attributes |= kAttrLink;
        if (fstatat(folder_fd, path, &info, 0) != 0) return attributes;
    }
    attributes |= S_ISDIR(info.st_mode) ? kAttrDirectory : kAttrArchive;
    // Read-only follows the owner's write permission, whoever runs the program.
    if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
    if (is_hidden_name(path)) attributes |= kAttrHidden;
    return attributes;
}

}  // namespace

const char* platform_local_path(const char* path) {
    return path[0] == '\\' ? path + 1 : path;
}

FileData platform_read_whole_file(const char* path) {
    FileData result{nullptr, 0};
    const char* local = checked_path(path);
    if (local == nullptr || local[0] == '\0') return result;
    FILE* file = std::fopen(local, "rb");
    if (file == nullptr) return result;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size >= 0x7FFFFFFF) {
        std::fclose(file);
        return result;
    }
    result = read_open_file(file, static_cast<size_t>(info.st_size));
    std::fclose(file);
    return result;
}

void platform_free_file_data(uint8_t* data) {
    std::free(data);
}

int32_t platform_write_whole_file(const void* data, int32_t size, const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr || local[0] == '\0' || size < 0) return 0;
    FILE* file = std::fopen(local, "wb");
    if (file == nullptr) return 0;
    size_t written = size > 0 ? std::fwrite(data, 1, static_cast<size_t>(size), file) : 0;
    int closed = std::fclose(file);
    return written == static_cast<size_t>(size) && closed == 0 ? 1 : 0;
}

int32_t platform_file_readable(const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr || local[0] == '\0') return 0;
    // A folder opens for reading here but is no file, as on Windows; without waiting, so that a
    // pipe with no writer cannot stop the caller.
    int fd = open(local, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat info {};
    bool readable = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
    return readable ? 1 : 0;
}

int32_t platform_delete_file(const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr || local[0] == '\0') return 0;
    return unlink(local) == 0 ? 1 : 0;
}

uint32_t platform_file_attributes(const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr || local[0] == '\0') return kNoAttributes;
    return attributes_at(AT_FDCWD, local);
}

int32_t platform_list_folder(const char* folder, FolderEntryFn on_entry, void* user) {
    const char* local = checked_path(folder);
    if (local == nullptr || local[0] == '\0') return 0;
    DIR* dir = opendir(local);
    if (dir == nullptr) return 0;
    while (dirent* entry = readdir(dir)) {
        uint32_t attributes;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            attributes = platform_file_attributes(local);
            attributes &= ~kAttrHidden;
        } else {
            // Relative to the open folder: an entry's own path may be longer than a path the
            // launcher accepts, and it still has its attributes.
            attributes = attributes_at(dirfd(dir), entry->d_name);
            if (attributes == kNoAttributes) attributes = kAttrArchive;
        }
        if (on_entry(user, entry->d_name, attributes) == 0) break;
    }
    closedir(dir);
    return 1;
}

}  // namespace lq
