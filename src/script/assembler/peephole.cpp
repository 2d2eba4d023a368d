// The peephole optimiser's pass loop and its rule walks.
//
// A rule's walk rewrites the text exactly as string_replace_pattern does: attempts left to right
// at every place where the pattern's leading literal bytes stand, each match replaced through the
// template and the walk going on right after it, the walk ending where a placeholder meets the
// end of the text. What differs is how the places are found. Every pattern begins with a word
// and its separator ("MOV ", "PUSH ", "RET\n"): the rule's head. A site index lists, per head,
// every position where the head stands in the text, and a walk visits only its own head's sites
// instead of searching the whole text.
//
// The index is built in one sweep over the spaces and line breaks. After a walk that rewrote,
// it is brought up to date from the walk's list of rewrites: a site whose bytes no rewrite
// touched only moves, and the text is searched again only around each rewrite.
//
// A walk that rewrites builds the new text in a second buffer, the one string_replace_pattern
// takes for the same rewrite, and the two buffers take turns, so the text is not copied back after
// every rule. The finished text ends in the String's own buffer, as before.
//
// A text can also be worked out in pieces (the compiler's functions): a walk over the whole text
// is the walks over its pieces one after the other, as long as no attempt begun in a piece reads
// or rewrites what lies behind it. Each piece is therefore optimised with the first line of the
// next one after it (its guard), and the walks note when they would step past that knowledge:
// an attempt that meets the end of the guard, a rewrite that reaches into the guard, or one of a
// piece's own first line (some other piece's guard). Then the whole text goes the usual way. The
// pass loop of each piece ends when a pass over it changes nothing; further passes of the whole
// text would change nothing there either, so the texts are the same.
#include "script/assembler/peephole.h"

#include <bit>
#include <cstring>
#include <utility>

#include "foundation/byte_scan.h"
#include "foundation/bytes.h"

