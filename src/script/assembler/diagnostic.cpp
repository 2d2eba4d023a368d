#include "script/assembler/diagnostic.h"

#include "foundation/numbers.h"

namespace lq {

namespace {

// Appends to a line that is cut, not refused, when it is full (a long path or message must not
// stop the program that reports it).
struct LineWriter {
    char* out;
    int32_t size;
    int32_t length;

    void text(const char* t) {
        for (; *t != '\0' && length + 1 < size; ++t)
            out[length++] = *t;
        if (size > 0) out[length] = '\0';
    }
    void number(int32_t n) {
        char digits[16];
        int_to_text(n, digits, sizeof digits);
        text(digits);
    }
};

} // namespace

int32_t diagnostic_format(char* out, int32_t size, const char* file, int32_t line, int32_t column,
                          const char* severity, const char* message) {
    LineWriter w{out, size, 0};
    if (size > 0) out[0] = '\0';
    w.text(file != nullptr && file[0] != '\0' ? file : "<input>");
    if (line > 0) {
        w.text(":");
        w.number(line);
        if (column > 0) {
            w.text(":");
            w.number(column);
        }
    }
    w.text(": ");
    w.text(severity);
    w.text(": ");
    w.text(message != nullptr ? message : "");
    return w.length;
}

} // namespace lq
