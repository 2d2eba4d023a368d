// Files and folders on POSIX systems, in the launcher's terms (whole-file buffers, attribute bits).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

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

} // namespace

const char* platform_local_path(const char* path) {
    return path[0] == '\\' ? path + 1 : path;
}

FileData platform_read_whole_file(const char* path) {
    return read_whole_file_in(path, heap_file_memory());
}

FileData read_whole_file_in(const char* path, const FileMemory& memory) {
    FileData result{nullptr, 0};
    const char* local = checked_path(path);
    if (local == nullptr || local[0] == '\0') return result;
    // Opened without waiting: a pipe with no writer (a FIFO named like a file) would hold the
    // caller until someone writes to it. Only regular files are read.
    int fd = open(local, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return result;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size >= 0x7FFFFFFF) {
        close(fd);
        return result;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return result;
    }
    result = read_open_file(file, static_cast<size_t>(info.st_size), memory);
    std::fclose(file);
    return result;
}

void platform_free_file_data(uint8_t* data) {
    std::free(data);
}

int32_t platform_write_whole_file(const void* data, int32_t size, const char* path) {
    const char* local = checked_path(path);
    if (local == nullptr || local[0] == '\0' || size < 0) return 0;
    const char* reason = nullptr;
    return platform_replace_file(local, data, static_cast<uint64_t>(size), &reason);
}

int32_t platform_read_input_file(const char* path, int64_t limit, FileData* out,
                                 const char** reason) {
    *out = FileData{nullptr, 0};
    // Without waiting: a pipe with no writer would otherwise stop the tool at the open.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return 0;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? "is a folder" : std::strerror(errno);
        close(fd);
        return 0;
    }
    if (S_ISREG(info.st_mode) && info.st_size > limit) {
        *reason = "larger than the size limit";
        close(fd);
        return 0;
    }
    // From here on reads wait for data as usual; a pipe whose writers have all gone ends.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        close(fd);
        return 0;
    }
    return read_limited_and_close(file, limit, out, reason);
}

namespace {

// Writes all bytes to an open descriptor; false with errno set when one write fails.
bool write_all(int fd, const uint8_t* bytes, uint64_t size) {
    auto put = [](void* user, const uint8_t* piece, uint32_t length) -> int64_t {
        ssize_t n;
        do {
            n = write(*static_cast<int*>(user), piece, length);
        } while (n < 0 && errno == EINTR);
        if (n == 0) errno = EIO;
        return n;
    };
    return write_in_pieces(bytes, size, put, &fd);
}

// A device or pipe cannot be replaced by a file: it gets the bytes itself. A pipe without a
// reader fails at once instead of waiting for one.
int32_t write_special(const char* path, const void* data, uint64_t size, const char** reason) {
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return 0;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool written = write_all(fd, static_cast<const uint8_t*>(data), size);
    int saved = errno;
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) *reason = std::strerror(saved);
    return written ? 1 : 0;
}

} // namespace

int32_t platform_replace_file(const char* path, const void* data, uint64_t size,
                              const char** reason) {
    if (path == nullptr || path[0] == '\0') {
        *reason = std::strerror(ENOENT);
        return 0;
    }
    // A link stays a link: what it points to is replaced.
    char resolved[PATH_MAX];
    const char* target = path;
    struct stat info {};
    bool exists = stat(path, &info) == 0;
    struct stat link_info {};
    if (exists && lstat(path, &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        if (realpath(path, resolved) == nullptr) {
            *reason = std::strerror(errno);
            return 0;
        }
        target = resolved;
    }
    if (exists && S_ISDIR(info.st_mode)) {
        *reason = "is a folder";
        return 0;
    }
    if (exists && !S_ISREG(info.st_mode)) return write_special(target, data, size, reason);

    // A file the caller may not write stays as it is, although its folder would let a new one
    // take its place.
    if (exists && access(target, W_OK) != 0) {
        *reason = std::strerror(errno);
        return 0;
    }

    // The new file lies beside the target (same folder, so the rename cannot cross devices)
    // under a name no other writer picks; it starts with the usual permissions of a new file.
    const size_t length = std::strlen(target);
    char* temporary = static_cast<char*>(std::malloc(length + 48));
    if (temporary == nullptr) {
        *reason = std::strerror(ENOMEM);
        return 0;
    }
    static std::atomic<uint32_t> serial{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::snprintf(temporary, length + 48, "%s.tmp-%ld-%u", target, static_cast<long>(getpid()),
                      serial.fetch_add(1));
        fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *reason = std::strerror(errno);
        std::free(temporary);
        return 0;
    }
    // The replacement keeps the old file's permissions.
    const mode_t mode = info.st_mode & 07777;
    bool ok = (!exists || fchmod(fd, mode) == 0) &&
              write_all(fd, static_cast<const uint8_t*>(data), size) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temporary, target) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temporary);
        *reason = std::strerror(saved);
    }
    std::free(temporary);
    return ok ? 1 : 0;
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

} // namespace lq