namespace lq {

namespace {

constexpr int32_t kHeadMax = 16;
constexpr int32_t kCaptureCount = 10;
constexpr int32_t kSlotBits = 6;
constexpr int32_t kSlotCount = 1 << kSlotBits;

// ---- Rules in the form the walks use

// The walks take the patterns they can treat exactly like the general rewrite: one-digit
// placeholders, each followed by a literal byte or the end; templates of bytes and one-digit
// placeholders; a head of 4 to 16 bytes before the first placeholder, no two heads ending in the
// same four bytes. The rules are all of that; for anything else the optimiser takes the general
// routine.

// One step of a pattern: up to eight literal bytes, or a placeholder and the byte it stops at.
struct Step {
    uint64_t literal = 0; // as a little-endian load gives them; the bytes past `length` are zero
    uint64_t mask = 0;    // the bytes of `literal` that count
    int32_t length = 0;   // literal bytes; 0 for a placeholder
    int32_t capture = 0;  // the placeholder's number
    char terminator = 0;  // the pattern byte after the placeholder (zero at the end)
    char bytes[8] = {};   // the literal bytes, for the end of the text
};

constexpr int32_t kStepMax = 32;

// A rule's pattern as the walks take it: its head (the bytes up to and including the first space
// or line break, all before the first placeholder) and the rest as steps: runs of literal bytes
// cut at placeholders and every eight bytes, and placeholders. Not `usable` for a rule outside
// what the walks handle.
struct RuleForm {
    bool usable = false;
    int32_t head_length = 0;
    int32_t step_count = 0;
    Step steps[kStepMax] = {};
};

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool placeholders_are_simple(const char* text, bool pattern) {
    for (int32_t i = 0; text[i] != 0; ++i) {
        if (text[i] != '%') continue;
        if (!is_digit(text[i + 1]) || is_digit(text[i + 2])) return false;
        if (pattern && text[i + 2] == '%') return false;
        ++i;
    }
    return true;
}

constexpr RuleForm rule_form(const PeepholeRule& rule) {
    RuleForm form;
    const char* pattern = rule.pattern;
    if (!placeholders_are_simple(pattern, true) ||
        !placeholders_are_simple(rule.replacement, false)) {
        return form;
    }
    int32_t prefix = 0;
    while (pattern[prefix] != 0 && pattern[prefix] != '%')
        ++prefix;
    int32_t head = 0;
    while (head < prefix && pattern[head] != ' ' && pattern[head] != '\n')
        ++head;
    ++head;
    if (head > prefix || head < 4 || head > kHeadMax) return form;
    form.head_length = head;
    for (int32_t i = head; pattern[i] != 0;) {
        if (form.step_count == kStepMax) return form;
        Step& step = form.steps[form.step_count++];
        if (pattern[i] == '%') {
            step.capture = pattern[i + 1] - '0';
            step.terminator = pattern[i + 2];
            i += 2;
            continue;
        }
        while (step.length < 8 && pattern[i] != 0 && pattern[i] != '%') {
            const uint64_t byte = static_cast<uint8_t>(pattern[i]);
            step.literal |= byte << (8 * step.length);
            step.mask |= uint64_t{0xff} << (8 * step.length);
            step.bytes[step.length++] = pattern[i++];
        }
    }
    form.usable = true;
    return form;
}

struct RuleForms {
    RuleForm form[kPeepholeRuleCount];
};

constexpr RuleForms all_rule_forms() {
    RuleForms forms;
    for (int32_t r = 0; r < kPeepholeRuleCount; ++r)
        forms.form[r] = rule_form(kPeepholeRules[r]);
    return forms;
}

constexpr RuleForms kRuleForms = all_rule_forms();

struct Heads {
    const char* text[kPeepholeRuleCount]; // inside a rule's pattern, not terminated
    int32_t length[kPeepholeRuleCount];
    int32_t count;
    int32_t longest;
    // A head is found from its separator: the four bytes that end there pick a slot.
    uint32_t multiplier;
    uint32_t slot_tail[kSlotCount];
    // The bytes that stand right before a head's separator: most separators of a text follow
    // some other byte and are passed over on this alone.
    bool before_separator[256];
    int32_t slot_head[kSlotCount];
};

uint32_t load4(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t slot_of(uint32_t tail, uint32_t multiplier) {
    return (tail * multiplier) >> (32 - kSlotBits);
}

// A multiplier that gives every head a slot of its own.
bool place_heads(Heads* heads) {
    constexpr uint32_t kMultipliers[] = {0x9e3779b1u, 0x85ebca6bu,      0xc2b2ae35u, 0x27d4eb2fu,
                                         0x165667b1u, 0xd3a2646cu | 1u, 0xfd7046c5u, 0xb55a4f09u};
    for (uint32_t multiplier : kMultipliers) {
        for (int32_t s = 0; s < kSlotCount; ++s) {
            heads->slot_tail[s] = 0;
            heads->slot_head[s] = -1;
        }
        bool distinct = true;
        for (int32_t h = 0; h < heads->count && distinct; ++h) {
            const uint32_t tail = load4(heads->text[h] + heads->length[h] - 4);
            const uint32_t s = slot_of(tail, multiplier);
            if (heads->slot_head[s] >= 0) distinct = false;
            heads->slot_tail[s] = tail;
            heads->slot_head[s] = h;
        }
        if (distinct) {
            heads->multiplier = multiplier;
            return true;
        }
    }
    return false;
}

// The distinct heads of the rules, and each rule's head in `rule_head`.
bool describe_rules(Heads* heads, int32_t rule_head[kPeepholeRuleCount]) {
    heads->count = 0;
    heads->longest = 0;
    for (bool& before : heads->before_separator)
        before = false;
    for (int32_t r = 0; r < kPeepholeRuleCount; ++r) {
        const RuleForm& form = kRuleForms.form[r];
        if (!form.usable) return false;
        const char* pattern = kPeepholeRules[r].pattern;
        const int32_t length = form.head_length;
        int32_t h = 0;
        while (h < heads->count &&
               (heads->length[h] != length || std::memcmp(heads->text[h], pattern, length) != 0)) {
            ++h;
        }
        if (h == heads->count) {
            heads->text[h] = pattern;
            heads->length[h] = length;
            ++heads->count;
            if (length > heads->longest) heads->longest = length;
        }
        rule_head[r] = h;
        heads->before_separator[static_cast<uint8_t>(pattern[length - 2])] = true;
    }
    return place_heads(heads);
}

// ---- Scanning eight bytes at a time

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7full;

uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The high bit of each byte of x that is zero, exactly (no borrow into the next byte).
constexpr uint64_t zero_bytes(uint64_t x) {
    return ~(((x & kLow) + kLow) | x | kLow);
}

// The first index from s on where t holds `byte`, or n (the terminator's index) when none does.
inline int32_t find_byte(const char* t, int32_t s, int32_t n, char byte) {
#if defined(LQ_BYTE_SCAN16)
    for (; s + 16 <= n; s += 16) {
        const uint32_t hits = bytes16_equal(t + s, byte);
        if (hits != 0) return s + std::countr_zero(hits);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t pattern = kOnes * static_cast<uint8_t>(byte);
        for (; s + 8 <= n; s += 8) {
            const uint64_t hits = zero_bytes(load8(t + s) ^ pattern);
            if (hits != 0) return s + (std::countr_zero(hits) >> 3);
        }
    }
    while (s < n && t[s] != byte)
        ++s;
    return s;
}

// The head whose separator is t[q] (a space or a line break), or -1.
inline int32_t head_ending_at(const Heads& heads, const char* t, int32_t q) {
    if (q < 3 || !heads.before_separator[static_cast<uint8_t>(t[q - 1])]) return -1;
    const uint32_t tail = load4(t + q - 3);
    const uint32_t s = slot_of(tail, heads.multiplier);
    if (heads.slot_tail[s] != tail) return -1;
    const int32_t h = heads.slot_head[s];
    const int32_t length = heads.length[h];
    if (length > 4) {
        const int32_t start = q + 1 - length;
        if (start < 0) return -1;
        for (int32_t i = 0; i < length - 4; ++i) {
            if (t[start + i] != heads.text[h][i]) return -1;
        }
    }
    return h;
}

// Calls `found(h, start)` for every head that ends at a separator in t[from, to), in increasing
// order. `to` is at most the text's length.
template <typename Found>
void each_head(const Heads& heads, const char* t, int32_t from, int32_t to, Found found) {
    int32_t q = from;
    auto at = [&](int32_t separator) {
        const int32_t h = head_ending_at(heads, t, separator);
        if (h >= 0) found(h, separator + 1 - heads.length[h]);
    };
#if defined(LQ_BYTE_SCAN16)
    // Sixteen bytes at a time where the vector unit is there.
    for (; q + 16 <= to; q += 16) {
        uint32_t hits = bytes16_equal_either(t + q, ' ', '\n');
        while (hits != 0) {
            at(q + std::countr_zero(hits));
            hits &= hits - 1;
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; q + 8 <= to; q += 8) {
            const uint64_t w = load8(t + q);
            uint64_t hits = zero_bytes(w ^ (kOnes * ' ')) | zero_bytes(w ^ (kOnes * '\n'));
            while (hits != 0) {
                at(q + (std::countr_zero(hits) >> 3));
                hits &= hits - 1;
            }
        }
    }
    for (; q < to; ++q) {
        if (t[q] == ' ' || t[q] == '\n') at(q);
    }
}

// ---- Matching

enum class Attempt { Failed, Matched, Abort };

// Captures are spans of the text, as in string_replace_pattern: a placeholder never captures a
// zero byte, so equal spans are equal texts.
struct Captures {
    int32_t first[kCaptureCount];
    int32_t length[kCaptureCount];
    uint32_t marked;
};

// How many of a literal step's bytes stand at t[s] (all of them: step.length).
inline int32_t literal_same(const char* t, int32_t n, int32_t s, const Step& step) {
    if (std::endian::native == std::endian::little && s + 8 <= n) {
        const uint64_t differ = (load8(t + s) ^ step.literal) & step.mask;
        return differ == 0 ? step.length : std::countr_zero(differ) >> 3;
    }
    int32_t same = 0;
    while (same < step.length && t[s + same] == step.bytes[same])
        ++same;
    return same;
}

// One attempt of rule R's pattern after its head, from text position `s` (the head stands before
// it), with the rule's steps unrolled. The same steps as the general rewrite's attempt: a literal
// byte must stand; a placeholder takes the bytes up to the pattern's next byte (meeting the end of
// the text first ends the whole walk); a placeholder met again must capture the same text ("%0"
// any text). `end` is one past the match, or after a failure one past the last byte read.
template <int32_t R>
Attempt attempt_rule(const char* t, int32_t n, int32_t s, Captures* captures, int32_t* end) {
    constexpr const RuleForm& form = kRuleForms.form[R];
    captures->marked = 0;
    Attempt result = Attempt::Matched;
    // Each step gives true to go on to the next one.
    auto step = [&]<size_t K>() -> bool {
        constexpr Step kStep = form.steps[K];
        if constexpr (kStep.length > 0) {
            const int32_t same = literal_same(t, n, s, kStep);
            s += same;
            if (same == kStep.length) return true;
            result = Attempt::Failed;
            ++s;
            return false;
        } else {
            const int32_t from = s;
            s = find_byte(t, s, n, kStep.terminator);
            if (kStep.terminator != 0 && s == n) {
                result = Attempt::Abort;
                return false;
            }
            const int32_t length = s - from;
            constexpr int32_t c = kStep.capture;
            constexpr uint32_t bit = 1u << c;
            if ((captures->marked & bit) == 0) {
                captures->first[c] = from;
                captures->length[c] = length;
                captures->marked |= bit;
            } else if ((captures->length[c] != length ||
                        std::memcmp(t + captures->first[c], t + from, length) != 0) &&
                       c != 0) {
                result = Attempt::Failed;
                ++s;
                return false;
            }
            return true;
        }
    };
    [&]<size_t... K>(std::index_sequence<K...>) {
        (step.template operator()<K>() && ...);
    }
    (std::make_index_sequence<static_cast<size_t>(form.step_count)>{});
    *end = s;
    return result;
}

int32_t replacement_length(const char* templ, const Captures& captures) {
    int32_t length = 0;
    for (int32_t i = 0; templ[i] != 0;) {
        if (templ[i] != '%') {
            ++length;
            ++i;
            continue;
        }
        const int32_t n = templ[i + 1] - '0';
        i += 2;
        if ((captures.marked & (1u << n)) != 0) length += captures.length[n];
    }
    return length;
}

char* write_replacement(char* out, const char* templ, const char* t, const Captures& captures) {
    for (int32_t i = 0; templ[i] != 0;) {
        if (templ[i] != '%') {
            *out++ = templ[i++];
            continue;
        }
        const int32_t n = templ[i + 1] - '0';
        i += 2;
        if ((captures.marked & (1u << n)) != 0) {
            std::memcpy(out, t + captures.first[n], captures.length[n]);
            out += captures.length[n];
        }
    }
    return out;
}

// ---- The optimiser's state

// One rewrite of a walk: the text bytes [old_start, old_end) became `length` bytes.
struct Rewrite {
    int32_t old_start;
    int32_t old_end;
    int32_t length;
    int32_t shift; // bytes the rewrites before it removed (set after the walk)
};

// A stretch of start positions [from, to) of the new text.
struct Window {
    int32_t from;
    int32_t to;
};

// A head found again around the rewrites.
struct Hit {
    int32_t position;
    int32_t head;
};

// A site in one word: its position (bits 0-31), the rules whose attempt there is known to fail
// (one bit each, bits 32-47), and how far past the position those attempts read (bits 48-55). An
// attempt is a function of the bytes it reads, so it fails again while no rewrite touches them.
using Site = uint64_t;

constexpr int32_t site_position(Site site) {
    return static_cast<int32_t>(static_cast<uint32_t>(site));
}
constexpr Site site_at(int32_t position) {
    return static_cast<uint32_t>(position);
}
constexpr int32_t site_reach(Site site) {
    return static_cast<int32_t>((site >> 48) & 0xff);
}
constexpr Site kPositionBits = 0x00000000ffffffffull;

// Failures that read further than this are not remembered.
constexpr int32_t kReachMax = 255;

// What the pieces of one text share: the rules' heads, found once, and the buffers of the
// largest piece so far, kept from one piece to the next.
struct Shared {
    bool described;
    Heads heads;
    int32_t rule_head[kPeepholeRuleCount];
    void* scratch;
    int64_t scratch_size;
    void* block;
    int64_t block_size;
};

struct Optimiser {
    MemoryPool* pool;
    Shared* shared; // none for a whole text
    char* text;     // the current text, in `home` or in `spare`
    int32_t length;
    char* home;       // the String's buffer
    char* spare;      // the other buffer
    char* scratch;    // the buffer taken from the pool (one of `text` and `spare`)
    int32_t capacity; // what either buffer holds, terminator included
    void* block;      // the index's memory
    // The site index: head h's sites, in increasing order, are entries first[h] ..
    // first[h] + count[h] - 1 of `live`; `other` is where the next index is built.
    Site* live;
    Site* other;
    int32_t site_capacity;
    int32_t first[kPeepholeRuleCount];
    int32_t count[kPeepholeRuleCount];
    // The last walk's rewrites; `rewrites_lost` when there were more than fit.
    Rewrite* rewrites;
    int32_t rewrite_capacity;
    int32_t rewrite_count;
    bool rewrites_lost;
    Window* windows; // as many as rewrites
    Hit* hits;
    int32_t hit_capacity;
    Heads heads;
    int32_t rule_head[kPeepholeRuleCount];
    // A piece of a longer text (see peephole_optimise_pieces): the bytes from `limit` on are the
    // first line of the next piece, read by attempts but never attempted at nor rewritten; a
    // rewrite must not start before `first_line`. `crossed` is set when a walk did something
    // the whole text could do differently. Without a guard the piece ends the text.
    int32_t limit;
    int32_t first_line;
    bool guarded;
    bool crossed;
};

// A request the optimiser can do without: refused quietly, and not counted as refused.
void* optional_alloc(MemoryPool* pool, int64_t bytes) {
    if (bytes <= 0 || bytes >= (int64_t{1} << 31)) return nullptr;
    const uint32_t silent = pool->silent;
    const uint32_t refused = pool->refused;
    pool->silent = 1;
    void* block = pool_alloc(pool, static_cast<int32_t>(bytes));
    pool->silent = silent;
    pool->refused = refused;
    return block;
}

// ---- The site index

// Every head ends at a separator and holds no other, so sites never overlap: a text of n bytes
// has at most n / 4 of them, and the sweep can note them all, each with its head, in the buffer
// that does not hold the text. Gives their number, and each head's in `counts`.
int32_t note_sites(Optimiser* o, int32_t counts[]) {
    uint32_t* noted = reinterpret_cast<uint32_t*>(o->spare);
    uint32_t* put = noted;
    each_head(o->heads, o->text, 0, o->length, [&put](int32_t h, int32_t start) {
        *put++ = static_cast<uint32_t>(start) << 4 | static_cast<uint32_t>(h);
    });
    const int32_t total = static_cast<int32_t>(put - noted);
    for (int32_t h = 0; h < o->heads.count; ++h)
        counts[h] = 0;
    for (int32_t k = 0; k < total; ++k)
        ++counts[noted[k] & 15u];
    return total;
}

// Sorts the noted sites out by head into the index. False when they do not fit.
bool place_sites(Optimiser* o, int32_t total, const int32_t counts[]) {
    if (total > o->site_capacity) return false;
    const uint32_t* noted = reinterpret_cast<const uint32_t*>(o->spare);
    int32_t put[kPeepholeRuleCount];
    int32_t next = 0;
    for (int32_t h = 0; h < o->heads.count; ++h) {
        o->first[h] = next;
        o->count[h] = counts[h];
        put[h] = next;
        next += counts[h];
    }
    for (int32_t k = 0; k < total; ++k)
        o->live[put[noted[k] & 15u]++] = site_at(static_cast<int32_t>(noted[k] >> 4));
    return true;
}

bool index_all_sites(Optimiser* o) {
    int32_t counts[kPeepholeRuleCount];
    const int32_t total = note_sites(o, counts);
    return place_sites(o, total, counts);
}

// The stretches of the new text, as start positions, where a head may stand whose bytes are not
// an old site's untouched bytes: from (longest head - 1) bytes before each rewrite to its end,
// overlapping stretches joined. Every other head of the new text lies wholly between two
// rewrites, where the old text had the same bytes. Gives their number.
int32_t find_windows(Optimiser* o) {
    const int32_t lead = o->heads.longest - 1;
    int32_t count = 0;
    int64_t shift = 0; // bytes the rewrites so far removed
    for (int32_t j = 0; j < o->rewrite_count; ++j) {
        const Rewrite& r = o->rewrites[j];
        const int64_t start = r.old_start - shift;
        const int32_t from = static_cast<int32_t>(start > lead ? start - lead : 0);
        const int32_t to = static_cast<int32_t>(start + r.length);
        o->rewrites[j].shift = static_cast<int32_t>(shift);
        if (count > 0 && from <= o->windows[count - 1].to) {
            o->windows[count - 1].to = to;
        } else {
            o->windows[count++] = {from, to};
        }
        shift += r.old_end - r.old_start - r.length;
    }
    return count;
}

// Brings the index up to date after a walk that rewrote, from its rewrites: an old site that lies
// wholly between two rewrites moves by the bytes removed before it; the heads inside the windows
// are found again in the new text. False when something does not fit.
bool update_sites(Optimiser* o) {
    if (o->rewrites_lost || o->rewrite_count == 0) return false;
    const Heads& heads = o->heads;
    const char* t = o->text;
    const int32_t lead = heads.longest - 1;
    const int32_t window_count = find_windows(o);
    const Window* windows = o->windows;
    int32_t hit_count = 0;
    bool hits_fit = true;
    for (int32_t v = 0; v < window_count; ++v) {
        const int32_t from = windows[v].from;
        const int32_t to = windows[v].to;
        const int32_t scan_to = to + lead < o->length ? to + lead : o->length;
        each_head(heads, t, from + 3, scan_to, [&](int32_t h, int32_t start) {
            if (start < from || start >= to) return;
            if (hit_count == o->hit_capacity) {
                hits_fit = false;
                return;
            }
            o->hits[hit_count++] = {start, h};
        });
    }
    if (!hits_fit) return false;

    // The hits of each head, in order, after the hits in their list.
    if (int64_t{hit_count} * 3 > int64_t{o->hit_capacity} * 2) return false;
    int32_t* hit_positions = reinterpret_cast<int32_t*>(o->hits + hit_count);
    int32_t hit_first[kPeepholeRuleCount];
    int32_t hit_total[kPeepholeRuleCount];
    for (int32_t h = 0; h < heads.count; ++h)
        hit_total[h] = 0;
    for (int32_t x = 0; x < hit_count; ++x)
        ++hit_total[o->hits[x].head];
    int32_t put[kPeepholeRuleCount];
    for (int32_t h = 0, next = 0; h < heads.count; ++h) {
        hit_first[h] = next;
        put[h] = next;
        next += hit_total[h];
    }
    for (int32_t x = 0; x < hit_count; ++x)
        hit_positions[put[o->hits[x].head]++] = o->hits[x].position;

    // Each head's list: an old site more than (longest head - 1) bytes before the next rewrite
    // moves by the bytes removed before it, and keeps what is known of it while that rewrite is
    // beyond its reach; the other heads are among the hits.
    const Rewrite* rewrites = o->rewrites;
    const int32_t rewrite_count = o->rewrite_count;
    const Rewrite& final = rewrites[rewrite_count - 1];
    const int32_t removed = final.shift + (final.old_end - final.old_start - final.length);
    const int32_t beyond = o->length + removed + kReachMax + lead + 1; // past every old byte
    int32_t first[kPeepholeRuleCount];
    int32_t count[kPeepholeRuleCount];
    int32_t total = 0;
    for (int32_t h = 0; h < heads.count; ++h) {
        const Site* old = o->live + o->first[h];
        const int32_t old_count = o->count[h];
        const int32_t* hit = hit_positions + hit_first[h];
        const int32_t hits = hit_total[h];
        if (int64_t{total} + old_count + hits > o->site_capacity) return false;
        Site* out = o->other + total;
        int32_t made = 0;
        int32_t x = 0;
        int32_t j = 0; // the first rewrite that ends after the next old site
        for (int32_t k = 0; k < old_count;) {
            const int32_t p = site_position(old[k]);
            if (j < rewrite_count && rewrites[j].old_end <= p) {
                // Galloping: a head with few sites passes many rewrites at once.
                int32_t below = j; // ends at or before p
                int32_t step = 1;
                while (below + step < rewrite_count && rewrites[below + step].old_end <= p) {
                    below += step;
                    step *= 2;
                }
                int32_t above = below + step < rewrite_count ? below + step : rewrite_count;
                while (above - below > 1) {
                    const int32_t middle = below + (above - below) / 2;
                    if (rewrites[middle].old_end <= p) {
                        below = middle;
                    } else {
                        above = middle;
                    }
                }
                j = above;
            }
            const bool last = j == rewrite_count;
            const int32_t next_start = last ? beyond : rewrites[j].old_start;
            const int32_t shift = last ? removed : rewrites[j].shift;
            // The heads found around the rewrites passed over, then the sites of the run before
            // rewrite j that lie outside its window (no head was found again among them).
            while (x < hits && hit[x] < p - shift)
                out[made++] = site_at(hit[x++]);
            const int32_t bound = next_start - lead;
            for (; k < old_count; ++k) {
                const Site site = old[k];
                const int32_t at = site_position(site);
                if (at >= bound) break;
                // The position moves down by `shift` (it stays at or above zero, so nothing
                // borrows from the knowledge bits above it), and the knowledge goes where the
                // attempts read up to rewrite j.
                const Site keep = at + site_reach(site) <= next_start ? ~Site{0} : kPositionBits;
                out[made++] = (site - static_cast<uint32_t>(shift)) & keep;
            }
            if (last) break;
            // Then the heads found in and around rewrite j, and past the sites it touched.
            const int32_t run_start = next_start - shift + rewrites[j].length; // in the new text
            while (x < hits && hit[x] < run_start)
                out[made++] = site_at(hit[x++]);
            while (k < old_count && site_position(old[k]) < rewrites[j].old_end)
                ++k;
            ++j;
        }
        while (x < hits)
            out[made++] = site_at(hit[x++]);
        first[h] = total;
        count[h] = made;
        total += made;
    }
    for (int32_t h = 0; h < heads.count; ++h) {
        o->first[h] = first[h];
        o->count[h] = count[h];
    }
    Site* sites = o->other;
    o->other = o->live;
    o->live = sites;
    return true;
}

// Takes the second buffer and the index from the pool and indexes the text. False (and nothing
// taken) when the pool has no room for them or a rule is outside what the walks handle.
// A buffer of at least `bytes` kept in the shared record (`kept`, of `kept_size` bytes), grown
// when it is smaller; none when the pool has no room.
void* take_buffer(Optimiser* o, void** kept, int64_t* kept_size, int64_t bytes) {
    if (*kept != nullptr && *kept_size >= bytes) return *kept;
    if (*kept != nullptr) pool_free(o->pool, *kept);
    *kept = optional_alloc(o->pool, bytes);
    *kept_size = *kept != nullptr ? bytes : 0;
    return *kept;
}

void give_buffer(Optimiser* o, void* buffer) {
    if (o->shared == nullptr) pool_free(o->pool, buffer);
}

bool optimiser_begin(Optimiser* o, String* string, Shared* shared) {
    o->pool = string->pool;
    o->shared = shared;
    o->limit = string->length;
    o->first_line = 0;
    o->guarded = false;
    o->crossed = false;
    o->home = string->text;
    o->text = string->text;
    o->length = string->length;
    if (o->pool == nullptr) return false;
    if (shared == nullptr) {
        if (!describe_rules(&o->heads, o->rule_head)) return false;
    } else {
        if (!shared->described) {
            if (!describe_rules(&shared->heads, shared->rule_head)) return false;
            shared->described = true;
        }
        o->heads = shared->heads;
        mem_copy(o->rule_head, shared->rule_head, sizeof o->rule_head);
    }
    // The rules' rewrites shrink the text (a walk that would grow it goes the general way), so
    // the String's buffer and one of the size the general rewrite takes for the first rewrite
    // hold every text. Positions are noted in 28 bits.
    const int32_t size = string_buffer_size(o->length); // what string_replace_pattern asks for
    if (size == 0 || o->length >= (1 << 28) || string->buffer_size <= o->length) return false;
    o->capacity = size < string->buffer_size ? size : string->buffer_size;
    o->scratch = static_cast<char*>(
        shared != nullptr ? take_buffer(o, &shared->scratch, &shared->scratch_size, size)
                          : optional_alloc(o->pool, size));
    if (o->scratch == nullptr) return false;
    o->spare = o->scratch;
    int32_t counts[kPeepholeRuleCount];
    const int32_t sites = note_sites(o, counts);
    // Room for sites that rewrites add (a push and pop turned into a move trades a "PUSH " for a
    // "MOV "), and for the rewrites of a walk and the heads found around them: a walk with more
    // has the index built again by a sweep.
    o->site_capacity = sites + sites / 8 + 256;
    o->rewrite_capacity = sites / 4 + 256;
    o->hit_capacity = o->rewrite_capacity + o->rewrite_capacity / 2;
    const int64_t bytes = int64_t{2} * o->site_capacity * sizeof(Site) +
                          int64_t{o->rewrite_capacity} * (sizeof(Rewrite) + sizeof(Window)) +
                          int64_t{o->hit_capacity} * sizeof(Hit);
    o->block = shared != nullptr ? take_buffer(o, &shared->block, &shared->block_size, bytes)
                                 : optional_alloc(o->pool, bytes);
    if (o->block == nullptr) {
        give_buffer(o, o->scratch);
        return false;
    }
    o->live = static_cast<Site*>(o->block);
    o->other = o->live + o->site_capacity;
    o->rewrites = reinterpret_cast<Rewrite*>(o->other + o->site_capacity);
    o->windows = reinterpret_cast<Window*>(o->rewrites + o->rewrite_capacity);
    o->hits = reinterpret_cast<Hit*>(o->windows + o->rewrite_capacity);
    o->rewrite_count = 0;
    o->rewrites_lost = false;
    (void)place_sites(o, sites, counts);
    return true;
}

// Leaves the text in the String's own buffer and returns the memory.
void optimiser_end(Optimiser* o, String* string) {
    if (o->text != o->home) mem_copy(o->home, o->text, int64_t{o->length} + 1);
    string->length = o->length;
    give_buffer(o, o->block);
    give_buffer(o, o->scratch);
}

// ---- A rule's walk

enum class Walk { Unchanged, Rewritten, Unsupported };

// Rule R over the whole text, visiting its head's sites. Unsupported (the text untouched) when
// an intermediate text would outgrow the buffers: the general rewrite grows its String then.
template <int32_t R> Walk walk_rule(Optimiser* o) {
    const char* templ = kPeepholeRules[R].replacement;
    const int32_t head = o->rule_head[R];
    constexpr int32_t head_length = kRuleForms.form[R].head_length;
    Site* site = o->live + o->first[head];
    constexpr Site bit = Site{1} << (32 + R);
    const int32_t count = o->count[head];
    const char* t = o->text;
    const int32_t n = o->length;
    char* out = o->spare;
    char* w = out;
    int32_t copied = 0; // text bytes before this index are in `out`
    int32_t next = 0;   // where the next attempt may start
    o->rewrite_count = 0;
    o->rewrites_lost = false;
    Captures captures;
    const int32_t limit = o->limit;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t p = site_position(site[k]);
        if (p >= limit) break;
        if (p < next || (site[k] & bit) != 0) continue;
        // Most attempts fail at the literal bytes right after the head: that test comes first,
        // alone. A failure there is not remembered (testing again costs no more), and one that
        // reads the terminator takes the full attempt, which knows what that means.
        if constexpr (kRuleForms.form[R].steps[0].length > 0) {
            constexpr Step kFirst = kRuleForms.form[R].steps[0];
            const int32_t s = p + head_length;
            if (s + 8 <= n && ((load8(t + s) ^ kFirst.literal) & kFirst.mask) != 0) continue;
        }
        int32_t end = 0;
        const Attempt attempt = attempt_rule<R>(t, n, p + head_length, &captures, &end);
        if (attempt == Attempt::Abort) {
            // The end of a piece is not the end of the text.
            if (o->guarded) o->crossed = true;
            break;
        }
        if (attempt == Attempt::Failed) {
            if (end > n && o->guarded) {
                o->crossed = true;
                break;
            }
            // `end` is one past the last byte the attempt read.
            if (end - p <= kReachMax) {
                const int32_t reach = end - p > site_reach(site[k]) ? end - p : site_reach(site[k]);
                site[k] = (site[k] & 0x0000ffffffffffffull) | bit | Site{uint32_t(reach)} << 48;
            }
            continue;
        }
        if (p < o->first_line || end > limit) {
            // The piece's first line, or the next one's, would change.
            o->crossed = true;
            break;
        }
        const int32_t length = replacement_length(templ, captures);
        const int64_t made = (w - out) + int64_t{p - copied} + length;
        if (made + (n - end) >= o->capacity) return Walk::Unsupported;
        std::memcpy(w, t + copied, p - copied);
        w = write_replacement(w + (p - copied), templ, t, captures);
        if (o->rewrite_count < o->rewrite_capacity) {
            o->rewrites[o->rewrite_count++] = {p, end, length, 0};
        } else {
            o->rewrites_lost = true;
        }
        copied = end;
        next = end;
    }
    if (w == out && copied == 0) return Walk::Unchanged;
    std::memcpy(w, t + copied, n - copied);
    w += n - copied;
    *w = 0;
    o->spare = o->text;
    o->text = out;
    o->length = static_cast<int32_t>(w - out);
    // Every rewrite lies before the limit: the guard moves by the bytes they removed.
    o->limit -= n - o->length;
    return Walk::Rewritten;
}

using WalkRule = Walk (*)(Optimiser*);

struct Walks {
    WalkRule rule[kPeepholeRuleCount];
};

template <size_t... R> constexpr Walks walks_of(std::index_sequence<R...>) {
    return {{&walk_rule<static_cast<int32_t>(R)>...}};
}

constexpr Walks kWalks = walks_of(std::make_index_sequence<kPeepholeRuleCount>{});

} // namespace

namespace {

// Where a piece of a longer text ends and begins (see Optimiser).
struct PieceLimits {
    int32_t limit;
    int32_t first_line;
    bool guarded;
};

// A rule is a function of the text alone: once it has found nothing, it finds nothing again until
// another rule changes the text. Each rule remembers the text version it last found nothing in,
// and is passed over while the version is the same; the texts in between are those of running
// every rule in every pass. Without room for the index (or for a rule the walks cannot take) the
// passes use the general rewrite, with the same texts.
//
// With `piece` (limit, first line and guard set up by the caller) the text is a piece of a longer
// one: false, as soon as a walk could differ from the same walk over the whole text, or where
// the general rewrite would be needed (it cannot tell); the text is then left half done.
bool optimise_text(String* text, const PieceLimits* piece, Shared* shared) {
    Optimiser o;
    bool fast = optimiser_begin(&o, text, shared);
    if (piece != nullptr) {
        if (!fast) return false;
        o.limit = piece->limit;
        o.first_line = piece->first_line;
        o.guarded = piece->guarded;
    }
    int64_t version = 0;
    int64_t unchanged_since[kPeepholeRuleCount];
    for (int64_t& v : unchanged_since)
        v = -1;
    int32_t changed = 1;
    while (changed) {
        changed = 0;
        for (int32_t r = 0; r < kPeepholeRuleCount; ++r) {
            if (unchanged_since[r] == version) continue;
            int32_t rewritten = 0;
            Walk walk = fast ? kWalks.rule[r](&o) : Walk::Unsupported;
            if (fast && o.crossed) {
                optimiser_end(&o, text);
                return false;
            }
            if (walk == Walk::Unsupported) {
                if (fast) {
                    optimiser_end(&o, text);
                    fast = false;
                }
                if (piece != nullptr) return false;
                const PeepholeRule& rule = kPeepholeRules[r];
                rewritten = string_replace_pattern(text, rule.pattern, rule.replacement);
            } else if (walk == Walk::Rewritten) {
                rewritten = 1;
                if (!update_sites(&o) && !index_all_sites(&o)) {
                    optimiser_end(&o, text);
                    if (piece != nullptr) return false;
                    fast = false;
                }
            }
            if (rewritten != 0) {
                changed = 1;
                ++version;
            } else {
                unchanged_since[r] = version;
            }
        }
    }
    if (piece != nullptr) {
        // The caller keeps the piece up to its guard.
        const int32_t limit = o.limit;
        optimiser_end(&o, text);
        text->length = limit;
        return true;
    }
    if (fast) optimiser_end(&o, text);
    return true;
}

// The end of the line that begins at `start`, past its line feed (or the end of the text).
int32_t line_end(const char* t, int32_t start, int32_t n) {
    const void* feed = std::memchr(t + start, '\n', static_cast<size_t>(n - start));
    return feed != nullptr ? static_cast<int32_t>(static_cast<const char*>(feed) - t) + 1 : n;
}

} // namespace

void peephole_optimise(String* text) {
    if (text == nullptr || text->text == nullptr) {
        return;
    }
    string_update_length(text);
    (void)optimise_text(text, nullptr, nullptr);
}

int32_t peephole_optimise_pieces(String* text, const Vector* starts, const PeepholeFinish* finish) {
    if (text == nullptr || text->text == nullptr || starts == nullptr ||
        starts->element_size != static_cast<int32_t>(sizeof(int32_t))) {
        return 0;
    }
    string_update_length(text);
    const char* t = text->text;
    const int32_t n = text->length;
    MemoryPool* pool = text->pool;
    if (pool == nullptr) return 0;
    // The finished pieces are written one after the other into `result`; each piece is worked
    // on where it will stay, so it is copied once. A piece never grows, so the next one (and
    // its guard) always has room behind the last.
    char* result = static_cast<char*>(optional_alloc(pool, int64_t{n} + 1));
    if (result == nullptr) return 0;
    Shared shared{};
    const auto* bounds = static_cast<const int32_t*>(starts->data);
    int32_t written = 0;
    int32_t from = 0;
    bool same = true;
    for (int32_t k = 0; k <= starts->count && same; ++k) {
        // The next piece starts at a line's start after this one's; others are passed over.
        int32_t to = n;
        if (k < starts->count) {
            to = bounds[k];
            if (to <= from || to >= n || t[to - 1] != '\n') continue;
        }
        const int32_t guard_end = to < n ? line_end(t, to, n) : n;
        String piece;
        piece.text = result + written;
        piece.pool = pool;
        piece.buffer_size = n + 1 - written;
        piece.length = guard_end - from;
        mem_copy(piece.text, t + from, piece.length);
        piece.text[piece.length] = 0;
        PieceLimits limits;
        limits.limit = to - from;
        limits.first_line = from > 0 ? line_end(t, from, n) - from : 0;
        limits.guarded = to < n;
        same = optimise_text(&piece, &limits, &shared);
        if (same) {
            int32_t length = piece.length;
            if (finish != nullptr) {
                const int32_t finished = finish->piece(finish->context, piece.text, length);
                if (finished >= 0 && finished <= length) length = finished;
            }
            written += length;
        }
        from = to;
    }
    if (shared.scratch != nullptr) pool_free(pool, shared.scratch);
    if (shared.block != nullptr) pool_free(pool, shared.block);
    if (!same) {
        pool_free(pool, result);
        peephole_optimise(text);
        return 0;
    }
    // The pieces' text takes the place of the old one.
    result[written] = 0;
    string_free(text);
    text->text = result;
    text->pool = pool;
    text->buffer_size = n + 1;
    text->length = written;
    return 1;
}

} // namespace lq
