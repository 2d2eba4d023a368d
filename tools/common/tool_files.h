// The files of the command-line tools: inputs read whole up to a stated size, outputs that never
// damage an existing file, and standard output checked once it is flushed. Each failure prints
// "PROGRAM: PATH: REASON" on standard error.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace lq::tools {

// The largest script, assembly text, image or font a tool reads. Real inputs are far smaller;
// the limit keeps a wrong path (a device, an endless stream) from taking gigabytes.
constexpr int64_t kInputLimit = int64_t{256} << 20;
constexpr const char* kInputLimitText = "256 MiB";

inline void print_file_error(const char* program, const char* path, const char* reason) {
    const bool too_large = std::strcmp(reason, "larger than the size limit") == 0;
    std::fprintf(stderr, "%s: %s: %s%s%s\n", program, path, reason, too_large ? " of " : "",
                 too_large ? kInputLimitText : "");
}

inline bool is_stdio(const char* path) {
    return path[0] == '-' && path[1] == 0;
}

// An input path as messages name it.
inline const char* shown_input(const char* path) {
    return is_stdio(path) ? "standard input" : path;
}

// The bytes of standard input travel unchanged (Windows would translate line ends).
inline void binary_stdio(std::FILE* stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

// Standard input to its end, under the same limit as a file.
inline bool read_stdin(const char* program, std::vector<uint8_t>* bytes) {
    binary_stdio(stdin);
    bytes->clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        if (static_cast<int64_t>(bytes->size() + got) > kInputLimit) {
            print_file_error(program, "standard input", "larger than the size limit");
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "%s: standard input: %s\n", program, std::strerror(errno));
        return false;
    }
    bytes->reserve(bytes->size() + 1);
    return true;
}

// The whole input (a zero byte follows it in memory, not counted); false after the message.
inline bool read_input(const char* program, const char* path, std::vector<uint8_t>* bytes) {
    if (is_stdio(path)) return read_stdin(program, bytes);
    FileData data{nullptr, 0};
    const char* reason = "cannot be read";
    if (!platform_read_input_file(path, kInputLimit, &data, &reason)) {
        print_file_error(program, path, reason);
        return false;
    }
    bytes->reserve(static_cast<size_t>(data.size) + 1);
    bytes->assign(data.data, data.data + data.size);
    platform_free_file_data(data.data);
    return true;
}

inline bool read_input_text(const char* program, const char* path, std::string* text) {
    std::vector<uint8_t> bytes;
    if (!read_input(program, path, &bytes)) return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

inline bool finish_stdout(const char* program);

// Replaces `path` with the bytes, or leaves it as it was; false after the message. "-" writes
// them to standard output.
inline bool write_output(const char* program, const char* path, const void* data, uint64_t size) {
    if (is_stdio(path)) {
        binary_stdio(stdout);
        std::fwrite(data, 1, static_cast<size_t>(size), stdout);
        return finish_stdout(program);
    }
    const char* reason = "cannot be written";
    if (!platform_replace_file(path, data, size, &reason)) {
        print_file_error(program, path, reason);
        return false;
    }
    return true;
}

// Standard output, flushed and checked: a full disk or a closed pipe behind it is a failure.
inline bool finish_stdout(const char* program) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: standard output: %s\n", program,
                     errno != 0 ? std::strerror(errno) : "a write failed, output was lost");
        return false;
    }
    return true;
}

} // namespace lq::tools
