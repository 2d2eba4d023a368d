/*
 * Keeps the strip at the bottom of the window up to date while a script runs. status_create builds
 * the widgets once, status_begin resets and shows them, status_end hides them. In between,
 * status_take_line and status_set_progress only store what the script reports; status_update, run
 * for a frame, turns that state into layout, bar value and text. The text is rebuilt only when
 * shown_seconds differs from the current second, so code that changes step or now sets it to -1.
 */
#include "app/status_line.h"

#include "foundation/bytes.h"
#include "foundation/string.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/text_element.h"

namespace lq {

namespace {

constexpr float kBarWidth = 180;
constexpr float kButtonWidth = 110;
constexpr float kButtonHeight = 28;
constexpr float kGap = 8;
constexpr int32_t kCaptionRoom = 40;
// The font's narrowest glyph is 9 pixels wide: a text this many pixels per character fits.
constexpr float kCharacterWidth = 9;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns the position after the number, or null for no digits or more than nine. Nine digits
// reach 999999999 at most, which int32_t holds. For "12/30" the value is 12 and the result points
// at the slash.
const char* read_number(const char* at, int32_t* value) {
    int32_t n = 0;
    int32_t digits = 0;
    while (is_digit(*at) && digits < 9) {
        n = n * 10 + (*at++ - '0');
        ++digits;
    }
    if (digits == 0 || is_digit(*at)) return nullptr;
    *value = n;
    return at;
}

// The word after " -c " of a compile command, else none.
bool compiled_source(const char* text, char* out, int32_t size) {
    const char* flag = text_find(text, " -c ");
    if (flag == nullptr) return false;
    const char* first = flag + 4;
    while (*first == ' ')
        ++first;
    int32_t n = 0;
    while (first[n] != '\0' && first[n] != ' ' && n < size - 1) {
        out[n] = first[n];
        ++n;
    }
    // With nothing after the flag the result is empty and false is returned, so status_parse_step
    // shows the whole text instead.
    out[n] = '\0';
    return n > 0;
}

// Copies at most `fit` characters (UTF-8 sequences kept whole), "..." marking a cut.
void copy_fitting(char* out, int32_t size, const char* text, int32_t fit) {
    int32_t characters = 0;
    int32_t bytes = 0;
    while (text[bytes] != '\0') {
        if ((static_cast<uint8_t>(text[bytes]) & 0xC0) != 0x80) ++characters;
        ++bytes;
    }
    if (characters <= fit && bytes < size) {
        text_copy_max(out, text, size);
        return;
    }
    int32_t kept = 0;
    int32_t count = 0;
    // The dots take three places: a fit of 10 keeps 7 characters. A fit of 3 or less leaves the
    // dots alone.
    const int32_t room = fit > 3 ? fit - 3 : 0;
    while (text[kept] != '\0' && kept < size - 4) {
        if ((static_cast<uint8_t>(text[kept]) & 0xC0) != 0x80) {
            // The limit is tested where a character starts, so the continuation bytes of the last
            // one kept are still copied.
            if (count == room) break;
            ++count;
        }
        ++kept;
    }
    mem_copy(out, text, kept);
    text_copy_max(out + kept, "...", size - kept);
}

} // namespace

// "[3/12] cc -c a.cpp -o a.o" gives 3, 12 and "a.cpp". The outputs are written only after the
// bracket is accepted; a total of 0 is refused, as is a done count above the total.
int32_t status_parse_step(const char* text, int32_t* done, int32_t* total, char* shown,
                          int32_t size) {
    if (text == nullptr || text[0] != '[') return 0;
    int32_t d = 0;
    int32_t t = 0;
    const char* at = read_number(text + 1, &d);
    if (at == nullptr || *at != '/') return 0;
    at = read_number(at + 1, &t);
    if (at == nullptr || *at != ']' || t <= 0 || d > t) return 0;
    ++at;
    while (*at == ' ')
        ++at;
    *done = d;
    *total = t;
    if (!compiled_source(at, shown, size)) text_copy_max(shown, at, size);
    return 1;
}

void status_create(StatusLine* status, MemoryPool* pool, Object* parent, const FontModule* font,
                   EventCallback on_button, void* user) {
    mem_fill(status, 0, sizeof *status);
    status->bar_value = -1;
    status->object = object_create(pool, parent, 0, 0, 100, kStatusHeight);
    if (status->object == nullptr) return;
    status->object->visible = 0;
    status->bar = progress_create(pool, status->object, kBarWidth);
    status->text = text_create(pool, status->object, 100, font);
    // The caption's copy is as long as this, so that every later caption fits into it.
    char room[kCaptionRoom + 1];
    mem_fill(room, ' ', kCaptionRoom);
    room[kCaptionRoom] = '\0';
    status->button =
        button_create(pool, status->object, 0, 0, kButtonWidth, kButtonHeight, room, font);
    if (status->bar == nullptr || status->text == nullptr || status->button == nullptr) {
        object_delete(status->object);
        status->object = nullptr;
        return;
    }
    ProgressBar* bar = progress_of(status->bar);
    bar->maximum = 100;
    bar->background = 0xff000000;
    bar->bar_colour = 0xff00c000;
    bar->text_colour = 0xffffffff;
    text_of(status->text)->colour = 0xc0000000u;
    Button* button = button_of(status->button);
    button->shape = ButtonShape::Rounded;
    button->corner_radius = 13.0f;
    button->fill = 0xffffc584;
    button->hover_fill = 0xffffe0a8;
    button->pressed_fill = 0x40000000;
    button->border_colour = 0xc0806444;
    button->caption_colour = 0xc0000000u;
    (void)object_add_handler(status->button, EventKind::Execute, on_button, user);
}

void status_begin(StatusLine* status, const char* caption) {
    status->shown = 1;
    status->bar_value = -1;
    status->done = 0;
    status->total = 0;
    status->elapsed = 0;
    status->shown_seconds = -1;
    status->step[0] = '\0';
    status->now[0] = '\0';
    // Without widgets the state above is still reset and shown is 1, so status_take_line goes on
    // keeping "compiling now" lines out of the console.
    if (status->object == nullptr) return;
    status->object->visible = 1;
    text_copy_max(button_of(status->button)->caption, caption, kCaptionRoom + 1);
}

// Clearing shown makes status_take_line and status_update ignore further calls. The step, time and
// text stay as they were until the next status_begin.
void status_end(StatusLine* status) {
    status->shown = 0;
    if (status->object != nullptr) status->object->visible = 0;
}

int32_t status_take_line(StatusLine* status, const char* text) {
    if (!status->shown || text == nullptr) return 0;
    const int32_t prefix = text_length(kCompilingNowPrefix);
    if (mem_equal(text, kCompilingNowPrefix, prefix) && text_length(text) >= prefix) {
        text_copy_max(status->now, text + prefix, sizeof status->now);
        status->shown_seconds = -1;
        return 1;
    }
    int32_t done = 0;
    int32_t total = 0;
    char shown[sizeof status->step];
    if (status_parse_step(text, &done, &total, shown, sizeof shown)) {
        status->done = done;
        status->total = total;
        format_text(status->step, sizeof status->step, "[%1/%2] %3", fmt_int(done), fmt_int(total),
                    fmt_text(shown));
        status->shown_seconds = -1;
    }
    // A step line also gives 0, because the console is to print it as well.
    return 0;
}

void status_set_progress(StatusLine* status, int32_t value) {
    status->bar_value = value < 0 ? 0 : value > 100 ? 100 : value;
}

const char* status_text(const StatusLine* status) {
    if (status->text == nullptr) return "";
    const TextElement* text = text_of(status->text);
    return text->text.text != nullptr ? text->text.text : "";
}

// At 2300 ms this gives 700. On an exact second it gives 1000, so the result is never 0.
uint32_t status_next_change(const StatusLine* status) {
    return 1000u - status->elapsed % 1000u;
}

void status_update(StatusLine* status, uint32_t elapsed, float width, float height) {
    if (status->object == nullptr || !status->shown) return;
    // Beyond 49 days the count stops rather than wrapping to 0:00.
    status->elapsed =
        elapsed > 0xFFFFFFFFu - status->elapsed ? 0xFFFFFFFFu : status->elapsed + elapsed;
    Object* o = status->object;
    o->x = 0;
    o->y = height - kStatusHeight;
    o->width = width;
    o->height = kStatusHeight;
    status->bar->x = kGap;
    status->bar->y = (kStatusHeight - status->bar->height) / 2;
    status->button->x = width - kButtonWidth - kGap;
    status->button->y = (kStatusHeight - kButtonHeight) / 2;
    const float text_x = kGap + kBarWidth + kGap;
    // For a width of 800 the button starts at 682 and the text at 196, which leaves 478 pixels, or
    // 53 characters at 9 pixels each. A narrow window can make this negative, hence the clamp
    // below.
    const float text_width = status->button->x - kGap - text_x;
    status->text->x = text_x;
    status->text->width = text_width > 0 ? text_width : 0;
    status->text->y = 5;
    ProgressBar* bar = progress_of(status->bar);
    const int32_t from_steps = status->total > 0 ? status->done * 100 / status->total : 0;
    // The script's own value wins once it has set one; until then the steps drive the bar, 3 of 8
    // giving 37.
    bar->value = status->bar_value >= 0 ? status->bar_value : from_steps;

    const int32_t seconds = static_cast<int32_t>(status->elapsed / 1000u);
    // The layout above follows every frame, but a text cut for an old width stays until the second
    // changes or a new line resets shown_seconds.
    if (seconds == status->shown_seconds) return;
    status->shown_seconds = seconds;
    char time[24];
    format_text(time, sizeof time, "%1:%2%3", fmt_int(seconds / 60),
                fmt_text(seconds % 60 < 10 ? "0" : ""), fmt_int(seconds % 60));
    // The pieces need at most 23 + 2 + 191 + 7 + 191 = 414 characters. Enlarging step or now means
    // checking this size, since text_cat is not told it.
    char line[512];
    line[0] = '\0';
    text_cat(line, time);
    if (status->step[0] != '\0') {
        text_cat(line, "  ");
        text_cat(line, status->step);
    }
    if (status->now[0] != '\0') {
        text_cat(line, "  now: ");
        text_cat(line, status->now);
    }
    char fitted[512];
    const int32_t fit = static_cast<int32_t>(status->text->width / kCharacterWidth);
    copy_fitting(fitted, sizeof fitted, line, fit > 0 ? fit : 0);
    if (text_set(status->text, fitted)) text_measure(status->text);
}

} // namespace lq
