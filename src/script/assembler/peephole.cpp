// The peephole optimiser's pass loop.
#include "script/assembler/peephole.h"

namespace lq {

void peephole_optimise(String* text) {
    if (text == nullptr || text->text == nullptr) {
        return;
    }
    int32_t changed = 1;
    while (changed) {
        changed = 0;
        for (const PeepholeRule& rule : kPeepholeRules) {
            if (string_replace_pattern(text, rule.pattern, rule.replacement)) {
                changed = 1;
            }
        }
    }
}

} // namespace lq
