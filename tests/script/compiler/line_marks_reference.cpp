// The first removal of the script-line marks, frozen: the oracle of the line-at-a-time one.
#include "script/compiler/line_marks_reference.h"

#include "script/compiler/compiler.h"

namespace lq::reference {

namespace {

bool starts_with(const char* text, const char* prefix) {
    while (*prefix != 0 && *text == *prefix) {
        ++text;
        ++prefix;
    }
    return *prefix == 0;
}

} // namespace

// Removes the script-line marks of the comment lines (see kLineMark) and, with `lines`, appends
// for every line of the text the script line it belongs to: that of the last mark above it in
// the same function. A table that cannot grow is left empty (no line is known then).
void strip_line_marks(String* text, Vector* lines) {
    char* t = text->text;
    if (t == nullptr) return;
    int32_t write = 0;
    int32_t current = 0;
    bool lines_ok = lines != nullptr;
    for (int32_t read = 0; t[read] != 0;) {
        // A comment line may be indented; the mark follows its ";".
        int32_t comment = read;
        while (t[comment] == ' ' || t[comment] == '\t')
            ++comment;
        int32_t digits = comment + 2;
        while (t[comment] == ';' && t[comment + 1] == kLineMark && t[digits] >= '0' &&
               t[digits] <= '9')
            ++digits;
        if (digits > comment + 2 && t[digits] == kLineMark) {
            current = 0;
            for (int32_t i = comment + 2; i < digits && current < 100000000; ++i)
                current = current * 10 + (t[i] - '0');
            while (read <= comment)
                t[write++] = t[read++];
            read = digits + 1;
        } else if (starts_with(t + read, "FUNCTION ") ||
                   starts_with(t + read, "EXPORT FUNCTION ")) {
            // A function's first lines come before its first statement.
            current = 0;
        }
        while (t[read] != 0 && t[read] != '\n')
            t[write++] = t[read++];
        if (t[read] == '\n') t[write++] = t[read++];
        if (lines_ok && vector_push(lines, &current) == 0) {
            lines->count = 0;
            lines_ok = false;
        }
    }
    t[write] = 0;
    text->length = write;
}

} // namespace lq::reference
