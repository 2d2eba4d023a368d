// The peephole optimiser's pass loop.
#include "script/assembler/peephole.h"

namespace lq {

// A rule is a function of the text alone: once it has found nothing, it finds nothing again until
// another rule changes the text. Each rule remembers the text version it last found nothing in,
// and is passed over while the version is the same; the texts in between are those of running
// every rule in every pass.
void peephole_optimise(String* text) {
    if (text == nullptr || text->text == nullptr) {
        return;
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
            const PeepholeRule& rule = kPeepholeRules[r];
            if (string_replace_pattern(text, rule.pattern, rule.replacement)) {
                changed = 1;
                ++version;
            } else {
                unchanged_since[r] = version;
            }
        }
    }
}

} // namespace lq
