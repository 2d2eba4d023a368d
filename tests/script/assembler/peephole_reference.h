// Reference: guards the optimiser's indexed walks with the plain pass loop; stays as its oracle.
// The optimiser as it was before its walks used a site index: the pass loop over
// string_replace_pattern, with that routine's rewrite frozen here, so that the fast optimiser is
// compared with the very code that produced the pinned outputs even when the foundation routine
// changes.
#pragma once

#include <cstdint>

#include "foundation/string.h"

namespace lq::test {

// The frozen rewrite: string_replace_pattern as the optimiser used it.
[[nodiscard]] int32_t reference_replace_pattern(String* string, const char* pattern,
                                                const char* templ);

// The old pass loop, skipping a rule that found nothing until another rule changes the text.
void reference_peephole_optimise(String* text);

// The plain loop: every rule in every pass until a pass changes nothing.
void reference_peephole_every_pass(String* text);

} // namespace lq::test
