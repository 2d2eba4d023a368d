// The build's status, pinned to the bottom of the window while a script runs: the progress bar,
// the newest `[done/total] ...` step, the files compiling now and the time so far, with a button
// that cancels (or stops) what runs. It does not scroll with the console, whose view ends above it.
//
// It is fed from what a script prints anyway: PrintProcessbar and LastProcessBarValue move its
// bar; a printed or command-output line of the form `[done/total] text` is the newest step (a
// compile command in it is shown as its source file); a line that starts with "compiling now: "
// names the files compiling now and goes to the status line only.
#pragma once

#include <cstdint>

#include "graphics/font.h"
#include "gui/object.h"

namespace lq {

constexpr float kStatusHeight = 32;
constexpr const char* kCompilingNowPrefix = "compiling now: ";

struct StatusLine {
    Object* object; // none when it could not be made
    Object* bar;
    Object* text;
    Object* button;
    int32_t shown;
    int32_t bar_value; // from LastProcessBarValue, -1 before the first
    int32_t done;      // of the newest step line, 0 before one
    int32_t total;
    uint32_t elapsed; // milliseconds of frames since the script began
    int32_t shown_seconds;
    char step[192];
    char now[192];
};

// Under `parent`, hidden. The button raises Execute on `parent`'s handler given here.
void status_create(StatusLine* status, MemoryPool* pool, Object* parent, const FontModule* font,
                   EventCallback on_button, void* user);
// A script began: the status is cleared and shown, its button captioned `caption`.
void status_begin(StatusLine* status, const char* caption);
void status_end(StatusLine* status);
// A line the console is about to print; 1 when it was a "compiling now" line, which the
// console does not show.
int32_t status_take_line(StatusLine* status, const char* text);
void status_set_progress(StatusLine* status, int32_t value);
// Counts a frame's milliseconds, lays the status out over the bottom of a surface this large
// and refreshes its text. The time so far is the frames' time, so a frame shows the same at the
// same point of a run however the frames were paced.
void status_update(StatusLine* status, uint32_t elapsed, float width, float height);
// Milliseconds until the time shown next changes.
uint32_t status_next_change(const StatusLine* status);
// The text the status shows now (for the tests and the clipboard).
const char* status_text(const StatusLine* status);

// The `[done/total] ...` step of a line: 1 and the numbers and the shown text (a compile
// command's source file, else what follows the brackets) when the line is one.
int32_t status_parse_step(const char* text, int32_t* done, int32_t* total, char* shown,
                          int32_t size);

} // namespace lq
